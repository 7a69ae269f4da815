#include "webrtc/GstStartup.h"

#include "webrtc/GstSupport.h"

#include <gst/video/video.h>

#include <atomic>
#include <memory>

namespace rtc::gst {

namespace {

// Consecutive packets a new jitter buffer waits for before it starts: a key
// frame arrives as a burst of them, audio as one every 20 ms.
constexpr guint kFastStartPackets = 3;
// At most one key-frame request a second from a decoder.
constexpr guint64 kKeyFrameRequestInterval = GST_SECOND;

void onNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(jitterBuffer), "faststart-min-packets"))
        g_object_set(jitterBuffer, "faststart-min-packets", kFastStartPackets, nullptr);
}

// Until a decoder's first picture: whether one came out, and the stream
// times of its first input and of the last key frame asked for.
struct FirstPictureWatch {
    std::atomic<bool> pictured{false};
    GstClockTime firstInput = GST_CLOCK_TIME_NONE;
    GstClockTime lastRequest = GST_CLOCK_TIME_NONE;
};

using WatchRef = std::shared_ptr<FirstPictureWatch>;

void dropWatchRef(gpointer data)
{
    delete static_cast<WatchRef*>(data);
}

GstPadProbeReturn onFirstPicture(GstPad*, GstPadProbeInfo*, gpointer data)
{
    (*static_cast<WatchRef*>(data))->pictured = true;
    return GST_PAD_PROBE_REMOVE;
}

// Input of the element ahead of the decoder while no picture came out: once
// a second of stream time has passed without one, a key frame is asked for
// upstream, and again every second until it comes.
GstPadProbeReturn onInputBeforeFirstPicture(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    FirstPictureWatch& watch = **static_cast<WatchRef*>(data);
    if (watch.pictured)
        return GST_PAD_PROBE_REMOVE;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime t = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(t))
        return GST_PAD_PROBE_OK;
    if (!GST_CLOCK_TIME_IS_VALID(watch.firstInput))
        watch.firstInput = t;
    const GstClockTime since = GST_CLOCK_TIME_IS_VALID(watch.lastRequest) ? watch.lastRequest : watch.firstInput;
    if (t >= since + kKeyFrameRequestInterval) {
        watch.lastRequest = t;
        gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    }
    return GST_PAD_PROBE_OK;
}

// The sink pad of the element that feeds `decoder` (a parser or a depayloader).
GstPad* inputAheadOf(GstElement* decoder)
{
    GstPad* decoderSink = gst_element_get_static_pad(decoder, "sink");
    if (!decoderSink)
        return nullptr;
    GstPad* peer = gst_pad_get_peer(decoderSink);
    gst_object_unref(decoderSink);
    if (!peer)
        return nullptr;
    GstElement* upstream = gst_pad_get_parent_element(peer);
    gst_object_unref(peer);
    if (!upstream)
        return nullptr;
    GstPad* input = gst_element_get_static_pad(upstream, "sink");
    gst_object_unref(upstream);
    return input;
}

} // namespace

void startJitterBuffersEarly(GstElement* webrtc)
{
    GstIterator* it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(webrtc), "rtpbin");
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        g_signal_connect(g_value_get_object(&item), "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), nullptr);
        g_value_unset(&item);
    }
    gst_iterator_free(it);
}

void requestKeyFrameOnStart(GstElement* decoder)
{
    GObjectClass* cls = G_OBJECT_GET_CLASS(decoder);
    if (!g_object_class_find_property(cls, "automatic-request-sync-points"))
        return;
    g_object_set(decoder, "automatic-request-sync-points", TRUE, nullptr);
    // Frames keep being decoded while the key frame is on its way: a lost
    // packet costs a smear, not a frozen picture.
    if (g_object_class_find_property(cls, "automatic-request-sync-point-flags"))
        gst_util_set_object_arg(G_OBJECT(decoder), "automatic-request-sync-point-flags", "corrupt-output");
    if (g_object_class_find_property(cls, "min-force-key-unit-interval"))
        g_object_set(decoder, "min-force-key-unit-interval", kKeyFrameRequestInterval, nullptr);

    // A stream joined after its key frame (lost, or sent before this end
    // could decrypt it) may never reach the decoder: a parser drops what
    // comes before the stream's headers, so the decoder has nothing to
    // complain about and the picture would wait for the sender's next
    // periodic key frame. Watched ahead of the decoder instead.
    GstPad* input = inputAheadOf(decoder);
    GstPad* output = gst_element_get_static_pad(decoder, "src");
    if (input && output) {
        const auto watch = std::make_shared<FirstPictureWatch>();
        gst_pad_add_probe(output, GST_PAD_PROBE_TYPE_BUFFER, onFirstPicture, new WatchRef(watch), dropWatchRef);
        gst_pad_add_probe(input, GST_PAD_PROBE_TYPE_BUFFER, onInputBeforeFirstPicture, new WatchRef(watch),
                          dropWatchRef);
    }
    for (GstPad* pad : {input, output}) {
        if (pad)
            gst_object_unref(pad);
    }
}

} // namespace rtc::gst
