#pragma once

// The call window's device menu: a dark popup list of rows (titles, devices
// and commands) anchored above a bar button. Stands in for the meeting
// window's device menu until that one is shared.

#include "core/SharedEnums.h"
#include "call_window/CallWindowPorts.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CaptureDevice;

namespace callwindow {

struct DeviceItem {
    QString name;
    bool isTitle = false;
    bool isSel = false;
    bool isSelectable = false;
    PopoverType type = PopoverType::none;
    std::optional<AudioDevice> audioDevice;
    std::shared_ptr<CaptureDevice> videoDevice;
};

class DeviceMenu : public QWidget {
    Q_OBJECT
public:
    DeviceMenu(std::vector<DeviceItem> rows, QSize size, QWidget* parent = nullptr);

    const std::vector<DeviceItem>& rows() const { return rows_; }
    std::function<void(const DeviceItem&)> selectionCallback;

    // Shows the menu with its bottom edge on the top of `anchor` (global).
    void popupAbove(const QRect& anchor);
    // Selects row `index` as a click would.
    void selectRow(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int rowAt(const QPoint& pos) const;

    std::vector<DeviceItem> rows_;
    int hover_ = -1;
};

} // namespace callwindow
