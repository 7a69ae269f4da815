#include "webrtc/PeerConnectionFactory.h"

#include "webrtc/AudioSource.h"
#include "webrtc/AudioTrack.h"
#include "webrtc/EngineLog.h"
#include "webrtc/EngineWarmUp.h"
#ifdef ZT_HAVE_AVCODEC
#include "webrtc/GstH264Decoder.h"
#endif
#include "webrtc/GstPeerConnection.h"
#include "webrtc/GstStartup.h"
#include "webrtc/GstSupport.h"
#include "webrtc/VideoSource.h"
#include "webrtc/VideoTrack.h"

namespace rtc {

namespace {

bool hasElement(const char* name)
{
    GstElementFactory* f = gst_element_factory_find(name);
    if (!f) {
        log(LogLevel::Error, std::string("media element missing: ") + name);
        return false;
    }
    gst_object_unref(f);
    return true;
}

} // namespace

// Sources and tracks need no media framework; connections and the audio
// module initialise it when they are first made.
PeerConnectionFactory::PeerConnectionFactory(FactoryOptions options)
    : options_(options), videoSource_(std::make_shared<VideoSource>())
{
}

PeerConnectionFactory::~PeerConnectionFactory() = default;

bool PeerConnectionFactory::isAvailable(VideoCodec codec)
{
    gst::ensureInit();
    bool ok = true;
    for (const char* e : {"webrtcbin", "nicesrc", "appsrc", "appsink", "opusenc", "opusdec", "rtpopuspay",
                          "rtpopusdepay", "audioconvert", "audioresample", "audiomixer", "audiotestsrc", "volume",
                          "videoconvert", "videoscale", "queue"})
        ok = hasElement(e) && ok;
    if (codec == VideoCodec::VP8) {
        for (const char* e : {"vp8enc", "vp8dec", "rtpvp8pay", "rtpvp8depay"})
            ok = hasElement(e) && ok;
    } else {
        for (const char* e : {"openh264enc", gst::h264Decoder(), "rtph264pay", "rtph264depay", "h264parse"})
            ok = hasElement(e) && ok;
    }
    return ok;
}

std::shared_ptr<AudioSource> PeerConnectionFactory::audioSource(const MediaConstraints& constraints)
{
    bool processing = true;
    for (const char* key : {"googEchoCancellation", "googAutoGainControl", "googAutoGainControl2",
                            "googNoiseSuppression", "googNoiseSuppression2", "googHighpassFilter",
                            "googTypingNoiseDetection"}) {
        if (constraints.value(key) == std::optional<std::string>("false"))
            processing = false;
    }
    return std::make_shared<AudioSource>(false, processing);
}

std::shared_ptr<AudioTrack> PeerConnectionFactory::audioTrack(std::shared_ptr<AudioSource> source,
                                                              const std::string& trackId)
{
    if (!source || source->isRemote())
        return nullptr;
    return std::make_shared<AudioTrack>(trackId, std::move(source));
}

std::shared_ptr<VideoSource> PeerConnectionFactory::videoSource()
{
    return videoSource_;
}

std::shared_ptr<VideoTrack> PeerConnectionFactory::videoTrack(std::shared_ptr<VideoSource> source,
                                                              const std::string& trackId)
{
    if (!source)
        return nullptr;
    return std::make_shared<VideoTrack>(trackId, std::move(source), false);
}

std::shared_ptr<PeerConnection> PeerConnectionFactory::peerConnection(const RtcConfiguration& configuration,
                                                                      const MediaConstraints&,
                                                                      std::weak_ptr<PeerConnectionObserver> observer)
{
    // DTLS-SRTP is always on; no other connection constraint has a meaning here.
    std::shared_ptr<PeerConnection> connection = GstPeerConnection::create(configuration, options_, std::move(observer));
    // The engine's H.264 decoder's library is opened while the connection
    // is made and kept while its callers hold it: loaded when the first
    // stream arrives, it would hold up the stream's first picture.
    if (connection) {
        if (std::shared_ptr<void> decoding = prepareReceiving(options_)) {
            struct Held {
                std::shared_ptr<PeerConnection> connection;
                std::shared_ptr<void> decoding;
            };
            PeerConnection* raw = connection.get();
            auto held = std::make_shared<Held>(Held{std::move(connection), std::move(decoding)});
            return std::shared_ptr<PeerConnection>(std::move(held), raw);
        }
    }
    return connection;
}

std::shared_ptr<void> PeerConnectionFactory::prepareReceiving(const FactoryOptions& options)
{
    EngineWarmUp::prepareConnections();
#ifdef ZT_HAVE_AVCODEC
    if (options.videoCodec == VideoCodec::H264)
        return gst::holdH264Decoding(options.h264Decoder);
#else
    (void)options;
#endif
    return nullptr;
}

} // namespace rtc
