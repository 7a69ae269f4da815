#pragma once

// The second step of a room booking: subject, start and end, time zone,
// meeting number (the first room's own number or a random one) and
// password, and the rooms taking part. More rooms come from the room-device
// picker beside the add button; any room but the first can be removed.
// configure() fills it for a new booking; setEditItem() makes it edit a
// booked room meeting, whose rooms are restored from the company's room
// groups each time the page appears. submit() sends one booking at a time.

#include "booking/BookingLooks.h"
#include "booking/BookingServices.h"

#include "kit/TextFieldDelegate.h"
#include "runtime/Disposable.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class BookMeetingItem;
class DeviceSchedule;
class DeviceSelContent;
class EventMonitor;
class FlatButton;
class HomeRowView;
class HomeTableView;
class Menu;
class QCheckBox;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class ReturnKeyMonitor;
class RoomDeviceGroups;
class TextField;
class TimezoneModel;

class BookRoomConfirmController : public QWidget, public TextFieldDelegate {
    Q_OBJECT
public:
    using Groups = std::vector<std::shared_ptr<RoomDeviceGroups>>;
    using Rooms = std::vector<std::shared_ptr<DeviceSchedule>>;

    static constexpr int subjectMaxCount = 40;
    static constexpr int rowHeight = 60;
    static constexpr int pickerWidth = 320;
    static constexpr int pickerHeight = 560;

    explicit BookRoomConfirmController(BookingServicesPtr services, QWidget* parent = nullptr);
    ~BookRoomConfirmController() override;

    // Outlets.
    FlatButton* btnBack = nullptr;
    QLabel* lblSubject = nullptr;
    QWidget* subjectBorder = nullptr;
    TextField* txtSubject = nullptr;
    QLabel* lblStartTitle = nullptr;
    QLabel* lblStart = nullptr;
    QLabel* lblEndTitle = nullptr;
    QLabel* lblEnd = nullptr;
    QLabel* lblZoneTitle = nullptr;
    QLabel* lblZone = nullptr;
    QWidget* zoneView = nullptr;
    FlatButton* btnZone = nullptr;
    QLabel* lblSetup = nullptr;
    QWidget* setupView = nullptr;
    QLabel* lblNumber = nullptr;
    FlatButton* btnSetup = nullptr;
    QLabel* imgSetup = nullptr;
    QCheckBox* cbkPwd = nullptr;
    TextField* txtPwd = nullptr;
    QLabel* lblPwdTitle = nullptr;
    QLabel* lblRoomPwd = nullptr;
    QLabel* lblFixedTips = nullptr;
    QLabel* lblRoomsTitle = nullptr;
    FlatButton* btnAddRoom = nullptr;
    HomeTableView* tableView = nullptr;
    FlatButton* btnComplete = nullptr;
    FlatButton* btnSubjectClear = nullptr;
    // Common width of the row titles.
    int titleWidth = 80;

    // State.
    std::function<void()> backCallback;
    std::shared_ptr<Menu> numberMenu;
    std::shared_ptr<TimezoneModel> zoneItem;
    std::shared_ptr<BookMeetingItem> editItem;
    int numberType = 1; // 0 random meeting number, 1 the first room's own number
    QString fixedPwd;
    QString randomPwd;
    QDateTime startDate;
    QDateTime endDate;
    Groups deviceGroups;
    Rooms selDevices;
    // The picker's window: frameless, beside the add button, made once.
    QWidget* deviceWin = nullptr;
    DeviceSelContent* deviceContent = nullptr;
    // A booking request is on its way.
    bool isSubmitting = false;

    // Seams for tests: the toast and the password drawn when the check box
    // goes on over an empty field (1000...9999).
    booking::Toast toast = booking::showToast;
    std::function<int()> randomPassword;

    ReturnKeyMonitor* returnKey() const { return returnKey_; }

    // A new booking of `schedule` over the span.
    void configure(const Groups& deviceGroups, const std::shared_ptr<DeviceSchedule>& schedule,
                   const QDateTime& startDate, const QDateTime& endDate, std::function<void()> backCallback);
    // Editing a booked room meeting; the rooms come once the page appears.
    void setEditItem(const std::shared_ptr<BookMeetingItem>& item);
    void loadDeviceGroups();
    void applyEditItem();

    // The rooms of the groups and of their direct children.
    Rooms allDevices() const;

    void addDevice(const std::shared_ptr<DeviceSchedule>& device);
    void removeDevice(const std::shared_ptr<DeviceSchedule>& device);
    void showDevicePicker();
    // The picker's period, chosen rooms and rows: the first room, then the
    // others sorted by name.
    void preparePicker();
    // Shown when the picker window is on screen.
    bool isPickerShown() const;

    void submit();
    void back();
    void reloadTexts();
    void chooseFixedNumber();
    void chooseRandomNumber();
    void showFixedNumberInfo();
    void passwordBoxTapped();
    void showNumberMenu();

    // The delete button of a row's cell.
    FlatButton* deleteButton(int row) const;

    void textFieldDidBecomeFirstResponder(QLineEdit* field) override;
    void textFieldDidResignFirstResponder(QLineEdit* field) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUI();
    void bindEvent();
    void setupClearButton();
    std::shared_ptr<Menu> makeNumberMenu();
    void reloadRooms();
    void refreshRoomsTitle();
    std::unique_ptr<HomeRowView> makeRowView(int row);
    void setDeleteVisible(int row, bool visible);
    void moveCaretLater();
    void placePicker();
    void hidePicker();
    bool mouseDown(QWindow* window, QEvent* event);
    void closeWindowLater();
    void handleGroupsReply(const nlohmann::json& reply);
    QString firstDeviceId() const;

    BookingServicesPtr services_;
    QStandardItemModel* model_ = nullptr;
    ReturnKeyMonitor* returnKey_ = nullptr;
    std::unique_ptr<EventMonitor> mouseMonitor_;
    QPointer<QWidget> watchedWindow_;
    bool pickerAttached_ = false;
    bool loading_ = false;
    rx::DisposeBag bag_;
    rx::Disposable groupsRequest_;
};
