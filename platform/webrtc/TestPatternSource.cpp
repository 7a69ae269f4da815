#include "webrtc/TestPatternSource.h"

#include "webrtc/EngineLog.h"
#include "webrtc/GstSupport.h"
#include "webrtc/VideoSource.h"

#include <gst/app/gstappsink.h>

#include <string>

namespace rtc {

struct TestPatternSource::Impl {
    std::shared_ptr<VideoSource> target;
    int width = 0;
    int height = 0;
    int fps = 0;
    Pattern pattern = Pattern::Ball;
    GstElement* pipeline = nullptr;

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstVideoInfo info;
        GstCaps* caps = gst_sample_get_caps(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (caps && buffer && gst_video_info_from_caps(&info, caps)) {
            if (auto fb = gst::GstFrameBuffer::create(buffer, info)) {
                VideoFrame frame;
                frame.buffer = std::move(fb);
                frame.timestampNs = std::int64_t(GST_BUFFER_PTS(buffer));
                self->target->pushFrame(frame);
            }
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
};

TestPatternSource::TestPatternSource(std::shared_ptr<VideoSource> target, int width, int height, int fps,
                                     Pattern pattern)
    : impl_(std::make_unique<Impl>())
{
    impl_->pattern = pattern;
    impl_->target = std::move(target);
    impl_->width = width;
    impl_->height = height;
    impl_->fps = fps;
}

TestPatternSource::~TestPatternSource()
{
    stop();
}

bool TestPatternSource::start()
{
    if (impl_->pipeline)
        return true;
    gst::ensureInit();
    // A zone plate moving in time: every frequency, changing every frame.
    const std::string source = impl_->pattern == Pattern::Camera
                                   ? "videotestsrc is-live=true pattern=zone-plate kx2=20 ky2=20 kt=1 kxt=2"
                                   : "videotestsrc is-live=true pattern=ball";
    const std::string desc = source + " ! video/x-raw,format=I420,width=" +
                             std::to_string(impl_->width) + ",height=" + std::to_string(impl_->height) +
                             ",framerate=" + std::to_string(impl_->fps) + "/1 ! appsink name=out sync=false max-buffers=2 drop=true";
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(desc.c_str(), &err);
    if (!pipeline) {
        log(LogLevel::Error, std::string("test pattern could not be built: ") + (err ? err->message : "?"));
        g_clear_error(&err);
        return false;
    }
    g_clear_error(&err);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstAppSinkCallbacks cbs{};
    cbs.new_sample = &Impl::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(out), &cbs, impl_.get(), nullptr);
    gst_object_unref(out);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return false;
    }
    impl_->pipeline = pipeline;
    return true;
}

void TestPatternSource::stop()
{
    if (!impl_->pipeline)
        return;
    // Synchronous: the callbacks point at this object.
    gst_element_set_state(impl_->pipeline, GST_STATE_NULL);
    gst_object_unref(impl_->pipeline);
    impl_->pipeline = nullptr;
}

bool TestPatternSource::isRunning() const
{
    return impl_->pipeline != nullptr;
}

} // namespace rtc
