// Sharing from the meeting page: presentation tests, border, start and
// switch, the share control bar, the whiteboard overlay and the tool bar.

#include "meeting_controller/ConferenceController.h"
#include "sharing/FloatingWindows.h"
#include "meeting_controller/LayoutPlanner.h"
#include "sharing/PresentationRules.h"
#include "meeting_controller/ShareGeometry.h"

#include "FakeMeetingMedia.h"
#include "FakeShareServices.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"

#include "core/Settings.h"
#include "kit/FlatButton.h"
#include "kit/OverlayKeyWindow.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceToolController.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/ScreenInfo.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>

using namespace testsupport;

namespace {

using Screens = ShareGeometry::Screens;

// Only the owner name and the two ids are set; title, frame and flags keep their defaults. The
// rules take the model by pointer, so a test must hold the returned value in a local and pass its
// address.
ShareWindowViewModel app(const QString& owner, std::int32_t winID = 7, std::int32_t pid = 70)
{
    ShareWindowViewModel vm;
    vm.winName = owner;
    vm.winID = winID;
    vm.pid = pid;
    return vm;
}

} // namespace

// --- Pure rules ---

TEST(PresentationRulesTest, ToolbarAndControlRectangles)
{
    // The limits quoted beside the rows belong to this one screen: 648 is 0.45 * 1440 and the
    // bottom zone starts at 0.72 * 900 = 648 too. Another screen size here needs new rectangles
    // and new figures.
    const Screens screens{QRectF(0, 0, 1440, 900)};
    const auto ppt = app(QStringLiteral("Microsoft PowerPoint"));
    const auto editor = app(QStringLiteral("Text Editor"));
    // One row holds a rectangle and the verdict of both rules on it. The third row shows that the
    // rules differ: a small strip ending at 700 + 180 = 880 is a control but no toolbar. The rows
    // point at the models above, which must outlive the table.
    struct Case {
        const ShareWindowViewModel* vm;
        QRectF rect;
        bool toolbar, control;
    } cases[] = {
        {&ppt, QRectF(0, 40, 700, 150), true, true},      // 700 >= 648, 150 <= 220, 40 <= 120
        {&ppt, QRectF(0, 40, 600, 150), false, false},    // 600 < 648; wider than 520, far from the bottom
        {&ppt, QRectF(600, 700, 400, 180), false, true},  // small, 880 >= 0.72 * 900
        {&ppt, QRectF(500, 100, 400, 300), false, false}, // small, nowhere near an edge
        {&editor, QRectF(0, 40, 700, 150), false, false}, // not a presentation application
        {nullptr, QRectF(0, 40, 700, 150), false, false},
    };
    // The rectangle goes into the trace because the expectations are shared by the rows; without
    // it a failure would not tell which row broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(WindowGeometry::rectString(c.rect).toStdString());
        EXPECT_EQ(PresentationRules::isPresentationToolbarRect(c.vm, screens, c.rect), c.toolbar);
        EXPECT_EQ(PresentationRules::isPresentationControlRect(c.vm, screens, c.rect), c.control);
    }
    EXPECT_TRUE(PresentationRules::isPresentationApp(&ppt));
    // A browser counts as a presentation application as well, which the process rule of the next
    // test depends on.
    const auto chrome = app(QStringLiteral("Google Chrome"));
    EXPECT_TRUE(PresentationRules::isPresentationApp(&chrome));
    EXPECT_FALSE(PresentationRules::isPresentationApp(&editor));
}

TEST(PresentationRulesTest, FrontmostSkipsDockUntitledSmallAndOtherLayers)
{
    auto vm = app(QStringLiteral("Editor"), 7, 70);
    using W = FakeWindowServer;
    // The list runs from front to back. The five windows before the editor each fail for a
    // different reason: the Dock's owner, layer 5, a width of 90, an empty title, and not being on
    // screen. Whatever is left first is the front window, here number 7.
    std::vector<WindowServerWindow> list{
        W::window(1, 10, QStringLiteral("Dock"), QStringLiteral("Dock"), QRectF(0, 850, 1440, 50)),
        W::window(2, 11, QStringLiteral("Panel"), QStringLiteral("panel"), QRectF(0, 0, 1440, 30), true, 5),
        W::window(3, 12, QStringLiteral("Tip"), QStringLiteral("tip"), QRectF(0, 0, 90, 300)),
        W::window(4, 13, QStringLiteral("Untitled"), QString(), QRectF(0, 0, 800, 600)),
        W::window(5, 14, QStringLiteral("Min"), QStringLiteral("min"), QRectF(0, 0, 800, 600), false),
        W::window(7, 70, QStringLiteral("Editor"), QStringLiteral("doc"), QRectF(100, 50, 800, 600)),
    };
    EXPECT_TRUE(PresentationRules::isFrontmostWindow(&vm, list, 7));
    // An untitled window counts while a presentation is shared.
    vm.isPlaySwitchMode = true;
    // Window 4 has no title but is large enough, so in play mode it stops being skipped and stands
    // in front of window 7.
    EXPECT_FALSE(PresentationRules::isFrontmostWindow(&vm, list, 7));
    EXPECT_FALSE(PresentationRules::isFrontmostWindow(nullptr, list, 7));
    // A presentation app's front window of the same process counts only for Chrome.
    auto chrome = app(QStringLiteral("Google Chrome"), 9, 12);
    // The model has window 9 of process 12. The front window is still the editor, window 7 of
    // process 70, so neither the id nor the process matches.
    EXPECT_FALSE(PresentationRules::isFrontmostWindow(&chrome, list, 9));
    // Window 3 already belongs to process 12. With Chrome as its owner and 800x600 instead of
    // 90x300 it is no longer skipped and becomes the front window. The verdict then rests on the
    // process, as id 3 is not the 9 asked for.
    list[2].ownerName = QStringLiteral("Google Chrome");
    list[2].entry.frame = QRectF(0, 0, 800, 600);
    EXPECT_TRUE(PresentationRules::isFrontmostWindow(&chrome, list, 9));
}

TEST(PresentationRulesTest, OverlayRectangleInFullScreen)
{
    // A single screen at the origin makes the results easy to tell apart: the screen itself, a
    // strip stretched to the screen's height, or the rectangle as given.
    const Screens screens{QRectF(0, 0, 1440, 900)};
    const auto ppt = app(QStringLiteral("powerpoint"));
    // A toolbar strip stands for its whole screen.
    EXPECT_EQ(PresentationRules::presentationOverlayRect(&ppt, screens, true, QRectF(0, 40, 700, 150)), screens[0]);
    // A tall slide at the side keeps its x and width, takes the screen's height.
    EXPECT_EQ(PresentationRules::presentationOverlayRect(&ppt, screens, false, QRectF(0, 20, 700, 880)),
              QRectF(0, 0, 700, 900));
    // The same stretching applies to a nearly full slide: x 10 and width 1420 stay, while y 5 and
    // height 890 become 0 and 900. It is not widened to the whole screen.
    EXPECT_EQ(PresentationRules::presentationOverlayRect(&ppt, screens, false, QRectF(10, 5, 1420, 890)),
              QRectF(10, 0, 1420, 900));
    // Centred and nearly as large as a screen: the screen; off centre: itself.
    EXPECT_EQ(PresentationRules::presentationOverlayRect(&ppt, screens, true, QRectF(45, 40, 1360, 780)), screens[0]);
    // The centre lies at 110 + 650 = 760, which is 40 from the screen's centre at 720. In the case
    // before it was 45 + 680 = 725, just 5 away. The height and y are the same in both, so the
    // vertical offset does not decide.
    EXPECT_EQ(PresentationRules::presentationOverlayRect(&ppt, screens, true, QRectF(110, 40, 1300, 780)),
              QRectF(110, 40, 1300, 780));
    // An ordinary window stays itself.
    EXPECT_EQ(PresentationRules::presentationOverlayRect(&ppt, screens, false, QRectF(100, 50, 800, 600)),
              QRectF(100, 50, 800, 600));
}

// Fixed numbers for the geometry helpers, with the accepting and refusing cases placed close
// together, so a changed tolerance shows up here before it shows as a misplaced window.
TEST(ShareGeometryTest, BorderBarPickerAndFullScreenVerdicts)
{
    // The border lies 3 outside the window on each side, so the origin moves by 3 and the size
    // grows by 6.
    EXPECT_EQ(ShareGeometry::borderFrame(QRectF(100, 50, 800, 600)), QRectF(97, 47, 806, 606));
    // x is (1920 - 707) / 2 = 606.5 and y is 82 - 56 = 26. The half pixel is kept here and dropped
    // when a widget is placed.
    EXPECT_EQ(ShareGeometry::shareBarOrigin(QRectF(0, 0, 1920, 1080), 707, 56), QPointF(606.5, 26));
    // The area's own origin counts: y is 25 + (875 - 620) / 2 = 152.5, not the 140 that centring
    // on the full 900 would give.
    EXPECT_EQ(ShareGeometry::centredIn(QRectF(0, 25, 1440, 875), QSizeF(900, 620)), QRectF(270, 152.5, 900, 620));
    const Screens screens{QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)};
    // Measured against the second screen, the origin is off by 3 both ways and the size by 5,
    // which is still accepted. In the next line the size is exact but x is off by 4, and that is
    // refused.
    EXPECT_TRUE(ShareGeometry::isFullscreenLikeRect(screens, QRectF(1443, 3, 1925, 1085)));
    EXPECT_FALSE(ShareGeometry::isFullscreenLikeRect(screens, QRectF(1444, 0, 1920, 1080)));
    // 1330 of 1440 and 840 of 900 are about 92 and 93 percent. The same size at (30, 30) is
    // refused, so the position matters, and a full width does not make up for a height of 820,
    // about 91 percent.
    EXPECT_TRUE(ShareGeometry::isNearlyFullscreenRect(screens, QRectF(0, 23, 1330, 840)));
    EXPECT_FALSE(ShareGeometry::isNearlyFullscreenRect(screens, QRectF(30, 30, 1330, 840)));
    EXPECT_FALSE(ShareGeometry::isNearlyFullscreenRect(screens, QRectF(0, 0, 1440, 820)));
}

// --- The page with fakes ---

namespace {

// The available area can be changed during a test, and the page sees the new value at its next
// question. The screen size stays 1440x900 whatever the area is, so the two agree just for the
// default.
struct ShareScreens final : ScreenInfo {
    QRect avail{0, 25, 1440, 875};
    std::optional<QRect> firstScreenAvailableGeometry() const override { return avail; }
    QList<QSize> screenSizes() const override { return {QSize(1440, 900)}; }
};

// A share appears in the meeting as a member entry of its own, told from a person by the type
// scSHARE. An entry with number 100 is the user's own, because the fixture registers that number.
std::shared_ptr<Participants> shareMember(const QString& number, const QString& stType = QStringLiteral("normal"))
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = QStringLiteral("n") + number;
    p->stType = stType;
    return p;
}

// Builds a real page on fakes for media, alerts, desktop and window list. Tests drive it through
// its methods and the fakes' callbacks, then read the recorded commands, toasts and window
// geometry. Delayed work runs when a test advances the clock.
class ShareFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The own number has to match the members made with 100; the tests use it to tell the
        // user's own share from someone else's.
        Settings::setOwnNumber(QStringLiteral("100"));
        auto room = makeShareRoom();
        // The slash is there on purpose: the join document must carry the session id unchanged,
        // which a later test looks for.
        room->roomInfo->room_status->sessionId = QStringLiteral("sess/1");
        room->myself_info->nickName = QStringLiteral("Me");
        rtc.roomModuleValue = room;

        page = new SharePage(rtc, media, {}, &meetingWindow);
        page->environment.alerts = &alerts;
        page->environment.screens = &screens;
        auto& s = page->shareServices;
        // The page gets ownership of the fake and the fixture keeps a bare pointer to look inside.
        // That pointer is not reset when the page drops the object, so it may be read only while
        // the page still holds it.
        s.makePicker = [this] {
            auto p = std::make_unique<FakeSharePicker>();
            picker = p.get();
            return p;
        };
        s.makeShareMenu = [this] {
            auto m = std::make_unique<FakeShareMenu>();
            menu = m.get();
            return m;
        };
        s.makeToolBar = [this] {
            auto t = std::make_unique<FakeToolBar>();
            toolBar = t.get();
            // Counted because a test must tell one tool bar shown twice from two tool bars made
            // one after the other.
            ++toolBarsMade;
            return t;
        };
        s.desktop = &desktop;
        s.windowServer = &windows;
        // The lambda reads the member when it is called, so a test can refuse the permission first
        // and grant it later on the same page. The pointer position works the same way.
        s.screenCapturePermission = [this] { return permission; };
        s.recorderRoad = [] { return false; };
        s.pointer = [this] { return pointer; };
        // The alerts, screens and share services are in place before the page loads, so nothing
        // that loading triggers can meet an unset fake.
        page->viewDidLoad();
        meetingWindow.setGeometry(100, 100, 1200, 800);
        // Whatever loading the page sent is dropped, so tests can compare the whole command list
        // with what they caused themselves.
        media.commands.clear();
    }
    void TearDown() override
    {
        // The share is ended first, which closes the bar, border and overlay, and the page is
        // deleted while the fakes and the meeting window are still alive. Leaving this to the
        // members' destruction would let the page outlive things it refers to.
        page->hideShareWindow();
        delete page;
    }

    // The process id is ten times the window id, so a command such as "startShare 7 70" shows at
    // once that both came from the same model. Id 0 gives process 0 and is used for whole screens.
    ShareWindowViewModelPtr window(std::int32_t id, const QRectF& frame = QRectF(100, 50, 800, 600))
    {
        auto vm = std::make_shared<ShareWindowViewModel>();
        vm->winID = id;
        vm->pid = id * 10;
        vm->winName = QStringLiteral("Editor");
        vm->title = QStringLiteral("secret.txt");
        vm->winFrame = frame;
        return vm;
    }
    // A window share that connected, with the overlay loaded 300 ms later.
    ShareWindowViewModelPtr connectedWindowShare(std::int32_t id = 7)
    {
        // The frame is registered with the desktop service under the same id before the share
        // starts, so a query for window 7 finds the rectangle the model carries. The start command
        // stays in the list; callers that compare commands clear it themselves.
        auto vm = window(id);
        desktop.frames[id] = {{QStringLiteral("rect"), vm->winFrame}, {QStringLiteral("isOnScreen"), true}};
        page->showShareWindow(vm, false, false);
        page->screenShareConnectSuccess(vm);
        clock.advance(rt::Millis(300));
        return vm;
    }

    // Time stands still between calls to advance, which lets the tests check the millisecond
    // before a delay ends as well as the one that ends it.
    ManualClock clock;
    FakeRtcClient rtc;
    FakeMeetingMedia media;
    FakeAlertPresenter alerts;
    ShareScreens screens;
    FakeDesktopService desktop;
    FakeWindowServer windows;
    QWidget meetingWindow;
    SharePage* page = nullptr;
    FakeSharePicker* picker = nullptr;
    FakeShareMenu* menu = nullptr;
    FakeToolBar* toolBar = nullptr;
    int toolBarsMade = 0;
    bool permission = true;
    // Inside the default window frame (100, 50, 800, 600), so the pointer begins over the overlay
    // of a window share.
    QPoint pointer{500, 300};
};

} // namespace

TEST_F(ShareFixture, ShareButtonRefusesForeignShareAsksPermissionOpensPicker)
{
    // Someone else's share on the large tile.
    page->largeVM = ConferenceViewModel::make(shareMember(QStringLiteral("200"), QStringLiteral("scSHARE")));
    // The refusal comes before the picker is made: there is a toast, and the factory has not run.
    page->shareScreenTapped();
    EXPECT_EQ(page->toasts, QStringList{QStringLiteral("share_disable_tips")});
    EXPECT_EQ(picker, nullptr);

    // The own presentation may be switched.
    auto own = shareMember(QStringLiteral("100"), QStringLiteral("scSHARE"));
    // Number 100 together with the presenter flag makes this the user's own share, so the tap gets
    // past the first check and stops at the permission, which shows an alert instead of the
    // picker.
    own->isPresenter = true;
    page->largeVM = ConferenceViewModel::make(own);
    permission = false;
    page->shareScreenTapped();
    EXPECT_EQ(picker, nullptr);
    EXPECT_EQ(alerts.calls().size(), 1);

    permission = true;
    // A click would leave the button checked. Setting it by hand shows that the tap itself takes
    // the mark away again.
    page->btnShareScreen->setChecked(true);
    page->shareScreenTapped();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->presents, 1);
    EXPECT_FALSE(page->btnShareScreen->isChecked());
    // 25 + (875 - 620) / 2 is 152.5, and the widget ends up on 152.
    EXPECT_EQ(picker->win.geometry(), QRect(270, 152, 900, 620));
    EXPECT_TRUE(picker->win.isVisible());

    // Reopening keeps the window and gives it a new content.
    page->shareScreenTapped();
    EXPECT_EQ(picker->presents, 2);
    page->hideShareListWindow();
    // Closing also clears the page's pointer, so the next tap builds a new picker instead of
    // reaching for the old one.
    EXPECT_EQ(page->shareListWinVC, nullptr);
}

TEST_F(ShareFixture, ThePickerOpensWhollyOnItsScreenAlsoWhereItIsSmallerThanThePicker)
{
    // The first area has room for 900x620, the second is too narrow, the third too low, and the
    // last too small both ways and left of the origin, where x is negative.
    const QRect areas[] = {QRect(0, 25, 1440, 875), QRect(0, 0, 720, 1280), QRect(1440, 0, 1280, 600),
                           QRect(-800, 30, 800, 570)};
    for (const QRect& area : areas) {
        screens.avail = area;
        page->shareScreenTapped();
        ASSERT_NE(picker, nullptr);
        const QRect shown = picker->win.geometry();
        EXPECT_TRUE(area.contains(shown)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height()
                                          << ": " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                          << shown.height();
        // Width and height are limited separately: 1280x600 gives 900x600, and 720x1280 gives
        // 720x620.
        EXPECT_EQ(shown.size(), QSize(900, 620).boundedTo(area.size()));
        EXPECT_EQ(shown.center().x(), area.center().x());
        // An open picker is kept when the button is tapped again, so it is closed here to have the
        // next area start with a new window.
        page->hideShareListWindow();
    }
}

TEST_F(ShareFixture, PickerStartWaitsOneSecondThenStarts)
{
    page->shareScreenTapped();
    ASSERT_NE(picker, nullptr);
    auto vm = window(7);
    // The two flags are voice and fluency. Voice ends up in the model and fluency in the command,
    // as the checks below show.
    picker->start(vm, true, false);
    EXPECT_EQ(desktop.clears, 1);
    // What was seen of an earlier window of that id no longer counts.
    EXPECT_EQ(desktop.clearedSources, std::vector<std::int64_t>{7});
    // The old records are cleared at once, but the start command waits a full second; one
    // millisecond earlier there must be no command at all.
    clock.advance(rt::Millis(999));
    EXPECT_TRUE(media.commands.isEmpty());
    // Set during the wait to show that the start itself resets it. A mark left from an earlier
    // manual stop would otherwise stick to the new share.
    page->isManualStopShare = true;
    clock.advance(rt::Millis(1));
    EXPECT_EQ(media.commands, QStringList{QStringLiteral("startShare 7 70 screen=0 fluency=0")});
    EXPECT_TRUE(alerts.calls().contains(QStringLiteral("progress ") + l10n::text(QStringLiteral("connecting_tips1"))));
    EXPECT_EQ(page->shareWinVM, vm);
    EXPECT_TRUE(vm->isShareVoice);
    EXPECT_FALSE(page->isManualStopShare);
    EXPECT_TRUE(page->hasShareWinVM);
}

TEST_F(ShareFixture, StartRefusedWhileAnotherMemberShares)
{
    page->largeVM = ConferenceViewModel::make(shareMember(QStringLiteral("200"), QStringLiteral("scSHARE")));
    // This goes past the button and calls the start directly, so the check for a foreign share has
    // to exist here as well. It must leave no trace: no command and no current window.
    page->showShareWindow(window(7), false, false);
    EXPECT_TRUE(media.commands.isEmpty());
    EXPECT_EQ(page->toasts, QStringList{QStringLiteral("share_disable_tips")});
    EXPECT_EQ(page->shareWinVM, nullptr);
}

TEST_F(ShareFixture, SwitchRecordsContextResumesPausedShareRepickSendsNothing)
{
    // Switching needs a share that is running; with none, the same call sends startShare instead
    // of switchShare.
    auto first = connectedWindowShare(7);
    ASSERT_NE(menu, nullptr);
    media.commands.clear();

    // Another window: a switch with the whiteboard context.
    auto second = window(8);
    // Copied into the context as toPlaySwitch, so the board can learn that the new source is a
    // presentation.
    second->isPlaySwitchMode = true;
    page->showShareWindow(second, false, true);
    EXPECT_EQ(media.commands, QStringList{QStringLiteral("switchShare 8 80 screen=0 fluency=1 resume=0")});
    // The context names both ends of the switch: from window 7 to window 8 with process 80.
    ASSERT_TRUE(page->pendingWhiteboardSourceChangeContext);
    EXPECT_EQ(page->pendingWhiteboardSourceChangeContext->fromWinID, 7);
    EXPECT_EQ(page->pendingWhiteboardSourceChangeContext->toPid, 80);
    EXPECT_TRUE(page->pendingWhiteboardSourceChangeContext->toPlaySwitch);
    EXPECT_EQ(menu->types.back(), ShareMenuType::roomWindow(8));
    EXPECT_TRUE(page->shareViewModel->fluency);

    // A paused share resumes with the switch and the bar's pause flag clears.
    page->shareViewModel->isPuase = true;
    // The pause is held by the page's model and shown through the bar's model, so both are set
    // here. The switch must send resume=1 and clear the flag the bar sees.
    menu->model->isPuase = true;
    media.commands.clear();
    auto screen = window(0);
    screen->isScreen = true;
    page->showShareWindow(screen, false, false);
    EXPECT_EQ(media.commands, QStringList{QStringLiteral("switchShare 0 0 screen=1 fluency=0 resume=1")});
    EXPECT_FALSE(menu->model->isPuase);
    EXPECT_EQ(menu->types.back(), ShareMenuType::roomDesktop());

    // The source already shared, picked again: no command, context cleared.
    media.commands.clear();
    // A new object for the same source, as a picker would deliver. Source identity comes from the
    // contents, not the pointer, yet the page still adopts the new object as its current window.
    auto again = window(0);
    again->isScreen = true;
    page->showShareWindow(again, false, false);
    EXPECT_TRUE(media.commands.isEmpty());
    EXPECT_FALSE(page->pendingWhiteboardSourceChangeContext);
    EXPECT_EQ(page->shareWinVM, again);
}

TEST_F(ShareFixture, ConnectedWindowShareShowsBarBorderOverlay)
{
    // The bar is placed by the window server's screen list, here 1920 wide, while the page's
    // screen information still says 1440. The expected x of 606 comes from the former.
    windows.screenList = {QRectF(0, 0, 1920, 1080)};
    auto large = ConferenceViewModel::make(shareMember(QStringLiteral("100"), QStringLiteral("scSHARE")));
    large->member->isPresenter = true;
    page->largeVM = large;
    // Three entries but two people: the user's share is an entry of its own and must not raise the
    // member count to 3.
    page->sources = {ConferenceViewModel::make(shareMember(QStringLiteral("100"))),
                     ConferenceViewModel::make(shareMember(QStringLiteral("200"))), large};
    meetingWindow.show();
    page->banVideo = true;
    auto vm = window(7);
    vm->isFluency = true;
    desktop.frames[7] = {{QStringLiteral("rect"), QRectF(100, 50, 800, 600)}, {QStringLiteral("isOnScreen"), true}};
    page->showShareWindow(vm, false, true);
    // Cleared between start and connection, so the list below holds just what the connection
    // causes.
    media.commands.clear();
    page->screenShareConnectSuccess(vm);

    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->types.back(), ShareMenuType::roomWindow(7));
    EXPECT_EQ(menu->binds, 1);
    EXPECT_EQ(menu->model, page->shareViewModel);
    EXPECT_EQ(page->shareViewModel->memberCount, 2);
    EXPECT_TRUE(page->shareViewModel->rxIsCloseVideo.value());
    EXPECT_TRUE(page->shareViewModel->rxFluency.value());
    // Centred on the first screen, 82 − h from its top, above all, out of the capture.
    EXPECT_EQ(menu->win.geometry(), QRect(606, 26, 707, 56));
    EXPECT_EQ(FloatingWindows::level(&menu->win), 1000);
    EXPECT_TRUE(FloatingWindows::isSticky(&menu->win));
    // While the bar stands in for the meeting, the page hides its window and asks for no video
    // streams, since no tile is there to draw them.
    EXPECT_FALSE(meetingWindow.isVisible());
    EXPECT_TRUE(page->isShareWB);
    EXPECT_EQ(media.commands, QStringList{QStringLiteral("request 0 streams")});

    // The bar follows the meeting: its clock, statistics, own level and members.
    page->startTime = rt::now().toSecsSinceEpoch() - 3725;
    page->time();
    // 3725 seconds are 3600 + 2 * 60 + 5, hence 1:02:05. The start is set relative to the current
    // time, so the result does not depend on when the test runs.
    EXPECT_EQ(menu->timeText, QStringLiteral("1:02:05"));
    MediaInfo row;
    row.type = QStringLiteral("2");
    row.number = QStringLiteral("100");
    page->didUpdateMediaStats({row});
    page->setBanMic(false);
    page->didChangeLocalAudioLevel(7);
    ASSERT_EQ(menu->mediaInfos.size(), 1u);
    EXPECT_EQ(menu->mediaInfos[0].type, QStringLiteral("2"));
    EXPECT_EQ(page->shareViewModel->rxVoiceLevel.value(), 7);
    // Adding a source changes nothing by itself; refreshing the side panels is what carries the
    // new count to the bar.
    page->sources.push_back(ConferenceViewModel::make(shareMember(QStringLiteral("300"))));
    page->refreshSidePanels();
    // The member button's count, which moved with the new member.
    EXPECT_EQ(page->shareViewModel->rxMemberCount.value(), page->memberCount());
    EXPECT_GT(page->shareViewModel->rxMemberCount.value(), 2);

    // The border at once, grown by 3; the overlay 300 ms later, click-through.
    ASSERT_TRUE(page->borderWinVC);
    EXPECT_EQ(page->borderWinVC->geometry(), QRect(97, 47, 806, 606));
    EXPECT_FALSE(page->screenWBWinVC);
    clock.advance(rt::Millis(300));
    ASSERT_TRUE(page->screenWBWinVC);
    EXPECT_EQ(page->screenWBWinVC->geometry(), QRect(100, 50, 800, 600));
    // Below the bar's level of 1000, so the bar stays usable where it lies over the board.
    EXPECT_EQ(FloatingWindows::level(page->screenWBWinVC), 25);
    EXPECT_TRUE(FloatingWindows::isClickThrough(page->screenWBWinVC));

    // The end of the share brings the meeting window back and closes everything.
    page->hideShareWindow();
    EXPECT_TRUE(meetingWindow.isVisible());
    EXPECT_FALSE(page->borderWinVC);
    EXPECT_FALSE(page->screenWBWinVC);
    EXPECT_EQ(page->shareWinVC, nullptr);
    EXPECT_FALSE(page->isShareWB);
}

// Each connection of the meeting that comes up reports the share as connected
// once more: the bar is shown again, and a pause stays shown.
TEST_F(ShareFixture, APausedShareStaysPausedWhenTheShareIsReportedAgain)
{
    windows.screenList = {QRectF(0, 0, 1920, 1080)};
    auto vm = window(7);
    page->showShareWindow(vm, false, false);
    page->screenShareConnectSuccess(vm);
    ASSERT_TRUE(menu && page->shareViewModel);
    // The bar's pause button.
    page->shareViewModel->isPuase = true;
    // The plain flag and the observable one are separate values and both have to be set, as the
    // button would do. The second report must then keep both.
    page->shareViewModel->rxIsPuase.accept(true);
    page->screenShareConnectSuccess(vm);
    ASSERT_TRUE(page->shareViewModel);
    // The report shows the bar anew, so the bar must hold the model the page uses now; with an
    // older one its buttons would act on a model nobody reads.
    EXPECT_EQ(menu->model, page->shareViewModel);
    EXPECT_TRUE(page->shareViewModel->isPuase);
    EXPECT_TRUE(page->shareViewModel->rxIsPuase.value());
    // Resumed, then reported again: sharing.
    page->shareViewModel->isPuase = false;
    page->shareViewModel->rxIsPuase.accept(false);
    // The opposite direction: a report must not bring back a pause that has been ended.
    page->screenShareConnectSuccess(vm);
    EXPECT_FALSE(page->shareViewModel->rxIsPuase.value());
    page->hideShareWindow();
}

TEST_F(ShareFixture, ScreenShareGetsOverlayOverFirstScreenAndJoinDocument)
{
    auto vm = window(0);
    vm->isScreen = true;
    page->showShareWindow(vm, false, false);
    page->screenShareConnectSuccess(vm);
    // The clock has not moved, so for a screen the overlay is there at once, unlike a window
    // share, where it follows 300 ms later. It covers the full 900, not the 875 of the available
    // area.
    ASSERT_TRUE(page->screenWBWinVC);
    EXPECT_EQ(page->screenWBWinVC->geometry(), QRect(0, 0, 1440, 900));
    EXPECT_FALSE(page->borderWinVC);
    // The parameters are one JSON text. Searching for fragments leaves the order of the keys free.
    const QString params = page->whiteboardJoinParams();
    EXPECT_TRUE(params.contains(QStringLiteral(R"("role":0)")));
    EXPECT_TRUE(params.contains(QStringLiteral(R"("sessionId":"sess/1")")));
    EXPECT_TRUE(params.contains(QStringLiteral(R"("owerNumber":"100")")));
    EXPECT_TRUE(params.contains(QStringLiteral(R"("isInfinity":1)")));
    EXPECT_TRUE(params.contains(QStringLiteral(R"("marsHost":)")));
}

TEST_F(ShareFixture, TheBoardOverASharedScreenTakesTheScreensNewSize)
{
    auto vm = window(0);
    vm->isScreen = true;
    page->showShareWindow(vm, false, false);
    page->screenShareConnectSuccess(vm);
    OverlayKeyWindow* overlay = page->screenWBWinVC;
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(overlay->isVisible());
    page->whiteboardHistoryDealt();
    // The size is not sent the moment the history has been dealt; the board gets it after a delay
    // that ends within these 500 ms.
    clock.advance(rt::Millis(500));
    EXPECT_EQ(page->resized, QStringList{R"({"width":1440,"height":900})"});

    // The screen shrinks: the overlay covers it anew, as the windows kept
    // over a share follow their screen.
    overlay->setFixedSize(1024, 768);
    // Qt bounds setGeometry by a widget's minimum and maximum size, so the fixed size had to
    // change first. The two calls together must lead to one report, not two.
    overlay->setGeometry(0, 0, 1024, 768);
    EXPECT_EQ(page->resized, (QStringList{R"({"width":1440,"height":900})", R"({"width":1024,"height":768})"}));
    // A board that deals its history again gets the screen's size as it is now.
    page->whiteboardHistoryDealt();
    clock.advance(rt::Millis(500));
    EXPECT_EQ(page->resized.last(), QStringLiteral(R"({"width":1024,"height":768})"));
    // The third report repeats the size of the second. An unchanged size is normally not sent
    // twice, but a board that starts over has to be told again.
    EXPECT_EQ(page->resized.size(), 3);
}

TEST_F(ShareFixture, OverlaySizeReportsOnceRoundedAfterBurst)
{
    connectedWindowShare(7);
    page->sent.clear();
    // Three frames, 40 ms apart, each within the waiting time of the one before. Only the last
    // survives the burst: 1279.5 x 719.4 becomes 1280 x 719.
    page->setWhiteboardWindowFrame(QRectF(0, 0, 900, 500));
    clock.advance(rt::Millis(40));
    page->setWhiteboardWindowFrame(QRectF(0, 0, 1000, 600));
    clock.advance(rt::Millis(40));
    page->setWhiteboardWindowFrame(QRectF(10, 10, 1279.5, 719.4));
    clock.advance(rt::Millis(100));
    EXPECT_EQ(page->sentOfType(QStringLiteral("WindowResized")), QStringList{R"({"width":1280,"height":719})"});
    // The same rounded size again, then a zero width: nothing more.
    page->setWhiteboardWindowFrame(QRectF(0, 0, 1280.2, 718.6));
    // 1280.2 x 718.6 rounds to 1280 x 719 as well. The comparison is made on the rounded values,
    // so the board is not told again.
    clock.advance(rt::Millis(100));
    page->setWhiteboardWindowFrame(QRectF(0, 0, 0, 400));
    clock.advance(rt::Millis(100));
    EXPECT_EQ(page->sentOfType(QStringLiteral("WindowResized")).size(), 1);

    // An observed frame equal to the last one only shows the overlay.
    page->applyObservedWhiteboardFrame(QRectF(20.4, 30.6, 500, 400));
    // The token changes when a size report is scheduled. The two frames differ by 0.4, 0.6, 0.5
    // and 0.5, and y would round to 31 and 30, so it is not rounding that makes them equal.
    const auto token = page->pendingWhiteboardResizeToken;
    page->screenWBWinVC->hide();
    page->applyObservedWhiteboardFrame(QRectF(20, 30, 500.5, 400.5));
    EXPECT_EQ(page->pendingWhiteboardResizeToken, token);
    EXPECT_TRUE(page->screenWBWinVC->isVisible());
}

TEST_F(ShareFixture, BorderBranchesTokenAndLevels)
{
    // A null rectangle leaves the token alone, while a real one raises it by exactly 1, even
    // though no border is asked for in either call.
    const auto token = page->pendingWhiteboardResizeToken;
    page->showWindowBorder(false, QRectF(), false, false);
    EXPECT_EQ(page->pendingWhiteboardResizeToken, token);
    page->showWindowBorder(false, QRectF(1, 2, 3, 4), false, false);
    EXPECT_EQ(page->pendingWhiteboardResizeToken, token + 1);

    // Made where it is asked to be: unchanged, so below; the same rectangle again: still below.
    page->showWindowBorder(false, QRectF(100, 50, 800, 600), true, false);
    ASSERT_TRUE(page->borderWinVC);
    EXPECT_EQ(page->borderWinVC->geometry(), QRect(97, 47, 806, 606));
    page->showWindowBorder(false, QRectF(100, 50, 800, 600), true, false);
    EXPECT_EQ(FloatingWindows::level(page->borderWinVC), -1);
    EXPECT_TRUE(page->borderWinVC->isVisible());
    // Moved by 20, so this time the frame differs from the current one and the border rises from
    // level -1 to 3. Being moved is what brings it above, not being shown.
    page->showWindowBorder(false, QRectF(120, 50, 800, 600), true, false);
    EXPECT_EQ(FloatingWindows::level(page->borderWinVC), 3);
    EXPECT_EQ(page->borderWinVC->geometry(), QRect(117, 47, 806, 606));
    // The null rectangle, harmless at the start of the test, closes a border that exists.
    page->showWindowBorder(false, QRectF(), false, false);
    EXPECT_FALSE(page->borderWinVC);
}

TEST_F(ShareFixture, ToolBarOverOwnShareOpensOnceAndPlacesAboveAvailableBottom)
{
    connectedWindowShare(7);
    page->sent.clear();
    // Set while no tool bar exists, so the page has to remember it and pass it on when the bar is
    // made.
    page->setWhiteboardToolButton(QStringLiteral("undo"), true);
    page->showWhiteboardTool();
    page->showWhiteboardTool();
    EXPECT_EQ(toolBarsMade, 1);
    // Opening selects the pen with its default settings. The second call must neither build
    // another bar nor send the pen again, as that would undo a choice made in between.
    EXPECT_EQ(page->sentOfType(QStringLiteral("tool_pen")),
              QStringList{R"({"color":"#E62222","size":"sm","brush":"normal"})"});
    ASSERT_TRUE(page->wbToolWindow);
    // 600 wide on a 1440-wide available area: left 420, 90 above its bottom.
    EXPECT_EQ(page->wbToolWindow->geometry(), QRect(420, 25 + 875 - 90 - 64, 600, 64));
    EXPECT_EQ(FloatingWindows::level(page->wbToolWindow), 1000);
    // The figures differ by the kind of share: 1 0 0 over the user's own, 0 0 1 over a remote one,
    // as a later test expects.
    EXPECT_TRUE(toolBar->calls.contains(QStringLiteral("setup 1 0 0")));
    // The stored button state reaches the new tool bar.
    EXPECT_TRUE(toolBar->calls.contains(QStringLiteral("undo=1")));
    EXPECT_EQ(page->attach, QStringList{QStringLiteral("true")});

    // Closing ends with the mouse tool and a click-through overlay.
    FloatingWindows::setClickThrough(page->screenWBWinVC, false);
    page->handleToolButtonClick(ToolButtonClickType::close, QString());
    EXPECT_FALSE(page->wbToolWindow);
    EXPECT_EQ(page->toolVC, nullptr);
    EXPECT_EQ(page->sent.last(), QStringLiteral("tool_mouse "));
    EXPECT_EQ(page->attach.last(), QStringLiteral("false"));
    EXPECT_TRUE(FloatingWindows::isClickThrough(page->screenWBWinVC));
}

TEST_F(ShareFixture, ToolBarOverOwnShareAndTheFloatingStripNeverCoverEachOther)
{
    // The strip shows when media connect, the tool bar when the user
    // annotates the share, on every screen size.
    for (const QRect avail : {QRect(0, 25, 1440, 875), QRect(0, 25, 1280, 775), QRect(0, 0, 1024, 768),
                              QRect(0, 0, 800, 600), QRect(1440, 0, 1920, 1080)}) {
        SCOPED_TRACE(avail.width());
        // A fresh page per area. The first TearDown matches the SetUp that gtest ran, and the last
        // SetUp is matched by gtest's own TearDown, so the two stay balanced.
        TearDown();
        SetUp();
        // SetUp does not touch the area, but the strip and the tool bar read it when they are
        // placed, so it must be set before both.
        screens.avail = avail;
        page->showDesktopTool();
        connectedWindowShare(7);
        page->showWhiteboardTool();
        ASSERT_TRUE(page->desktopToolWinVC);
        ASSERT_TRUE(page->wbToolWindow);
        const QRect strip = page->desktopToolWinVC->geometry();
        const QRect tools = page->wbToolWindow->geometry();
        EXPECT_TRUE(avail.contains(strip));
        EXPECT_TRUE(avail.contains(tools));
        EXPECT_FALSE(strip.intersects(tools)) << "strip " << strip.x() << "," << strip.y() << " tool bar "
                                              << tools.x() << "," << tools.y();
    }
}

TEST_F(ShareFixture, ToolBarOverRemoteShareIsChildOfMeetingWindow)
{
    meetingWindow.show();
    page->largeVM = ConferenceViewModel::make(shareMember(QStringLiteral("200"), QStringLiteral("scSHARE")));
    page->showWhiteboardTool();
    ASSERT_TRUE(page->wbToolWindow);
    // Over a remote share there is no overlay to stand on, so the bar belongs to the meeting
    // window. It is still a window of its own, which is why its position is compared in screen
    // coordinates.
    EXPECT_EQ(page->wbToolWindow->parentWidget(), &meetingWindow);
    // The frame includes the title bar and edges the system may add, so the expected place is
    // worked out from the real frame and not from the geometry set in SetUp.
    const QRect f = meetingWindow.frameGeometry();
    EXPECT_EQ(page->wbToolWindow->pos(), QPoint(f.x() + (f.width() - 600) / 2, f.y() + f.height() - 90 - 64));
    EXPECT_TRUE(toolBar->calls.contains(QStringLiteral("setup 0 0 1")));
}

TEST_F(ShareFixture, ToolClicksMouseCheckLaserAndCollapse)
{
    connectedWindowShare(7);
    page->showWhiteboardTool();
    page->sent.clear();

    // Undo with the mouse tool selected: undo now, the mouse tool 0.2 s later.
    toolBar->selected = &toolBar->mouse;
    // Undo must reach the board before the mouse tool is selected again; the 199 and 1 ms steps
    // pin the delay to 200 ms.
    page->handleToolButtonClick(ToolButtonClickType::undo, QString());
    EXPECT_EQ(page->sent, QStringList{QStringLiteral("tool_undo ")});
    clock.advance(rt::Millis(199));
    EXPECT_EQ(page->sent.size(), 1);
    clock.advance(rt::Millis(1));
    EXPECT_EQ(page->sent.last(), QStringLiteral("tool_mouse "));

    // Collapse sends nothing; a pen click passes its settings unchanged.
    page->sent.clear();
    page->handleToolButtonClick(ToolButtonClickType::collapse, QString());
    page->handleToolButtonClick(ToolButtonClickType::pen, QStringLiteral(R"({"color":"#000000"})"));
    EXPECT_EQ(page->sent, QStringList{QStringLiteral(R"(tool_pen {"color":"#000000"})")});

    // Laser: off 0.2 s after entering the bar, on 0.2 s after leaving it.
    page->sent.clear();
    toolBar->selected = &toolBar->laser;
    // The clock runs 200 ms between entering and leaving so that both commands come through.
    // Leaving at once would test something else, namely a pending switch-off.
    toolBar->mouseEnterCallback();
    clock.advance(rt::Millis(200));
    toolBar->mouseExitCallback();
    clock.advance(rt::Millis(200));
    EXPECT_EQ(page->sentOfType(QStringLiteral("tool_laserpen")),
              (QStringList{R"({"enable":false})", R"({"enable":true})"}));

    // The arrow is set once however often the pointer comes, and gone with the tool bar.
    toolBar->mouseEnterCallback();
    toolBar->overlayMouseEnterCallback();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    page->hideWhiteboardTool();
    // Override cursors in Qt form a stack. Had the two enter callbacks pushed two arrows, one
    // restore would leave the second in place and this would not be null.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ShareFixture, CursorRefreshOnlyOverOverlayAwayFromPickers)
{
    connectedWindowShare(7);
    page->showWhiteboardTool();
    page->sent.clear();
    pointer = QPoint(500, 300); // over the overlay (100, 50, 800, 600)
    page->scheduleDiyCursorRefresh();
    clock.advance(rt::Millis(250));
    // One request leads to three refreshes within 250 ms, not to a single one.
    EXPECT_EQ(page->sentOfType(QStringLiteral("RefreshDiyCursor")).size(), 3);

    page->sent.clear();
    // The rectangle spans 450 to 650 and 250 to 450, so the pointer at (500, 300) is inside it,
    // although it is still over the overlay.
    toolBar->pickers = {QRect(450, 250, 200, 200)};
    page->scheduleDiyCursorRefresh();
    clock.advance(rt::Millis(250));
    pointer = QPoint(50, 20); // off the overlay
    // The pickers are removed again so that the second silence can come from the pointer's
    // position alone.
    toolBar->pickers.clear();
    page->scheduleDiyCursorRefresh();
    clock.advance(rt::Millis(250));
    EXPECT_TRUE(page->sentOfType(QStringLiteral("RefreshDiyCursor")).isEmpty());
}

TEST_F(ShareFixture, CloseWhiteboardWithNothingOpenStillRestoresControls)
{
    // The controls are put into the state an open whiteboard would leave, without opening one.
    // Closing must restore them regardless, or a user could be left with dead buttons.
    page->btnVideo->setEnabled(false);
    page->btnShareScreen->setEnabled(false);
    page->btnRemark->setVisible(true);
    media.commands.clear();
    page->closeWhiteboard();
    EXPECT_TRUE(page->btnVideo->isEnabled());
    EXPECT_TRUE(page->btnVideoDevice->isEnabled());
    EXPECT_TRUE(page->btnShareScreen->isEnabled());
    EXPECT_FALSE(page->btnRemark->isVisible());
    EXPECT_FALSE(page->btnRemark->isEnabled());
    // The video sender is switched on again as well, although nothing had been open.
    EXPECT_EQ(media.commands, QStringList{QStringLiteral("videoSender 1")});
}

TEST_F(ShareFixture, RemoteShareSizeOnlyForDesktopShares)
{
    // A phone's share is a foreign share too, but its size must not reach the board.
    page->largeVM = ConferenceViewModel::make(shareMember(QStringLiteral("200"), QStringLiteral("scphone")));
    page->handleShareWhiteboardSize(QSizeF(800, 600));
    EXPECT_TRUE(page->resized.isEmpty());
    page->largeVM = ConferenceViewModel::make(shareMember(QStringLiteral("200"), QStringLiteral("scSHARE")));
    page->handleShareWhiteboardSize(QSizeF(800.5, 600));
    // The repeated size is dropped. Unlike the overlay's own size, this one is passed on
    // unrounded, so 800.5 stays 800.5.
    page->handleShareWhiteboardSize(QSizeF(800.5, 600));
    EXPECT_EQ(page->resized, QStringList{R"({"width":800.5,"height":600})"});
}

TEST_F(ShareFixture, LayoutButtonCyclesTileGalleryAvatar)
{
    auto* container = page->containerVC();
    ASSERT_NE(container, nullptr);
    auto camOn = ConferenceViewModel::make(shareMember(QStringLiteral("100")));
    auto camOff = ConferenceViewModel::make(shareMember(QStringLiteral("200")));
    // One open camera is enough for the cycle between tile and gallery. Closing it below leaves no
    // video to show.
    camOff->member->isCloseVideo = true;
    camOn->member->isCloseVideo = false;
    page->sources = {camOn, camOff};
    container->setupViewStyle(RoomViewStyles::tile{meetingTilePageConfig(), page->sources});
    page->switchLayout();
    EXPECT_EQ(container->curType, CurrentViewType::gallery);
    page->switchLayout();
    EXPECT_EQ(container->curType, CurrentViewType::tile);
    EXPECT_TRUE(page->btnLayout->isEnabled());

    // Every camera off: the avatar grid, the button off, no video pulled.
    camOn->member->isCloseVideo = true;
    // Switched twice, since one step might just move on in the old cycle; after the second the
    // avatar grid must stand.
    page->switchLayout();
    page->switchLayout();
    EXPECT_EQ(container->curType, CurrentViewType::avatar);
    EXPECT_FALSE(page->btnLayout->isEnabled());
    EXPECT_TRUE(media.commands.contains(QStringLiteral("request 0 streams")));
    // Ending up on the avatar grid is a normal result and must not be announced to the user as a
    // failure.
    EXPECT_TRUE(page->toasts.isEmpty());
}
