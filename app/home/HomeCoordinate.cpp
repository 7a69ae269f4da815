/*
 * Opens the windows of the home flow and wires their pages to the shared services. A typical
 * opening creates the window shell if its field is empty, builds a page, puts it in and presents
 * the window centred; services that are absent usually make the step do nothing. Callbacks given
 * to pages hold this object weakly, since it owns the windows that hold the pages and a strong
 * reference would keep both alive. Joining by number and quick meetings both end in toMeetingPage,
 * which prepares the conference window and starts the call. Room booking moves between a booking
 * page and a confirmation page within one window.
 */
#include "home/HomeCoordinate.h"

#include "sharing/HomeShareController.h"
#include "sharing/SharePickerPort.h"
#include "sharing/ShareInputController.h"
#include "sharing/ShareInputWindowController.h"
#include "sharing/ShareScreenController.h"
#include "sharing/ShareScreenWindowController.h"

#include "home/ContactsTab.h"
#include "home/HistoryListController.h"
#include "home/HistoryRecordController.h"
#include "home/HistoryWindowController.h"
#include "home/HomeLog.h"
#include "home/HomeViewController.h"
#include "home/HomeViewModel.h"
#include "home/JoinMeetingController.h"
#include "home/TabbarController.h"

#include "data/AppDataCache.h"
#include "data/BookMeetingItem.h"
#include "data/DeviceSchedule.h"
#include "data/DBProvider.h"
#include "data/UserItem.h"
#include "core/Settings.h"
#include "kit/ViewGeometry.h"
#include "rtc/RtcClientPort.h"

#include <QDateTime>

namespace {
QString homeFlagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

std::shared_ptr<HomeCoordinate> HomeCoordinate::make(HomeServicesPtr services)
{
    // The constructor is protected, so make_shared could not call it. The object must be held by a
    // shared_ptr, because start uses shared_from_this and the pages' callbacks use weak_from_this.
    return std::shared_ptr<HomeCoordinate>(new HomeCoordinate(std::move(services)));
}

HomeCoordinate::HomeCoordinate(HomeServicesPtr services) : services_(std::move(services)) {}

// Defined here, where the window classes that the header only declares are complete, as the
// unique_ptr fields need for deletion.
HomeCoordinate::~HomeCoordinate() = default;

// Can be called again with the same tab bar: contacts are started each time, but an existing home
// page is only shown again, and shouldAutoLogin then has no effect.
void HomeCoordinate::start(TabbarController* tabbar, bool shouldAutoLogin)
{
    if (!tabbar)
        return;
    if (services_->startContacts)
        services_->startContacts(tabbar);
    HomeViewController* page = tabbar->homePage();
    if (!page) {
        page = new HomeViewController();
        // Set before the model is made, so that the coordinate handed to the model already knows
        // its tab bar.
        rootViewController = tabbar;
        viewController = page;
        auto model = ViewModel::make<HomeViewModel>(shared_from_this());
        model->shouldAutoLogin = shouldAutoLogin;
        page->setViewModel(std::move(model));
    }
    tabbar->showContent(page);
}

// Signs out of the call client and empties the tab bar before the login flow starts, so the pages
// of the old session are gone by then.
void HomeCoordinate::toLoginPage()
{
    HOME_EVENT(QStringLiteral("前往登录页"), HomeEventType::enter);
    services_->cache->nickName.clear();
    services_->rtc->logout();
    if (rootViewController)
        rootViewController->removeAllPages();
    if (services_->startLoginFlow)
        services_->startLoginFlow();
}

// The class name and the looks apply only when the field is empty; later calls return the same
// window unchanged. The pointer is borrowed, as the field keeps ownership.
BookingWindow* HomeCoordinate::bookingWindow(std::unique_ptr<BookingWindow>& field, const QString& className)
{
    if (!field) {
        field = std::make_unique<BookingWindow>(className);
        field->useBookingLooks();
    }
    return field.get();
}

void HomeCoordinate::toJoinPage()
{
    HOME_EVENT(QStringLiteral("进入会议号、密码输入页"), HomeEventType::enter);
    if (!joinWinVC)
        joinWinVC = std::make_unique<JoinMeetingWindowController>();
    // The former page is taken out before the new one is built.
    joinWinVC->setContent(nullptr);
    auto* page = new JoinMeetingController(services_, rootViewController.data());
    std::weak_ptr<HomeCoordinate> weak = weak_from_this();
    page->joinCallback = [weak](const QString& number, const QString& password, bool isCloseVideo, bool isCloseMic,
                                bool fromJoin, bool isScreenOnly) {
        auto self = weak.lock();
        if (!self)
            return;
        // The fields not set here keep their defaults: no wireless screen join, no invitation of a
        // main number.
        MeetingPageRequest r;
        r.callType = CallType::join_room;
        r.roomId = number;
        r.pwd = password;
        r.isCloseVideo = isCloseVideo;
        r.isCloseMic = isCloseMic;
        r.fromJoin = fromJoin;
        r.isScreenOnly = isScreenOnly;
        self->toMeetingPage(r);
    };
    joinWinVC->setContent(page);
    page->reloadTexts();
    presentWindowCentred(joinWinVC.get(), services_->screenSize);
}

// Turns a request into a running room call. The order matters: a running direct call ends first,
// then a new controller is installed, then it gets its join fields, and roomCall comes last
// because it needs them.
void HomeCoordinate::toMeetingPage(const MeetingPageRequest& r)
{
    HOME_EVENT(QStringLiteral("前往会议窗口") + r.roomId + QStringLiteral("isCloseVideo:") + homeFlagText(r.isCloseVideo) +
                   QStringLiteral(" isCloseMic:") + homeFlagText(r.isCloseMic) + QStringLiteral(" isScreenOnly:") +
                   homeFlagText(r.isScreenOnly),
               HomeEventType::enter);
    // Without a conference window the request is dropped, with only the log entry above left of
    // it.
    ConferenceWindowSeam* conference = services_->conference.get();
    if (!conference || !conference->window())
        return;
    conference->window()->setMinimumSize(950, 620);
    // A direct call held by the window is hung up before its controller goes.
    if (conference->hasRunningCall())
        conference->closeCall();
    conference->installConferenceController();
    ConferenceJoinFields fields;
    fields.isP2PToRoom = false;
    fields.isFromJoin = r.fromJoin;
    fields.callType = r.callType;
    // Screen-only joining overrides the separate choices: with isScreenOnly true and isCloseVideo
    // false, video is still banned, and so is the microphone, while incoming audio is stopped as
    // well.
    fields.banVideo = r.isScreenOnly || r.isCloseVideo;
    fields.banMic = r.isScreenOnly || r.isCloseMic;
    // Room numbers may arrive grouped for display: "123 456 789" becomes "123456789".
    fields.roomNum = QString(r.roomId).remove(QLatin1Char(' '));
    fields.roomPwd = r.pwd;
    fields.isStopRecvAudio = r.isScreenOnly;
    fields.isScreenOnly = r.isScreenOnly;
    fields.isWirelessScreenJoin = r.isWirelessScreenJoin;
    fields.inviteMain = r.inviteMain;
    fields.mainNumber = r.mainNumber;
    conference->setJoinFields(fields);
    if (services_->sendRoomCommand)
        services_->sendRoomCommand(RTCRoomCommandType(RTCRoomCommandTypeCases::close{}));
    conference->roomCall(false, r.isScreenOnly, r.isWirelessScreenJoin);
}

// Starts a quick meeting with the microphone always off; only the camera is the caller's choice.
// The cached nickname is cleared first, so one entered for an earlier meeting is not carried over.
void HomeCoordinate::toQuickMeetingPage(const QString& roomId, bool isCloseVideo)
{
    HOME_EVENT(QStringLiteral("快速会议进入会议页") + roomId, HomeEventType::enter);
    services_->cache->nickName.clear();
    MeetingPageRequest r;
    r.callType = CallType::quick_meeting;
    r.roomId = roomId;
    r.isCloseVideo = isCloseVideo;
    r.isCloseMic = true;
    toMeetingPage(r);
}

void HomeCoordinate::toBookTypePage()
{
    if (!services_->makeBookTypePage)
        return;
    BookingWindow* s = bookingWindow(bookTypeWinVC, QStringLiteral("BookTypeWindowController"));
    std::weak_ptr<HomeCoordinate> weak = weak_from_this();
    // The page's callback leads on to toBookRoomPage, which also closes this chooser window.
    QWidget* page = services_->makeBookTypePage(*services_, [weak] {
        if (auto self = weak.lock())
            self->toBookRoomPage();
    });
    s->setContent(page);
    // The page sets its window's title once it is in the window.
    s->setWindowTitle(page->windowTitle());
    presentWindowCentred(s, services_->screenSize);
}

// Prefers the window from the services. If there is no factory, or it returns null, bookingWindow
// makes a plain one.
BookingWindow* HomeCoordinate::bookRoomWindow()
{
    if (!bookRoomWinVC && services_->makeBookRoomWindow)
        bookRoomWinVC = services_->makeBookRoomWindow();
    return bookingWindow(bookRoomWinVC, QStringLiteral("BookRoomWindowController"));
}

// Opens a fresh room booking page and then closes the chooser if there is one. The chooser closes
// even when no booking page can be made.
void HomeCoordinate::toBookRoomPage()
{
    if (services_->makeBookRoomPage) {
        BookingWindow* s = bookRoomWindow();
        // A room booking page set aside for a confirmation step goes.
        if (bookRoomVC && s->content() != bookRoomVC)
            delete bookRoomVC.data();
        std::weak_ptr<HomeCoordinate> weak = weak_from_this();
        BookRoomPage made = services_->makeBookRoomPage(
            *services_, [weak](const std::vector<std::shared_ptr<RoomDeviceGroups>>& deviceGroups,
                               const std::shared_ptr<DeviceSchedule>& schedule, const QDateTime& startDate,
                               const QDateTime& endDate) {
                if (auto self = weak.lock())
                    self->toBookRoomConfirm(deviceGroups, schedule, startDate, endDate);
            });
        s->setContent(made.page);
        bookRoomVC = made.page;
        presentWindowCentred(s, QSize(960, 620));
        // Loading starts only once the page is in its window and on screen.
        if (made.load)
            made.load();
    }
    if (!bookTypeWinVC)
        return;
    // The chooser asked for this from one of its own clicks: its window goes
    // once that click is over.
    bookTypeWinVC->close();
    // Ownership is given up first, since a reset would delete the window at once, in the middle of
    // the click. The field is then null, so the next toBookTypePage makes a new window.
    bookTypeWinVC.release()->deleteLater();
}

// Shows the confirmation page in the booking window while the booking page is kept aside, so that
// going back finds it with its state. The callback at the end is that way back.
void HomeCoordinate::toBookRoomConfirm(const std::vector<std::shared_ptr<RoomDeviceGroups>>& deviceGroups,
                                       const std::shared_ptr<DeviceSchedule>& schedule, const QDateTime& startDate,
                                       const QDateTime& endDate)
{
    HOME_EVENT(QStringLiteral("进入预约会议确认窗口"), HomeEventType::enter);
    if (!services_->makeBookRoomConfirmPage)
        return;
    BookingWindow* s = bookRoomWindow();
    // The room booking page waits, hidden, for the way back.
    if (bookRoomVC && s->content() == bookRoomVC)
        s->takeContent();
    std::weak_ptr<HomeCoordinate> weak = weak_from_this();
    QWidget* page = services_->makeBookRoomConfirmPage(*services_, deviceGroups, schedule, startDate, endDate, [weak] {
        const auto self = weak.lock();
        if (!self || !self->bookRoomWinVC)
            return;
        // If the page kept aside has been deleted meanwhile, a fresh one is opened instead.
        if (!self->bookRoomVC) {
            self->toBookRoomPage();
            return;
        }
        BookingWindow* window = self->bookRoomWinVC.get();
        window->setContent(self->bookRoomVC);
        // Lifts the limit set for the confirmation step below, so the booking page can be enlarged
        // again.
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    });
    s->setContent(page);
    presentWindowCentred(s, QSize(960, 620));
    // Taken after presenting, when the size is settled: during confirmation the window cannot grow
    // beyond it.
    s->setMaximumSize(s->size());
}

void HomeCoordinate::toHistoryPage()
{
    if (!historyWinVC)
        historyWinVC = std::make_unique<HistoryWindowController>(services_);
    historyWinVC->setContent(new HistoryListController(services_));
    // The reused window may still have its button hidden by the former page, through a detail or
    // manage mode, so both states are reset for the new list.
    historyWinVC->oprButton->show();
    historyWinVC->oprButton->setEnabled(true);
    presentWindowCentred(historyWinVC.get(), services_->screenSize);
}

void HomeCoordinate::toShareScreenWindowList(const ShareWindowViewModelPtr& current,
                                             HomeShareHost::PickCallback chosen)
{
    HOME_EVENT(QStringLiteral("前往高速投票选择窗口"), HomeEventType::enter);
    // With no current choice, both the fluency and the voice option start as false. Without a
    // picker, `chosen` is dropped and never called.
    if (const auto& picker = services_->sharePicker)
        picker->open(current, current && current->isFluency, current && current->isShareVoice, std::move(chosen));
}

void HomeCoordinate::hideShareWindow()
{
    if (const auto& picker = services_->sharePicker)
        picker->close();
    HOME_EVENT(QStringLiteral("关闭共享窗口选择界面"), HomeEventType::enter);
}

void HomeCoordinate::toSetupPage(int defaultType)
{
    HOME_EVENT(QStringLiteral("前往设置页"), HomeEventType::enter);
    // A factory that returns null leaves the field empty, so the next call tries again.
    if (!setupWinVC && services_->makeSetupWindow)
        setupWinVC = services_->makeSetupWindow(services_->provider);
    if (!setupWinVC)
        return;
    // The page is selected before the window is presented, so it opens on the right one.
    setupWinVC->select(defaultType);
    presentWindowCentred(setupWinVC.get(), QSize(800, 400));
}

// Collects what the share page needs into plain functions, so the page does not depend on this
// object. The lambdas hold the database and the cache as raw pointers, which must outlive the
// page.
void HomeCoordinate::toShareScreenPage(std::weak_ptr<ShareInputProtocol> delegate)
{
    HOME_EVENT(QStringLiteral("前往高速投屏页"), HomeEventType::enter);
    ShareScreenServices s;
    s.rtc = services_->rtc;
    s.projection = services_->projection;
    s.alerts = services_->alerts;
    // Without share settings, the two fields keep the defaults of the struct.
    if (const auto& share = services_->share) {
        s.isMultiShare = share->isMultiShare;
        s.touchConsent = share->touchConsent;
    }
    DBProvider* db = services_->db;
    AppDataCache* cache = services_->cache;
    // Records are queried on each call, so the page sees those saved since it opened. Without a
    // database the list is empty.
    s.shareRecords = [db] { return db ? db->queryAllShareRecord() : std::vector<CallRecord>(); };
    s.saveShareRecord = [db](const QString& number, const QString& name, int type) {
        if (db)
            saveShareRecord(number, name, type, *db);
    };
    s.ownNumber = [] { return Settings::ownNumber().value_or(QString()); };
    s.nickName = [cache] {
        // A missing cache, user or nickname all give an empty string.
        return cache && cache->curUser ? cache->curUser->nickName.value_or(QString()) : QString();
    };
    s.regionCode = [cache] { return cache ? cache->ownRegionCode() : QStringLiteral("86"); };
    s.setMultiShare = services_->setMultiShare;
    // Ties the page to the drop-down through its interface only; `window` becomes the host that
    // the drop-down is placed over.
    s.makeRecordDropDown = [db](QWidget* window) -> ShareRecordDropDown* {
        return new HistoryRecordController(db, window);
    };
    s.showContactPicker = shareContactPicker();
    if (!shareScreenWinVC)
        shareScreenWinVC = std::make_unique<ShareScreenWindowController>();
    shareScreenWinVC->setContent(new ShareScreenController(std::move(s), std::move(delegate)));
    shareScreenWinVC->setUserClosable(true);
    presentWindowCentred(shareScreenWinVC.get(), QSize(375, 667));
    shareScreenWinVC->setFixedSize(375, 667);
}

// Returns a function that looks everything up when it is called, not now: the tab bar may have
// gone since. It returns null if the coordinate, the tab bar, the picker service or the contacts
// page is missing, so callers must expect null.
HomeCoordinate::ContactPicker HomeCoordinate::shareContactPicker()
{
    std::weak_ptr<HomeCoordinate> weak = weak_from_this();
    return [weak](QWidget* host, QWidget* existing, std::function<void(const QString&)> selected) -> QWidget* {
        const auto self = weak.lock();
        if (!self || !self->rootViewController || !self->services_->showContactPicker)
            return nullptr;
        QWidget* contacts = self->rootViewController->contactsPage();
        if (!contacts)
            return nullptr;
        return self->services_->showContactPicker(host, existing, contacts, std::move(selected));
    };
}

// Works like toShareScreenPage, but with room records in place of share records and with access to
// the nickname. The raw database and cache pointers must likewise outlive the page.
void HomeCoordinate::toShareInputPage(std::weak_ptr<ShareInputProtocol> delegate)
{
    HOME_EVENT(QStringLiteral("前往共享输入页"), HomeEventType::enter);
    ShareInputServices s;
    s.rtc = services_->rtc;
    s.alerts = services_->alerts;
    DBProvider* db = services_->db;
    AppDataCache* cache = services_->cache;
    s.roomRecords = [db] { return db ? db->queryAllRoomRecord() : std::vector<CallRecord>(); };
    s.clearRoomRecords = [db] {
        if (db)
            db->clearAllRoomRecord();
    };
    s.saveRoomRecord = [db](const QString& number, const QString& name) {
        if (db)
            saveRoomRecord(number, name, *db, 0);
    };
    s.ownNumber = [] { return Settings::ownNumber().value_or(QString()); };
    s.regionCode = [cache] { return cache ? cache->ownRegionCode() : QStringLiteral("86"); };
    s.effectiveNickName = [cache] { return cache ? cache->effectiveNickName() : QString(); };
    // Unlike the nickname in toShareScreenPage, a missing one stays nullopt here, so the page can
    // tell it from an empty name.
    s.accountNickName = [cache]() -> std::optional<QString> {
        return cache && cache->curUser ? cache->curUser->nickName : std::nullopt;
    };
    // Writes the cached nickname, the same value that toLoginPage and toQuickMeetingPage clear.
    s.setNickName = [cache](const QString& name) {
        if (cache)
            cache->nickName = name;
    };
    s.showContactPicker = shareContactPicker();
    if (!shareInputWinVC)
        shareInputWinVC = std::make_unique<ShareInputWindowController>();
    auto* page = new ShareInputController(std::move(s), std::move(delegate));
    shareInputWinVC->setContent(page);
    shareInputWinVC->setUserClosable(true);
    page->reloadTexts();
    presentWindowCentred(shareInputWinVC.get(), QSize(375, 480));
    shareInputWinVC->setFixedSize(375, 480);
}

void HomeCoordinate::toBookInvitePage(const QString& text)
{
    if (!services_->showBookInvitePage)
        return;
    BookingWindow* s = bookingWindow(bookDetailWinVC, QStringLiteral("BookInviteWindowController"));
    // The invitation page is kept across openings.
    bookDetailVC = services_->showBookInvitePage(bookDetailVC, text);
    s->setContent(bookDetailVC);
    if (bookDetailVC)
        s->setWindowTitle(bookDetailVC->windowTitle());
    presentWindowCentred(s, QSize(500, 360));
}

// Updates the page without presenting its window; before the first toBookInvitePage it does
// nothing.
void HomeCoordinate::setBookInviteText(const QString& text)
{
    if (services_->showBookInvitePage && bookDetailVC)
        services_->showBookInvitePage(bookDetailVC, text);
}

// Chooses the editor by the item's type: "0" opens the meeting page and "1" the room page. Other
// types, or a missing factory, open nothing.
void HomeCoordinate::toBookMeetingPage(const std::shared_ptr<BookMeetingItem>& item)
{
    if (!item)
        return;
    if (item->type == QLatin1String("0") && services_->makeBookMeetingPage) {
        // Shares its window with the booking type chooser, so editing a meeting replaces a chooser
        // that is still open.
        BookingWindow* s = bookingWindow(bookTypeWinVC, QStringLiteral("BookTypeWindowController"));
        QWidget* page = services_->makeBookMeetingPage(*services_, item);
        s->setContent(page);
        s->setWindowTitle(page->windowTitle());
        presentWindowCentred(s, services_->screenSize);
    } else if (item->type == QLatin1String("1") && services_->makeBookRoomEditPage) {
        BookingWindow* s = bookRoomWindow();
        // As in toBookRoomPage, a booking page set aside for confirmation has to be deleted by
        // hand.
        if (bookRoomVC && s->content() != bookRoomVC)
            delete bookRoomVC.data();
        s->setContent(nullptr);
        // The edit page is not recorded in bookRoomVC, so toBookRoomConfirm would not set it aside
        // as a page to return to.
        s->setContent(services_->makeBookRoomEditPage(*services_, item));
        presentWindowCentred(s, QSize(960, 620));
    }
}
