#include "webrtc/GstRtpTransceiver.h"

#include "webrtc/AudioSource.h"
#include "webrtc/AudioTrack.h"
#include "webrtc/GstRecvBranch.h"
#include "webrtc/GstRtpReceiver.h"
#include "webrtc/GstRtpSender.h"
#include "webrtc/GstSendBranch.h"
#include "webrtc/VideoTrack.h"

namespace rtc {

GstRtpTransceiver::GstRtpTransceiver(GstWebRTCRTPTransceiver* transceiver, MediaType kind,
                                     std::shared_ptr<GstSendBranch> branch, int serial)
    : transceiver_(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(transceiver))), kind_(kind)
{
    const std::string n = std::to_string(serial);
    sender_ = std::make_shared<GstRtpSender>("sender" + n, std::move(branch));
    std::shared_ptr<MediaStreamTrack> track;
    if (kind == MediaType::Audio)
        track = std::make_shared<AudioTrack>("remote-audio" + n, std::make_shared<AudioSource>(true, false));
    else
        track = std::make_shared<VideoTrack>("remote-video" + n, nullptr, true);
    receiver_ = std::make_shared<GstRtpReceiver>("receiver" + n, std::move(track));
}

GstRtpTransceiver::~GstRtpTransceiver()
{
    gst_object_unref(transceiver_);
}

std::string GstRtpTransceiver::mid() const
{
    gchar* mid = nullptr;
    g_object_get(transceiver_, "mid", &mid, nullptr);
    std::string out = mid ? mid : "";
    g_free(mid);
    return out;
}

int GstRtpTransceiver::mlineIndex() const
{
    guint index = G_MAXUINT;
    g_object_get(transceiver_, "mlineindex", &index, nullptr);
    return index == G_MAXUINT ? -1 : int(index);
}

TransceiverDirection GstRtpTransceiver::direction() const
{
    GstWebRTCRTPTransceiverDirection d = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_NONE;
    g_object_get(transceiver_, "direction", &d, nullptr);
    return fromGst(d);
}

void GstRtpTransceiver::setDirection(TransceiverDirection direction)
{
    g_object_set(transceiver_, "direction", toGst(direction), nullptr);
}

std::shared_ptr<RtpSender> GstRtpTransceiver::sender() const
{
    return sender_;
}

std::shared_ptr<RtpReceiver> GstRtpTransceiver::receiver() const
{
    return receiver_;
}

std::shared_ptr<GstSendBranch> GstRtpTransceiver::sendBranch() const
{
    return sender_->branch();
}

std::shared_ptr<GstRecvBranch> GstRtpTransceiver::recvBranch() const
{
    std::lock_guard lock(mutex_);
    return recvBranch_;
}

void GstRtpTransceiver::setRecvBranch(std::shared_ptr<GstRecvBranch> branch)
{
    std::lock_guard lock(mutex_);
    recvBranch_ = std::move(branch);
}

GstWebRTCRTPTransceiverDirection GstRtpTransceiver::toGst(TransceiverDirection d)
{
    switch (d) {
    case TransceiverDirection::SendRecv: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    case TransceiverDirection::SendOnly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    case TransceiverDirection::RecvOnly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    case TransceiverDirection::Inactive:
    case TransceiverDirection::Stopped: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    }
    return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
}

TransceiverDirection GstRtpTransceiver::fromGst(GstWebRTCRTPTransceiverDirection d)
{
    switch (d) {
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV: return TransceiverDirection::SendRecv;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY: return TransceiverDirection::SendOnly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY: return TransceiverDirection::RecvOnly;
    default: return TransceiverDirection::Inactive;
    }
}

} // namespace rtc
