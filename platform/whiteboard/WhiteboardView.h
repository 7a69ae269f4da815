#pragma once

// The engine's view: a nearly clear surface that draws the strokes made with
// the mouse while a drawing tool is chosen.

#include "whiteboard/WhiteboardEngine.h"

#include <QPolygonF>
#include <QWidget>

#include <vector>

class WhiteboardView : public QWidget {
    Q_OBJECT
public:
    explicit WhiteboardView(WhiteboardEngine* engine, QWidget* parent = nullptr);

    bool interactive = false;
    struct Stroke {
        QPolygonF points;
        StrokeStyle style;
    };
    const std::vector<Stroke>& strokes() const { return strokes_; }
    // Undo takes the last stroke away, redo brings the last one taken back;
    // a new stroke or a clear forgets what was taken.
    void removeLastStroke();
    void restoreStroke();
    void clearStrokes();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WhiteboardEngine* engine_;
    std::vector<Stroke> strokes_;
    std::vector<Stroke> undone_;
    bool drawing_ = false;
};
