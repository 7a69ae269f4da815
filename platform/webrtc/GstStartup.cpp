#include "webrtc/GstStartup.h"

#include "webrtc/GstSupport.h"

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
}

} // namespace rtc::gst
