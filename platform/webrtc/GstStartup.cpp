#include "webrtc/GstStartup.h"

#include "webrtc/EngineLog.h"
#include "webrtc/GstSupport.h"

#include <mutex>
#include <thread>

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

void loadElements()
{
    // Made and dropped once: the plugins stay loaded, and the DTLS decoder
    // makes the certificate that every later connection shares.
    for (const char* name : {"dtlsdec", "dtlssrtpenc", "srtpdec", "nicesrc", "nicesink", "rtpbin", "webrtcbin",
                             "openh264dec", "openh264enc", "h264parse", "rtph264depay", "rtph264pay", "vp8dec",
                             "rtpvp8depay", "opusdec", "opusenc", "rtpopusdepay", "rtpopuspay", "videoconvertscale",
                             "audioconvert", "audioresample", "appsink", "appsrc"}) {
        if (GstElement* e = gst_element_factory_make(name, nullptr))
            gst_object_unref(gst_object_ref_sink(e));
    }
    log(LogLevel::Info, "media engine prepared");
}

} // namespace

void prepareEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ensureInit();
        std::thread(loadElements).detach();
    });
}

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
}

} // namespace rtc::gst
