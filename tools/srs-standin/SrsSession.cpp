/*
 * Answers one WebRTC publish or play offer through a GStreamer pipeline built around webrtcbin,
 * then reports on the session until it is closed. begin reads the offer, sets up a track for its
 * audio and video sections, applies it, creates the answer and waits for ICE gathering;
 * finishAnswer then hands the completed SDP to the callback. A publish registers its tracks under
 * streamIdentity, and a play with the same identity forwards those packets or, without a
 * publisher, sends a test source. webrtcbin raises its signals on threads of its own, so handlers
 * store data under mutex_ or post a task to the loop thread that holds only a weak pointer. close
 * ends the media, disconnects the handlers before stopping the pipeline and reports a failure if
 * no answer has gone out yet.
 */
#include "srs-standin/SrsSession.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cstring>
#include <sstream>

namespace srs {

namespace {

QString iceStateName(GstWebRTCICEConnectionState s)
{
    switch (s) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return QStringLiteral("new");
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return QStringLiteral("checking");
    // webrtcbin reports "completed" and never "connected" on loopback.
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return QStringLiteral("connected");
    // peerLeft compares with this exact text to decide that a publisher is gone, so the spelling
    // is part of the logic.
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return QStringLiteral("failed");
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return QStringLiteral("disconnected");
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return QStringLiteral("closed");
    }
    // Reached only by a value the switch does not list, such as one added by a newer GStreamer.
    // Without a default case, the compiler can still warn about the missing enumerator.
    return QStringLiteral("new");
}

QString connectionStateName(GstWebRTCPeerConnectionState s)
{
    switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return QStringLiteral("new");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return QStringLiteral("connecting");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return QStringLiteral("connected");
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return QStringLiteral("disconnected");
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return QStringLiteral("failed");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return QStringLiteral("closed");
    }
    return QStringLiteral("new");
}

QString dtlsStateName(GstWebRTCDTLSTransportState s)
{
    switch (s) {
    case GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW: return QStringLiteral("new");
    case GST_WEBRTC_DTLS_TRANSPORT_STATE_CLOSED: return QStringLiteral("closed");
    case GST_WEBRTC_DTLS_TRANSPORT_STATE_FAILED: return QStringLiteral("failed");
    case GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTING: return QStringLiteral("connecting");
    // onStateNotify looks for this exact text to notice that the transport has come up and to tell
    // the played tracks.
    case GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED: return QStringLiteral("connected");
    }
    return QStringLiteral("new");
}

// A UDP port that nothing uses at this moment.
int unusedUdpPort(const std::string& address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 9;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port, and getsockname reads back which one it was.
    // Closing the socket below gives the port up again, so nothing reserves it afterwards.
    a.sin_port = 0;
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    // Kept when the bind or the lookup fails. The result is thus never 0, which
    // answerWithCandidates takes to mean that the real ports stay.
    int port = 9;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// "candidate:1 1 UDP 2015363327 127.0.0.1 45678 typ host" with another port.
std::string withCandidatePort(const std::string& line, int port)
{
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string f; in >> f;)
        fields.push_back(f);
    // With fewer than six fields there is no port to replace, so the line goes back unchanged.
    if (fields.size() < 6)
        return line;
    fields[5] = std::to_string(port);
    std::string out;
    for (const auto& f : fields)
        out += (out.empty() ? "" : " ") + f;
    return out;
}

QString sdpAttribute(const GstSDPMedia* media, const char* key)
{
    // The value belongs to the media, so it is copied into the QString. A missing attribute gives
    // an empty string, which begin relies on when it falls back from the msid to the mid.
    const gchar* v = gst_sdp_media_get_attribute_val(media, key);
    return v ? QString::fromUtf8(v) : QString();
}

// A section that carries media: port 0 rejects it unless it is bundle-only
// (it then rides on the bundle's transport).
bool sectionIsLive(const GstSDPMedia* media)
{
    if (gst_sdp_media_get_port(media) != 0)
        return true;
    // bundle-only is a flag without a value, so the keys are searched. A video section with port 0
    // and this flag is live; the same section without it is rejected.
    for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
        if (g_strcmp0(gst_sdp_media_get_attribute(media, i)->key, "bundle-only") == 0)
            return true;
    }
    return false;
}

// The agent checks the peer's side of the selected pair with requests of its
// own: a peer that stops answering fails the ICE state within about 30 s
// (a check every 25 s, retried for 7.5 s), media or not.
void checkPeerAnswers(GstElement* webrtc)
{
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    GObject* agent = nullptr;
    // Each property is looked up before it is used, because GObject logs a warning for an unknown
    // one. An agent that lacks them keeps its own timing.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    g_object_unref(ice);
    if (!agent)
        return;
    GObjectClass* klass = G_OBJECT_GET_CLASS(agent);
    if (g_object_class_find_property(klass, "keepalive-conncheck"))
        g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
    // The two values together decide how long an unanswered check lasts, so they are set as a pair
    // or not at all.
    if (g_object_class_find_property(klass, "stun-initial-timeout") &&
        g_object_class_find_property(klass, "stun-max-retransmissions"))
        g_object_set(agent, "stun-initial-timeout", 500u, "stun-max-retransmissions", 3u, nullptr);
    g_object_unref(agent);
}

// Running time counts from now, on the system clock, for every element
// from the moment it is added. A play's appsrc stamps each packet as it is
// handed over, with the clock and base time it has at that moment; left to
// itself, a pipeline going to PLAYING hands its elements the clock before
// their base time, and a packet handed over in between carries the whole
// clock time as its running time, which webrtcbin's input then waits for.
void countRunningTimeFromNow(GstElement* pipeline)
{
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    // Without this the pipeline would work out a new base time on its way to PLAYING and overwrite
    // the one set on the next line.
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    // Running time is clock time minus base time. If the clock reads 1000 s now, a packet handed
    // over 2 s later gets 2 s; with a base time still at 0 it would get 1002 s.
    gst_element_set_base_time(pipeline, gst_clock_get_time(clock));
    gst_object_unref(clock);
}

} // namespace

void SrsSession::Setup::takeServerOptions(const SrsStandin::Options& options)
{
    // Only the server-wide fields are written. The offer, the stream key and the requested size
    // are left alone, so this can run before or after they are filled in.
    bindAddress = options.bindAddress.toStdString();
    gatherTimeoutMs = options.gatherTimeoutMs;
    sourceFps = options.videoFps;
    sourceWidth = options.videoWidth;
    sourceHeight = options.videoHeight;
    sourcePattern = options.videoPattern.toStdString();
    sourceBitrate = options.videoBitrate;
    sourceStamp = options.videoStamp;
    sourceLayers = options.videoLayers;
}

// nowMs has to come from the same monotonic clock as lastHeardMs_. For a player last heard at 9000
// with silentMs 10000, 19000 is not yet too late but 19001 is. A player that has sent nothing so
// far has 0 there and is not reported as gone. A publisher's silence does not count, and after
// close its state is "closed", which does not match either.
bool SrsSession::peerLeft(qint64 nowMs, int silentMs) const
{
    if (setup_.publish) {
        std::lock_guard lock(mutex_);
        return iceState_ == QLatin1String("failed");
    }
    const qint64 heard = lastHeardMs();
    return heard > 0 && nowMs - heard > silentMs;
}

// Nothing starts here. begin and the signal handlers use weak_from_this, which gives a usable
// pointer only while a shared_ptr owns the session, so it has to be created as one before begin
// runs. The loop is held by reference and must outlive the session.
SrsSession::SrsSession(GlibLoopThread& loop, Setup setup, Changed changed)
    : loop_(loop), setup_(std::move(setup)), changed_(std::move(changed))
{
}

SrsSession::~SrsSession()
{
    // The reference onDataChannel took on the publisher's first channel.
    if (publishChannel_)
        g_object_unref(publishChannel_);
    // Owners close on the loop thread first; this is the last resort.
    if (pipeline_) {
        // GStreamer requires an element to be in the NULL state before its last reference goes.
        // After close it already is, and setting it again changes nothing.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        if (dtls_)
            gst_object_unref(dtls_);
        gst_object_unref(webrtc_);
        gst_object_unref(pipeline_);
    }
}

void SrsSession::begin(Done done)
{
    done_ = std::move(done);
    // finished_ is set before the callback runs, so a close called from inside it does not report
    // a second time. Clearing done_ afterwards releases whatever the callback captured.
    auto fail = [this](const std::string& error) {
        finished_ = true;
        if (done_)
            done_({}, error);
        done_ = nullptr;
    };

    GstSDPMessage* offer = nullptr;
    if (gst_sdp_message_new_from_text(setup_.offer.c_str(), &offer) != GST_SDP_OK || !offer ||
        gst_sdp_message_medias_len(offer) == 0) {
        // The parser can leave a message behind even when it reports an error, so it is freed on
        // this path too.
        if (offer)
            gst_sdp_message_free(offer);
        fail("the offer is not an SDP text with media");
        return;
    }

    pipeline_ = gst_pipeline_new(nullptr);
    countRunningTimeFromNow(pipeline_);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtc_) {
        gst_sdp_message_free(offer);
        fail("webrtcbin is missing");
        return;
    }
    // The new element is still floating and gst_bin_add takes that reference over. This one is the
    // session's own and keeps webrtc_ valid until the destructor gives it back.
    gst_object_ref(webrtc_);
    // Everything the peer sends (DTLS, RTP, RTCP) comes through the ICE
    // transport's source, made inside webrtcbin once the offer is set.
    g_signal_connect(pipeline_, "deep-element-added", G_CALLBACK(onElementAdded), this);
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    // All sections share one transport, which is why the DTLS transport of the first transceiver,
    // read further down, speaks for the whole session.
    gst_util_set_object_arg(G_OBJECT(webrtc_), "bundle-policy", "max-bundle");
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    srsUseLocalAddress(webrtc_, setup_.bindAddress);
    if (setup_.publish) {
        checkPeerAnswers(webrtc_);
        // A media server forwards what a publisher sends as it comes: no
        // jitter buffer's wait (200 ms by default) before its players get it.
        g_object_set(webrtc_, "latency", 0u, nullptr);
    }

    // Connected before any description is set. Gathering starts with the local description, and a
    // candidate reported before the handler listens would be missing from the answer.
    g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(onIceCandidate), this);
    g_signal_connect(webrtc_, "notify::ice-connection-state", G_CALLBACK(onStateNotify), this);
    g_signal_connect(webrtc_, "notify::connection-state", G_CALLBACK(onStateNotify), this);
    g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(onStateNotify), this);
    g_signal_connect(webrtc_, "pad-added", G_CALLBACK(onPadAdded), this);
    g_signal_connect(webrtc_, "on-data-channel", G_CALLBACK(onDataChannel), this);

    // The tracks as the offer names them. A play of a stream a client
    // publishes forwards that stream's packets; of any other (a simulated
    // member's) it sends a test source on each.
    const auto playedStream = setup_.publish ? nullptr : PublishedStream::published(streamIdentity());
    std::vector<PublishedStream::Track> publishedTracks;
    // An error inside the loop is only noted here and reported after it, so that the offer is
    // freed in one place.
    std::string sendFailed;
    for (guint i = 0; i < gst_sdp_message_medias_len(offer); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(offer, i);
        const QString kind = QString::fromUtf8(gst_sdp_media_get_media(media));
        // A data channel section is skipped but still counts in i. With audio, application and
        // video the tracks get the mlines 0 and 2, the numbers onPadAdded compares with.
        if (kind != QLatin1String("audio") && kind != QLatin1String("video"))
            continue;
        auto track = std::make_unique<Track>();
        track->mline = int(i);
        track->kind = kind;
        track->mid = sdpAttribute(media, "mid");
        const QString msid = sdpAttribute(media, "msid");
        // An msid holds a stream id and a track id: "s0 t1" gives "t1". Without a second part the
        // mid is used instead.
        track->trackId = msid.section(QLatin1Char(' '), 1, 1);
        if (track->trackId.isEmpty())
            track->trackId = track->mid;
        const SdpCodec codec = srsPickCodec(media);
        track->codec = QString::fromStdString(codec.encodingName);
        track->payloadType = codec.payloadType;
        if (setup_.publish && !codec.encodingName.empty()) {
            PublishedStream::Track published;
            published.mline = int(i);
            published.video = kind == QLatin1String("video");
            published.encodingName = codec.encodingName;
            // Counts the video tracks collected so far, before this one is added, to find its
            // layer. With layerHeights of 720 and 360, the first video section gets 720, the
            // second 360, and a third keeps the default height. Audio sections in between do not
            // shift the count.
            const auto layer = std::count_if(publishedTracks.begin(), publishedTracks.end(),
                                             [](const PublishedStream::Track& t) { return t.video; });
            if (published.video && std::size_t(layer) < setup_.layerHeights.size())
                published.height = setup_.layerHeights[std::size_t(layer)];
            publishedTracks.push_back(published);
        }
        // A rejected section takes neither this branch nor the next. It is still listed in
        // tracks_, but nothing is sent on it.
        if (playedStream && sectionIsLive(media)) {
            // As a media server does: the publisher's packets in the
            // publisher's codec, never decoded and encoded again.
            const auto source = playedStream->trackFor(kind == QLatin1String("video"), setup_.height);
            const SdpCodec same = source ? srsPickCodec(media, source->encodingName) : SdpCodec{};
            if (!source)
                sendFailed = "the stream sends no " + kind.toStdString();
            else if (same.encodingName.empty())
                sendFailed = "the stream is sent as " + source->encodingName + ", which the offer does not take";
            if (!sendFailed.empty())
                break;
            // These replace the first pick, which looked at the offer alone. The forwarded packets
            // stay in the publisher's codec, so the track has to show that codec and the payload
            // type the offer gives it.
            track->codec = QString::fromStdString(same.encodingName);
            track->payloadType = same.payloadType;
            track->forwarded = true;
            TestSourceSpec spec;
            spec.video = kind == QLatin1String("video");
            spec.encodingName = same.encodingName;
            spec.payloadType = same.payloadType;
            spec.height = setup_.height;
            // The counter sits inside the heap object the unique_ptr owns, so this address stays
            // valid when the track moves into tracks_ and when that vector grows.
            spec.framesSent = &track->counter.frames;
            // The transceiver comes back as a new reference. Here it only shows that the track was
            // made, so it is released at once.
            if (GstWebRTCRTPTransceiver* t = addForwardedTrack(playedStream, spec))
                gst_object_unref(t);
            else
                sendFailed = "the stream could not be forwarded";
        } else if (!setup_.publish && !codec.encodingName.empty() && sectionIsLive(media)) {
            TestSourceSpec spec;
            spec.video = kind == QLatin1String("video");
            spec.encodingName = codec.encodingName;
            spec.payloadType = codec.payloadType;
            // A fixed size counts only when both sides are set. Otherwise the requested width and
            // height apply, each falling back by itself to 320 or 180 when it is not positive.
            const bool fixedSize = setup_.sourceWidth > 0 && setup_.sourceHeight > 0;
            spec.width = fixedSize ? setup_.sourceWidth : setup_.width > 0 ? setup_.width : 320;
            spec.height = fixedSize ? setup_.sourceHeight : setup_.height > 0 ? setup_.height : 180;
            spec.fps = SrsStandin::Options::playedFps(setup_.sourceFps);
            spec.seed = unsigned(qHash(setup_.streamKey));
            spec.pattern = setup_.sourcePattern;
            spec.bitrate = setup_.sourceBitrate;
            std::vector<const SrsStandin::Options::VideoLayer*> layers;
            for (const auto& layer : setup_.sourceLayers)
                layers.push_back(&layer);
            // A fitting layer overrides the size, frame rate and bitrate chosen above, even a
            // fixed size. If there is none, those values stand.
            if (const auto* layer = fittingLayer(layers, setup_.height,
                                                 [](const SrsStandin::Options::VideoLayer& l) { return l.height; })) {
                spec.width = layer->width;
                spec.height = layer->height;
                spec.fps = layer->fps;
                spec.bitrate = layer->bitrate;
            }
            spec.stamp = setup_.sourceStamp;
            // A play's counter counts what it sends.
            spec.framesSent = &track->counter.frames;
            GstWebRTCRTPTransceiver* t = addPlayedTrack(spec);
            if (!t)
                sendFailed = "no test source for the offered codecs";
            else
                gst_object_unref(t);
        }
        // Other threads can read tracks_ through info and onPadAdded, so the lock is taken for
        // each push.
        std::lock_guard lock(mutex_);
        tracks_.push_back(std::move(track));
    }
    gst_sdp_message_free(offer);
    if (!sendFailed.empty()) {
        // Only the failure is reported here. The pipeline and any tracks already in played_ stay
        // until close or the destructor takes them down.
        fail(sendFailed);
        return;
    }
    if (setup_.publish) {
        // Before the pipeline runs: its pads find the stream.
        published_ = PublishedStream::obtain(streamIdentity());
        published_->publish(setup_.id, std::move(publishedTracks));
    }

    // webrtcbin does not process descriptions while it is in the NULL state, so the pipeline is
    // started before the offer is applied. The tracks to send were added earlier, so that the
    // offer's sections find transceivers to pair with.
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    if (std::string e = srsSetDescription(webrtc_, false, GST_WEBRTC_SDP_TYPE_OFFER, setup_.offer); !e.empty()) {
        fail("the offer was refused: " + e);
        return;
    }
    std::string error;
    // This text is made before gathering starts. answer_ keeps it as it is, and
    // answerWithCandidates adds the candidates to a fresh parse of it.
    answer_ = srsCreateDescription(webrtc_, false, &error);
    if (answer_.empty()) {
        fail("no answer: " + error);
        return;
    }
    if (std::string e = srsSetDescription(webrtc_, true, GST_WEBRTC_SDP_TYPE_ANSWER, answer_); !e.empty()) {
        fail("the answer was refused: " + e);
        return;
    }
    GstWebRTCRTPTransceiver* first = nullptr;
    // An offer with only a data channel may yield no transceiver. dtls_ then stays null and the
    // reported DTLS state remains "new".
    g_signal_emit_by_name(webrtc_, "get-transceiver", 0, &first);
    if (first) {
        GstWebRTCRTPSender* sender = nullptr;
        g_object_get(first, "sender", &sender, nullptr);
        if (sender) {
            GstWebRTCDTLSTransport* dtls = nullptr;
            g_object_get(sender, "transport", &dtls, nullptr);
            gst_object_unref(sender);
            std::lock_guard lock(mutex_);
            dtls_ = dtls;
        }
        gst_object_unref(first);
    }
    if (dtls_)
        g_signal_connect(dtls_, "notify::state", G_CALLBACK(onStateNotify), this);
    // Picks up a DTLS state reached before the handler above was connected, and a gathering that
    // is already complete, without waiting for a notification.
    readStates();
    // The answer leaves once gathering completed, or at the bound.
    if (gatheringState_ == QLatin1String("complete")) {
        finishAnswer();
        return;
    }
    auto weak = weak_from_this();
    // Completion and this timer can both end up in finishAnswer, which ignores the second call. If
    // the timer wins, the answer carries the candidates found so far. The weak pointer keeps the
    // timer from prolonging the session's life.
    loop_.invokeLater(setup_.gatherTimeoutMs, [weak] {
        if (auto self = weak.lock())
            self->finishAnswer();
    });
}

std::string SrsSession::streamIdentity() const
{
    std::ostringstream key;
    // The loop's address keeps two servers in one process apart when they use the same stream key
    // on loops of their own. Sessions with the same loop and key get the same text, which is how a
    // play finds its publisher.
    key << static_cast<const void*>(&loop_) << '|' << setup_.streamKey.toStdString();
    return key.str();
}

GstWebRTCRTPTransceiver* SrsSession::addForwardedTrack(const std::shared_ptr<PublishedStream>& stream,
                                                       const TestSourceSpec& spec)
{
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    auto track = ForwardedTrack::forward(stream, pipeline_, webrtc_, spec, "srs", &transceiver);
    return keepPlayedTrack(std::move(track), transceiver);
}

GstWebRTCRTPTransceiver* SrsSession::keepPlayedTrack(std::unique_ptr<ForwardedTrack> track,
                                                     GstWebRTCRTPTransceiver* transceiver)
{
    if (!track) {
        if (transceiver)
            gst_object_unref(transceiver);
        return nullptr;
    }
    // played_ owns the track until endPlayedTracks, and onStateNotify goes through it to announce
    // the transport.
    played_.push_back(std::move(track));
    return transceiver;
}

GstWebRTCRTPTransceiver* SrsSession::addPlayedTrack(const TestSourceSpec& spec)
{
    // Every play of the member with the same codec, payload type and picture
    // gets the same packets.
    std::ostringstream key;
    // The key has to contain whatever changes the packets, or a play would be given another one's.
    // The payload type belongs in it because every RTP packet carries it. The seed needs no place
    // of its own, since begin derives it from the stream key, which is part of the identity.
    key << streamIdentity() << '|' << spec.video << '|'
        << spec.encodingName << '|' << spec.payloadType << '|' << spec.width << 'x' << spec.height << '@' << spec.fps
        << '|' << spec.pattern << '|' << spec.bitrate << '|' << spec.stamp;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    auto track = ForwardedTrack::create(key.str(), pipeline_, webrtc_, spec, "srs", &transceiver,
                                        PublishedStream::obtain(streamIdentity()), setup_.height);
    return keepPlayedTrack(std::move(track), transceiver);
}

void SrsSession::endPlayedTracks()
{
    played_.clear();
}

void SrsSession::finishAnswer()
{
    // begin, its timer and the gathering notification all lead here, so only the first call may
    // answer. After close the callback has already had its failure.
    if (finished_ || closed_)
        return;
    finished_ = true;
    const std::string sdp = answerWithCandidates();
    if (done_)
        done_(sdp, sdp.empty() ? "the answer could not be completed" : "");
    done_ = nullptr;
}

std::string SrsSession::answerWithCandidates() const
{
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(answer_.c_str(), &message) != GST_SDP_OK || !message)
        return {};
    std::vector<Candidate> candidates;
    {
        // The list is copied so that the SDP work below does not hold up onIceCandidate on a
        // webrtcbin thread.
        std::lock_guard lock(mutex_);
        candidates = candidates_;
    }
    const int unusedPort = setup_.unusedPortCandidates ? unusedUdpPort(setup_.bindAddress) : 0;
    for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
        GstSDPMedia* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(message, i));
        if (gst_sdp_media_get_port(media) == 0)
            continue;
        // Under BUNDLE every section shares the first one's transport.
        for (const auto& c : candidates) {
            // A candidate of section 0 goes into each live section, one of section 2 only into
            // section 2.
            if (c.mline != 0 && c.mline != i)
                continue;
            // The attribute's key is already "candidate", so the ten characters of "candidate:"
            // are cut off. Left in, the line would read "a=candidate:candidate:1 1 UDP ...".
            std::string value = c.line.rfind("candidate:", 0) == 0 ? c.line.substr(10) : c.line;
            if (unusedPort)
                value = withCandidatePort(value, unusedPort);
            gst_sdp_media_add_attribute(media, "candidate", value.c_str());
        }
        // Tells the peer that the list is complete, since candidates found later are not sent
        // after the answer.
        gst_sdp_media_add_attribute(media, "end-of-candidates", nullptr);
    }
    gchar* text = gst_sdp_message_as_text(message);
    std::string out = text;
    g_free(text);
    gst_sdp_message_free(message);
    return out;
}

void SrsSession::close()
{
    if (closed_)
        return;
    // Set before anything is taken down, so that tasks already posted to the loop and late state
    // notifications return early.
    closed_ = true;
    closedAtMs_ = g_get_monotonic_time() / 1000;
    endPlayedTracks();
    if (published_)
        published_->unpublish(setup_.id);
    // The elements stay referenced until the session goes: a signal may
    // still be on its way from a streaming thread.
    if (pipeline_) {
        // The handlers go before the state change below, so the shutdown's own signals are no
        // longer delivered to this session.
        g_signal_handlers_disconnect_by_data(pipeline_, this);
        g_signal_handlers_disconnect_by_data(webrtc_, this);
        if (dtls_)
            g_signal_handlers_disconnect_by_data(dtls_, this);
        // This waits for the streaming threads to stop. mutex_ must not be held here, because
        // onPadAdded and onIceCandidate take it on webrtcbin's threads and the wait could then
        // never end.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
    {
        std::lock_guard lock(mutex_);
        // Written by hand because readStates does nothing once closed_ is set.
        iceState_ = QStringLiteral("closed");
        connectionState_ = QStringLiteral("closed");
        dtlsState_ = QStringLiteral("closed");
    }
    // A close that comes before the answer still calls back, so whoever called begin is not left
    // waiting.
    if (!finished_) {
        finished_ = true;
        if (done_)
            done_({}, "the server dropped the stream");
        done_ = nullptr;
    }
}

void SrsSession::readStates()
{
    if (!webrtc_ || closed_)
        return;
    GstWebRTCDTLSTransport* transport = nullptr;
    {
        std::lock_guard lock(mutex_);
        transport = dtls_;
    }
    // The property reads here and below can take locks inside GStreamer, so they run without
    // mutex_, which is held only to copy the pointer and to store the results.
    if (transport) {
        GstWebRTCDTLSTransportState dtls{};
        g_object_get(transport, "state", &dtls, nullptr);
        std::lock_guard lock(mutex_);
        dtlsState_ = dtlsStateName(dtls);
    }
    GstWebRTCICEConnectionState ice{};
    GstWebRTCPeerConnectionState pc{};
    GstWebRTCICEGatheringState gathering{};
    g_object_get(webrtc_, "ice-connection-state", &ice, "connection-state", &pc, "ice-gathering-state", &gathering,
                 nullptr);
    std::lock_guard lock(mutex_);
    iceState_ = iceStateName(ice);
    connectionState_ = connectionStateName(pc);
    gatheringState_ = gathering == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE ? QStringLiteral("complete")
                      : gathering == GST_WEBRTC_ICE_GATHERING_STATE_GATHERING ? QStringLiteral("gathering")
                                                                              : QStringLiteral("new");
}

void SrsSession::onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer self)
{
    auto* s = static_cast<SrsSession*>(self);
    std::lock_guard lock(s->mutex_);
    // Only stored here, on webrtcbin's thread. A candidate that arrives after finishAnswer has run
    // stays in the list but is no longer sent.
    s->candidates_.push_back({mline, candidate ? candidate : ""});
}

void SrsSession::onStateNotify(GObject*, GParamSpec* spec, gpointer self)
{
    auto* s = static_cast<SrsSession*>(self);
    // Signals come from webrtcbin's threads, some while they hold a lock of
    // webrtcbin or of the DTLS transport: reading the other states here
    // deadlocks against a thread that holds the other lock. Read on the loop.
    if (s->closed_)
        return;
    // Worked out now, because the posted task carries only this flag and not the property spec.
    const bool gathering = std::strcmp(g_param_spec_get_name(spec), "ice-gathering-state") == 0;
    std::weak_ptr<SrsSession> weak = s->weak_from_this();
    s->loop_.invokeLater(0, [weak, gathering] {
        auto self = weak.lock();
        if (!self || self->closed_)
            return;
        QString dtlsBefore;
        {
            std::lock_guard lock(self->mutex_);
            dtlsBefore = self->dtlsState_;
        }
        self->readStates();
        bool gathered = false;
        bool transportUp = false;
        {
            std::lock_guard lock(self->mutex_);
            gathered = self->gatheringState_ == QLatin1String("complete");
            // Only the step into "connected" counts. From "connecting" to "connected" this is
            // true; a later notification that finds "connected" both before and after gives false,
            // so the tracks are not told again.
            transportUp = dtlsBefore != QLatin1String("connected") && self->dtlsState_ == QLatin1String("connected");
        }
        if (transportUp) {
            for (const auto& track : self->played_)
                track->transportUp();
        }
        if (gathering && gathered)
            self->finishAnswer();
        if (self->changed_)
            self->changed_();
    });
}

void SrsSession::onPadAdded(GstElement*, GstPad* pad, gpointer self)
{
    auto* s = static_cast<SrsSession*>(self);
    // webrtcbin also announces sink pads, which belong to what a play sends. Received media comes
    // out of source pads only.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || !s->pipeline_)
        return;
    int mline = -1;
    GstWebRTCRTPTransceiver* t = nullptr;
    g_object_get(pad, "transceiver", &t, nullptr);
    if (t) {
        guint index = 0;
        g_object_get(t, "mlineindex", &index, nullptr);
        mline = int(index);
        gst_object_unref(t);
    }
    // Stays null when no track has the pad's mline, as with the -1 of a pad without a transceiver.
    // The pointer may be used after the lock is released, because tracks_ only grows and each
    // Track keeps its heap address.
    TrackCounter* counter = nullptr;
    {
        std::lock_guard lock(s->mutex_);
        for (auto& track : s->tracks_) {
            if (track->mline == mline)
                counter = &track->counter;
        }
    }
    if (s->published_)
        s->published_->attachPad(s->setup_.id, mline, pad);
    srsAttachCountingSink(s->pipeline_, pad, counter);
}

namespace {

GstPadProbeReturn stampPeerPacket(GstPad*, GstPadProbeInfo*, gpointer data)
{
    // Runs on the streaming thread for what the peer sends, hence the atomic. The clock gives
    // microseconds, stored as milliseconds for peerLeft.
    static_cast<std::atomic<qint64>*>(data)->store(g_get_monotonic_time() / 1000);
    return GST_PAD_PROBE_OK;
}

} // namespace

void SrsSession::onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer self)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "nicesrc") != 0)
        return;
    auto* s = static_cast<SrsSession*>(self);
    GstPad* pad = gst_element_get_static_pad(element, "src");
    if (!pad)
        return;
    // Packets can be pushed singly or as lists, and a probe for single buffers would miss the
    // lists. The probe writes straight into the session without holding a reference, so the
    // pipeline has to be stopped before the session goes.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), stampPeerPacket,
                      &s->lastHeardMs_, nullptr);
    gst_object_unref(pad);
}

void SrsSession::onDataChannel(GstElement*, GObject* channel, gpointer self)
{
    auto* s = static_cast<SrsSession*>(self);
    bool keepAlive = false;
    {
        std::lock_guard lock(s->mutex_);
        s->dataChannel_ = true;
        // Only a publisher's first channel is kept, so a second one does not start another chain
        // of timers.
        if (s->setup_.publish && !s->publishChannel_) {
            s->publishChannel_ = G_OBJECT(g_object_ref(channel));
            keepAlive = true;
        }
    }
    if (keepAlive) {
        std::weak_ptr<SrsSession> weak = s->weak_from_this();
        s->loop_.invokeLater(5000, [weak] {
            if (auto self = weak.lock())
                self->keepPublisherAlive();
        });
    }
    // Called on the thread that raised the signal, while onStateNotify makes this call on the
    // loop, so the callback has to work from both.
    if (s->changed_)
        s->changed_();
}

void SrsSession::keepPublisherAlive()
{
    GObject* channel = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !publishChannel_)
            return;
        // With a reference of its own the channel can be used after the lock is released, so the
        // send does not run under mutex_.
        channel = G_OBJECT(g_object_ref(publishChannel_));
    }
    g_signal_emit_by_name(channel, "send-string", "{}");
    g_object_unref(channel);
    std::weak_ptr<SrsSession> weak = weak_from_this();
    // Each run arms the next one. The chain ends when the session is closed or gone.
    loop_.invokeLater(5000, [weak] {
        if (auto self = weak.lock())
            self->keepPublisherAlive();
    });
}

SrsStandin::StreamInfo SrsSession::info() const
{
    SrsStandin::StreamInfo out;
    out.id = setup_.id;
    out.kind = setup_.publish ? QStringLiteral("publish") : QStringLiteral("play");
    out.streamKey = setup_.streamKey;
    out.streamUrl = setup_.streamUrl;
    out.playType = setup_.playType;
    out.requester = setup_.requester;
    out.width = setup_.width;
    out.height = setup_.height;
    // setup_ does not change after construction and was read above without the lock. The states
    // and the track list do change and need it.
    std::lock_guard lock(mutex_);
    out.iceState = iceState_;
    out.connectionState = connectionState_;
    out.dtlsState = dtlsState_;
    out.dataChannel = dataChannel_;
    for (const auto& t : tracks_) {
        SrsStandin::TrackInfo ti;
        ti.mline = t->mline;
        ti.mid = t->mid;
        ti.kind = t->kind;
        ti.trackId = t->trackId;
        ti.codec = t->codec;
        ti.payloadType = t->payloadType;
        ti.forwarded = t->forwarded;
        // The counters are loaded one by one while media may still be flowing, so the packets and
        // bytes of one report can differ by a packet.
        ti.packets = t->counter.packets.load();
        ti.bytes = t->counter.bytes.load();
        ti.frames = t->counter.frames.load();
        ti.lastVideoSize = QSize(t->counter.width.load(), t->counter.height.load());
        if (t->kind == QLatin1String("video")) {
            const auto picture = t->counter.picture();
            // QByteArray copies the pixels here, so the result does not depend on the local
            // picture.
            ti.picture = QByteArray(reinterpret_cast<const char*>(picture.rgb.data()), qsizetype(picture.rgb.size()));
            ti.pictureSize = QSize(picture.width, picture.height);
        }
        ti.levelDb = t->counter.tone.levelDb();
        ti.toneHz = t->counter.tone.frequency();
        out.tracks.push_back(ti);
    }
    return out;
}

} // namespace srs
