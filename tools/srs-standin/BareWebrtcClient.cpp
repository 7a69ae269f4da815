/*
 * Holds one end of a WebRTC session with a bare webrtcbin in a pipeline of its own. Sources,
 * receivers and the data channel are added first, since the offer describes what exists when it is
 * made. Then offer() sets the local description, applyAnswer() the remote one, and waitConnected()
 * polls until ICE is up. Incoming media arrives in onPadAdded(), which ends it in a counting sink
 * with the counter of its media line.
 */
#include "srs-standin/BareWebrtcClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace srs {

BareWebrtcClient::BareWebrtcClient(const std::string& localAddress)
{
    srs::ensureGstInit();
    pipeline_ = gst_pipeline_new(nullptr);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    // The bin takes over the new element's floating reference; this extra one is ours and is
    // dropped in the destructor.
    gst_object_ref(webrtc_);
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    gst_util_set_object_arg(G_OBJECT(webrtc_), "bundle-policy", "max-bundle");
    GstBus* bus = gst_element_get_bus(pipeline_);
    // Nobody reads this bus, and a flushing bus drops its messages instead of piling them up.
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    srs::srsUseLocalAddress(webrtc_, localAddress);
    g_signal_connect(webrtc_, "pad-added", G_CALLBACK(onPadAdded), this);
    gst_element_set_state(pipeline_, GST_STATE_READY);
}

BareWebrtcClient::~BareWebrtcClient()
{
    // Disconnected first, so that no pad added during the shutdown calls into an object being
    // destroyed.
    g_signal_handlers_disconnect_by_data(webrtc_, this);
    // GStreamer wants elements in the NULL state before their last reference goes.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (channel_)
        g_object_unref(channel_);
    gst_object_unref(webrtc_);
    gst_object_unref(pipeline_);
}

bool BareWebrtcClient::addSource(const srs::TestSourceSpec& spec)
{
    GstWebRTCRTPTransceiver* t = srs::srsAddTestSource(pipeline_, webrtc_, spec, "ARDAMS");
    if (!t)
        return false;
    gst_util_set_object_arg(G_OBJECT(t), "direction", "sendonly");
    gst_object_unref(t);
    return true;
}

bool BareWebrtcClient::addReceiver(bool video, const std::string& encodingName, int payloadType)
{
    GstCaps* caps = srs::srsRtpCaps(video ? encodingName : "OPUS", payloadType);
    if (video && encodingName == "H264")
        gst_caps_set_simple(caps, "profile-level-id", G_TYPE_STRING, "42e01f", nullptr);
    GstWebRTCRTPTransceiver* t = nullptr;
    g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &t);
    gst_caps_unref(caps);
    if (!t)
        return false;
    gst_object_unref(t);
    return true;
}

void BareWebrtcClient::addDataChannel()
{
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    g_signal_emit_by_name(webrtc_, "create-data-channel", "cursor", nullptr, &channel_);
}

std::string BareWebrtcClient::offer()
{
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    const std::string sdp = srs::srsCreateDescription(webrtc_, true);
    // An empty text from srsSetDescription() means success, whereas an empty offer means failure.
    if (sdp.empty() || !srs::srsSetDescription(webrtc_, true, GST_WEBRTC_SDP_TYPE_OFFER, sdp).empty())
        return {};
    return sdp;
}

std::string BareWebrtcClient::applyAnswer(const std::string& sdp)
{
    return srs::srsSetDescription(webrtc_, false, GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
}

bool BareWebrtcClient::waitConnected(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        GstWebRTCICEConnectionState s{};
        g_object_get(webrtc_, "ice-connection-state", &s, nullptr);
        if (s == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED || s == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED)
            return true;
        // Failure ends the wait early; other states, a passing disconnect among them, are polled
        // on until the deadline.
        if (s == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED)
            return false;
        // Keeps this thread's events running, so that objects living in it can do their part while
        // we wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return false;
}

void BareWebrtcClient::onPadAdded(GstElement*, GstPad* pad, gpointer self)
{
    auto* c = static_cast<BareWebrtcClient*>(self);
    // Pads made for our own sources are reported here too, but they are sinks; only source pads
    // bring incoming media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstWebRTCRTPTransceiver* t = nullptr;
    g_object_get(pad, "transceiver", &t, nullptr);
    guint mline = 0;
    if (t) {
        g_object_get(t, "mlineindex", &mline, nullptr);
        gst_object_unref(t);
    }
    srs::srsAttachCountingSink(c->pipeline_, pad, mline < c->counters_.size() ? &c->counters_[mline] : nullptr);
}

} // namespace srs
