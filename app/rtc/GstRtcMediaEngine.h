/*
 * Declares the concrete media engine and camera capture behind the abstract interfaces. The engine
 * holds the options and the base configuration that each new factory copies, and a table of field
 * trials; the capture passes its calls to a shared controller.
 */
#pragma once

#include "rtc/RtcMediaEngine.h"

#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/RtcConfiguration.h"

#include <mutex>

// The media engine over the process's WebRTC engine.
class GstRtcMediaEngine final : public RtcMediaEngine {
public:
    // `base`: where connections gather candidates (none: the engine's default).
    explicit GstRtcMediaEngine(rtc::FactoryOptions options = {},
                               std::optional<rtc::RtcConfiguration> base = std::nullopt);

    void initFieldTrialDictionary(const std::map<std::string, std::string>& trials) override;
    // Deliberately does no work; the definition gives the reason.
    void initializeSSL() override;
    std::shared_ptr<RtcMediaConnectionFactory> createPeerConnectionFactory() override;

    std::map<std::string, std::string> fieldTrials() const;

private:
    rtc::FactoryOptions options_;
    std::optional<rtc::RtcConfiguration> base_;
    // Guards trials_ alone; options_ and base_ stay as constructed. Mutable so that the const
    // fieldTrials() can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, std::string> trials_;
};

// The camera capture over an RtcCaptureController.
class GstRtcCameraCapture final : public RtcCameraCapture {
public:
    explicit GstRtcCameraCapture(std::shared_ptr<RtcCaptureController> controller);

    void setVideoTarget(std::int32_t width, std::int32_t height, std::int32_t fps, std::int32_t bitrate) override;
    void shareIntoCameraOutput() override;
    void setMouseHandler(std::shared_ptr<MouseDataHandler> handler) override;
    void startCapture(std::shared_ptr<CaptureDevice> device) override;
    void stopCapture() override;
    void stopCaptureForExternalCameraFrames() override;
    void sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::int64_t timestampNs) override;
    QWidget* view() const override;
    void setMirror(bool isMirror) override;
    std::shared_ptr<RtcCaptureController> controller() const override { return controller_; }

private:
    // Shared with whoever asks controller(), so it can outlive this object.
    std::shared_ptr<RtcCaptureController> controller_;
};
