#pragma once

// One page of the tile layout: up to `configCount` tiles arranged by a fixed
// rule for one to nine tiles, with hover highlight and a double-click report.

#include "meeting_window/ConferenceViewModel.h"

#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class ConferenceCellView;

// The tiles' rectangles for `count` tiles on a page of `size`.
std::vector<QRectF> tileRects(int count, const QSizeF& size);

class ContentController : public QWidget {
    Q_OBJECT
public:
    ContentController(QString controllerId, int configCount,
                      std::function<void(const ConferenceViewModelPtr&)> clickCallback, QWidget* parent = nullptr);

    const QString controllerId;
    QStringList sourcesNumbers;
    std::vector<ConferenceCellView*> cells;
    const int configCount;
    std::function<void(const ConferenceViewModelPtr&)> clickCallback;

    // Removes every tile, then makes `count` new ones.
    void setupCells(int count);
    // Shows `sources` in order; an empty list or one over capacity is ignored.
    void updateSources(const std::vector<ConferenceViewModelPtr>& sources);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCells();
};
