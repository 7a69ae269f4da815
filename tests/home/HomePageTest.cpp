// The home page: load steps, looks, the instant meeting and its options,
// the red dot and the language texts.

#include "HomeHarness.h"

#include "kit/ExclusiveCheckView.h"
#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "room_device/ByomWindowController.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QTest>

using home_test::HomeHarness;

TEST(HomePage, LoadLeavesTheStripHiddenAndRegistersWithTheFacade)
{
    HomeHarness h;
    HomeViewController* page = h.start();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->netTipHeight(), 0);
    // The text is already in place while the strip has zero height, so showing the strip only
    // takes a height change.
    EXPECT_EQ(page->lblNetTip->text(), l10n::text(QStringLiteral("share_other_error")));
    EXPECT_EQ(h.rtc->delegateCount(), 1u);
    EXPECT_EQ(page->btnHeader->size(), QSize(38, 38));
    EXPECT_EQ(page->btnJoin->title(), QStringLiteral("Join"));
    EXPECT_EQ(page->btnHistory->textColor(), QColor(0x01, 0x7A, 0xFF));
    EXPECT_EQ(page->btnHistory->cornerRadius_cus(), 16);
    EXPECT_TRUE(page->quickMenu);
    // Ending the tab bar early lets the test see the page leave the facade's delegates; the
    // harness's own reset then finds nothing left to delete.
    h.tabbar.reset();
    home_test::flushHomeEvents();
    EXPECT_EQ(h.rtc->delegateCount(), 0u);
}

// Runs once from an empty name and once from "Acme", then flips the name on the live page: the dot
// shows exactly while the name is empty, both at load and after a change.
TEST(HomePage, RedDotFollowsTheCompanyNameFromLoadOn)
{
    for (const QString& company : {QString(), QStringLiteral("Acme")}) {
        HomeHarness h;
        h.cache->companyName.accept(company);
        HomeViewController* page = h.start();
        // isVisible() is false for a child of a hidden window, so the tab bar has to be shown
        // before the dot can be judged.
        h.tabbar->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(page->dotView->isVisible(), company.isEmpty()) << company.toStdString();
        EXPECT_EQ(page->dotView->size(), QSize(14, 14));
        const QRect avatar = page->btnHeader->geometry();
        // QRect::right() is left + width - 1, so adding 1 gives the true edge. For a 38 wide
        // avatar at x = 20, right() is 57 and the dot starts at 50: 8 of its 14 pixels overlap the
        // avatar and 6 stick out.
        EXPECT_EQ(page->dotView->geometry().topLeft(), QPoint(avatar.right() + 1 - 8, avatar.top()));
        h.cache->companyName.accept(company.isEmpty() ? QStringLiteral("New") : QString());
        QCoreApplication::processEvents();
        EXPECT_EQ(page->dotView->isVisible(), !company.isEmpty());
    }
}

// Pins the order in which a fixed number is picked: the room id, then the user's own number, then
// "0". With a room configuration present, the picked number is also stored as its room id, so an
// empty id with own number 8001 becomes 8001.
TEST(HomePage, FixedNumberTable)
{
    const struct {
        const char* name;
        bool hasRoomConfig;
        QString roomId;
        QString qpNum;
        QString number;
        QString writtenRoomId;
    } cases[] = {
        {"room id set", true, QStringLiteral("900100"), QStringLiteral("8001"), QStringLiteral("900100"), QStringLiteral("900100")},
        {"empty room id, own number", true, QString(), QStringLiteral("8001"), QStringLiteral("8001"), QStringLiteral("8001")},
        {"neither", true, QString(), QString(), QStringLiteral("0"), QStringLiteral("0")},
        {"no room configuration, no user", false, QString(), QString(), QStringLiteral("0"), QString()},
    };
    for (const auto& c : cases) {
        HomeHarness h;
        if (c.hasRoomConfig) {
            RoomConfig room;
            room.roomId = c.roomId;
            h.cache->roomConfig = room;
        }
        if (!c.qpNum.isEmpty()) {
            auto u = std::make_shared<UserItem>();
            u->qpNum = c.qpNum;
            h.cache->curUser = u;
        }
        // Has to come after the harness, whose constructor removes this key, and before start(),
        // which loads the page that reads it.
        UserDefaults::set(QStringLiteral("checkSolidNumber"), true);
        HomeViewController* page = h.start();
        page->btnQuickClicked();
        EXPECT_EQ(h.conference->fields.roomNum, c.number) << c.name;
        EXPECT_EQ(h.conference->fields.callType, CallType::quick_meeting) << c.name;
        // The camera box was reset by the harness, so the camera stays closed in each row.
        EXPECT_TRUE(h.conference->fields.banVideo) << c.name;
        // The last row has no configuration to write to, so its expected id is not compared.
        if (c.hasRoomConfig)
            EXPECT_EQ(h.cache->roomConfig->roomId.value_or(QString()), c.writtenRoomId) << c.name;
    }
}

TEST(HomePage, InstantMeetingNeedsPresenceOnlineAndAConnection)
{
    {
        HomeHarness h;
        // Being in a call already must stop the meeting before it touches the meeting window, and
        // the user gets one tip with a countdown and no click handler.
        h.rtc->presenceValue = RTCPresenceStatus::call;
        HomeViewController* page = h.start();
        QTest::mouseClick(page->btnQuick, Qt::LeftButton);
        EXPECT_TRUE(h.conference->steps.isEmpty());
        ASSERT_EQ(h.alerts.tips().size(), 1u);
        EXPECT_EQ(h.alerts.tips()[0].title, QStringLiteral("Could not start the meeting"));
        EXPECT_EQ(h.alerts.tips()[0].info, QStringLiteral("You are already in a call or meeting."));
        EXPECT_TRUE(h.alerts.tips()[0].countdown);
        EXPECT_FALSE(h.alerts.tips()[0].clickHandler);
    }
    {
        HomeHarness h;
        h.connectionUsable = false;
        HomeViewController* page = h.start();
        page->btnQuickClicked();
        // The connection is asked for once, and since the fake drops the action, neither the
        // meeting window nor the alerts see anything.
        EXPECT_EQ(h.connectionChecks, 1);
        EXPECT_TRUE(h.conference->steps.isEmpty());
        EXPECT_TRUE(h.alerts.tips().empty());
    }
    {
        // Unticked boxes: a random number with the camera closed.
        HomeHarness h;
        HomeViewController* page = h.start();
        page->btnQuickClicked();
        EXPECT_EQ(h.conference->fields.roomNum, QStringLiteral("0"));
        EXPECT_TRUE(h.conference->fields.banVideo);
        EXPECT_TRUE(h.conference->fields.banMic);
    }
}

TEST(HomePage, OptionBoxesPersistIntoANewPage)
{
    {
        HomeHarness h;
        HomeViewController* page = h.start();
        page->btnCheckClicked();
        ASSERT_TRUE(page->quickMeetView);
        page->quickMeetView->ckbVideo->click();
        page->quickMeetView->ckbExclusiveNum->click();
        EXPECT_TRUE(page->isCheckVideo);
        EXPECT_TRUE(page->isChecked);
        // Closes the open menu before the harness tears down the page it belongs to.
        page->quickMenu->dismiss(false, false);
    }
    // Read after the first harness is gone, which shows that the clicks reached the stored
    // defaults and not just the page's flags.
    EXPECT_TRUE(UserDefaults::boolean(QStringLiteral("checkVideo")));
    EXPECT_TRUE(UserDefaults::boolean(QStringLiteral("checkSolidNumber")));
    // A new page reads both back (the harness resets them, so set them again).
    HomeHarness h;
    UserDefaults::set(QStringLiteral("checkVideo"), true);
    UserDefaults::set(QStringLiteral("checkSolidNumber"), true);
    HomeViewController* page = h.start();
    EXPECT_TRUE(page->isCheckVideo);
    EXPECT_TRUE(page->isChecked);
    // The options view already exists here with its box ticked, although the menu was never opened
    // on this page.
    EXPECT_TRUE(page->quickMeetView->ckbVideo->isChecked());
    page->btnQuickClicked();
    // The ticked box means camera on, the reverse of the banVideo flag handed to the meeting.
    EXPECT_FALSE(h.conference->fields.banVideo);
}

// The arrow offset depends on the language: -15 for English and Chinese, -2 for French. Returning
// from French to -15 shows that the offset is set anew on each switch and not accumulated.
TEST(HomePage, LanguageSwitchMovesTheArrowAndRefitsHistory)
{
    HomeHarness h;
    HomeViewController* page = h.start();
    EXPECT_EQ(page->checkLeft, -15);
    const int enWidth = page->btnHistory->width();
    l10n::Localizer::shared().setLanguage(QStringLiteral("fr"));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->checkLeft, -2);
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->checkLeft, -15);
    EXPECT_EQ(page->btnHistory->title(), QStringLiteral("历史会议"));
    // The Chinese title needs another width than the English one, so an unchanged width would mean
    // the button was not refitted.
    EXPECT_NE(page->btnHistory->width(), enWidth);
    // Puts the shared localizer back, since the language would otherwise outlast this test.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

TEST(HomePage, ButtonsOpenTheirWindows)
{
    HomeHarness h;
    HomeViewController* page = h.start();
    // The harness keeps no pointer to the coordinator that start() makes, so the opened windows
    // are reached through the page.
    auto* coordinator = page->coordinate();
    QTest::mouseClick(page->btnJoin, Qt::LeftButton);
    EXPECT_TRUE(coordinator->joinWinVC);
    QTest::mouseClick(page->btnBook, Qt::LeftButton);
    EXPECT_TRUE(coordinator->bookTypeWinVC);
    QTest::mouseClick(page->btnHistory, Qt::LeftButton);
    EXPECT_TRUE(coordinator->historyWinVC);
    QTest::mouseClick(page->btnSetup, Qt::LeftButton);
    ASSERT_TRUE(coordinator->setupWinVC);
    EXPECT_EQ(coordinator->setupWinVC->property("selectedPage").toInt(), 0);
    QTest::mouseClick(page->btnScreenShare, Qt::LeftButton);
    EXPECT_TRUE(coordinator->shareScreenWinVC);
}

TEST(HomeScreens, MainWindowWithTheNetworkStripAndRedDot)
{
    HomeHarness h;
    auto u = std::make_shared<UserItem>();
    u->qpNum = QStringLiteral("1001");
    u->nickName = QStringLiteral("Ann Lee");
    h.cache->curUser = u;
    h.cache->userSubject.accept(u);
    HomeViewController* page = h.start();
    // Opens the strip directly at its full height, with no network failure needed to bring it up.
    page->setNetTipHeight(HomeViewController::netTipShownHeight);
    h.tabbar->show();
    // Colour fades run on the manual clock.
    h.clock.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->lblName->text(), QStringLiteral("Ann Lee"));
    // Taken before the optional part below, so the pixel checks see the same picture whether or
    // not that part runs.
    const QImage shot = h.tabbar->grab().toImage();
    // Only a run with this variable set writes pictures and opens the extra windows; the checks
    // further down run either way.
    if (const QByteArray dir = qgetenv("ZT_HOME_SHOT_DIR"); !dir.isEmpty())
    {
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/home.png"));
        h.tabbar->btnBYOMClicked();
        // Waits in real time with the event loop running, so the window can appear before the
        // whole screen is captured.
        QTest::qWait(300);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + QStringLiteral("/root.png"));
        h.tabbar->byomWinVC->close();
        h.tabbar->activateWindow();
        page->btnCheckClicked();
        QTest::qWait(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + QStringLiteral("/menu.png"));
        page->quickMenu->dismiss(false, false);
    }
    const qreal ratio = shot.devicePixelRatio();
    auto at = [&](QWidget* w, QPoint p) {
        // The picture is in device pixels while widget positions are logical. At a ratio of 2,
        // point (2, 2) of a label placed at (0, 100) maps to (2, 102) and is read at (4, 204).
        const QPoint g = w->mapTo(h.tabbar.get(), p) * ratio;
        return shot.pixelColor(g);
    };
    EXPECT_EQ(page->netTipHeight(), 30);
    EXPECT_EQ(at(page->lblNetTip, QPoint(2, 2)), QColor(0xFB, 0xC0, 0xBF));
    EXPECT_EQ(at(page->dotView, QPoint(7, 7)), QColor(0xFF, 0x3E, 0x03));
    // The centre of the 14 pixel dot is orange red and the middle of its top edge is white, which
    // shows the ring around it.
    EXPECT_EQ(at(page->dotView, QPoint(7, 0)), QColor(Qt::white));
    // The history button's light grey border.
    EXPECT_LT(at(page->btnHistory, QPoint(page->btnHistory->width() / 2, 0)).red(), 250);
}
