#include "webrtc/GstPeerConnection.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/SessionAudioModule.h"
#include "webrtc/EngineLog.h"
#include "webrtc/GstDataChannel.h"
#include "webrtc/GstIceRestart.h"
#include "webrtc/GstReceiveQueue.h"
#include "webrtc/GstRecvBranch.h"
#include "webrtc/GstRtpReceiver.h"
#include "webrtc/GstRtpSender.h"
#include "webrtc/GstRtpTransceiver.h"
#include "webrtc/GstSendBranch.h"
#include "webrtc/GstStartup.h"
#include "webrtc/GstSupport.h"
#include "webrtc/IceServerUrls.h"
#include "webrtc/MediaStreamTrack.h"
#include "webrtc/PeerConnectionObserver.h"
#include "webrtc/SdpText.h"
#include "webrtc/StatsAdapter.h"

#include "runtime/Clock.h"
#include "runtime/SerialQueue.h"

#include <gst/sdp/sdp.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <chrono>
#include <mutex>
#include <set>
#include <utility>

namespace rtc {

namespace {

using WeakConnection = std::weak_ptr<GstPeerConnection>;

constexpr const char* kCreateFailed = "Failed to create session description";
// ICE's Ta, the interval between two connectivity checks (ms): the least
// RFC 8445 allows.
constexpr guint kIceCheckPacingMs = 5;

// webrtcbin forgets a sender it has not heard for about ten seconds (a cut
// of the path), and its statistics then leave that stream out for good,
// though it plays again once heard: it is told of the sender anew when the
// sender reports again.
struct ForgottenSenders {
    std::mutex mutex;
    std::set<std::pair<guint, guint>> ssrcs; // session, ssrc
};

void onSenderTimeout(GstElement*, guint session, guint ssrc, gpointer data)
{
    auto* forgotten = static_cast<ForgottenSenders*>(data);
    std::lock_guard lock(forgotten->mutex);
    forgotten->ssrcs.emplace(session, ssrc);
}

void onSsrcActive(GstElement* rtpbin, guint session, guint ssrc, gpointer data)
{
    auto* forgotten = static_cast<ForgottenSenders*>(data);
    {
        std::lock_guard lock(forgotten->mutex);
        if (forgotten->ssrcs.erase({session, ssrc}) == 0)
            return;
    }
    g_signal_emit_by_name(rtpbin, "on-new-ssrc", session, ssrc);
}

void rememberSendersHeardAgain(GstElement* rtpbin)
{
    auto* forgotten = new ForgottenSenders;
    g_object_set_data_full(G_OBJECT(rtpbin), "zt-forgotten-senders", forgotten,
                           [](gpointer p) { delete static_cast<ForgottenSenders*>(p); });
    g_signal_connect(rtpbin, "on-sender-timeout", G_CALLBACK(onSenderTimeout), forgotten);
    g_signal_connect(rtpbin, "on-ssrc-active", G_CALLBACK(onSsrcActive), forgotten);
}

std::vector<std::string> interfaceAddresses()
{
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr))
                continue; // needs a scope id the candidate cannot carry
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        if (text[0] && std::find(out.begin(), out.end(), text) == out.end())
            out.emplace_back(text);
    }
    freeifaddrs(list);
    return out;
}

nlohmann::json valueToJson(const GValue* v, bool& ok)
{
    ok = true;
    const GType t = G_VALUE_TYPE(v);
    if (t == G_TYPE_STRING) {
        const char* s = g_value_get_string(v);
        return s ? std::string(s) : std::string();
    }
    if (t == G_TYPE_INT)
        return g_value_get_int(v);
    if (t == G_TYPE_UINT)
        return g_value_get_uint(v);
    if (t == G_TYPE_INT64)
        return g_value_get_int64(v);
    if (t == G_TYPE_UINT64)
        return g_value_get_uint64(v);
    if (t == G_TYPE_DOUBLE)
        return g_value_get_double(v);
    if (t == G_TYPE_FLOAT)
        return double(g_value_get_float(v));
    if (t == G_TYPE_BOOLEAN)
        return bool(g_value_get_boolean(v));
    if (G_TYPE_IS_ENUM(t)) {
        GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(t));
        GEnumValue* ev = g_enum_get_value(klass, g_value_get_enum(v));
        std::string nick = ev ? ev->value_nick : "";
        g_type_class_unref(klass);
        return nick;
    }
    ok = false;
    return nullptr;
}

// The reply of get-stats as {id: {"type", "timestamp", "values"}}.
nlohmann::json statsToJson(const GstStructure* reply)
{
    nlohmann::json out = nlohmann::json::object();
    if (!reply)
        return out;
    const gint n = gst_structure_n_fields(reply);
    for (gint i = 0; i < n; ++i) {
        const GValue* v = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        if (!v || G_VALUE_TYPE(v) != GST_TYPE_STRUCTURE)
            continue;
        const GstStructure* s = gst_value_get_structure(v);
        nlohmann::json entry = {{"values", nlohmann::json::object()}};
        std::string id;
        const gint m = gst_structure_n_fields(s);
        for (gint j = 0; j < m; ++j) {
            const char* name = gst_structure_nth_field_name(s, j);
            bool ok = false;
            nlohmann::json value = valueToJson(gst_structure_get_value(s, name), ok);
            if (!ok)
                continue; // nested transport-internal structures
            const std::string key = name;
            if (key == "type")
                entry["type"] = value;
            else if (key == "timestamp")
                entry["timestamp"] = value;
            else if (key == "id" && value.is_string())
                id = value.get<std::string>();
            else
                entry["values"][StatsAdapter::camelCase(key)] = value;
        }
        if (id.empty())
            id = gst_structure_nth_field_name(reply, i);
        out[id] = entry;
    }
    return out;
}

struct SdpRequest {
    WeakConnection self;
    SdpType type;
    bool newIceCredentials;
    PeerConnection::SdpCallback done;
};

// What follows the first `key` in `text`, up to one of `ends`; empty without `key`.
std::string valueAfter(const std::string& text, const std::string& key, const char* ends)
{
    const auto at = text.find(key);
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size();
    return text.substr(start, text.find_first_of(ends, start) - start);
}

// The first ICE user fragment of a description; empty when it has none.
std::string iceUfrag(const std::string& sdp)
{
    return valueAfter(sdp, "a=ice-ufrag:", "\r\n");
}

// The user fragment a trickled candidate names ("... ufrag abcd ..."), as
// browsers add it; empty when it names none.
std::string candidateUfrag(const std::string& candidate)
{
    return valueAfter(candidate, " ufrag ", " \r\n");
}

// Candidates held at most, the oldest dropped first.
constexpr std::size_t kMaxHeldCandidates = 256;

// After answering a peer's restart on new streams, how long the peer's
// candidates wait for its first check before the agent checks them itself.
constexpr int kPeerChecksFirstMs = 400;

// How long the ICE stream a restart replaced must have been quiet once the
// new one is settled before it closes (what was on its way arrives), and
// how long it lasts at most.
constexpr int kOldStreamLingersMs = 300;
constexpr int kOldStreamLastsMs = 5000;

// How long a restart's new ICE stream may take to connect once the answer
// put both sides' new credentials in place: the peer's candidates come over
// signalling (about a second on a loaded path) and wait for its first check
// at most kPeerChecksFirstMs; the ICE agent nominates a pair only once every
// pair checked before it was answered or given up, about 3.5 s for one that
// is never answered (an address of ours the other cannot reach). With room
// for a busy machine: a new stream not connected by then never will be, and
// the old one, whose packets webrtcbin holds while the new one is checked,
// takes the call back.
constexpr std::int64_t kNewStreamConnectsWithinMs = 8000;
// How often a restart under way is looked at.
constexpr int kRestartLookMs = 250;

// A received packet webrtcbin held at least this long is stale, whatever
// the jitter buffer's own latency.
constexpr int kStaleAfterLeastMs = 100;

// Calls `fn` once, on the system clock's thread, `ms` from now.
void afterMs(int ms, std::function<void()> fn)
{
    using Call = std::function<void()>;
    GstClock* clock = gst_system_clock_obtain();
    GstClockID timer = gst_clock_new_single_shot_id(clock, gst_clock_get_time(clock) + GstClockTime(ms) * GST_MSECOND);
    gst_object_unref(clock);
    gst_clock_id_wait_async(
        timer,
        [](GstClock*, GstClockTime, GstClockID, gpointer data) -> gboolean {
            (*static_cast<Call*>(data))();
            return TRUE;
        },
        new Call(std::move(fn)), [](gpointer data) { delete static_cast<Call*>(data); });
    gst_clock_id_unref(timer);
}

std::string iceToken(int length)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (int i = 0; i < length; ++i)
        out += kChars[g_random_int_range(0, 64)];
    return out;
}

// `sdp` with one ICE user fragment and password for all its sections (they
// share one transport under max-bundle).
std::string withIceCredentials(const std::string& sdp, const std::string& ufrag, const std::string& pwd)
{
    std::string out;
    out.reserve(sdp.size());
    std::size_t start = 0;
    while (start < sdp.size()) {
        std::size_t end = sdp.find('\n', start);
        end = end == std::string::npos ? sdp.size() : end + 1;
        const std::string line = sdp.substr(start, end - start);
        const std::string eol = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0 ? "\r\n"
                                : !line.empty() && line.back() == '\n'                          ? "\n"
                                                                                                 : "";
        if (line.rfind("a=ice-ufrag:", 0) == 0)
            out += "a=ice-ufrag:" + ufrag + eol;
        else if (line.rfind("a=ice-pwd:", 0) == 0)
            out += "a=ice-pwd:" + pwd + eol;
        else
            out += line;
        start = end;
    }
    return out;
}

struct SetRequest {
    WeakConnection self;
    bool local;
    SessionDescription description;
    std::optional<SessionDescription> previous;
    PeerConnection::ErrorCallback done;
    int previousWaiting = 0; // the offer waiting before this description
};

struct StatsRequest {
    WeakConnection self;
    PeerConnection::StatsCallback done;
};

std::string promiseError(GstPromise* promise, const GstStructure*& reply)
{
    reply = nullptr;
    const GstPromiseResult result = gst_promise_wait(promise);
    if (result != GST_PROMISE_RESULT_REPLIED)
        return "the media engine did not answer";
    reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* err = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &err, nullptr);
        std::string text = err && err->message ? err->message : "unknown error";
        g_clear_error(&err);
        return text;
    }
    return {};
}

GstWebRTCSDPType toGstType(SdpType t)
{
    switch (t) {
    case SdpType::Offer: return GST_WEBRTC_SDP_TYPE_OFFER;
    case SdpType::PrAnswer: return GST_WEBRTC_SDP_TYPE_PRANSWER;
    case SdpType::Answer: return GST_WEBRTC_SDP_TYPE_ANSWER;
    case SdpType::Rollback: return GST_WEBRTC_SDP_TYPE_ROLLBACK;
    }
    return GST_WEBRTC_SDP_TYPE_OFFER;
}

const char* kindText(MediaType k)
{
    return k == MediaType::Video ? "video" : "audio";
}

std::int64_t gstPeerSteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(rt::monotonicNow().time_since_epoch()).count();
}

} // namespace

// --- creation ------------------------------------------------------------

std::shared_ptr<GstPeerConnection> GstPeerConnection::create(const RtcConfiguration& configuration,
                                                             const FactoryOptions& options,
                                                             std::weak_ptr<PeerConnectionObserver> observer)
{
    gst::ensureInit();
    std::shared_ptr<GstPeerConnection> pc(new GstPeerConnection());
    pc->options_ = options;
    pc->observer_ = std::move(observer);
    pc->silenceTimeoutMs_ = std::max(0, configuration.peerSilenceTimeoutMs);
    pc->failTimeoutMs_ = std::max(0, configuration.peerFailTimeoutMs);
    pc->staleAfterMs_ = std::max(kStaleAfterLeastMs, configuration.jitterLatencyMs);
    static std::atomic<std::uint64_t> connections{0};
    pc->syncGroup_ = "connection " + std::to_string(++connections);
    if (!pc->init(configuration)) {
        pc->close();
        return nullptr;
    }
    return pc;
}

bool GstPeerConnection::init(const RtcConfiguration& configuration)
{
    pipeline_ = gst_pipeline_new(nullptr);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (!pipeline_ || !webrtc_) {
        log(LogLevel::Error, "webrtcbin is not installed");
        if (webrtc_)
            gst_object_unref(gst_object_ref_sink(webrtc_));
        webrtc_ = nullptr;
        return false;
    }
    gst::countRunningTimeFromNow(pipeline_);
    gst_object_ref(webrtc_);
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    gst_util_set_object_arg(G_OBJECT(webrtc_), "bundle-policy", "max-bundle");
    g_object_set(webrtc_, "latency", guint(std::clamp(configuration.jitterLatencyMs, 0, 10000)), nullptr);
    configureIce(configuration);
    gst::startJitterBuffersEarly(webrtc_);

    const WeakConnection weak = weak_from_this();
    handlers_.push_back(gst::connectWithData(webrtc_, "on-ice-candidate", G_CALLBACK(onIceCandidate), weak));
    handlers_.push_back(gst::connectWithData(webrtc_, "on-data-channel", G_CALLBACK(onDataChannelAdded), weak));
    handlers_.push_back(gst::connectWithData(webrtc_, "pad-added", G_CALLBACK(onPadAdded), weak));
    handlers_.push_back(
        gst::connectWithData(webrtc_, "notify::ice-connection-state", G_CALLBACK(onIceStateNotify), weak));
    handlers_.push_back(
        gst::connectWithData(webrtc_, "notify::connection-state", G_CALLBACK(onConnectionStateNotify), weak));
    handlers_.push_back(
        gst::connectWithData(webrtc_, "notify::signaling-state", G_CALLBACK(onSignalingStateNotify), weak));
    handlers_.push_back(
        gst::connectWithData(webrtc_, "notify::ice-gathering-state", G_CALLBACK(onGatheringStateNotify), weak));
    // webrtcbin maps only what the answer lists; asked after it.
    GstIterator* rtpbins = gst_bin_iterate_all_by_element_factory_name(GST_BIN(webrtc_), "rtpbin");
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(rtpbins, &item) == GST_ITERATOR_OK) {
        gst::connectWithData(g_value_get_object(&item), "request-pt-map", G_CALLBACK(onRequestPtMap), weak);
        rememberSendersHeardAgain(GST_ELEMENT(g_value_get_object(&item)));
        g_value_unset(&item);
    } else {
        log(LogLevel::Warning, "webrtcbin has no rtpbin: payload types outside the answer are dropped");
    }
    gst_iterator_free(rtpbins);

    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* msg, gpointer) {
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                GError* err = nullptr;
                gst_message_parse_error(msg, &err, nullptr);
                log(LogLevel::Error, std::string("peer connection media error: ") + (err ? err->message : "?") + " (" +
                                         GST_OBJECT_NAME(msg->src) + ")");
                g_clear_error(&err);
            }
            // A dropped message is ours to free: it holds its source element.
            gst_message_unref(msg);
            return GST_BUS_DROP;
        },
        nullptr, nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        log(LogLevel::Error, "peer connection pipeline could not start");
        return false;
    }
    return true;
}

void GstPeerConnection::configureIce(const RtcConfiguration& configuration)
{
    const auto urls = IceServerUrls::convert(configuration.iceServers);
    if (!urls.stunServer.empty()) {
        g_object_set(webrtc_, "stun-server", urls.stunServer.c_str(), nullptr);
        log(LogLevel::Info, "ICE STUN server " + urls.stunServer);
    }
    for (size_t i = 0; i < urls.turnServers.size(); ++i) {
        gboolean ok = FALSE;
        g_signal_emit_by_name(webrtc_, "add-turn-server", urls.turnServers[i].c_str(), &ok);
        log(ok ? LogLevel::Info : LogLevel::Warning,
            std::string(ok ? "ICE TURN server " : "ICE TURN server refused: ") + urls.redactedTurnServers[i]);
        if (ok)
            turnServers_.push_back(urls.turnServers[i]);
    }
    for (const auto& s : urls.skipped)
        log(LogLevel::Warning, "ICE server skipped: " + s);

    GObject* agent = nullptr;
    g_object_get(webrtc_, "ice-agent", &agent, nullptr);
    if (!agent)
        return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "ice-tcp"))
        g_object_set(agent, "ice-tcp", FALSE, nullptr);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "agent")) {
        // Keepalives as checks that need an answer: a peer that stops
        // answering fails the transport, as consent expiry does.
        GObject* nice = nullptr;
        g_object_get(agent, "agent", &nice, nullptr);
        if (nice && g_object_class_find_property(G_OBJECT_GET_CLASS(nice), "keepalive-conncheck"))
            g_object_set(nice, "keepalive-conncheck", TRUE, nullptr);
        // Checks paced at the shortest interval ICE allows: with the usual
        // 20 ms a connection waits about 40 ms longer for its pairs to be
        // checked and nominated, on every call and every join.
        if (nice && g_object_class_find_property(G_OBJECT_GET_CLASS(nice), "stun-pacing-timer"))
            g_object_set(nice, "stun-pacing-timer", kIceCheckPacingMs, nullptr);
        // No UPnP port mapping: every agent would run its own SSDP client,
        // each hearing all the others' searches on the local network (and
        // looking their senders up in the kernel's neighbour table), for a
        // mapping the service's media servers and TURN make needless.
        if (GParamSpec* upnp = nice ? g_object_class_find_property(G_OBJECT_GET_CLASS(nice), "upnp") : nullptr;
            upnp && (upnp->flags & G_PARAM_WRITABLE) && !(upnp->flags & G_PARAM_CONSTRUCT_ONLY))
            g_object_set(nice, "upnp", FALSE, nullptr);
        if (nice && g_signal_lookup("initial-binding-request-received", G_OBJECT_TYPE(nice)))
            gst::connectWithData(nice, "initial-binding-request-received", G_CALLBACK(onFirstPeerCheck),
                                 weak_from_this());
        if (nice)
            gst::connectWithData(nice, "component-state-changed", G_CALLBACK(onStreamState), weak_from_this());
        if (nice)
            g_object_unref(nice);
    }
    std::vector<std::string> addresses = configuration.localAddresses;
    if (addresses.empty() && configuration.gatherLoopback) {
        // Naming any address stops automatic discovery, so name them all.
        addresses = interfaceAddresses();
        if (std::find(addresses.begin(), addresses.end(), "127.0.0.1") == addresses.end())
            addresses.insert(addresses.begin(), "127.0.0.1");
        namesInterfaces_ = true;
    }
    for (const auto& a : addresses) {
        gboolean ok = FALSE;
        g_signal_emit_by_name(agent, "add-local-ip-address", a.c_str(), &ok);
    }
    namedAddresses_ = addresses;
    g_object_unref(agent);
}

void GstPeerConnection::nameNewAddresses()
{
    // Restart queue: a restart gathers on the machine's addresses of now.
    if (!namesInterfaces_)
        return;
    GObject* agent = nullptr;
    g_object_get(webrtc_, "ice-agent", &agent, nullptr);
    if (!agent)
        return;
    for (const auto& a : interfaceAddresses()) {
        if (std::find(namedAddresses_.begin(), namedAddresses_.end(), a) != namedAddresses_.end())
            continue;
        gboolean ok = FALSE;
        g_signal_emit_by_name(agent, "add-local-ip-address", a.c_str(), &ok);
        namedAddresses_.push_back(a);
    }
    g_object_unref(agent);
}

GstPeerConnection::~GstPeerConnection()
{
    close();
    if (webrtc_) {
        GstElement* w = webrtc_;
        webrtc_ = nullptr;
        // After the pipeline release queued by close().
        if (!gst::teardownQueue().async([w] { gst_object_unref(w); }))
            gst_object_unref(w);
    }
}

// --- posting -------------------------------------------------------------

void GstPeerConnection::post(std::function<void(GstPeerConnection&)> fn)
{
    if (closed_)
        return;
    const WeakConnection weak = weak_from_this();
    gst::signalingQueue().async([weak, fn = std::move(fn)] {
        if (auto self = weak.lock()) {
            if (!self->closed_)
                fn(*self);
        }
    });
}

void GstPeerConnection::notify(std::function<void(PeerConnectionObserver&)> fn)
{
    post([fn = std::move(fn)](GstPeerConnection& pc) {
        if (auto obs = pc.observer_.lock())
            fn(*obs);
    });
}

void GstPeerConnection::completeSdp(SdpCallback done, std::optional<SessionDescription> desc, std::string error)
{
    if (!done)
        return;
    post([done = std::move(done), desc = std::move(desc), error = std::move(error)](GstPeerConnection&) {
        done(desc, error);
    });
}

void GstPeerConnection::completeError(ErrorCallback done, std::string error)
{
    if (!done)
        return;
    post([done = std::move(done), error = std::move(error)](GstPeerConnection&) { done(error); });
}

// --- tracks and transceivers ----------------------------------------------

std::shared_ptr<RtpSender> GstPeerConnection::addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                       const std::vector<std::string>& streamIds)
{
    if (closed_ || !track || track->isRemote())
        return nullptr;
    auto branch = GstSendBranch::create(pipeline_, webrtc_, track, streamIds, options_.videoCodec,
                                        options_.defaultVideoBitrateBps, options_.audioModule);
    if (!branch || !branch->transceiver())
        return nullptr;
    std::lock_guard lock(mutex_);
    auto t = std::make_shared<GstRtpTransceiver>(branch->transceiver(), track->kind(), branch, serial_++);
    transceivers_.push_back(t);
    return t->sender();
}

std::shared_ptr<RtpTransceiver> GstPeerConnection::addTransceiver(MediaType kind, TransceiverDirection direction)
{
    if (closed_ || kind == MediaType::Data)
        return nullptr;
    GstCaps* caps = GstSendBranch::offerCaps(kind, options_.videoCodec, 0);
    GstWebRTCRTPTransceiver* gt = nullptr;
    g_signal_emit_by_name(webrtc_, "add-transceiver", GstRtpTransceiver::toGst(direction), caps, &gt);
    gst_caps_unref(caps);
    if (!gt)
        return nullptr;
    std::lock_guard lock(mutex_);
    auto t = std::make_shared<GstRtpTransceiver>(gt, kind, nullptr, serial_++);
    gst_object_unref(gt);
    transceivers_.push_back(t);
    return t;
}

std::vector<std::shared_ptr<RtpTransceiver>> GstPeerConnection::transceivers() const
{
    std::lock_guard lock(mutex_);
    return {transceivers_.begin(), transceivers_.end()};
}

std::vector<std::shared_ptr<RtpSender>> GstPeerConnection::senders() const
{
    std::vector<std::shared_ptr<RtpSender>> out;
    std::lock_guard lock(mutex_);
    for (const auto& t : transceivers_) {
        if (t->sendBranch())
            out.push_back(t->sender());
    }
    return out;
}

std::vector<std::shared_ptr<RtpReceiver>> GstPeerConnection::receivers() const
{
    std::vector<std::shared_ptr<RtpReceiver>> out;
    std::lock_guard lock(mutex_);
    for (const auto& t : transceivers_)
        out.push_back(t->receiver());
    return out;
}

std::shared_ptr<GstRtpTransceiver> GstPeerConnection::wrapperFor(GstWebRTCRTPTransceiver* gt, MediaType fallbackKind)
{
    // Called with mutex_ held.
    for (const auto& t : transceivers_) {
        if (t->gstTransceiver() == gt)
            return t;
    }
    MediaType kind = fallbackKind;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(gt), "kind")) {
        GstWebRTCKind k = GST_WEBRTC_KIND_UNKNOWN;
        g_object_get(gt, "kind", &k, nullptr);
        if (k == GST_WEBRTC_KIND_AUDIO)
            kind = MediaType::Audio;
        else if (k == GST_WEBRTC_KIND_VIDEO)
            kind = MediaType::Video;
    }
    auto t = std::make_shared<GstRtpTransceiver>(gt, kind, nullptr, serial_++);
    transceivers_.push_back(t);
    return t;
}

void GstPeerConnection::refreshTransceivers()
{
    GArray* array = nullptr;
    g_signal_emit_by_name(webrtc_, "get-transceivers", &array);
    if (!array)
        return;
    std::string remoteSdp;
    {
        std::lock_guard lock(mutex_);
        if (remote_)
            remoteSdp = remote_->sdp();
    }
    const auto media = SdpText::media(remoteSdp);
    std::lock_guard lock(mutex_);
    for (guint i = 0; i < array->len; ++i) {
        auto* gt = g_array_index(array, GstWebRTCRTPTransceiver*, i);
        guint mline = G_MAXUINT;
        g_object_get(gt, "mlineindex", &mline, nullptr);
        MediaType fallback = MediaType::Audio;
        if (mline != G_MAXUINT && mline < media.size() && media[mline].kind == "video")
            fallback = MediaType::Video;
        if (mline < media.size() && media[mline].kind == "application")
            continue;
        wrapperFor(gt, fallback);
    }
    g_array_unref(array);
}

// --- negotiation -----------------------------------------------------------

void GstPeerConnection::applyDirections(const MediaConstraints& constraints, bool answer)
{
    const auto wants = [&](const char* key) {
        const auto v = constraints.value(key);
        return v && *v == "true";
    };
    const bool recvAudio = wants("OfferToReceiveAudio");
    const bool recvVideo = wants("OfferToReceiveVideo");
    bool hasAudio = false;
    bool hasVideo = false;
    std::vector<std::shared_ptr<GstRtpTransceiver>> list;
    {
        std::lock_guard lock(mutex_);
        list = transceivers_;
    }
    for (const auto& t : list) {
        const bool recv = t->mediaType() == MediaType::Audio ? recvAudio : recvVideo;
        (t->mediaType() == MediaType::Audio ? hasAudio : hasVideo) = true;
        if (t->sendBranch())
            t->setDirection(recv ? TransceiverDirection::SendRecv : TransceiverDirection::SendOnly);
        else
            t->setDirection(recv ? TransceiverDirection::RecvOnly : TransceiverDirection::Inactive);
    }
    if (!answer) {
        if (recvAudio && !hasAudio)
            addTransceiver(MediaType::Audio, TransceiverDirection::RecvOnly);
        if (recvVideo && !hasVideo)
            addTransceiver(MediaType::Video, TransceiverDirection::RecvOnly);
    }
}

void GstPeerConnection::offer(const MediaConstraints& constraints, SdpCallback done)
{
    if (closed_)
        return;
    applyDirections(constraints, false);
    const auto restart = constraints.value("IceRestart");
    bool haveLocal;
    {
        std::lock_guard lock(mutex_);
        haveLocal = local_.has_value();
    }
    createDescription(SdpType::Offer, std::move(done), haveLocal && restart && *restart == "true");
}

void GstPeerConnection::answer(const MediaConstraints& constraints, SdpCallback done)
{
    if (closed_)
        return;
    std::string offerSdp;
    {
        std::lock_guard lock(mutex_);
        if (remote_ && remote_->type() == SdpType::Offer)
            offerSdp = remote_->sdp();
    }
    if (offerSdp.empty()) {
        completeSdp(std::move(done), std::nullopt, "an answer needs a remote offer");
        return;
    }
    settleSendersFromOffer(offerSdp);
    applyDirections(constraints, true);
    bool restart;
    {
        std::lock_guard lock(mutex_);
        restart = remoteIceRestart_ && local_.has_value();
    }
    createDescription(SdpType::Answer, std::move(done), restart);
}

void GstPeerConnection::createDescription(SdpType type, SdpCallback done, bool newIceCredentials)
{
    auto* request = new SdpRequest{weak_from_this(), type, newIceCredentials, std::move(done)};
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            auto* r = static_cast<SdpRequest*>(data);
            auto self = r->self.lock();
            if (!self)
                return;
            const GstStructure* reply = nullptr;
            std::string error = promiseError(p, reply);
            std::optional<SessionDescription> desc;
            if (error.empty()) {
                GstWebRTCSessionDescription* gd = nullptr;
                const char* field = r->type == SdpType::Offer ? "offer" : "answer";
                if (reply)
                    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &gd, nullptr);
                if (gd && gd->sdp) {
                    gchar* text = gst_sdp_message_as_text(gd->sdp);
                    std::string sdp = text ? text : "";
                    g_free(text);
                    // webrtcbin reuses the credentials it made itself last
                    // time: ours, once restarted, are kept here.
                    std::pair<std::string, std::string> credentials;
                    {
                        std::lock_guard lock(self->mutex_);
                        if (r->newIceCredentials)
                            self->iceCredentials_ = {iceToken(16), iceToken(32)};
                        credentials = self->iceCredentials_;
                    }
                    if (!credentials.first.empty())
                        sdp = withIceCredentials(sdp, credentials.first, credentials.second);
                    desc = SessionDescription(r->type, sdp);
                    if (r->newIceCredentials)
                        log(LogLevel::Info, "ICE restart: new credentials in the " +
                                                SessionDescription::stringForType(r->type));
                }
                if (gd)
                    gst_webrtc_session_description_free(gd);
                if (!desc || desc->sdp().empty())
                    error = kCreateFailed;
                else if (desc->sid().empty())
                    error = "the description carries no session id";
                if (!error.empty())
                    desc.reset();
            }
            if (!error.empty())
                log(LogLevel::Warning, "creating the " + SessionDescription::stringForType(r->type) + " failed: " + error);
            self->completeSdp(std::move(r->done), std::move(desc), std::move(error));
        },
        request, [](gpointer data) { delete static_cast<SdpRequest*>(data); });
    g_signal_emit_by_name(webrtc_, type == SdpType::Offer ? "create-offer" : "create-answer", nullptr, promise);
    gst_promise_unref(promise);
}

void GstPeerConnection::setLocalDescription(const SessionDescription& description, ErrorCallback done)
{
    setDescription(true, description, std::move(done));
}

void GstPeerConnection::setRemoteDescription(const SessionDescription& description, ErrorCallback done)
{
    setDescription(false, description, std::move(done));
}

void GstPeerConnection::setDescription(bool local, const SessionDescription& description, ErrorCallback done)
{
    if (closed_)
        return;
    if (description.type() == SdpType::Rollback) {
        completeError(std::move(done), "rollback is not supported");
        return;
    }
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(description.sdp().c_str(), &sdp) != GST_SDP_OK || !sdp ||
        gst_sdp_message_medias_len(sdp) == 0) {
        if (sdp)
            gst_sdp_message_free(sdp);
        completeError(std::move(done), "the SDP could not be parsed");
        return;
    }
    {
        // Both sides offered at once: the one waiting stands, and this one
        // changes nothing (no senders settled, no ICE streams renewed).
        std::lock_guard lock(mutex_);
        const OfferWaiting crossed = local ? OfferWaiting::peers : OfferWaiting::ours;
        if (description.type() == SdpType::Offer && offerWaiting_ == crossed) {
            gst_sdp_message_free(sdp);
            const std::string error = local ? "the peer's offer waits for our answer (have-remote-offer)"
                                            : "our offer waits for the peer's answer (have-local-offer)";
            log(LogLevel::Info, std::string("an offer crossed ") + (local ? "the peer's" : "ours") + ": refused");
            completeError(std::move(done), error);
            return;
        }
    }
    if (!local && description.type() == SdpType::Offer)
        settleSendersFromOffer(description.sdp());
    auto* request = new SetRequest{weak_from_this(), local, description, std::nullopt, std::move(done)};
    bool restart;
    bool queued;
    {
        // Stored first: candidates gathered while it is being applied need it.
        std::lock_guard lock(mutex_);
        request->previousWaiting = int(offerWaiting_);
        if (description.type() == SdpType::Offer)
            offerWaiting_ = local ? OfferWaiting::ours : OfferWaiting::peers;
        else if (description.type() == SdpType::Answer &&
                 offerWaiting_ == (local ? OfferWaiting::peers : OfferWaiting::ours))
            offerWaiting_ = OfferWaiting::none;
        auto& slot = local ? local_ : remote_;
        request->previous = slot;
        slot = description;
        restart = restartsIce(description, request->previous);
        // A peer restarts ICE with new credentials in its offer; our answer
        // then carries new ones too.
        if (!local && description.type() == SdpType::Offer)
            remoteIceRestart_ = restart;
        if (restart && !local)
            restarting_ = true;
        // The answer to our restart on new streams: the peer's candidates
        // wait for its checks, as after its own restart.
        if (!local && peerRenewal_ && description.type() != SdpType::Offer)
            restarting_ = true;
        queued = restart || queuedDescriptions_ > 0;
        if (queued)
            ++queuedDescriptions_;
    }
    GstWebRTCSessionDescription* gd = gst_webrtc_session_description_new(toGstType(description.type()), sdp);
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            auto* r = static_cast<SetRequest*>(data);
            auto self = r->self.lock();
            if (!self)
                return;
            const GstStructure* reply = nullptr;
            std::string error = promiseError(p, reply);
            // Off webrtcbin's thread: what follows calls back into it.
            self->post([r = std::move(*r), error](GstPeerConnection& pc) mutable {
                if (!error.empty()) {
                    {
                        std::lock_guard lock(pc.mutex_);
                        (r.local ? pc.local_ : pc.remote_) = r.previous;
                        pc.offerWaiting_ = OfferWaiting(r.previousWaiting);
                    }
                    log(LogLevel::Warning,
                        std::string("setting the ") + (r.local ? "local" : "remote") + " description failed: " + error);
                    if (!r.local)
                        pc.applyHeldCandidates();
                } else if (!r.local) {
                    pc.afterRemoteDescription(r.description, restartsIce(r.description, r.previous));
                } else {
                    // An answer may have made transceivers for the offer's media.
                    pc.refreshTransceivers();
                    // Our answer to the peer's restart put our new credentials
                    // in place: the agent may check the peer's candidates now,
                    // or, on new streams, once the peer checks ours.
                    if (r.description.type() == SdpType::Answer || r.description.type() == SdpType::PrAnswer)
                        pc.awaitPeerChecks();
                }
                if (r.done)
                    r.done(error);
                if (error.empty() && r.local)
                    pc.gatherAfterRestart();
            });
        },
        request, [](gpointer data) { delete static_cast<SetRequest*>(data); });
    const auto give = [local, gd, promise](GstElement* webrtc) {
        if (webrtc)
            g_signal_emit_by_name(webrtc, local ? "set-local-description" : "set-remote-description", gd, promise);
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(gd);
    };
    if (!queued) {
        give(webrtc_);
        return;
    }
    // The restart waits on the agent, never on the caller's thread; the
    // description follows it, and so does any given before it went.
    auto task = [self = shared_from_this(), local, restart, give] {
        if (restart && !self->closed_)
            self->restartTransport(local);
        // A connection closed meanwhile is given nothing more.
        give(self->closed_ ? nullptr : self->webrtc_);
        std::lock_guard lock(self->mutex_);
        --self->queuedDescriptions_;
    };
    if (!gst::restartQueue().async(task))
        task();
}

void GstPeerConnection::afterRemoteDescription(const SessionDescription& description, bool restartOffer)
{
    peerSendsMedia_ = SdpText::authorSendsMedia(description.sdp());
    refreshTransceivers();
    if (description.type() == SdpType::Answer || description.type() == SdpType::PrAnswer)
        settleSendersFromAnswer(description.sdp());
    // The restarted agent still has credentials of its own making, which the
    // peer never learns: checks made with them now are refused and the
    // pairs fail. The candidates wait for our answer.
    if (restartOffer)
        return;
    if (description.type() == SdpType::Answer || description.type() == SdpType::PrAnswer)
        awaitPeerChecks();
    else
        applyHeldCandidates();
}

void GstPeerConnection::applyHeldCandidates()
{
    std::vector<IceCandidate> pending;
    {
        std::lock_guard lock(mutex_);
        restarting_ = false;
        awaitingPeerChecks_ = false;
        // Without any remote description they wait for the next one; those
        // naming other credentials wait for a description that has them.
        if (remote_) {
            const std::string ufrag = iceUfrag(remote_->sdp());
            std::vector<IceCandidate> later;
            for (auto& c : pendingCandidates_) {
                const std::string named = candidateUfrag(c.sdp);
                (named.empty() || named == ufrag ? pending : later).push_back(std::move(c));
            }
            pendingCandidates_ = std::move(later);
        }
    }
    for (const auto& c : pending)
        applyCandidate(c);
}

void GstPeerConnection::settleSendersFromOffer(const std::string& sdp)
{
    // Before webrtcbin pairs our transceivers with the offer's sections: a
    // transceiver whose codecs do not meet the section's is passed over, and
    // the stream would be answered receive-only. Pairing goes by kind, in
    // order; settled branches keep their place. Run again before the answer
    // for tracks added once the offer was applied.
    std::vector<std::shared_ptr<GstRtpTransceiver>> list;
    {
        std::lock_guard lock(mutex_);
        list = transceivers_;
    }
    int audio = 0;
    int video = 0;
    for (const auto& t : list) {
        auto branch = t->sendBranch();
        if (!branch)
            continue;
        const bool isVideo = branch->kind() == MediaType::Video;
        const int nth = isVideo ? video++ : audio++;
        if (branch->isSettled())
            continue;
        const auto mline = SdpText::nthMline(sdp, kindText(branch->kind()), nth);
        if (mline)
            branch->settle(SdpText::codecs(sdp, *mline), true);
    }
}

void GstPeerConnection::settleSendersFromAnswer(const std::string& sdp)
{
    std::vector<std::shared_ptr<GstRtpTransceiver>> list;
    {
        std::lock_guard lock(mutex_);
        list = transceivers_;
    }
    for (const auto& t : list) {
        auto branch = t->sendBranch();
        if (!branch || branch->isSettled())
            continue;
        const int mline = t->mlineIndex();
        if (mline >= 0)
            branch->settle(SdpText::codecs(sdp, mline), false);
    }
}

std::optional<SessionDescription> GstPeerConnection::localDescription() const
{
    std::lock_guard lock(mutex_);
    return local_;
}

std::optional<SessionDescription> GstPeerConnection::remoteDescription() const
{
    std::lock_guard lock(mutex_);
    return remote_;
}

// --- ICE restart -------------------------------------------------------------

bool GstPeerConnection::restartsIce(const SessionDescription& description,
                                    const std::optional<SessionDescription>& previous)
{
    // Only offers restart: the answer to a restart finds the checks begun.
    if (description.type() != SdpType::Offer || !previous)
        return false;
    const std::string before = iceUfrag(previous->sdp());
    const std::string after = iceUfrag(description.sdp());
    return !before.empty() && !after.empty() && before != after;
}

void GstPeerConnection::restartTransport(bool local)
{
    log(LogLevel::Info, std::string("ICE restart by the ") + (local ? "local" : "remote") + " offer");
    std::shared_ptr<gst_ice::SharedReading> reading;
    {
        std::lock_guard lock(mutex_);
        reading = reading_;
    }
    nameNewAddresses();
    // A stream of an earlier restart that already carries our media but is
    // not settled replaces its old one for good now.
    std::vector<StreamSwitch> superseded;
    {
        std::lock_guard lock(mutex_);
        renewing_ = true;
        for (auto it = switching_.begin(); it != switching_.end();) {
            if (it->sending) {
                superseded.push_back(*it);
                it = switching_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& s : superseded)
        closeOldStream(s, reading);
    // New candidates on new sockets, as a browser's restart makes them: a
    // peer keeping a pair to one of our old ports would check it with our
    // old credentials and be refused. Media goes on over the old stream
    // until the new one is connected.
    auto renewed = gst_ice::renewStreams(webrtc_, turnServers_, [&](const std::vector<gst_ice::RenewedStream>& s) {
        return reading && reading->follow(webrtc_, s);
    });
    if (renewed.empty() && !gst_ice::restartAgent(webrtc_)) {
        std::lock_guard lock(mutex_);
        renewing_ = false;
        return;
    }
    std::vector<unsigned> unused;
    {
        std::lock_guard lock(mutex_);
        renewing_ = false;
        ++restartSerial_;
        keyFrameAfterRestart_ = true;
        restartUnsettled_ = true;
        peerRenewal_ = !renewed.empty();
        peerCheckedNew_ = false;
        if (renewed.empty()) {
            announceAfterRestart_ = true;
            return;
        }
        for (const auto& r : renewed) {
            // A stream of an earlier restart that never connected carried
            // nothing: the new one takes its place.
            const auto earlier = std::find_if(switching_.begin(), switching_.end(),
                                              [&r](const StreamSwitch& s) { return s.after == r.before; });
            if (earlier != switching_.end()) {
                unused.push_back(r.before);
                earlier->after = r.after;
                earlier->failed = false;
                earlier->checkingSinceMs = 0;
            } else {
                switching_.push_back({r.before, r.after});
            }
        }
        renewedStreams_ = std::move(renewed);
        gatherPending_ = true;
        localCandidates_.clear();
    }
    for (unsigned stream : unused)
        gst_ice::removeStream(webrtc_, stream);
}

void GstPeerConnection::onStreamState(GObject*, guint stream, guint, guint state, gpointer data)
{
    // The ICE library's component states: connected (a pair works), ready
    // (the pair is nominated: the peer has moved its media there too) and
    // failed (every pair failed; more candidates may start checks again).
    constexpr guint kConnected = 3;
    constexpr guint kFailed = 5;
    if (state < kConnected || state > kFailed)
        return;
    auto self = static_cast<WeakConnection*>(data)->lock();
    if (!self || self->closed_)
        return;
    if (state == kFailed) {
        self->newStreamFailed(stream);
        return;
    }
    StreamSwitch s;
    bool startSending = false;
    {
        std::lock_guard lock(self->mutex_);
        // A restart under way replaces the stream anyway.
        const auto it = self->switchTo(stream);
        if (self->renewing_ || it == self->switching_.end())
            return;
        it->failed = false;
        startSending = !std::exchange(it->sending, true);
        s = *it;
    }
    // Our media takes the new path as soon as it works, at once: the peer
    // may drop the old one as soon as it nominates the new.
    if (startSending) {
        gst_ice::sendOn(self->webrtc_, s.before, s.after);
        log(LogLevel::Info, "ICE restart: media goes out on the new ICE stream");
    }
    if (state == kConnected)
        return;
    {
        std::lock_guard lock(self->mutex_);
        const auto it = self->switchTo(stream);
        if (it == self->switching_.end() || it->settledUs)
            return;
        it->settledUs = g_get_monotonic_time();
    }
    self->settleLater(stream, kOldStreamLingersMs);
}

std::vector<GstPeerConnection::StreamSwitch>::iterator GstPeerConnection::switchTo(unsigned stream)
{
    return std::find_if(switching_.begin(), switching_.end(),
                        [stream](const StreamSwitch& e) { return e.after == stream; });
}

void GstPeerConnection::newStreamFailed(unsigned stream)
{
    StreamSwitch s;
    {
        std::lock_guard lock(mutex_);
        const auto it = switchTo(stream);
        if (it == switching_.end() || it->failed)
            return;
        it->failed = true;
        it->settledUs = 0;
        s = *it;
        it->sending = false;
    }
    if (s.sending)
        gst_ice::sendOn(webrtc_, s.after, s.before);
    log(LogLevel::Info, "ICE restart: the new ICE stream failed; media stays on the old one");
    // Off the agent's thread.
    inTurnWithRestarts(weak_from_this(), stream, &GstPeerConnection::giveUpSwitch);
    // Given up later if the old stream is not heard just now.
    watchRestart();
}

void GstPeerConnection::startConnectBound()
{
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        const std::int64_t now = gstPeerSteadyMs();
        for (auto& s : switching_) {
            if (!s.sending && !s.failed && !s.checkingSinceMs) {
                s.checkingSinceMs = now;
                started = true;
            }
        }
    }
    if (started)
        watchRestart();
}

void GstPeerConnection::watchRestart()
{
    {
        std::lock_guard lock(mutex_);
        if (closed_ || std::exchange(restartWatched_, true))
            return;
    }
    afterMs(kRestartLookMs, [weak = weak_from_this()] {
        gst::restartQueue().async([weak] {
            if (auto pc = weak.lock())
                pc->lookAtRestart();
        });
    });
}

void GstPeerConnection::lookAtRestart()
{
    std::vector<unsigned> late;
    std::vector<unsigned> failed;
    {
        std::lock_guard lock(mutex_);
        restartWatched_ = false;
        if (closed_)
            return;
        // Read from the process clock, as the peer-silence watch is.
        const std::int64_t now = gstPeerSteadyMs();
        for (const auto& s : switching_) {
            if (s.sending)
                continue;
            if (s.failed)
                failed.push_back(s.after);
            else if (s.checkingSinceMs && now - s.checkingSinceMs >= kNewStreamConnectsWithinMs)
                late.push_back(s.after);
        }
    }
    for (unsigned stream : late) {
        log(LogLevel::Info, "ICE restart: the new ICE stream did not connect within " +
                                std::to_string(kNewStreamConnectsWithinMs / 1000) + " s");
        newStreamFailed(stream);
    }
    for (unsigned stream : failed)
        giveUpSwitch(stream);
    bool waiting;
    {
        std::lock_guard lock(mutex_);
        waiting = std::any_of(switching_.begin(), switching_.end(),
                              [](const StreamSwitch& s) { return !s.sending && (s.failed || s.checkingSinceMs); });
    }
    if (waiting)
        watchRestart();
}

void GstPeerConnection::inTurnWithRestarts(std::weak_ptr<GstPeerConnection> weak, unsigned stream,
                                           void (GstPeerConnection::*step)(unsigned))
{
    gst::restartQueue().async([weak = std::move(weak), stream, step] {
        if (auto pc = weak.lock())
            ((*pc).*step)(stream);
    });
}

void GstPeerConnection::giveUpSwitch(unsigned stream)
{
    StreamSwitch s;
    std::shared_ptr<gst_ice::SharedReading> reading;
    {
        std::lock_guard lock(mutex_);
        const auto it = switchTo(stream);
        if (closed_ || it == switching_.end() || !it->failed)
            return;
        s = *it;
        reading = reading_;
    }
    // With the old stream silent too the connection has failed, as
    // webrtcbin says.
    if (!oldStreamCarries(s))
        return;
    const gst_ice::RenewedStream renewed{s.before, s.after};
    if (!gst_ice::restoreStream(webrtc_, renewed))
        return;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = switchTo(stream); it != switching_.end())
            switching_.erase(it);
    }
    if (reading)
        reading->revert(renewed);
    gst_ice::removeStream(webrtc_, s.after);
}

bool GstPeerConnection::oldStreamCarries(const StreamSwitch& s) const
{
    // Heard within this long: the old stream still carries the call.
    constexpr gint64 kCarriesUs = 1'000'000;
    std::shared_ptr<gst_ice::SharedReading> reading;
    {
        std::lock_guard lock(mutex_);
        reading = reading_;
    }
    const std::int64_t heard = reading ? reading->retiringHeardUs(s.before) : -1;
    if (heard >= 0)
        return heard > 0 && g_get_monotonic_time() - heard < kCarriesUs;
    // Read by the stream's own source: the last packet of any stream.
    return gstPeerSteadyMs() - lastReadMs_->load() < kCarriesUs / 1000;
}

bool GstPeerConnection::standsOnOldStream() const
{
    std::vector<StreamSwitch> failed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : switching_) {
            if (s.failed)
                failed.push_back(s);
        }
    }
    return std::any_of(failed.begin(), failed.end(), [this](const StreamSwitch& s) { return oldStreamCarries(s); });
}

void GstPeerConnection::settleLater(unsigned stream, int ms)
{
    afterMs(ms, [weak = weak_from_this(), stream] {
        inTurnWithRestarts(weak, stream, &GstPeerConnection::settleSwitch);
    });
}

void GstPeerConnection::settleSwitch(unsigned stream)
{
    StreamSwitch s;
    std::shared_ptr<gst_ice::SharedReading> reading;
    {
        std::lock_guard lock(mutex_);
        const auto it = switchTo(stream);
        if (it == switching_.end() || closed_)
            return;
        s = *it;
        reading = reading_;
    }
    // Failed meanwhile: the old stream stays, as it carries the call.
    if (s.failed || !s.settledUs)
        return;
    // The peer's media may still come over the old stream a while after the
    // new pair is nominated (a browser moves once its own checks of it
    // succeed): it goes once quiet, or after a bound.
    const gint64 now = g_get_monotonic_time();
    const std::int64_t heard = reading ? reading->retiringHeardUs(s.before) : -1;
    if (heard > 0 && now - heard < gint64(kOldStreamLingersMs) * 1000 &&
        now - s.settledUs < gint64(kOldStreamLastsMs) * 1000) {
        settleLater(stream, kOldStreamLingersMs / 3);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        const auto it = switchTo(stream);
        if (it == switching_.end())
            return;
        switching_.erase(it);
    }
    closeOldStream(s, reading);
}

void GstPeerConnection::closeOldStream(const StreamSwitch& s, const std::shared_ptr<gst_ice::SharedReading>& reading)
{
    // The restart is over: the old stream goes, and a peer keeps no pair with it.
    if (!s.sending)
        gst_ice::sendOn(webrtc_, s.before, s.after);
    if (reading)
        reading->retire(s.before);
    gst_ice::removeStream(webrtc_, s.before);
    log(LogLevel::Info, "ICE restart: the old ICE stream is closed");
}

void GstPeerConnection::awaitPeerChecks()
{
    startConnectBound();
    int serial;
    {
        std::lock_guard lock(mutex_);
        if (!peerRenewal_ || !restarting_ || peerCheckedNew_) {
            peerRenewal_ = false;
            serial = -1;
        } else {
            peerRenewal_ = false;
            awaitingPeerChecks_ = true;
            serial = restartSerial_;
        }
    }
    if (serial < 0) {
        applyHeldCandidates();
        return;
    }
    // A peer still holding a pair to one of our old ports drops any pair our
    // checks make before it has our new candidates (it takes them for lesser
    // ones): the peer checks first, once our answer reached it. Its
    // candidates still go to the agent when it cannot reach us.
    afterMs(kPeerChecksFirstMs, [weak = weak_from_this(), serial] {
        if (auto self = weak.lock())
            self->post([serial](GstPeerConnection& pc) { pc.stopAwaitingPeerChecks(serial); });
    });
}

void GstPeerConnection::stopAwaitingPeerChecks(int serial)
{
    {
        std::lock_guard lock(mutex_);
        if (!awaitingPeerChecks_ || (serial >= 0 && serial != restartSerial_))
            return;
        awaitingPeerChecks_ = false;
    }
    applyHeldCandidates();
}

void GstPeerConnection::onFirstPeerCheck(GObject*, guint stream, gpointer data)
{
    auto self = static_cast<WeakConnection*>(data)->lock();
    if (!self)
        return;
    self->post([stream](GstPeerConnection& pc) {
        int serial;
        {
            std::lock_guard lock(pc.mutex_);
            const auto& renewed = pc.renewedStreams_;
            if (std::none_of(renewed.begin(), renewed.end(),
                             [stream](const gst_ice::RenewedStream& s) { return s.after == stream; }))
                return;
            pc.peerCheckedNew_ = true;
            serial = pc.restartSerial_;
        }
        pc.stopAwaitingPeerChecks(serial);
    });
}

void GstPeerConnection::gatherAfterRestart()
{
    // Signaling thread, once the local description is applied: its new
    // credentials go out before any candidate of the new streams.
    std::vector<gst_ice::RenewedStream> renewed;
    std::vector<IceCandidate> again;
    {
        std::lock_guard lock(mutex_);
        if (!local_)
            return;
        if (std::exchange(gatherPending_, false))
            renewed = renewedStreams_;
        if (announceAfterRestart_) {
            announceAfterRestart_ = false;
            const auto media = SdpText::media(local_->sdp());
            again = localCandidates_;
            for (auto& c : again) {
                if (c.sdpMLineIndex >= 0 && size_t(c.sdpMLineIndex) < media.size())
                    c.sdpMid = media[size_t(c.sdpMLineIndex)].mid;
            }
        }
    }
    if (!renewed.empty())
        gst_ice::gatherRenewed(webrtc_, renewed);
    if (again.empty())
        return;
    // The agent kept its candidates: the peer dropped them with the restart.
    log(LogLevel::Info, "ICE restart: " + std::to_string(again.size()) + " local candidates sent again");
    for (const auto& c : again) {
        if (closed_)
            return;
        if (auto obs = observer_.lock())
            obs->onIceCandidate(c);
    }
}

// --- candidates -----------------------------------------------------------

void GstPeerConnection::addIceCandidate(const IceCandidate& candidate, ErrorCallback done)
{
    if (closed_)
        return;
    {
        std::lock_guard lock(mutex_);
        // A candidate naming credentials the remote description does not
        // have yet is the peer's after a restart whose offer is still on
        // its way: given now, the restart would drop it.
        const std::string named = candidateUfrag(candidate.sdp);
        if (!remote_ || restarting_ || (!named.empty() && named != iceUfrag(remote_->sdp()))) {
            // A peer naming credentials that never come cannot fill memory.
            if (pendingCandidates_.size() >= kMaxHeldCandidates)
                pendingCandidates_.erase(pendingCandidates_.begin());
            pendingCandidates_.push_back(candidate);
            completeError(std::move(done), {});
            return;
        }
    }
    if (candidate.sdp.empty()) {
        completeError(std::move(done), {});
        return;
    }
    applyCandidate(candidate);
    completeError(std::move(done), {});
}

void GstPeerConnection::applyCandidate(const IceCandidate& candidate)
{
    if (candidate.sdp.empty())
        return;
    std::string remoteSdp;
    {
        std::lock_guard lock(mutex_);
        if (remote_)
            remoteSdp = remote_->sdp();
    }
    const int mline = SdpText::mlineForCandidate(remoteSdp, candidate.sdpMid, candidate.sdpMLineIndex);
    if (mline < 0)
        return;
    std::string line = candidate.sdp;
    if (line.rfind("a=", 0) == 0)
        line.erase(0, 2);
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(mline), line.c_str());
}

// --- data channels -----------------------------------------------------------

std::shared_ptr<DataChannel> GstPeerConnection::createDataChannel(const std::string& label,
                                                                  const DataChannelConfiguration& config)
{
    if (closed_)
        return nullptr;
    GstStructure* opts = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(config.ordered), nullptr);
    if (config.maxRetransmits >= 0)
        gst_structure_set(opts, "max-retransmits", G_TYPE_INT, config.maxRetransmits, nullptr);
    if (config.maxPacketLifeTime >= 0)
        gst_structure_set(opts, "max-packet-lifetime", G_TYPE_INT, config.maxPacketLifeTime, nullptr);
    if (!config.protocol.empty())
        gst_structure_set(opts, "protocol", G_TYPE_STRING, config.protocol.c_str(), nullptr);
    if (config.negotiated) {
        gst_structure_set(opts, "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, config.channelId, nullptr);
    }
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), opts, &channel);
    gst_structure_free(opts);
    if (!channel) {
        log(LogLevel::Warning, "data channel \"" + label + "\" could not be created");
        return nullptr;
    }
    auto wrapped = GstDataChannel::wrap(channel);
    gst_object_unref(channel);
    std::lock_guard lock(mutex_);
    channels_.push_back(wrapped);
    return wrapped;
}

void GstPeerConnection::onDataChannelAdded(GstElement*, GstWebRTCDataChannel* channel, gpointer data)
{
    auto self = static_cast<WeakConnection*>(data)->lock();
    if (!self || self->closed_)
        return;
    auto wrapped = GstDataChannel::wrap(channel);
    {
        std::lock_guard lock(self->mutex_);
        if (self->closed_)
            return;
        self->channels_.push_back(wrapped);
    }
    self->notify([wrapped](PeerConnectionObserver& o) { o.onDataChannel(wrapped); });
}

// --- statistics -----------------------------------------------------------

void GstPeerConnection::statistics(StatsCallback done)
{
    if (closed_ || !done)
        return;
    auto* request = new StatsRequest{weak_from_this(), std::move(done)};
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            auto* r = static_cast<StatsRequest*>(data);
            auto self = r->self.lock();
            if (!self)
                return;
            const GstStructure* reply = nullptr;
            const std::string error = promiseError(p, reply);
            nlohmann::json raw = error.empty() ? statsToJson(reply) : nlohmann::json::object();
            std::vector<StreamStatsInfo> streams;
            {
                std::lock_guard lock(self->mutex_);
                for (const auto& t : self->transceivers_) {
                    if (auto s = t->sendBranch())
                        streams.push_back(s->statsInfo());
                    if (auto rb = t->recvBranch())
                        streams.push_back(rb->statsInfo());
                }
            }
            const double nowUs = double(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
            auto report = std::make_shared<StatisticsReport>(StatsAdapter::adapt(raw, streams, nowUs));
            self->post([done = std::move(r->done), report](GstPeerConnection&) { done(*report); });
        },
        request, [](gpointer data) { delete static_cast<StatsRequest*>(data); });
    g_signal_emit_by_name(webrtc_, "get-stats", nullptr, promise);
    gst_promise_unref(promise);
}

// --- devices ----------------------------------------------------------------

void GstPeerConnection::setMicrophoneIndex(std::uint32_t deviceId)
{
    // A session module captures only what its owner delivers.
    if (!options_.audioModule)
        AudioDeviceModule::shared().setMicrophone(deviceId);
}

void GstPeerConnection::setSpeakerIndex(std::uint32_t deviceId)
{
    if (options_.audioModule)
        options_.audioModule->setSpeaker(deviceId);
    else
        AudioDeviceModule::shared().setSpeaker(deviceId);
}

void GstPeerConnection::setSyncGroup(const std::string& group)
{
    std::lock_guard lock(mutex_);
    syncGroup_ = group;
}

// --- signal handlers --------------------------------------------------------

void GstPeerConnection::onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
{
    auto self = static_cast<WeakConnection*>(data)->lock();
    if (!self || self->closed_ || !candidate || !*candidate)
        return;
    IceCandidate c;
    c.sdp = candidate;
    c.sdpMLineIndex = int(mline);
    {
        std::lock_guard lock(self->mutex_);
        if (self->local_) {
            const auto media = SdpText::media(self->local_->sdp());
            if (mline < media.size())
                c.sdpMid = media[mline].mid;
        }
        self->localCandidates_.push_back(c);
    }
    self->notify([c](PeerConnectionObserver& o) { o.onIceCandidate(c); });
}

void GstPeerConnection::onPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    auto self = static_cast<WeakConnection*>(data)->lock();
    if (!self || self->closed_)
        return;
    GstWebRTCRTPTransceiver* gt = nullptr;
    g_object_get(pad, "transceiver", &gt, nullptr);
    if (!gt)
        return;
    MediaType kind = MediaType::Audio;
    int payloadType = -1;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        if (g_strcmp0(gst_structure_get_string(s, "media"), "video") == 0)
            kind = MediaType::Video;
        gst_structure_get_int(s, "payload", &payloadType);
        gst_caps_unref(caps);
    }
    std::shared_ptr<GstRtpTransceiver> t;
    GstElement* pipeline = nullptr;
    std::string localSdp;
    std::string syncGroup;
    {
        std::lock_guard lock(self->mutex_);
        if (self->closed_ || !self->pipeline_) {
            gst_object_unref(gt);
            return;
        }
        syncGroup = self->syncGroup_;
        t = self->wrapperFor(gt, kind);
        // Our own reference: close() may let go of the pipeline meanwhile.
        pipeline = GST_ELEMENT(gst_object_ref(self->pipeline_));
        if (self->local_)
            localSdp = self->local_->sdp();
    }
    gst_object_unref(gt);
    // The level we stated for what we receive (the pad's caps leave it out).
    std::string profileLevelId;
    for (const auto& c : SdpText::codecs(localSdp, t->mlineIndex())) {
        if (c.payloadType == payloadType)
            profileLevelId = c.parameter("profile-level-id");
    }
    auto branch =
        GstRecvBranch::create(pipeline, pad, t->receiver()->track(), self->options_, profileLevelId, syncGroup);
    if (!branch) {
        // An unlinked pad would stop the whole bundled transport: discard the stream.
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
        gst_bin_add(GST_BIN(pipeline), sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
        gst_element_sync_state_with_parent(sink);
        gst_object_unref(pipeline);
        return;
    }
    gst_object_unref(pipeline);
    bool closedMeanwhile;
    {
        std::lock_guard lock(self->mutex_);
        closedMeanwhile = self->closed_;
        if (!closedMeanwhile)
            t->setRecvBranch(branch);
    }
    if (closedMeanwhile) {
        // Its bin joined while the pipeline went down and may have been
        // started after the pipeline stopped: stopped on its own after the
        // pipeline (that task was queued before this one), before the branch
        // its sink calls goes.
        branch->detach();
        gst::teardownQueue().async([branch] { branch->stop(); });
        return;
    }
    log(LogLevel::Info, std::string("receiving ") + kindText(branch->kind()));
    self->notify([t](PeerConnectionObserver& o) { o.onTrack(t); });
}

void GstPeerConnection::onIceStateNotify(GObject* obj, GParamSpec*, gpointer data)
{
    auto self = static_cast<WeakConnection*>(data)->lock();
    if (!self)
        return;
    GstWebRTCICEConnectionState s = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(obj, "ice-connection-state", &s, nullptr);
    self->post([s](GstPeerConnection& pc) { pc.handleIceState(IceConnectionState(int(s))); });
}

void GstPeerConnection::handleIceState(IceConnectionState state)
{
    // Called on the signaling thread. A restart whose new stream failed
    // leaves the call on the old one while the peer is heard there.
    if (state == IceConnectionState::Failed && standsOnOldStream()) {
        log(LogLevel::Info, "ICE restart failed; the call goes on over the old ICE stream");
        return;
    }
    // The transport may go from checking straight to completed; callers rely
    // on seeing connected first.
    if (state == IceConnectionState::Connected || state == IceConnectionState::Completed) {
        if (silenced_)
            return; // still silent: only traffic makes it connected again
    } else {
        silenced_ = false;
    }
    std::vector<IceConnectionState> toReport;
    if (state == IceConnectionState::Completed && reportedIce_ != int(IceConnectionState::Connected) &&
        reportedIce_ != int(IceConnectionState::Completed))
        toReport.push_back(IceConnectionState::Connected);
    if (int(state) != reportedIce_)
        toReport.push_back(state);
    for (auto s : toReport) {
        reportedIce_ = int(s);
        ice_ = int(s);
        if (auto obs = observer_.lock()) {
            obs->onIceConnectionChange(s);
            if (closed_)
                return;
        }
    }
    if (state == IceConnectionState::Connected || state == IceConnectionState::Completed) {
        std::shared_ptr<gst_ice::SharedReading> reading;
        std::vector<std::shared_ptr<GstRtpTransceiver>> restarted;
        {
            std::lock_guard lock(mutex_);
            reading = reading_;
            restartUnsettled_ = false;
            if (std::exchange(keyFrameAfterRestart_, false))
                restarted = transceivers_;
        }
        // What we sent while the new path was being found is lost, and a
        // receiver may wait seconds before it asks for a picture it can
        // decode again.
        for (const auto& t : restarted) {
            if (auto branch = t->sendBranch())
                branch->requestKeyFrame();
        }
        if (reading)
            reading->adopt(webrtc_);
        gst::skipReceiveQueues(webrtc_);
        watchInbound();
    }
}

namespace {

struct PacketStamp {
    std::shared_ptr<std::atomic<std::int64_t>> stamp;
    bool rtpOnly = false;
    GstClockTime staleAfter = GST_CLOCK_TIME_NONE;
    GstElement* element = nullptr; // whose pad it watches, not referenced
    // Stale packets dropped in a row (their streaming thread only).
    std::uint64_t dropped = 0;
    GstClockTime heldLongest = 0;
};

// Version 2 and not an RTCP packet type (200 to 204 and their neighbours,
// RFC 5761).
bool isRtp(GstBuffer* buffer)
{
    std::uint8_t head[2] = {0, 0};
    return buffer && gst_buffer_extract(buffer, 0, head, 2) == 2 && (head[0] & 0xC0) == 0x80 &&
           (head[1] < 192 || head[1] > 223);
}

// How long ago `buffer` was read, in the running time of `element`
// (0 when it carries no time of its reading).
GstClockTime heldFor(GstElement* element, GstBuffer* buffer)
{
    const GstClockTime read = GST_BUFFER_DTS_OR_PTS(buffer);
    GstClock* clock = GST_CLOCK_TIME_IS_VALID(read) ? gst_element_get_clock(element) : nullptr;
    if (!clock)
        return 0;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(element);
    return now > base + read ? now - base - read : 0;
}

GstPadProbeReturn onStampedPacket(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* p = static_cast<PacketStamp*>(data);
    GstBuffer* first = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        first = list && gst_buffer_list_length(list) > 0 ? gst_buffer_list_get(list, 0) : nullptr;
    }
    const bool rtp = isRtp(first);
    if (GST_CLOCK_TIME_IS_VALID(p->staleAfter) && rtp) {
        // Held by webrtcbin while its transport was not connected: played
        // now it would come seconds late, all at once.
        if (const GstClockTime held = heldFor(p->element, first); held >= p->staleAfter) {
            ++p->dropped;
            p->heldLongest = std::max(p->heldLongest, held);
            return GST_PAD_PROBE_DROP;
        }
        if (p->dropped) {
            log(LogLevel::Info, "dropped " + std::to_string(p->dropped) + " received packets held for up to " +
                                    std::to_string(p->heldLongest / GST_MSECOND) + " ms");
            p->dropped = 0;
            p->heldLongest = 0;
        }
    }
    if (p->rtpOnly && !rtp)
        return GST_PAD_PROBE_OK;
    p->stamp->store(gstPeerSteadyMs());
    return GST_PAD_PROBE_OK;
}

} // namespace

void GstPeerConnection::stampPackets(const char* factory, const char* padName, std::vector<GstElement*>& watched,
                                     const std::shared_ptr<std::atomic<std::int64_t>>& stamp, bool rtpOnly,
                                     int staleAfterMs)
{
    GstIterator* it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(webrtc_), factory);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (std::find(watched.begin(), watched.end(), element) == watched.end()) {
            watched.push_back(element);
            if (GstPad* pad = gst_element_get_static_pad(element, padName)) {
                auto* p = new PacketStamp{stamp, rtpOnly};
                if (staleAfterMs > 0) {
                    p->staleAfter = GstClockTime(staleAfterMs) * GST_MSECOND;
                    p->element = element;
                }
                gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                                  onStampedPacket, p, [](gpointer data) { delete static_cast<PacketStamp*>(data); });
                gst_object_unref(pad);
            }
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

void GstPeerConnection::watchInbound()
{
    if (closed_)
        return;
    // Every packet of the peer (media, RTCP, DTLS, SCTP) goes to decryption
    // through a dtlssrtpdec inside webrtcbin once its transport lets it
    // through: what webrtcbin held too long is dropped there, and what it
    // lets through is what the peer is heard by. While the transport is not
    // connected (a restart's new stream being checked) webrtcbin holds what
    // is read.
    stampPackets("dtlssrtpdec", "sink", watchedDecoders_, lastDeliveredMs_, false, staleAfterMs_);
    if (silenceTimeoutMs_ <= 0)
        return;
    // What is read leaves the ICE transport through a nicesrc; its checks do not.
    stampPackets("nicesrc", "src", watchedSources_, lastReadMs_, false);
    // What we send leaves through a nicesink; only RTP counts, as the peer's
    // reports answer it (our own reports and the DTLS records go on while
    // nothing is sent).
    stampPackets("nicesink", "sink", watchedSinks_, lastOutboundMediaMs_, true);

    std::lock_guard lock(mutex_);
    if (silenceTimer_ || closed_)
        return;
    lastDeliveredMs_->store(gstPeerSteadyMs());
    GstClock* clock = gst_system_clock_obtain();
    const GstClockTime interval = GstClockTime(std::clamp(silenceTimeoutMs_ / 4, 50, 1000)) * GST_MSECOND;
    silenceTimer_ = gst_clock_new_periodic_id(clock, gst_clock_get_time(clock) + interval, interval);
    gst_object_unref(clock);
    gst_clock_id_wait_async(
        silenceTimer_,
        [](GstClock*, GstClockTime, GstClockID, gpointer data) -> gboolean {
            if (auto self = static_cast<WeakConnection*>(data)->lock())
                self->post([](GstPeerConnection& pc) { pc.checkInbound(); });
            return TRUE;
        },
        new WeakConnection(weak_from_this()), [](gpointer data) { delete static_cast<WeakConnection*>(data); });
}

void GstPeerConnection::checkInbound()
{
    // The peer owes us nothing when it sends no media and we sent none
    // within the watch: a publisher with camera and microphone off hears
    // nothing from a media server. Such silence is not judged; the
    // transport's consent checks still see a path that breaks.
    const std::int64_t now = gstPeerSteadyMs();
    if (!peerSendsMedia_ && now - lastOutboundMediaMs_->load() > silenceTimeoutMs_)
        lastDeliveredMs_->store(now);
    const std::int64_t silentMs = now - lastDeliveredMs_->load();
    const bool quiet = silentMs > silenceTimeoutMs_;
    const bool connected = reportedIce_ == int(IceConnectionState::Connected) ||
                           reportedIce_ == int(IceConnectionState::Completed);
    bool restarting;
    {
        std::lock_guard lock(mutex_);
        restarting = restartUnsettled_;
    }
    // Silent since it went quiet, or since a restart whose checks never
    // settle (no answer, no candidate of the peer): a call without media is
    // not left looking alive.
    const bool stalled = (silenced_ && reportedIce_ == int(IceConnectionState::Disconnected)) ||
                         (restarting && !connected && reportedIce_ != int(IceConnectionState::Failed) &&
                          reportedIce_ != int(IceConnectionState::Closed));
    PeerConnectionState next;
    if (stalled && failTimeoutMs_ > 0 && silentMs > std::max(failTimeoutMs_, silenceTimeoutMs_)) {
        log(LogLevel::Info, "nothing received from the peer for " + std::to_string(silentMs / 1000) + " s: failed");
        reportedIce_ = ice_ = int(IceConnectionState::Failed);
        next = PeerConnectionState::Failed;
    } else if (quiet && connected && !silenced_) {
        silenced_ = true;
        log(LogLevel::Info, "nothing received from the peer: disconnected");
        reportedIce_ = ice_ = int(IceConnectionState::Disconnected);
        next = PeerConnectionState::Disconnected;
    } else if (!quiet && silenced_ && reportedIce_ == int(IceConnectionState::Disconnected)) {
        silenced_ = false;
        log(LogLevel::Info, "the peer is heard again: connected");
        reportedIce_ = ice_ = int(IceConnectionState::Connected);
        next = PeerConnectionState::Connected;
    } else {
        return;
    }
    const auto ice = IceConnectionState(reportedIce_);
    if (auto obs = observer_.lock()) {
        obs->onIceConnectionChange(ice);
        if (closed_)
            return;
    }
    if (connection_.exchange(int(next)) == int(next))
        return;
    if (auto obs = observer_.lock())
        obs->onConnectionChange(next);
}

void GstPeerConnection::onConnectionStateNotify(GObject* obj, GParamSpec*, gpointer data)
{
    auto self = static_cast<WeakConnection*>(data)->lock();
    if (!self)
        return;
    GstWebRTCPeerConnectionState s = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(obj, "connection-state", &s, nullptr);
    self->post([s](GstPeerConnection& pc) {
        if (s == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED && pc.standsOnOldStream())
            return;
        const int v = int(s);
        if (pc.connection_.exchange(v) == v)
            return;
        if (auto obs = pc.observer_.lock())
            obs->onConnectionChange(PeerConnectionState(v));
    });
}

void GstPeerConnection::onSignalingStateNotify(GObject*, GParamSpec*, gpointer data)
{
    auto self = static_cast<WeakConnection*>(data)->lock();
    if (!self)
        return;
    // Read on the signaling thread, never inside webrtcbin's own call.
    self->post([](GstPeerConnection& pc) {
        GstWebRTCSignalingState s = GST_WEBRTC_SIGNALING_STATE_STABLE;
        g_object_get(pc.webrtc_, "signaling-state", &s, nullptr);
        const int v = int(s);
        if (pc.signaling_.exchange(v) == v)
            return;
        if (auto obs = pc.observer_.lock())
            obs->onSignalingChange(SignalingState(v));
    });
}

void GstPeerConnection::onGatheringStateNotify(GObject*, GParamSpec*, gpointer data)
{
    auto self = static_cast<WeakConnection*>(data)->lock();
    if (!self)
        return;
    self->post([](GstPeerConnection& pc) { pc.reportGatheringState(false); });
}

void GstPeerConnection::reportGatheringState(bool afterCandidates)
{
    GstWebRTCICEGatheringState s = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc_, "ice-gathering-state", &s, nullptr);
    // Read here, the state may already be complete while the last
    // candidates' reports still wait behind this one: webrtcbin emitted them
    // before it completed, so one more turn of the queue puts "complete"
    // after them.
    if (s == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE && !afterCandidates) {
        post([](GstPeerConnection& pc) { pc.reportGatheringState(true); });
        return;
    }
    const int v = int(s);
    if (gathering_.exchange(v) == v)
        return;
    if (auto obs = observer_.lock())
        obs->onIceGatheringChange(IceGatheringState(v));
}

GstCaps* GstPeerConnection::onRequestPtMap(GstElement*, guint, guint pt, gpointer data)
{
    auto self = static_cast<WeakConnection*>(data)->lock();
    if (!self || self->closed_)
        return nullptr;
    GstCaps* caps = self->describedPayloadCaps(int(pt));
    if (caps)
        log(LogLevel::Info, "receiving payload type " + std::to_string(pt) + " outside the answer: " +
                                gst::structureToString(gst_caps_get_structure(caps, 0)));
    return caps;
}

GstCaps* GstPeerConnection::describedPayloadCaps(int pt) const
{
    std::vector<std::string> texts;
    {
        std::lock_guard lock(mutex_);
        for (const auto& d : {local_, remote_}) {
            if (d)
                texts.push_back(d->sdp());
        }
    }
    for (const auto& sdp : texts) {
        const auto sections = SdpText::media(sdp);
        for (size_t i = 0; i < sections.size(); ++i) {
            if (sections[i].kind != "audio" && sections[i].kind != "video")
                continue;
            for (const auto& c : SdpText::codecs(sdp, int(i))) {
                if (c.payloadType != pt || c.clockRate <= 0)
                    continue;
                GstStructure* s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING,
                                                    sections[i].kind.c_str(), "encoding-name", G_TYPE_STRING,
                                                    c.encoding.c_str(), "payload", G_TYPE_INT, pt, "clock-rate",
                                                    G_TYPE_INT, c.clockRate, nullptr);
                for (const auto& [key, value] : c.parameters) {
                    if (!key.empty() && !value.empty() && !gst_structure_has_field(s, key.c_str()))
                        gst_structure_set(s, key.c_str(), G_TYPE_STRING, value.c_str(), nullptr);
                }
                return gst_caps_new_full(s, nullptr);
            }
        }
    }
    return nullptr;
}

// --- teardown -----------------------------------------------------------------

void GstPeerConnection::close()
{
    std::vector<std::shared_ptr<GstRtpTransceiver>> transceivers;
    std::vector<std::shared_ptr<GstDataChannel>> channels;
    std::shared_ptr<gst_ice::SharedReading> reading;
    GstElement* pipeline = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (closed_.exchange(true))
            return;
        transceivers.swap(transceivers_);
        channels.swap(channels_);
        pendingCandidates_.clear();
        if (silenceTimer_) {
            gst_clock_id_unschedule(silenceTimer_);
            gst_clock_id_unref(silenceTimer_);
            silenceTimer_ = nullptr;
        }
        pipeline = pipeline_;
        pipeline_ = nullptr;
        reading = std::move(reading_);
    }
    signaling_ = int(SignalingState::Closed);
    ice_ = int(IceConnectionState::Closed);
    connection_ = int(PeerConnectionState::Closed);
    if (webrtc_) {
        for (gulong h : handlers_)
            g_signal_handler_disconnect(webrtc_, h);
    }
    handlers_.clear();
    for (const auto& c : channels)
        c->shutdown();
    for (const auto& t : transceivers) {
        if (auto s = t->sendBranch())
            s->detach();
        if (auto r = t->recvBranch())
            r->detach();
    }
    // Packets leave the shared reading thread before the ICE agent may go.
    if (reading)
        reading->release();
    // The branches (whose callbacks the pipeline calls) die after it stops.
    gst::releasePipeline(pipeline, [transceivers = std::move(transceivers), channels = std::move(channels),
                                    reading = std::move(reading)]() mutable {
        channels.clear();
        transceivers.clear();
        reading.reset();
    });
}

} // namespace rtc
