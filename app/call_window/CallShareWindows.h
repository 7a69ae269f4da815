#pragma once

// The windows of an own share in a call: the orange frame around a shared
// window and the call's statistics.

#include "call_window/CallSharePorts.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

// A click-through frame: 3 px #FA9F00, corner radius 10, drawn through a
// mask (no compositor needed). Geometry in root coordinates.
class ShareBorderWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int borderWidth = 3;

    ShareBorderWindow();
    ~ShareBorderWindow() override;

    // The frame around a window: 3 px on every side.
    static QRect frameAround(const QRectF& windowFrame);
    // -1 hides, 0 leaves the stacking alone, anything higher raises.
    void setLevel(int level);
    int level() const { return level_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();
    int level_ = 0;
};

// The call's statistics: one row per stream, named after the parties.
class CallStatsWindow : public QWidget {
    Q_OBJECT
public:
    CallStatsWindow();
    ~CallStatsWindow() override;
    void setMediaInfos(const std::vector<MediaInfo>& rows);
    // Resizes the table to its rows and reloads it.
    void updateTableHeight();
    QTableWidget* table;

private:
    std::vector<MediaInfo> rows_;
};
