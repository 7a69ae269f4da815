#pragma once

#include "webrtc/MediaConstraints.h"
#include "webrtc/RtcConfiguration.h"
#include "webrtc/RtcTypes.h"

#include <memory>
#include <string>

namespace rtc {

class AudioSource;
class SessionAudioModule;
class AudioTrack;
class PeerConnection;
class PeerConnectionObserver;
class VideoSource;
class VideoTrack;

struct FactoryOptions {
    VideoCodec videoCodec = VideoCodec::H264;
    // Starting encoder bit rate until a sender's parameters say otherwise.
    int defaultVideoBitrateBps = 800'000;
    // When set, local audio tracks send what this module is given and
    // received audio plays out through it, instead of the process-wide module.
    std::shared_ptr<SessionAudioModule> audioModule;
    // The GStreamer element that decodes received H.264; empty: the engine's
    // choice among those installed.
    std::string h264Decoder;
};

// Makes sources, tracks and peer connections. Audio goes through the
// process-wide audio device module unless the options name one; the factory owns one video source that
// every video track it makes shares.
class PeerConnectionFactory {
public:
    explicit PeerConnectionFactory(FactoryOptions options = {});
    ~PeerConnectionFactory();

    const FactoryOptions& options() const { return options_; }

    // Voice processing is on unless a processing constraint
    // ("googEchoCancellation", "googAutoGainControl", "googNoiseSuppression",
    // "googHighpassFilter", ...) says "false".
    std::shared_ptr<AudioSource> audioSource(const MediaConstraints& constraints);
    std::shared_ptr<AudioTrack> audioTrack(std::shared_ptr<AudioSource> source, const std::string& trackId);
    std::shared_ptr<VideoSource> videoSource();
    std::shared_ptr<VideoTrack> videoTrack(std::shared_ptr<VideoSource> source, const std::string& trackId);

    // nullptr when the media framework is missing a needed element.
    std::shared_ptr<PeerConnection> peerConnection(const RtcConfiguration& configuration,
                                                   const MediaConstraints& constraints,
                                                   std::weak_ptr<PeerConnectionObserver> observer);

    // True when every element the engine needs is installed.
    static bool isAvailable(VideoCodec codec = VideoCodec::H264);

    // Opens off the calling thread what a connection receiving video with
    // `options` loads at its start: the connections' plugins (loaded for
    // good, see EngineWarmUp) and the H.264 decoder's library, kept while
    // the result lives. Called where the user is about to join, the join
    // does not wait for them. nullptr when no library is held.
    static std::shared_ptr<void> prepareReceiving(const FactoryOptions& options = {});

private:
    FactoryOptions options_;
    std::shared_ptr<VideoSource> videoSource_;
};

} // namespace rtc
