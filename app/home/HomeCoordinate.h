#pragma once

// Navigation of the home flow: fills the side tab bar (contacts and home
// page with its model), goes back to sign-in and opens every window reached
// from home. Window shells are kept and reused; pages are new on each
// opening except the invitation page. Every meeting joined or started from
// home goes through toMeetingPage. GUI thread.

#include "home/HomeServices.h"
#include "home/HomeWindows.h"

#include "core/SharedEnums.h"
#include "sharing/HomeShareHost.h"

#include <QPointer>
#include <QSize>

#include <memory>

class BookMeetingItem;
class HistoryWindowController;
class HomeViewController;
class JoinMeetingWindowController;
class ShareInputProtocol;
class ShareInputWindowController;
class ShareScreenWindowController;
class TabbarController;

struct MeetingPageRequest {
    CallType callType = CallType::join_room;
    QString roomId;
    QString pwd;
    bool isCloseVideo = false;
    bool isCloseMic = false;
    bool fromJoin = false;
    bool isScreenOnly = false;
    bool isWirelessScreenJoin = false;
    bool inviteMain = false;
    QString mainNumber;
};

class HomeCoordinate : public std::enable_shared_from_this<HomeCoordinate> {
public:
    // The entry point: HomeCoordinate::make(services)->start(tabbar, autoLogin).
    static std::shared_ptr<HomeCoordinate> make(HomeServicesPtr services);
    virtual ~HomeCoordinate();

    const HomeServicesPtr& services() const { return services_; }

    QPointer<TabbarController> rootViewController;
    QPointer<HomeViewController> viewController;
    std::unique_ptr<SetupWindowHost> setupWinVC;
    std::unique_ptr<JoinMeetingWindowController> joinWinVC;
    std::unique_ptr<BookingWindow> bookTypeWinVC;
    std::unique_ptr<ShareScreenWindowController> shareScreenWinVC;
    std::unique_ptr<BookingWindow> bookRoomWinVC;
    QPointer<QWidget> bookRoomVC;
    std::unique_ptr<BookingWindow> bookDetailWinVC;
    QPointer<QWidget> bookDetailVC;
    std::unique_ptr<HistoryWindowController> historyWinVC;
    std::unique_ptr<ShareInputWindowController> shareInputWinVC;

    void start(TabbarController* tabbar, bool shouldAutoLogin);
    virtual void toLoginPage();
    virtual void toJoinPage();
    virtual void toMeetingPage(const MeetingPageRequest& request);
    virtual void toQuickMeetingPage(const QString& roomId, bool isCloseVideo);
    virtual void toBookTypePage();
    // The meeting-room booking window; the chooser's window closes.
    virtual void toBookRoomPage();
    // The confirmation step of a room booking: the chosen room and span,
    // with all of the company's room groups.
    virtual void toBookRoomConfirm(const std::vector<std::shared_ptr<RoomDeviceGroups>>& deviceGroups,
                                   const std::shared_ptr<DeviceSchedule>& schedule, const QDateTime& startDate,
                                   const QDateTime& endDate);
    virtual void toHistoryPage();
    // 0: the profile page.
    virtual void toSetupPage(int defaultType);
    // The share-to-device window with a new page; a successful share goes
    // to `delegate` (the home share).
    virtual void toShareScreenPage(std::weak_ptr<ShareInputProtocol> delegate = {});
    // The share-by-number window with a new page; a successful share goes to
    // `delegate` (the home share).
    virtual void toShareInputPage(std::weak_ptr<ShareInputProtocol> delegate);
    virtual void toBookInvitePage(const QString& text);
    // Editing a booking: a meeting ("type" "0") or a room booking ("1").
    virtual void toBookMeetingPage(const std::shared_ptr<BookMeetingItem>& item);
    // The share picker with `current` selected; a pick goes to `chosen`.
    virtual void toShareScreenWindowList(const ShareWindowViewModelPtr& current, HomeShareHost::PickCallback chosen);
    // Closes that picker.
    virtual void hideShareWindow();
    // Replaces the text of the invitation page when there is one.
    void setBookInviteText(const QString& text);

protected:
    explicit HomeCoordinate(HomeServicesPtr services);

private:
    using ContactPicker =
        std::function<QWidget*(QWidget* host, QWidget* existing, std::function<void(const QString&)> selected)>;
    // The contact picker of the share windows, over the contacts tab's lists.
    ContactPicker shareContactPicker();
    // The booking window in `field`, made once with the booking looks.
    BookingWindow* bookingWindow(std::unique_ptr<BookingWindow>& field, const QString& className);
    // The meeting-room booking window, made once.
    BookingWindow* bookRoomWindow();

    HomeServicesPtr services_;
};
