// Closing the meeting window, the quick input's send key, reactions, the
// input's collapse and the end of a live resize.

#include "WindowTestSupport.h"

#include "support/ManualClock.h"

#include "kit/AlertWC.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "kit/TrackView.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "booking/InviteWindowController.h"
#include "meeting_panels/EmojiCollectionViewItem.h"
#include "meeting_panels/FluentUIEmoji.h"
#include "meeting_panels/InviteController.h"
#include "meeting_panels/MediaInfoController.h"
#include "meeting_window/ScreenInfo.h"
#include "runtime/NotificationCenter.h"
#include "runtime/SettingsStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>

using testsupport::FakeAlertPresenter;
using wtest::RecordingWindowPage;

namespace {

QString dtr(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

class DelegateScreens final : public ScreenInfo {
public:
    std::optional<QRect> avail;
    std::optional<QRect> firstScreenAvailableGeometry() const override { return avail; }
    QList<QSize> screenSizes() const override { return {}; }
};

class MeetingWindowDelegate : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::setOwnNumber(QStringLiteral("100"));
        rtc.roomModuleValue = wtest::joinRecord("100", "900");
        meetingWindow.resize(800, 600);
        page = new RecordingWindowPage(rtc, media, {}, &meetingWindow);
        page->environment.alerts = &alerts;
        page->environment.screens = &screens;
        page->windowServices.sendRoomCommand = [this](const RTCRoomCommandType& c) {
            commands << (std::holds_alternative<RTCRoomCommandType::leave>(c)   ? "leave"
                         : std::holds_alternative<RTCRoomCommandType::close>(c) ? "close"
                                                                                : "other");
        };
        page->chatSender = [this](const QString& content, const QString& type, const QString& to, const QString&) {
            sent << QStringLiteral("%1|%2|%3").arg(content, type, to);
        };
        page->viewDidLoad();
        page->resize(800, 600);
        page->hooks.clear();
        meetingWindow.show();
        notices = rt::NotificationCenter::defaultCenter().observe(kCloseMemberPanelNotify, nullptr,
                                                                  [this](const rt::Notification&) { ++memberNotices; });
    }
    void TearDown() override
    {
        notices.dispose();
        page->isClosed = true;
    }

    testsupport::FakeRtcClient rtc;
    testsupport::FakeMeetingMedia media;
    FakeAlertPresenter alerts;
    DelegateScreens screens;
    QWidget meetingWindow;
    RecordingWindowPage* page = nullptr;
    QStringList commands;
    QStringList sent;
    int memberNotices = 0;
    rx::Disposable notices;
};

} // namespace

TEST_F(MeetingWindowDelegate, DispatcherByWindowIdentity)
{
    QWidget memberWindow, chat, members, picker, bar;
    page->auxWindows = {&memberWindow, &chat, &members, &picker, &bar};
    EXPECT_TRUE(page->windowShouldClose(&memberWindow));
    EXPECT_EQ(memberNotices, 2); // the side panels' close, then once more
    EXPECT_FALSE(page->auxWindows.memberWindow);
    EXPECT_TRUE(page->windowShouldClose(&chat));
    EXPECT_FALSE(page->auxWindows.detachedChat);
    EXPECT_EQ(memberNotices, 2);
    EXPECT_TRUE(page->windowShouldClose(&members));
    EXPECT_EQ(memberNotices, 3);
    EXPECT_TRUE(page->windowShouldClose(&bar));
    EXPECT_EQ(page->hooks, QStringList{"hideShareWindow"});
    EXPECT_TRUE(page->windowShouldClose(&picker));
    EXPECT_TRUE(alerts.tips().empty());

    page->showInviteWindow("\n    text\n");
    ASSERT_TRUE(page->inviteController);
    ASSERT_TRUE(page->inviteWinVC);
    EXPECT_EQ(page->inviteController->window(), page->inviteWinVC.data());
    EXPECT_EQ(page->inviteWinVC->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint),
              Qt::WindowFlags());
    EXPECT_TRUE(page->windowShouldClose(page->inviteWinVC.data()));
    page->inviteWinVC->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page->inviteController);

    // The meeting window asks.
    EXPECT_FALSE(page->windowShouldClose(&meetingWindow));
    EXPECT_EQ(alerts.tips().size(), 1u);
}

TEST_F(MeetingWindowDelegate, MeetingWindowCloseAsksHostAndMember)
{
    struct Case {
        const char* own;
        bool leader;
        AlertClickType answer;
        QStringList commands;
        bool closed;
    };
    const Case cases[]{
        {"900", true, AlertClickType::confirm, {"leave"}, true},
        {"900", true, AlertClickType::third, {"close"}, true},
        {"900", true, AlertClickType::cancel, {}, false},
        {"100", false, AlertClickType::confirm, {"leave"}, true},
        {"100", false, AlertClickType::cancel, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        FakeAlertPresenter fresh;
        page->environment.alerts = &fresh;
        page->isClosed = false;
        page->isCloseBySelf = false;
        commands.clear();
        rtc.roomModuleValue = wtest::joinRecord(c.own, "900");
        meetingWindow.show();
        meetingWindow.close();
        EXPECT_TRUE(meetingWindow.isVisible());
        ASSERT_EQ(fresh.tips().size(), 1u);
        const auto tips = fresh.tips();
        const auto& t = tips[0];
        EXPECT_EQ(t.title, dtr("call_exit_dialog_title"));
        EXPECT_EQ(t.confirm, dtr("call_exit_dialog_title"));
        EXPECT_EQ(t.cancel, dtr("cancel"));
        EXPECT_FALSE(t.countdown);
        if (c.leader) {
            EXPECT_EQ(t.info, dtr("end_meeting_alert"));
            EXPECT_EQ(t.third, dtr("end_meeting"));
            EXPECT_EQ(t.thirdHoverColor, QColor("#ff3e03"));
        } else {
            EXPECT_EQ(t.info, dtr("leave_tips"));
            EXPECT_FALSE(t.third);
        }
        fresh.answer(c.answer);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(page->isCloseBySelf, c.closed);
        EXPECT_EQ(page->isClosed, c.closed);
        EXPECT_EQ(page->hooks.contains("closeWindow"), c.closed);
        page->hooks.clear();
    }
    // Once closed, the window closes without asking; closeSilently never asks.
    FakeAlertPresenter fresh;
    page->environment.alerts = &fresh;
    page->isClosed = true;
    meetingWindow.close();
    EXPECT_FALSE(meetingWindow.isVisible());
    page->isClosed = false;
    meetingWindow.show();
    page->closeSilently();
    EXPECT_FALSE(meetingWindow.isVisible());
    EXPECT_TRUE(fresh.tips().empty());
}

TEST_F(MeetingWindowDelegate, SendKeyTable)
{
    struct Case {
        std::optional<int> setting;
        Qt::KeyboardModifiers mods;
        bool sends;
    };
    const Case cases[]{
        {std::nullopt, Qt::NoModifier, true}, {std::nullopt, Qt::ControlModifier, false},
        {0, Qt::NoModifier, true},            {0, Qt::ControlModifier, false},
        {1, Qt::NoModifier, false},           {1, Qt::ControlModifier, true},
        {0, Qt::ShiftModifier, false},
    };
    page->txtMsgInput->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or(-1));
        if (c.setting)
            Settings::setQuickSend(*c.setting);
        else
            Settings::setQuickSend(std::nullopt);
        sent.clear();
        page->txtMsgInput->setText("hello");
        QTest::keyClick(page->txtMsgInput, Qt::Key_Return, c.mods);
        EXPECT_EQ(sent, c.sends ? QStringList{"hello|text|"} : QStringList{});
        EXPECT_EQ(page->txtMsgInput->text().isEmpty(), c.sends);
    }
    // An empty input never sends.
    Settings::setQuickSend(0);
    sent.clear();
    page->txtMsgInput->clear();
    QTest::keyClick(page->txtMsgInput, Qt::Key_Return);
    EXPECT_TRUE(sent.isEmpty());
    Settings::setQuickSend(std::nullopt);
}

TEST_F(MeetingWindowDelegate, ReactionSendsItsName)
{
    page->setReactionEmojis({&FluentUIEmoji::okHand, &FluentUIEmoji::thumbsup});
    page->scrollView->show();
    auto* item = page->scrollView->widget()->findChild<EmojiCollectionViewItem*>("emoji_okHand");
    ASSERT_NE(item, nullptr);
    QTest::mousePress(item->bgView, Qt::LeftButton);
    EXPECT_EQ(sent, QStringList{"[:okHand]|emoji|"});
    EXPECT_TRUE(page->scrollView->isHidden());
    // New items every time.
    page->setReactionEmojis({&FluentUIEmoji::thumbsup});
    EXPECT_EQ(page->scrollView->widget()->findChild<EmojiCollectionViewItem*>("emoji_okHand"), nullptr);
    EXPECT_NE(page->scrollView->widget()->findChild<EmojiCollectionViewItem*>("emoji_thumbsup"), nullptr);
}

TEST_F(MeetingWindowDelegate, OnlyAnOutsideLeftPressInTheMeetingWindowCollapses)
{
    page->sendView->setGeometry(200, 500, 400, 40);
    page->sendView->show();
    page->scrollView->setGeometry(200, 300, 300, 190);
    page->scrollView->show();
    const auto expand = [&] {
        page->txtMsgInput->show();
        page->btnPlaceholder->hide();
        page->isInputFocus = true;
        page->scrollView->show();
    };
    const auto collapsed = [&] { return page->txtMsgInput->isHidden() && !page->isInputFocus; };
    QWidget other;
    other.resize(200, 200);
    other.show();

    expand();
    QTest::mouseClick(page->sendView, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(collapsed());
    QTest::mouseClick(page->scrollView->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(collapsed());
    QTest::mouseClick(page, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_FALSE(collapsed());
    QTest::keyClick(page, Qt::Key_A);
    EXPECT_FALSE(collapsed());
    QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(collapsed());
    // A press at the bar's own coordinates but elsewhere in the window is outside.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(collapsed());
    EXPECT_TRUE(page->scrollView->isHidden());
    EXPECT_FALSE(page->btnPlaceholder->isHidden());
    EXPECT_EQ(page->sendView->palette().color(QPalette::Window), QColor("#2b2f40"));
}

TEST_F(MeetingWindowDelegate, KeyLossHidesTheBarAndGrid)
{
    page->btnShowSend->show();
    page->sendView->show();
    page->scrollView->show();
    page->windowDidResignKey();
    EXPECT_TRUE(page->btnShowSend->isHidden());
    EXPECT_TRUE(page->sendView->isHidden());
    EXPECT_TRUE(page->scrollView->isHidden());
    page->windowDidBecomeKey();
    EXPECT_FALSE(page->btnShowSend->isHidden());
    EXPECT_FALSE(page->sendView->isHidden());
    EXPECT_TRUE(page->scrollView->isHidden());
}

TEST_F(MeetingWindowDelegate, LiveResizeEndClampsToTheVisibleHeight)
{
    testsupport::ManualClock clock;
    meetingWindow.setGeometry(0, 0, 1000, 900);
    const QRect frame = meetingWindow.frameGeometry();
    screens.avail = QRect(frame.left(), frame.bottom() - 700 + 1, frame.width(), 700);
    QResizeEvent resize(QSize(1000, 900), QSize(1000, 800));
    QCoreApplication::sendEvent(&meetingWindow, &resize);
    clock.advance(rt::Millis(249));
    EXPECT_EQ(meetingWindow.frameGeometry().height(), frame.height());
    clock.advance(rt::Millis(1));
    EXPECT_EQ(meetingWindow.frameGeometry().height(), 700);
    EXPECT_EQ(meetingWindow.frameGeometry().bottom(), screens.avail->bottom());

    // Not at the visible frame's corner: left alone.
    meetingWindow.setGeometry(10, 0, 1000, 900);
    QCoreApplication::sendEvent(&meetingWindow, &resize);
    clock.advance(rt::Millis(250));
    EXPECT_EQ(meetingWindow.height(), 900);
}

TEST_F(MeetingWindowDelegate, StatisticsWindowToggles)
{
    screens.avail = QRect(0, 0, 1600, 900);
    page->mediaInfos = {MediaInfo(QStringLiteral("200"))};
    page->showMediaInfoWindow();
    ASSERT_TRUE(page->mediaInfo && page->mediaInfo->controller());
    QPointer<MediaInfoController> first = page->mediaInfo->controller();
    EXPECT_TRUE(page->isShowMediaInfo);
    EXPECT_EQ(first->geometry(), QRect(320, 200, 960, 500));
    EXPECT_EQ(first->mediaTableView->rowCount(), 1);
    page->showMediaInfoWindow();
    EXPECT_FALSE(page->isShowMediaInfo);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    page->showMediaInfoWindow();
    EXPECT_TRUE(page->isShowMediaInfo);
    EXPECT_NE(page->mediaInfo->controller(), nullptr);
    page->didUpdateMediaStats({MediaInfo(QStringLiteral("200")), MediaInfo(QStringLiteral("300"))});
    EXPECT_EQ(page->mediaInfo->controller()->mediaTableView->rowCount(), 2);
    // The statistics window's own close box: the next toggle makes a new one.
    page->mediaInfo->controller()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    page->showMediaInfoWindow();
    EXPECT_TRUE(page->isShowMediaInfo);
    ASSERT_NE(page->mediaInfo->controller(), nullptr);
    page->mediaInfo->close();
}

TEST_F(MeetingWindowDelegate, LeaveConfirmationScreens)
{
    testsupport::ManualClock clock;
    for (const char* own : {"900", "100"}) {
        AlertWC realAlerts;
        page->environment.alerts = &realAlerts;
        rtc.roomModuleValue = wtest::joinRecord(own, "900");
        page->showLeaveConfirmation();
        clock.advance(rt::Millis(600));
        QCoreApplication::processEvents();
        QWidget* w = realAlerts.window();
        ASSERT_TRUE(w && w->isVisible());
        if (const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            w->grab().save(QDir(dir).filePath(QStringLiteral("leave_confirmation_%1.png")
                                                  .arg(QString::fromLatin1(own) == "900" ? "host" : "member")));
        }
        realAlerts.tipsVC();
        w->hide();
    }
}

