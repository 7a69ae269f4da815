#pragma once

#include "room_device/ByomServices.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rtc {
struct IceCandidate;
struct VideoFrame;
} // namespace rtc

class VirtualSpeakerPCMReader;
struct VirtualSpeakerPCMReaderError;

// The application's WebRTC endpoint towards one meeting-room device. It
// negotiates in either role over a peer connection of its own audio module:
// the device's video arrives as BGRA frames with a time in nanoseconds, its
// microphone as mono 48 kHz Float32, and what other programs play into the
// virtual speaker is sent back on the one audio track
// ("zuvanor-byom-speaker").
//
// Every operation is queued to the client's own serial queue in call order;
// the engine's reports and completions are moved there too, so the session
// state is touched by that one thread alone. The callbacks leave from that
// queue, except what the audio paths report: `onRemoteAudioPCM` and their
// `onLog` lines come from the engine's playout thread or the decode queue,
// the speaker's lines and `onVirtualSpeakerState` also from the speaker
// reader's thread.
class BYOMWebRTCClient final : public ByomWebRTCPort {
public:

    struct Options {
        // Makes the virtual speaker's reader; the real ring's when unset.
        std::function<std::unique_ptr<VirtualSpeakerPCMReader>(std::size_t capacityFrames,
                                                               VirtualSpeakerPCMReaderError* error)>
            makeSpeakerReader;
        // Gather ICE candidates on 127.0.0.1 only; the setting
        // "ZuvanorBYOM.iceLoopbackOnly" decides when unset.
        std::optional<bool> iceLoopbackOnly;
    };

    static constexpr std::size_t speakerReaderCapacityFrames = 96000;

    BYOMWebRTCClient();
    explicit BYOMWebRTCClient(Options options);
    // Ends any session without reporting it; never from one of its callbacks.
    ~BYOMWebRTCClient() override;
    BYOMWebRTCClient(const BYOMWebRTCClient&) = delete;
    BYOMWebRTCClient& operator=(const BYOMWebRTCClient&) = delete;

    // Set once, right after creation.
    void setOnLocalOfferSDP(TextHandler handler) override;
    void setOnLocalAnswerSDP(TextHandler handler) override;
    void setOnLocalCandidate(CandidateHandler handler) override;
    void setOnRemoteVideoFrame(VideoFrameHandler handler) override;
    void setOnRemoteAudioPCM(AudioHandler handler) override;
    void setOnStateChange(StateHandler handler) override;
    void setOnLog(TextHandler handler) override;
    void setOnVirtualSpeakerState(StateHandler handler) override;

    // The application offers; any earlier session ends first.
    void createOffer() override;
    // The device offered: answer it, on the current peer connection if any.
    void handleRemoteOffer(const QString& sdp) override;
    void handleRemoteAnswer(const QString& sdp) override;
    // One remote candidate as JSON; it waits for a remote description.
    void addRemoteCandidate(const QString& json) override;
    void stop() override;

    // Waits until everything queued so far has run (not from a callback).
    void waitForIdle();

    // The candidate of a JSON object: the line under "sdp" or "candidate",
    // the mid under "mid" or "sdpMid", the index under "index",
    // "sdpMLineIndex" or "sdpmlineindex" (a number, or decimal digits with an
    // optional sign, within 32 bits). Nothing without a line or an index.
    static std::optional<rtc::IceCandidate> parseRemoteCandidate(const QString& text);
    // The audio direction an SDP announces, as the log shows it.
    static QString audioDirectionDescription(const QString& sdp);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};
