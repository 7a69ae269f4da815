// The PCM rings as the virtual audio driver sees them: the header bytes, the
// object's size and owner, packets across the wrap, clearing, and the
// failures of setting a ring up.

#include "VirtualAudioScope.h"

#include "room_device/VirtualAudioPCMWriter.h"
#include "room_device/VirtualSpeakerPCMReader.h"
#include "virtualaudio/ShmOps.h"
#include "virtualaudio/VirtualAudioRing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using roomdevicetest::VirtualAudioScope;

namespace {

// Without the feeder thread the writer's index moves only on a test's own calls, so exact index
// checks hold. ops is a borrowed pointer, and the caller keeps its object alive longer than the
// writer.
VirtualAudioPCMWriter::Options manualWriter(ShmOps* ops = nullptr)
{
    VirtualAudioPCMWriter::Options options;
    options.feederThread = false;
    options.shmOps = ops;
    return options;
}

// Frame k holds first + k on the left and its negative on the right, so one sample tells both its
// frame and its channel. packetOf(1000) has 1199 and -1199 in frame 199.
std::vector<float> packetOf(float first)
{
    std::vector<float> frames(960);
    for (int k = 0; k < 480; ++k) {
        frames[2 * k] = first + float(k);
        frames[2 * k + 1] = -(first + float(k));
    }
    return frames;
}

// The system's calls, with resizes that fail with EINVAL a given number of times.
class FailingResizeOps : public SystemShmOps {
public:
    explicit FailingResizeOps(int failures) : failures_(failures) {}
    int truncate(int fd, off_t size) override
    {
        // Each failure uses up one count and never reaches the real call; the error is the return
        // value itself. With failures_ at 1 the second resize goes through.
        if (failures_ > 0) {
            --failures_;
            return EINVAL;
        }
        return SystemShmOps::truncate(fd, size);
    }
    void unlink(const std::string& name) override
    {
        ++unlinks;
        SystemShmOps::unlink(name);
    }
    int unlinks = 0;

private:
    int failures_;
};

} // namespace

TEST(VirtualAudioRingTest, HeadersAndObjectsAreWhatTheDriverExpects)
{
    // Object names depend on the scope, so it comes before the rings; being destroyed last, it
    // removes the names after they are gone.
    VirtualAudioScope scope;
    VirtualAudioPCMWriterError writerError;
    VirtualSpeakerPCMReaderError readerError;
    auto writer = VirtualAudioPCMWriter::create(96000, &writerError, manualWriter());
    ASSERT_TRUE(writer) << writerError.description().toStdString();
    VirtualSpeakerPCMReader::Options readerOptions;
    readerOptions.pollThread = false;
    auto reader = VirtualSpeakerPCMReader::create(96000, &readerError, readerOptions);
    ASSERT_TRUE(reader) << readerError.description().toStdString();

    const struct {
        const VirtualAudioRing& ring;
        const char* tag;
        VirtualAudioRing::Kind kind;
    } rings[] = {{writer->ring(), "MCPDUAQY", VirtualAudioRing::Kind::microphone},
                 {reader->ring(), "MCPSUAQY", VirtualAudioRing::Kind::speaker}};
    for (const auto& r : rings) {
        SCOPED_TRACE(r.tag);
        const unsigned char* bytes = r.ring.bytes();
        EXPECT_EQ(std::memcmp(bytes, r.tag, 8), 0);
        // The tag fills bytes 0 to 7 and the six 32-bit fields bytes 8 to 31. Among them 112 is
        // where the samples start, 96000 the capacity given to create, and 8 the bytes of a stereo
        // float frame.
        std::uint32_t fields[6];
        std::memcpy(fields, bytes + 8, sizeof fields);
        EXPECT_EQ(std::vector<std::uint32_t>(fields, fields + 6),
                  (std::vector<std::uint32_t>{1, 112, 48000, 2, 96000, 8}));
        EXPECT_EQ(r.ring.loadWriteFrameIndex(), 0u);
        // Setting a ring up already stamps it, before any packet. The clock is read again after
        // the stamp was copied, so the stamp can't be the later of the two.
        const std::uint64_t stamp = r.ring.header().timestampNs;
        EXPECT_GT(stamp, 0u);
        EXPECT_LE(stamp, VirtualAudioRing::monotonicNanoseconds());
        for (int i = 48; i < 112; ++i)
            ASSERT_EQ(bytes[i], 0) << "reserved byte " << i;

        const int fd = shm_open(VirtualAudioRing::objectName(r.kind).c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        close(fd);
        // 112 header bytes and 96000 frames of 8 bytes: 112 + 768000.
        EXPECT_EQ(st.st_size, 768112);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(VirtualAudioRing::objectName(VirtualAudioRing::Kind::microphone).rfind("/yoq_va_pcm", 0), 0u);
    EXPECT_EQ(VirtualAudioRing::objectName(VirtualAudioRing::Kind::speaker).rfind("/yoq_va_speaker_pcm", 0), 0u);
}

TEST(VirtualAudioRingTest, PacketsWrapAroundTheEndAndClearingStartsOver)
{
    VirtualAudioScope scope;
    auto writer = VirtualAudioPCMWriter::create(96000, nullptr, manualWriter());
    ASSERT_TRUE(writer);
    // Samples lie interleaved after the 112-byte header: slot s has its left sample at 2 * s and
    // its right one at 2 * s + 1.
    const auto* samples = reinterpret_cast<const float*>(writer->ring().bytes() + 112);
    VirtualAudioRing& ring = const_cast<VirtualAudioRing&>(writer->ring());

    // A packet from slot 95,800: 200 frames at the end, 280 at the start.
    const std::vector<float> marked = packetOf(1000.0f);
    ring.writeFrames(95800, marked.data(), 480);
    // Packet frame k lands in slot (95800 + k) % 96000: frame 199 in the last slot, 95999, frame
    // 200 in slot 0 and frame 479 in slot 279. Slot 280 must stay untouched.
    EXPECT_EQ(samples[2 * 95800], 1000.0f);
    EXPECT_EQ(samples[2 * 95999 + 1], -1199.0f);
    EXPECT_EQ(samples[0], 1200.0f);
    EXPECT_EQ(samples[2 * 279], 1479.0f);
    EXPECT_EQ(samples[2 * 280], 0.0f);
    std::vector<float> back(960);
    // 191800 is one full turn past 95800, so reading there must give the same slots.
    ring.readFrames(95800 + 96000, back.data(), 480);
    EXPECT_EQ(back, marked);

    // The writer's own packets advance the index by 480 each and publish it.
    const std::vector<float> first = packetOf(1.0f);
    writer->writePacket(first.data());
    writer->writePacket(first.data());
    EXPECT_EQ(ring.loadWriteFrameIndex(), 960u);
    EXPECT_EQ(samples[2 * 480], 1.0f);

    const std::uint64_t before = ring.header().timestampNs;
    writer->clearRing();
    EXPECT_EQ(ring.loadWriteFrameIndex(), 0u);
    EXPECT_EQ(writer->writeFrameIndex(), 0u);
    EXPECT_GE(ring.header().timestampNs, before);
    // Clearing has to reach the whole ring, including the marked frames in the last 200 slots, not
    // just the 960 frames the index had counted.
    for (std::size_t i = 0; i < 2 * 96000; ++i)
        ASSERT_EQ(samples[i], 0.0f) << "sample " << i;
}

TEST(VirtualAudioRingTest, AStaleObjectThatRefusesItsSizeIsReplacedOnce)
{
    VirtualAudioScope scope;
    // The first resize fails, the object is unlinked and made again, and the second resize works:
    // one unlink, and a writer.
    FailingResizeOps once(1);
    VirtualAudioPCMWriterError error;
    auto writer = VirtualAudioPCMWriter::create(96000, &error, manualWriter(&once));
    ASSERT_TRUE(writer) << error.description().toStdString();
    EXPECT_EQ(once.unlinks, 1);
    writer.reset();

    // With two failures the replacement is refused as well. The unlink count stays at 1, so create
    // gives up instead of trying again, and reports EINVAL, which is 22.
    FailingResizeOps twice(2);
    EXPECT_FALSE(VirtualAudioPCMWriter::create(96000, &error, manualWriter(&twice)));
    EXPECT_EQ(twice.unlinks, 1);
    EXPECT_EQ(error.description(), QStringLiteral("设置虚拟麦克风共享内存大小失败：errno=22，大小=768112 bytes"));

    FailingResizeOps speakerTwice(2);
    VirtualSpeakerPCMReaderError readerError;
    VirtualSpeakerPCMReader::Options options;
    options.pollThread = false;
    options.shmOps = &speakerTwice;
    EXPECT_FALSE(VirtualSpeakerPCMReader::create(96000, &readerError, options));
    EXPECT_EQ(readerError.description(), QStringLiteral("设置虚拟扬声器共享内存大小失败，errno=22，size=768112"));
}

TEST(VirtualAudioRingTest, ErrorTexts)
{
    using W = VirtualAudioPCMWriterError;
    using R = VirtualSpeakerPCMReaderError;
    // The second member is an errno for failed calls but the channel count for
    // unsupportedChannelCount, and the notMapped text shows no number. The two classes punctuate
    // differently: a colon before errno for the microphone, a comma for the speaker.
    EXPECT_EQ((W{W::Kind::openFailed, 13}).description(), QStringLiteral("打开虚拟麦克风共享内存失败：errno=13"));
    EXPECT_EQ((W{W::Kind::mapFailed, 12}).description(), QStringLiteral("映射虚拟麦克风共享内存失败：errno=12"));
    EXPECT_EQ((W{W::Kind::unsupportedChannelCount, 6}).description(), QStringLiteral("不支持的音频声道数：6"));
    EXPECT_EQ((W{W::Kind::notMapped}).description(), QStringLiteral("虚拟麦克风共享内存尚未映射。"));
    EXPECT_EQ((R{R::Kind::openFailed, 13}).description(), QStringLiteral("打开虚拟扬声器共享内存失败，errno=13"));
    EXPECT_EQ((R{R::Kind::mapFailed, 12}).description(), QStringLiteral("映射虚拟扬声器共享内存失败，errno=12"));
}

TEST(VirtualAudioRingTest, ARingOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give an object to another user";
    VirtualAudioScope scope;
    const std::string name = VirtualAudioRing::objectName(VirtualAudioRing::Kind::microphone);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    close(fd);

    VirtualAudioPCMWriterError error;
    EXPECT_FALSE(VirtualAudioPCMWriter::create(96000, &error, manualWriter()));
    EXPECT_EQ(error.kind, VirtualAudioPCMWriterError::Kind::openFailed);
    // Root gets past mode bits, so it is the owner that must lead to the refusal; attach reports
    // the same EACCES through a plain int.
    EXPECT_EQ(error.code, EACCES);
    int attachError = 0;
    EXPECT_FALSE(VirtualAudioRing::attach(VirtualAudioRing::Kind::microphone, &attachError));
    EXPECT_EQ(attachError, EACCES);
}
