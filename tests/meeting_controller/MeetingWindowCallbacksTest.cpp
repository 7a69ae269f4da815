// The meeting window's real-time callbacks: the hop to the main thread,
// media connection states, remote video, the remote cursor, the permission
// check, the activation policy and the teardown.

#include "WindowTestSupport.h"

#include "meeting_controller/MeetingRtcListener.h"
#include "kit/OverlayKeyWindow.h"
#include "meeting_controller/RemoteMediaRules.h"

#include "support/FakePermissionService.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"

#include "core/LogManagerHelper.h"
#include "kit/AlertWC.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceWindowController.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/WhiteboardJoinParams.h"
#include "runtime/NotificationCenter.h"
#include "runtime/SettingsStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <thread>

using testsupport::FakeAlertPresenter;
using testsupport::FakeMeetingMedia;
using testsupport::FakeRtcClient;
using testsupport::ManualClock;
using wtest::RecordingWindowPage;

namespace {

// Expected texts go through the same localizer as the page, so the assertions compare keys rather
// than fixed wording and hold in whatever language is loaded.
QString tr_(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

// Builds a real encoded PNG in memory, so the cursor tests exercise actual decoding and can vary
// the pixel size freely. The buffer has to be open for writing before the save, because it is the
// device that fills the byte array.
QByteArray pngOf(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Leaves a picture for a person to look at and asserts nothing: the result of the save is ignored,
// so a failed write does not fail a test.
void saveArtifact(QWidget* widget, const QString& name)
{
    // Only when ZT_SCREENSHOT_DIR names a folder.
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Wires the page under test to fakes for the real-time client, media, alerts and activation
// policy. A test drives the page directly or through the client's notify, then reads what the
// fakes and the page's hooks list recorded. The page is declared last and so destroyed first,
// while the alert presenter it points to is still alive.
class MeetingWindowCallbacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The saved own number. Most tests join with the same number; the foreign publishing test
        // joins as 555 to tell the two apart.
        Settings::setOwnNumber(QStringLiteral("100"));
        page = std::make_unique<RecordingWindowPage>(rtc, media);
        page->environment.alerts = &alerts;
        page->windowServices.activationPolicy = policy;
        // Reduces a share operation to one word, so a test can check that ending a share sent
        // exactly one terminal operation and nothing else.
        page->windowServices.operateScreenShare = [this](const ScreenShareOperateType& op) {
            rtcOps << (std::holds_alternative<ScreenShareOperateType::terminal>(op) ? "terminal" : "other");
        };
        page->viewDidLoad();
        page->resize(800, 600);
        // Loading and resizing may already have recorded hooks; clearing here lets the tests
        // compare the whole list against their own actions.
        page->hooks.clear();
    }

    FakeRtcClient rtc;
    FakeMeetingMedia media;
    FakeAlertPresenter alerts;
    std::shared_ptr<wtest::FakeActivationPolicy> policy = std::make_shared<wtest::FakeActivationPolicy>();
    QStringList rtcOps;
    std::unique_ptr<RecordingWindowPage> page;
};

} // namespace

// Covers both halves of the thread rule: an event raised on a worker is queued to the main thread,
// and a queued event whose page has been destroyed is dropped.
TEST_F(MeetingWindowCallbacks, EventsFromWorkersRunOnTheMainThreadAndNoneAfterTeardown)
{
    std::vector<std::thread> workers;
    // Four workers raise five events apiece, 20 in all. The level i * 10 + j differs for every
    // event, from 0 for the first worker's first to 34 for the last worker's last.
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([this, i] {
            for (int j = 0; j < 5; ++j)
                rtc.notify([&](RTCClientProtocol& l) { l.didChangeLocalAudioLevel(i * 10 + j); });
        });
    for (auto& w : workers)
        w.join();
    // Joining the workers does not run the main event loop, so the events are still queued here. A
    // non-empty list would mean a callback ran directly on a worker thread.
    EXPECT_TRUE(page->hooks.isEmpty()); // nothing ran on the workers
    // qWaitFor spins the event loop, which is what delivers the queued events; a plain sleep would
    // leave the list empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->hooks.size() == 20; }, 2000));
    EXPECT_FALSE(page->handOnThreads->contains(false));

    // A chat message from the main thread is handled at once.
    rtc.notify([](RTCClientProtocol& l) { l.didRecvMemberCommand("200", "Bob", "text", "hi", false); });
    EXPECT_EQ(page->hooks.last(), QStringLiteral("chat 200 hi"));

    // Queued events of a page that is gone run nothing.
    auto threads = page->handOnThreads;
    std::thread late([this] { rtc.notify([](RTCClientProtocol& l) { l.didChangeLocalAudioLevel(1); }); });
    late.join();
    // The late event is queued by now, since its thread was joined, but not yet delivered.
    // Destroying the page before the loop runs creates exactly the case under test: the size must
    // stay 20, not become 21.
    page.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(threads->size(), 20);
}

TEST_F(MeetingWindowCallbacks, ConnectionStateTable)
{
    // One row gives the inputs of a connection report, the page state before it, and the expected
    // alerts, hooks and exiting flag after it.
    struct Case {
        RTCConnectionStatus state;
        RTCConnectionType type;
        QString peer;
        bool exiting;
        bool sharing;
        QStringList alertCalls;
        QStringList hooks;
        bool exitingAfter;
    };
    // The alert fake records a tip as the word tips followed by title, a bar and the message. The
    // pull texts name peer 200 and the device, voice or video, whose stream failed.
    const QString pullAudio = tr_("pullstream_fail_title") + "|" + tr_("pullstream_fail_info").arg("200", tr_("setup_voice"));
    const QString pullVideo = tr_("pullstream_fail_title") + "|" + tr_("pullstream_fail_info").arg("200", tr_("setup_video"));
    const QString exitUp = "hideProgress";
    // Nothing stands before the bar because this alert has no title.
    const QString exitTips = "|" + tr_("exit_meeting_up");
    const QString pushFail = tr_("pushstream_fail_title") + "|" + tr_("pushshare_fail_info");
    const auto D = RTCConnectionStatus::disconnected;
    using T = RTCConnectionType;
    // The rows run with own number 100. For upPC, an empty peer and 100 both count as the own
    // publish and raise the exit tip, while 300 is ignored. For sharePC, peer 1090001 stops the
    // share only while one is running; without a share, or from peer 200, nothing happens. A page
    // that is already exiting stays silent for audio and upPC losses.
    const std::vector<Case> cases{
        {D, T::audio, "200", false, false, {"tips " + pullAudio}, {}, false},
        {D, T::video, "200", false, false, {"tips " + pullVideo}, {}, false},
        {D, T::audio, "200", true, false, {}, {}, true},
        {D, T::upPC, "", false, false, {exitUp, "tips " + exitTips}, {}, false},
        {D, T::upPC, "100", false, false, {exitUp, "tips " + exitTips}, {}, false},
        {D, T::upPC, "300", false, false, {}, {}, false},
        {D, T::upPC, "", true, false, {}, {}, true},
        {D, T::sharePC, "1090001", false, true, {"tips " + pushFail}, {"stopShareFromMenu"}, false},
        {D, T::sharePC, "1090001", false, false, {}, {}, false},
        {D, T::sharePC, "200", false, true, {}, {}, false},
        {D, T::retry, "", false, false, {}, {}, false},
        {D, T::none, "200", false, false, {}, {}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // A new presenter per row lets the recorded calls be compared as a whole, with nothing
        // carried over from the row before.
        FakeAlertPresenter fresh;
        page->environment.alerts = &fresh;
        page->hooks.clear();
        page->exiting = c.exiting;
        page->hasShareWinVM = c.sharing;
        // Hidden beforehand so that the check below proves the retry row itself showed the bar and
        // that the other rows left it alone.
        page->tipView->hide();
        rtc.roomModuleValue = wtest::joinRecord("100");
        page->didMediaConnectionState(c.state, c.peer, c.type);
        EXPECT_EQ(fresh.calls(), c.alertCalls);
        EXPECT_EQ(page->hooks, c.hooks);
        EXPECT_EQ(page->exiting, c.exitingAfter);
        EXPECT_EQ(page->tipView->isHidden(), c.type != T::retry);
        if (c.type == T::retry) {
            EXPECT_EQ(page->lblTips->text(), tr_("phf_tips"));
            page->show();
            saveArtifact(page.get(), QStringLiteral("phf_tips"));
        }
        if (!fresh.tips().empty()) {
            // Loss of the own publish counts down from five seconds, the pull and share failures
            // from three.
            EXPECT_EQ(fresh.tips().back().remain, c.type == T::upPC ? 5 : 3);
            EXPECT_TRUE(fresh.tips().back().countdown);
            EXPECT_EQ(fresh.tips().back().confirm, tr_("know_title"));
        }
    }
    // The presenter of the last row died with its loop pass, so the page must point back at the
    // fixture's one before anything else can raise an alert.
    page->environment.alerts = &alerts;
    // Connected, whatever the type: the bar hides and the page connects, each time.
    for (auto type : {T::audio, T::sharePC, T::upPC}) {
        page->tipView->show();
        page->didMediaConnectionState(RTCConnectionStatus::connected, "200", type);
        EXPECT_TRUE(page->tipView->isHidden());
        EXPECT_TRUE(page->isConnectSuccess);
    }
}

// Ownership of a lost publish is judged by the number in the joined room, not by the saved
// setting, and the devices are closed when the alert is answered, according to their state at that
// moment.
TEST_F(MeetingWindowCallbacks, ForeignPublishingIsIgnoredAndEveryOwnLossIsToldAndClosesOnlyOpenDevices)
{
    page->environment.alerts = &alerts;
    rtc.roomModuleValue = wtest::joinRecord("555"); // the meeting's own number differs from the saved one
    // 100 is the saved own number, yet the room was joined as 555, so this loss counts as someone
    // else's and raises no tip.
    page->didMediaConnectionState(RTCConnectionStatus::disconnected, "100", RTCConnectionType::upPC);
    EXPECT_TRUE(alerts.tips().empty());
    page->didMediaConnectionState(RTCConnectionStatus::disconnected, "555", RTCConnectionType::upPC);
    ASSERT_EQ(alerts.tips().size(), 1u);
    // Set after the alert appeared but before it is answered. Confirming then closes just the
    // camera, because the microphone is already off.
    page->setBanMic(true); // the microphone was already off
    page->banVideo = false;
    page->hooks.clear();
    alerts.answer(AlertClickType::confirm);
    EXPECT_EQ(page->hooks, QStringList{"closeCamera 1 1"});
    // The meeting goes on: a later loss of the own publish, and a member's
    // stream given up, are told too.
    page->didMediaConnectionState(RTCConnectionStatus::connected, "555", RTCConnectionType::upPC);
    page->didMediaConnectionState(RTCConnectionStatus::disconnected, "555", RTCConnectionType::upPC);
    ASSERT_EQ(alerts.tips().size(), 2u);
    EXPECT_EQ(alerts.tips()[1].info, tr_("exit_meeting_up"));
    page->didMediaConnectionState(RTCConnectionStatus::disconnected, "200", RTCConnectionType::audio);
    EXPECT_EQ(alerts.tips().size(), 3u);
    EXPECT_FALSE(page->exiting);
}

// The peer number here looks like format markers. Filling the text with two chained arg calls
// would let the second one replace the %1 inside the number; both values have to go in with one
// pass, so that the number stays literal and the device name still appears.
TEST_F(MeetingWindowCallbacks, PullFailureKeepsThePeerNumberOutOfTheFormat)
{
    page->didMediaConnectionState(RTCConnectionStatus::disconnected, "%2%1", RTCConnectionType::audio);
    ASSERT_EQ(alerts.tips().size(), 1u);
    EXPECT_TRUE(alerts.tips()[0].info->contains("%2%1"));
    EXPECT_TRUE(alerts.tips()[0].info->contains(tr_("setup_voice")));
}

// Uses the real alert with a manual clock, so the whole countdown is exercised without waiting for
// it and the devices close although nobody answers.
TEST_F(MeetingWindowCallbacks, OwnPublishingAlertCountsDownFiveSecondsThenClosesDevices)
{
    ManualClock clock;
    AlertWC realAlerts;
    QWidget host;
    host.resize(800, 600);
    host.show();
    page->environment.alerts = &realAlerts;
    page->setBanMic(false);
    page->banVideo = false;
    page->didMediaConnectionState(RTCConnectionStatus::disconnected, "", RTCConnectionType::upPC);
    clock.advance(rt::Millis(200));
    // After the first 200 ms these four ticks bring the clock to 4.2 s, where nothing may have
    // closed yet. The next second, at 5.2 s, ends the countdown and closes both devices,
    // microphone first.
    for (int tick = 0; tick < 4; ++tick) {
        clock.advance(rt::Millis(1000));
        QCoreApplication::processEvents();
        if (tick == 0)
            if (QWidget* w = realAlerts.window(); w && w->isVisible())
                saveArtifact(w, QStringLiteral("exit_meeting_up"));
    }
    EXPECT_TRUE(page->hooks.isEmpty());
    clock.advance(rt::Millis(1000));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->hooks, (QStringList{"closeMic 1 1", "closeCamera 1 1"}));
}

// Checks the pure routing rules without a page, including the values at and just under the height
// limit.
TEST(RemoteMediaRules, VideoTargetTable)
{
    struct Case {
        const char* number;
        double height;
        bool hasSmall;
        RemoteVideoTarget target;
    };
    // Numbers 8001 and 6001 depend on the height: 1080 goes large, while 1079.5 and 720 go small,
    // so the height is not rounded up. With no small view, a low frame of 8001 has no target at
    // all instead of falling back to the large one. Number 2001 and the empty number go large even
    // at 720.
    const Case cases[]{
        {"8001", 1080, true, RemoteVideoTarget::large}, {"8001", 720, true, RemoteVideoTarget::small},
        {"6001", 1079.5, true, RemoteVideoTarget::small}, {"8001", 720, false, RemoteVideoTarget::none},
        {"8001", 1080, false, RemoteVideoTarget::large},  {"2001", 720, true, RemoteVideoTarget::large},
        {"", 720, false, RemoteVideoTarget::large},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pickRemoteVideoTarget(c.number, c.height, c.hasSmall), c.target) << c.number << " " << c.height;
    // The share type is compared without regard to case here, as SCPHONE shows, and a true first
    // argument rules the whiteboard out even for scSHARE.
    EXPECT_FALSE(shareOpensWhiteboard(false, "SCPHONE"));
    EXPECT_FALSE(shareOpensWhiteboard(false, "scCamera"));
    EXPECT_FALSE(shareOpensWhiteboard(true, "scSHARE"));
    EXPECT_TRUE(shareOpensWhiteboard(false, "scSHARE"));
    // A number that is present wins. An empty one falls back to the third argument for scSHARE,
    // and this match is case-sensitive: scshare yields an empty owner.
    EXPECT_EQ(shareOwnerNumber("", "scSHARE", "2001"), "2001");
    EXPECT_EQ(shareOwnerNumber("", "scshare", "2001"), "");
    EXPECT_EQ(shareOwnerNumber("3001", "scSHARE", "2001"), "3001");
}

// Follows frames from their number to the large view, the small view or another tile, and checks
// what the first frame of a pending share completes.
TEST_F(MeetingWindowCallbacks, RemoteVideoRoutingWhiteboardAndFirstFrame)
{
    auto room = wtest::joinRecord("100");
    // Quotes, markup and non-ASCII text in the nickname would break or alter a join text pasted
    // together by hand; it has to come back unchanged after parsing.
    room->myself_info->nickName = QStringLiteral("A \"quoted\" <b>名字</b>");
    rtc.roomModuleValue = room;
    auto share = wtest::person("8001", "Screen", "scSHARE");
    page->largeVM = ConferenceViewModel::make(share);
    page->smallVM = ConferenceViewModel::make(wtest::person("2001", "Sharer"));
    // Share 8001 is pending and marked as loading. A frame from 2001 must leave that state alone,
    // and the first one from 8001 clears both.
    page->shareUpdateType = ShareUpdateType::initInfo("8001", "Carried");
    page->shareLoading = true;
    QWidget v1, v2, v3;

    // Another number leaves the pending share alone.
    page->didRemoteVideoViewRoom(&v1, QSizeF(640, 360), "2001");
    EXPECT_EQ(page->smallVM->videoView(), &v1);
    EXPECT_EQ(page->shareUpdateType.kind, ShareUpdateType::Kind::initInfo);

    page->didRemoteVideoViewRoom(&v2, QSizeF(1280, 720), "8001");
    EXPECT_EQ(page->smallVM->videoView(), &v2); // a screen device below 1080 goes small
    EXPECT_EQ(page->smallVM->videoSize, QSizeF(1280, 720));
    EXPECT_EQ(page->largeVM->videoView(), nullptr);
    EXPECT_EQ(page->shareUpdateType, ShareUpdateType::none());
    EXPECT_FALSE(page->shareLoading);

    // The same number moves to the large view once its frame reaches 1080, so the target is chosen
    // per frame and not fixed by the first one.
    page->didRemoteVideoViewRoom(&v3, QSizeF(1920, 1080), "8001");
    EXPECT_EQ(page->largeVM->videoView(), &v3);

    // Any other tile: the first source with that number.
    auto other = ConferenceViewModel::make(wtest::person("3001", "Other"));
    page->sources = {other};
    page->didRemoteVideoViewRoom(&v1, QSizeF(320, 180), "3001");
    EXPECT_EQ(other->videoView(), &v1);
    page->didRemoteVideoViewRoom(&v1, QSizeF(320, 180), "9999"); // nobody: nothing

    // Each sized frame of the watched share asks for its whiteboard (the
    // container keeps one); its owner is the share's own number here.
    ASSERT_EQ(page->whiteboardJoins.size(), 2);
    const auto join = nlohmann::json::parse(page->whiteboardJoins[0].toStdString());
    EXPECT_EQ(join["nickName"].get<std::string>(), std::string("A \"quoted\" <b>名字</b>"));
    EXPECT_EQ(join["number"], "100");
    EXPECT_EQ(join["sessionId"], "sess-1");
    EXPECT_EQ(join["owerNumber"], "8001");
    EXPECT_EQ(join["role"], 1);
    EXPECT_EQ(join["isInfinity"], 1);

    // A phone share in any letter case, a presenter, or an open overlay: no whiteboard.
    page->whiteboardJoins.clear();
    page->largeVM->member->stType = QStringLiteral("SCPHONE");
    page->didRemoteVideoViewRoom(&v3, QSizeF(1920, 1080), "8001");
    // Every condition is undone before the next is set, so each of the three frames is refused for
    // one reason alone.
    page->largeVM->member->stType = QStringLiteral("scSHARE");
    page->largeVM->member->isPresenter = true;
    page->didRemoteVideoViewRoom(&v3, QSizeF(1920, 1080), "8001");
    page->largeVM->member->isPresenter = false;
    page->hasScreenWBWin = true;
    page->didRemoteVideoViewRoom(&v3, QSizeF(1920, 1080), "8001");
    EXPECT_TRUE(page->whiteboardJoins.isEmpty());
}

TEST_F(MeetingWindowCallbacks, ScreenOnlyWindowIgnoresVideoAndCursor)
{
    ConferenceWindowController window(rtc);
    window.isScreenOnly = true;
    // The page is placed in the window so that the window's screen-only flag applies to it.
    page->setParent(&window);
    rtc.roomModuleValue = wtest::joinRecord("100");
    page->largeVM = ConferenceViewModel::make(wtest::person("2001", "B"));
    QWidget v;
    page->didRemoteVideoViewRoom(&v, QSizeF(640, 360), "2001");
    page->didUpdateRemoteCursor(pngOf(8, 8), QPointF(1, 1), QSizeF(8, 8));
    EXPECT_EQ(page->largeVM->videoView(), nullptr);
    EXPECT_FALSE(page->imgMouse);
    // The window would delete its child widgets when it goes out of scope, while the fixture's
    // unique_ptr also owns the page. Detaching first prevents a double delete.
    page->setParent(nullptr);
}

TEST(RemoteMediaRules, WhiteboardJoinJsonGolden)
{
    // The page builds its join text with these parameters.
    rt::openSettingsStore().remove(QString::fromLatin1(Settings::serverUrlKey));
    WhiteboardJoinParams p;
    p.nickName = QStringLiteral("A \"q\" <b>名字</b>");
    p.number = "100";
    p.role = 1;
    p.sessionId = "sess-1";
    p.owerNumber = "8001";
    p.isInfinity = true;
    const auto parsed = nlohmann::json::parse(p.toJson().toStdString());
    EXPECT_EQ(parsed["nickName"].get<std::string>(), std::string("A \"q\" <b>名字</b>"));
    EXPECT_EQ(parsed["role"], 1);
    // The flag must be written as the number 1: the JSON library does not treat a boolean true as
    // equal to 1.
    EXPECT_EQ(parsed["isInfinity"], 1);
    EXPECT_EQ(parsed["owerNumber"], "8001");
    EXPECT_EQ(parsed["marsHost"].get<std::string>(), whiteboardServiceHost().toStdString());
    // The six fields set above plus marsHost; an extra or dropped key fails here.
    EXPECT_EQ(parsed.size(), 7u);
}

// A cursor image is accepted as PNG with sides up to 256 pixels and within a byte limit; whatever
// is refused comes back as a null image.
TEST(RemoteMediaRules, CursorImageOnlySmallPng)
{
    EXPECT_FALSE(decodeRemoteCursor(pngOf(32, 32)).isNull());
    EXPECT_FALSE(decodeRemoteCursor(pngOf(256, 256)).isNull());
    // The limit holds for each side, not the area: 257x16 has far fewer pixels than the accepted
    // 256x256 and is still refused.
    EXPECT_TRUE(decodeRemoteCursor(pngOf(257, 16)).isNull());
    EXPECT_TRUE(decodeRemoteCursor(QByteArray(1024 * 1024, 'x')).isNull());
    QByteArray big = pngOf(16, 16);
    // The front of the data is still a valid 16x16 PNG, so it is the total length, now above the
    // limit, that must cause the refusal.
    big.append(QByteArray(kRemoteCursorMaxBytes, '\0'));
    EXPECT_TRUE(decodeRemoteCursor(big).isNull());
    // Another format is not decoded, whatever its content.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    EXPECT_TRUE(decodeRemoteCursor(bmp).isNull());
    EXPECT_TRUE(decodeRemoteCursor({}).isNull());
}

TEST_F(MeetingWindowCallbacks, RemoteCursorFollowsTheLargeVideo)
{
    // Held by pointer so the test can destroy the video widget halfway through.
    auto video = std::make_unique<QWidget>();
    page->largeVM = ConferenceViewModel::make(wtest::person("2001", "Sharer", "scSHARE"));
    // Without a video widget the image still changes.
    page->didUpdateRemoteCursor(pngOf(16, 16), QPointF(5, 6), QSizeF(16, 16));
    ASSERT_TRUE(page->imgMouse);
    EXPECT_FALSE(page->imgMouse->pixmap().isNull());
    EXPECT_NE(page->imgMouse->parentWidget(), video.get());

    page->largeVM->setVideoView(video.get());
    page->didUpdateRemoteCursor(pngOf(16, 16), QPointF(5, 6), QSizeF(16, 16));
    EXPECT_EQ(page->imgMouse->parentWidget(), video.get());
    EXPECT_EQ(page->imgMouse->geometry(), QRect(5, 6, 16, 16));

    // The overload without image data moves the cursor and keeps its current size.
    page->didUpdateRemoteCursor(QPointF(40, 50));
    EXPECT_EQ(page->imgMouse->pos(), QPoint(40, 50));
    EXPECT_EQ(page->imgMouse->size(), QSize(16, 16));

    // 1 MiB of data clears the image.
    page->didUpdateRemoteCursor(QByteArray(1024 * 1024, '\x89'), QPointF(40, 50), QSizeF(16, 16));
    EXPECT_TRUE(page->imgMouse->pixmap().isNull());

    // While the laser is active the cursor is taken off the video; the first update after it ends
    // puts it back.
    page->isLaserActive = true;
    page->didUpdateRemoteCursor(QPointF(60, 60));
    EXPECT_NE(page->imgMouse->parentWidget(), video.get());
    page->isLaserActive = false;
    page->didUpdateRemoteCursor(QPointF(60, 60));
    EXPECT_EQ(page->imgMouse->parentWidget(), video.get());

    // The video widget going away takes the cursor with it; the next update makes a new one.
    video.reset();
    page->largeVM->setVideoView(nullptr);
    page->didUpdateRemoteCursor(QPointF(1, 1));
    // With no large video model at all the update simply has to get through; no result is checked.
    page->largeVM.reset();
    page->didUpdateRemoteCursor(QPointF(1, 1));
}

// The outcome is reported twice, as the return value and through the callback, and both must
// agree. A refusal also raises a tip whose confirm button opens the configured privacy settings.
TEST_F(MeetingWindowCallbacks, PermissionTable)
{
    auto log = std::make_shared<testsupport::CallLog>();
    testsupport::FakePermissionService permissions(log);
    page->windowServices.permissions = &permissions;
    QList<QUrl> opened;
    page->windowServices.openUrl = [&](const QUrl& url) { opened << url; };
    auto store = rt::openSettingsStore();

    std::optional<bool> got;
    const auto done = [&](bool ok) { got = ok; };
    EXPECT_TRUE(page->checkMediaPermission(MediaType::video, done));
    EXPECT_EQ(got, true);
    EXPECT_TRUE(alerts.tips().empty());

    permissions.microphone = false;
    EXPECT_FALSE(page->checkMediaPermission(MediaType::audio, done));
    EXPECT_EQ(got, false);
    ASSERT_EQ(alerts.tips().size(), 1u);
    EXPECT_EQ(alerts.tips()[0].info, tr_("voice_access_error"));
    EXPECT_EQ(alerts.tips()[0].confirm, tr_("access_confirm_setting"));
    EXPECT_EQ(alerts.tips()[0].cancel, tr_("cancel"));
    EXPECT_FALSE(alerts.tips()[0].countdown);
    // No target configured: confirm opens nothing.
    store.remove("privacySettingsTarget");
    alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(opened.isEmpty());

    // With a target stored, cancel still opens nothing and confirm opens exactly that address.
    store.setValue("privacySettingsTarget", "settings://privacy");
    store.sync();
    permissions.camera = false;
    page->checkMediaPermission(MediaType::video, done);
    alerts.answer(AlertClickType::cancel);
    EXPECT_TRUE(opened.isEmpty());
    page->checkMediaPermission(MediaType::video, done);
    alerts.answer(AlertClickType::confirm);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("settings://privacy")});
    store.remove("privacySettingsTarget");

    // A blank text shows nothing and still answers false.
    auto& localizer = l10n::Localizer::shared();
    const QString saved = localizer.text("video_access_error");
    localizer.addTexts(localizer.language(), {{"video_access_error", "  \n"}});
    const auto before = alerts.tips().size();
    // The last answer was already false, so without this reset the check below could pass without
    // a new callback.
    got.reset();
    EXPECT_FALSE(page->checkMediaPermission(MediaType::video, done));
    EXPECT_EQ(got, false);
    EXPECT_EQ(alerts.tips().size(), before);
    // The localizer is shared by the whole process; leaving the blank text in place would spoil
    // later tests.
    localizer.addTexts(localizer.language(), {{"video_access_error", saved}});
}

// In the recorded calls, set 1 is the accessory policy and set 0 the regular one. Going back to
// regular also schedules an activation 200 ms later, but just when the policy really changes.
TEST_F(MeetingWindowCallbacks, ActivationPolicyTable)
{
    ManualClock clock;
    using P = ActivationPolicy::Policy;
    page->handleActivationPolicyChange(true);
    page->handleActivationPolicyChange(true); // already accessory: nothing
    EXPECT_EQ(policy->calls, QStringList{"set 1"});
    page->handleActivationPolicyChange(false);
    EXPECT_EQ(policy->value, P::regular);
    page->handleActivationPolicyChange(true); // a new share within 0.2 s does not cancel the activation
    // At 199 ms nothing has been activated; one more millisecond completes the 200 ms delay. The
    // activation arrives although the policy has meanwhile gone back to accessory.
    clock.advance(rt::Millis(199));
    EXPECT_FALSE(policy->calls.contains("activate"));
    clock.advance(rt::Millis(1));
    EXPECT_EQ(policy->calls, (QStringList{"set 1", "set 0", "set 1", "activate"}));

    policy->calls.clear();
    policy->value = P::regular;
    page->handleActivationPolicyChange(false); // regular already: no activation
    clock.advance(rt::Millis(500));
    EXPECT_TRUE(policy->calls.isEmpty());
    // Any state other than regular counts as a change, so prohibited is also set to regular and
    // then activated.
    policy->value = P::prohibited;
    page->handleActivationPolicyChange(false);
    clock.advance(rt::Millis(200));
    EXPECT_EQ(policy->calls, (QStringList{"set 0", "activate"}));
}

// Closes a connected meeting that is sharing, with every list filled, so each part of the teardown
// has something visible to undo.
TEST_F(MeetingWindowCallbacks, TeardownRunsOnceInOrder)
{
    std::vector<std::string> records;
    // Keeps the messages tagged for the meeting process, so records from other sources cannot
    // disturb the count of close messages.
    auto recordSub = LogManagerHelper::observeRecords([&](int, const nlohmann::json& r) {
        if (r.value("processTag", "") == "meeting")
            records.push_back(r.value("message", ""));
    });
    const auto closeLogs = [&] { return std::count(records.begin(), records.end(), "close chat 清理资源"); };
    int exits = 0;
    auto sub = rt::NotificationCenter::defaultCenter().observe(kExitRoomSuccessNotify, nullptr, [&](const rt::Notification&) {
        ++exits;
        // This runs inside the outer closeChat. The single exit, single log and exact hook list
        // below show that the nested call returns without repeating any step.
        page->closeChat(); // an observer coming back in does nothing
    });
    page->isConnectSuccess = true;
    page->hasShareWinVM = true;
    page->shareLink = "https://x";
    page->sources = {ConferenceViewModel::make(wtest::person("2001", "B"))};
    page->mediaInfos = {MediaInfo(QStringLiteral("2001"))};
    policy->value = ActivationPolicy::Policy::accessory;
    const QStringList rtcBefore = rtc.calls();
    EXPECT_EQ(rtc.delegateCount(), 1u);

    page->closeChat(ConferenceController::CloseReason::leave);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(page->isClosed);
    // The order is part of the check: the whiteboards go first, the share's border window closes
    // before the share window is hidden, and the meeting window itself closes last.
    EXPECT_EQ(page->hooks,
              (QStringList{"closeLocalWhiteboardWindow", "closeWhiteboard", "releaseWinTimer",
                           "closeDesktopToolWindow", "closeScreenWhiteboardWindow", "closeBorderWindow",
                           "hideShareWindow", "closeMediaInfoWindow", "closeInviteWindow", "closeWindow"}));
    EXPECT_EQ(rtcOps, QStringList{"terminal"});
    EXPECT_EQ(policy->value, ActivationPolicy::Policy::regular);
    EXPECT_EQ(rtc.delegateCount(), 0u);
    EXPECT_TRUE(page->sources.empty());
    EXPECT_TRUE(page->mediaInfos.empty());
    EXPECT_TRUE(page->shareLink.isEmpty());
    EXPECT_EQ(closeLogs(), 1);
    EXPECT_FALSE(page->isShareWB);

    // A second call: no notification, no log, no real-time call.
    const QStringList rtcAfter = rtc.calls();
    page->hooks.clear();
    page->closeChat();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(closeLogs(), 1);
    EXPECT_EQ(rtc.calls(), rtcAfter);
    EXPECT_TRUE(page->hooks.isEmpty());
    // Both observers capture locals of this test by reference and must be gone before those locals
    // are.
    sub.dispose();
    recordSub.dispose();
}

// The connected and sharing flags stay unset here, so the exit notice, the policy change, the
// terminal operation and the border window are skipped, while the remaining windows still close.
TEST_F(MeetingWindowCallbacks, TeardownOfAMeetingThatNeverConnected)
{
    int exits = 0;
    auto sub = rt::NotificationCenter::defaultCenter().observe(kExitRoomSuccessNotify, nullptr,
                                                               [&](const rt::Notification&) { ++exits; });
    policy->value = ActivationPolicy::Policy::accessory;
    page->closeChat();
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(policy->value, ActivationPolicy::Policy::accessory); // left alone
    EXPECT_TRUE(rtcOps.isEmpty()); // nothing shared: no terminal
    EXPECT_FALSE(page->hooks.contains("closeBorderWindow"));
    EXPECT_TRUE(page->hooks.contains("hideShareWindow"));
    EXPECT_EQ(page->hooks.last(), "closeWindow");
    const QStringList calls = rtc.calls();
    // Presence has to be sent before the page leaves the client's delegates. indexOf gives -1 for
    // a missing entry, so the first check proves the call exists, and a missing removeDelegate
    // would fail the comparison after it.
    const auto presence = calls.indexOf(QRegularExpression("^setPresence .*"));
    ASSERT_GE(presence, 0);
    EXPECT_LT(presence, calls.indexOf("removeDelegate"));
    EXPECT_EQ(rtc.delegateCount(), 0u);
    sub.dispose();
}

TEST_F(MeetingWindowCallbacks, TeardownClearsTheWindowTitleAndClosesIt)
{
    // A plain controller in a real window lets the test look at the title and visibility
    // themselves rather than at recorded hooks.
    ConferenceController plain(rtc, media);
    ConferenceWindowController window(rtc);
    plain.setParent(&window);
    window.setupTitle("Meeting", true, false, false);
    window.show();
    plain.closeChat();
    EXPECT_TRUE(window.lblTitle->text().isEmpty());
    EXPECT_FALSE(window.isVisible());
    // The window is declared later and destroyed first; a controller still parented to it would be
    // deleted as a child although it lives on the stack.
    plain.setParent(nullptr);
}

// Flags that would keep the window from taking focus are stripped both at construction and when
// set later, while an unrelated one such as stay-on-top passes through.
TEST(OverlayKeyWindowTest, NeverRefusesFocus)
{
    OverlayKeyWindow w(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::Tool);
    EXPECT_TRUE(w.isWindow());
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    w.setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.canBecomeKeyWindow());
}
