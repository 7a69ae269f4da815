// The receive branch of H.264 with each installed decoder, fed RTP packets
// coded in the test: pictures come out as their frames go in, as they were
// coded, a lost packet asks the sender for a key frame, and a picture larger
// than the stream may send is never decoded.

#include "webrtc/GstRecvBranch.h"
#include "webrtc/GstSupport.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/VideoTrack.h"

#include "support/FrameWait.h"

#include <gtest/gtest.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video-event.h>
#include <gst/video/video.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace rtc;

// The RTP packets of one coded frame.
using Packets = std::vector<GstBuffer*>;

struct CodedStream {
    GstCaps* caps = nullptr;
    std::vector<Packets> frames;

    ~CodedStream() { clear(); }

    void clear()
    {
        for (auto& frame : frames)
            for (GstBuffer* b : frame)
                gst_buffer_unref(b);
        frames.clear();
        if (caps)
            gst_caps_unref(caps);
        caps = nullptr;
    }
};

// What the sender's camera shows.
struct Content {
    const char* pattern = "ball"; // of videotestsrc
    int width = 320;
    int height = 180;

    std::string caps() const
    {
        return "video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
               ",framerate=30/1";
    }
};

// `count` frames of `content`: a key frame every `keyFrameEvery` frames,
// delta frames between, as the sender's encoder makes them for seconds on end.
void codeStream(int count, const Content& content, CodedStream& out, int keyFrameEvery = 1000)
{
    const std::string desc = "videotestsrc pattern=" + std::string(content.pattern) +
                             " num-buffers=" + std::to_string(count) + " ! " + content.caps() +
                             " ! openh264enc gop-size=" + std::to_string(keyFrameEvery) + " ! "
                             "rtph264pay pt=96 mtu=1200 config-interval=-1 ! appsink name=sink sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(desc.c_str(), &error);
    ASSERT_TRUE(pipeline) << (error ? error->message : "?");
    g_clear_error(&error);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstClockTime last = GST_CLOCK_TIME_NONE;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        if (!out.caps)
            out.caps = gst_caps_copy(gst_sample_get_caps(sample));
        GstBuffer* packet = gst_sample_get_buffer(sample);
        // The packets of a frame carry its time.
        if (out.frames.empty() || GST_BUFFER_PTS(packet) != last)
            out.frames.emplace_back();
        last = GST_BUFFER_PTS(packet);
        out.frames.back().push_back(gst_buffer_ref(packet));
        gst_sample_unref(sample);
        if (gst_app_sink_is_eos(GST_APP_SINK(sink)))
            break;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    ASSERT_EQ(int(out.frames.size()), count);
}

// Picture `index` of `content` as BGRx rows, `width` * 4 bytes each.
std::vector<std::uint8_t> rawPicture(const Content& content, int index = 0)
{
    const std::string desc = "videotestsrc pattern=" + std::string(content.pattern) +
                             " num-buffers=" + std::to_string(index + 1) + " ! " + content.caps() +
                             " ! videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=false";
    GstElement* pipeline = gst_parse_launch(desc.c_str(), nullptr);
    if (!pipeline)
        return {};
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<std::uint8_t> rows;
    GstSample* sample = nullptr;
    for (int i = 0; i <= index; ++i) {
        if (sample)
            gst_sample_unref(sample);
        sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
        if (!sample)
            break;
    }
    if (sample) {
        GstVideoInfo info;
        GstVideoFrame frame;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            const auto* pixels = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
            for (int y = 0; y < content.height; ++y) {
                const std::uint8_t* row = pixels + std::size_t(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
                rows.insert(rows.end(), row, row + std::size_t(content.width) * 4);
            }
            gst_video_frame_unmap(&frame);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return rows;
}

// Mean difference per colour value between a painted picture and `expected`
// (rows of `content`); a picture of another size differs by the most.
double pictureDifference(const VideoFrame& painted, const std::vector<std::uint8_t>& expected, const Content& content)
{
    const auto& picture = painted.buffer;
    if (!picture || picture->format() != PixelFormat::BGRx || picture->width() != content.width ||
        picture->height() != content.height || expected.size() != std::size_t(content.width) * content.height * 4)
        return 255;
    long long difference = 0;
    for (int y = 0; y < content.height; ++y) {
        const std::uint8_t* row = picture->plane(0) + std::size_t(y) * picture->stride(0);
        for (int x = 0; x < content.width; ++x)
            for (int c = 0; c < 3; ++c)
                difference +=
                    std::abs(int(row[x * 4 + c]) - int(expected[(std::size_t(y) * content.width + x) * 4 + c]));
    }
    return double(difference) / (content.width * content.height * 3);
}

// Coding loses a little everywhere and more at sharp edges.
constexpr double kCodingLoss = 6.0;

class PictureCounter final : public VideoRenderer {
public:
    void setSize(int, int) override {}
    void renderFrame(const VideoFrame* frame) override
    {
        if (!frame)
            return;
        {
            std::lock_guard lock(mutex);
            last = *frame;
        }
        ++pictures;
    }
    std::atomic<int> pictures{0};
    std::mutex mutex;
    VideoFrame last;
};

GstPadProbeReturn countKeyFrameRequests(GstPad*, GstPadProbeInfo* info, gpointer counter)
{
    if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
        ++*static_cast<std::atomic<int>*>(counter);
    return GST_PAD_PROBE_OK;
}

// RTP header length of `packet` (its fixed part, sources and extension).
gsize rtpHeaderLength(const std::vector<guint8>& packet)
{
    gsize length = 12 + 4 * (packet[0] & 0x0f);
    if ((packet[0] & 0x10) && packet.size() >= length + 4)
        length += 4 + 4 * ((packet[length + 2] << 8) | packet[length + 3]);
    return length;
}

std::string ueBits(unsigned value)
{
    std::string bits;
    for (unsigned v = value + 1; v; v >>= 1)
        bits.insert(bits.begin(), char('0' + (v & 1)));
    return std::string(bits.size() - 1, '0') + bits;
}

// The key frame `frame` with its sequence parameter set declaring `wide` x
// `high` macroblocks instead of the `codedWide` x `codedHigh` its slices
// code, as a sender may state it: everything else as it was sent.
Packets withDeclaredSize(const Packets& frame, unsigned codedWide, unsigned codedHigh, unsigned wide, unsigned high)
{
    Packets out;
    int rewritten = 0;
    for (GstBuffer* b : frame) {
        std::vector<guint8> packet(gst_buffer_get_size(b));
        gst_buffer_extract(b, 0, packet.data(), packet.size());
        const gsize header = rtpHeaderLength(packet);
        if (packet.size() <= header + 1 || (packet[header] & 0x1f) != 7) {
            out.push_back(gst_buffer_ref(b));
            continue;
        }
        // The payload's bits, without emulation prevention bytes.
        std::string bits;
        int zeros = 0;
        for (gsize i = header + 1; i < packet.size(); ++i) {
            if (zeros >= 2 && packet[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = packet[i] == 0 ? zeros + 1 : 0;
            for (int bit = 7; bit >= 0; --bit)
                bits += char('0' + ((packet[i] >> bit) & 1));
        }
        // Width and height less one, then frame_mbs_only_flag.
        const std::string coded = ueBits(codedWide - 1) + ueBits(codedHigh - 1) + "1";
        const auto at = bits.find(coded);
        if (at == std::string::npos || bits.find(coded, at + 1) != std::string::npos) {
            out.push_back(gst_buffer_ref(b));
            continue;
        }
        bits.replace(at, coded.size(), ueBits(wide - 1) + ueBits(high - 1) + "1");
        // The stop bit, then zeros to a whole byte.
        bits.erase(bits.find_last_of('1') + 1);
        bits.append((8 - bits.size() % 8) % 8, '0');
        std::vector<guint8> rewrittenPacket(packet.begin(), packet.begin() + gssize(header) + 1);
        zeros = 0;
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            const auto byte = guint8(std::stoi(bits.substr(i, 8), nullptr, 2));
            if (zeros >= 2 && byte <= 3) {
                rewrittenPacket.push_back(3);
                zeros = 0;
            }
            rewrittenPacket.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        GstBuffer* copy = gst_buffer_new_memdup(rewrittenPacket.data(), rewrittenPacket.size());
        gst_buffer_copy_into(copy, b, GST_BUFFER_COPY_METADATA, 0, -1);
        out.push_back(copy);
        ++rewritten;
    }
    EXPECT_GE(rewritten, 1) << "no parameter set of " << codedWide << "x" << codedHigh << " macroblocks";
    return out;
}

// The most this process has held, in KiB.
long peakResidentKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A receive branch behind an application source that plays the sender's part.
class RecvBranchTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        gst::ensureInit();
        // Registers the engine's own decoder, where the build has it.
        gst::h264Decoder();
        for (const char* name : {GetParam(), "openh264enc"}) {
            GstElementFactory* f = gst_element_factory_find(name);
            if (!f)
                GTEST_SKIP() << name << " is not installed";
            gst_object_unref(f);
        }
        start(Content{});
    }

    void start(const Content& content, int keyFrameEvery = 1000, int frames = 30)
    {
        codeStream(frames, content, stream_, keyFrameEvery);
        if (HasFatalFailure())
            return;
        pipeline_ = gst_pipeline_new(nullptr);
        source_ = gst_element_factory_make("appsrc", nullptr);
        g_object_set(source_, "caps", stream_.caps, "format", GST_FORMAT_TIME, "is-live", TRUE, nullptr);
        // The branch reads the stream's caps from its pad before anything flows.
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        g_object_set(filter, "caps", stream_.caps, nullptr);
        gst_bin_add_many(GST_BIN(pipeline_), source_, filter, nullptr);
        ASSERT_TRUE(gst_element_link(source_, filter));
        GstPad* pad = gst_element_get_static_pad(filter, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, countKeyFrameRequests, &keyFrameRequests_, nullptr);
        FactoryOptions options;
        options.h264Decoder = GetParam();
        counter_ = std::make_shared<PictureCounter>();
        track_ = std::make_shared<VideoTrack>("remote", nullptr, true);
        track_->addRenderer(counter_);
        branch_ = GstRecvBranch::create(pipeline_, pad, track_, options);
        gst_object_unref(pad);
        ASSERT_TRUE(branch_);
        ASSERT_NE(gst_element_set_state(pipeline_, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    }

    void TearDown() override { stop(); }

    void stop()
    {
        if (pipeline_) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
        }
        branch_.reset();
        stream_.clear();
    }

    // `frame`'s packets, later by `delay` (a stream coded after the first).
    void push(const Packets& frame, GstClockTime delay = 0)
    {
        for (GstBuffer* b : frame) {
            GstBuffer* copy = gst_buffer_copy(b);
            GST_BUFFER_PTS(copy) += delay;
            ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(source_), copy), GST_FLOW_OK);
        }
    }

    double lastDifference(const std::vector<std::uint8_t>& expected, const Content& content)
    {
        std::lock_guard lock(counter_->mutex);
        return pictureDifference(counter_->last, expected, content);
    }

    CodedStream stream_;
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    std::shared_ptr<VideoTrack> track_;
    std::shared_ptr<PictureCounter> counter_;
    std::shared_ptr<GstRecvBranch> branch_;
    std::atomic<int> keyFrameRequests_{0};
};

// A decoder that holds pictures back (frame threads, a reorder delay) adds
// its lag to every frame of a call: the Nth frame in must be painted before
// the next one comes.
TEST_P(RecvBranchTest, EachFrameIsPaintedBeforeTheNextArrives)
{
    for (int i = 0; i < int(stream_.frames.size()); ++i) {
        push(stream_.frames[i]);
        ASSERT_TRUE(testsupport::waitForCount([&] { return counter_->pictures.load(); }, i + 1))
            << "frame " << i << " in, " << counter_->pictures.load() << " painted";
    }
    EXPECT_EQ(keyFrameRequests_.load(), 0);
}

// Pictures reach the renderers as they were coded, whatever rows the decoder
// pads its pictures with: colour bars at a width no decoder aligns to come
// out upright, without shear or shifted chroma.
TEST_P(RecvBranchTest, PicturesComeOutAsTheyWereCoded)
{
    stop();
    const Content bars{"smpte100", 202, 114};
    start(bars);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::uint8_t> expected = rawPicture(bars);
    ASSERT_EQ(expected.size(), std::size_t(bars.width) * bars.height * 4);
    for (int i = 0; i < 5; ++i)
        push(stream_.frames[i]);
    ASSERT_TRUE(testsupport::waitForCount([&] { return counter_->pictures.load(); }, 5));
    {
        std::lock_guard lock(counter_->mutex);
        const auto& picture = counter_->last.buffer;
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->format(), PixelFormat::BGRx);
        ASSERT_EQ(picture->width(), bars.width);
        ASSERT_EQ(picture->height(), bars.height);
    }
    EXPECT_LT(lastDifference(expected, bars), kCodingLoss);
}

// A frame that arrives broken (its bytes overwritten, or cut short) costs at
// most a smeared picture or two: the stream goes on, and the next key frame
// brings the picture back as it was coded.
TEST_P(RecvBranchTest, ABrokenFrameIsDroppedAndTheNextKeyFrameRecovers)
{
    enum class Damage { Overwritten, CutShort, KeyFrameCutShort };
    for (const Damage damage : {Damage::Overwritten, Damage::CutShort, Damage::KeyFrameCutShort}) {
        SCOPED_TRACE(int(damage));
        stop();
        const Content ball{"ball", 320, 180};
        start(ball, 10);
        ASSERT_FALSE(HasFatalFailure());
        const int broken = damage == Damage::KeyFrameCutShort ? 10 : 5;
        for (int i = 0; i < int(stream_.frames.size()); ++i) {
            if (i != broken) {
                push(stream_.frames[i]);
                continue;
            }
            // Past the RTP header and the payload's own header bytes.
            Packets packets;
            for (GstBuffer* b : stream_.frames[i]) {
                GstBuffer* copy = gst_buffer_copy_deep(b);
                GstMapInfo map;
                ASSERT_TRUE(gst_buffer_map(copy, &map, GST_MAP_READWRITE));
                const gsize size = map.size;
                if (damage == Damage::Overwritten)
                    for (gsize at = 16; at < size; ++at)
                        map.data[at] = guint8(at * 151 + 7);
                gst_buffer_unmap(copy, &map);
                if (damage != Damage::Overwritten && size > 40)
                    gst_buffer_resize(copy, 0, gssize(size / 2));
                packets.push_back(copy);
            }
            push(packets);
            for (GstBuffer* b : packets)
                gst_buffer_unref(b);
        }
        const auto painted = testsupport::settledCount([&] { return counter_->pictures.load(); });
        ASSERT_TRUE(painted);
        // Every frame after the last key frame is painted.
        EXPECT_GE(*painted, 10);
        EXPECT_LT(lastDifference(rawPicture(ball, 29), ball), kCodingLoss);
    }
}

// The sender's picture changes size with a new key frame: the pictures that
// follow are painted at the new size, as they were coded.
TEST_P(RecvBranchTest, PicturesFollowANewSizeFromItsKeyFrame)
{
    for (int i = 0; i < 10; ++i)
        push(stream_.frames[i]);
    ASSERT_TRUE(testsupport::waitForCount([&] { return counter_->pictures.load(); }, 10));
    const Content smaller{"smpte100", 202, 114};
    CodedStream resized;
    codeStream(5, smaller, resized);
    ASSERT_FALSE(HasFatalFailure());
    for (const Packets& frame : resized.frames)
        push(frame, GST_SECOND);
    ASSERT_TRUE(testsupport::waitForCount([&] { return counter_->pictures.load(); }, 15));
    EXPECT_LT(lastDifference(rawPicture(smaller, 4), smaller), kCodingLoss);
    const Content larger{"smpte100", 640, 360};
    resized.clear();
    codeStream(5, larger, resized);
    ASSERT_FALSE(HasFatalFailure());
    for (const Packets& frame : resized.frames)
        push(frame, 2 * GST_SECOND);
    ASSERT_TRUE(testsupport::waitForCount([&] { return counter_->pictures.load(); }, 20));
    EXPECT_LT(lastDifference(rawPicture(larger, 4), larger), kCodingLoss);
}

// Delta frames after a loss smear or fail until the next key frame, seconds
// away: the receiver asks for one at once.
TEST_P(RecvBranchTest, ALostPacketAsksTheSenderForAKeyFrame)
{
    for (int i = 0; i < 10; ++i)
        push(stream_.frames[i]);
    ASSERT_TRUE(testsupport::waitForCount([&] { return counter_->pictures.load(); }, 10));
    EXPECT_EQ(keyFrameRequests_.load(), 0);
    for (int i = 11; i < int(stream_.frames.size()); ++i)
        push(stream_.frames[i]);
    EXPECT_TRUE(testsupport::waitForCount([&] { return keyFrameRequests_.load(); }, 1));
}

// A lost frame whose key frame does not come leaves the picture smeared on
// (the decoder conceals the loss and goes on painting): the sender is asked
// again every second of the stream while it lasts, and no more once a key
// frame mended it.
TEST_P(RecvBranchTest, ADamagedPictureAsksAgainEverySecondUntilAKeyFrameComes)
{
    stop();
    start(Content{}, 90, 120);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 10; ++i)
        push(stream_.frames[i]);
    ASSERT_TRUE(testsupport::waitForCount([&] { return counter_->pictures.load(); }, 10));
    ASSERT_EQ(keyFrameRequests_.load(), 0);
    // Frame 10 is lost; 11 to 89 span 2.6 s of the stream.
    for (int i = 11; i < 90; ++i)
        push(stream_.frames[i]);
    const auto smeared = testsupport::settledCount([&] { return counter_->pictures.load(); });
    ASSERT_TRUE(smeared);
    const int whileDamaged = keyFrameRequests_.load();
    EXPECT_GE(whileDamaged, 3);
    for (int i = 90; i < 120; ++i)
        push(stream_.frames[i]);
    ASSERT_TRUE(testsupport::waitForCount([&] { return counter_->pictures.load(); }, *smeared + 30));
    EXPECT_EQ(keyFrameRequests_.load(), whileDamaged) << "asked after the key frame mended the picture";
    EXPECT_LT(lastDifference(rawPicture(Content{}, 119), Content{}), kCodingLoss);
}

// A play that starts after the sender's key frame went by (it was sent before
// the play's transport was up) gets delta frames only: its first frame asks
// for a key frame, where waiting for more frames would lose half a second.
TEST_P(RecvBranchTest, AStreamWhoseFirstFrameIsNoKeyFrameAsksForOneAtOnce)
{
    push(stream_.frames[1]);
    EXPECT_TRUE(testsupport::waitForCount([&] { return keyFrameRequests_.load(); }, 1));
}

// A sender (a call's peer, a meeting member through the media server) states
// a picture of 16384x8192 in its key frame's parameter set, its slices still
// coding 320x180: a decoder would conceal the rest and paint 1.1 GB pictures,
// about a second of work each. It is never decoded: the stream's pictures
// stop, a key frame is asked for, and memory stays where it was; the
// sender's next key frame within the bound brings the pictures back.
TEST_P(RecvBranchTest, APictureLargerThanTheStreamMaySendIsNotDecodedAndAsksForAKeyFrame)
{
    stop();
    start(Content{"ball", 320, 180}, 10);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 10; ++i)
        push(stream_.frames[i]);
    ASSERT_TRUE(testsupport::waitForCount([&] { return counter_->pictures.load(); }, 10));
    const int asked = keyFrameRequests_.load();
    const long peakBefore = peakResidentKib();

    Packets oversized = withDeclaredSize(stream_.frames[10], 20, 12, 1024, 512);
    ASSERT_FALSE(HasFailure());
    push(oversized);
    for (GstBuffer* b : oversized)
        gst_buffer_unref(b);
    for (int i = 11; i < 14; ++i)
        push(stream_.frames[i]);
    EXPECT_TRUE(testsupport::waitForCount([&] { return keyFrameRequests_.load(); }, asked + 1));

    for (int i = 20; i < 25; ++i)
        push(stream_.frames[i]);
    ASSERT_TRUE(testsupport::waitForCount([&] { return counter_->pictures.load(); }, 15));
    const auto painted = testsupport::settledCount([&] { return counter_->pictures.load(); });
    EXPECT_EQ(painted, 15) << "pictures of the frames over the bound were painted";
    EXPECT_LT(peakResidentKib() - peakBefore, 64 * 1024) << "KiB more at the peak";
    EXPECT_LT(lastDifference(rawPicture(Content{"ball", 320, 180}, 24), Content{"ball", 320, 180}), kCodingLoss);
}

INSTANTIATE_TEST_SUITE_P(Decoders, RecvBranchTest, ::testing::Values("zth264dec", "avdec_h264", "openh264dec"),
                         [](const auto& info) {
                             const std::string name = info.param;
                             return name == "zth264dec" ? "Own" : name == "avdec_h264" ? "Ffmpeg" : "OpenH264";
                         });

} // namespace
