// The receive branch of H.264 with each installed decoder, fed RTP packets
// coded in the test: pictures come out as their frames go in, as they were
// coded, and a lost packet asks the sender for a key frame.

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

// `count` frames of `content`: one key frame, then delta frames only, as the
// sender's encoder makes them for seconds on end.
void codeStream(int count, const Content& content, CodedStream& out)
{
    const std::string desc = "videotestsrc pattern=" + std::string(content.pattern) +
                             " num-buffers=" + std::to_string(count) + " ! " + content.caps() +
                             " ! openh264enc gop-size=1000 ! "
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

// The first picture of `content` as BGRx rows, `width` * 4 bytes each.
std::vector<std::uint8_t> rawPicture(const Content& content)
{
    const std::string desc = "videotestsrc pattern=" + std::string(content.pattern) + " num-buffers=1 ! " +
                             content.caps() + " ! videoconvert ! video/x-raw,format=BGRx ! appsink name=sink";
    GstElement* pipeline = gst_parse_launch(desc.c_str(), nullptr);
    if (!pipeline)
        return {};
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<std::uint8_t> rows;
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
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

// A receive branch behind an application source that plays the sender's part.
class RecvBranchTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        gst::ensureInit();
        for (const char* name : {GetParam(), "openh264enc"}) {
            GstElementFactory* f = gst_element_factory_find(name);
            if (!f)
                GTEST_SKIP() << name << " is not installed";
            gst_object_unref(f);
        }
        start(Content{});
    }

    void start(const Content& content)
    {
        codeStream(30, content, stream_);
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

    void push(const Packets& frame)
    {
        for (GstBuffer* b : frame)
            ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(source_), gst_buffer_copy(b)), GST_FLOW_OK);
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
    std::lock_guard lock(counter_->mutex);
    const auto& picture = counter_->last.buffer;
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->format(), PixelFormat::BGRx);
    ASSERT_EQ(picture->width(), bars.width);
    ASSERT_EQ(picture->height(), bars.height);
    // Coding loses a little everywhere and more at the bars' edges.
    long long difference = 0;
    for (int y = 0; y < bars.height; ++y) {
        const std::uint8_t* row = picture->plane(0) + std::size_t(y) * picture->stride(0);
        for (int x = 0; x < bars.width; ++x)
            for (int c = 0; c < 3; ++c)
                difference += std::abs(int(row[x * 4 + c]) - int(expected[(std::size_t(y) * bars.width + x) * 4 + c]));
    }
    EXPECT_LT(double(difference) / (bars.width * bars.height * 3), 6.0);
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

INSTANTIATE_TEST_SUITE_P(Decoders, RecvBranchTest, ::testing::Values("avdec_h264", "openh264dec"),
                         [](const auto& info) {
                             return std::string(info.param) == "avdec_h264" ? "Ffmpeg" : "OpenH264";
                         });

} // namespace
