#pragma once

// Internal: a transceiver over webrtcbin's GstWebRTCRTPTransceiver.

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include "webrtc/RtpTransceiver.h"

#include <mutex>

namespace rtc {

class GstRecvBranch;
class GstRtpReceiver;
class GstRtpSender;
class GstSendBranch;

class GstRtpTransceiver final : public RtpTransceiver {
public:
    // Takes a new reference to `transceiver`.
    GstRtpTransceiver(GstWebRTCRTPTransceiver* transceiver, MediaType kind, std::shared_ptr<GstSendBranch> branch,
                      int serial);
    ~GstRtpTransceiver() override;

    MediaType mediaType() const override { return kind_; }
    std::string mid() const override;
    int mlineIndex() const override;
    TransceiverDirection direction() const override;
    void setDirection(TransceiverDirection direction) override;
    std::shared_ptr<RtpSender> sender() const override;
    std::shared_ptr<RtpReceiver> receiver() const override;

    GstWebRTCRTPTransceiver* gstTransceiver() const { return transceiver_; }
    std::shared_ptr<GstSendBranch> sendBranch() const;
    std::shared_ptr<GstRecvBranch> recvBranch() const;
    void setRecvBranch(std::shared_ptr<GstRecvBranch> branch);

    static GstWebRTCRTPTransceiverDirection toGst(TransceiverDirection d);
    static TransceiverDirection fromGst(GstWebRTCRTPTransceiverDirection d);

private:
    GstWebRTCRTPTransceiver* transceiver_;
    const MediaType kind_;
    std::shared_ptr<GstRtpSender> sender_;
    std::shared_ptr<GstRtpReceiver> receiver_;
    mutable std::mutex mutex_;
    std::shared_ptr<GstRecvBranch> recvBranch_;
};

} // namespace rtc
