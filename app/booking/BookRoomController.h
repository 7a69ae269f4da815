#pragma once

// The room booking page: every room of the user's company for one day, one
// row each, narrowed by a room group or a search; the day is chosen from a
// calendar. A span confirmed in a row goes to confirmCallback with all the
// company's groups. BookRoomWindowController is its window, with a blue
// title band; it closes on a meeting join and on log-out.

#include "booking/BookRoomView.h"
#include "booking/BookingLooks.h"
#include "booking/BookingServices.h"

#include "home/HomeWindows.h"
#include "runtime/Disposable.h"

#include <nlohmann/json_fwd.hpp>

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class DatePicker;
class DeviceSchedule;
class FlatButton;
class Menu;
class QLabel;
class QScrollArea;
class RoomDeviceGroups;
class SearchTextField;

class BookRoomController : public QWidget, public BookRoomProtocol {
    Q_OBJECT
public:
    using Groups = std::vector<std::shared_ptr<RoomDeviceGroups>>;
    using ConfirmCallback = std::function<void(const Groups& deviceGroups,
                                               const std::shared_ptr<DeviceSchedule>& schedule,
                                               const QDateTime& startDate, const QDateTime& endDate)>;

    explicit BookRoomController(BookingServicesPtr services, QWidget* parent = nullptr);
    ~BookRoomController() override;

    QWidget* headerView = nullptr;
    QScrollArea* scrollV = nullptr;
    QWidget* docView = nullptr;
    QWidget* dateView = nullptr;
    QLabel* lblDate = nullptr;
    FlatButton* btnPickDate = nullptr;
    QWidget* groupView = nullptr;
    QLabel* lblGroup = nullptr;
    FlatButton* btnPickGroup = nullptr;
    SearchTextField* txtSearch = nullptr;
    QLabel* lblBooked = nullptr;
    QLabel* lblCannotBook = nullptr;
    QLabel* lblCanBook = nullptr;
    QLabel* imgEmpty = nullptr;
    QLabel* lblEmpty = nullptr;

    ConfirmCallback confirmCallback;
    Groups deviceGroups;
    std::vector<QPointer<BookRoomView>> deviceViewList;
    std::shared_ptr<Menu> groupMenu;
    int selGroupIdx = 0;
    std::shared_ptr<Menu> pickMenu;
    QPointer<DatePicker> picker;
    QDate swtStartDate;
    QDate pickDate;
    // Tests record the toasts instead.
    booking::Toast toast = booking::showToast;

    // The rooms shown now; shows the placeholder when there are none.
    std::vector<std::shared_ptr<DeviceSchedule>> filteredSchedules();
    int expireIdx() const;

    // Once, after the page is in its window.
    void loadDeviceGroups();
    void handleReply(const nlohmann::json& reply);
    void reloadRoomViews();
    std::shared_ptr<Menu> makeGroupMenu();
    void reloadTexts();

    // The controls' actions.
    void showDateMenu();
    void showGroupMenu();
    void datePicked(const QDate& day);
    void chooseAllGroups();
    void chooseGroup(const QUuid& id);
    void searchChanged(const QString& text);

    void confirmBook(const std::shared_ptr<DeviceSchedule>& schedule, const QDateTime& startDate,
                     const QDateTime& endDate) override;
    void resetOtherRows(const std::shared_ptr<DeviceSchedule>& except) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setupUI();
    void bindEvent();
    void closeWindowLater();
    void clearSearch();
    void hideProgress();

    BookingServicesPtr services_;
    bool loading_ = false;
    QString lastSearch_;
    rx::DisposeBag bag_;
};

class BookRoomWindowController : public BookingWindow {
    Q_OBJECT
public:
    explicit BookRoomWindowController(QWidget* parent = nullptr);

    QWidget* titleBand = nullptr;
    QLabel* lblTitle = nullptr;
};
