// The virtual audio set-up: when the bridge is (re)started, the once-per-run
// check and its tips, and the bridge itself against a private sound server:
// the microphone ring heard through the virtual microphone, the virtual
// speaker read back from its ring.

#include "VirtualAudioScope.h"

#include "core/AudioDevicesManager.h"
#include "core/PulseAudioDeviceList.h"
#include "l10n/Localizer.h"
#include "room_device/VirtualAudioDriverInstaller.h"
#include "room_device/VirtualAudioPCMWriter.h"
#include "room_device/VirtualSpeakerPCMReader.h"
#include "virtualaudio/ShmOps.h"
#include "virtualaudio/VirtualAudioRing.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"
#include "support/ChildProcess.h"
#include "support/FakeAlertPresenter.h"
#include "support/WaitBound.h"
#include "support/ManualClock.h"
#include "support/PrivatePulseServer.h"
#include "support/ProcessMemory.h"
#include "virtualaudio/VirtualAudioDevices.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <numbers>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Identity = VirtualAudioDriverInstaller::DriverIdentity;

// Checks the installer from its plain decisions, such as version order and whether an install is
// needed, up to a real bridge process on a private PulseAudio server. The bridge fixture points
// this process's environment at that server, so the installer, the bridge and tools such as pactl
// all meet there, and puts the environment back afterwards. The tests find the bridge through its
// pidfile and exchange sound with it through shared memory rings. Process starts and ends are
// awaited in real time with qWaitFor, while the installer's own delays run on a ManualClock where
// a test declares one. The installer's tips land in a FakeAlertPresenter.
const QString kBridge = testsupport::builtFile(ZT_VA_BRIDGE);

} // namespace

TEST(VirtualAudioDriverInstallerPure, VersionsCompareDigitRunsByValue)
{
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // Digit runs are compared as numbers: 10 is above 9 in 1.10 against 1.9, and 01 equals 1. A
    // version that merely goes on, such as 1.0.1 after 1.0, is the later one.
    const Case cases[] = {
        {"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"1.01", "1.1", 0}, {"1.0", "1.0.1", -1},
        {"2", "10", -1},    {"1.0b2", "1.0b10", -1}, {"7", "7", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualAudioDriverInstaller::compareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(VirtualAudioDriverInstallerPure, NeedsInstallOnlyForAnUpgradeOrAChangedProgram)
{
    QTemporaryDir dir;
    // Leaving the lambda closes the file, so its bytes are written out before a comparison opens
    // it by path.
    const auto file = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.path() + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    const QString carried = file(QStringLiteral("carried"), "bridge-a");
    const QString same = file(QStringLiteral("same"), "bridge-a");
    const QString changed = file(QStringLiteral("changed"), "bridge-b");
    const auto identity = [](const QString& id, const QString& shortVersion, const QString& build,
                             const QString& executable) { return Identity{id, shortVersion, build, executable}; };
    const QString id = QString::fromLatin1(virtualaudio::kBridgeIdentifier);

    struct Case {
        const char* name;
        std::optional<Identity> source;
        std::optional<Identity> installed;
        bool devicesPresent;
        bool expected;
    };
    // The short version decides first, then the build, and the program's bytes count only when
    // both are equal: the earlier build is not installed although the programs differ. A version
    // under another identifier does not count, so 9.0 there does not hold back 1.0. Missing
    // devices, no running bridge or an unreadable carried identity each ask for an install.
    const Case cases[] = {
        {"installed 1.10, carried 1.9", identity(id, "1.9", "1", carried), identity(id, "1.10", "1", same), true, false},
        {"installed 1.9, carried 1.10", identity(id, "1.10", "1", carried), identity(id, "1.9", "1", same), true, true},
        {"later build", identity(id, "1.0", "10", carried), identity(id, "1.0", "9", same), true, true},
        {"earlier build", identity(id, "1.0", "9", carried), identity(id, "1.0", "10", changed), true, false},
        {"equal, same bytes", identity(id, "1.0", "1", carried), identity(id, "1.0", "1", same), true, false},
        {"equal, other bytes", identity(id, "1.0", "1", carried), identity(id, "1.0", "1", changed), true, true},
        {"other id, later installed", identity(id, "1.0", "1", carried),
         identity("com.example.other", "9.0", "1", same), true, true},
        {"nothing runs", identity(id, "1.0", "1", carried), std::nullopt, true, true},
        {"devices missing", identity(id, "1.0", "1", carried), identity(id, "1.0", "1", same), false, true},
        {"carried unreadable", std::nullopt, identity(id, "1.0", "1", same), true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualAudioDriverInstaller::needsInstall(c.source, c.installed, c.devicesPresent), c.expected)
            << c.name;

    // An answer without a build version is no identity at all.
    EXPECT_FALSE(Identity::parse(R"({"id":"x","shortVersion":"1.0"})", carried));
    // An empty build version is treated like a missing one.
    EXPECT_FALSE(Identity::parse(R"({"id":"x","shortVersion":"1.0","buildVersion":""})", carried));
    // The text is complete here, but the program file does not exist. The same text with an
    // existing file is accepted next, so the path is what made the difference.
    EXPECT_FALSE(Identity::parse(R"({"id":"x","shortVersion":"1.0","buildVersion":"1"})", dir.path() + "/none"));
    const auto parsed = Identity::parse(R"({"id":"x","shortVersion":"1.0","buildVersion":"1"})", carried);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->buildVersion, QStringLiteral("1"));
    EXPECT_EQ(parsed->executablePath, carried);
}

// Whether the bridge still runs is asked of processes that may end at any
// moment: a look at one that ends meanwhile says no, and never throws.
TEST(VirtualAudioProcesses, AliveOnlyWhileRunningAlsoWhenItEndsDuringTheLook)
{
    EXPECT_TRUE(virtualaudio::processIsAlive(::getpid()));
    // For kill, 0 and -1 stand for groups of processes and not for one process, so passing them on
    // could wrongly give yes.
    EXPECT_FALSE(virtualaudio::processIsAlive(0));
    EXPECT_FALSE(virtualaudio::processIsAlive(-1));

    const pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0)
        ::_exit(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [zombie] {
            siginfo_t info{};
            // WNOWAIT reports that the child has ended but leaves it unreaped, so it is still a
            // zombie for the check that follows.
            return ::waitid(P_PID, id_t(zombie), &info, WEXITED | WNOWAIT) == 0;
        },
        testsupport::waitBound(5000)));
    // A zombie keeps its pid and still accepts signal 0, so a test with kill alone would call it
    // alive.
    EXPECT_FALSE(virtualaudio::processIsAlive(zombie)) << "an ended process not yet reaped";
    ::waitpid(zombie, nullptr, 0);
    EXPECT_FALSE(virtualaudio::processIsAlive(zombie)) << "a reaped process";

    // Children that end while another thread keeps looking at them.
    std::atomic<pid_t> current{0};
    std::atomic<bool> done{false};
    std::atomic<int> thrown{0};
    std::thread looker([&] {
        while (!done.load())
            if (const pid_t pid = current.load(); pid > 0) {
                // An exception that left the thread function would end the whole test program, so
                // it is caught here and counted for the main thread.
                try {
                    (void)virtualaudio::processIsAlive(pid);
                } catch (...) {
                    ++thrown;
                }
            }
    });
    // The pid is published right after the fork, so over 200 rounds the looker can meet a child
    // while it runs, as it ends and after it has been reaped.
    for (int i = 0; i < 200; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The process has a second thread by now, so the child may do no more than
        // async-signal-safe work; _exit is that.
        if (child == 0)
            ::_exit(0);
        current.store(child);
        ::waitpid(child, nullptr, 0);
    }
    done.store(true);
    // The count is read after the join, when the looker can no longer add to it.
    looker.join();
    EXPECT_EQ(thrown.load(), 0);
}

TEST(VirtualAudioDriverInstallerTest, WithoutTheBridgeTheNoDriverTipShowsOnceForTheRun)
{
    testsupport::FakeAlertPresenter alerts;
    QTemporaryDir dir;
    int listeners = 0;
    // The folder is new and empty, so there is no program at this path.
    VirtualAudioDriverInstaller installer(
        {dir.path() + QStringLiteral("/zuvanor-va-bridge"), &alerts, [&listeners] { ++listeners; }, 5000});
    installer.installIfNeeded();
    // The second call must add no second tip, which the count of one below checks.
    installer.installIfNeeded();
    EXPECT_TRUE(installer.hasChecked());
    const auto tips = alerts.tips();
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_FALSE(tips[0].title);
    EXPECT_EQ(tips[0].info.value_or(QString()), l10n::text(QStringLiteral("no_driver")));
    // Guards the comparison above: if the text were the key itself, that check would pass without
    // a real translation.
    EXPECT_NE(l10n::text(QStringLiteral("no_driver")), QStringLiteral("no_driver"));
    EXPECT_EQ(tips[0].confirm.value_or(QString()), l10n::text(QStringLiteral("know_title")));
    // No devices came up, so the callback that reports a change is not called.
    EXPECT_EQ(listeners, 0);
}

// The bridge against a private sound server of this test, with this test's
// rings and runtime folder.
class VirtualAudioBridgeTest : public ::testing::Test {
protected:
    // The tools are looked for before the server starts, and the test is skipped without them.
    // TearDown runs after a skip too and then finds no saved variables to restore.
    void SetUp() override
    {
        if (!testsupport::PrivatePulseServer::available() ||
            QStandardPaths::findExecutable(QStringLiteral("parecord")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty())
            GTEST_SKIP() << "no pulseaudio";
        ASSERT_TRUE(server_.start()) << server_.logText().toStdString();
        // Each entry has the form NAME=value. Taking the value from section 1 to the end keeps
        // further equals signs inside it.
        for (const QString& entry : server_.environment()) {
            const QString name = entry.section(QLatin1Char('='), 0, 0);
            // The old value has to be saved before qputenv replaces it.
            saved_.push_back({name, qgetenv(name.toUtf8()), qEnvironmentVariableIsSet(name.toUtf8())});
            qputenv(name.toUtf8(), entry.section(QLatin1Char('='), 1).toUtf8());
        }
    }

    // The order matters. The bridge gets SIGTERM while its server still runs, then the worker pool
    // drains, and only then does the server stop and the environment return. A job still at work
    // would otherwise turn to the user's own sound server.
    void TearDown() override
    {
        const pid_t bridge =
            virtualaudio::runningProgramPid(virtualaudio::bridgePidFilePath(),
                                            virtualaudio::kBridgeProgramName);
        if (bridge > 0) {
            ::kill(bridge, SIGTERM);
            // Not asserted: after 5 s the clean-up goes on whether or not the bridge has ended.
            QTest::qWaitFor([bridge] { return !virtualaudio::processIsAlive(bridge); }, 5000);
        }
        rt::workerPool().waitForDone(10000);
        server_.stop();
        for (const Saved& s : saved_) {
            // A variable that was not set is removed again, because an empty value can mean
            // something else to the programs that read it.
            if (s.wasSet)
                qputenv(s.name.toUtf8(), s.value);
            else
                qunsetenv(s.name.toUtf8());
        }
    }

    struct Saved {
        QString name;
        QByteArray value;
        bool wasSet;
    };

    // Declared first and so destroyed last, after the server member.
    roomdevicetest::VirtualAudioScope scope_;
    testsupport::PrivatePulseServer server_{{}};
    std::vector<Saved> saved_;
};

TEST_F(VirtualAudioBridgeTest, StartsTheBridgeOnceAndItsDevicesCarryTheRoomAudioBothWays)
{
    testsupport::ManualClock clock;
    testsupport::FakeAlertPresenter alerts;
    int listeners = 0;
    QObject context;
    int listChanges = 0;
    rt::NotificationCenter::defaultCenter().observe(audioDeviceListDidChange, &context,
                                                    [&](const auto&) { ++listChanges; });

    VirtualAudioDriverInstaller installer({kBridge, &alerts, [&listeners] { ++listeners; }, 10000});
    installer.installIfNeeded();
    // qWaitFor runs the event loop, so the result of the real start can come in. The manual clock
    // stands still meanwhile, and the delays below count from a known moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.tips().empty(); }, 15000));
    ASSERT_EQ(alerts.tips().front().info.value_or(QString()), l10n::text(QStringLiteral("build_driver")))
        << alerts.tips().front().info.value_or(QString()).toStdString();

    // The device lists are looked at again 1.5 s and 3.0 s later.
    clock.advance(std::chrono::milliseconds(1499));
    EXPECT_EQ(listeners, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(listeners, 1);
    EXPECT_EQ(listChanges, 1);
    // At 3.0 s the list change is announced a second time, but the installer's callback is not
    // called again.
    clock.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(listeners, 1);
    EXPECT_EQ(listChanges, 2);

    // Exactly one input carries the description; the speaker's monitor,
    // described "Monitor of ZUVANOR BYOM Audio", is no input.
    const QString description = QString::fromLatin1(virtualaudio::kDeviceDescription);
    int described = 0;
    for (const AudioDevice& input : PulseAudioDeviceList().inputDevices())
        described += input.name.contains(description) ? 1 : 0;
    EXPECT_EQ(described, 1);
    // The plain source list does contain the monitor, so the count of one above comes from leaving
    // it out and not from its absence.
    QProcess sources;
    sources.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sources")});
    ASSERT_TRUE(sources.waitForFinished(5000));
    EXPECT_TRUE(sources.readAllStandardOutput().contains("Monitor of ZUVANOR BYOM Audio"));

    // Microphone: the writer's tone comes out of the virtual microphone.
    VirtualAudioPCMWriterError writerError;
    auto writer = VirtualAudioPCMWriter::create(virtualaudio::kCapacityFrames, &writerError);
    ASSERT_TRUE(writer);
    // The feeder is started before the first samples are queued, and further down it is stopped
    // after the thread that queues them has ended.
    writer->startRealtimeFeeder();
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        std::vector<float> tone(480);
        // n runs on across the blocks, so the sine has no jump at a block's edge. 480 samples at
        // 48000 Hz last 10 ms, the same as the sleep, so the tone is supplied at about the speed
        // it is played.
        std::size_t n = 0;
        while (feeding.load()) {
            for (float& s : tone)
                s = 0.5f * float(std::sin(2 * std::numbers::pi * 440.0 * double(n++) / 48000.0));
            writer->enqueueRealtimeSamples(tone);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    QTemporaryDir dir;
    const QString recorded = dir.path() + QStringLiteral("/mic.raw");
    {
        testsupport::ChildProcess record;
        ASSERT_TRUE(record.start(QStringLiteral("parecord"),
                                 {QStringLiteral("--device=") +
                                      QString::fromStdString(virtualaudio::microphoneSourceName()),
                                  QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                                  QStringLiteral("--channels=2"), QStringLiteral("--raw"), recorded}));
        // Real time has to pass here, since parecord and the sound server do not follow the manual
        // clock.
        QTest::qWait(1500);
        record.stop();
    }
    feeding.store(false);
    // The thread uses the writer, so it has to be over before the writer is stopped.
    feeder.join();
    writer->stopRealtimeFeeder(true);
    QFile file(recorded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    float micPeak = 0;
    // The recording may be cut off inside a sample; the bound i + 4 leaves out such a rest. memcpy
    // reads the float without asking for an aligned address.
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
        float s = 0;
        std::memcpy(&s, bytes.constData() + i, 4);
        micPeak = std::max(micPeak, std::fabs(s));
    }
    // A frame is two channels of 4 bytes, so a second takes 48000 * 8 = 384000 bytes, and a
    // quarter of that, 96000, is 250 ms.
    EXPECT_GT(bytes.size(), 48000 * 8 / 4) << "less than 250 ms recorded";
    // The tone peaks at 0.5. The two bounds leave some room around that, but a lost, much weakened
    // or doubled tone falls outside them.
    EXPECT_GT(micPeak, 0.3f);
    EXPECT_LT(micPeak, 0.6f);

    // Speaker: what is played into it reaches the reader as whole loud packets.
    VirtualSpeakerPCMReaderError readerError;
    auto reader = VirtualSpeakerPCMReader::create(virtualaudio::kCapacityFrames, &readerError);
    ASSERT_TRUE(reader);
    // Atomic, because the reader's callback may run on another thread than the one that checks
    // these values. The callback just records and leaves the assertions to the test.
    std::atomic<float> speakerPeak{0};
    std::atomic<int> oddPackets{0};
    reader->start([&](const float* samples, int frames, int channels, int rate) {
        if (frames != 480 || channels != 2 || rate != 48000)
            ++oddPackets;
        float peak = 0;
        // The samples are interleaved, so a packet of 480 stereo frames holds 960 floats.
        for (int i = 0; i < frames * channels; ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        if (peak > speakerPeak.load())
            speakerPeak.store(peak);
    });
    const QString tonePath = dir.path() + QStringLiteral("/tone.raw");
    {
        QFile tone(tonePath);
        ASSERT_TRUE(tone.open(QIODevice::WriteOnly));
        // One second of stereo: 96000 floats, with the same sine in both channels of a frame.
        std::vector<float> samples(2 * 48000);
        for (int i = 0; i < 48000; ++i)
            samples[2 * i] = samples[2 * i + 1] = 0.5f * float(std::sin(2 * std::numbers::pi * 440.0 * i / 48000.0));
        tone.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    }
    // The block above has closed the file, so pacat finds the whole tone in it.
    testsupport::ChildProcess play;
    ASSERT_TRUE(play.start(QStringLiteral("pacat"),
                           {QStringLiteral("--playback"),
                            QStringLiteral("--device=") + QString::fromStdString(virtualaudio::speakerSinkName()),
                            QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                            QStringLiteral("--channels=2"), QStringLiteral("--raw"), tonePath}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return speakerPeak.load() > 0.3f; }, 5000)) << speakerPeak.load();
    play.stop();
    // Stopped before the result is read and before the variables that the callback refers to go
    // out of scope.
    reader->stop();
    EXPECT_EQ(oddPackets.load(), 0);

    // A later run finds the same bridge running with its devices: nothing
    // is started again and nothing is shown.
    const pid_t running = virtualaudio::runningProgramPid(virtualaudio::bridgePidFilePath(),
                                                          virtualaudio::kBridgeProgramName);
    EXPECT_GT(running, 0);
    testsupport::FakeAlertPresenter laterAlerts;
    VirtualAudioDriverInstaller later({kBridge, &laterAlerts, [] {}, 10000});
    later.installIfNeeded();
    // The check runs partly on the worker pool and its result may still be queued for this thread.
    // An empty list of tips means something only after both have been worked off.
    rt::workerPool().waitForDone(10000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(laterAlerts.tips().empty());
    // The same pid as before shows that the bridge was neither replaced nor started a second time.
    EXPECT_EQ(virtualaudio::runningProgramPid(virtualaudio::bridgePidFilePath(),
                                              virtualaudio::kBridgeProgramName),
              running);
}

namespace {

// Looks for the name as a substring of the process's memory map, which lists mapped program files
// and shared memory objects alike. A process that has ended gives false, so callers can poll with
// it.
bool mapsObject(qint64 pid, const std::string& name)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QByteArray::fromStdString(name));
}

} // namespace

TEST_F(VirtualAudioBridgeTest, ARingDeclaringAHugeCapacityKeepsTheBridgeSmall)
{
    // A sparse object of 2 GiB whose header declares 2^28 frames, made by
    // another process of the user in place of the application's ring.
    constexpr std::uint64_t capacity = std::uint64_t(1) << 28;
    const std::string name = VirtualAudioRing::objectName(VirtualAudioRing::Kind::microphone);
    // 2^28 frames of 8 bytes make the 2 GiB, with the header on top.
    const std::size_t size = VirtualAudioRing::objectSize(capacity);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    // Only the header is mapped here, as the test does not touch the samples. The mapping stays
    // valid after the descriptor is closed.
    void* mapping = mmap(nullptr, sizeof(VirtualAudioRingHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* header = static_cast<VirtualAudioRingHeader*>(mapping);
    // Apart from its capacity the header has the usual values, so the bridge is to take the ring
    // rather than turn it away for its layout.
    header->tag = virtualaudio::tagValue(virtualaudio::kMicrophoneTag);
    header->version = virtualaudio::kVersion;
    header->headerSize = virtualaudio::kHeaderSize;
    header->sampleRate = virtualaudio::kSampleRate;
    header->channelCount = virtualaudio::kChannelCount;
    header->capacityFrames = std::uint32_t(capacity);
    header->bytesPerFrame = virtualaudio::kBytesPerFrame;
    // The bridge reads this index from another process while the test moves it, so the accesses
    // have to be atomic.
    std::atomic_ref<std::uint64_t> writeIndex(header->writeFrameIndex);
    writeIndex.store(0);

    QTemporaryDir dir;
    testsupport::ChildProcess bridge;
    ASSERT_TRUE(bridge.start(kBridge, {}, dir.filePath(QStringLiteral("bridge.log"))));
    // The bridge's own mapping: a child not yet turned into the bridge still holds ours.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return mapsObject(bridge.pid(), "zuvanor-va-bridge") && mapsObject(bridge.pid(), name); },
        testsupport::waitBound(20000)))
        << "the bridge never took the ring";

    // The writer's index runs half the declared ring ahead every 10 ms: a
    // bridge that read all it is shown would hold a gigabyte.
    const std::uint64_t before = testsupport::processMemoryBytes(QString::number(bridge.pid()), "VmHWM");
    // 300 ticks of at least 10 ms give the bridge about 3 s. Each tick claims 2^27 new frames, or
    // 1 GiB, and the loop ends early if the bridge dies.
    for (int tick = 0; tick < 300 && bridge.isRunning(); ++tick) {
        writeIndex.store(writeIndex.load() + capacity / 2, std::memory_order_release);
        QTest::qWait(10);
    }
    EXPECT_TRUE(bridge.isRunning());
    // VmHWM is the highest resident size so far, so a short peak between two ticks is caught as
    // well.
    const std::uint64_t peak = testsupport::processMemoryBytes(QString::number(bridge.pid()), "VmHWM");
    // Shows that the reading works: a reading that failed and gave 0 would otherwise pass the
    // upper bound unnoticed.
    EXPECT_GT(before, 0u);
    EXPECT_LT(peak, std::uint64_t(50) << 20) << "peak " << (peak >> 20) << " MiB";
    bridge.stop();
    munmap(mapping, sizeof(VirtualAudioRingHeader));
}

// Another process of the user shrinks both rings after the bridge mapped
// them: the bridge says so and keeps running, and maps each ring again once
// the application has made it anew.
TEST_F(VirtualAudioBridgeTest, RingsShrunkUnderTheBridgeLeaveItRunning)
{
    using Kind = VirtualAudioRing::Kind;
    // Pairs each ring with the line the bridge must write to its log when that ring is lost.
    const std::pair<Kind, const char*> kinds[] = {{Kind::microphone, "the microphone ring is gone"},
                                                  {Kind::speaker, "the speaker ring is gone"}};
    std::vector<std::unique_ptr<VirtualAudioRing>> rings;
    for (const auto& [kind, line] : kinds) {
        rings.push_back(VirtualAudioRing::create(kind, virtualaudio::kCapacityFrames, SystemShmOps::shared(), nullptr));
        ASSERT_TRUE(rings.back());
    }

    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("bridge.log"));
    testsupport::ChildProcess bridge;
    ASSERT_TRUE(bridge.start(kBridge, {}, logPath));
    // The bridge's own mappings: a child not yet turned into the bridge
    // still holds ours.
    const auto mapsBoth = [&] {
        // The program's own name has to be in the map too, because right after the fork the child
        // still has this process's mappings, with both rings among them.
        return mapsObject(bridge.pid(), "zuvanor-va-bridge") &&
               mapsObject(bridge.pid(), VirtualAudioRing::objectName(Kind::microphone)) &&
               mapsObject(bridge.pid(), VirtualAudioRing::objectName(Kind::speaker));
    };
    ASSERT_TRUE(QTest::qWaitFor(mapsBoth, testsupport::waitBound(20000))) << "the bridge never took the rings";

    for (const auto& [kind, line] : kinds) {
        const int fd = shm_open(VirtualAudioRing::objectName(kind).c_str(), O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        // Cut to nothing, the object has no pages left behind the bridge's mapping. Touching such
        // a page raises SIGBUS, which would by default end the process.
        ASSERT_EQ(ftruncate(fd, 0), 0);
        close(fd);
    }
    const auto logText = [&] {
        // Read anew at each poll, since the bridge is still writing to it.
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    // Each ring has its own line, so losing one must not hide the loss of the other.
    for (const auto& [kind, line] : kinds)
        EXPECT_TRUE(QTest::qWaitFor([&] { return logText().contains(line); }, testsupport::waitBound(10000)))
            << line << "\n"
            << logText().toStdString();
    ASSERT_TRUE(bridge.isRunning());

    // Made anew by the application: taken again.
    rings.clear();
    // The same names and capacity as before, but new objects: the bridge has to open them by name,
    // because its old mappings do not lead to them.
    for (const auto& [kind, line] : kinds)
        rings.push_back(VirtualAudioRing::create(kind, virtualaudio::kCapacityFrames, SystemShmOps::shared(), nullptr));
    EXPECT_TRUE(QTest::qWaitFor(mapsBoth, testsupport::waitBound(20000))) << "the bridge did not take the rings again";
    EXPECT_TRUE(bridge.isRunning());
    bridge.stop();
}

// A bridge that dies is started again and takes over the devices it left;
// one that cannot be started again is given up: its devices leave the sound
// server and the user is told.
TEST_F(VirtualAudioBridgeTest, ABridgeThatDiesComesBackAndOneThatCannotIsGivenUpWithItsDevices)
{
    testsupport::ManualClock clock;
    testsupport::FakeAlertPresenter alerts;
    QTemporaryDir dir;
    // A copy, so that the test can delete it later without touching the built program. It keeps
    // the program's name because runningProgramPid is asked for a process of that name.
    const QString bridge = dir.path() + QLatin1Char('/') + QString::fromLatin1(virtualaudio::kBridgeProgramName);
    ASSERT_TRUE(QFile::copy(kBridge, bridge));
    VirtualAudioDriverInstaller installer({bridge, &alerts, [] {}, testsupport::waitBound(10000)});
    installer.installIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.tips().empty(); }, testsupport::waitBound(15000)));
    ASSERT_EQ(alerts.tips().back().info, l10n::text(QStringLiteral("build_driver")));
    const auto running = [] {
        return virtualaudio::runningProgramPid(virtualaudio::bridgePidFilePath(),
                                               virtualaudio::kBridgeProgramName);
    };
    // SIGKILL gives the bridge no chance to tidy up, so its pidfile and its devices stay behind. A
    // zombie already counts as not alive, so the wait does not depend on the installer reaping it.
    const auto killed = [](pid_t pid) {
        ::kill(pid, SIGKILL);
        return QTest::qWaitFor([pid] { return !virtualaudio::processIsAlive(pid); }, 5000);
    };
    const pid_t first = running();
    ASSERT_GT(first, 0);

    ASSERT_TRUE(killed(first));
    // Within 500 ms on the clock the installer notices the death and reports the microphone as
    // unavailable.
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(installer.isMicrophoneUnavailable.value());
    // The first restart comes 1000 ms after that: at 999 ms no bridge runs yet, and one more
    // millisecond starts it.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(running(), 0);
    clock.advance(std::chrono::milliseconds(1));
    // The start itself is a real process and takes real time, so it is awaited and not reached by
    // advancing the clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !installer.isMicrophoneUnavailable.value(); }, testsupport::waitBound(15000)));
    const pid_t second = running();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(VirtualAudioDriverInstaller::devicesPresent());
    EXPECT_EQ(alerts.tips().size(), 1u) << "a restart is no news";

    // From now on it cannot start: two more waits, then it is given up.
    ASSERT_TRUE(QFile::remove(bridge));
    ASSERT_TRUE(killed(second));
    clock.advance(std::chrono::milliseconds(500));
    // The waits grow from 1000 ms to 2000 and then 4000 ms. The successful restart before has not
    // set them back to 1000.
    clock.advance(std::chrono::milliseconds(2000));
    clock.advance(std::chrono::milliseconds(4000));
    // A killed bridge cannot take its devices with it, so the installer has to remove them from
    // the sound server.
    EXPECT_TRUE(QTest::qWaitFor([] { return !VirtualAudioDriverInstaller::devicesPresent(); },
                                testsupport::waitBound(10000)));
    EXPECT_TRUE(installer.isMicrophoneUnavailable.value());
    ASSERT_EQ(alerts.tips().size(), 2u);
    // Only the start is compared, because the message may go on after the fixed text.
    EXPECT_TRUE(alerts.tips().back().info.value_or(QString()).startsWith(l10n::text(QStringLiteral("build_driver_fail"))));
    EXPECT_EQ(running(), 0);

    // Asked for again (room devices on once more) with a bridge that can
    // start: it runs with its devices, and that is no news.
    ASSERT_TRUE(QFile::copy(kBridge, bridge));
    // The same installer is used again: having given up must not keep it from starting the bridge
    // on a new request.
    installer.installIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !installer.isMicrophoneUnavailable.value(); },
                                testsupport::waitBound(15000)));
    EXPECT_GT(running(), 0);
    EXPECT_TRUE(VirtualAudioDriverInstaller::devicesPresent());
    EXPECT_EQ(alerts.tips().size(), 2u);

    // Taken away (room devices off): the bridge stops with its devices and
    // is not started again; brought back while it stops, it comes back.
    const pid_t third = running();
    installer.removeDevices();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running() == 0 && !VirtualAudioDriverInstaller::devicesPresent(); },
                                testsupport::waitBound(15000)));
    // 10 s is longer than any of the restart waits above, so a restart still pending would come
    // due here. The pool and the event loop are then worked off, so its effect would show.
    clock.advance(std::chrono::milliseconds(10000));
    rt::workerPool().waitForDone(10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(running(), 0);
    // The microphone was taken away on purpose, which is not the same as a bridge that failed.
    EXPECT_FALSE(installer.isMicrophoneUnavailable.value());
    // Three requests in a row with no wait between them: the last one has to win, although the
    // stop asked for by the second may still be under way.
    installer.installIfNeeded();
    installer.removeDevices();
    installer.installIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running() > 0 && VirtualAudioDriverInstaller::devicesPresent(); },
                                testsupport::waitBound(15000)));
    // The bridge that runs now is a new process and not the one that was told to stop.
    EXPECT_NE(running(), third);
    EXPECT_EQ(alerts.tips().size(), 2u);
}

// A bridge still ending as the next starts holds the pidfile's lock for a
// moment: the next one waits for it instead of giving up.
// Another demo's bridge on the same sound server: its room's devices are
// named for its scope, and this scope's lists show this room's alone.
TEST_F(VirtualAudioBridgeTest, AnotherScopesRoomDevicesLookOtherwiseAndStayOutOfThisScopesLists)
{
    testsupport::FakeAlertPresenter alerts;
    // The pid keeps the scope's name apart from that of another test run at the same time.
    const QString otherScope = QStringLiteral("other%1").arg(::getpid());
    testsupport::ChildProcess other;
    ASSERT_TRUE(other.start(kBridge, {}, {}, {QStringLiteral("ZT_VCAM_SCOPE=") + otherScope}));
    // In another scope a device is called by the base name, a dot and the scope.
    const QString otherMic = QString::fromLatin1(virtualaudio::kMicrophoneSourceName) + QLatin1Char('.') + otherScope;
    const QString otherSpeaker = QString::fromLatin1(virtualaudio::kSpeakerSinkName) + QLatin1Char('.') + otherScope;
    // A pactl that does not finish gives an empty string, in which no name is found, so a poll
    // simply tries again.
    const auto listed = [](const char* what) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QString::fromLatin1(what)});
        return pactl.waitForFinished(5000) ? QString::fromUtf8(pactl.readAllStandardOutput()) : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed("sinks").contains(otherSpeaker); }, testsupport::waitBound(10000)))
        << "the other scope's bridge made no devices";

    // Started once the other scope's devices are on the server, so the installer must not take
    // those for its own and leave its bridge out.
    VirtualAudioDriverInstaller installer({kBridge, &alerts, [] {}, testsupport::waitBound(10000)});
    installer.installIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([] { return VirtualAudioDriverInstaller::devicesPresent(); },
                                testsupport::waitBound(15000)));

    const QString own = QString::fromStdString(virtualaudio::deviceDescription());
    const QString base = QString::fromLatin1(virtualaudio::kDeviceDescription);
    EXPECT_TRUE(own.startsWith(base)) << own.toStdString();
    // The unfiltered list has the other scope's microphone, described by the base text and the
    // scope in brackets. Its absence from the lists below is therefore the work of
    // PulseAudioDeviceList.
    EXPECT_TRUE(listed("sources").contains(base + QStringLiteral(" (") + otherScope + QLatin1Char(')')));
    struct Case {
        const char* what;
        std::vector<AudioDevice> devices;
        QString ownName;
    };
    const PulseAudioDeviceList devices;
    const Case cases[] = {
        {"microphones", devices.inputDevices(), QString::fromStdString(virtualaudio::microphoneSourceName())},
        {"speakers", devices.outputDevices(), QString::fromStdString(virtualaudio::speakerSinkName())},
        {"every input", devices.allInputDevices(), QString::fromStdString(virtualaudio::microphoneSourceName())},
    };
    for (const Case& c : cases) {
        std::vector<AudioDevice> rooms;
        for (const AudioDevice& d : c.devices) {
            // Compared by prefix, so the other speaker's monitor is caught too: PulseAudio names
            // it after the sink with .monitor added.
            EXPECT_FALSE(d.uid.startsWith(otherMic) || d.uid.startsWith(otherSpeaker))
                << c.what << ": " << d.uid.toStdString();
            // Aggregate entries are left out of the count, as their names may mention the room
            // device as well.
            if (d.name.contains(base) && !d.aggregate)
                rooms.push_back(d);
        }
        // Asserted, because the checks that follow read the first element.
        ASSERT_EQ(rooms.size(), 1u) << c.what;
        EXPECT_EQ(rooms[0].uid, c.ownName) << c.what;
        EXPECT_EQ(rooms[0].name, own) << c.what;
    }
    // TearDown ends the bridge named in this scope's pidfile, so the other one has to be told to
    // end here.
    other.signal(SIGTERM);
}

TEST_F(VirtualAudioBridgeTest, TheNextBridgeWaitsForTheLockOfOneThatIsEnding)
{
    testsupport::ManualClock clock;
    testsupport::FakeAlertPresenter alerts;
    // The test plays the bridge that is still ending. O_CLOEXEC matters: a flock belongs to the
    // open file, so a started bridge that inherited this descriptor would keep the lock alive
    // after the test has closed its own.
    const int held = ::open(virtualaudio::bridgePidFilePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // LOCK_NB makes the test fail at once if the lock is already taken, instead of hanging.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    VirtualAudioDriverInstaller installer({kBridge, &alerts, [] {}, testsupport::waitBound(10000)});
    installer.installIfNeeded();
    // Held about as long as a process slow to end on a loaded machine.
    QTest::qWait(1000);
    ::close(held);
    // The first tip tells the outcome: build_driver means that the bridge came up, while giving up
    // on the lock would bring another text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.tips().empty(); }, testsupport::waitBound(15000)));
    EXPECT_EQ(alerts.tips().front().info.value_or(QString()), l10n::text(QStringLiteral("build_driver")))
        << alerts.tips().front().info.value_or(QString()).toStdString();
    EXPECT_GT(virtualaudio::runningProgramPid(virtualaudio::bridgePidFilePath(), virtualaudio::kBridgeProgramName),
              0);
    EXPECT_TRUE(VirtualAudioDriverInstaller::devicesPresent());
}

namespace {

const QString kCompanionParent = testsupport::builtFile(ZT_COMPANION_PARENT);
const QString kCameraProgram = testsupport::builtFile(ZT_VCAM_PROGRAM);

} // namespace

// An application killed outright (SIGKILL, nothing of its own runs) takes
// the camera program and the bridge it started along, and the bridge's
// devices leave the sound server.
TEST_F(VirtualAudioBridgeTest, TheCompanionProgramsEndWithAnApplicationKilledOutright)
{
    QTemporaryDir dir;
    const QString extension = dir.path() + QStringLiteral("/camera.systemextension");
    ASSERT_TRUE(QDir().mkpath(extension));
    QFile manifest(extension + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"id":"com.yoq.virtualcamera.extension","shortVersion":"1.0.0","buildVersion":"1",)"
                   R"("executable":"com.yoq.virtualcamera.extension"})");
    // Closed before the parent program starts, so that it reads the complete manifest.
    manifest.close();
    ASSERT_TRUE(QFile::copy(kCameraProgram, extension + QStringLiteral("/com.yoq.virtualcamera.extension")));
    const QString log = dir.path() + QStringLiteral("/parent.log");

    testsupport::ChildProcess parent;
    // The application's part is played by a program of its own, because the test has to kill it
    // outright and go on running itself.
    ASSERT_TRUE(parent.start(kCompanionParent,
                             {kBridge, dir.path(), QStringLiteral("--sink=file:") + dir.path() + QStringLiteral("/frames")},
                             log));
    QByteArray text;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile f(log);
            text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            // A parent that ends early stops the wait as well, so a failed start shows its log
            // without using up the whole time.
            return text.contains("READY") || !parent.isRunning();
        },
        testsupport::waitBound(30000)));
    // The line has the form READY 4711 4712, with the bridge's pid first and the camera program's
    // second. The size is checked before the two numbers are used.
    const QList<QByteArray> ready = text.mid(text.indexOf("READY")).split('\n').value(0).split(' ');
    ASSERT_EQ(ready.size(), 3) << text.toStdString();
    const pid_t bridge = pid_t(ready[1].toInt());
    const pid_t camera = pid_t(ready[2].toInt());
    // Whatever the outcome, nothing of the test stays behind.
    const std::shared_ptr<void> cleanup(nullptr, [bridge, camera](void*) {
        // Runs when cleanup goes out of scope, also after a failed ASSERT, which returns from the
        // test early. A shared_ptr made from nullptr with a deleter still calls that deleter.
        for (const pid_t pid : {bridge, camera})
            if (virtualaudio::processIsAlive(pid))
                ::kill(pid, SIGKILL);
    });
    // Both programs and the devices have to be there before the kill, or their absence afterwards
    // would prove nothing.
    ASSERT_TRUE(virtualaudio::processIsAlive(bridge));
    ASSERT_TRUE(virtualaudio::processIsAlive(camera));
    ASSERT_TRUE(VirtualAudioDriverInstaller::devicesPresent());

    // SIGKILL cannot be caught, so the parent has no chance to stop its companions; they have to
    // end without its help.
    ASSERT_TRUE(parent.signal(SIGKILL));
    ASSERT_TRUE(parent.waitForExit(5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !virtualaudio::processIsAlive(bridge) && !virtualaudio::processIsAlive(camera); }, 5000))
        << "still running: bridge " << virtualaudio::processIsAlive(bridge) << ", camera "
        << virtualaudio::processIsAlive(camera);
    // The devices are checked apart from the processes, because PulseAudio may drop them somewhat
    // later than the bridge ends.
    EXPECT_TRUE(QTest::qWaitFor([] { return !VirtualAudioDriverInstaller::devicesPresent(); }, 5000));
}
