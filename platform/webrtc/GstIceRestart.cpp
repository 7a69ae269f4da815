#include "webrtc/GstIceRestart.h"

#include "webrtc/EngineLog.h"

#include <gst/gst.h>
#include <gst/webrtc/ice.h>
#include <gst/webrtc/icestream.h>
#include <gst/webrtc/icetransport.h>

#include <dlfcn.h>

#include <cstring>
#include <type_traits>

namespace rtc::gst_ice {

void* iceLibrarySymbol(const char* name)
{
    void* library = dlopen("libnice.so.10", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    void* symbol = dlsym(library, name);
    // The library stays loaded by webrtcbin; our reference goes.
    dlclose(library);
    return symbol;
}

namespace {

// The functions of the ICE library used here; webrtcbin exposes none of them.
struct Agent {
    gboolean (*restart)(GObject* agent) = nullptr;
    guint (*addStream)(GObject* agent, guint components) = nullptr;
    void (*removeStream)(GObject* agent, guint stream) = nullptr;
    gboolean (*gather)(GObject* agent, guint stream) = nullptr;
    gboolean (*setRelayInfo)(GObject* agent, guint stream, guint component, const gchar* server, guint port,
                             const gchar* user, const gchar* password, int type) = nullptr;
    void (*setPortRange)(GObject* agent, guint stream, guint component, guint min, guint max) = nullptr;
    GSList* (*localCandidates)(GObject* agent, guint stream, guint component) = nullptr;
    void (*freeCandidate)(gpointer candidate) = nullptr;
    guint (*componentState)(GObject* agent, guint stream, guint component) = nullptr;

    bool canRenew() const
    {
        return addStream && removeStream && gather && setRelayInfo && setPortRange && localCandidates &&
               freeCandidate;
    }
};

const Agent& agentFunctions()
{
    static const Agent agent = [] {
        Agent a;
        const auto find = [](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(iceLibrarySymbol(name));
        };
        find(a.restart, "nice_agent_restart");
        find(a.addStream, "nice_agent_add_stream");
        find(a.removeStream, "nice_agent_remove_stream");
        find(a.gather, "nice_agent_gather_candidates");
        find(a.setRelayInfo, "nice_agent_set_relay_info");
        find(a.setPortRange, "nice_agent_set_port_range");
        find(a.localCandidates, "nice_agent_get_local_candidates");
        find(a.freeCandidate, "nice_candidate_free");
        find(a.componentState, "nice_agent_get_component_state");
        return a;
    }();
    return agent;
}

constexpr guint kComponent = 1; // RTP; RTCP is multiplexed, as webrtcbin asks
constexpr guint kNominated = 4; // the ICE library's component state "ready"

// The ICE library's relay kinds.
constexpr int kTurnUdp = 0;
constexpr int kTurnTcp = 1;
constexpr int kTurnTls = 2;

// webrtcbin's ICE object and its agent, referenced.
struct IceObjects {
    GstWebRTCICE* ice = nullptr;
    GObject* agent = nullptr;

    explicit IceObjects(GstElement* webrtc)
    {
        if (webrtc)
            g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
            g_object_get(ice, "agent", &agent, nullptr);
    }
    ~IceObjects()
    {
        if (agent)
            g_object_unref(agent);
        if (ice)
            gst_object_unref(ice);
    }
    IceObjects(const IceObjects&) = delete;
    IceObjects& operator=(const IceObjects&) = delete;
};

// webrtcbin's ICE object keeps, past its public part, a private part that
// starts with the agent and the table of its streams; each entry names the
// agent's stream and the stream object webrtcbin's transports hold. The
// layout is checked against what the public side says before it is used.
struct NiceIce {
    GstWebRTCICE parent;
    gpointer priv;
};
struct NicePrivateHead {
    GObject* agent;
    GArray* streams;
};
struct StreamEntry {
    guint session;
    guint stream;
    GstWebRTCICEStream* object;
};

// The table of streams, or null when the ICE object is not laid out so.
GArray* streamTable(const IceObjects& objects)
{
    if (!objects.ice || !objects.agent || g_strcmp0(G_OBJECT_TYPE_NAME(objects.ice), "GstWebRTCNice") != 0)
        return nullptr;
    const auto* head = static_cast<const NicePrivateHead*>(reinterpret_cast<const NiceIce*>(objects.ice)->priv);
    if (!head || head->agent != objects.agent || !head->streams ||
        g_array_get_element_size(head->streams) != sizeof(StreamEntry))
        return nullptr;
    for (guint i = 0; i < head->streams->len; ++i) {
        const auto& entry = g_array_index(head->streams, StreamEntry, i);
        if (!entry.object || !GST_IS_WEBRTC_ICE_STREAM(entry.object) || entry.object->stream_id != entry.stream)
            return nullptr;
    }
    return head->streams;
}

// The TURN servers of a new stream, as webrtcbin gives them to the ones it makes.
void addRelays(GObject* agent, guint stream, const std::vector<std::string>& turnServers)
{
    const Agent& fns = agentFunctions();
    for (const auto& url : turnServers) {
        GstUri* uri = gst_uri_from_string_escaped(url.c_str());
        if (!uri)
            continue;
        const gchar* scheme = gst_uri_get_scheme(uri);
        const gchar* transport = gst_uri_get_query_value(uri, "transport");
        const gchar* host = gst_uri_get_host(uri);
        const bool tls = g_strcmp0(scheme, "turns") == 0;
        guint port = gst_uri_get_port(uri);
        if (port == GST_URI_NO_PORT)
            port = tls ? 5349 : 3478;
        gchar* user = nullptr;
        gchar* password = nullptr;
        if (const gchar* info = gst_uri_get_userinfo(uri)) {
            if (const gchar* colon = std::strchr(info, ':')) {
                user = g_uri_unescape_segment(info, colon, nullptr);
                password = g_uri_unescape_string(colon + 1, nullptr);
            } else {
                user = g_uri_unescape_string(info, nullptr);
            }
        }
        std::vector<int> kinds;
        if (tls)
            kinds.push_back(kTurnTls);
        else if (g_strcmp0(scheme, "turn") == 0) {
            if (!transport || g_strcmp0(transport, "udp") == 0)
                kinds.push_back(kTurnUdp);
            if (!transport || g_strcmp0(transport, "tcp") == 0)
                kinds.push_back(kTurnTcp);
        }
        for (int kind : kinds) {
            if (host && !fns.setRelayInfo(agent, stream, kComponent, host, port, user, password, kind))
                log(LogLevel::Warning, "ICE restart: a TURN server was refused for the new stream");
        }
        g_free(user);
        g_free(password);
        gst_uri_unref(uri);
    }
}

// Sets `property` to `after` on every element of `factory` inside webrtcbin
// that has `before` there.
void moveElements(GstElement* webrtc, const char* factory, const char* property, guint before, guint after)
{
    GstIterator* it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(webrtc), factory);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GObject* element = G_OBJECT(g_value_get_object(&item));
        guint stream = 0;
        g_object_get(element, property, &stream, nullptr);
        if (stream == before)
            g_object_set(element, property, after, nullptr);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

} // namespace

std::vector<RenewedStream> renewStreams(GstElement* webrtc, const std::vector<std::string>& turnServers,
                                        const std::function<bool(const std::vector<RenewedStream>&)>& follow)
{
    const Agent& fns = agentFunctions();
    const IceObjects objects(webrtc);
    GArray* table = fns.canRenew() ? streamTable(objects) : nullptr;
    if (!table || table->len == 0) {
        log(LogLevel::Warning, "ICE restart: the ICE streams cannot be renewed");
        return {};
    }
    guint minPort = 0;
    guint maxPort = 65535;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(objects.ice), "min-rtp-port"))
        g_object_get(objects.ice, "min-rtp-port", &minPort, "max-rtp-port", &maxPort, nullptr);

    std::vector<RenewedStream> renewed;
    for (guint i = 0; i < table->len; ++i) {
        RenewedStream s;
        s.before = g_array_index(table, StreamEntry, i).stream;
        s.after = fns.addStream(objects.agent, 1);
        if (s.after == 0)
            break;
        if ((minPort != 0 || maxPort != 65535) && minPort <= maxPort)
            fns.setPortRange(objects.agent, s.after, kComponent, minPort, maxPort);
        addRelays(objects.agent, s.after, turnServers);
        renewed.push_back(s);
    }
    if (renewed.size() != table->len || !follow(renewed)) {
        for (const auto& s : renewed)
            fns.removeStream(objects.agent, s.after);
        log(LogLevel::Warning, "ICE restart: the transports cannot take new ICE streams");
        return {};
    }
    for (guint i = 0; i < table->len; ++i) {
        // webrtcbin finds the agent's stream through both; its transports
        // follow the stream object's.
        auto& entry = g_array_index(table, StreamEntry, i);
        entry.stream = renewed[i].after;
        entry.object->stream_id = renewed[i].after;
    }
    log(LogLevel::Info, "ICE restart: " + std::to_string(renewed.size()) + " new ICE stream(s)");
    return renewed;
}

void gatherRenewed(GstElement* webrtc, const std::vector<RenewedStream>& streams)
{
    const IceObjects objects(webrtc);
    if (!objects.agent || !agentFunctions().canRenew() || streams.empty())
        return;
    struct Gathering {
        GObject* agent;
        std::vector<RenewedStream> streams;
    };
    // On the agent's own thread, as webrtcbin gathers: the sockets are made
    // where its first ones were (in the same network namespace).
    gpointer context = nullptr; // not referenced: the agent holds it
    if (GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(objects.agent), "main-context");
        spec && G_PARAM_SPEC_VALUE_TYPE(spec) == G_TYPE_POINTER)
        g_object_get(objects.agent, "main-context", &context, nullptr);
    const GSourceFunc gather = [](gpointer data) -> gboolean {
        const auto* g = static_cast<Gathering*>(data);
        const Agent& fns = agentFunctions();
        for (const auto& s : g->streams) {
            // webrtcbin gathers a stream it has not seen gathered itself.
            GSList* local = fns.localCandidates(g->agent, s.after, kComponent);
            const bool gathered = local != nullptr;
            g_slist_free_full(local, fns.freeCandidate);
            if (!gathered && !fns.gather(g->agent, s.after))
                log(LogLevel::Warning, "ICE restart: the new ICE stream cannot gather");
        }
        return G_SOURCE_REMOVE;
    };
    const GDestroyNotify release = [](gpointer data) {
        auto* g = static_cast<Gathering*>(data);
        g_object_unref(g->agent);
        delete g;
    };
    auto* gathering = new Gathering{G_OBJECT(g_object_ref(objects.agent)), streams};
    if (!context) {
        gather(gathering);
        release(gathering);
        return;
    }
    g_main_context_invoke_full(static_cast<GMainContext*>(context), G_PRIORITY_DEFAULT, gather, gathering, release);
}

void sendOn(GstElement* webrtc, unsigned before, unsigned after)
{
    if (!webrtc)
        return;
    moveElements(webrtc, "nicesink", "stream", before, after);
    moveElements(webrtc, "nicesrc", "stream", before, after);
}

void removeStream(GstElement* webrtc, unsigned stream)
{
    const IceObjects objects(webrtc);
    if (objects.agent && agentFunctions().removeStream)
        agentFunctions().removeStream(objects.agent, stream);
}

bool restoreStream(GstElement* webrtc, const RenewedStream& renewed)
{
    const IceObjects objects(webrtc);
    GArray* table = agentFunctions().canRenew() ? streamTable(objects) : nullptr;
    if (!table)
        return false;
    for (guint i = 0; i < table->len; ++i) {
        auto& entry = g_array_index(table, StreamEntry, i);
        if (entry.stream != renewed.after)
            continue;
        entry.stream = renewed.before;
        entry.object->stream_id = renewed.before;
        // The transports follow the stream's states as they change; this one
        // is connected already.
        const guint state = agentFunctions().componentState
                                ? agentFunctions().componentState(objects.agent, renewed.before, kComponent)
                                : kNominated;
        if (GstWebRTCICETransport* transport =
                gst_webrtc_ice_stream_find_transport(entry.object, GST_WEBRTC_ICE_COMPONENT_RTP)) {
            gst_webrtc_ice_transport_connection_state_change(
                transport, state == kNominated ? GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED
                                                    : GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED);
            gst_object_unref(transport);
        }
        log(LogLevel::Info, "ICE restart: the old ICE stream is back in use");
        return true;
    }
    return false;
}

bool restartAgent(GstElement* webrtc)
{
    const IceObjects objects(webrtc);
    bool ok = false;
    if (objects.agent && agentFunctions().restart)
        ok = agentFunctions().restart(objects.agent);
    log(ok ? LogLevel::Info : LogLevel::Warning,
        ok ? "ICE restart: connectivity checks begin again" : "ICE restart: the ICE agent cannot restart");
    return ok;
}

} // namespace rtc::gst_ice
