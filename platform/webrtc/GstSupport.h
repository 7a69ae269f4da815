#pragma once

// Engine internals shared by the GStreamer-backed parts. Not for use outside
// this folder: it pulls in GStreamer headers.

#include "webrtc/GstInit.h"
#include "webrtc/VideoFrame.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rt {
class SerialQueue;
}

namespace rtc::gst {

// Serial queue on which every observer and completion of the engine runs.
rt::SerialQueue& signalingQueue();
// Serial queue that stops and releases pipelines, off every streaming thread.
rt::SerialQueue& teardownQueue();
// Serial queue on which ICE agents restart: a restart waits for the agent's
// lock, which its own threads may hold for long.
rt::SerialQueue& restartQueue();
// Logs the errors and warnings on `pipeline`'s bus, prefixed with `what`,
// and drops every message.
void watchBus(GstElement* pipeline, const char* what);
// As above; `failed` runs on the streaming thread that posts an error.
void watchBus(GstElement* pipeline, const char* what, std::function<void()> failed);
// Hands `pipeline` (one reference) to the teardown queue: state NULL, unref.
// `after` runs on that queue once the pipeline is down.
void releasePipeline(GstElement* pipeline, std::function<void()> after = {});

GstVideoFormat toGstFormat(PixelFormat format);
bool fromGstFormat(GstVideoFormat in, PixelFormat& out);

// A frame buffer over a GstBuffer (mapped for its lifetime).
class GstFrameBuffer final : public VideoFrameBuffer {
public:
    // Takes a new reference to `buffer`; nullptr when it cannot be mapped.
    static std::shared_ptr<GstFrameBuffer> create(GstBuffer* buffer, const GstVideoInfo& info);
    ~GstFrameBuffer() override;

    PixelFormat format() const override { return format_; }
    int width() const override { return GST_VIDEO_FRAME_WIDTH(&frame_); }
    int height() const override { return GST_VIDEO_FRAME_HEIGHT(&frame_); }
    int planeCount() const override { return int(GST_VIDEO_FRAME_N_PLANES(&frame_)); }
    const std::uint8_t* plane(int index) const override;
    int stride(int index) const override;

    GstBuffer* buffer() const { return buffer_; }
    const GstVideoInfo& info() const { return frame_.info; }

private:
    GstFrameBuffer() = default;
    GstBuffer* buffer_ = nullptr;
    GstVideoFrame frame_{};
    PixelFormat format_ = PixelFormat::I420;
};

// A GstBuffer carrying the pixels of `frame` (a reference for GStreamer-made
// frames, else a wrapper that keeps the frame alive). Fills `info`.
GstBuffer* bufferForFrame(const VideoFrame& frame, GstVideoInfo& info);

// Connects `handler` to `signal` of `instance` with a heap copy of `data`
// freed when the handler is disconnected or the instance is finalised.
template <typename T>
gulong connectWithData(gpointer instance, const char* signal, GCallback handler, const T& data)
{
    return g_signal_connect_data(instance, signal, handler, new T(data),
                                 [](gpointer p, GClosure*) { delete static_cast<T*>(p); }, GConnectFlags(0));
}

std::string structureToString(const GstStructure* s);

// The element that decodes received H.264: the engine's own over libavcodec
// where the build has it (the cheapest per received stream), else OpenH264's,
// whose plugin the encoder loads anyway, else FFmpeg's. FFmpeg's plugin brings
// about a hundred libraries (some 25 MiB of the process, 6 MiB of it
// anonymous, and 0.2 s to load) for all its codecs.
const char* h264Decoder();
// Sets a video decoder up for live pictures: decoded on the calling thread,
// one at a time (frame threads hold back a picture per thread), and never
// held back for reordering a live stream does not use.
void setUpLiveDecoder(GstElement* decoder);

// Running time of `pipeline` counts from now, on the system clock, for every
// element from the moment it is added. An appsrc stamps what it is handed
// with the clock and base time it has at that moment; left to itself, a
// pipeline going to PLAYING hands its elements the clock before their base
// time, and a buffer handed over in between carries the whole clock time as
// its running time, which webrtcbin's input then waits for (hours).
void countRunningTimeFromNow(GstElement* pipeline);

// How long ago, on `sink`'s clock, the first sample of `sample` was stamped
// (its running time): none without a clock or a stamp.
std::optional<std::chrono::microseconds> sinceStamped(GstElement* sink, GstSample* sample);

// Pad probe that counts buffers into the std::atomic<std::int64_t> it is given.
GstPadProbeReturn countBuffers(GstPad*, GstPadProbeInfo* info, gpointer counter);

} // namespace rtc::gst
