/*
 * Adapts the peer-connection client and the capture controller to the abstract media interfaces
 * that the layers above call. The engine keeps the settings and makes factories, a factory makes
 * connections that share one rtc::PeerConnectionFactory, and a connection hands its calls to the
 * RtcPeerConnectionClient it holds. Most methods only forward; the logic of its own lies in the
 * loops over a connection's senders, which pick out the video ones and set their size, rate or
 * state. Those loops run inside blocks given to the client, so they must cope with a client,
 * connection or track that is not there.
 */
#include "rtc/GstRtcMediaEngine.h"

#include "media/RtcCaptureController.h"
#include "media/RtcRemoteVideoView.h"

#include "webrtc/MediaStreamTrack.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/RtpSender.h"

// Defined out of line, so the four abstract interfaces keep their destructor code in this one
// object file.
RtcMediaConnection::~RtcMediaConnection() = default;
RtcMediaConnectionFactory::~RtcMediaConnectionFactory() = default;
RtcMediaEngine::~RtcMediaEngine() = default;
RtcCameraCapture::~RtcCameraCapture() = default;

namespace {

// One media connection, sharing ownership of its client. The client is used without a null check,
// which holds because the factory below wraps a client only after testing it.
class GstMediaConnection final : public RtcMediaConnection {
public:
    explicit GstMediaConnection(std::shared_ptr<RtcPeerConnectionClient> client) : client_(std::move(client)) {}

    void offerCall(const QStringList& ice, bool dataChannel, SdpCompletion completion) override
    {
        client_->offerCall(ice, dataChannel, std::move(completion));
    }
    void answerCall(const QStringList& ice) override { client_->answerCall(ice); }
    void prepareAnswer(const QStringList& ice) override { client_->prepareAnswer(ice); }
    void setRemoteSdp(const QString& sdp, const QString& type, SdpCompletion completion) override
    {
        client_->setRemoteSdp(sdp, type, std::move(completion));
    }
    void setRemoteCandidate(const QString& candidate, const QString& mid, std::int32_t lineIndex) override
    {
        client_->setRemoteCandidate(candidate, mid, lineIndex);
    }
    void setCaptureController(std::shared_ptr<RtcCaptureController> controller) override
    {
        client_->setCaptureController(controller);
    }
    std::shared_ptr<MouseDataHandler> mouseHandler() const override { return client_->mouseHandler(); }
    std::optional<RtcRemoteVideoView> remoteVideoView() const override { return client_->remoteVideoView(); }
    // Reaches the view that exists at the time of the call. Without one the delegate is dropped,
    // not kept for a later view, so the call has to come again once there is a view.
    void setRemoteVideoViewDelegate(std::weak_ptr<RtcRemoteVideoViewDelegate> delegate) override
    {
        if (auto view = client_->remoteVideoView())
            view->setDelegate(std::move(delegate));
    }
    void muteMic(bool mute) override { client_->muteMic(mute); }
    void muteSpeaker(bool mute) override { client_->muteSpeaker(mute); }
    void setMicrophoneIndex(std::uint32_t deviceId) override { client_->setMicrophoneIndex(deviceId); }
    void setSpeakerIndex(std::uint32_t deviceId) override { client_->setSpeakerIndex(deviceId); }
    // Gives the size, rate and bitrate to the first video sender and makes the later ones
    // inactive. With senders audio, camera, screen: audio is skipped, camera is made active and
    // sized, screen is made inactive and its size is left alone.
    void applyVideoSenderEncoding(std::int32_t width, std::int32_t height, std::int32_t fps,
                                  std::int32_t maxBitrate) override
    {
        // The block takes the client weakly: should the client store it, the block must not keep
        // its own holder alive.
        std::weak_ptr<RtcPeerConnectionClient> weak = client_;
        client_->setVideoSizeWithExcuteBlock([weak, width, height, fps, maxBitrate](const auto& connection) {
            auto client = weak.lock();
            if (!client || !connection)
                return;
            // The far end shows the first video sender's picture only (its
            // first video transceiver's): the others send nothing.
            bool first = true;
            for (const auto& sender : connection->senders()) {
                // A sender without a track has no kind to test. Skipping it here also keeps it
                // from counting as the first video sender.
                if (!sender || !sender->track() || sender->track()->kind() != rtc::MediaType::Video)
                    continue;
                client->setVideoSenderActive(first, sender);
                if (first)
                    client->setVideoWidth(width, height, fps, maxBitrate, sender);
                // Reached by video senders alone, since the others continue above; an audio sender
                // at the front therefore does not use up the first place.
                first = false;
            }
        });
    }
    std::optional<QString> number() const override { return client_->number(); }
    void setNumber(const std::optional<QString>& number) override { client_->setNumber(number); }
    void setSyncGroup(const QString& group) override { client_->setSyncGroup(group); }
    void clearRemoteAudioTrack() override { client_->clearRemoteAudioTrack(); }
    void disconnect() override { client_->disconnect(); }

    void setupVideoTrackerCount(std::int32_t count) override { client_->setupVideoTrackerCount(count); }
    void clearVideoSenderEncodingMark() override { client_->setIsResolutionSetted(false); }
    void setIndex(const QString& index) override { client_->setIndex(index); }
    // Asks `choose` about each video sender and applies the answer; no answer leaves that sender
    // as it is. Unlike applyVideoSenderEncoding(), this does not touch whether a sender is active.
    void applyVideoSenderEncodings(const SenderEncodingChooser& choose) override
    {
        std::weak_ptr<RtcPeerConnectionClient> weak = client_;
        // `choose` is copied into the block, because the caller's reference may be gone by the
        // time the block runs.
        client_->setVideoSizeWithExcuteBlock([weak, choose](const auto& connection) {
            auto client = weak.lock();
            // An empty chooser is refused here, as calling an empty std::function throws.
            if (!client || !connection || !choose)
                return;
            // Counts video senders only: with audio, camera, screen the chooser sees 0 for the
            // camera and 1 for the screen.
            std::int32_t index = 0;
            for (const auto& sender : connection->senders()) {
                if (!sender || !sender->track() || sender->track()->kind() != rtc::MediaType::Video)
                    continue;
                // An empty track id is passed on as nullopt, so the chooser has one form of "no
                // id" to handle and can fall back on the index.
                const auto id = QString::fromStdString(sender->track()->trackId());
                if (auto e = choose(id.isEmpty() ? std::nullopt : std::optional<QString>(id), index))
                    client->setVideoWidth(e->width, e->height, e->fps, e->maxBitrate, sender);
                // Advances also when the chooser gave no answer, so an index names the same sender
                // whatever was decided for those before it.
                ++index;
            }
        });
    }
    void getStatisStats(RtcPeerConnectionClient::StatsCallback callback) override
    {
        client_->getStatisStats(std::move(callback));
    }
    // Switches the tracks themselves on or off, not the encodings of their senders.
    void setVideoSenderEnabled(bool enable) override
    {
        client_->setVideoTrackerWithExcuteBlock([enable](const auto& connection) {
            if (!connection)
                return;
            // Collected first, because which video track is the last is known only after the full
            // pass. With three tracks, 0 and 1 are switched; with one or none, nothing is. Writing
            // the bound as i + 1 < size() matters on an empty list, where size() - 1 would wrap to
            // a huge number.
            std::vector<std::shared_ptr<rtc::MediaStreamTrack>> video;
            for (const auto& sender : connection->senders())
                if (sender && sender->track() && sender->track()->kind() == rtc::MediaType::Video)
                    video.push_back(sender->track());
            // The last video sender keeps its state.
            for (std::size_t i = 0; i + 1 < video.size(); ++i)
                video[i]->setEnabled(enable);
        });
    }
    void shareOfferCall(const QStringList& ice, SdpCompletion completion) override
    {
        client_->shareOfferCall(ice, std::move(completion));
    }
    void setIceRestartHandler(RtcPeerConnectionClient::IceRestartHandler handler, rt::Clock* clock) override
    {
        client_->setIceRestartHandler(std::move(handler), clock);
    }
    // An identity to compare with, not an object to use: it is the bare address of the client and
    // gives no ownership.
    const void* eventSource() const override { return client_.get(); }

private:
    std::shared_ptr<RtcPeerConnectionClient> client_;
};

// Builds the underlying factory once, in the constructor, and passes the same one to each client
// it creates.
class GstMediaConnectionFactory final : public RtcMediaConnectionFactory {
public:
    GstMediaConnectionFactory(const rtc::FactoryOptions& options, std::optional<rtc::RtcConfiguration> base)
        : factory_(std::make_shared<rtc::PeerConnectionFactory>(options)), base_(std::move(base))
    {
    }

    // Returns null when no client could be created, so callers have to test the result.
    std::shared_ptr<RtcMediaConnection> createConnection(std::weak_ptr<RtcPeerConnectionDelegate> delegate,
                                                         std::int64_t mode,
                                                         RtcPeerConnectionClient::ReportLog reportLog) override
    {
        auto client = RtcPeerConnectionClient::create(factory_, std::move(delegate), mode, std::move(reportLog));
        if (!client)
            return nullptr;
        // Set before the connection is handed out, so the caller cannot start an offer or answer
        // ahead of it. Without a base the client's configuration is left untouched.
        if (base_)
            client->setBaseConfiguration(*base_);
        return std::make_shared<GstMediaConnection>(std::move(client));
    }

private:
    std::shared_ptr<rtc::PeerConnectionFactory> factory_;
    std::optional<rtc::RtcConfiguration> base_;
};

} // namespace

// Only stores the settings; the underlying factory is built by createPeerConnectionFactory().
GstRtcMediaEngine::GstRtcMediaEngine(rtc::FactoryOptions options, std::optional<rtc::RtcConfiguration> base)
    : options_(options), base_(std::move(base))
{
}

// Merges into what earlier calls left: a repeated name takes the new value and the other names
// stay. {a:1, b:2} followed by {b:3} leaves {a:1, b:3}.
void GstRtcMediaEngine::initFieldTrialDictionary(const std::map<std::string, std::string>& trials)
{
    std::lock_guard guard(mutex_);
    for (const auto& [name, value] : trials)
        trials_[name] = value;
}

void GstRtcMediaEngine::initializeSSL()
{
    // The framework initialises when first used, and the engine warm-up
    // (rtc::EngineWarmUp, once the first window shows) does it ahead of the
    // first call: loading it here would hold up the first window (seconds
    // on a fresh profile, whose plugin registry is built anew).
}

// Each call builds a new factory. The two members are read without the mutex because nothing
// changes them after construction.
std::shared_ptr<RtcMediaConnectionFactory> GstRtcMediaEngine::createPeerConnectionFactory()
{
    return std::make_shared<GstMediaConnectionFactory>(options_, base_);
}

// Returns a copy made under the lock, so the caller can walk it while another thread adds trials.
std::map<std::string, std::string> GstRtcMediaEngine::fieldTrials() const
{
    std::lock_guard guard(mutex_);
    return trials_;
}

// The controller must not be null: the forwarding methods below call through it without a test.
GstRtcCameraCapture::GstRtcCameraCapture(std::shared_ptr<RtcCaptureController> controller)
    : controller_(std::move(controller))
{
}

void GstRtcCameraCapture::setVideoTarget(std::int32_t width, std::int32_t height, std::int32_t fps,
                                         std::int32_t bitrate)
{
    controller_->setVideoTargetWidth(width, height, fps, bitrate);
}

// Makes the controller's ordinary delegate its share delegate as well. The delegate is read at the
// moment of the call, so it has to be set on the controller beforehand.
void GstRtcCameraCapture::shareIntoCameraOutput() { controller_->setShareDelegate(controller_->delegate()); }

void GstRtcCameraCapture::setMouseHandler(std::shared_ptr<MouseDataHandler> handler)
{
    controller_->setMouseHandler(std::move(handler));
}

// A null device means that the caller made no choice, and the controller's overload without a
// device is used.
void GstRtcCameraCapture::startCapture(std::shared_ptr<CaptureDevice> device)
{
    if (device)
        controller_->startCapture(std::move(device));
    else
        controller_->startCapture();
}

void GstRtcCameraCapture::stopCapture() { controller_->stopCapture(); }

void GstRtcCameraCapture::stopCaptureForExternalCameraFrames() { controller_->stopCaptureForExternalCameraFrames(); }

void GstRtcCameraCapture::sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::int64_t timestampNs)
{
    controller_->sendCameraFrame(std::move(buffer), timestampNs);
}

QWidget* GstRtcCameraCapture::view() const { return controller_->view(); }

void GstRtcCameraCapture::setMirror(bool isMirror)
{
    controller_->setIsMirror(isMirror);
    // A running camera turns at once; a later one at its first frame.
    controller_->setupMirrorEffect(isMirror);
}
