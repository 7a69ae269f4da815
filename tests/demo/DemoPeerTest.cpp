// The demo service's second user (zt-demo-peer) over a real XMPP server and the
// simulated service with the demo seed: it answers direct calls with its test
// pattern, is busy while in a call, and places and ends calls on command.

#include "call/CallSide.h"

#include "service-sim/ServiceSimulator.h"
#include "service-sim/SimDemo.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/PeerConnectionFactory.h"
#include "xmpp/XmppEngine.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using calltest::CallSide;
using calltest::waitForCallLine;

namespace {

// All three accounts are registered when the service starts. The separate peer process signs in as
// kPeerUser, while the tests sign in the other two as call sides inside this process.
const QString kDemoUser = QStringLiteral("13800138000");
const QString kPeerUser = QStringLiteral("13900139000");
const QString kThirdUser = QStringLiteral("8102");

} // namespace

// The server, the seeded service and the peer program, signed in.
struct DemoPeerRun {
    // Each step needs the one before it: the service yields the peer's password and the server's
    // address, and the pipe and password file must exist before the peer gets their paths as
    // arguments. The first failure returns false, and success means the peer has printed its READY
    // line, so a test can call it at once.
    bool start()
    {
        QString error;
        const auto seed = simdemo::readSeed(testsupport::sourceFile(ZT_DEMO_SEED), &error);
        if (!dir.isValid() || !service.start({kDemoUser, kPeerUser, kThirdUser}, seed))
            return false;
        control = dir.filePath(QStringLiteral("demo-peer.in"));
        // Mode 0600 lets just the user running the test open the pipe.
        if (::mkfifo(QFile::encodeName(control).constData(), 0600) != 0)
            return false;
        QFile pw(dir.filePath(QStringLiteral("peer.pw")));
        if (!pw.open(QIODevice::WriteOnly) || pw.write(service.passwords[kPeerUser].toUtf8() + '\n') <= 0)
            return false;
        // Closing flushes QFile's buffer, so the password is on disk before the peer is started.
        // The file name stays readable from the closed object.
        pw.close();
        logFile = dir.filePath(QStringLiteral("peer.log"));
        const auto& server = service.server;
        const QStringList args{QStringLiteral("--host"), server.host(),
                               QStringLiteral("--port"), QString::number(server.port()),
                               QStringLiteral("--domain"), server.domain(),
                               QStringLiteral("--service-jid"), service.sim->jid(),
                               QStringLiteral("--account"), kPeerUser,
                               QStringLiteral("--password-file"), pw.fileName(),
                               QStringLiteral("--control"), control};
        return peer.start(testsupport::builtFile(ZT_DEMO_PEER_BIN), args, logFile) &&
               waitForLog(QStringLiteral("READY ") + kPeerUser);
    }

    // The file is opened afresh on each call, so the result holds what the peer has written by
    // then. A log that can't be opened reads as empty text, which the waits treat as not there
    // yet.
    QString log() const
    {
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Waits until the peer's output holds `text` `times` times.
    bool waitForLog(const QString& text, int timeoutMs = 20000, int times = 1)
    {
        // The count covers the whole log since the peer started, so text from an earlier call
        // still counts. To wait for a second occurrence, pass times = 2. qWaitFor keeps handling
        // Qt events, so the call sides in this process go on working during the wait.
        return QTest::qWaitFor([&] { return log().count(text) >= times; }, timeoutMs);
    }

    // One command line into the pipe, as `echo ... > pipe` writes it.
    bool send(const QByteArray& line)
    {
        // With O_NONBLOCK, opening a pipe for writing fails at once if no process has it open for
        // reading. A peer that isn't listening thus gives false instead of hanging the test.
        const int fd = ::open(QFile::encodeName(control).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        const QByteArray data = line + '\n';
        const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
        ::close(fd);
        return ok;
    }

    // Members are destroyed in reverse order, so the peer goes first, while the directory with its
    // pipe and log and the service it talks to still exist. Keep peer last.
    calltest::CallService service;
    QTemporaryDir dir;
    QString control;
    QString logFile;
    testsupport::ChildProcess peer;
};

namespace {

// Looks through everything recorded so far, not just new lines. Clear the recorder before waiting
// for a line that an earlier call may already have produced.
bool hasLineStartingWith(const calltest::Recorder& recorder, const QString& prefix, int timeoutMs = 20000)
{
    return QTest::qWaitFor(
        [&] {
            const QStringList lines = recorder.all();
            return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
        },
        timeoutMs);
}

// Frames of the call's remote video, as they are rendered.
int remoteFrames(const CallSide& side)
{
    // Before there is a connection or a remote view the count is 0, so callers can poll from the
    // moment they dial.
    const auto connection = side.manager->upPeerConnectionClient();
    const auto view = connection ? connection->remoteVideoView() : std::nullopt;
    return view ? view->framesRendered() : 0;
}

QSize remoteFrameSize(const CallSide& side)
{
    const auto connection = side.manager->upPeerConnectionClient();
    const auto view = connection ? connection->remoteVideoView() : std::nullopt;
    // A default QSize is -1 by -1, so a missing view can't pass for a real frame size.
    return view ? view->frameSize() : QSize();
}

// Sides without a manager are skipped. The callbacks are removed before the logout, so signing out
// doesn't call back into the manager.
void signOut(std::initializer_list<CallSide*> sides)
{
    for (CallSide* side : sides) {
        if (!side->manager)
            continue;
        side->manager->removeXmppCallbacks();
        side->stack->engine->logout();
    }
}

} // namespace

// GoogleTest builds a new fixture for each test, so each one has its own service, pipe, peer
// process and log, and log counts start from zero.
class DemoPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
        rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
        ASSERT_TRUE(run.start()) << run.service.server.errorText().toStdString() << run.log().toStdString();
    }
    DemoPeerRun run;
};

TEST_F(DemoPeerTest, AnswersACallWithItsTestPatternIsBusyMeanwhileAndHangsUpOnStop)
{
    CallSide demo, third;
    ASSERT_TRUE(run.service.logIn(demo, kDemoUser));
    ASSERT_TRUE(run.service.logIn(third, kThirdUser));

    // A caller who gives up while it rings: the peer never answers.
    demo.manager->call(kPeerUser, CallMediaMode::av);
    // Hanging up before this line appears could end the call before the peer had seen it, and the
    // ringing case would go untested.
    ASSERT_TRUE(run.waitForLog(QStringLiteral("incoming call from ") + kDemoUser)) << run.log().toStdString();
    demo.manager->hangup();
    ASSERT_TRUE(run.waitForLog(QStringLiteral("ended: the other side hung up"))) << run.log().toStdString();
    // That something doesn't happen can't be polled for, so a late answer gets 1.5 seconds to
    // reach the log before the check.
    QTest::qWait(1500);
    EXPECT_FALSE(run.log().contains(QStringLiteral("answered"))) << run.log().toStdString();
    demo.recorder->clear();

    // Dialled again, it answers after its ring with 640x360 video.
    demo.manager->call(kPeerUser, CallMediaMode::av);
    ASSERT_TRUE(hasLineStartingWith(*demo.recorder, QStringLiteral("result 0 李雷 Li Lei")))
        << demo.recorder->all().join("; ").toStdString();
    ASSERT_TRUE(waitForCallLine(*demo.recorder, "answered stream")) << run.log().toStdString();
    ASSERT_TRUE(hasLineStartingWith(*demo.recorder, QStringLiteral("connection connected")))
        << demo.recorder->all().join("; ").toStdString() << run.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return remoteFrames(demo) >= 30; }, 15000)) << remoteFrames(demo);
    EXPECT_EQ(remoteFrameSize(demo), QSize(640, 360));
    EXPECT_TRUE(run.waitForLog(QStringLiteral("connected with ") + kDemoUser)) << run.log().toStdString();

    // Meanwhile another caller finds the peer in a call, and it places none.
    third.manager->call(kPeerUser, CallMediaMode::av);
    // The space after the code keeps it from matching a longer number: "result 1 " doesn't match a
    // line starting "result 12 ".
    ASSERT_TRUE(hasLineStartingWith(*third.recorder, QStringLiteral("result %1 ").arg(rawValue(CallStatusCode::calling))))
        << third.recorder->all().join("; ").toStdString();
    third.manager->hangup();
    ASSERT_TRUE(run.send("call " + kThirdUser.toUtf8()));
    // Waiting for the busy line first shows that the peer has handled the command, so the check
    // below for no incoming call isn't made too early.
    EXPECT_TRUE(run.waitForLog(QStringLiteral("busy: in a call with ") + kDemoUser)) << run.log().toStdString();
    EXPECT_TRUE(third.recorder->all().filter(QStringLiteral("incoming")).isEmpty());

    // The caller hangs up: the peer does too, and takes the next call.
    demo.manager->hangup();
    // The abandoned first call already logged this ending once, so the second occurrence is the
    // one that belongs to this call.
    ASSERT_TRUE(run.waitForLog(QStringLiteral("call with %1 ended: the other side hung up").arg(kDemoUser), 20000, 2))
        << run.log().toStdString();
    // Free once its presence says so: until then a caller finds it in a call.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto presence = run.service.sim->presence(kPeerUser);
            return presence && presence->pst() == QLatin1String("online");
        },
        20000));
    third.recorder->clear();
    third.manager->call(kPeerUser, CallMediaMode::av);
    ASSERT_TRUE(hasLineStartingWith(*third.recorder, QStringLiteral("result 0 ")))
        << third.recorder->all().join("; ").toStdString();
    ASSERT_TRUE(hasLineStartingWith(*third.recorder, QStringLiteral("connection connected")))
        << third.recorder->all().join("; ").toStdString() << run.log().toStdString();

    // Stopped in a call, it hangs up first and ends cleanly.
    EXPECT_EQ(run.peer.stop(), 0);
    EXPECT_TRUE(waitForCallLine(*third.recorder, "hangup")) << third.recorder->all().join("; ").toStdString();
    // This recorder was last cleared before the demo user's second call, which that user ended,
    // and the peer's last call was with the third user. Stopping the peer must therefore leave no
    // hangup line here.
    EXPECT_TRUE(demo.recorder->all().filter(QStringLiteral("hangup")).isEmpty());
    signOut({&demo, &third});
}

TEST_F(DemoPeerTest, PlacesACallToTheDemoUserOnCommandAndHangsUpOnCommand)
{
    CallSide demo;
    ASSERT_TRUE(run.service.logIn(demo, kDemoUser));

    // Lines it cannot use are named and change nothing.
    ASSERT_TRUE(run.send("hangup"));
    ASSERT_TRUE(run.send("call 1380013800a"));
    ASSERT_TRUE(run.send("dance"));
    // "call " plus 300 digits makes 305 bytes, past the 256 the peer accepts for a line.
    ASSERT_TRUE(run.send("call " + QByteArray(300, '1')));
    EXPECT_TRUE(run.waitForLog(QStringLiteral("no call to hang up")));
    EXPECT_TRUE(run.waitForLog(QStringLiteral("unknown command \"call 1380013800a\"")));
    EXPECT_TRUE(run.waitForLog(QStringLiteral("unknown command \"dance\"")));
    EXPECT_TRUE(run.waitForLog(QStringLiteral("a command line longer than 256 bytes was dropped")));

    // The demo user's phone rings with the peer's name; answered, both connect.
    ASSERT_TRUE(run.send("call " + kDemoUser.toUtf8()));
    ASSERT_TRUE(waitForCallLine(*demo.recorder, QStringLiteral("incoming %1 李雷 Li Lei  1").arg(kPeerUser)))
        << demo.recorder->all().join("; ").toStdString() << run.log().toStdString();
    // Empty until the callback runs, which tells "no reply yet" from any status code. The callback
    // writes through a reference, so this variable must outlive it.
    std::optional<CallStatusCode> answered;
    demo.manager->accept(CallMediaMode::av, [&](CallStatusCode code, std::optional<QVariantMap>) { answered = code; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 10000));
    EXPECT_EQ(*answered, CallStatusCode::success);
    ASSERT_TRUE(hasLineStartingWith(*demo.recorder, QStringLiteral("connection connected")))
        << demo.recorder->all().join("; ").toStdString() << run.log().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return remoteFrames(demo) >= 30; }, 15000)) << remoteFrames(demo);
    EXPECT_TRUE(run.waitForLog(kDemoUser + QStringLiteral(" answered"))) << run.log().toStdString();
    EXPECT_EQ(demo.manager->presence(), RTCPresenceStatus::call);

    // "hangup" ends it on both sides.
    ASSERT_TRUE(run.send("hangup"));
    ASSERT_TRUE(waitForCallLine(*demo.recorder, "hangup")) << run.log().toStdString();
    // The hangup line can be recorded before the connection is gone, so the presence is checked
    // after this wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !demo.manager->callState().hasConnection; }, 10000));
    EXPECT_EQ(demo.manager->presence(), RTCPresenceStatus::online);
    // "ended: hung up" marks a call the peer ended itself; "ended: the other side hung up" marks
    // the reverse. Neither text contains the other, so the wait after the refusal below needs just
    // one occurrence.
    EXPECT_TRUE(run.waitForLog(QStringLiteral("call with %1 ended: hung up").arg(kDemoUser)));

    // A refused call leaves the peer free for the next command.
    demo.recorder->clear();
    ASSERT_TRUE(run.send("call " + kDemoUser.toUtf8()));
    ASSERT_TRUE(hasLineStartingWith(*demo.recorder, QStringLiteral("incoming ") + kPeerUser));
    demo.manager->refuse();
    ASSERT_TRUE(run.waitForLog(QStringLiteral("call with %1 ended: the other side hung up").arg(kDemoUser)))
        << run.log().toStdString();
    demo.recorder->clear();
    ASSERT_TRUE(run.send("call " + kDemoUser.toUtf8()));
    EXPECT_TRUE(hasLineStartingWith(*demo.recorder, QStringLiteral("incoming ") + kPeerUser));
    signOut({&demo});
}
