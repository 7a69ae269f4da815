// The meeting's floating strip: shown once when media connect, fed the
// speaking members, silent while the user shares, closed with the meeting.

#include "meeting_controller/ConferenceController.h"

#include "FakeMeetingMedia.h"
#include "FakeShareServices.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"

#include "core/Settings.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceToolController.h"
#include "meeting_window/ConferenceWindowController.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/VoiceView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

using namespace testsupport;

namespace {

struct StripScreens final : ScreenInfo {
    // The area starts 25 below the top and ends at 25 + 875 = 900, the full screen height.
    // Clearing it plays a machine that reports no screen; screenSizes does not follow and still
    // lists one.
    std::optional<QRect> avail = QRect(0, 25, 1440, 875);
    std::optional<QRect> firstScreenAvailableGeometry() const override { return avail; }
    QList<QSize> screenSizes() const override { return {QSize(1440, 900)}; }
};

// The share bar's stop, as the bar calls it.
class StripPage : public SharePage {
public:
    using SharePage::SharePage;
    using ConferenceController::stopShareFromMenu;
};

std::shared_ptr<Participants> stripMember(const QString& number)
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = QStringLiteral("n") + number;
    p->stType = QStringLiteral("normal");
    return p;
}

// Builds a page inside a real meeting window, with fakes for the client, media, screens and
// sharing services. No strip exists after SetUp; a test gets one by calling connectSuccessed.
class DesktopToolFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare English label text, and the localizer is shared by the whole process,
        // so the language is set before each test.
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
        // Must agree with the own member's number in makeShareRoom, as both say who the user is.
        Settings::setOwnNumber(QStringLiteral("100"));
        auto room = makeShareRoom();
        room->roomInfo->participants_exist = {stripMember("100"), stripMember("200")};
        rtc.roomModuleValue = room;
        window.resize(950, 620);
        page = new StripPage(rtc, media);
        // The stacked widget becomes the page's parent. Deleting the page in TearDown is still in
        // order, because a widget that is destroyed first leaves its parent's list.
        window.contentSlot->addWidget(page);
        window.contentSlot->setCurrentWidget(page);
        page->environment.screens = &screens;
        auto& s = page->shareServices;
        // The page receives ownership of the bar; menu keeps a plain pointer for the tests. It
        // stays null until the page makes a bar and is valid just as long as the page keeps that
        // bar.
        s.makeShareMenu = [this] {
            auto m = std::make_unique<FakeShareMenu>();
            menu = m.get();
            return m;
        };
        s.makeToolBar = [] { return std::make_unique<FakeToolBar>(); };
        s.desktop = &desktop;
        s.windowServer = &windows;
        s.screenCapturePermission = [] { return true; };
        s.recorderRoad = [] { return false; };
        page->viewDidLoad();
        // The speaker tests report levels by member number, and a number missing from these
        // sources is ignored, so both room members are entered here.
        page->sources = {ConferenceViewModel::make(stripMember("100")),
                         ConferenceViewModel::make(stripMember("200"))};
    }
    // Also called by the tests themselves to start afresh, and after a test has deleted the page,
    // hence the null check. The share windows are hidden while the page still exists.
    void TearDown() override
    {
        if (page)
            page->hideShareWindow();
        delete page;
        page = nullptr;
    }

    // Null before media connect and again after the meeting closes, so tests assert it before
    // using it.
    ConferenceToolController* strip() const { return page->desktopToolVC; }
    // The strip's double-click area, clicked twice.
    void doubleClickStrip() const
    {
        // The point is relative to the double-click area, not to the strip or the screen.
        QTest::mouseDClick(strip()->btnDoubleClick, Qt::LeftButton, {}, QPoint(40, 18));
    }

    // Members are destroyed from the bottom up, so the clock and the fakes outlast the window. The
    // window also takes rtc when it is built, so rtc must be declared above it.
    ManualClock clock;
    FakeRtcClient rtc;
    FakeMeetingMedia media;
    StripScreens screens;
    FakeDesktopService desktop;
    FakeWindowServer windows;
    ConferenceWindowController window{rtc};
    StripPage* page = nullptr;
    FakeShareMenu* menu = nullptr;
};

} // namespace

TEST_F(DesktopToolFixture, ShownOnceWhenMediaConnectAtTheRightEdgeOfTheFirstScreen)
{
    struct Case {
        const char* name;
        bool screenOnly;
        std::optional<QRect> avail;
        bool shown;
        std::optional<QRect> frame; // none: where the window puts it
    };
    // The first row traced: x is 1440 - 240 = 1200, y is 25 + 875 - 40 - 36 = 824. The strip
    // touches the right edge and its lower side, at 860, stays 40 above the end of the available
    // area.
    const Case cases[] = {
        {"meeting", false, QRect(0, 25, 1440, 875), true, QRect(1440 - 240, 25 + 875 - 40 - 36, 240, 36)},
        {"screen-only window", true, QRect(0, 25, 1440, 875), false, std::nullopt},
        {"no screen", false, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each row a new page, since a page makes its strip once. The window and the screens
        // live on across rows, so both are set again for every row below.
        TearDown();
        SetUp();
        window.isScreenOnly = c.screenOnly;
        screens.avail = c.avail;
        page->connectSuccessed();
        if (!c.shown) {
            EXPECT_FALSE(page->desktopToolWinVC);
            EXPECT_FALSE(page->desktopToolVC);
            continue;
        }
        ASSERT_TRUE(page->desktopToolWinVC);
        ASSERT_TRUE(page->desktopToolVC);
        QWidget* strip = page->desktopToolWinVC;
        EXPECT_TRUE(strip->isVisible());
        EXPECT_TRUE(strip->isWindow());
        EXPECT_TRUE(strip->windowFlags() & Qt::WindowStaysOnTopHint);
        if (c.frame) {
            // Checked just where the row gives a frame; without a screen the strip must still
            // appear, but its place is left open.
            EXPECT_EQ(strip->geometry(), *c.frame);
            EXPECT_EQ(strip->minimumSize(), QSize(240, 36));
        }
        EXPECT_EQ(page->desktopToolWinVC->contentViewController(), page->desktopToolVC);
        EXPECT_EQ(page->desktopToolVC->mainWindow, &window);
        EXPECT_FALSE(page->desktopToolVC->selfShare);
        EXPECT_EQ(page->desktopToolVC->lblSpeaker->text(), QStringLiteral("Speaking: "));

        // Later reports and calls make no second strip.
        ConferenceToolController* first = page->desktopToolVC;
        page->connectSuccessed();
        // The first repeat runs with the flag still as the connection left it, this one with the
        // flag cleared, so a single strip must not depend on the flag alone.
        page->isConnectSuccess = false;
        page->connectSuccessed();
        EXPECT_EQ(page->desktopToolVC, first);
        EXPECT_EQ(page->desktopToolWinVC, strip);
    }
}

TEST_F(DesktopToolFixture, NamesTheLoudestSpeakerThroughRoomChangesAndNobodyOnceAllAreQuiet)
{
    page->connectSuccessed();
    ASSERT_TRUE(strip());
    strip()->voiceView->repaint();

    // Nobody is named yet, so the first speaker appears at once, without the 3 s wait.
    page->didChangeAudioLevel(40, QString(), QStringLiteral("200"));
    EXPECT_EQ(strip()->lblSpeaker->text(), QStringLiteral("Speaking: n200"));
    EXPECT_EQ(strip()->lastLevel, 40);
    EXPECT_FALSE(strip()->voiceView->isHidden());

    // A quieter own level names nobody else; a louder one, once the name has
    // stood 3 s.
    page->setBanMic(false);
    // Own levels are reported below with the microphone open both on the page and on the user's
    // own member.
    for (const auto& vm : page->sources)
        if (vm->member->number == QStringLiteral("100"))
            vm->member->isCloseMic = false;
    page->didChangeLocalAudioLevel(30);
    EXPECT_EQ(strip()->lblSpeaker->text(), QStringLiteral("Speaking: n200"));
    page->didChangeLocalAudioLevel(50);
    EXPECT_EQ(strip()->lblSpeaker->text(), QStringLiteral("Speaking: n200"));
    // The level follows the louder speaker at once, while the name is held back. Level and name
    // are therefore checked separately.
    EXPECT_EQ(strip()->lastLevel, 50);
    clock.advance(rt::Millis(3000));
    // After the full 3000 ms the next report brings the new name, with 55 still above the 40 last
    // reported for member 200.
    page->didChangeLocalAudioLevel(55);
    EXPECT_EQ(strip()->lblSpeaker->text(), QStringLiteral("Speaking: n100"));

    // A member that is no source moves nothing.
    page->didChangeAudioLevel(90, QString(), QStringLiteral("999"));
    // The 90 reported for member 999 is louder than anything before it, so a level still at 55
    // shows that it was ignored and not just outvoted.
    EXPECT_EQ(strip()->lastLevel, 55);

    // A room change keeps naming whoever speaks.
    page->refreshSidePanels();
    EXPECT_EQ(strip()->lblSpeaker->text(), QStringLiteral("Speaking: n100"));
    EXPECT_FALSE(strip()->voiceView->isHidden());

    // All quiet: nobody, and the next speaker at once.
    page->didChangeLocalAudioLevel(0);
    // Both members last reported a level above 0, 55 and 40, so both are reported silent before
    // the strip is expected to name nobody.
    page->didChangeAudioLevel(0, QString(), QStringLiteral("200"));
    EXPECT_EQ(strip()->lblSpeaker->text(), QStringLiteral("Speaking: "));
    EXPECT_TRUE(strip()->voiceView->isHidden());
    EXPECT_EQ(strip()->lastLevel, 0);
    page->didChangeAudioLevel(20, QString(), QStringLiteral("200"));
    EXPECT_EQ(strip()->lblSpeaker->text(), QStringLiteral("Speaking: n200"));
    // Silence again, so the label holds nothing but its prefix when the language changes.
    page->didChangeAudioLevel(0, QString(), QStringLiteral("200"));

    // No new level is reported here: an open strip has to change its text on the language switch
    // itself.
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(strip()->lblSpeaker->text(), QStringLiteral("正在讲话："));
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

TEST_F(DesktopToolFixture, DoubleClickBringsTheMeetingBackOnlyWhileTheUserDoesNotShare)
{
    window.show();
    page->connectSuccessed();
    ASSERT_TRUE(strip());
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = 7;
    vm->pid = 70;
    vm->winFrame = QRectF(100, 50, 800, 600);
    // The desktop fake must know window 7 with the same frame as the view model; otherwise it
    // would answer that the window is off screen and empty.
    desktop.frames[7] = {{QStringLiteral("rect"), vm->winFrame}, {QStringLiteral("isOnScreen"), true}};
    // The bar is made by the fixture's factory in the course of these two calls, which is how menu
    // gets its value.
    page->showShareWindow(vm, false, false);
    page->screenShareConnectSuccess(vm);

    // Sharing: the meeting window stepped back, the strip points at the bar
    // and a double-click leaves everything where it is.
    ASSERT_TRUE(menu);
    // The window was shown at the start of the test, so being invisible here is an effect of the
    // share.
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(strip()->selfShare);
    EXPECT_EQ(strip()->mainWindow, &menu->win);
    doubleClickStrip();
    EXPECT_FALSE(window.isVisible());
    // A layout update during the share keeps it so.
    page->updateDataSourceUI(false, std::nullopt, std::nullopt, {});
    EXPECT_TRUE(strip()->selfShare);

    // The share ends: the strip points at the meeting window again, and the
    // next layout update lets a double-click bring it forward.
    page->stopShareFromMenu();
    // The target changes as soon as the share stops, but the strip is expected to leave its
    // sharing state after the layout update that follows, so the order of these steps matters.
    EXPECT_EQ(strip()->mainWindow, &window);
    page->updateDataSourceUI(true, std::nullopt, std::nullopt, {});
    EXPECT_FALSE(strip()->selfShare);
    // Hidden by hand so that its return can only be the work of the double-click.
    window.hide();
    doubleClickStrip();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(DesktopToolFixture, ClosedWithTheMeetingAndWithThePage)
{
    page->connectSuccessed();
    // A QPointer turns null when the widget is destroyed, so the later checks can ask about a
    // strip that may be gone. A plain pointer would dangle.
    QPointer<QWidget> strip = page->desktopToolWinVC.data();
    ASSERT_TRUE(strip);
    page->closeChat();
    EXPECT_FALSE(page->desktopToolWinVC);
    EXPECT_FALSE(page->desktopToolVC);
    // Accepts a strip that is already destroyed as well as one that is merely hidden, since
    // deletion may come later.
    EXPECT_TRUE(!strip || !strip->isVisible());
    // Closed for good: a late connection report brings no strip back.
    page->connectSuccessed();
    EXPECT_FALSE(page->desktopToolWinVC);

    // A page that goes without closing takes its strip along.
    TearDown();
    // The first page does not bring a strip back, so the second half needs a new one.
    SetUp();
    page->connectSuccessed();
    strip = page->desktopToolWinVC.data();
    ASSERT_TRUE(strip);
    delete page;
    // Keeps TearDown from touching and deleting the page a second time.
    page = nullptr;
    // Stricter than the check after closeChat: the strip must be destroyed by the time the page's
    // destructor returns, not just hidden.
    EXPECT_FALSE(strip);
}
