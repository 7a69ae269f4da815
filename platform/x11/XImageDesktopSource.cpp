#include "x11/XImageDesktopSource.h"
#include "webrtc/GstInit.h"

#include "x11/DisplayConnection.h"

#include "runtime/Clock.h"

#include <QDebug>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <mutex>

namespace x11 {

namespace {

bool pixelFormatOf(GstVideoFormat format, rtc::PixelFormat& out)
{
    switch (format) {
    case GST_VIDEO_FORMAT_BGRx: out = rtc::PixelFormat::BGRx; return true;
    case GST_VIDEO_FORMAT_BGRA: out = rtc::PixelFormat::BGRA; return true;
    case GST_VIDEO_FORMAT_RGBx: out = rtc::PixelFormat::RGBx; return true;
    case GST_VIDEO_FORMAT_RGBA: out = rtc::PixelFormat::RGBA; return true;
    default: return false;
    }
}

// Even sides, no larger than the bound, aspect kept.
QSize fitWithin(QSize size, int maxWidth, int maxHeight)
{
    if (size.width() <= maxWidth && size.height() <= maxHeight)
        return QSize(size.width() & ~1, size.height() & ~1);
    const QSize scaled = size.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio);
    return QSize(std::max(2, scaled.width() & ~1), std::max(2, scaled.height() & ~1));
}

} // namespace

struct XImageDesktopSource::Impl {
    QString displayName;
    std::mutex mutex; // start, switch and stop
    std::unique_ptr<DisplayConnection> connection;
    GstElement* pipeline = nullptr;
    std::atomic<bool> fluency{false};

    std::mutex handlerMutex;
    std::shared_ptr<FrameHandler> handler;

    std::shared_ptr<FrameHandler> currentHandler()
    {
        std::lock_guard lock(handlerMutex);
        return handler;
    }

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        auto handler = self->currentHandler();
        GstVideoInfo info;
        GstCaps* caps = gst_sample_get_caps(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        rtc::PixelFormat format;
        if (handler && *handler && caps && buffer && gst_video_info_from_caps(&info, caps) &&
            pixelFormatOf(GST_VIDEO_INFO_FORMAT(&info), format)) {
            auto* mapped = new GstVideoFrame;
            if (gst_video_frame_map(mapped, &info, buffer, GST_MAP_READ)) {
                const std::uint8_t* planes[1] = {static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(mapped, 0))};
                const int strides[1] = {GST_VIDEO_FRAME_PLANE_STRIDE(mapped, 0)};
                // The pixels stay in the captured buffer until the last user lets go.
                auto wrapped = rtc::VideoFrameBuffer::wrap(format, GST_VIDEO_FRAME_WIDTH(mapped),
                                                           GST_VIDEO_FRAME_HEIGHT(mapped), planes, strides, [mapped] {
                                                               gst_video_frame_unmap(mapped);
                                                               delete mapped;
                                                           });
                if (wrapped) {
                    rtc::VideoFrame frame;
                    frame.buffer = std::move(wrapped);
                    frame.timestampNs = rt::now().toMSecsSinceEpoch() * 1'000'000;
                    (*handler)(frame);
                }
            } else {
                delete mapped;
            }
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer)
    {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            qWarning("desktop capture stopped: %s", error ? error->message : "unknown error");
            g_clear_error(&error);
        }
        return GST_BUS_PASS;
    }

    bool ensureConnection()
    {
        if (!connection)
            connection = DisplayConnection::open(displayName);
        return connection != nullptr;
    }

    void teardown()
    {
        if (!pipeline)
            return;
        // Synchronous: the sample callback points at this object.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        pipeline = nullptr;
    }

    // A target that cannot be captured leaves the running capture alone.
    int run(const CaptureTarget& target)
    {
        if (!ensureConnection())
            return kCaptureFailed;
        const auto rect = connection->targetRect(target);
        if (!rect)
            return kNoSuchSource;
        teardown();
        rtc::gst::ensureInit();

        GstElement* bin = gst_pipeline_new("desktop-capture");
        GstElement* source = gst_element_factory_make("ximagesrc", nullptr);
        GstElement* rate = gst_element_factory_make("capsfilter", nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* scale = gst_element_factory_make("videoscale", nullptr);
        GstElement* shape = gst_element_factory_make("capsfilter", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!bin || !source || !rate || !convert || !scale || !shape || !sink) {
            for (GstElement* e : {bin, source, rate, convert, scale, shape, sink})
                if (e)
                    gst_object_unref(e);
            qWarning("desktop capture needs ximagesrc, videoconvert and videoscale");
            return kCaptureFailed;
        }

        const QByteArray display = connection->name().toUtf8();
        g_object_set(source, "display-name", display.constData(), "show-pointer", FALSE, "use-damage", FALSE,
                     nullptr);
        if (target.isScreen) {
            g_object_set(source, "startx", guint(rect->x()), "starty", guint(rect->y()), "endx",
                         guint(rect->x() + rect->width() - 1), "endy", guint(rect->y() + rect->height() - 1), nullptr);
        } else {
            g_object_set(source, "xid", guint64(target.id), nullptr);
        }

        const bool smooth = fluency.load();
        GstCaps* rateCaps = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION,
                                                smooth ? kFluencyFps : kDetailFps, 1, nullptr);
        g_object_set(rate, "caps", rateCaps, nullptr);
        gst_caps_unref(rateCaps);
        GstCaps* outCaps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
        if (smooth) {
            const QSize size = fitWithin(rect->size(), kFluencyMaxWidth, kFluencyMaxHeight);
            gst_caps_set_simple(outCaps, "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(),
                                nullptr);
        }
        g_object_set(shape, "caps", outCaps, nullptr);
        gst_caps_unref(outCaps);
        g_object_set(sink, "sync", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Impl::onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);

        gst_bin_add_many(GST_BIN(bin), source, rate, convert, scale, shape, sink, nullptr);
        if (!gst_element_link_many(source, rate, convert, scale, shape, sink, nullptr)) {
            gst_object_unref(bin);
            return kCaptureFailed;
        }
        GstBus* bus = gst_element_get_bus(bin);
        gst_bus_set_sync_handler(bus, &Impl::onBusMessage, nullptr, nullptr);
        gst_object_unref(bus);

        pipeline = bin;
        if (gst_element_set_state(bin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            teardown();
            return kCaptureFailed;
        }
        return kOk;
    }
};

XImageDesktopSource::XImageDesktopSource(QString displayName) : impl_(std::make_unique<Impl>())
{
    impl_->displayName = std::move(displayName);
}

XImageDesktopSource::~XImageDesktopSource()
{
    std::lock_guard lock(impl_->mutex);
    impl_->teardown();
}

void XImageDesktopSource::setFrameHandler(FrameHandler handler)
{
    auto next = std::make_shared<FrameHandler>(std::move(handler));
    std::lock_guard lock(impl_->handlerMutex);
    impl_->handler = std::move(next);
}

int XImageDesktopSource::start(const CaptureTarget& target)
{
    std::lock_guard lock(impl_->mutex);
    return impl_->run(target);
}

int XImageDesktopSource::select(const CaptureTarget& target)
{
    std::lock_guard lock(impl_->mutex);
    if (!impl_->pipeline)
        return kNotCapturing;
    return impl_->run(target);
}

int XImageDesktopSource::stop()
{
    std::lock_guard lock(impl_->mutex);
    impl_->teardown();
    return kOk;
}

void XImageDesktopSource::setFluencyPreferred(bool fluency)
{
    impl_->fluency = fluency;
}

bool XImageDesktopSource::isCapturing() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->pipeline != nullptr;
}

} // namespace x11
