#pragma once

// The windows of an own share in a call: the orange frame around a shared
// window and the call's statistics.

#include "call_window/CallSharePorts.h"
#include "sharing/FloatingWindows.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

// The click-through ring around a shared window, with a level the call's
// follow sets. Geometry in root coordinates.
class ShareBorderWindow : public BorderWindow {
    Q_OBJECT
public:
    static constexpr int borderWidth = int(BorderWindow::lineWidth);

    ShareBorderWindow();
    ~ShareBorderWindow() override;

    // -1 hides, 0 leaves the stacking alone, anything higher raises.
    void setLevel(int level);
    int level() const { return level_; }

private:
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
