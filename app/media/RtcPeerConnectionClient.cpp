/*
 * Runs one WebRTC peer connection from set-up to teardown: it builds the connection, makes and
 * sends the local audio and video tracks, carries offers, answers and candidates, and ties the
 * peer's video to a view. A caller starts with an offer or an answer call; local descriptions come
 * back through a completion, while connection states, candidates, audio levels and cursor updates
 * go to a weakly held delegate. The fields sit behind mutex_, and the log callback, the delegate
 * and the SDP completions are called only after it is released. createPeerConnection() comes
 * before the senders and the data channel, and these come before the description is asked for.
 * disconnect() takes it all apart in a fixed order and ends by failing whatever completion still
 * waits.
 */
#include "media/RtcPeerConnectionClient.h"

#include "media/AudioInputDevices.h"
#include "media/MouseDataHandler.h"
#include "media/RtcCaptureController.h"
#include "media/RtcIceRestartWatch.h"

#include "core/Log.h"
#include "webrtc/AudioSource.h"
#include "webrtc/AudioTrack.h"
#include "webrtc/IceServerUrls.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/RtpReceiver.h"
#include "webrtc/RtpSender.h"
#include "webrtc/RtpTransceiver.h"
#include "webrtc/SessionDescription.h"
#include "webrtc/Statistics.h"
#include "webrtc/VideoRenderer.h"
#include "webrtc/VideoSource.h"
#include "webrtc/VideoTrack.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Passes a track's level on when it moved by 2 or more (of 100) from the last
// one passed, or reached or left 0, and a steady level above 0 again after
// ten measurements (a second of audio). Telling every measurement would cost
// every listener a trip to the main thread ten times a second for nothing;
// telling a steady speaker never again would leave a listener that emptied
// what it shows (a resized tile, the meeting's strip after a layout) without
// the speaker. One track reports on one thread at a time.
constexpr int kSteadyLevelRetell = 10;

// Compares with the last level told, not the last one measured, so a slow drift still gets
// through: after 40 is told, 41 is held back and 42 is told. A step from 1 to 0 is told although
// it is smaller than 2, because one of the two is silence.
std::function<void(int)> onLevelChange(std::function<void(int)> tell)
{
    // The -1 stands for "nothing told yet", so the first measurement passes whatever it is, even
    // 0.
    struct Told {
        std::atomic<int> level{-1};
        std::atomic<int> held{0};
    };
    // std::function needs a callable it can copy and atomics cannot be copied, so the state lives
    // behind a shared pointer; copies of the returned function share one history.
    auto told = std::make_shared<Told>();
    return [told, tell = std::move(tell)](int level) {
        const int last = told->level.load();
        const bool steady = last >= 0 && std::abs(level - last) < 2 && (level == 0) == (last == 0);
        // Steady silence returns before the counter is touched, so 0 is told once and not
        // repeated. For a steady speaker the counter reaches 1 to 9 on the first nine
        // measurements, which return, and 10 on the next, which is told.
        if (steady && (level == 0 || told->held.fetch_add(1) + 1 < kSteadyLevelRetell))
            return;
        // Telling restarts the count, so the next repeat of a steady level is again ten
        // measurements away.
        told->held.store(0);
        told->level.store(level);
        tell(level);
    };
}

// The video prefix is followed by the track's number, as in "ARDAMSv0". setVideoSenderWidth()
// reads that number back from the track id to choose a size, so the prefix and the numbering must
// stay in step with it.
const QString kPeerClientAudioTrackId = QStringLiteral("ARDAMSa0");
const QString kPeerClientVideoTrackPrefix = QStringLiteral("ARDAMSv");
const std::string kPeerClientStreamId = "ARDAMS";
// Only short texts can be the first-frame time stamp; cursor packets are longer.
constexpr std::size_t kPeerClientMaxTimestampMessage = 4096;

// The audio processing switches that mediaAudioConstraintsBypassingProcessing() sets to "false"
// for a virtual microphone; for other devices none of them is mentioned.
constexpr const char* kPeerClientProcessingKeys[] = {
    "googAutoGainControl",  "googAutoGainControl2",  "googEchoCancellation",    "googHighpassFilter",
    "googNoiseSuppression", "googNoiseSuppression2", "googTypingNoiseDetection",
};

// Debug lines carry the tag of the real-time layer and the operation's name.
void peerClientConsole(const char* operation, const QString& text)
{
    // Both arguments go into one arg() call, which replaces the markers in a single pass, so a
    // "%1" inside the text stays as it is.
    logDebug(QStringLiteral("[ZVRTCSDK] [DEBUG]RtcPeerConnectionClient::%1 %2").arg(QLatin1String(operation), text));
}

nlohmann::json peerClientJsonStrings(const QStringList& strings)
{
    nlohmann::json out = nlohmann::json::array();
    for (const auto& s : strings)
        out.push_back(s.toStdString());
    return out;
}

// Reads a JSON number of any kind as a 32-bit time stamp; strings, booleans and null give nullopt.
// 4294967297 becomes 1, and -1 becomes 4294967295.
std::optional<std::uint32_t> peerClientTimestamp(const nlohmann::json& value)
{
    // Wrapped to 32 bits like any unsigned conversion of the sender's number.
    if (value.is_number_unsigned())
        return std::uint32_t(value.get<std::uint64_t>());
    // This test is also true for unsigned numbers, which is why the unsigned case is handled
    // first.
    if (value.is_number_integer())
        return std::uint32_t(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // JSON text has no infinity, but a value that is not finite has no integer form, so it
        // counts as no time stamp.
        if (!std::isfinite(d))
            return std::nullopt;
        // Converting a double outside the 64-bit range is undefined, so it is clamped just inside
        // that range first. The fraction is cut off: 1.9 gives 1.
        return std::uint32_t(std::int64_t(std::clamp(d, -9.0e18, 9.0e18)));
    }
    return std::nullopt;
}

// The picture size, frame rate and bit rate of one numbered video track; kbps is turned into bits
// per second in setVideoWidth().
struct PeerClientLayer {
    std::int32_t width;
    std::int32_t height;
    std::int32_t fps;
    std::int32_t kbps;
};

} // namespace

// The error text that failDescription() hands to a caller for every kind of failure; the specific
// reason goes to the log callback only.
const QString RtcPeerConnectionClient::kFailedDescription = QStringLiteral("Failed to create session description");
const QString RtcPeerConnectionClient::kDataChannelLabel = QStringLiteral("data-channel");
// Looked for inside the device name, ignoring case, by isBYOMVirtualAudioDevice().
const QString RtcPeerConnectionClient::kBYOMVirtualMicrophone = QStringLiteral("ZUVANOR BYOM Audio");

// Hands the messages of one channel to the client, naming the channel.
class RtcPeerConnectionClient::ChannelObserver final : public rtc::DataChannelObserver {
public:
    // Both references are weak. The client owns its observers through channelObservers_, so a
    // strong reference back to it would keep the two alive for ever.
    ChannelObserver(std::weak_ptr<RtcPeerConnectionClient> client, std::weak_ptr<rtc::DataChannel> channel)
        : client_(std::move(client)), channel_(std::move(channel))
    {
    }
    void onMessage(const rtc::DataBuffer& buffer) override
    {
        // Both are locked for the length of the call, so neither can go away while the message is
        // handled; if either is gone the message is dropped.
        auto client = client_.lock();
        auto channel = channel_.lock();
        if (client && channel)
            client->dataChannelDidReceiveMessage(*channel, buffer);
    }

private:
    std::weak_ptr<RtcPeerConnectionClient> client_;
    std::weak_ptr<rtc::DataChannel> channel_;
};

// --- creation -----------------------------------------------------------------

std::shared_ptr<RtcPeerConnectionClient>
RtcPeerConnectionClient::create(std::shared_ptr<rtc::PeerConnectionFactory> factory,
                                std::weak_ptr<RtcPeerConnectionDelegate> delegate, std::int64_t mode,
                                ReportLog reportLog)
{
    // A caller without a factory gets one of its own; callers that pass the same factory share it
    // between their clients.
    if (!factory)
        factory = std::make_shared<rtc::PeerConnectionFactory>();
    // The object has to be owned by a shared_ptr from the start: weak_from_this() is handed to the
    // connection and to its callbacks.
    return std::shared_ptr<RtcPeerConnectionClient>(
        new RtcPeerConnectionClient(std::move(factory), std::move(delegate), mode, std::move(reportLog)));
}

std::shared_ptr<RtcPeerConnectionClient>
RtcPeerConnectionClient::create(std::weak_ptr<RtcPeerConnectionDelegate> delegate, std::int64_t mode, ReportLog reportLog)
{
    return create(nullptr, std::move(delegate), mode, std::move(reportLog));
}

// The mode is translated to a mask here, so the rest of the class tests mask bits only. The view
// exists from the start and lasts until disconnect() drops it.
RtcPeerConnectionClient::RtcPeerConnectionClient(std::shared_ptr<rtc::PeerConnectionFactory> factory,
                                                 std::weak_ptr<RtcPeerConnectionDelegate> delegate, std::int64_t mode,
                                                 ReportLog reportLog)
    : mode_(maskForMode(mode)),
      factory_(std::move(factory)),
      delegate_(std::move(delegate)),
      remoteVideoView_(RtcRemoteVideoView()),
      logCallback_(std::move(reportLog)),
      audioInputDevices_(std::make_shared<AudioInputDevices>())
{
}

// Only logs. Closing the connection and failing the waiting completions is the work of
// disconnect(). index_ is read without the lock because no other owner is left at this point.
RtcPeerConnectionClient::~RtcPeerConnectionClient()
{
    peerClientConsole("~RtcPeerConnectionClient", QStringLiteral("rtc pc 销毁了 -> %1").arg(index_));
}

// The numbers 16 to 19 are shorthands for send, receive, audio only and everything; any other
// value is taken as a ready mask and returned unchanged.
std::int64_t RtcPeerConnectionClient::maskForMode(std::int64_t mode)
{
    switch (mode) {
    case 16: return kSendAudio | kSendVideo;
    case 17: return kReceiveAudio | kReceiveVideo;
    case 18: return kSendAudio | kReceiveAudio;
    case 19: return kSendAudio | kSendVideo | kReceiveAudio | kReceiveVideo;
    default: return mode;
    }
}

// Each text becomes one server. One or two comma-separated parts are all URLs of that server,
// while three or more are read as URL, user name and credential: "url1,url2" gives two URLs and no
// login, "url1,user,secret" gives one URL with a login. Parts after the third are ignored.
std::vector<rtc::IceServer> RtcPeerConnectionClient::iceServersFromStrings(const QStringList& iceStrings)
{
    std::vector<rtc::IceServer> servers;
    for (const auto& text : iceStrings) {
        const QStringList parts = text.split(QLatin1Char(','));
        rtc::IceServer server;
        if (parts.size() <= 2) {
            for (const auto& url : parts)
                server.urls.push_back(url.toStdString());
        } else {
            server.urls.push_back(parts[0].toStdString());
            server.username = parts[1].toStdString();
            server.credential = parts[2].toStdString();
        }
        servers.push_back(std::move(server));
    }
    return servers;
}

// Makes the form of the ICE texts that may go into a report. It has to split them just as
// iceServersFromStrings() does, or a credential could be taken for a URL: "url1,user,secret" keeps
// the user name and ends in "***".
QStringList RtcPeerConnectionClient::redactedIceStrings(const QStringList& iceStrings)
{
    QStringList out;
    for (const auto& text : iceStrings) {
        QStringList parts = text.split(QLatin1Char(','));
        // URLs may carry inline credentials or a token in their query.
        const qsizetype urls = parts.size() <= 2 ? parts.size() : 1;
        // With three or more parts only the first is a URL. The user name at index 1 is touched by
        // neither loop.
        for (qsizetype i = 0; i < urls; ++i)
            parts[i] = QString::fromStdString(rtc::IceServerUrls::redact(parts[i].toStdString()));
        // Covers the credential and any further parts, although the latter are not used for the
        // server.
        for (qsizetype i = 2; i < parts.size(); ++i)
            parts[i] = QStringLiteral("***");
        out.push_back(parts.join(QLatin1Char(',')));
    }
    return out;
}

// The callback is copied under the lock and called after it, so it may call back into this client,
// whose getters take the same mutex.
void RtcPeerConnectionClient::report(const nlohmann::json& dictionary) const
{
    ReportLog callback;
    {
        std::lock_guard lock(mutex_);
        callback = logCallback_;
    }
    if (callback)
        callback(dictionary);
}

// delegate() turns the weak reference into a strong one, which keeps the delegate alive during the
// call. No lock is held meanwhile, and without a delegate nothing happens.
template <typename Fn> void RtcPeerConnectionClient::tellDelegate(Fn&& fn)
{
    if (auto d = delegate())
        fn(*d);
}

// --- building the connection ------------------------------------------------------

rtc::MediaConstraints RtcPeerConnectionClient::defaultPeerConnectionConstraints()
{
    // Given as an optional constraint, so an engine that does not know it can ignore it instead of
    // refusing the connection.
    rtc::MediaConstraints c;
    c.optional["DtlsSrtpKeyAgreement"] = "true";
    return c;
}

rtc::MediaConstraints RtcPeerConnectionClient::defaultOfferConstraints() const
{
    // Only the receive bits of the mask matter here; what is sent follows from the tracks added to
    // the connection.
    const std::int64_t m = mode();
    rtc::MediaConstraints c;
    c.mandatory["OfferToReceiveAudio"] = (m & kReceiveAudio) ? "true" : "false";
    c.mandatory["OfferToReceiveVideo"] = (m & kReceiveVideo) ? "true" : "false";
    return c;
}

rtc::MediaConstraints RtcPeerConnectionClient::defaultAnswerConstraints() const
{
    return defaultOfferConstraints();
}

// A screen share connection only sends, so it asks for no media whatever the mode says.
rtc::MediaConstraints RtcPeerConnectionClient::defaultShareOfferConstraints()
{
    rtc::MediaConstraints c;
    c.mandatory["OfferToReceiveAudio"] = "false";
    c.mandatory["OfferToReceiveVideo"] = "false";
    return c;
}

// Replaces any connection held so far. On failure the old one is already closed and
// peerConnection_ stays empty, so later calls find no connection.
bool RtcPeerConnectionClient::createPeerConnection(const QStringList& iceStrings)
{
    rtc::RtcConfiguration configuration;
    std::shared_ptr<rtc::PeerConnection> previous;
    std::shared_ptr<rtc::PeerConnectionFactory> factory;
    {
        // What belonged to the old connection is forgotten. Without clearing the two device flags,
        // choosing the same microphone or speaker again would be skipped and never reach the new
        // connection; without clearing the video line, a track of the new connection would be
        // compared with a section of the old one.
        std::lock_guard lock(mutex_);
        hasSelectedMicrophoneDevice_ = false;
        hasSelectedSpeakerDevice_ = false;
        carryingVideoLine_.reset();
        configuration = baseConfiguration_;
        previous = std::move(peerConnection_);
        factory = factory_;
    }
    // Closed outside mutex_, because state handlers such as onConnectionChange() take that mutex.
    if (previous)
        previous->close();
    report({{"message", "创建PeerConnection"}, {"iceStrings", peerClientJsonStrings(redactedIceStrings(iceStrings))}});
    // Overwrites any servers in the base configuration. The connection gets the full texts,
    // credentials included; only the reports use the redacted ones.
    configuration.iceServers = iceServersFromStrings(iceStrings);
    QStringList described;
    for (const auto& server : configuration.iceServers)
        described.push_back(QString::fromStdString(rtc::IceServerUrls::describe(server)));
    peerClientConsole("createPeerConnection", QStringLiteral("createPeerConnection iceServers -> (%1)")
                                                  .arg(described.join(QStringLiteral(", "))));
    // The connection gets this client as a weak observer, so it does not keep the client alive.
    auto pc = factory ? factory->peerConnection(configuration, defaultPeerConnectionConstraints(), weak_from_this())
                      : nullptr;
    if (!pc) {
        logWarning(QStringLiteral("peer connection could not be built"));
        return false;
    }
    std::lock_guard lock(mutex_);
    // A sync group set before there was a connection is applied now, before the connection becomes
    // visible to others.
    if (!syncGroup_.isEmpty())
        pc->setSyncGroup(syncGroup_.toStdString());
    peerConnection_ = std::move(pc);
    return true;
}

// --- negotiation -------------------------------------------------------------------

void RtcPeerConnectionClient::offerCall(const QStringList& iceStrings, bool shouldCreateDataChannel,
                                        SdpCompletion completion)
{
    // Wrapped before anything else can fail, so that a disconnect() on another thread finds the
    // completion and answers it.
    completion = pendingCompletion(std::move(completion));
    report({{"message", "peerConnection offerCall"},
            {"iceServers", peerClientJsonStrings(redactedIceStrings(iceStrings))},
            {"createChannel", shouldCreateDataChannel}});
    {
        // Set before the connection exists, since onConnectionChange() hands states to the restart
        // watch only on the offering side.
        std::lock_guard lock(mutex_);
        initiator_ = true;
    }
    if (!createPeerConnection(iceStrings)) {
        failDescription(completion, "Failed to create session description");
        return;
    }
    // The offer describes the tracks and channels present when it is made, so both are added
    // first; added later, they would need another negotiation.
    createMediaSenders();
    if (shouldCreateDataChannel)
        openDataChannelWithHandler();
    // If disconnect() took the connection in between, its failPendingCompletions() answers the
    // caller, so a plain return is enough.
    const auto pc = connection();
    if (!pc)
        return;
    // The callback holds the client weakly: the client owns the connection, and a strong reference
    // kept by a pending offer would hold both.
    std::weak_ptr<RtcPeerConnectionClient> weak = weak_from_this();
    pc->offer(defaultOfferConstraints(), [weak, completion = std::move(completion)](
                                             std::optional<rtc::SessionDescription> description, std::string error) {
        auto self = weak.lock();
        if (!self)
            return;
        // The transceivers exist once the offer is made, so the view can be tied to the video
        // receiver before any answer comes.
        self->bindFirstVideoReceiver();
        self->didCreateSessionDescription(std::move(description), error, completion);
    });
}

void RtcPeerConnectionClient::restartIce(SdpCompletion completion)
{
    // Makes a new offer on the existing connection. Tracks, senders and the data channel stay; the
    // caller has to carry the new description to the peer as with the first one.
    completion = pendingCompletion(std::move(completion));
    report({{"message", "peerConnection restartIce"}, {"number", number().value_or(QString()).toStdString()}});
    const auto pc = connection();
    if (!pc) {
        failDescription(completion, "Failed to create session description");
        return;
    }
    auto constraints = defaultOfferConstraints();
    // Asks for fresh ICE credentials in the offer, which is what makes both sides gather and check
    // candidates again.
    constraints.mandatory["IceRestart"] = "true";
    std::weak_ptr<RtcPeerConnectionClient> weak = weak_from_this();
    pc->offer(constraints, [weak, completion = std::move(completion)](std::optional<rtc::SessionDescription> description,
                                                                       std::string error) {
        if (auto self = weak.lock())
            self->didCreateSessionDescription(std::move(description), error, completion);
    });
}

void RtcPeerConnectionClient::setIceRestartHandler(IceRestartHandler handler, rt::Clock* clock)
{
    // Installs, replaces or, with an empty handler, removes the automatic ICE restart. The handler
    // receives the SDP and type of each successful restart offer, to be sent to the peer.
    std::shared_ptr<RtcIceRestartWatch> watch;
    if (handler) {
        // The client owns the watch and the watch owns this callback, so the client is captured
        // weakly to avoid a cycle.
        std::weak_ptr<RtcPeerConnectionClient> weak = weak_from_this();
        watch = std::make_shared<RtcIceRestartWatch>(clock, [weak, handler = std::move(handler)] {
            auto self = weak.lock();
            // An attempt can still be on its way when the connection goes or the role changes, so
            // both are checked each time.
            if (!self || !self->initiator() || !self->connection())
                return;
            self->restartIce([handler](const std::optional<QString>& error, const std::optional<QString>& sdp,
                                       const std::optional<QString>& type, const std::optional<QString>&) {
                // A failed attempt is not passed on; while the connection stays disconnected the
                // watch makes the next one after its retry interval of 4000 ms.
                if (!error && sdp && type)
                    handler(*sdp, *type);
            });
        });
    }
    {
        std::lock_guard lock(mutex_);
        // After the swap the local variable holds the former watch, which is stopped below without
        // mutex_. Stopping it matters even though it is released here: an onConnectionChange()
        // that copied it may still hand it a state, and a stopped watch schedules nothing.
        std::swap(iceRestartWatch_, watch);
    }
    if (watch)
        watch->stop();
}

void RtcPeerConnectionClient::shareOfferCall(const QStringList& iceStrings, SdpCompletion completion)
{
    // Like offerCall(), but the offer asks for no incoming media, the video source is bound as the
    // desktop sink, the data channel is always opened and no video receiver is bound.
    completion = pendingCompletion(std::move(completion));
    {
        std::lock_guard lock(mutex_);
        initiator_ = true;
    }
    report({{"message", "投屏链接 OfferCall"}, {"iceServers", peerClientJsonStrings(redactedIceStrings(iceStrings))}});
    if (!createPeerConnection(iceStrings)) {
        failDescription(completion, "Failed to create session description");
        return;
    }
    createShareMediaSenders();
    openDataChannelWithHandler();
    const auto pc = connection();
    if (!pc)
        return;
    std::weak_ptr<RtcPeerConnectionClient> weak = weak_from_this();
    auto created = [weak, completion = std::move(completion)](std::optional<rtc::SessionDescription> description,
                                                              std::string error) {
        if (auto self = weak.lock())
            self->didCreateSessionDescription(std::move(description), error, completion);
    };
    pc->offer(defaultShareOfferConstraints(), std::move(created));
}

void RtcPeerConnectionClient::prepareAnswer(const QStringList& iceStrings)
{
    // Does the slow part of answering ahead of time, while the call still rings: connection and
    // senders are made, but no data channel is opened and the microphone stays closed.
    report({{"message", "peerConnection prepareAnswer"},
            {"iceServers", peerClientJsonStrings(redactedIceStrings(iceStrings))}});
    {
        std::lock_guard lock(mutex_);
        initiator_ = false;
    }
    if (!createPeerConnection(iceStrings))
        return;
    {
        // While this is set, makeLocalAudioTrack() creates its track disabled whatever the mute
        // state; answerCall() enables it later.
        std::lock_guard lock(mutex_);
        preparing_ = true;
    }
    createMediaSenders();
    std::lock_guard lock(mutex_);
    preparing_ = false;
    // Noted last, once the senders exist. answerCall() reuses the prepared connection only if it
    // is given exactly the same ICE texts.
    preparedIce_ = iceStrings;
}

void RtcPeerConnectionClient::answerCall(const QStringList& iceStrings)
{
    // Gets the answering side ready to receive the offer; the answer itself is made in
    // didSetRemoteDescription() after setRemoteSdp().
    report({{"message", "peerConnection answerCall"},
            {"iceServers", peerClientJsonStrings(redactedIceStrings(iceStrings))}});
    bool prepared = false;
    {
        std::lock_guard lock(mutex_);
        initiator_ = false;
        // An empty optional equals no list, so without a preparation this is false. If the texts
        // differ, the prepared connection is closed and rebuilt by createPeerConnection().
        prepared = peerConnection_ && preparedIce_ == iceStrings;
        // A preparation serves one answer; a second call builds a new connection.
        preparedIce_.reset();
    }
    if (prepared) {
        // The senders are there: the camera given since feeds them, the
        // microphone opens unless muted.
        bindCaptureController(false);
        bool muted = false;
        {
            std::lock_guard lock(mutex_);
            muted = micMuted_;
        }
        // Ends the closed state that prepareAnswer() gave the track, unless muteMic(true) was
        // called while it rang.
        if (const auto track = localAudioTrack())
            track->setEnabled(!muted);
    } else {
        if (!createPeerConnection(iceStrings))
            return;
        createMediaSenders();
    }
    // Opened before the offer is applied, so the channel exists when the answer is made.
    openDataChannelWithHandler();
    bindFirstVideoReceiver();
}

// Holds one completion that may be called once. The engine's result and disconnect() can race for
// it on different threads; whichever takes it first gets it and the other finds it empty.
struct RtcPeerConnectionClient::PendingSdp {
    std::mutex mutex;
    SdpCompletion completion;

    // Empties the cell under its lock and leaves the calling to the caller, so the completion runs
    // without that lock.
    SdpCompletion take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(completion, {});
    }
    // Lets pendingCompletion() drop cells that have been answered.
    bool settled()
    {
        std::lock_guard lock(mutex);
        return !completion;
    }
};

RtcPeerConnectionClient::SdpCompletion RtcPeerConnectionClient::pendingCompletion(SdpCompletion completion)
{
    // An empty completion stays empty, so later code can still test whether anyone waits.
    if (!completion)
        return {};
    auto pending = std::make_shared<PendingSdp>();
    pending->completion = std::move(completion);
    {
        // Cells answered earlier are removed whenever a new one is added, so the list does not
        // grow over a long call. settled() locks the cell while mutex_ is held, so mutex_ must not
        // be taken while a cell is locked.
        std::lock_guard lock(mutex_);
        std::erase_if(pendingSdps_, [](const auto& cell) { return cell->settled(); });
        pendingSdps_.push_back(pending);
    }
    // The returned function shares the cell with the list, so it still works after
    // failPendingCompletions() has emptied the list; it then finds nothing to call.
    return [pending](const std::optional<QString>& error, const std::optional<QString>& sdp,
                     const std::optional<QString>& type, const std::optional<QString>& sid) {
        // A call with nothing at all only settles it: there is nothing to report.
        const auto completion = pending->take();
        if (completion && (error || sdp || type || sid))
            completion(error, sdp, type, sid);
    };
}

void RtcPeerConnectionClient::failPendingCompletions()
{
    // The list is swapped out under the lock and answered after it, since a completion may call
    // back into this client. For cells already settled take() gives an empty completion, and
    // failDescription() then does nothing.
    std::vector<std::shared_ptr<PendingSdp>> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(pendingSdps_);
    }
    // A closed connection reports nothing more, so whoever waits hears it now.
    for (const auto& cell : pending)
        failDescription(cell->take(), "peerConnection disconnected before the description was ready");
}

void RtcPeerConnectionClient::failDescription(const SdpCompletion& completion, const char* message)
{
    // With no one waiting, nothing is reported either.
    if (!completion)
        return;
    // The caller gets the same fixed error text each time, and the message goes only to the log
    // callback.
    completion(kFailedDescription, std::nullopt, std::nullopt, std::nullopt);
    report({{"message", message}});
}

void RtcPeerConnectionClient::didCreateSessionDescription(std::optional<rtc::SessionDescription> description,
                                                          const std::string& error, SdpCompletion completion)
{
    // Every description needs both an SDP and a sid here. The engine's own error text is logged
    // and does not reach the caller.
    if (!error.empty() || !description || description->sdp().empty() || description->sid().empty()) {
        if (!error.empty())
            logWarning(QStringLiteral("session description not created: %1").arg(QString::fromStdString(error)));
        failDescription(completion, "Failed to create session description");
        return;
    }
    // The engine may deliver the description after disconnect() took the connection; there is
    // nothing left to set it on.
    const auto pc = connection();
    if (!pc) {
        failDescription(completion, "peerConnection disconnected before the description was ready");
        return;
    }
    // Copied to strings before the callback below is made, so the result does not depend on the
    // description object living until then.
    const QString sdp = QString::fromStdString(description->sdp());
    const QString type = QString::fromStdString(rtc::SessionDescription::stringForType(description->type()));
    const QString sid = QString::fromStdString(description->sid());
    report({{"message", "peerConnection  设置本地sdp"},
            {"localSdp", description->sdp()},
            {"sid", description->sid()},
            {"sdpType", type.toStdString()}});
    std::weak_ptr<RtcPeerConnectionClient> weak = weak_from_this();
    // The caller hears of the description once it is in place, and only once.
    auto set = [weak, completion = std::move(completion), sdp, type, sid](std::string error) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!error.empty()) {
            logWarning(QStringLiteral("local description not set: %1").arg(QString::fromStdString(error)));
            self->failDescription(completion, "Failed to create sdp");
            return;
        }
        // A side that sends no video has its video receiver only once it answers.
        if (type == QLatin1String("answer") && !self->remoteVideoTrack())
            self->bindFirstVideoReceiver();
        if (completion)
            completion(std::nullopt, sdp, type, sid);
    };
    pc->setLocalDescription(*description, std::move(set));
}

void RtcPeerConnectionClient::setRemoteSdp(const QString& sdp, const QString& type, SdpCompletion completion)
{
    // On the answering side one completion travels all the way: the remote offer is set,
    // didSetRemoteDescription() asks for an answer, and didCreateSessionDescription() sets it and
    // hands its SDP to the caller.
    completion = pendingCompletion(std::move(completion));
    // Gives an empty optional for a text that names no known type, which is refused below together
    // with a missing connection.
    const auto sdpType = rtc::SessionDescription::typeForString(type.toStdString());
    report({{"message", "设置远端sdp"}, {"sdp", sdp.toStdString()}, {"type", type.toStdString()}});
    const auto pc = connection();
    if (!pc || !sdpType) {
        // Nothing could ever answer this call: say so now.
        logWarning(pc ? QStringLiteral("remote description of unknown type \"%1\"").arg(type)
                      : QStringLiteral("remote description without a connection"));
        failDescription(completion, "Failed to create sdp");
        return;
    }
    std::weak_ptr<RtcPeerConnectionClient> weak = weak_from_this();
    pc->setRemoteDescription(rtc::SessionDescription(*sdpType, sdp.toStdString()),
                             [weak, completion = std::move(completion)](std::string error) {
                                 if (auto self = weak.lock())
                                     self->didSetRemoteDescription(error, completion);
                             });
}

void RtcPeerConnectionClient::didSetRemoteDescription(const std::string& error, SdpCompletion completion)
{
    // The step after a remote description was applied: it decides whether an answer is due.
    if (!error.empty()) {
        logWarning(QStringLiteral("remote description not set: %1").arg(QString::fromStdString(error)));
        failDescription(completion, "Failed to create sdp");
        return;
    }
    const auto pc = connection();
    // The answerer answers the first offer and every later one (an ICE restart).
    const auto remote = pc ? pc->remoteDescription() : std::nullopt;
    // For an answerer that already has a local description, an offer means a new round. On the
    // first offer there is no local description yet, and the answer is made without needing this
    // test.
    const bool reOffer = remote && remote->type() == rtc::SdpType::Offer;
    // The offering side always stops here. The answering side stops if it has answered before and
    // the new remote description is not an offer, such as a repeated final one.
    if (!pc || initiator() || (pc->localDescription() && !reOffer)) {
        // The offerer hears of an applied answer only when it fails.
        if (completion)
            completion(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    // The same completion is handed on, so the caller hears once, with the finished answer.
    std::weak_ptr<RtcPeerConnectionClient> weak = weak_from_this();
    pc->answer(defaultAnswerConstraints(), [weak, completion = std::move(completion)](
                                               std::optional<rtc::SessionDescription> description, std::string e) {
        if (auto self = weak.lock())
            self->didCreateSessionDescription(std::move(description), e, completion);
    });
}

void RtcPeerConnectionClient::setRemoteCandidate(const QString& candidate, const QString& mid, std::int32_t lineIndex)
{
    // A candidate that comes before there is a connection is dropped, not kept for later, so
    // candidates should follow createPeerConnection().
    const auto pc = connection();
    if (!pc)
        return;
    peerClientConsole("setRemoteCandidate", QStringLiteral("logging num %1, set remote candidate %2")
                                                .arg(number().value_or(QString()), candidate));
    rtc::IceCandidate c;
    c.sdp = candidate.toStdString();
    c.sdpMid = mid.toStdString();
    c.sdpMLineIndex = lineIndex;
    pc->addIceCandidate(c);
}

void RtcPeerConnectionClient::setLocalSdp(const rtc::SessionDescription& description)
{
    // Sets the description without waiting for the result; a failure is not reported here.
    if (const auto pc = connection())
        pc->setLocalDescription(description, {});
}

void RtcPeerConnectionClient::bindFirstVideoReceiver()
{
    // Chooses by the order of the SDP sections, which both sides agree on, and not by the order in
    // which the transceivers were made.
    const auto pc = connection();
    if (!pc)
        return;
    // The first video transceiver paired with a section of the descriptions;
    // before any pairing, the first video transceiver.
    std::shared_ptr<rtc::RtpTransceiver> chosen;
    // With section indexes -1, 3 and 1 the choice goes from the unpaired one to 3 and ends at 1.
    // If all are -1, the first stays.
    for (const auto& t : pc->transceivers()) {
        if (!t || t->mediaType() != rtc::MediaType::Video)
            continue;
        if (!chosen)
            chosen = t;
        if (t->mlineIndex() >= 0 && (chosen->mlineIndex() < 0 || t->mlineIndex() < chosen->mlineIndex()))
            chosen = t;
    }
    // Without a usable transceiver the track stays null, and passing null on takes the current
    // track off the view.
    std::shared_ptr<rtc::VideoTrack> track;
    if (chosen && chosen->receiver())
        track = std::dynamic_pointer_cast<rtc::VideoTrack>(chosen->receiver()->track());
    setRemoteVideoTrack(std::move(track));
}

void RtcPeerConnectionClient::setRemoteVideoTrack(std::shared_ptr<rtc::VideoTrack> track)
{
    // Held for the whole change, so two threads cannot interleave their removing and adding of the
    // renderer. mutex_ is taken only briefly inside, always after bindMutex_.
    std::lock_guard bind(bindMutex_);
    std::optional<RtcRemoteVideoView> view;
    std::shared_ptr<rtc::VideoTrack> old;
    {
        std::lock_guard lock(mutex_);
        view = remoteVideoView_;
        old = remoteVideoTrack_;
    }
    // After disconnect() has dropped the view nothing is bound any more. The same track again is
    // left alone, which avoids blanking a running picture.
    if (!view || track == old)
        return;
    report({{"message", "peerConnection 设置 remoteVideoTrack"}});
    const auto renderer = view->renderer();
    // The old track is detached before the empty frame and the new one is attached after it, so
    // the empty frame cannot wipe a picture of the new track.
    if (old)
        old->removeRenderer(renderer);
    {
        std::lock_guard lock(mutex_);
        remoteVideoTrack_.reset();
    }
    renderer->renderFrame(nullptr);
    {
        std::lock_guard lock(mutex_);
        remoteVideoTrack_ = track;
    }
    if (track)
        track->addRenderer(renderer);
}

// --- data channel --------------------------------------------------------------------

void RtcPeerConnectionClient::openDataChannelWithHandler()
{
    // The channel is made first because the handler is given it below. If it could not be made,
    // the handler still exists and serves messages that arrive on a channel opened by the peer.
    createDataChannel();
    auto handler = MouseDataHandler::create();
    // The handler reports cursor changes back to this client and holds it weakly, since the client
    // owns the handler.
    const std::weak_ptr<MouseDataDelegate> self = shared_from_this();
    handler->setDelegate(self);
    handler->setDataChannel(dataChannel());
    std::lock_guard lock(mutex_);
    mouseHandler_ = std::move(handler);
}

void RtcPeerConnectionClient::createDataChannel()
{
    report({{"message", "创建DataChannel"}});
    {
        // Lets the first time stamp received from now on count again.
        std::lock_guard lock(mutex_);
        isSettedTS_ = false;
    }
    const auto pc = connection();
    if (!pc)
        return;
    auto channel = pc->createDataChannel(kDataChannelLabel.toStdString(), rtc::DataChannelConfiguration{});
    if (!channel)
        return;
    // Observed before it is stored.
    observeChannel(channel);
    {
        std::lock_guard lock(mutex_);
        dataChannel_ = channel;
    }
    peerClientConsole("createDataChannel", QStringLiteral("😁😁😁------------ create datachannel ----%1----")
                                               .arg(number().value_or(QString())));
}

void RtcPeerConnectionClient::observeChannel(const std::shared_ptr<rtc::DataChannel>& channel)
{
    // Used for the client's own channel and for those the peer opens, so messages of both end in
    // dataChannelDidReceiveMessage(). The list keeps the observers alive until disconnect() clears
    // it.
    auto observer = std::make_shared<ChannelObserver>(weak_from_this(), channel);
    channel->setObserver(observer);
    std::lock_guard lock(mutex_);
    channelObservers_.push_back(std::move(observer));
}

void RtcPeerConnectionClient::dataChannelDidReceiveMessage(const rtc::DataChannel& channel,
                                                           const rtc::DataBuffer& buffer)
{
    // The cursor handler sees every message, including the one with the time stamp; the rest of
    // this method only looks for the first "ts".
    if (const auto handler = mouseHandler())
        handler->dataChannelDidReceiveMessage(channel, buffer);
    // The cheap tests come first, so cursor traffic is not parsed as JSON once the time stamp is
    // known or when the message is too long.
    if (isSettedTS() || buffer.data.empty() || buffer.data.size() > kPeerClientMaxTimestampMessage)
        return;
    // With exceptions turned off, malformed input gives a discarded value, which is not an object
    // and is ignored below.
    const auto json = nlohmann::json::parse(buffer.data.begin(), buffer.data.end(), nullptr, false);
    if (!json.is_object())
        return;
    const auto it = json.find("ts");
    if (it == json.end())
        return;
    // A "ts" that is not a number leaves the flag unset, so a later message can still supply it.
    const auto timestamp = peerClientTimestamp(*it);
    if (!timestamp)
        return;
    std::optional<RtcRemoteVideoView> view;
    {
        std::lock_guard lock(mutex_);
        // Tested again under the lock: messages of two channels may get this far together, and
        // only the first may set the time stamp.
        if (isSettedTS_)
            return;
        isSettedTS_ = true;
        view = remoteVideoView_;
    }
    if (view)
        view->setMinFrameTimeStamp(*timestamp);
}

// --- engine reports ---------------------------------------------------------------------

void RtcPeerConnectionClient::onIceCandidate(const rtc::IceCandidate& candidate)
{
    // Hands a local candidate to the delegate, which has to bring it to the peer's
    // setRemoteCandidate().
    tellDelegate([&](RtcPeerConnectionDelegate& d) {
        d.rtcPeerConnectionDidGenerateIceCandidate(*this, QString::fromStdString(candidate.sdp),
                                                   QString::fromStdString(candidate.sdpMid), candidate.sdpMLineIndex);
    });
}

void RtcPeerConnectionClient::onIceConnectionChange(rtc::IceConnectionState state)
{
    peerClientConsole("didChangeIceConnectionState",
                      QStringLiteral("😁😁😁-- yoqlog didChangeIceConnectionState -> %1 -> %2")
                          .arg(int(state))
                          .arg(number().value_or(QString())));
    // Only connected and failed are passed on; the other ICE states are just logged.
    std::optional<RtcConnectionStateCode> code;
    if (state == rtc::IceConnectionState::Connected)
        code = RtcConnectionStateCode::connected;
    else if (state == rtc::IceConnectionState::Failed)
        code = RtcConnectionStateCode::failed;
    if (!code)
        return;
    tellDelegate([&](RtcPeerConnectionDelegate& d) { d.rtcPeerConnectionDidChangeIceConnectionState(*this, *code); });
}

// The label is used for logs and reports only; decisions are made on the state itself.
QString RtcPeerConnectionClient::connectionStateLabel(rtc::PeerConnectionState state)
{
    switch (state) {
    case rtc::PeerConnectionState::New: return QStringLiteral("新连接");
    case rtc::PeerConnectionState::Connecting: return QStringLiteral("连接中");
    case rtc::PeerConnectionState::Connected: return QStringLiteral("连接成功");
    case rtc::PeerConnectionState::Disconnected: return QStringLiteral("断开连接");
    case rtc::PeerConnectionState::Failed: return QStringLiteral("连接失败");
    case rtc::PeerConnectionState::Closed: return QStringLiteral("连接关闭");
    }
    // Reached only by a value outside the listed states, which gets an empty label.
    return {};
}

void RtcPeerConnectionClient::onConnectionChange(rtc::PeerConnectionState state)
{
    const QString label = connectionStateLabel(state);
    const QString num = number().value_or(QString());
    peerClientConsole("didChangeConnectionState",
                      QStringLiteral("😁😁😁-- yoqlog didChangeConnectionState -> %1 -> %2").arg(label, num));
    report({{"message", "didChangeConnectionState"}, {"state", label.toStdString()}, {"number", num.toStdString()}});
    std::shared_ptr<RtcIceRestartWatch> watch;
    {
        // The watch is copied under the lock and called after it. The answering side has none to
        // feed: it waits for the offerer's new offer.
        std::lock_guard lock(mutex_);
        if (initiator_)
            watch = iceRestartWatch_;
    }
    if (watch)
        watch->onConnectionChange(state);
    // A disconnected state may still recover and has its own delegate call; failed and closed
    // share the other one. The watch has already seen the state by then.
    if (state == rtc::PeerConnectionState::Disconnected)
        tellDelegate([&](RtcPeerConnectionDelegate& d) { d.rtcPeerConnectionDisconnect(*this); });
    else if (state == rtc::PeerConnectionState::Failed || state == rtc::PeerConnectionState::Closed)
        tellDelegate([&](RtcPeerConnectionDelegate& d) { d.rtcPeerConnectionClosed(*this); });
}

void RtcPeerConnectionClient::onDataChannel(std::shared_ptr<rtc::DataChannel> channel)
{
    // A channel opened by the peer is only observed. dataChannel_ stays the one this client made,
    // which is also the one the mouse handler holds.
    if (channel)
        observeChannel(channel);
}

void RtcPeerConnectionClient::onTrack(std::shared_ptr<rtc::RtpTransceiver> transceiver)
{
    if (transceiver && transceiver->mediaType() == rtc::MediaType::Video && transceiver->receiver()) {
        // The view follows a transceiver that really carries the peer's
        // video, should the one bound at negotiation stay empty; of those
        // that do, the one of the earliest section, whichever stream came
        // first: a peer sends its picture on its first video section.
        auto track = std::dynamic_pointer_cast<rtc::VideoTrack>(transceiver->receiver()->track());
        const int line = transceiver->mlineIndex();
        bool rebind = false;
        {
            std::lock_guard lock(mutex_);
            // With section 2 showing, a track on section 1 counts as earlier and one on section 3
            // does not. A stored index below 0 gives way to any real one.
            const bool earlier = carryingVideoLine_ && line >= 0 &&
                                 (*carryingVideoLine_ < 0 || line < *carryingVideoLine_);
            if (track && (!carryingVideoLine_ || earlier)) {
                // The line is noted even if the view already shows this track, so that later
                // tracks are compared with it.
                carryingVideoLine_ = line;
                rebind = remoteVideoTrack_ != track;
            }
        }
        // Called after mutex_ is released, because setRemoteVideoTrack() takes it itself.
        if (rebind)
            setRemoteVideoTrack(track);
        return;
    }
    if (!transceiver || transceiver->mediaType() != rtc::MediaType::Audio || !transceiver->receiver())
        return;
    auto track = std::dynamic_pointer_cast<rtc::AudioTrack>(transceiver->receiver()->track());
    if (!track)
        return;
    {
        // A later audio track replaces this one as the target of muteSpeaker().
        std::lock_guard lock(mutex_);
        remoteAudioTrack_ = track;
    }
    std::weak_ptr<RtcPeerConnectionClient> weak = weak_from_this();
    // The observer holds the client weakly and reads the number at each call, so a number set
    // later is the one reported.
    track->setLevelObserver(onLevelChange([weak](int level) {
        auto self = weak.lock();
        if (!self)
            return;
        const QString num = self->number().value_or(QString());
        self->tellDelegate(
            [&](RtcPeerConnectionDelegate& d) { d.rtcPeerConnectionDidChangeAudioLevel(*self, level, num); });
    }));
    report({{"message", "peerConnection 设置 remoteAudioTrack"}});
}

void RtcPeerConnectionClient::updateCursorWithImageData(const QByteArray& pngData, QPointF position, QSizeF size)
{
    // Called by the mouse handler through the delegate set in openDataChannelWithHandler(), and
    // passed on with this client as the sender.
    tellDelegate([&](RtcPeerConnectionDelegate& d) {
        d.rtcPeerConnectionUpdateCursorWithImageData(*this, pngData, position, size);
    });
}

void RtcPeerConnectionClient::updateCursorWithPosition(QPointF position)
{
    tellDelegate([&](RtcPeerConnectionDelegate& d) { d.rtcPeerConnectionUpdateCursorWithPosition(*this, position); });
}

// --- teardown ------------------------------------------------------------------------------

void RtcPeerConnectionClient::disconnect()
{
    // The order matters: first whatever could start new work is taken away, then channel, video
    // and audio are detached, then the connection closes, and last the waiting callers are told.
    const QString num = number().value_or(QString());
    peerClientConsole("disconnect", QStringLiteral("😁😁😁--disconnect --%1").arg(num));
    report({{"message", "peerConnection disconnect()"}, {"number", num.toStdString()}});
    // Removed first, so a state reported during the teardown cannot start an ICE restart.
    setIceRestartHandler({});

    // The controller outlives this client, so its sinks have to be dropped or it would go on
    // sending frames to them.
    if (const auto controller = captureController())
        controller->resetCaptureSinks();
    std::shared_ptr<MouseDataHandler> handler;
    {
        std::lock_guard lock(mutex_);
        captureController_.reset();
        // Moved out so that its delegate can be cleared without mutex_; after that it no longer
        // reports cursor changes here.
        handler = std::move(mouseHandler_);
        preparedIce_.reset();
    }
    if (handler)
        handler->setDelegate({});

    std::shared_ptr<rtc::DataChannel> channel;
    {
        std::lock_guard lock(mutex_);
        channel = std::move(dataChannel_);
    }
    if (channel) {
        // The observer goes before the channel closes, so no message is handled during the close.
        channel->setObserver({});
        channel->close();
        {
            std::lock_guard lock(mutex_);
            isSettedTS_ = false;
        }
        peerClientConsole("disconnect", QStringLiteral("😁😁😁------------ release datachannel ----%1---").arg(num));
    }

    // Has to run while remoteVideoView_ is still set: without a view setRemoteVideoTrack() returns
    // at once, and the renderer would stay on the old track.
    setRemoteVideoTrack(nullptr);

    std::shared_ptr<rtc::AudioTrack> localAudio;
    std::shared_ptr<rtc::PeerConnection> pc;
    {
        std::lock_guard lock(mutex_);
        localAudio = std::move(localAudioTrack_);
        // Lets a size be applied again should another connection be made.
        isResolutionSetted_ = false;
        localVideoTracks_.clear();
    }
    // The track may be held elsewhere, so its level reports are ended explicitly.
    if (localAudio)
        localAudio->setLevelObserver(nullptr);
    {
        std::lock_guard lock(mutex_);
        // From here connection() gives null, so new requests fail at once. The pointer is moved
        // out so that closing happens without mutex_.
        pc = std::move(peerConnection_);
    }
    if (pc)
        pc->close();
    {
        std::lock_guard lock(mutex_);
        // With the view gone, a late onTrack() can no longer bind a picture.
        remoteVideoView_.reset();
        channelObservers_.clear();
    }
    // Comes after the connection is gone; a description that still arrives finds its completion
    // already taken.
    failPendingCompletions();
}

// --- local media ---------------------------------------------------------------------------

void RtcPeerConnectionClient::setupVideoTrackerCount(std::int32_t count)
{
    // Decides how many tracks the next createMediaSenders() makes, and also which size table
    // setVideoSenderWidth() uses, so it should be set before both.
    std::lock_guard lock(mutex_);
    videoTrackerCount_ = count;
}

std::int32_t RtcPeerConnectionClient::videoTrackerCount() const
{
    std::lock_guard lock(mutex_);
    return videoTrackerCount_;
}

void RtcPeerConnectionClient::createMediaSenders()
{
    // The mask fixes the track numbers. With a count of 3, mask 3 makes tracks 0 to 2, while 15
    // and 2 make 1 to 3; a count of 0 makes none. Other masks send no camera video.
    const std::int64_t m = mode();
    if (m & kSendAudio) {
        peerClientConsole("createMediaSenders", QStringLiteral("😁😁😁--== 链接创建localAudioTrack-😁😁😁"));
        report({{"message", "链接创建localAudioTrack"}});
        makeLocalAudioTrack();
    }
    const std::int32_t count = videoTrackerCount();
    if (m == 3)
        makeVideoTracks(0, count - 1, false);
    else if (m == 15 || m == 2)
        makeVideoTracks(1, count, false);
}

void RtcPeerConnectionClient::createShareMediaSenders()
{
    // Numbers the tracks from 0 whatever the mask is.
    if (mode() & kSendAudio)
        makeLocalAudioTrack();
    makeVideoTracks(0, videoTrackerCount() - 1, true);
}

void RtcPeerConnectionClient::bindCaptureController(bool share)
{
    // Points the camera or desktop frames at the factory's video source. makeVideoTracks() asks
    // the factory for the source separately, so the frames reach its tracks only as long as both
    // calls return the same one.
    const auto f = factory();
    const auto source = f ? f->videoSource() : nullptr;
    // The controller holds the source weakly, so this alone does not keep the source alive.
    if (const auto controller = captureController()) {
        if (share)
            controller->setShareDelegate(source);
        else
            controller->setDelegate(source);
    }
}

void RtcPeerConnectionClient::makeVideoTracks(std::int32_t first, std::int32_t last, bool share)
{
    bindCaptureController(share);
    const auto f = factory();
    const auto source = f ? f->videoSource() : nullptr;
    report({{"message", "链接创建localVideoTracks"}, {"videoTrackCount", videoTrackerCount()}});
    const auto pc = connection();
    // Both ends are included, and a last number below the first makes nothing. A track that cannot
    // be made is skipped and its number stays unused.
    for (std::int32_t n = first; f && n <= last; ++n) {
        auto track = f->videoTrack(source, (kPeerClientVideoTrackPrefix + QString::number(n)).toStdString());
        if (!track)
            continue;
        // Every local track names the same stream, which marks audio and video as belonging
        // together for the receiver.
        if (pc)
            pc->addTrack(track, {kPeerClientStreamId});
        std::lock_guard lock(mutex_);
        localVideoTracks_.push_back(std::move(track));
    }
}

std::function<void(int)> RtcPeerConnectionClient::localLevelObserver()
{
    // Each call makes a fresh level filter, so after the track is replaced the first level is told
    // again.
    std::weak_ptr<RtcPeerConnectionClient> weak = weak_from_this();
    return onLevelChange([weak](int level) {
        if (auto self = weak.lock())
            self->tellDelegate(
                [&](RtcPeerConnectionDelegate& d) { d.rtcPeerConnectionDidChangeLocalAudioLevel(*self, level); });
    });
}

void RtcPeerConnectionClient::makeLocalAudioTrack()
{
    const auto f = factory();
    if (!f)
        return;
    // The constraints depend on the microphone in use right now; a later change of device is
    // handled by setMicrophoneIndex().
    auto track = f->audioTrack(f->audioSource(defaultMediaAudioConstraints()), kPeerClientAudioTrackId.toStdString());
    if (!track)
        return;
    {
        // Storing the track and reading micMuted_ under one lock leaves no gap for muteMic():
        // either its flag is seen here, or it finds the stored track and switches it itself.
        std::lock_guard lock(mutex_);
        localAudioTrack_ = track;
        // Muted before it is sent, or made while a call rings: the
        // microphone is not opened for it.
        if (micMuted_ || preparing_)
            track->setEnabled(false);
    }
    track->setLevelObserver(localLevelObserver());
    // Added last, so a muted track is already disabled when the connection gets it.
    if (const auto pc = connection())
        pc->addTrack(track, {kPeerClientStreamId});
}

rtc::MediaConstraints RtcPeerConnectionClient::defaultMediaAudioConstraints()
{
    // The result is remembered, so setMicrophoneIndex() can tell whether a new device needs a
    // different kind of track.
    const bool bypass = isBYOMVirtualAudioDevice(inputAudioDeviceInUse());
    {
        std::lock_guard lock(mutex_);
        bypassesMicrophoneAudioProcessing_ = bypass;
    }
    return mediaAudioConstraintsBypassingProcessing(bypass);
}

// Without bypass the constraints stay empty, which leaves the engine's default processing in
// place.
rtc::MediaConstraints RtcPeerConnectionClient::mediaAudioConstraintsBypassingProcessing(bool bypass)
{
    rtc::MediaConstraints c;
    if (bypass) {
        for (const char* key : kPeerClientProcessingKeys)
            c.mandatory[key] = "false";
    }
    return c;
}

// 0 means that no device is known, and isBYOMVirtualAudioDevice() treats it as an ordinary
// microphone.
std::uint32_t RtcPeerConnectionClient::inputAudioDeviceInUse()
{
    std::shared_ptr<AudioInputDevices> devices;
    {
        std::lock_guard lock(mutex_);
        devices = audioInputDevices_;
    }
    return devices ? devices->inputDeviceInUse() : 0;
}

bool RtcPeerConnectionClient::isBYOMVirtualAudioDevice(std::uint32_t deviceId)
{
    if (deviceId == 0)
        return false;
    std::shared_ptr<AudioInputDevices> devices;
    {
        std::lock_guard lock(mutex_);
        devices = audioInputDevices_;
    }
    // The virtual speaker's monitor carries the same name ("Monitor of ...").
    return devices && devices->deviceName(deviceId).contains(kBYOMVirtualMicrophone, Qt::CaseInsensitive) &&
           !devices->isMonitor(deviceId);
}

void RtcPeerConnectionClient::replaceLocalAudioTrackBypassingProcessing(bool bypass)
{
    // Audio processing is fixed when a source is made, so changing it takes a new source and
    // track. The senders stay and only swap their track; no new offer is made here.
    std::shared_ptr<rtc::PeerConnection> pc;
    std::shared_ptr<rtc::AudioTrack> old;
    std::shared_ptr<rtc::PeerConnectionFactory> f;
    {
        std::lock_guard lock(mutex_);
        // Set even when there is no track to replace; makeLocalAudioTrack() works the value out
        // again when it makes one.
        bypassesMicrophoneAudioProcessing_ = bypass;
        pc = peerConnection_;
        old = localAudioTrack_;
        f = factory_;
    }
    if (!pc || !old || !f)
        return;
    auto track = f->audioTrack(f->audioSource(mediaAudioConstraintsBypassingProcessing(bypass)),
                               kPeerClientAudioTrackId.toStdString());
    if (!track)
        return;
    // Carries the mute state over before any sender has the new track.
    track->setEnabled(old->isEnabled());
    track->setLevelObserver(localLevelObserver());
    int taken = 0;
    for (const auto& sender : pc->senders()) {
        const auto current = sender ? sender->track() : nullptr;
        // Only senders that now carry audio are given the track; a sender without a track is
        // passed over.
        if (current && current->kind() == rtc::MediaType::Audio && sender->setTrack(track))
            ++taken;
    }
    // No sender took the new track, so the old one stays in use with its observer, and the new one
    // must not report levels beside it.
    if (taken == 0) {
        track->setLevelObserver(nullptr);
        return;
    }
    // Now only the new track reports; otherwise the delegate would hear two levels for one
    // microphone.
    old->setLevelObserver(nullptr);
    {
        std::lock_guard lock(mutex_);
        localAudioTrack_ = track;
    }
    report({{"message", bypass ? "BYOM 虚拟麦克风已关闭 WebRTC AEC/NS/AGC" : "物理麦克风已恢复 WebRTC 默认语音处理"}});
}

void RtcPeerConnectionClient::setMicrophoneIndex(std::uint32_t deviceId)
{
    std::shared_ptr<rtc::PeerConnection> pc;
    {
        std::lock_guard lock(mutex_);
        // The flag is needed beside the id, since before the first choice the stored id means
        // nothing.
        if (hasSelectedMicrophoneDevice_ && selectedMicrophoneDeviceID_ == deviceId)
            return;
        pc = peerConnection_;
    }
    peerClientConsole("setMicrophoneIndex", QStringLiteral("选择麦克风设备 -> %1").arg(deviceId));
    report({{"message", "选择麦克风设备"}, {"index", deviceId}});
    if (pc) {
        pc->setMicrophoneIndex(deviceId);
        // The choice is noted only once a connection has received it. Without a connection the
        // same id is not skipped next time.
        std::lock_guard lock(mutex_);
        hasSelectedMicrophoneDevice_ = true;
        selectedMicrophoneDeviceID_ = deviceId;
    }
    const bool isVirtual = isBYOMVirtualAudioDevice(deviceId);
    // Replaces the track only when the kind of device changes: physical to virtual turns
    // processing off, virtual to physical turns it on again, and physical to physical keeps the
    // track.
    if (isVirtual != bypassesMicrophoneAudioProcessing())
        replaceLocalAudioTrackBypassingProcessing(isVirtual);
}

void RtcPeerConnectionClient::setSpeakerIndex(std::uint32_t deviceId)
{
    std::shared_ptr<rtc::PeerConnection> pc;
    {
        std::lock_guard lock(mutex_);
        // The same rule as for the microphone: a repeated choice is skipped only after a
        // connection has received it.
        if (hasSelectedSpeakerDevice_ && selectedSpeakerDeviceID_ == deviceId)
            return;
        pc = peerConnection_;
    }
    peerClientConsole("setSpeakerIndex", QStringLiteral("选择扬声器设备 -> %1").arg(deviceId));
    report({{"message", "选择扬声器设备"}, {"index", deviceId}});
    if (pc) {
        pc->setSpeakerIndex(deviceId);
        std::lock_guard lock(mutex_);
        hasSelectedSpeakerDevice_ = true;
        selectedSpeakerDeviceID_ = deviceId;
    }
}

void RtcPeerConnectionClient::muteMic(bool mute)
{
    {
        // Stored before the track is looked up, which together with the lock in
        // makeLocalAudioTrack() keeps a track being made just now from missing the change.
        std::lock_guard lock(mutex_);
        micMuted_ = mute;
    }
    // Without a track yet, the one made later starts so.
    const auto track = localAudioTrack();
    if (!track)
        return;
    report({{"message", "peerConnection 切换麦克风开关"}, {"muteMic", mute}});
    track->setEnabled(!mute);
}

void RtcPeerConnectionClient::muteSpeaker(bool mute)
{
    const auto track = remoteAudioTrack();
    if (!track)
        return;
    report({{"message", "peerConnection 切换扬声器开关"}, {"muteSpeaker", mute}});
    // Silences through the volume of the source; the remote track itself stays enabled.
    if (track->source())
        track->source()->setVolume(mute ? 0.0 : 1.0);
}

void RtcPeerConnectionClient::setVideoWidth(std::int32_t width, std::int32_t height, std::int32_t fps,
                                            std::int32_t maxBitrate, const std::shared_ptr<rtc::RtpSender>& sender)
{
    // A bit rate of 0 or below leaves the sender unchanged, size and frame rate included.
    if (maxBitrate <= 0 || !sender)
        return;
    report({{"message", "peerconnection 设置视频参数"},
            {"width", width},
            {"height", height},
            {"fps", fps},
            {"maxBitrate", maxBitrate}});
    // kbit/s of 1024 bits, kept within the engine's integer.
    const int bitsPerSecond =
        int(std::min<std::int64_t>(std::int64_t(maxBitrate) * 1024, std::numeric_limits<int>::max()));
    // The parameters are a copy: every encoding is changed and the whole is written back once at
    // the end. A maxBitrate of 1280 gives 1310720 bits per second; from 2097152 on the product no
    // longer fits and the largest int is used.
    rtc::RtpParameters parameters = sender->parameters();
    for (auto& encoding : parameters.encodings) {
        encoding.width = width;
        encoding.height = height;
        encoding.fps = fps;
        encoding.maxBitrateBps = bitsPerSecond;
        peerClientConsole("setVideoWidth", QStringLiteral("😁😁😁setVideoWidth width -> %1 height -> %2 fps -> %3 "
                                                          "bitrate -> %4 --%5")
                                               .arg(width)
                                               .arg(height)
                                               .arg(fps)
                                               .arg(maxBitrate)
                                               .arg(QString::fromStdString(sender->senderId())));
    }
    sender->setParameters(parameters);
}

void RtcPeerConnectionClient::setVideoSenderActive(bool active, const std::shared_ptr<rtc::RtpSender>& sender)
{
    if (!sender)
        return;
    // Turns the encodings on or off without removing the track; size and bit rate stay as they
    // were.
    rtc::RtpParameters parameters = sender->parameters();
    bool changed = false;
    for (auto& encoding : parameters.encodings) {
        changed = changed || encoding.active != active;
        encoding.active = active;
    }
    // Written back only if at least one encoding really changed.
    if (changed)
        sender->setParameters(parameters);
}

void RtcPeerConnectionClient::setVideoSizeWithExcuteBlock(const ConnectionBlock& block)
{
    std::shared_ptr<rtc::PeerConnection> pc;
    {
        // Runs the block at most once until the flag is cleared, for example by disconnect().
        std::lock_guard lock(mutex_);
        if (isResolutionSetted_)
            return;
        pc = peerConnection_;
    }
    peerClientConsole("setVideoSizeWithExcuteBlock",
                      QStringLiteral("===+++=== setVideoSenderResolution --%1").arg(number().value_or(QString())));
    // Called without the lock and possibly with a null connection, so the block has to check it.
    if (block)
        block(pc);
    // The flag is set after the block: setVideoSenderWidth() does nothing for the current
    // connection once it is set, so setting it earlier would defeat a block that calls it.
    std::lock_guard lock(mutex_);
    isResolutionSetted_ = true;
}

void RtcPeerConnectionClient::setVideoTrackerWithExcuteBlock(const ConnectionBlock& block)
{
    peerClientConsole("setVideoTrackerWithExcuteBlock", QStringLiteral("===+++=== setVideoTrackerWithExcuteBlock --%1")
                                                            .arg(number().value_or(QString())));
    // Unlike setVideoSizeWithExcuteBlock(), this runs the block every time and leaves the flag
    // alone.
    if (block)
        block(connection());
}

void RtcPeerConnectionClient::setVideoSenderWidth(std::int32_t width, std::int32_t height)
{
    // Uses 25 frames per second and 1280 kbit/s, on the current connection.
    setVideoSenderWidth(width, height, 25, 1280, connection());
}

void RtcPeerConnectionClient::setVideoSenderWidth(std::int32_t width, std::int32_t height, std::int32_t fps,
                                                  std::int32_t maxBitrate,
                                                  const std::shared_ptr<rtc::PeerConnection>& connection)
{
    std::shared_ptr<rtc::PeerConnection> own;
    std::int64_t m;
    std::int32_t count;
    bool low;
    {
        std::lock_guard lock(mutex_);
        own = peerConnection_;
        // The passed connection is only compared with the client's own; the senders changed below
        // are always those of the client's own. Once the size is settled, a call for that
        // connection does nothing.
        if (connection == own && isResolutionSetted_)
            return;
        m = mode_;
        count = videoTrackerCount_;
        low = lowSize_;
    }
    peerClientConsole("setVideoSenderWidth",
                      QStringLiteral("===+++=== setVideoSenderResolution --%1 width: %2  height: %3  fps: %4  "
                                     "bitrate: %5")
                          .arg(number().value_or(QString()))
                          .arg(width)
                          .arg(height)
                          .arg(fps)
                          .arg(maxBitrate));
    if (!own)
        return;
    for (const auto& sender : own->senders()) {
        const auto track = sender ? sender->track() : nullptr;
        if (!track || track->kind() != rtc::MediaType::Video)
            continue;
        const QString id = QString::fromStdString(track->trackId());
        if (!id.startsWith(kPeerClientVideoTrackPrefix))
            continue;
        bool ok = false;
        // The number follows the prefix: "ARDAMSv1" gives 1. An id with anything else after the
        // prefix is skipped.
        const int n = id.mid(kPeerClientVideoTrackPrefix.size()).toInt(&ok);
        if (!ok)
            continue;
        std::optional<PeerClientLayer> layer;
        // With a count of 3 the tracks 0, 1 and 2 get 1280x720, 640x360 and 320x180; with another
        // count tracks 0 and 1 get the two smaller sizes. The caller's width, height, rate and bit
        // rate are used only for track 0 under mask 15 when lowSize is off.
        if (n == 0) {
            if (m != 15)
                layer = count == 3 ? PeerClientLayer{1280, 720, 25, 1280} : PeerClientLayer{640, 360, 15, 480};
            else
                layer = low ? PeerClientLayer{1280, 720, 10, 640} : PeerClientLayer{width, height, fps, maxBitrate};
        } else if (n == 1) {
            layer = count == 3 ? PeerClientLayer{640, 360, 15, 480} : PeerClientLayer{320, 180, 10, 128};
        } else if (n == 2 && count == 3) {
            layer = PeerClientLayer{320, 180, 10, 128};
        }
        // A number without an entry, such as 3, keeps the parameters it has.
        if (layer)
            setVideoWidth(layer->width, layer->height, layer->fps, layer->kbps, sender);
    }
}

void RtcPeerConnectionClient::getStats(StatsCallback callback)
{
    // The engine keeps one kind of report; both calls deliver it.
    getStatisStats(std::move(callback));
}

void RtcPeerConnectionClient::getStatisStats(StatsCallback callback)
{
    // Without a connection the callback is not called at all, so a caller must not wait for it.
    const auto pc = connection();
    if (!pc || !callback)
        return;
    pc->statistics(std::move(callback));
}

// --- fields ---------------------------------------------------------------------------------

bool RtcPeerConnectionClient::initiator() const
{
    // The getters copy the field under the lock. The value may be out of date as soon as it is
    // returned, so code that needs several fields to match takes the lock once and reads them
    // together.
    std::lock_guard lock(mutex_);
    return initiator_;
}

bool RtcPeerConnectionClient::lowSize() const
{
    std::lock_guard lock(mutex_);
    return lowSize_;
}

void RtcPeerConnectionClient::setLowSize(bool lowSize)
{
    std::lock_guard lock(mutex_);
    lowSize_ = lowSize;
}

bool RtcPeerConnectionClient::isResolutionSetted() const
{
    std::lock_guard lock(mutex_);
    return isResolutionSetted_;
}

bool RtcPeerConnectionClient::isSettedTS() const
{
    std::lock_guard lock(mutex_);
    return isSettedTS_;
}

bool RtcPeerConnectionClient::bypassesMicrophoneAudioProcessing() const
{
    std::lock_guard lock(mutex_);
    return bypassesMicrophoneAudioProcessing_;
}

bool RtcPeerConnectionClient::hasSelectedMicrophoneDevice() const
{
    std::lock_guard lock(mutex_);
    return hasSelectedMicrophoneDevice_;
}

bool RtcPeerConnectionClient::hasSelectedSpeakerDevice() const
{
    std::lock_guard lock(mutex_);
    return hasSelectedSpeakerDevice_;
}

std::uint32_t RtcPeerConnectionClient::selectedMicrophoneDeviceID() const
{
    std::lock_guard lock(mutex_);
    return selectedMicrophoneDeviceID_;
}

std::uint32_t RtcPeerConnectionClient::selectedSpeakerDeviceID() const
{
    std::lock_guard lock(mutex_);
    return selectedSpeakerDeviceID_;
}

std::shared_ptr<rtc::PeerConnection> RtcPeerConnectionClient::peerConnection() const
{
    std::lock_guard lock(mutex_);
    // The copy keeps the connection object alive even if disconnect() closes it meanwhile; a
    // caller may therefore hold a closed connection.
    return peerConnection_;
}

std::int64_t RtcPeerConnectionClient::mode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}

std::shared_ptr<rtc::PeerConnectionFactory> RtcPeerConnectionClient::factory() const
{
    std::lock_guard lock(mutex_);
    return factory_;
}

std::shared_ptr<RtcPeerConnectionDelegate> RtcPeerConnectionClient::delegate() const
{
    std::lock_guard lock(mutex_);
    // Null once the delegate is gone; a strong reference otherwise.
    return delegate_.lock();
}

void RtcPeerConnectionClient::setDelegate(std::weak_ptr<RtcPeerConnectionDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<rtc::VideoTrack> RtcPeerConnectionClient::remoteVideoTrack() const
{
    std::lock_guard lock(mutex_);
    return remoteVideoTrack_;
}

std::vector<std::shared_ptr<rtc::VideoTrack>> RtcPeerConnectionClient::localVideoTracks() const
{
    std::lock_guard lock(mutex_);
    return localVideoTracks_;
}

std::shared_ptr<rtc::AudioTrack> RtcPeerConnectionClient::localAudioTrack() const
{
    std::lock_guard lock(mutex_);
    return localAudioTrack_;
}

std::shared_ptr<rtc::AudioTrack> RtcPeerConnectionClient::remoteAudioTrack() const
{
    std::lock_guard lock(mutex_);
    return remoteAudioTrack_;
}

std::optional<RtcRemoteVideoView> RtcPeerConnectionClient::remoteVideoView() const
{
    std::lock_guard lock(mutex_);
    // Empty after disconnect().
    return remoteVideoView_;
}

std::shared_ptr<RtcCaptureController> RtcPeerConnectionClient::captureController() const
{
    std::lock_guard lock(mutex_);
    return captureController_.lock();
}

void RtcPeerConnectionClient::setCaptureController(std::weak_ptr<RtcCaptureController> controller)
{
    std::lock_guard lock(mutex_);
    // Only stored. The frames are connected in bindCaptureController(), so the controller has to
    // be set before the senders are made or, after a preparation, before answerCall().
    captureController_ = std::move(controller);
}

std::shared_ptr<MouseDataHandler> RtcPeerConnectionClient::mouseHandler() const
{
    std::lock_guard lock(mutex_);
    return mouseHandler_;
}

void RtcPeerConnectionClient::setMouseHandler(std::shared_ptr<MouseDataHandler> handler)
{
    std::lock_guard lock(mutex_);
    // Does not give the handler a delegate or a channel; openDataChannelWithHandler() does both
    // for the one it makes.
    mouseHandler_ = std::move(handler);
}

QString RtcPeerConnectionClient::index() const
{
    std::lock_guard lock(mutex_);
    return index_;
}

void RtcPeerConnectionClient::setIndex(const QString& index)
{
    std::lock_guard lock(mutex_);
    index_ = index;
}

std::optional<QString> RtcPeerConnectionClient::number() const
{
    std::lock_guard lock(mutex_);
    return number_;
}

void RtcPeerConnectionClient::setNumber(const std::optional<QString>& number)
{
    std::lock_guard lock(mutex_);
    // Used in logs, reports and remote audio level calls, where a missing number shows as an empty
    // text.
    number_ = number;
}

void RtcPeerConnectionClient::setSyncGroup(const QString& group)
{
    std::shared_ptr<rtc::PeerConnection> pc;
    {
        std::lock_guard lock(mutex_);
        // Kept for connections made later as well. An empty group is not passed to a running
        // connection, which keeps the group it has.
        syncGroup_ = group;
        pc = peerConnection_;
    }
    if (pc && !group.isEmpty())
        pc->setSyncGroup(group.toStdString());
}

std::shared_ptr<rtc::DataChannel> RtcPeerConnectionClient::dataChannel() const
{
    std::lock_guard lock(mutex_);
    return dataChannel_;
}

RtcPeerConnectionClient::ReportLog RtcPeerConnectionClient::logCallback() const
{
    std::lock_guard lock(mutex_);
    return logCallback_;
}

void RtcPeerConnectionClient::setLogCallback(ReportLog callback)
{
    std::lock_guard lock(mutex_);
    logCallback_ = std::move(callback);
}

void RtcPeerConnectionClient::setBaseConfiguration(const rtc::RtcConfiguration& configuration)
{
    std::lock_guard lock(mutex_);
    // Takes effect at the next createPeerConnection(), which replaces its ICE servers by those
    // given there.
    baseConfiguration_ = configuration;
}

void RtcPeerConnectionClient::setAudioInputDevices(std::shared_ptr<AudioInputDevices> devices)
{
    std::lock_guard lock(mutex_);
    // With null no device is known, so no microphone counts as virtual and the processing stays
    // on.
    audioInputDevices_ = std::move(devices);
}

// Plain setters of the fields, for the managers.

void RtcPeerConnectionClient::setInitiator(bool value)
{
    std::lock_guard lock(mutex_);
    // Changes two behaviours at once: whether connection states reach the restart watch, and
    // whether a remote offer is answered.
    initiator_ = value;
}

void RtcPeerConnectionClient::setIsResolutionSetted(bool value)
{
    std::lock_guard lock(mutex_);
    // Clearing it allows setVideoSizeWithExcuteBlock() and setVideoSenderWidth() to act again on
    // the current connection.
    isResolutionSetted_ = value;
}

void RtcPeerConnectionClient::setIsSettedTS(bool value)
{
    std::lock_guard lock(mutex_);
    // Clearing it makes the next message with a "ts" set the view's time stamp again.
    isSettedTS_ = value;
}

void RtcPeerConnectionClient::setBypassesMicrophoneAudioProcessing(bool value)
{
    std::lock_guard lock(mutex_);
    // Changes the note only, not the track; the next setMicrophoneIndex() compares the device with
    // this value.
    bypassesMicrophoneAudioProcessing_ = value;
}

void RtcPeerConnectionClient::setHasSelectedMicrophoneDevice(bool value)
{
    std::lock_guard lock(mutex_);
    // Clearing it makes the next setMicrophoneIndex() go through even for the same id.
    hasSelectedMicrophoneDevice_ = value;
}

void RtcPeerConnectionClient::setHasSelectedSpeakerDevice(bool value)
{
    std::lock_guard lock(mutex_);
    // Clearing it does the same for setSpeakerIndex().
    hasSelectedSpeakerDevice_ = value;
}

void RtcPeerConnectionClient::setSelectedMicrophoneDeviceID(std::uint32_t value)
{
    std::lock_guard lock(mutex_);
    selectedMicrophoneDeviceID_ = value;
}

void RtcPeerConnectionClient::setSelectedSpeakerDeviceID(std::uint32_t value)
{
    std::lock_guard lock(mutex_);
    selectedSpeakerDeviceID_ = value;
}

void RtcPeerConnectionClient::setPeerConnection(std::shared_ptr<rtc::PeerConnection> value)
{
    std::lock_guard lock(mutex_);
    // Swaps the pointer only: the former connection is not closed and the sync group is not
    // applied to the new one.
    peerConnection_ = std::move(value);
}

void RtcPeerConnectionClient::setMode(std::int64_t value)
{
    std::lock_guard lock(mutex_);
    // Stored as it is, without maskForMode(), so a mask is expected here and not one of the
    // shorthands 16 to 19.
    mode_ = value;
}

void RtcPeerConnectionClient::setFactory(std::shared_ptr<rtc::PeerConnectionFactory> value)
{
    std::lock_guard lock(mutex_);
    // Used for connections and tracks made from now on; existing ones stay with the factory that
    // made them.
    factory_ = std::move(value);
}

void RtcPeerConnectionClient::setLocalVideoTracks(std::vector<std::shared_ptr<rtc::VideoTrack>> value)
{
    std::lock_guard lock(mutex_);
    localVideoTracks_ = std::move(value);
}

void RtcPeerConnectionClient::setLocalAudioTrack(std::shared_ptr<rtc::AudioTrack> value)
{
    std::lock_guard lock(mutex_);
    // Neither the senders nor the level observers are changed;
    // replaceLocalAudioTrackBypassingProcessing() is the way to swap a track in use.
    localAudioTrack_ = std::move(value);
}

void RtcPeerConnectionClient::setRemoteAudioTrack(std::shared_ptr<rtc::AudioTrack> value)
{
    std::lock_guard lock(mutex_);
    remoteAudioTrack_ = std::move(value);
}

void RtcPeerConnectionClient::setDataChannel(std::shared_ptr<rtc::DataChannel> value)
{
    std::lock_guard lock(mutex_);
    // The channel is not observed by this; observeChannel() is what brings its messages in.
    dataChannel_ = std::move(value);
}
