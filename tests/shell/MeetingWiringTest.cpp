// The meeting page as the application installs it, over a real RTCClient
// on fake managers: its chat, member panel and room commands reach the
// facade, and the meeting window's share answers reach the page's own share.

#include "ShellFixture.h"

#include "meeting_controller/ConferenceController.h"
#include "meeting_controller/MeetingSharePort.h"
#include "meeting_panels/MeetingMemberController.h"
#include "rtc/FakeRtcManagers.h"
#include "rtc/RTCClient.h"
#include "rtc/ScreenCapturePath.h"
#include "kit/AboveFullScreen.h"
#include "kit/FlatButton.h"
#include "sharing/ShareListWinController.h"
#include "sharing/ShareMenuController.h"
#include "sharing/ShareMenuWindowController.h"
#include "shell/wiring/AppCallUi.h"
#include "meeting_window/ConferenceViewModel.h"
#include "data/UserItem.h"
#include "signalling/models/Participants.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "support/FakePermissionService.h"
#include "support/FakeXmppClient.h"
#include "whiteboard_tools/BubbleMenuController.h"
#include "whiteboard_tools/DraggableWindow.h"
#include "whiteboard_tools/ToolController.h"
#include "whiteboard_tools/ToolGroupView.h"

#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "meeting_controller/MeetingMediaPort.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <functional>
#include <string_view>

using namespace shelltest;

namespace {

// A facade over fake managers whose room has a join record.
std::shared_ptr<RTCClient> wiringClient(const std::shared_ptr<testsupport::CallLog>& log,
                                        std::shared_ptr<rtctest::FakeRtcRoomManager>* roomOut = nullptr)
{
    // The three fakes write into the one log, so a test can compare the order of calls across
    // managers. Entries carry a prefix, such as "room" or "p2p", that tells who was called.
    auto p2p = std::make_shared<rtctest::FakeRtcManager>(log);
    auto room = std::make_shared<rtctest::FakeRtcRoomManager>(log);
    auto xmpp = std::make_shared<testsupport::FakeXmppClient>(log);
    // The join record is set before the facade is built over the manager, so there is no moment at
    // which the client has a room without one.
    room->roomModuleValue = std::make_shared<XmppJoinRoomItem>();
    // A caller that wants to steer or read the fake room passes a pointer; with the default null
    // the fake is reachable through the client alone.
    if (roomOut)
        *roomOut = room;
    return RTCClient::create({p2p, room, xmpp, [] { return std::optional<QString>(QStringLiteral("1.0")); }});
}

// The meeting page as the application installs it, over a real facade on
// fake managers that record into `log`.
struct InstalledPage {
    // Builds from the inside out: fakes, join record, facade, then the call interface with the
    // page installed. `alerts` is a borrowed pointer and must outlive this object.
    explicit InstalledPage(const std::shared_ptr<testsupport::CallLog>& log, AlertPresenter* alerts)
        : p2p(std::make_shared<rtctest::FakeRtcManager>(log)),
          room(std::make_shared<rtctest::FakeRtcRoomManager>(log))
    {
        room->roomModuleValue = std::make_shared<XmppJoinRoomItem>();
        client = RTCClient::create({p2p, room, std::make_shared<testsupport::FakeXmppClient>(log),
                                    [] { return std::optional<QString>(QStringLiteral("1.0")); }});
        AppCallUi::Hooks hooks;
        hooks.alerts = alerts;
        // The lambda captures a copy of the shared pointer instead of `this`, so the interface
        // holds its own reference to the client.
        ui = std::make_unique<AppCallUi>([c = client] { return c; }, hooks);
        ui->installConferenceController();
    }
    ~InstalledPage()
    {
        // The interface goes first, by hand, while the client and the fakes still exist. The short
        // wait then runs the event loop, so that deletions and calls queued during the teardown
        // are handled before the other members are released.
        ui.reset();
        QTest::qWait(10);
    }
    // The interface owns the page, so the pointer must not be used after `ui` is reset. Tests
    // check it for null once before using it.
    ConferenceController* page() const { return ui->meetingPage(); }

    // The fakes are kept under their concrete types, since tests set values such as
    // `shareNumberValue` on them directly, which the facade does not offer.
    std::shared_ptr<rtctest::FakeRtcManager> p2p;
    std::shared_ptr<rtctest::FakeRtcRoomManager> room;
    std::shared_ptr<RTCClient> client;
    // Declared last, so it would be destroyed before the client and the fakes even without the
    // explicit reset in the destructor.
    std::unique_ptr<AppCallUi> ui;
};

} // namespace

TEST_F(ShellTest, InstalledMeetingPageReachesTheFacadeThroughItsSeams)
{
    // The own number must be known before the page sends: the bubble checked below is expected to
    // carry 8001 as its sender.
    Settings::setOwnNumber(QStringLiteral("8001"));
    InstalledPage installed(log, &alerts);
    const auto& room = installed.room;
    ConferenceController* page = installed.page();
    ASSERT_NE(page, nullptr);
    // Drops whatever the installation logged, so the exact comparisons below see just the calls
    // made by this test.
    log->clear();

    // The quick bar's send: the page's own bubble, then the facade.
    ASSERT_TRUE(page->chatSender);
    page->chatSender(QStringLiteral("hello"), QStringLiteral("text"), QString(), QString());
    // The comparison is exact, including the space that ends the entry; the last two arguments of
    // the send were empty.
    EXPECT_EQ(entries({"room chat"}), QStringList{QStringLiteral("room chat hello text ")});
    ASSERT_EQ(page->msgList.size(), 1u);
    EXPECT_EQ(page->msgList.front().content, QStringLiteral("hello"));
    EXPECT_EQ(page->msgList.front().number, QStringLiteral("8001"));

    // The member panel opens over the facade's room.
    page->showSidePanel(CurrentPage::member);
    ASSERT_TRUE(page->memberVC);
    // Shared pointers compare by identity, so this shows that the panel works on the very record
    // held by the room manager and not on a copy.
    EXPECT_EQ(page->memberVC->roomInfo, room->roomModuleValue);

    // The invitation panel's and the window's room commands go to the facade.
    log->clear();
    // Two separate seams are tried with different commands, so that one seam wired twice or left
    // out cannot pass: leave must arrive as "room leave" and close as "room endMeeting", in that
    // order.
    page->panelServices.sendRoomCommand(RTCRoomCommandType(RTCRoomCommandTypeCases::leave{}));
    page->windowServices.sendRoomCommand(RTCRoomCommandType(RTCRoomCommandTypeCases::close{}));
    EXPECT_EQ(entries({"room leave", "room endMeeting"}),
              (QStringList{QStringLiteral("room leave"), QStringLiteral("room endMeeting")}));

    // The meeting window's share answers read and drop the page's own share.
    MeetingSharePort* share = page->windowServices.share;
    ASSERT_NE(share, nullptr);
    // Asked before a share exists, the port must answer empty rather than with a default-made
    // share.
    EXPECT_FALSE(share->shareWinVM());
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = 77;
    vm->pid = 4242;
    vm->isScreen = true;
    vm->winFrame = QRectF(0, 0, 1440, 900);
    // The share and its flag are two fields that are set together here; the drop below has to
    // clear both, or the page would still report a share it no longer has.
    page->shareWinVM = vm;
    page->hasShareWinVM = true;
    const auto seen = share->shareWinVM();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->winID, 77);
    EXPECT_EQ(seen->pid, 4242);
    // The frame went in with floating-point coordinates and is compared with an integer rectangle;
    // whole numbers keep rounding out of the check.
    EXPECT_EQ(seen->winFrame, QRect(0, 0, 1440, 900));
    share->dropShareViewModels();
    EXPECT_FALSE(page->shareWinVM);
    EXPECT_FALSE(page->hasShareWinVM);
}

TEST_F(ShellTest, InstalledMeetingPageOpensTheWhiteboardToolBar)
{
    auto client = RTCClient::create({std::make_shared<rtctest::FakeRtcManager>(log),
                                     std::make_shared<rtctest::FakeRtcRoomManager>(log),
                                     std::make_shared<testsupport::FakeXmppClient>(log),
                                     [] { return std::optional<QString>(QStringLiteral("1.0")); }});
    AppCallUi::Hooks hooks;
    hooks.alerts = &alerts;
    auto ui = std::make_unique<AppCallUi>([client] { return client; }, hooks);
    ui->installConferenceController();
    ConferenceController* page = ui->meetingPage();
    ASSERT_NE(page, nullptr);

    // A remote desktop share in the large view: the annotate button opens the tool bar.
    auto sharer = std::make_shared<Participants>();
    // The annotated share belongs to member 200, someone other than the local user, which is what
    // makes this a remote share.
    sharer->number = QStringLiteral("200");
    sharer->stType = QStringLiteral("scSHARE");
    page->largeVM = ConferenceViewModel::make(sharer);
    // Set while no tool bar exists yet. The page has to remember the state and apply it when the
    // bar is built, which is why undo is expected enabled and redo, never set here, disabled.
    page->setWhiteboardToolButton(QStringLiteral("undo"), true);
    page->showWhiteboardTool();
    ASSERT_TRUE(page->toolVC);
    // The controller's view is the tool bar widget itself. It must sit directly in the draggable
    // window and have the same size, so that the window adds no margin around it.
    auto* tools = qobject_cast<ToolController*>(page->toolVC->view());
    ASSERT_NE(tools, nullptr);
    EXPECT_NE(qobject_cast<DraggableWindow*>(page->wbToolWindow.data()), nullptr);
    EXPECT_EQ(tools->parentWidget(), page->wbToolWindow);
    EXPECT_EQ(page->wbToolWindow->size(), tools->size());
    // Annotating a share: layout 0 (mouse alone), the page's stored button state applied.
    EXPECT_EQ(tools->firstGroup()->buttons().size(), 1u);
    EXPECT_TRUE(tools->isRemark());
    EXPECT_TRUE(tools->button(ToolButtonClickType::undo)->isEnabled());
    EXPECT_FALSE(tools->button(ToolButtonClickType::redo)->isEnabled());

    // The pen's panel opens in the bubble; closing the tool bar closes it.
    tools->showPenPanel();
    EXPECT_TRUE(BubbleMenuController::bubbleWindow());
    // One click handler has two things to take down: the bar and the bubble opened from it. The
    // bubble is found through a static accessor, not through the page, so dropping the bar alone
    // would not prove that it is gone.
    page->handleToolButtonClick(ToolButtonClickType::close, QString());
    EXPECT_FALSE(BubbleMenuController::bubbleWindow());
    EXPECT_FALSE(page->toolVC);

    // Same teardown order as in `InstalledPage`: the interface goes while the client is alive,
    // then the event loop runs for what was queued.
    ui.reset();
    QTest::qWait(10);
}

TEST_F(ShellTest, MeetingShareButtonOpensTheApplicationsPicker)
{
    // Fixes the answer about the recorder path, so the test runs the same on any machine. The
    // setting outlives the test body, hence the reset to `nullopt` at the end.
    setRecorderPathAvailableForTesting(false);
    auto client = wiringClient(log);
    AppCallUi::Hooks hooks;
    hooks.alerts = &alerts;
    auto ui = std::make_unique<AppCallUi>([client] { return client; }, hooks);
    ui->installConferenceController();
    // The share commands below are expected under the "room" prefix, so the client has to be in a
    // meeting before the picker is used.
    client->joinRoom("9001", "Ann", "", false, false, false, false, false, {});
    ConferenceController* page = ui->meetingPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->shareServices.desktop);

    page->showShareListWindow();
    ASSERT_TRUE(page->shareListWinVC);
    auto* picker = qobject_cast<ShareListWinController*>(page->shareListWinVC->window());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    // 900 x 620, within the free part of its screen.
    EXPECT_EQ(picker->minimumSize(), QSize(900, 620).boundedTo(picker->screen()->availableGeometry().size()));
    ShareListController* list = picker->controller();
    ASSERT_TRUE(list);
    auto screen = std::make_shared<ShareWindowViewModel>();
    screen->winID = 6;
    screen->isScreen = true;
    // The lists the picker gathered are replaced by one made-up screen, and the selection is set
    // to it, so the result does not depend on the real desktop. Its ID 6 is the number expected in
    // "room startShare 6".
    list->screenList = {screen};
    list->windowList.clear();
    list->selVM = screen;
    log->clear();
    QTest::mouseClick(list->btnShare, Qt::LeftButton);
    // Time is moved by hand: work that the click put off by up to 1100 ms runs here, without a
    // real wait.
    clock.advance(rt::Millis(1100));
    EXPECT_EQ(entries({"room startShare"}), QStringList{QStringLiteral("room startShare 6")});

    // Once the share runs, the bar shows and its pause and end reach the room.
    page->screenShareConnectSuccess(page->shareWinVM);
    ASSERT_TRUE(page->shareWinVC);
    auto* bar = qobject_cast<ShareMenuWindowController*>(page->shareWinVC->window());
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), 707);
    EXPECT_EQ(bar->contentViewController()->shareType(), ShareMenuType::roomDesktop());
    log->clear();
    bar->contentViewController()->btnPuase->click();
    bar->contentViewController()->btnEnd->click();
    // Other pause entries may follow the first, so the list is not compared as a whole. The first
    // entry must be the pause with 1, and the stop must occur exactly once: a second one would
    // mean that End was handled twice.
    const QStringList sent = entries({"room pauseResumeShare", "room stopShare"});
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.front(), QStringLiteral("room pauseResumeShare 1"));
    EXPECT_EQ(sent.count(QStringLiteral("room stopShare")), 1);
    // End must also clear the page's side, the bar and the share model, besides telling the room.
    EXPECT_FALSE(page->shareWinVC);
    EXPECT_FALSE(page->shareWinVM);

    ui.reset();
    QTest::qWait(10);
    setRecorderPathAvailableForTesting(std::nullopt);
}

// However a running share of the screen ends, none of the windows it kept
// over the desktop stays (bar, annotation tool bar, overlay), and the
// meeting window comes back as the share found it: full screen.
TEST_F(ShellTest, EveryEndOfARunningShareTakesItsWindowsAndGivesTheMeetingWindowBack)
{
    setRecorderPathAvailableForTesting(false);
    // The row about another presenter relies on this number: 8002 is somebody else because the
    // local user is 8001.
    Settings::setOwnNumber(QStringLiteral("8001"));
    using End = std::function<void(InstalledPage&, ConferenceController&)>;
    // Each row pairs a label with the action that ends the share. The label is also compared at
    // the end of the loop, so changing the text of the last row means changing that comparison
    // too.
    const std::vector<std::pair<const char*, End>> ends{
        {"the bar's End",
         [](InstalledPage&, ConferenceController& page) {
             qobject_cast<ShareMenuWindowController*>(page.shareWinVC->window())->contentViewController()->btnEnd->click();
         }},
        {"the share's publish lost at the media server",
         [](InstalledPage& installed, ConferenceController& page) {
             // The number passed is the share's own, 90001, which the loop sets before the share
             // starts; the optional is dereferenced here and must hold a value by then.
             page.didMediaConnectionState(RTCConnectionStatus::disconnected, *installed.room->shareNumberValue,
                                          RTCConnectionType::sharePC);
         }},
        {"a connection failure reported for the share, its alert answered",
         [this](InstalledPage&, ConferenceController& page) {
             // The error by itself raises an alert; the row counts as an end once that alert is
             // confirmed, so both steps belong to the action.
             page.didShareStatus(ScreenShareCode::connectError);
             alerts.answer(AlertClickType::confirm);
         }},
        {"another member made presenter",
         [](InstalledPage&, ConferenceController& page) {
             page.didRoomStatusChange(std::nullopt, 7, {QStringLiteral("8002")});
         }},
        {"the shared window closed",
         [](InstalledPage&, ConferenceController&) {
             // Sent through the notification centre instead of a call on the page, so this row
             // also covers the page's subscription. The reason travels in the notification's data.
             rt::NotificationCenter::defaultCenter().post(
                 k_End_Share, {}, {{QStringLiteral("shareEndReason"), QStringLiteral("windowClosed")}});
         }},
        {"the meeting ended", [](InstalledPage&, ConferenceController& page) { page.closeChat(); }},
    };
    for (const auto& [what, end] : ends) {
        SCOPED_TRACE(what);
        // A new page for each row, destroyed at the end of the pass, so windows from one ending
        // cannot be counted against the next.
        InstalledPage installed(log, &alerts);
        ConferenceController* page = installed.page();
        ASSERT_NE(page, nullptr);
        installed.client->joinRoom(QStringLiteral("1"), QStringLiteral("n"), QString(), false, false, false, false,
                                   false, {});
        installed.room->shareNumberValue = QStringLiteral("90001");
        QWidget* meeting = page->window();
        // `window()` returns the widget itself when it has no window around it. The check makes
        // sure that the page really sits inside a meeting window, whose state is tested below.
        ASSERT_NE(meeting, page);
        meeting->showFullScreen();

        auto vm = std::make_shared<ShareWindowViewModel>();
        vm->winID = 6;
        vm->isScreen = true;
        // Enters where the picker would hand over its choice, so no picker window is opened. The
        // clock then covers the delayed start, and the success status brings up the windows of a
        // running share.
        page->sharePickerStarted(vm, false, false);
        clock.advance(rt::Millis(1100));
        page->didShareStatus(ScreenShareCode::connectSuccess);
        page->showWhiteboardTool();
        ASSERT_TRUE(page->shareWinVC);
        ASSERT_TRUE(page->wbToolWindow);
        ASSERT_TRUE(page->screenWBWinVC);
        // The meeting window must be hidden while the share runs; otherwise finding it visible
        // afterwards would prove nothing about its return.
        EXPECT_FALSE(meeting->isVisible());

        end(installed, *page);
        // Gives closing steps that are put off on the test clock time to run before the windows
        // are counted.
        clock.advance(rt::Millis(100));
        QStringList kept;
        // Goes through the application's top-level widgets instead of the page's pointers, so a
        // window that the page has forgotten but left on the screen is still found. The class
        // names tell which one stayed.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && AboveFullScreen::isKept(w))
                kept << w->metaObject()->className();
        EXPECT_TRUE(kept.isEmpty()) << kept.join(", ").toStdString();
        EXPECT_FALSE(page->shareWinVC);
        EXPECT_FALSE(page->wbToolWindow);
        EXPECT_FALSE(page->screenWBWinVC);
        // When the meeting itself ends there is no meeting window to give back, so that row stops
        // at the checks above. The `string_view` makes this a comparison of text; two plain `const
        // char*` would compare addresses.
        if (std::string_view(what) != "the meeting ended") {
            EXPECT_FALSE(page->shareWinVM);
            EXPECT_TRUE(meeting->isVisible());
            EXPECT_TRUE(meeting->isFullScreen());
        }
    }
    setRecorderPathAvailableForTesting(std::nullopt);
}

TEST_F(ShellTest, InstalledMeetingPageChecksDeviceAccessAndEndsItsOwnShare)
{
    Settings::setOwnNumber(QStringLiteral("8001"));
    InstalledPage installed(log, &alerts);
    AppCallUi* ui = installed.ui.get();
    ConferenceController* page = installed.page();
    ASSERT_NE(page, nullptr);

    // In a meeting: device commands and the share go to the meeting's manager.
    installed.client->joinRoom(QStringLiteral("1"), QStringLiteral("n"), QString(), false, false, false, false, false,
                               {});

    // A denied microphone: the page's alert, and the facade hears no unmute.
    testsupport::FakePermissionService permissions(log);
    // The fake refuses the microphone whatever the machine would allow, and the page is pointed at
    // it before the click.
    permissions.microphone = false;
    page->windowServices.permissions = &permissions;
    // One input device is supplied by hand, so the click does not depend on the hardware present.
    page->inputDevices = {AudioDeviceEntry{1, QStringLiteral("mic"), QStringLiteral("Mic")}};
    // Starts from a closed microphone, so the click is a request to open it. The log is cleared
    // afterwards to keep this change out of the check.
    page->setBanMic(true);
    log->clear();
    // Alerts are counted from here, so ones shown earlier do not matter; the click must add
    // exactly one.
    const auto shown = alerts.tips().size();
    ASSERT_NE(page->btnMic, nullptr);
    page->btnMic->click();
    ASSERT_EQ(alerts.tips().size(), shown + 1);
    EXPECT_EQ(alerts.tips().back().info, l10n::text(QStringLiteral("voice_access_error")));
    EXPECT_TRUE(page->banMic());
    // Filtering on both prefixes also catches a command sent to the one-to-one manager by mistake.
    // The single entry carries 1, in line with the microphone staying closed.
    EXPECT_EQ(entries({"p2p muteMic", "room muteMic"}), QStringList{QStringLiteral("room muteMic 1")})
        << log->entries().join("; ").toStdString();

    // The own share: the application reads it; a capture error's alert ends it
    // at the facade and drops it.
    EXPECT_FALSE(ui->conferenceShareRunning());
    // The share is planted in the page directly, without picker or media, because the test is
    // about how the application reads it and how it ends.
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = 77;
    vm->isScreen = true;
    page->shareWinVM = vm;
    page->hasShareWinVM = true;
    EXPECT_TRUE(ui->conferenceShareRunning());
    log->clear();
    const auto tipsBefore = alerts.tips().size();
    ASSERT_EQ(tipsBefore, shown + 1);
    // The error must first show its alert and leave the share running. The stop is looked for
    // twice: absent before the answer, present after the confirmation.
    page->didShareStatus(ScreenShareCode::captureError);
    ASSERT_EQ(alerts.tips().size(), tipsBefore + 1);
    EXPECT_EQ(alerts.tips().back().info, l10n::text(QStringLiteral("share_failure")));
    EXPECT_TRUE(log->entries().filter(QStringLiteral("stopShare")).isEmpty());
    alerts.answer(AlertClickType::confirm);
    EXPECT_FALSE(page->shareWinVM);
    EXPECT_FALSE(ui->conferenceShareRunning());
    EXPECT_FALSE(log->entries().filter(QStringLiteral("stopShare")).isEmpty()) << log->entries().join("; ").toStdString();
    // Nothing left to stop: a late error shows and sends nothing.
    log->clear();
    page->didShareStatus(ScreenShareCode::captureError);
    // The count still stands at one above `tipsBefore`, the alert already answered, so the
    // repeated error added none.
    EXPECT_EQ(alerts.tips().size(), tipsBefore + 1);
    EXPECT_TRUE(log->entries().filter(QStringLiteral("stopShare")).isEmpty());
}

// The own tile and row follow the account's name and picture changed during
// the meeting (the settings page's change, or the service's word of one).
TEST_F(ShellTest, InstalledMeetingPageFollowsTheOwnNameAndPictureChangedDuringTheMeeting)
{
    Settings::setOwnNumber(QStringLiteral("8001"));
    auto user = std::make_shared<UserItem>();
    user->qpNum = QStringLiteral("8001");
    user->nickName = QStringLiteral("Old name");
    user->avatarID = QStringLiteral("old-picture");
    // The cache and the test share one user object, so the later changes made through `user` are
    // what the page finds in the cache.
    AppDataCache::shared().curUser = user;
    InstalledPage installed(log, &alerts);
    // The own member is put into the join record before the page joins, with the same number as
    // the account, 8001, by which the tile is found below.
    installed.room->roomModuleValue->myself_info = std::make_shared<Participants>();
    installed.room->roomModuleValue->myself_info->number = QStringLiteral("8001");
    installed.room->roomModuleValue->myself_info->nickName = QStringLiteral("Old name");
    ConferenceController* page = installed.page();
    ASSERT_NE(page, nullptr);
    installed.client->joinRoom(QStringLiteral("8201"), QStringLiteral("Old name"), QString(), false, false, false,
                               false, false, {});
    page->joinSuccess(false, false, false);
    // Looks the tile up afresh on each call, because the page may replace its entries while it
    // updates. Null means that there is no own tile yet, and the waits below treat that as not
    // ready.
    const auto own = [&]() -> std::shared_ptr<Participants> {
        for (const auto& vm : page->sources)
            if (vm->member && vm->member->number == QStringLiteral("8001"))
                return vm->member;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return own() && own()->nickName == QStringLiteral("Old name"); }, 5000));
    // The object is changed first and the notification posted second. It carries no name, so the
    // page has to fetch "New name" itself when it hears of the change.
    user->nickName = QStringLiteral("New name");
    rt::NotificationCenter::defaultCenter().post(k_Nickname_Change_Notify_Name);
    EXPECT_TRUE(QTest::qWaitFor([&] { return own() && own()->nickName == QStringLiteral("New name"); }, 5000))
        << own()->nickName.value_or(QString()).toStdString();
    // The picture is changed in a separate step with its own notification, so a page that listens
    // for just one of the two would fail.
    user->avatarID = QStringLiteral("new-picture");
    rt::NotificationCenter::defaultCenter().post(k_Avatar_Change_Notify_Name);
    EXPECT_TRUE(QTest::qWaitFor([&] { return own() && own()->avatarID == QStringLiteral("new-picture"); }, 5000));
    // The cache is shared beyond this test, so the user is taken out again and cannot show up as
    // the account of a later one.
    AppDataCache::shared().curUser = nullptr;
}
