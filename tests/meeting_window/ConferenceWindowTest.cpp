/*
 * Drives the conference window, its floating tool strip and the screen-only page through their
 * public members, with fake pages, screens and an RTC client around them. Results are read back
 * from widget state, from the call lists the fakes keep and from captured log records. The window
 * tests share a fixture whose callbacks write into its own fields; the other tests build their
 * widgets locally. Holds, click throttles and the delayed leave run on a manual clock that tests
 * advance, while window exposure, hover, painting and the fold movement need the real Qt event
 * loop.
 */
#include "FakeConferencePages.h"
#include "MeetingWindowTestSupport.h"

#include "core/LogManagerHelper.h"
#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/ConferenceToolController.h"
#include "meeting_window/ConferenceWindowController.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/ScreenOnlyController.h"
#include "meeting_window/VoiceView.h"
#include "runtime/NotificationCenter.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QHash>
#include <QTest>
#include <QWindow>

using mwtest::member;

namespace {

using mwtest::FakeCallPage;
using mwtest::FakeMeetingPage;
using mwtest::FakeScreens;

// Members are destroyed in reverse order, so the window goes before the client it was built with
// and before the clock. Keep clock and rtc declared ahead of window.
struct WindowFixture : ::testing::Test {
    testsupport::ManualClock clock;
    testsupport::FakeRtcClient rtc;
    std::unique_ptr<ConferenceWindowController> window;
    QStringList leaves;
    // Read through the isMultiShare callback at the moment the window asks, so a test can flip it
    // after SetUp.
    bool multiShare = false;
    std::vector<nlohmann::json> records;
    rx::Disposable recordSub;

    void SetUp() override
    {
        window = std::make_unique<ConferenceWindowController>(rtc);
        window->isMultiShare = [this] { return multiShare; };
        window->sendRoomLeave = [this] { leaves << "leave"; };
        // Subscribes after the window is built, so records holds what is logged from here on and
        // nothing from the constructor.
        recordSub = LogManagerHelper::observeRecords([this](int, const nlohmann::json& r) { records.push_back(r); });
    }
    // Ends the subscription while records still exists. The window is destroyed after records, so
    // anything it logged on the way out would otherwise be pushed into a dead vector.
    void TearDown() override { recordSub.dispose(); }

    // Needs message and type to match exactly in the same record. A record lacking either field
    // reads as an empty string there, so it does not match the texts used here.
    bool logged(const std::string& message, const std::string& type) const
    {
        for (const auto& r : records)
            if (r.value("message", "") == message && r.value("type", "") == type)
                return true;
        return false;
    }
};

} // namespace

TEST_F(WindowFixture, ClockTable)
{
    struct Case {
        QString text;
        int inset;
        int width;
    };
    // The narrow layout depends on more than text length: "abc" is shorter than "12:34" yet gets
    // the wide values. In each row the logo inset is the clock width plus 30, so 40 gives 70 and
    // 50 gives 80.
    for (const auto& c : {Case{"12:34", 70, 40}, Case{"1:02:03", 80, 50}, Case{"abc", 80, 50}}) {
        window->updateTime(c.text);
        EXPECT_EQ(window->lblTime->text(), c.text);
        EXPECT_EQ(window->logoRightInset(), c.inset) << c.text.toStdString();
        EXPECT_EQ(window->clockWidth(), c.width) << c.text.toStdString();
    }
    window->resize(950, 620);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->updateTime("12:34");
    EXPECT_EQ(window->titleBarView->height(), 30);
    // QRect::right() is left + width - 1, hence the + 1 to get the true edge. In a bar 950 wide
    // the clock would end at 938 and the logo at 880.
    EXPECT_EQ(window->lblTime->geometry().right() + 1, window->titleBarView->width() - 12);
    EXPECT_EQ(window->imgLogo->geometry().right() + 1, window->titleBarView->width() - 70);
}

TEST_F(WindowFixture, SetupTitleTableAndPasswordNeverLeaves)
{
    window->roomPwd = "S3cret!";
    const QString title = "My meeting 123 456 789 Password: S3cret!";
    // The last flag wins over the share flag: the button stays hidden and no menu is built. The
    // third flag is the paused state, tested on its own further down.
    window->setupTitle(title, true, true, true); // share, but hidden
    EXPECT_TRUE(window->btnRadio->isHidden());
    EXPECT_FALSE(window->radioMenu);

    window->setupTitle(title, true, false, false);
    EXPECT_FALSE(window->btnRadio->isHidden());
    ASSERT_TRUE(window->radioMenu);
    Menu* first = window->radioMenu.get();
    window->setupTitle(title, true, false, false);
    EXPECT_NE(window->radioMenu.get(), first); // a new menu on each call
    EXPECT_TRUE(window->btnRadio->isEnabled());

    // Paused: shown, disabled, and hovering keeps the disabled image.
    window->setupTitle(title, true, true, false);
    EXPECT_FALSE(window->btnRadio->isHidden());
    EXPECT_FALSE(window->btnRadio->isEnabled());
    EXPECT_EQ(window->btnRadio->property("imageName").toString(), QString("icon_radio_disable"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The mouse event is sent to the native window, so the button's local point has to be mapped
    // into window coordinates first.
    const QPoint centre = window->btnRadio->mapTo(window.get(), QPoint(16, 16));
    QTest::mouseMove(window->windowHandle(), centre);
    // Lets the event loop deliver the hover before the image name is read; checked at once, the
    // test could pass without any hover having happened.
    QTest::qWait(20);
    EXPECT_EQ(window->btnRadio->property("imageName").toString(), QString("icon_radio_disable"));

    // Ending the share drops the menu as well as hiding the button, so radioMenu is set only while
    // there is something to scale.
    window->setupTitle(title, false, false, false);
    EXPECT_TRUE(window->btnRadio->isHidden());
    EXPECT_FALSE(window->radioMenu);

    // The label inside the window shows the full title, password included. The system window title
    // and the log must not carry it.
    EXPECT_EQ(window->lblTitle->text(), title);
    EXPECT_FALSE(window->windowTitle().contains("S3cret"));
    bool sawTitle = false;
    for (const auto& r : records) {
        // Searches the whole serialized record, so a password in any field is caught, not just one
        // in the message.
        EXPECT_EQ(QString::fromStdString(r.dump()).contains("S3cret"), false);
        if (QString::fromStdString(r.value("message", "")).startsWith("设置窗口 title ")) {
            sawTitle = true;
            EXPECT_EQ(r.value("type", ""), "other");
        }
    }
    // Without this the loop would also pass if no title had been logged at all.
    EXPECT_TRUE(sawTitle);
}

TEST_F(WindowFixture, ScaleMenuSendsItsMagnification)
{
    auto call = std::make_shared<FakeCallPage>();
    window->setCallPage(call);
    window->setupTitle("t", true, false, false);
    ASSERT_TRUE(window->radioMenu);
    const auto& items = window->radioMenu->items();
    // Must be an ASSERT: front() and back() below are undefined on an empty list.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(window->radioMenu->selectedId(), items.front().id());
    // Runs the stored actions directly, without opening the menu. The first entry, which is also
    // the preselected one, sends 0 and the last sends 3.
    items.front().action()(items.front().id());
    items.back().action()(items.back().id());
    EXPECT_EQ(call->calls, (QStringList{"magnification 0", "magnification 3"}));
    EXPECT_TRUE(logged("设置投屏缩放比例0", "other"));

    // A meeting: the share view of its container gets the magnification.
    testsupport::FakeRtcClient containerRtc;
    ContainerController container(containerRtc, {});
    container.resize(960, 540);
    auto large = ConferenceViewModel::make(member("100_sc", "A", false, "scSHARE"));
    large->videoSize = QSizeF(1920, 1080);
    container.setupViewStyle(RoomViewStyles::shareScreen{large, nullptr});
    auto page = std::make_shared<FakeMeetingPage>();
    page->container = &container;
    window->setMeetingPage(page);
    // The meeting page was set last, so the value goes to it and on through page->container to the
    // share view, rather than to the call page used above.
    window->radioMenuSelect(2.0);
    ASSERT_NE(container.shareView, nullptr);
    EXPECT_EQ(container.shareView->curMagnification, 2.0);
}

TEST_F(WindowFixture, WindowNotificationsOfOtherWindowsAreIgnored)
{
    auto page = std::make_shared<FakeMeetingPage>();
    window->setMeetingPage(page);
    window->resize(950, 620);
    const int width = window->titleBarView->width();
    QWidget other;
    // The notification centre is shared, and the payload names the window concerned. If the
    // handler ignored the payload, closing an unrelated widget would tear down the border and
    // timer of a running meeting.
    rt::NotificationCenter::defaultCenter().post(ConferenceWindowController::windowDidResizeNotification,
                                                 QVariant::fromValue<QObject*>(&other));
    rt::NotificationCenter::defaultCenter().post(ConferenceWindowController::windowWillCloseNotification,
                                                 QVariant::fromValue<QObject*>(&other));
    // Gives any queued handler the chance to run, so that the unchanged width and empty call list
    // mean something.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->titleBarView->width(), width);
    EXPECT_TRUE(page->calls.isEmpty());

    // Its own close: the border closes and the window timer stops.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->close();
    QCoreApplication::processEvents();
    // The order counts too: the border closes before the timer is released. The list also shows
    // that closing the window does not by itself call closeChat.
    EXPECT_EQ(page->calls, (QStringList{"closeBorder", "releaseWinTimer"}));
    EXPECT_TRUE(logged("收到窗口关闭通知 关闭边框", "leave"));
}

TEST_F(WindowFixture, CleanWithoutCloseChatOnlyPublishesPresence)
{
    auto page = std::make_shared<FakeMeetingPage>();
    window->setMeetingPage(page);
    // Each field gets a value that differs from its reset value, so the checks below can tell a
    // reset field from a kept one, for example connectExpire going from 3 back to 30.
    window->callType = CallType::join_room;
    window->roomNum = "123";
    window->roomPwd = "pw";
    window->banMic = true;
    window->isScreenOnly = true;
    window->isWirelessScreenJoin = true;
    window->isRejoin = true;
    window->mainNumber = "9";
    window->connectExpire = 3;
    window->clean(false);
    EXPECT_TRUE(logged("关闭窗口 清楚状态", "leave"));
    EXPECT_EQ(rtc.calls().filter("setPresence").size(), 1);
    // Goes past the two-second delay used by clean(true), so an empty list proves that no leave
    // was scheduled rather than that it is still pending.
    clock.advance(rt::Millis(3000));
    EXPECT_TRUE(leaves.isEmpty());
    EXPECT_TRUE(page->calls.isEmpty());
    EXPECT_FALSE(window->hasContent());
    // Reset and kept fields.
    EXPECT_EQ(window->callType, CallType::create_room);
    EXPECT_TRUE(window->roomNum.isEmpty());
    EXPECT_TRUE(window->roomPwd.isEmpty());
    EXPECT_FALSE(window->banMic);
    EXPECT_EQ(window->connectExpire, 30);
    // Never set by this test: clean() leaves remote video banned, unlike banMic, which it clears.
    EXPECT_TRUE(window->remoteBanVideo);
    EXPECT_TRUE(window->isScreenOnly);
    EXPECT_TRUE(window->isWirelessScreenJoin);
    EXPECT_TRUE(window->isRejoin);
    EXPECT_EQ(window->mainNumber, QString("9"));
}

TEST_F(WindowFixture, CleanWithCloseChatLeavesTwoSecondsLaterUnlessANewJoinBegan)
{
    auto page = std::make_shared<FakeMeetingPage>();
    window->setMeetingPage(page);
    window->isP2PToRoom = true;
    multiShare = true;
    window->clean(true);
    EXPECT_TRUE(window->hasContent()); // several projections: content stays
    // closeChat is not in the list yet; the page first receives its two flags, and the chat is
    // closed later, with the delayed part.
    EXPECT_EQ(page->calls, (QStringList{"isClosed 0", "isP2PToRoom 1"}));
    // Pins the delay from both sides: nothing at 1999 ms, the leave at exactly 2000 ms.
    clock.advance(rt::Millis(1999));
    EXPECT_TRUE(leaves.isEmpty());
    clock.advance(rt::Millis(1));
    EXPECT_EQ(leaves, QStringList{"leave"});
    EXPECT_EQ(page->calls.last(), QString("closeChat"));

    // A join within the 2 s keeps its meeting.
    multiShare = false;
    auto second = std::make_shared<FakeMeetingPage>();
    window->setMeetingPage(second);
    window->clean(true);
    EXPECT_FALSE(window->hasContent());
    // Cancels the pending leave. The size stays 1 from the first half of the test, and the local
    // shared_ptr keeps the dropped page readable.
    window->noteJoinStarted();
    clock.advance(rt::Millis(3000));
    EXPECT_EQ(leaves.size(), 1);
    EXPECT_FALSE(second->calls.contains("closeChat"));

    // A call: closeCall and presence at once.
    auto call = std::make_shared<FakeCallPage>();
    window->setCallPage(call);
    // Earlier clean() calls may have published presence already, so only the increase is compared.
    const int presences = rtc.calls().filter("setPresence").size();
    window->clean(true);
    EXPECT_EQ(call->calls, QStringList{"closeCall"});
    EXPECT_EQ(rtc.calls().filter("setPresence").size(), presences + 1);

    // Log-out cleans up with closeChat.
    auto third = std::make_shared<FakeMeetingPage>();
    window->setMeetingPage(third);
    // The log is checked with no event processing in between, so the handler has to run inside
    // post(). The join noted earlier cancelled only the leave pending then, so this one still goes
    // through after 2 s.
    rt::NotificationCenter::defaultCenter().post("logout_notify");
    EXPECT_TRUE(logged("收到退出登录通知", "leave"));
    clock.advance(rt::Millis(2000));
    EXPECT_TRUE(third->calls.contains("closeChat"));
}

TEST(ToolStrip, SpeakerNameHoldsThreeSecondsWhileTheLevelFollows)
{
    testsupport::ManualClock clock;
    FakeScreens screens;
    ConferenceToolWindowController window;
    auto* strip = new ConferenceToolController(screens);
    window.setContentViewController(strip);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // repaint() paints immediately instead of waiting for the event loop; rect must hold a value
    // before bar heights are compared.
    strip->voiceView->repaint();
    ASSERT_TRUE(strip->voiceView->rect);

    auto ann = ConferenceViewModel::make(member("1", "Ann"));
    auto bob = ConferenceViewModel::make(member("2", "Bob"));
    QStringList names;
    // Speakers alternate every second. At 1 s Bob speaks at level 20: the bar is already at 2.2,
    // but the label still says Ann. Bob is named at 3 s, when his turn coincides with the end of
    // the hold. Height is 11 * level / 100.
    for (int second = 0; second < 7; ++second) {
        auto& who = second % 2 == 0 ? ann : bob;
        who->voiceLevel = 10 * (second + 1);
        strip->updateSpeaker(who);
        EXPECT_NEAR(strip->voiceView->targetBar().height(), 11.0 * (second + 1) / 10, 0.01);
        names << strip->lblSpeaker->text();
        clock.advance(rt::Millis(1000));
    }
    // Changes at 0 s (Ann), 3 s (Bob), 6 s (Ann).
    EXPECT_EQ(names, (QStringList{"Speaking: Ann", "Speaking: Ann", "Speaking: Ann", "Speaking: Bob",
                                  "Speaking: Bob", "Speaking: Bob", "Speaking: Ann"}));

    // Only 1 s has passed since the last name change, so clearing the speaker does not wait for
    // the three-second hold.
    strip->updateSpeaker(nullptr);
    EXPECT_EQ(strip->lblSpeaker->text(), QString("Speaking: "));
    EXPECT_TRUE(strip->voiceView->isHidden());
    EXPECT_EQ(strip->lastLevel, 0);
    // With nobody named, the next speaker shows at once.
    strip->updateSpeaker(bob);
    EXPECT_EQ(strip->lblSpeaker->text(), QString("Speaking: Bob"));
    EXPECT_FALSE(strip->voiceView->isHidden());

    // A call: an empty name shows at once and hides the glyph.
    strip->updateVoiceLevel("Cat", 50);
    // The empty name decides, not the level: the glyph hides even though 20 is reported.
    strip->updateVoiceLevel("", 20);
    EXPECT_EQ(strip->lblSpeaker->text(), QString("Speaking: "));
    EXPECT_TRUE(strip->voiceView->isHidden());
}

TEST(ToolStrip, FoldPositionsOnA1440WideScreenAndThrottledClicks)
{
    testsupport::ManualClock clock;
    FakeScreens screens;
    ConferenceToolWindowController window;
    auto* strip = new ConferenceToolController(screens);
    window.setContentViewController(strip);
    // The strip touches the right edge of the screen: 1200 + 240 = 1440. Folded to 28 wide it must
    // sit at 1440 - 28 = 1412, and unfolding brings it back to 1200.
    window.setGeometry(1200, 700, 240, 36);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Read back after exposure, because a window manager may place the window elsewhere than
    // requested.
    const int y = window.y();

    QTest::mouseClick(strip->btnTool, Qt::LeftButton);
    // If this click got through, it would unfold the strip again and isShow would be true.
    QTest::mouseClick(strip->btnTool, Qt::LeftButton); // within 500 ms: dropped
    EXPECT_FALSE(strip->isShow);
    ASSERT_TRUE(strip->targetFrame());
    // The target is known as soon as the click is handled, while the window itself reaches it
    // later. That is why the geometry is waited for separately, in real time.
    EXPECT_EQ(*strip->targetFrame(), QRect(1412, y, 28, 36));
    EXPECT_EQ(strip->btnTool->property("imageName").toString(), QString("tool_show"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.geometry() == QRect(1412, y, 28, 36); },
                                testsupport::waitBound(5000)));
    EXPECT_EQ(window.geometry(), QRect(1412, y, 28, 36));
    EXPECT_TRUE(strip->lblSpeaker->isHidden());

    // The real time spent waiting above does not count for the throttle; the manual clock has to
    // pass 500 ms before another click is accepted.
    clock.advance(rt::Millis(600));
    QTest::mouseClick(strip->btnTool, Qt::LeftButton);
    EXPECT_TRUE(strip->isShow);
    EXPECT_EQ(*strip->targetFrame(), QRect(1200, y, 240, 36));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.geometry() == QRect(1200, y, 240, 36); },
                                testsupport::waitBound(5000)));
    EXPECT_EQ(window.geometry(), QRect(1200, y, 240, 36));
    EXPECT_FALSE(strip->lblSpeaker->isHidden());

    // No screen: nothing changes.
    screens.geometry.reset();
    // Moves past the throttle again, so the unchanged state comes from the missing screen and not
    // from a dropped click.
    clock.advance(rt::Millis(600));
    QTest::mouseClick(strip->btnTool, Qt::LeftButton);
    EXPECT_TRUE(strip->isShow);
}

TEST(ToolStrip, DoubleClickRaisesTheMainWindowUnlessSelfShare)
{
    FakeScreens screens;
    ConferenceToolWindowController window;
    auto* strip = new ConferenceToolController(screens);
    window.setContentViewController(strip);
    QWidget main;
    strip->mainWindow = &main;
    strip->selfShare = true;
    strip->showMainWindow();
    EXPECT_FALSE(main.isVisible());
    strip->selfShare = false;
    strip->showMainWindow();
    EXPECT_TRUE(main.isVisible());
    // Only that show leaves the focus alone: the window's later shows take it.
    EXPECT_FALSE(main.testAttribute(Qt::WA_ShowWithoutActivating));
    // A widget has no native window handle until it is created, which the show above does.
    ASSERT_TRUE(main.windowHandle());
    // Qt passes the attribute on to the native window as this property, so clearing the widget
    // attribute alone would not be enough.
    EXPECT_FALSE(main.windowHandle()->property("_q_showWithoutActivating").toBool());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
}

TEST(ScreenOnly, ShareStateTableAndThrottledClicks)
{
    testsupport::ManualClock clock;
    ScreenOnlyController page;
    page.resize(800, 500);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    int clicks = 0;
    // The markup in the name must appear literally in the tips, which is why the label's text
    // format is checked as well.
    auto presenter = member("1", "<b>Pam</b>");
    presenter->isPresenter = true;
    struct Case {
        ConferenceViewModelPtr large;
        QString whiteboard;
        QString tips;
        bool enabled;
    };
    // Only the first row, with no large view and no whiteboard name, allows sharing. A presenter
    // gets a different wording from an ordinary sharer, and a whiteboard blocks sharing even with
    // no large view.
    const Case cases[] = {
        {nullptr, "", "You can share your screen now", true},
        {ConferenceViewModel::make(presenter), "", "<b>Pam</b> is presenting, sharing is not possible now", false},
        {ConferenceViewModel::make(member("2", "Sam")), "", "Sam is sharing, sharing is not possible now", false},
        {nullptr, "Wendy", "Wendy is sharing, sharing is not possible now", false},
    };
    for (const auto& c : cases) {
        page.updateShareState(c.large, "", c.whiteboard, [&] { ++clicks; });
        EXPECT_EQ(page.lblTips->text(), c.tips);
        EXPECT_EQ(page.lblTips->textFormat(), Qt::PlainText);
        EXPECT_EQ(page.btnShare->isEnabled(), c.enabled);
        EXPECT_EQ(page.btnShare->property("imageName").toString(),
                  c.enabled ? QString("icon_shareScreen") : QString("icon_shareScreen_disable"));
        QTest::qWait(10);
        // The button as drawn on the page.
        const QImage img = page.grab(page.btnShare->geometry()).toImage();
        // Border and title are drawn in the state's colour; a disabled kit
        // button is drawn at half opacity, its title over its own fill (the
        // colour most of the button shows).
        QHash<QRgb, int> counts;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ++counts[img.pixel(x, y)];
        // Dereferencing a QHash iterator yields the value, so max_element compares pixel counts
        // and key() returns the most frequent colour.
        const QColor fill(std::max_element(counts.cbegin(), counts.cend()).key());
        const QColor d = ScreenOnlyController::disabledColor;
        // Half opacity is the per-channel average of the disabled colour and the fill: 100 over 40
        // would give 70.
        const QColor expected = c.enabled ? ScreenOnlyController::shareColor
                                          : QColor((d.red() + fill.red()) / 2, (d.green() + fill.green()) / 2,
                                                   (d.blue() + fill.blue()) / 2);
        int matching = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                // The tolerance leaves room for rounding and for antialiased edges, which blend
                // into the background.
                if (std::abs(p.red() - expected.red()) < 24 && std::abs(p.green() - expected.green()) < 24 &&
                    std::abs(p.blue() - expected.blue()) < 24)
                    ++matching;
            }
        EXPECT_GT(matching, 60) << c.tips.toStdString();
    }
    EXPECT_EQ(page.lblHost->text(), QString("Host: "));

    // Returns to the free state first, since the last table row left the button disabled and
    // clicks would do nothing.
    page.updateShareState(nullptr, "Hal", "", [&] { ++clicks; });
    EXPECT_EQ(page.lblHost->text(), QString("Host: Hal"));
    QTest::mouseClick(page.btnShare, Qt::LeftButton);
    // The manual clock has not moved since the first click, so the throttle drops this one.
    QTest::mouseClick(page.btnShare, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    const QFontMetricsF fm(page.btnShare->font());
    EXPECT_NEAR(page.shareWidth, fm.horizontalAdvance("Start sharing") + 80, 2);

    // A language change empties the tips.
    l10n::Localizer::shared().setLanguage("zh-Hans");
    EXPECT_TRUE(page.lblTips->text().isEmpty());
    EXPECT_EQ(page.btnShare->text(), QString("开始共享"));
    // The localizer is shared by the whole process; left in Chinese, it would break later tests
    // that compare English texts.
    l10n::Localizer::shared().setLanguage("en");
}

// The page hides the share tiles it covers: nothing of them shows through.
TEST(ScreenOnly, PageIsOpaque)
{
    QWidget host;
    host.resize(400, 300);
    auto* tile = new QWidget(&host);
    tile->setGeometry(host.rect());
    // A plain child widget does not paint its own background without this, and the white would
    // never be there to show through.
    tile->setAutoFillBackground(true);
    QPalette white = tile->palette();
    white.setColor(QPalette::Window, Qt::white);
    tile->setPalette(white);
    // Created after the tile, so it stacks above it as the later sibling.
    auto* page = new ScreenOnlyController(&host);
    page->setGeometry(host.rect());
    const QImage shot = host.grab().toImage();
    // The colour must match exactly. Even 1 % of the white tile would lift the red channel from 24
    // to about 26.
    for (const QPoint p : {QPoint(2, 2), QPoint(200, 10), QPoint(398, 298)})
        EXPECT_EQ(shot.pixelColor(p), QColor(0x18, 0x1B, 0x29)) << p.x() << "," << p.y();
}
