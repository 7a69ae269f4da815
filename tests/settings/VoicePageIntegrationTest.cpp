// The sound page on a private sound server: two outputs and a line input
// fed through a pipe. The menus list them without the monitors, a choice
// becomes the server's default, and the microphone bar follows a tone
// written into the pipe. One server serves the whole process, because the
// multimedia library keeps its first connection.

#include "settings/QtVoiceAudio.h"
#include "settings/SettingsServices.h"
#include "settings/SpectrumCaptureSession.h"
#include "settings/VoiceTestPage.h"

#include "core/PulseAudioDeviceList.h"
#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "kit/Window.h"
#include "support/PipeToneWriter.h"
#include "support/PulseServerEnvironment.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <numbers>
#include <thread>
#include <unistd.h>

namespace {

// The pipe source and the tone writer both use this rate. If they differed, the tone would be
// captured at another pitch and the spectrum test would look in the wrong bin.
constexpr int kRate = 48000;

// The line input's pipe, in a folder of the test program's own.
QString lineInFifo()
{
    // Created on the first call and kept until the process ends, so the server's module and the
    // writers get the same path.
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("line-in.fifo"));
}

// Registered during static initialisation, before the tests run. googletest takes ownership, so
// the pointer must not be deleted here.
testsupport::PulseServerEnvironment* const kEnvironment =
    static_cast<testsupport::PulseServerEnvironment*>(::testing::AddGlobalTestEnvironment(
        new testsupport::PulseServerEnvironment([] {
            // The combined sink is there to be left out: the menu test expects RoomA and RoomB
            // alone.
            return QStringList{
                QStringLiteral("module-null-sink sink_name=room_a sink_properties=device.description=RoomA"),
                QStringLiteral("module-null-sink sink_name=room_b sink_properties=device.description=RoomB"),
                QStringLiteral("module-combine-sink sink_name=both slaves=room_a,room_b"),
                QStringLiteral("module-pipe-source source_name=line_in file=%1 format=float32le rate=%2 channels=1 "
                               "source_properties=device.description=LineIn")
                    .arg(lineInFifo())
                    .arg(kRate)};
        })));

// Asks the server through a separate client, so the answer does not depend on what the page or its
// device layer believes.
QString pactl(const QStringList& arguments)
{
    QProcess p;
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    p.start(QStringLiteral("pactl"), arguments);
    // A client that hangs gives empty text after five seconds, and the comparison in the test then
    // fails instead of blocking the run.
    if (!p.waitForFinished(5000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The line input fed a 440 Hz tone (or silence) in real time.
struct PipeWriter : testsupport::PipeToneWriter {
    // Float32 and the rate match the format=float32le and rate arguments of the pipe source; the
    // amplitude of 0.5 is what the expected bar width is worked out from.
    explicit PipeWriter(const QString& path) : PipeToneWriter(path, 440.0, 0.5, Format::Float32, kRate) {}
};

// The real engine and player on the caller's device layer. Microphone access is granted inside the
// call, so a monitor start needs no further turn of the event loop for the answer.
std::shared_ptr<SettingsServices> soundServices(const std::shared_ptr<PulseAudioDeviceList>& layer)
{
    auto s = std::make_shared<SettingsServices>();
    s->audioDevices = layer;
    s->makeMonitorEngine = [] { return std::make_unique<QtMonitorEngine>(); };
    s->makeMeteredPlayer = [] { return std::make_unique<QtMeteredPlayer>(); };
    s->microphoneAccess = [](std::function<void(bool)> answer) { answer(true); };
    return s;
}

// A menu that was not built gives an empty list, so the comparison fails with a readable message
// instead of a null dereference.
QStringList titles(const std::unique_ptr<Menu>& menu)
{
    QStringList out;
    if (menu)
        for (const MenuItem& item : menu->items())
            out << item.title();
    return out;
}

} // namespace

TEST(VoicePageOnSoundServer, ListsWithoutMonitorsAndSetsTheDefault)
{
    if (!kEnvironment->server())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/setup)";
    auto layer = std::make_shared<PulseAudioDeviceList>();
    // The uid is the sink's name on the server. The default is set before the page exists, so the
    // first title does not depend on which test ran earlier in this process.
    ASSERT_TRUE(layer->setDefaultOutputDevice(AudioDevice{0, QStringLiteral("room_a"), {}}));
    SetupVoiceController page(soundServices(layer));
    // The page builds its menus after a delay, so both pointers are null at first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(page.playMenu && page.recordMenu); }, testsupport::waitBound(5000)));
    EXPECT_EQ(titles(page.playMenu), QStringList({"RoomA", "RoomB"}));
    EXPECT_EQ(titles(page.recordMenu), QStringList({"LineIn"}));
    EXPECT_EQ(page.popPlayDevice->title(), QStringLiteral("RoomA"));

    // Item 1 is RoomB by the list checked above. The action is called directly, without opening
    // the menu.
    page.playMenu->items().at(1).action()(QUuid());
    EXPECT_EQ(pactl({QStringLiteral("get-default-sink")}), QStringLiteral("room_b"));
    EXPECT_EQ(page.popPlayDevice->title(), QStringLiteral("RoomB"));
    page.recordMenu->items().at(0).action()(QUuid());
    EXPECT_EQ(pactl({QStringLiteral("get-default-source")}), QStringLiteral("line_in"));

    // The speaker test plays the shipped sound into the chosen output and meters it.
    page.btnPlay->click();
    EXPECT_FALSE(page.btnPlay->isEnabled());
    double loudest = 0;
    const bool ended = QTest::qWaitFor(
        [&] {
            // The bar falls back to zero when the sound ends, so its peak has to be collected
            // while polling; a reading taken afterwards would show nothing.
            loudest = std::max(loudest, page.playIndicatorViewWidth());
            return page.btnPlay->isEnabled();
        },
        testsupport::waitBound(10000));
    EXPECT_TRUE(ended) << "the test sound ends by itself";
    // The speaker bar is proportional to amplitude, 250 wide at 0 dB and 25 at −20 dB, so 50 asks
    // for a peak above about −14 dB.
    EXPECT_GT(loudest, 50);
    EXPECT_EQ(page.playIndicatorViewWidth(), 0);
}

TEST(VoicePageOnSoundServer, MicrophoneBarFollowsAToneInThePipe)
{
    if (!kEnvironment->server())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/setup)";
    auto layer = std::make_shared<PulseAudioDeviceList>();
    // Chosen before the page is built, so that the monitor captures from the pipe and not from
    // another source.
    ASSERT_TRUE(layer->setDefaultInputDevice(AudioDevice{0, QStringLiteral("line_in"), {}}));
    PipeWriter writer(lineInFifo());
    ASSERT_TRUE(writer.isOpen());
    SetupVoiceController page(soundServices(layer));
    // The engine is made in the delayed rebuild, and the pointer event below needs it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(page.engine != nullptr); }, testsupport::waitBound(5000)));

    page.recordMouse(MouseType::enter);
    ASSERT_TRUE(page.engine->isRunning());
    // A sine of amplitude 0.5 is about −9 dB: (80 − 9) / 80 of 250.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(page.recordIndicatorViewWidth() > 0); }, testsupport::waitBound(15000)));
    // The rms of the sine is 0.5/√2 = 0.354, or −9.03 dB, and 70.97/80 · 250 = 221.8. One decibel
    // is 3.125 wide, so the tolerance allows a little under 4 dB either way.
    EXPECT_NEAR(page.recordIndicatorViewWidth(), 221.8, 12);

    // The writer stays open and sends zeros. Silence has no finite level, and the bar maps that to
    // exactly 0, so the wait can compare for equality.
    writer.amplitude = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(page.recordIndicatorViewWidth() == 0.0); }, testsupport::waitBound(15000)));

    page.recordMouse(MouseType::exit);
    EXPECT_FALSE(page.engine->isRunning());
}

TEST(SpectrumOnSoundServer, MicrophoneSpectrumPeaksAtTheTone)
{
    if (!kEnvironment->server())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/setup)";
    PulseAudioDeviceList layer;
    ASSERT_TRUE(layer.setDefaultInputDevice(AudioDevice{0, QStringLiteral("line_in"), {}}));
    PipeWriter writer(lineInFifo());
    ASSERT_TRUE(writer.isOpen());
    // At 48000 Hz this window lasts 0.1 s and its bins are 10 Hz apart, which puts 440 Hz exactly
    // in bin 44.
    constexpr qsizetype n = 4800;
    auto session = SpectrumCaptureSession::microphone(n);
    const std::optional<QString> error = session->start();
    // The message is evaluated only when the assertion fails, so an absent error is not
    // dereferenced.
    ASSERT_FALSE(error) << error->toStdString();

    // Wait for a window filled with the tone: its peak sits in bin 440·N/rate.
    const bool peaked = QTest::qWaitFor(
        [&] {
            const DFT::Result r = session->dft().result().value();
            // Before the first full window there are no powers to search, and a rate of zero would
            // break the division below.
            if (r.powers.empty() || r.sampleRate <= 0)
                return false;
            const std::vector<float>& p = r.powers[0];
            const auto peak = std::max_element(p.begin(), p.end()) - p.begin();
            // The bin follows from the rate the session reports, not from kRate: at 44100 Hz it
            // would be 48. The power limit keeps a chance maximum in near silence from passing.
            return peak == qsizetype(std::lround(440.0 * double(n) / r.sampleRate)) && p[std::size_t(peak)] > 5;
        },
        testsupport::waitBound(15000));
    EXPECT_TRUE(peaked);
    ASSERT_TRUE(session->sample().value());
    EXPECT_EQ(session->sample().value()->channelCount, int(session->dft().buffers().size()));
    EXPECT_FALSE(session->levels().value().empty());
    session->stop();
    EXPECT_FALSE(session->isRunning());
}
