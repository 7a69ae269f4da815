// The virtual speaker's ring read back, poll by poll as a driver writes it,
// and both rings across processes with a stand-in driver.

#include "VirtualAudioScope.h"

#include "room_device/VirtualAudioPCMWriter.h"
#include "room_device/VirtualSpeakerPCMReader.h"
#include "support/ChildProcess.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

using roomdevicetest::VirtualAudioScope;

namespace speakerreadertest {

// Plays the driver: writes frames whose left sample is their own index + 1,
// then publishes the index.
class DriverSide {
public:
    explicit DriverSide(const VirtualSpeakerPCMReader& reader)
        : ring_(const_cast<VirtualAudioRing&>(reader.ring()))
    {
    }
    void write(std::uint64_t count)
    {
        std::vector<float> frames(2 * count);
        for (std::uint64_t k = 0; k < count; ++k)
            frames[2 * k] = frames[2 * k + 1] = float(index_ + k + 1);
        for (std::uint64_t done = 0; done < count;) {
            const std::uint64_t n = std::min<std::uint64_t>(count - done, ring_.capacityFrames());
            ring_.writeFrames(index_ + done, frames.data() + 2 * done, std::size_t(n));
            done += n;
        }
        index_ += count;
        ring_.publishWriteFrameIndex(index_);
    }
    void jumpTo(std::uint64_t index)
    {
        index_ = index;
        ring_.publishWriteFrameIndex(index_);
    }

private:
    VirtualAudioRing& ring_;
    std::uint64_t index_ = 0;
};

// The packets a reader handed on, as the left channel of each.
struct Packets {
    VirtualSpeakerPCMReader::Handler handler()
    {
        return [this](const float* samples, int frames, int channels, int rate) {
            EXPECT_EQ(frames, 480);
            EXPECT_EQ(channels, 2);
            EXPECT_EQ(rate, 48000);
            std::vector<float> left(480);
            for (int k = 0; k < 480; ++k)
                left[std::size_t(k)] = samples[2 * k];
            std::lock_guard lock(mutex);
            list.push_back(std::move(left));
        };
    }
    std::vector<std::vector<float>> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(list, {});
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return list.size();
    }
    std::mutex mutex;
    std::vector<std::vector<float>> list;
};

std::vector<float> indexes(std::uint64_t first, std::size_t count)
{
    std::vector<float> out(count);
    for (std::size_t k = 0; k < count; ++k)
        out[k] = float(first + k + 1);
    return out;
}

std::unique_ptr<VirtualSpeakerPCMReader> manualReader()
{
    VirtualSpeakerPCMReader::Options options;
    options.pollThread = false;
    return VirtualSpeakerPCMReader::create(96000, nullptr, options);
}

// A reader that polls only when the test says so, and the driver's side of
// its ring.
class VirtualSpeakerReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reader = manualReader();
        ASSERT_TRUE(reader);
        driver.emplace(*reader);
    }

    VirtualAudioScope scope;
    std::unique_ptr<VirtualSpeakerPCMReader> reader;
    std::optional<DriverSide> driver;
    Packets packets;
};

} // namespace speakerreadertest

using namespace speakerreadertest;

TEST_F(VirtualSpeakerReaderTest, JumpsFollowsAndWraps)
{

    driver->jumpTo(10000);
    reader->poll();
    EXPECT_EQ(packets.size(), 0u) << "no handler, nothing read";
    reader->start(packets.handler());
    EXPECT_EQ(reader->readFrameIndex(), 10000u) << "only what comes after the start";

    // A backlog of 2000: the newest 480 frames.
    driver->write(2000);
    reader->poll();
    auto got = packets.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], indexes(11520, 480));

    // The driver started over at a lower index.
    driver->jumpTo(50000);
    reader->poll();
    packets.take();
    driver->jumpTo(100);
    reader->poll();
    EXPECT_EQ(reader->readFrameIndex(), 100u);
    driver->write(480);
    reader->poll();
    got = packets.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], indexes(100, 480));

    // Across the end of the data: 100 frames from the end, 380 from the start.
    driver->jumpTo(95900);
    reader->poll();
    packets.take();
    driver->write(480);
    reader->poll();
    got = packets.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], indexes(95900, 480));

    reader->stop();
    driver->write(480);
    reader->poll();
    EXPECT_EQ(packets.size(), 0u);
}

TEST_F(VirtualSpeakerReaderTest, ShortPacketsWaitWhileSoundFlowsAndSilenceComesOnlyWhenItStops)
{
    driver->jumpTo(10000);
    reader->start(packets.handler());

    // 300 frames, then the rest of the packet before the next poll: one
    // whole packet, no silence inside.
    driver->write(300);
    reader->poll();
    EXPECT_EQ(packets.size(), 0u);
    driver->write(180);
    reader->poll();
    auto got = packets.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], indexes(10000, 480));

    // The sound stops after 300 frames: they go out padded once a whole
    // period has passed with nothing new; then silent packets.
    driver->write(300);
    reader->poll();
    reader->poll();
    EXPECT_EQ(packets.size(), 0u);
    reader->poll();
    reader->poll();
    got = packets.take();
    ASSERT_EQ(got.size(), 2u);
    std::vector<float> padded = indexes(10480, 300);
    padded.resize(480, 0.0f);
    EXPECT_EQ(got[0], padded);
    EXPECT_EQ(got[1], std::vector<float>(480, 0.0f));
}

TEST_F(VirtualSpeakerReaderTest, ADriverWritingOtherChunkSizesGetsNoZerosInserted)
{
    reader->start(packets.handler());

    // 512 frames every 10.67 ms against a poll every 10 ms, for 3 seconds.
    std::uint64_t written = 0;
    for (int poll = 1; poll <= 300; ++poll) {
        const double now = poll * 10.0;
        while ((double(written) / 512 + 1) * (32.0 / 3) <= now) {
            driver->write(512);
            written += 512;
        }
        reader->poll();
    }
    const auto got = packets.take();
    ASSERT_GT(got.size(), 250u);
    float previous = 0;
    for (const auto& packet : got)
        for (const float value : packet) {
            ASSERT_NE(value, 0.0f) << "a zero inside continuous sound";
            ASSERT_GT(value, previous);
            previous = value;
        }
}

TEST(VirtualAudioCrossProcessTest, TheDriversToneArrivesIntactBothWays)
{
    VirtualAudioScope scope;
    QTemporaryDir dir;
    const QString driver = testsupport::builtFile(ZT_FAKE_VIRTUAL_AUDIO_DRIVER);
    const auto waitReady = [&dir](const QString& log) {
        return QTest::qWaitFor(
            [&] {
                QFile file(dir.filePath(log));
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("READY");
            },
            10000);
    };

    // Microphone: our packets, read by the driver with its own read index.
    VirtualAudioPCMWriter::Options writerOptions;
    writerOptions.feederThread = false;
    auto writer = VirtualAudioPCMWriter::create(96000, nullptr, writerOptions);
    ASSERT_TRUE(writer);
    testsupport::ChildProcess capture;
    const QString captured = dir.filePath(QStringLiteral("mic.raw"));
    constexpr int packetsSent = 150;
    ASSERT_TRUE(capture.start(driver,
                              {QStringLiteral("--mic-capture"), captured, QStringLiteral("--frames"),
                               QString::number(packetsSent * 480)},
                              dir.filePath(QStringLiteral("mic.log"))));
    ASSERT_TRUE(waitReady(QStringLiteral("mic.log")));
    std::vector<float> sent;
    for (int p = 0; p < packetsSent; ++p) {
        std::vector<float> packet(960);
        for (int k = 0; k < 480; ++k) {
            const int n = p * 480 + k;
            packet[std::size_t(2 * k)] = float(0.5 * std::sin(2 * M_PI * 440.0 * n / 48000.0));
            packet[std::size_t(2 * k + 1)] = float(n);
        }
        writer->writePacket(packet.data());
        sent.insert(sent.end(), packet.begin(), packet.end());
    }
    int status = -1;
    ASSERT_TRUE(capture.waitForExit(15000, &status));
    EXPECT_EQ(status, 0);
    QFile file(captured);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), qsizetype(sent.size() * sizeof(float)));
    EXPECT_EQ(std::memcmp(bytes.constData(), sent.data(), std::size_t(bytes.size())), 0);

    // Speaker: the driver's tone, handed on by the reader's own thread.
    VirtualSpeakerPCMReaderError error;
    auto reader = VirtualSpeakerPCMReader::create(96000, &error);
    ASSERT_TRUE(reader) << error.description().toStdString();
    std::mutex mutex;
    std::vector<float> left;
    std::vector<float> right;
    reader->start([&](const float* samples, int frames, int, int) {
        std::lock_guard lock(mutex);
        for (int k = 0; k < frames; ++k) {
            left.push_back(samples[2 * k]);
            right.push_back(samples[2 * k + 1]);
        }
    });
    constexpr int toneFrames = 48000;
    testsupport::ChildProcess tone;
    ASSERT_TRUE(tone.start(driver,
                           {QStringLiteral("--speaker-tone"), QStringLiteral("--frames"), QString::number(toneFrames),
                            QStringLiteral("--chunk"), QStringLiteral("480"), QStringLiteral("--period-us"),
                            QStringLiteral("10000")},
                           dir.filePath(QStringLiteral("speaker.log"))));
    ASSERT_TRUE(tone.waitForExit(15000, &status));
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(mutex);
            return !right.empty() && right.back() == 0.0f && std::count(right.begin(), right.end(), 0.0f) > 0 &&
                   *std::max_element(right.begin(), right.end()) >= float(toneFrames) - 480;
        },
        5000));
    reader->stop();

    // Every frame handed on is the one the driver wrote at that place, in
    // order. Silence between them, and a backlog cut to its newest packet,
    // only where one side fell behind on a busy machine; the polls above
    // show that nothing is inserted while frames keep coming.
    std::lock_guard lock(mutex);
    float previous = 0;
    std::size_t delivered = 0;
    std::size_t run = 0;
    std::size_t longestRun = 0;
    for (std::size_t i = 0; i < right.size(); ++i) {
        if (right[i] == 0.0f) {
            run = 0;
            continue;
        }
        ASSERT_GT(right[i], previous) << i;
        run = right[i] == previous + 1 ? run + 1 : 1;
        longestRun = std::max(longestRun, run);
        previous = right[i];
        const double n = double(right[i]) - 1;
        ASSERT_EQ(left[i], float(0.5 * std::sin(2 * M_PI * 440.0 * n / 48000.0))) << i;
        ++delivered;
    }
    EXPECT_GE(delivered, std::size_t(toneFrames / 3));
    // Several of the driver's 10-ms chunks in a row without a break (a reader
    // that broke between chunks would give runs of 480); how long the
    // longest run is depends on how busy the machine is.
    EXPECT_GE(longestRun, std::size_t(4 * 480)) << "at least 40 ms without a break";
}
