#pragma once

// The dark list of DeviceItem rows shown in a popup above a toolbar button.
// Rows are 24 high; selectable rows light up under the pointer; a press on
// any row (titles included) hands its item to selCallback.

#include "meeting_window/DeviceItem.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class HomeTableView;
class MenuCell;
class QStandardItemModel;

class MenuListController : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;
    static inline const QColor backgroundColor{0x18, 0x1B, 0x29};
    static inline const QColor highlightColor{0x35, 0x3A, 0x51};
    static inline const QColor titleColor{0x9C, 0x9C, 0x9C};

    explicit MenuListController(QWidget* parent = nullptr);

    const QString cellId = QStringLiteral("MenuCellID");
    int selIndex = 0;
    std::function<void(const DeviceItem&)> selCallback;

    const std::vector<DeviceItem>& list() const { return list_; }
    void setList(std::vector<DeviceItem> list);

    HomeTableView* tableView() const { return tableView_; }
    // The cell shown for `row`, made when the list was set.
    MenuCell* cell(int row) const;
    // Side of a title row's own icon (16), 0 when it shows none.
    int titleIconSide(int row) const;

    // The popup's size for `items`: the longest name (UTF-16 length, the first
    // on a tie) at 14 pt plus 50, within 210..400; 24 per row plus 20, at most 600.
    static QSize popoverSize(const std::vector<DeviceItem>& items);
    // The speaker and microphone menu around its device rows: the speaker
    // title ("no_speaker_device" without speakers), the microphone title,
    // "stop_receive_audio" and "audio_setup".
    static std::vector<DeviceItem> audioMenuItems(std::vector<DeviceItem> speakers,
                                                  std::vector<DeviceItem> microphones, bool stopReceive);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    HomeTableView* tableView_;
    QStandardItemModel* model_;
    std::vector<DeviceItem> list_;
    std::vector<QPointer<MenuCell>> cells_;
    std::vector<int> iconSides_;
};

// The popup frame around a MenuListController: dark, closes on a click
// elsewhere, placed with its bottom edge on the anchor's top.
class MenuPopover : public QWidget {
    Q_OBJECT
public:
    MenuPopover(std::vector<DeviceItem> items, QWidget* parent = nullptr);

    MenuListController* content() const { return content_; }
    // `anchor` in global coordinates; the popup is centred over it.
    void showAbove(const QRect& anchor);

private:
    MenuListController* content_;
};
