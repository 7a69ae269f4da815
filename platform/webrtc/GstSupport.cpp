#include "webrtc/GstSupport.h"

#include "webrtc/EngineLog.h"
#include "webrtc/GstH264Decoder.h"

#include "runtime/SerialQueue.h"

#include <malloc.h>

#include <atomic>
#include <mutex>

namespace rtc::gst {

void ensureInit()
{
    static std::once_flag once;
    // gst_init waits while another thread initialises; gst_is_initialized()
    // already says yes before that thread has read the plugin registry.
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

rt::SerialQueue& signalingQueue()
{
    // Lives for the process: observers may still be queued at exit.
    static auto* q = new rt::SerialQueue(QStringLiteral("webrtc.signaling"));
    return *q;
}

rt::SerialQueue& teardownQueue()
{
    static auto* q = new rt::SerialQueue(QStringLiteral("webrtc.teardown"));
    return *q;
}

rt::SerialQueue& restartQueue()
{
    static auto* q = new rt::SerialQueue(QStringLiteral("webrtc.ice-restart"));
    return *q;
}

namespace {

std::atomic<int> pendingReleases{0};

// Once the last queued pipeline is down, hands the heap's free pages back
// to the system: a finished meeting or call leaves its buffers' memory.
void releaseDone()
{
    if (pendingReleases.fetch_sub(1) == 1)
        malloc_trim(0);
}

} // namespace

namespace {

void logMessage(GstMessage* msg, const char* what)
{
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(msg) == GST_MESSAGE_WARNING) {
        GError* err = nullptr;
        gchar* dbg = nullptr;
        const bool error = GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR;
        if (error)
            gst_message_parse_error(msg, &err, &dbg);
        else
            gst_message_parse_warning(msg, &err, &dbg);
        log(error ? LogLevel::Error : LogLevel::Warning,
            std::string(what) + ": " + (err ? err->message : "unknown") + " (" + GST_OBJECT_NAME(msg->src) + ")");
        g_clear_error(&err);
        g_free(dbg);
    }
}

GstBusSyncReply logBusMessage(GstBus*, GstMessage* msg, gpointer data)
{
    logMessage(msg, static_cast<const char*>(data));
    // A dropped message is ours to free: it holds its source element.
    gst_message_unref(msg);
    return GST_BUS_DROP;
}

struct FailureWatch {
    std::string what;
    std::function<void()> failed;
};

GstBusSyncReply watchFailure(GstBus*, GstMessage* msg, gpointer data)
{
    const auto* watch = static_cast<const FailureWatch*>(data);
    logMessage(msg, watch->what.c_str());
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR && watch->failed)
        watch->failed();
    gst_message_unref(msg);
    return GST_BUS_DROP;
}

} // namespace

void watchBus(GstElement* pipeline, const char* what)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, logBusMessage, g_strdup(what), g_free);
    gst_object_unref(bus);
}

void watchBus(GstElement* pipeline, const char* what, std::function<void()> failed)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, watchFailure, new FailureWatch{what, std::move(failed)},
                             [](gpointer data) { delete static_cast<FailureWatch*>(data); });
    gst_object_unref(bus);
}

void releasePipeline(GstElement* pipeline, std::function<void()> after)
{
    ++pendingReleases;
    auto task = [pipeline, after = std::move(after)] {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
        if (after)
            after();
        releaseDone();
    };
    if (teardownQueue().isCurrent())
        task();
    else if (!teardownQueue().async(task))
        task();
}

GstVideoFormat toGstFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::I420: return GST_VIDEO_FORMAT_I420;
    case PixelFormat::NV12: return GST_VIDEO_FORMAT_NV12;
    case PixelFormat::YUY2: return GST_VIDEO_FORMAT_YUY2;
    case PixelFormat::BGRx: return GST_VIDEO_FORMAT_BGRx;
    case PixelFormat::RGBx: return GST_VIDEO_FORMAT_RGBx;
    case PixelFormat::BGRA: return GST_VIDEO_FORMAT_BGRA;
    case PixelFormat::RGBA: return GST_VIDEO_FORMAT_RGBA;
    }
    return GST_VIDEO_FORMAT_UNKNOWN;
}

bool fromGstFormat(GstVideoFormat in, PixelFormat& out)
{
    switch (in) {
    case GST_VIDEO_FORMAT_I420: out = PixelFormat::I420; return true;
    case GST_VIDEO_FORMAT_NV12: out = PixelFormat::NV12; return true;
    case GST_VIDEO_FORMAT_YUY2: out = PixelFormat::YUY2; return true;
    case GST_VIDEO_FORMAT_BGRx: out = PixelFormat::BGRx; return true;
    case GST_VIDEO_FORMAT_RGBx: out = PixelFormat::RGBx; return true;
    case GST_VIDEO_FORMAT_BGRA: out = PixelFormat::BGRA; return true;
    case GST_VIDEO_FORMAT_RGBA: out = PixelFormat::RGBA; return true;
    default: return false;
    }
}

std::shared_ptr<GstFrameBuffer> GstFrameBuffer::create(GstBuffer* buffer, const GstVideoInfo& info)
{
    PixelFormat format;
    if (!buffer || !fromGstFormat(GST_VIDEO_INFO_FORMAT(&info), format))
        return nullptr;
    std::shared_ptr<GstFrameBuffer> out(new GstFrameBuffer());
    GstVideoInfo copy = info;
    if (!gst_video_frame_map(&out->frame_, &copy, buffer, GST_MAP_READ))
        return nullptr;
    out->buffer_ = gst_buffer_ref(buffer);
    out->format_ = format;
    return out;
}

GstFrameBuffer::~GstFrameBuffer()
{
    if (buffer_) {
        gst_video_frame_unmap(&frame_);
        gst_buffer_unref(buffer_);
    }
}

const std::uint8_t* GstFrameBuffer::plane(int index) const
{
    if (index < 0 || index >= planeCount())
        return nullptr;
    return static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame_, index));
}

int GstFrameBuffer::stride(int index) const
{
    if (index < 0 || index >= planeCount())
        return 0;
    return GST_VIDEO_FRAME_PLANE_STRIDE(&frame_, index);
}

GstBuffer* bufferForFrame(const VideoFrame& frame, GstVideoInfo& info)
{
    const auto& vb = frame.buffer;
    if (!vb || vb->width() <= 0 || vb->height() <= 0)
        return nullptr;
    if (auto* g = dynamic_cast<const GstFrameBuffer*>(vb.get())) {
        info = g->info();
        return gst_buffer_ref(g->buffer());
    }
    gst_video_info_set_format(&info, toGstFormat(vb->format()), guint(vb->width()), guint(vb->height()));
    // Describe the caller's planes as they are laid out in memory.
    const int planes = vb->planeCount();
    GstBuffer* buffer = gst_buffer_new();
    gsize offsets[GST_VIDEO_MAX_PLANES] = {};
    gint strides[GST_VIDEO_MAX_PLANES] = {};
    for (int i = 0; i < planes; ++i) {
        const std::size_t size = VideoFrameBuffer::planeSize(vb->format(), vb->height(), i, vb->stride(i));
        auto* keep = new std::shared_ptr<const VideoFrameBuffer>(vb);
        GstMemory* mem = gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(vb->plane(i)), size, 0,
                                                size, keep, [](gpointer p) {
                                                    delete static_cast<std::shared_ptr<const VideoFrameBuffer>*>(p);
                                                });
        offsets[i] = gst_buffer_get_size(buffer);
        strides[i] = vb->stride(i);
        gst_buffer_append_memory(buffer, mem);
    }
    for (int i = 0; i < planes; ++i) {
        info.offset[i] = offsets[i];
        info.stride[i] = strides[i];
    }
    info.size = gst_buffer_get_size(buffer);
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(&info),
                                   GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), guint(planes), info.offset,
                                   info.stride);
    return buffer;
}

std::string structureToString(const GstStructure* s)
{
    if (!s)
        return {};
    gchar* text = gst_structure_to_string(s);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

GstPadProbeReturn countBuffers(GstPad*, GstPadProbeInfo* info, gpointer counter)
{
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        static_cast<std::atomic<std::int64_t>*>(counter)->fetch_add(1);
    return GST_PAD_PROBE_OK;
}

const char* h264Decoder()
{
    static const char* const name = [] {
        ensureInit();
#ifdef ZT_HAVE_AVCODEC
        if (const char* own = registerH264Decoder())
            return own;
#endif
        GstElementFactory* f = gst_element_factory_find("openh264dec");
        if (!f)
            return "avdec_h264";
        gst_object_unref(f);
        return "openh264dec";
    }();
    return name;
}

void countRunningTimeFromNow(GstElement* pipeline)
{
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline, gst_clock_get_time(clock));
    gst_object_unref(clock);
}

std::optional<std::chrono::microseconds> sinceStamped(GstElement* sink, GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || !segment || segment->format != GST_FORMAT_TIME)
        return std::nullopt;
    const guint64 running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    GstClock* clock = gst_element_get_clock(sink);
    if (!clock || !GST_CLOCK_TIME_IS_VALID(running)) {
        if (clock)
            gst_object_unref(clock);
        return std::nullopt;
    }
    const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(sink);
    gst_object_unref(clock);
    return std::chrono::microseconds((std::int64_t(now) - std::int64_t(running)) / 1000);
}

void setUpLiveDecoder(GstElement* decoder)
{
    GObjectClass* cls = G_OBJECT_GET_CLASS(decoder);
    if (g_object_class_find_property(cls, "max-threads"))
        g_object_set(decoder, "max-threads", 1, nullptr);
    if (g_object_class_find_property(cls, "thread-type"))
        gst_util_set_object_arg(G_OBJECT(decoder), "thread-type", "slice");
    // Strict compliance would size a reorder delay from the stream's level.
    if (g_object_class_find_property(cls, "std-compliance"))
        gst_util_set_object_arg(G_OBJECT(decoder), "std-compliance", "normal");
}

} // namespace rtc::gst
