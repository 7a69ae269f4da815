#include "media/CameraVideoCapturer.h"
#include "webrtc/GstInit.h"

#include "media/CameraVideoCapturerDelegate.h"
#include "media/CaptureDevice.h"
#include "media/GstCaptureDeviceProvider.h"
#include "media/GstVideoBuffers.h"
#include "media/SerialQueueRelease.h"

#include "core/Log.h"
#include "runtime/Clock.h"
#include "webrtc/VideoSource.h"

#include <gst/app/gstappsink.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Set while a frame is being handed on from a streaming thread, which must
// not stop its own pipeline.
thread_local bool tOnStreamingThread = false;

GstElement* makeSource(const CaptureDevice& device)
{
    if (device.nativeDevice)
        return gst_device_create_element(static_cast<GstDevice*>(device.nativeDevice.get()), nullptr);
    if (device.sourceFactory.isEmpty())
        return nullptr;
    GstElement* source = gst_element_factory_make(device.sourceFactory.toUtf8().constData(), nullptr);
    if (!source)
        return nullptr;
    for (const auto& [key, value] : device.sourceProperties) {
        const QByteArray name = key.toUtf8();
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), name.constData()))
            gst_util_set_object_arg(G_OBJECT(source), name.constData(), value.toUtf8().constData());
    }
    return source;
}

GstCaps* capsOf(const CaptureDeviceFormat& format)
{
    if (format.pixelFormat == QLatin1String("MJPG"))
        return gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, format.width, "height", G_TYPE_INT,
                                   format.height, nullptr);
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format.pixelFormat.toUtf8().constData(),
                               "width", G_TYPE_INT, format.width, "height", G_TYPE_INT, format.height, nullptr);
}

} // namespace

struct CameraVideoCapturer::Impl {
    std::shared_ptr<CaptureDeviceProvider> provider;
    std::shared_ptr<rtc::VideoSource> session = std::make_shared<rtc::VideoSource>();
    std::atomic<bool> running{false};

    // Delegate, mirror and the mirror element.
    mutable std::mutex mutex;
    std::weak_ptr<CameraVideoCapturerDelegate> delegate;
    bool mirrored = false;
    GstElement* flip = nullptr;

    // The capture queue only.
    GstElement* pipeline = nullptr;

    // How the current start is going.
    std::mutex startMutex;
    std::condition_variable startCv;
    bool gotFrame = false;
    std::optional<QString> startError;

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        rtc::VideoFrame frame;
        frame.buffer = gstvideo::wrapSample(sample);
        gst_sample_unref(sample);
        if (!frame.buffer)
            return GST_FLOW_OK;
        frame.timestampNs = rt::now().toMSecsSinceEpoch() * 1'000'000;
        {
            std::lock_guard lock(self->startMutex);
            self->gotFrame = true;
        }
        self->startCv.notify_all();
        std::shared_ptr<CameraVideoCapturerDelegate> delegate;
        {
            std::lock_guard lock(self->mutex);
            delegate = self->delegate.lock();
        }
        tOnStreamingThread = true;
        self->session->pushFrame(frame);
        if (delegate)
            delegate->capturerDidCaptureVideoFrame(frame);
        delegate.reset();
        tOnStreamingThread = false;
        return GST_FLOW_OK;
    }

    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data)
    {
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
            return GST_BUS_PASS;
        auto* self = static_cast<Impl*>(data);
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString text = QString::fromUtf8(error ? error->message : "camera error");
        g_clear_error(&error);
        logWarning(QStringLiteral("camera capture error: %1").arg(text));
        {
            std::lock_guard lock(self->startMutex);
            if (!self->startError)
                self->startError = text;
        }
        self->startCv.notify_all();
        return GST_BUS_PASS;
    }

    void teardown(const std::shared_ptr<Impl>& keep)
    {
        GstElement* old = pipeline;
        pipeline = nullptr;
        running = false;
        {
            std::lock_guard lock(mutex);
            flip = nullptr;
        }
        if (!old)
            return;
        auto stop = [old, keep] {
            (void)keep; // the pipeline's callbacks point at this object
            gst_element_set_state(old, GST_STATE_NULL);
            gst_object_unref(old);
        };
        if (tOnStreamingThread)
            std::thread(stop).detach();
        else
            stop();
    }

    std::optional<QString> start(const std::shared_ptr<Impl>& keep, const CaptureDevice& device,
                                 const CaptureDeviceFormat& format, std::int64_t fps)
    {
        teardown(keep);
        rtc::gst::ensureInit();
        GstElement* bin = gst_pipeline_new("camera-capture");
        GstElement* source = makeSource(device);
        GstElement* shape = gst_element_factory_make("capsfilter", nullptr);
        const bool jpeg = format.pixelFormat == QLatin1String("MJPG");
        GstElement* decode = jpeg ? gst_element_factory_make("jpegdec", nullptr) : nullptr;
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* rate = gst_element_factory_make("videorate", nullptr);
        GstElement* raw = gst_element_factory_make("capsfilter", nullptr);
        GstElement* mirror = gst_element_factory_make("videoflip", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!bin || !source || !shape || (jpeg && !decode) || !convert || !rate || !raw || !mirror || !sink) {
            for (GstElement* e : {bin, source, shape, decode, convert, rate, raw, mirror, sink})
                if (e)
                    gst_object_unref(e);
            return QStringLiteral("The camera could not be opened");
        }
        GstCaps* caps = capsOf(format);
        g_object_set(shape, "caps", caps, nullptr);
        gst_caps_unref(caps);
        g_object_set(rate, "drop-only", TRUE, nullptr);
        if (fps > 0)
            g_object_set(rate, "max-rate", gint(std::min<std::int64_t>(fps, G_MAXINT)), nullptr);
        GstCaps* i420 = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr);
        g_object_set(raw, "caps", i420, nullptr);
        gst_caps_unref(i420);
        g_object_set(sink, "sync", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Impl::onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);

        gst_bin_add_many(GST_BIN(bin), source, shape, convert, rate, raw, mirror, sink, nullptr);
        bool linked = false;
        if (decode) {
            gst_bin_add(GST_BIN(bin), decode);
            linked = gst_element_link_many(source, shape, decode, convert, rate, raw, mirror, sink, nullptr);
        } else {
            linked = gst_element_link_many(source, shape, convert, rate, raw, mirror, sink, nullptr);
        }
        if (!linked) {
            gst_object_unref(bin);
            return QStringLiteral("The camera does not offer the chosen format");
        }
        GstBus* bus = gst_element_get_bus(bin);
        gst_bus_set_sync_handler(bus, &Impl::onBusMessage, this, nullptr);
        gst_object_unref(bus);
        {
            std::lock_guard lock(mutex);
            flip = mirror;
            g_object_set(mirror, "video-direction",
                         mirrored ? GST_VIDEO_ORIENTATION_HORIZ : GST_VIDEO_ORIENTATION_IDENTITY, nullptr);
        }
        {
            std::lock_guard lock(startMutex);
            gotFrame = false;
            startError.reset();
        }
        pipeline = bin;
        running = true;
        if (gst_element_set_state(bin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            std::optional<QString> error;
            {
                std::lock_guard lock(startMutex);
                error = startError;
            }
            teardown(keep);
            return error.value_or(QStringLiteral("The camera could not be started"));
        }
        std::unique_lock lock(startMutex);
        startCv.wait_for(lock, std::chrono::milliseconds(kStartWaitMs), [this] { return gotFrame || startError; });
        if (startError && !gotFrame) {
            const QString error = *startError;
            lock.unlock();
            teardown(keep);
            return error;
        }
        return std::nullopt;
    }
};

CameraVideoCapturer::CameraVideoCapturer(std::shared_ptr<CaptureDeviceProvider> provider)
    : impl_(std::make_shared<Impl>()), queue_(std::make_unique<rt::SerialQueue>(QStringLiteral("camera.capture")))
{
    impl_->provider = provider ? std::move(provider) : std::make_shared<GstCaptureDeviceProvider>();
}

CameraVideoCapturer::~CameraVideoCapturer()
{
    queue_->async([impl = impl_] { impl->teardown(impl); });
    if (tOnStreamingThread) {
        // The queue's stop waits for this very thread: wait elsewhere.
        std::thread([queue = std::move(queue_)]() mutable { queue.reset(); }).detach();
        return;
    }
    releaseSerialQueue(std::move(queue_));
}

void CameraVideoCapturer::setDelegate(std::weak_ptr<CameraVideoCapturerDelegate> delegate)
{
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
}

std::vector<std::shared_ptr<CaptureDevice>> CameraVideoCapturer::captureDevices() const
{
    return impl_->provider->captureDevices();
}

std::vector<CaptureDeviceFormat> CameraVideoCapturer::supportedFormatsForDevice(const CaptureDevice& device)
{
    return device.formats;
}

bool CameraVideoCapturer::isPreferredOutputPixelFormat(const QString& pixelFormat)
{
    return pixelFormat == QLatin1String("NV12") || pixelFormat == QLatin1String("YUY2");
}

std::shared_ptr<rtc::VideoSource> CameraVideoCapturer::captureSession() const
{
    return impl_->session;
}

bool CameraVideoCapturer::isRunning() const
{
    return impl_->running.load();
}

void CameraVideoCapturer::startCaptureWithDevice(std::shared_ptr<CaptureDevice> device,
                                                 const CaptureDeviceFormat& format, std::int64_t fps,
                                                 StartCompletion completion)
{
    if (!device) {
        completeWithError(std::move(completion), QStringLiteral("No camera"));
        return;
    }
    queue_->async([impl = impl_, device = std::move(device), format, fps, completion = std::move(completion)] {
        const auto error = impl->start(impl, *device, format, fps);
        if (completion)
            completion(error);
    });
}

void CameraVideoCapturer::stopCapture(StopCompletion completion)
{
    queue_->async([impl = impl_, completion = std::move(completion)] {
        impl->teardown(impl);
        if (completion)
            completion();
    });
}

void CameraVideoCapturer::completeWithError(StartCompletion completion, const QString& error)
{
    if (!completion)
        return;
    queue_->async([completion = std::move(completion), error] { completion(error); });
}

void CameraVideoCapturer::flush()
{
    queue_->sync([] {});
}

int CameraVideoCapturer::connectionCount() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->flip ? 1 : 0;
}

void CameraVideoCapturer::setMirrored(bool mirrored)
{
    std::lock_guard lock(impl_->mutex);
    impl_->mirrored = mirrored;
    if (impl_->flip)
        g_object_set(impl_->flip, "video-direction",
                     mirrored ? GST_VIDEO_ORIENTATION_HORIZ : GST_VIDEO_ORIENTATION_IDENTITY, nullptr);
}

bool CameraVideoCapturer::isMirrored() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->mirrored;
}
