#include "CallWindowFakes.h"

#include "core/Settings.h"
#include "kit/FlatButton.h"
#include "kit/ScrollView.h"
#include "l10n/Localizer.h"
#include "media/RtcRemoteVideoView.h"
#include "meeting_window/ConferenceToolController.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QLabel>

using namespace cwtest;

namespace {
QString txEvents(const char* key) { return l10n::text(QString::fromLatin1(key)); }
} // namespace

class P2PControllerEventsTest : public ::testing::Test, public CallFixture {
protected:
    P2PController& connected()
    {
        P2PController& p = page();
        p.resize(950, 590);
        P2PController::CallSetup s;
        s.contact.name = QStringLiteral("Lin");
        s.callType = CallType::incoming;
        s.camera = true;
        s.microphone = true;
        p.configure(s);
        QVariantMap info;
        info.insert(QStringLiteral("remote"), QVariant::fromValue(static_cast<QWidget*>(new QWidget())));
        commands.completeAccept(CallStatusCode::success, info);
        return p;
    }
    // Raises one event from a worker thread, as the facade does.
    template <class Fn>
    void raise(Fn fn)
    {
        rtc.notify(fn);
        QCoreApplication::processEvents();
    }
};

TEST_F(P2PControllerEventsTest, ConnectionEventsAndTheOwnersCallback)
{
    Settings::setOwnNumber(QStringLiteral("8001"));
    P2PController& p = page();
    // The peer's number: nothing; empty or the own number: the notice, then the end.
    raise([](RTCClientProtocol& d) { d.didP2PConnectionStatus(RTCConnectionStatus::disconnected, "8002"); });
    EXPECT_TRUE(alerts.tips().empty());
    for (const char* number : {"", "8001"}) {
        raise([number](RTCClientProtocol& d) { d.didP2PConnectionStatus(RTCConnectionStatus::disconnected, number); });
        ASSERT_FALSE(alerts.tips().empty());
        EXPECT_EQ(alerts.tips().back().info, txEvents("ice_disconnected1"));
        EXPECT_EQ(alerts.tips().back().title, std::nullopt);
    }
    alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(p.isClosed());

    // With the owner's callback, connected does not start the clock.
    controller.reset();
    P2PController& placed = page();
    QStringList got;
    placed.connectCallback = [&](RTCConnectionStatus s, const QString& n) {
        got << QString::number(int(s)) + n;
    };
    raise([](RTCClientProtocol& d) { d.didP2PConnectionStatus(RTCConnectionStatus::connected, "8002"); });
    EXPECT_EQ(got, QStringList({"08002"}));
    EXPECT_FALSE(placed.isConnectSuccess());
    EXPECT_FALSE(placed.isClockActive());
    Settings::setOwnNumber(std::nullopt);
}

TEST_F(P2PControllerEventsTest, RemoteHangupActsOnceAndCallsTheHook)
{
    P2PController& p = connected();
    int hooks = 0;
    p.hangupCallback = [&] { ++hooks; };
    raise([](RTCClientProtocol& d) { d.didHangupCall(); });
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(alerts.tips().back().title, txEvents("call_terminate_title1"));
    EXPECT_EQ(alerts.tips().back().info, txEvents("chat_remote_hang_up"));
    // The camera stops with the peer's hang-up.
    EXPECT_EQ(commands.count("video mute=1"), 1);
    // A second call rings before the notice closes the page: the page no
    // longer follows the facade and its close ends nothing.
    const auto shown = alerts.tips().size();
    commands.clear();
    raise([](RTCClientProtocol& d) { d.didP2PConnectionStatus(RTCConnectionStatus::disconnected, ""); });
    raise([](RTCClientProtocol& d) { d.didHangupCall(); });
    EXPECT_EQ(alerts.tips().size(), shown);
    alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(p.isClosed());
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(commands.count("hangup"), 0);
    EXPECT_EQ(commands.count("clearP2PResource"), 0);
    EXPECT_EQ(commands.count("video mute=1"), 0);
}

TEST_F(P2PControllerEventsTest, DeviceCodesRedrawThePeersPane)
{
    P2PController& p = connected();
    raise([](RTCClientProtocol& d) { d.didCallAnswered(CallMediaType::audio); });
    raise([](RTCClientProtocol& d) { d.didRemoteDeviceStatusModify(4); });
    // Answered with audio, then microphone off: both off.
    EXPECT_TRUE(p.remoteBanVideo());
    EXPECT_TRUE(p.remoteBanMic());
    EXPECT_FALSE(p.largeHeaderNoVideo->isHidden());
    EXPECT_EQ(P2PController::imageName(p.largeMicNoVideo), QStringLiteral("icon_mic_mute"));
    const std::pair<int, std::pair<bool, bool>> table[] = {
        {0, {false, true}}, {1, {false, false}}, {3, {true, false}}, {4, {true, true}}, {42, {true, true}},
    };
    for (const auto& [code, bans] : table) {
        raise([code = code](RTCClientProtocol& d) { d.didRemoteDeviceStatusModify(code); });
        EXPECT_EQ(p.remoteBanVideo(), bans.first) << code;
        EXPECT_EQ(p.remoteBanMic(), bans.second) << code;
        EXPECT_EQ(p.largeHeaderNoVideo->isHidden(), !bans.first) << code;
    }
    raise([](RTCClientProtocol& d) { d.didRemoteDeviceStatusModify(5); });
    EXPECT_TRUE(p.remoteBanVoice);
    raise([](RTCClientProtocol& d) { d.didRemoteDeviceStatusModify(2); });
    EXPECT_FALSE(p.remoteBanVoice);
}

TEST_F(P2PControllerEventsTest, PeerShareStartAndStop)
{
    P2PController& p = connected();
    raise([](RTCClientProtocol& d) { d.didRemoteDeviceStatusModify(6); });
    EXPECT_TRUE(p.isScreenShare);
    EXPECT_EQ(host.titles.last(), txEvents("begin_share_tips").arg("Lin"));
    EXPECT_EQ(p.largeName->text(), p.remoteShareName);
    EXPECT_TRUE(p.btnShareScreen->isHidden());
    EXPECT_EQ(p.shareWidth, 0);
    EXPECT_EQ(p.scrollView->minMagnification(), 0.5);
    EXPECT_EQ(p.scrollView->maxMagnification(), 3.0);
    // A shared screen starts at fit, the scale menu's first choice: whole in
    // the pane, as large as it goes; the menu's 100 % shows it at its own
    // size. The same size without a share fills.
    p.show();
    QCoreApplication::processEvents();
    RtcRemoteVideoView view;
    raise([view](RTCClientProtocol& d) { d.didRemoteVideoViewP2P(view, QSizeF(1440, 900), std::nullopt); });
    EXPECT_EQ(p.remoteSize, QSizeF(1440, 900));
    const QSize area = p.scrollView->viewport()->size();
    const QSize shown = p.largeScreen->size();
    EXPECT_TRUE(shown.width() <= area.width() && shown.height() <= area.height())
        << shown.width() << "x" << shown.height() << " in " << area.width() << "x" << area.height();
    EXPECT_TRUE(std::abs(shown.width() - area.width()) <= 1 || std::abs(shown.height() - area.height()) <= 1)
        << shown.width() << "x" << shown.height() << " in " << area.width() << "x" << area.height();
    p.setMagnification(1.0);
    EXPECT_EQ(p.largeScreen->size(), QSize(1440, 900));
    p.setMagnification(0);
    EXPECT_EQ(p.largeScreen->size(), shown);
    // A pause without a contact name changes only the media state.
    p.contactItem->name.reset();
    const auto titles = host.titles.size();
    raise([](RTCClientProtocol& d) { d.didRemoteDeviceStatusModify(8); });
    EXPECT_EQ(host.titles.size(), titles);
    p.contactItem->name = QStringLiteral("Lin");

    raise([](RTCClientProtocol& d) { d.didRemoteDeviceStatusModify(7); });
    EXPECT_FALSE(p.isScreenShare);
    EXPECT_EQ(host.titles.last(), txEvents("p2p_title").arg("Lin"));
    EXPECT_EQ(p.largeName->text(), QStringLiteral("Lin"));
    EXPECT_FALSE(p.btnShareScreen->isHidden());
    EXPECT_EQ(p.shareWidth, 70);
    EXPECT_EQ(p.scrollView->magnification(), 1.0);
    EXPECT_EQ(p.scrollView->maxMagnification(), 1.0);
    raise([view](RTCClientProtocol& d) { d.didRemoteVideoViewP2P(view, QSizeF(1920, 1080), std::nullopt); });
    EXPECT_EQ(p.largeScreen->size(), p.scrollView->size());
}

TEST_F(P2PControllerEventsTest, CursorMovesOnlyWhenItsSpotChanges)
{
    P2PController& p = connected();
    raise([](RTCClientProtocol& d) { d.didRemoteDeviceStatusModify(6); });
    raise([](RTCClientProtocol& d) { d.didUpdateRemoteCursor(QByteArray(), QPointF(10, 20), QSizeF(16, 16)); });
    ASSERT_TRUE(p.imgMouse);
    EXPECT_EQ(p.imgMouse->parentWidget(), p.remoteView());
    EXPECT_EQ(p.imgMouse->geometry(), QRect(10, 20, 16, 16));
    int moves = 0;
    struct MoveCounter : QObject {
        int* n;
        explicit MoveCounter(int* c) : n(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Move)
                ++*n;
            return false;
        }
    } counter(&moves);
    p.imgMouse->installEventFilter(&counter);
    p.imgMouse->show();
    raise([](RTCClientProtocol& d) { d.didUpdateRemoteCursor(QPointF(10, 20)); });
    raise([](RTCClientProtocol& d) { d.didUpdateRemoteCursor(QPointF(30, 40)); });
    EXPECT_EQ(p.imgMouse->pos(), QPoint(30, 40));
    EXPECT_EQ(p.imgMouse->size(), QSize(16, 16));
    QCoreApplication::processEvents();
    EXPECT_LE(moves, 1);
}

TEST_F(P2PControllerEventsTest, RepeatedLevelReachesTheToolWindowOnce)
{
    P2PController& p = connected();
    ASSERT_TRUE(p.desktopToolVC);
    for (int i = 0; i < 3; ++i)
        raise([](RTCClientProtocol& d) { d.didChangeRemoteAudioLevel(40); });
    EXPECT_EQ(p.tempRemoteLevel, 40);
    EXPECT_EQ(p.desktopToolVC->lastLevel, 40);
    p.desktopToolVC->lastLevel = 0;
    raise([](RTCClientProtocol& d) { d.didChangeRemoteAudioLevel(40); });
    EXPECT_EQ(p.desktopToolVC->lastLevel, 0);
}

// The floating strip shows from the connection, with or without somebody
// speaking; it says who speaks: the peer's call name when the contact has
// none, no name again on a reset.
TEST_F(P2PControllerEventsTest, ToolStripShowsFromTheConnectionAndNamesTheSpeaker)
{
    P2PController& p = connected();
    ASSERT_TRUE(p.desktopToolWinVC);
    EXPECT_TRUE(p.desktopToolWinVC->isVisible());
    EXPECT_TRUE(p.desktopToolVC->shownSpeaker().isEmpty());
    p.contactItem->name.reset();
    // The strip's last change long past: the first name shows at once.
    p.desktopToolVC->lastUpdateTime.reset();
    raise([](RTCClientProtocol& d) { d.didChangeRemoteAudioLevel(30); });
    EXPECT_EQ(p.desktopToolVC->shownSpeaker(), p.remoteName);
    p.showSpeaker(QString(), 0);
    EXPECT_TRUE(p.desktopToolVC->shownSpeaker().isEmpty());
    EXPECT_TRUE(p.desktopToolWinVC->isVisible());
}

// Over the call window the strip would cover the call's own view: it stands
// in for the window only while that is out of sight (hidden for a share,
// minimised).
TEST_F(P2PControllerEventsTest, ToolStripShowsOnlyWhileTheCallWindowIsOutOfSight)
{
    QWidget callWindow;
    callWindow.resize(950, 620);
    callWindow.show();
    host.window = &callWindow;
    P2PController& p = connected();
    ASSERT_TRUE(p.desktopToolWinVC);
    p.desktopToolVC->lastUpdateTime.reset();
    raise([](RTCClientProtocol& d) { d.didChangeRemoteAudioLevel(30); });
    EXPECT_FALSE(p.desktopToolVC->shownSpeaker().isEmpty());
    EXPECT_FALSE(p.desktopToolWinVC->isVisible());
    callWindow.hide();
    EXPECT_TRUE(p.desktopToolWinVC->isVisible());
    callWindow.showNormal();
    EXPECT_FALSE(p.desktopToolWinVC->isVisible());
    callWindow.showMinimized();
    EXPECT_TRUE(p.desktopToolWinVC->isVisible());
    host.window = nullptr;
}

// The call manager hands the peer's view over as its wrapper, with the
// answer or later than the connection: either way it ends in the large pane.
TEST_F(P2PControllerEventsTest, ThePeersViewIsShownWhicheverWayItArrives)
{
    for (const bool withAnswer : {true, false}) {
        SCOPED_TRACE(withAnswer ? "with the answer" : "after the connection");
        controller.reset();
        P2PController& p = page();
        p.resize(950, 590);
        P2PController::CallSetup s;
        s.contact.name = QStringLiteral("Lin");
        s.callType = CallType::incoming;
        s.remoteHasVideo = true;
        p.configure(s);
        RtcRemoteVideoView view;
        QVariantMap info;
        if (withAnswer)
            info.insert(QStringLiteral("remote"), QVariant::fromValue(view));
        commands.completeAccept(CallStatusCode::success, info);
        QCoreApplication::processEvents();
        raise([](RTCClientProtocol& d) { d.didP2PConnectionStatus(RTCConnectionStatus::connected, "8002"); });
        ASSERT_TRUE(p.isConnectSuccess());
        if (!withAnswer)
            raise([view](RTCClientProtocol& d) { d.didRemoteVideoViewP2P(view, QSizeF(640, 360), std::nullopt); });
        QWidget* widget = RtcRemoteVideoView(view).view();
        ASSERT_TRUE(widget);
        EXPECT_TRUE(p.largeScreen->isAncestorOf(widget));
        EXPECT_FALSE(widget->isHidden());
    }
}

// A peer whose program hangs sends nothing more and its connection is given
// up only later: within three of the statistics' reads (one a second) the
// window says the peer is not responding, takes it back when the peer is
// heard again, and a call that then ends says the connection was lost,
// whichever way its end comes.
TEST_F(P2PControllerEventsTest, APeerThatFallsSilentIsToldWithinSecondsAndTheEndSaysTheConnectionWasLost)
{
    Settings::setOwnNumber(QStringLiteral("8001"));
    std::int64_t heard = 0;
    const auto read = [&](bool grows) {
        if (grows)
            heard += 5000;
        MediaInfo sent(QStringLiteral("8001"));
        sent.type = QStringLiteral("2");
        sent.bytes = 100000 + heard;
        MediaInfo audio(QStringLiteral("8002"));
        audio.type = QStringLiteral("1");
        audio.bytes = heard / 5;
        MediaInfo video(QStringLiteral("8002"));
        video.type = QStringLiteral("3");
        video.bytes = heard - heard / 5;
        raise([rows = std::vector<MediaInfo>{sent, audio, video}](RTCClientProtocol& d) { d.didUpdateMediaStats(rows); });
    };
    const std::function<void(RTCClientProtocol&)> endings[] = {
        [](RTCClientProtocol& d) { d.didP2PConnectionStatus(RTCConnectionStatus::disconnected, "8002"); },
        [](RTCClientProtocol& d) { d.didHangupCall(); },
    };
    for (const auto& end : endings) {
        controller.reset();
        P2PController& p = connected();
        const auto shown = alerts.tips().size();
        for (int i = 0; i < 3; ++i)
            read(true);
        read(false);
        read(false);
        EXPECT_FALSE(p.isPeerNotResponding()) << "told after two quiet seconds";
        read(false);
        ASSERT_TRUE(p.isPeerNotResponding());
        EXPECT_TRUE(p.peerTipsView->isVisibleTo(&p));
        EXPECT_EQ(p.lblPeerTips->text(), txEvents("peer_not_responding").arg(QStringLiteral("Lin")));
        EXPECT_EQ(alerts.tips().size(), shown);
        // Heard again: the banner goes.
        read(true);
        EXPECT_FALSE(p.isPeerNotResponding());
        EXPECT_FALSE(p.peerTipsView->isVisibleTo(&p));
        for (int i = 0; i < 3; ++i)
            read(false);
        ASSERT_TRUE(p.isPeerNotResponding());
        raise(end);
        ASSERT_GT(alerts.tips().size(), shown);
        EXPECT_EQ(alerts.tips().back().info, txEvents("ice_disconnected1"));
        alerts.answer(AlertClickType::confirm);
        EXPECT_TRUE(p.isClosed());
    }

    // A peer that turned its microphone and camera off sends nothing and is
    // not judged by it.
    controller.reset();
    P2PController& quiet = connected();
    read(true);
    raise([](RTCClientProtocol& d) { d.didRemoteDeviceStatusModify(3); });
    raise([](RTCClientProtocol& d) { d.didRemoteDeviceStatusModify(4); });
    for (int i = 0; i < 6; ++i)
        read(false);
    EXPECT_FALSE(quiet.isPeerNotResponding());
    EXPECT_FALSE(quiet.peerTipsView->isVisibleTo(&quiet));
    Settings::setOwnNumber(std::nullopt);
}
