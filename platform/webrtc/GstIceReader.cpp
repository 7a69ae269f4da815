#include "webrtc/GstIceReader.h"

#include "webrtc/EngineLog.h"
#include "webrtc/GstIceRestart.h"

// gio names a member `signals`, a macro of Qt's.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <utility>

namespace rtc::gst_ice {

namespace {

// The ICE library's receive callback.
using ReceiveFn = void (*)(GObject* agent, guint stream, guint component, guint length, gchar* data,
                           gpointer user);
using AttachFn = gboolean (*)(GObject* agent, guint stream, guint component, GMainContext* context,
                              ReceiveFn receive, gpointer user);

AttachFn attachReceive()
{
    static const auto fn = reinterpret_cast<AttachFn>(iceLibrarySymbol("nice_agent_attach_recv"));
    return fn;
}

// The rest of the ICE library that narrows a component's watch to the pair
// it selected.
struct ComponentQueries {
    guint (*state)(GObject* agent, guint stream, guint component) = nullptr;
    GSocket* (*selectedSocket)(GObject* agent, guint stream, guint component) = nullptr;
    GPtrArray* (*sockets)(GObject* agent, guint stream, guint component) = nullptr;
};

const ComponentQueries& componentQueries()
{
    static const ComponentQueries queries = [] {
        ComponentQueries q;
        q.state = reinterpret_cast<decltype(q.state)>(iceLibrarySymbol("nice_agent_get_component_state"));
        q.selectedSocket =
            reinterpret_cast<decltype(q.selectedSocket)>(iceLibrarySymbol("nice_agent_get_selected_socket"));
        q.sockets = reinterpret_cast<decltype(q.sockets)>(iceLibrarySymbol("nice_agent_get_sockets"));
        return q;
    }();
    return queries;
}

// The ICE library's component state in which every check is done and the
// selected pair carries everything.
constexpr guint kComponentReady = 4;

// How long the other sockets are still read after the component is ready:
// the peer sends on the old pair until it has the answer to its nominating
// check, and what it sent there is read before the watch narrows.
constexpr gint64 kNarrowAfterUs = 500 * 1000;

// While packets flow, the reading thread lets them gather in their sockets
// for a few milliseconds after each round and reads them together: one
// wake-up a round instead of one for every packet or two, and the jitter
// buffers behind it are woken once for several packets. A thread that found
// nothing sleeps until the next packet and reads it at once.
constexpr gint kGatherMs = 4;

gint gatheringPoll(GPollFD* fds, guint count, gint timeout)
{
    static thread_local bool flowing = false;
    if (flowing && timeout != 0) {
        const gint wait = timeout < 0 ? kGatherMs : std::min(timeout, kGatherMs);
        g_usleep(gulong(wait) * 1000);
        timeout = 0;
    }
    const gint ready = g_poll(fds, count, timeout);
    flowing = ready > 0;
    return ready;
}

// The reading thread: made at the first use, it lives as long as the process.
GMainContext* readingContext()
{
    static GMainContext* context = [] {
        GMainContext* c = g_main_context_new();
        g_main_context_set_poll_func(c, gatheringPoll);
        GMainLoop* loop = g_main_loop_new(c, FALSE);
        g_thread_unref(g_thread_new(
            "ice.reader",
            [](gpointer data) -> gpointer {
                auto* l = static_cast<GMainLoop*>(data);
                g_main_context_push_thread_default(g_main_loop_get_context(l));
                g_main_loop_run(l);
                return nullptr;
            },
            loop));
        return c;
    }();
    return context;
}

// Where a released source's sockets wait for the pipeline to stop: a context
// nobody runs, so nothing of theirs is dispatched while the ICE library
// frees them on another thread. The stopping source takes them to its own.
GMainContext* parkingContext()
{
    static GMainContext* context = g_main_context_new();
    return context;
}

// Runs `fn` on the reading thread and waits for it.
void onReadingThread(std::function<void()> fn)
{
    if (g_main_context_is_owner(readingContext())) {
        fn();
        return;
    }
    struct Job {
        std::function<void()> run;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto job = std::make_shared<Job>();
    job->run = std::move(fn);
    g_main_context_invoke_full(
        readingContext(), G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto& j = **static_cast<std::shared_ptr<Job>*>(data);
            j.run();
            std::lock_guard lock(j.mutex);
            j.finished = true;
            j.done.notify_all();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Job>(job), [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
    std::unique_lock lock(job->mutex);
    job->done.wait(lock, [&] { return job->finished; });
}

// The id the next source attached to `context` gets (ids count up per
// context): every source there now has a smaller one.
guint nextSourceId(GMainContext* context)
{
    GSource* marker = g_idle_source_new();
    const guint next = g_source_attach(marker, context);
    g_source_destroy(marker);
    g_source_unref(marker);
    return next;
}

// On the reading thread. A source that may not recurse is blocked around
// each dispatch, and unblocking its descriptors wakes the context through its
// own event descriptor: a write, a poll that returns at once and a read per
// packet. The receive callbacks never run this context from inside, so the
// sources the ICE library attached here may recurse. Sources attached since
// the last call are found by id.
void letSourcesRecurse()
{
    static guint scanned = 0;
    GMainContext* context = readingContext();
    const guint next = nextSourceId(context);
    for (guint id = scanned + 1; id < next; ++id)
        if (GSource* source = g_main_context_find_source_by_id(context, id))
            g_source_set_can_recurse(source, TRUE);
    scanned = next;
}

} // namespace

struct SharedReading::Source {
    GstElement* element = nullptr; // the ICE source, referenced
    GstPad* pad = nullptr;         // its source pad, referenced
    GObject* agent = nullptr;      // referenced
    // The agent's stream it reads: a restart may hand it a new one.
    std::atomic<guint> stream{0};
    // The stream a restart replaced, read until retired (0: none); under
    // `moving`, with whether its receive callback is ours.
    guint retiring = 0;
    bool retiringShared = false;
    // Monotonic microseconds of the last packet read from `retiring`.
    std::atomic<gint64> retiringHeardUs{0};
    guint component = 0;
    std::atomic<bool> moved{false};
    // Guards the move against the release: once released, never moved.
    std::mutex moving;
    bool released = false;
    std::atomic<std::uint64_t> packets{0};
    // The receive callback's own reference, set when moved; it goes on the
    // reading thread once the callback is detached there.
    std::shared_ptr<Source>* receiving = nullptr;
    // On the reading thread, under `moving`: only the selected pair's socket
    // is watched.
    bool narrowed = false;
    gint64 readySince = 0; // monotonic, 0 while not ready
    gulong stateHandler = 0; // on `agent`, from the move to the release

    ~Source()
    {
        if (agent)
            g_object_unref(agent);
        if (pad)
            gst_object_unref(pad);
        if (element)
            gst_object_unref(element);
    }
};

namespace {

using SourcePtr = std::shared_ptr<SharedReading::Source>;

// On the reading thread: one packet, stamped with its arrival in running
// time, as the source stamps what it reads.
void onPacket(GObject*, guint, guint, guint length, gchar* data, gpointer user)
{
    SharedReading::Source& s = **static_cast<SourcePtr*>(user);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, length, nullptr);
    gst_buffer_fill(buffer, 0, data, length);
    if (GstClock* clock = gst_element_get_clock(s.element)) {
        const GstClockTime now = gst_clock_get_time(clock);
        const GstClockTime base = gst_element_get_base_time(s.element);
        gst_object_unref(clock);
        GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer) = now > base ? now - base : 0;
    }
    s.packets.fetch_add(1, std::memory_order_relaxed);
    // Flushing while the pipeline stops: the packet goes.
    gst_pad_push(s.pad, buffer);
}

// The same for a packet of the stream a restart replaced.
void onRetiringPacket(GObject* agent, guint stream, guint component, guint length, gchar* data, gpointer user)
{
    (*static_cast<SourcePtr*>(user))->retiringHeardUs.store(g_get_monotonic_time(), std::memory_order_relaxed);
    onPacket(agent, stream, component, length, data, user);
}

// Where a socket's watch keeps its socket, found once on a watch of our own:
// -1 when not found (the watches are then left as they are).
std::ptrdiff_t socketOffsetInWatch()
{
    static const std::ptrdiff_t offset = [] {
        GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
        if (!socket)
            return std::ptrdiff_t(-1);
        GSource* watch = g_socket_create_source(socket, G_IO_IN, nullptr);
        std::ptrdiff_t found = -1;
        // The watch is a GSource followed by the descriptor's tag and the
        // socket (in that order, or the other way round).
        for (std::size_t at = sizeof(GSource); found < 0 && at <= sizeof(GSource) + sizeof(gpointer);
             at += sizeof(gpointer)) {
            gpointer value = nullptr;
            std::memcpy(&value, reinterpret_cast<const char*>(watch) + at, sizeof value);
            if (value == socket)
                found = std::ptrdiff_t(at);
        }
        g_source_unref(watch);
        g_object_unref(socket);
        return found;
    }();
    return offset;
}

GSocket* socketOfWatch(GSource* watch)
{
    GSocket* socket = nullptr;
    std::memcpy(&socket, reinterpret_cast<const char*>(watch) + socketOffsetInWatch(), sizeof socket);
    return socket;
}

// On the reading thread: every socket of the component watched again, as the
// ICE library attached them at the move.
void widen(SharedReading::Source& s)
{
    if (!s.narrowed)
        return;
    s.narrowed = false;
    attachReceive()(s.agent, s.stream, s.component, parkingContext(), nullptr, nullptr);
    attachReceive()(s.agent, s.stream, s.component, readingContext(), onPacket, s.receiving);
    letSourcesRecurse();
}

// On the reading thread: once the component's checks are done, the sockets
// of its other candidates are no longer watched. Nothing the peer sends
// arrives there any more; new checks (a restart, a new candidate) change the
// state, and the next settle() watches them all again. False while one of
// those sockets still holds packets: they are read first.
bool narrow(SharedReading::Source& s)
{
    const ComponentQueries& q = componentQueries();
    if (s.narrowed || !q.selectedSocket || !q.sockets || socketOffsetInWatch() < 0)
        return true;
    GSocket* selected = q.selectedSocket(s.agent, s.stream, s.component);
    if (!selected)
        return true; // a relayed pair: its socket is not the component's own
    GPtrArray* sockets = q.sockets(s.agent, s.stream, s.component);
    std::vector<GSource*> others;
    bool selectedWatched = false;
    GMainContext* context = readingContext();
    const guint next = nextSourceId(context);
    for (guint id = 1; sockets && id < next; ++id) {
        GSource* watch = g_main_context_find_source_by_id(context, id);
        if (!watch || g_strcmp0(g_source_get_name(watch), "GSocket") != 0)
            continue;
        GSocket* socket = socketOfWatch(watch);
        if (socket == selected)
            selectedWatched = true;
        else if (g_ptr_array_find(sockets, socket, nullptr))
            others.push_back(watch);
    }
    const bool drained = std::none_of(others.begin(), others.end(), [](GSource* watch) {
        return g_socket_condition_check(socketOfWatch(watch), G_IO_IN) != 0;
    });
    if (selectedWatched && drained) {
        for (GSource* watch : others)
            g_source_destroy(watch);
        s.narrowed = true;
    }
    if (sockets)
        g_ptr_array_unref(sockets);
    g_object_unref(selected);
    return drained;
}

// On the reading thread: the watch follows the component's state. Returns
// in how many milliseconds to settle again, or -1.
gint settle(SharedReading::Source& s)
{
    std::lock_guard lock(s.moving);
    if (s.released || !s.moved.load() || !s.receiving)
        return -1;
    const ComponentQueries& q = componentQueries();
    if (!q.state || q.state(s.agent, s.stream, s.component) != kComponentReady) {
        s.readySince = 0;
        widen(s);
        return -1;
    }
    if (s.narrowed)
        return -1;
    const gint64 now = g_get_monotonic_time();
    if (s.readySince == 0)
        s.readySince = now;
    if (now - s.readySince < kNarrowAfterUs)
        return gint((s.readySince + kNarrowAfterUs - now + 999) / 1000);
    return narrow(s) ? -1 : 0;
}

// Settles `source` on the reading thread in `ms`, never inside a dispatch
// there: at once before the sockets' next reading, later beside it.
void settleLater(const SourcePtr& source, gint ms = -1)
{
    GSource* timer = ms < 0 ? g_idle_source_new() : g_timeout_source_new(guint(ms));
    g_source_set_priority(timer, ms < 0 ? G_PRIORITY_HIGH : G_PRIORITY_DEFAULT);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            if (const SourcePtr source = static_cast<std::weak_ptr<SharedReading::Source>*>(data)->lock())
                if (const gint again = settle(*source); again >= 0)
                    settleLater(source, again);
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<SharedReading::Source>(source),
        [](gpointer data) { delete static_cast<std::weak_ptr<SharedReading::Source>*>(data); });
    g_source_attach(timer, readingContext());
    g_source_unref(timer);
}

void onComponentState(GObject*, guint stream, guint component, guint, gpointer data)
{
    const SourcePtr source = static_cast<std::weak_ptr<SharedReading::Source>*>(data)->lock();
    if (source && source->stream == stream && source->component == component)
        settleLater(source);
}

// Under the source's `moving`: the agent's receive callback of the source's
// stream goes to the reading thread. False when the agent refuses it.
bool attachShared(const SourcePtr& source)
{
    auto* user = source->receiving ? source->receiving : new SourcePtr(source);
    if (!attachReceive()(source->agent, source->stream, source->component, readingContext(), onPacket, user)) {
        if (user != source->receiving)
            delete user;
        return false;
    }
    source->receiving = user;
    if (!source->stateHandler)
        source->stateHandler = g_signal_connect_data(
            source->agent, "component-state-changed", G_CALLBACK(onComponentState),
            new std::weak_ptr<SharedReading::Source>(source),
            [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<SharedReading::Source>*>(data); },
            GConnectFlags(0));
    g_main_context_invoke(
        readingContext(),
        [](gpointer) -> gboolean {
            letSourcesRecurse();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    settleLater(source);
    return true;
}

// On the source's own thread, at a packet it pushes: its stream events went
// before, so later packets may come from the reading thread.
void moveToReadingThread(const SourcePtr& source)
{
    std::lock_guard lock(source->moving);
    if (source->released || source->moved.exchange(true))
        return;
    if (!attachShared(source))
        log(LogLevel::Warning, "ICE: the shared reading thread was refused; the source reads itself");
}

// The stream events a source pushes before its first packet, for one moved
// before it pushed any.
void pushOwedEvents(SharedReading::Source& s)
{
    if (GstEvent* start = gst_pad_get_sticky_event(s.pad, GST_EVENT_STREAM_START, 0)) {
        gst_event_unref(start);
    } else {
        gchar* id = gst_pad_create_stream_id(s.pad, s.element, nullptr);
        gst_pad_push_event(s.pad, gst_event_new_stream_start(id));
        g_free(id);
    }
    if (GstEvent* segment = gst_pad_get_sticky_event(s.pad, GST_EVENT_SEGMENT, 0)) {
        gst_event_unref(segment);
        return;
    }
    GstSegment time;
    gst_segment_init(&time, GST_FORMAT_TIME);
    gst_pad_push_event(s.pad, gst_event_new_segment(&time));
}

} // namespace

bool SharedReading::adopt(GstElement* webrtc)
{
    if (!webrtc || !attachReceive())
        return false;
    std::lock_guard lock(mutex_);
    if (released_)
        return true;
    addSources(webrtc, true);
    return true;
}

void SharedReading::addSources(GstElement* webrtc, bool watchFirstPacket)
{
    GstIterator* it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(webrtc), "nicesrc");
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        bool known = false;
        for (const auto& s : sources_)
            known = known || s->element == element;
        GObject* agent = nullptr;
        guint stream = 0, component = 0;
        g_object_get(element, "agent", &agent, "stream", &stream, "component", &component, nullptr);
        GstPad* pad = known ? nullptr : gst_element_get_static_pad(element, "src");
        if (!known && agent && pad && stream && component) {
            auto source = std::make_shared<Source>();
            source->element = GST_ELEMENT(gst_object_ref(element));
            source->pad = pad;
            source->agent = agent;
            source->stream = stream;
            source->component = component;
            agent = nullptr;
            pad = nullptr;
            sources_.push_back(source);
            if (watchFirstPacket) {
                gst_pad_add_probe(
                    source->pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    [](GstPad*, GstPadProbeInfo*, gpointer data) {
                        if (const SourcePtr source = static_cast<std::weak_ptr<Source>*>(data)->lock())
                            moveToReadingThread(source);
                        return GST_PAD_PROBE_REMOVE;
                    },
                    // Weak: the source holds the pad that holds the probe.
                    new std::weak_ptr<Source>(source),
                    [](gpointer data) { delete static_cast<std::weak_ptr<Source>*>(data); });
            }
        }
        if (agent)
            g_object_unref(agent);
        if (pad)
            gst_object_unref(pad);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

bool SharedReading::follow(GstElement* webrtc, const std::vector<RenewedStream>& renewed)
{
    if (!webrtc || !attachReceive())
        return false;
    std::vector<SourcePtr> sources;
    {
        std::lock_guard lock(mutex_);
        if (released_)
            return false;
        addSources(webrtc, false);
        sources = sources_;
    }
    bool followed = true;
    // No packet of the old stream is being handed on meanwhile.
    onReadingThread([&] {
        for (const auto& source : sources) {
            const guint before = source->stream;
            const auto to = std::find_if(renewed.begin(), renewed.end(),
                                         [before](const RenewedStream& r) { return r.before == before; });
            if (to == renewed.end())
                continue;
            std::lock_guard lock(source->moving);
            if (source->released) {
                followed = false;
                continue;
            }
            // Not moved yet: the source goes on reading the old stream itself.
            const bool shared = source->moved.exchange(true) && source->receiving;
            if (!shared)
                pushOwedEvents(*source);
            if (source->retiring == 0) {
                source->retiring = before;
                source->retiringShared = shared;
                source->retiringHeardUs = 0;
                // Its packets are told apart from now on.
                if (shared)
                    attachReceive()(source->agent, before, source->component, readingContext(), onRetiringPacket,
                                    source->receiving);
            } else if (shared) {
                attachReceive()(source->agent, before, source->component, parkingContext(), nullptr, nullptr);
            }
            source->stream = to->after;
            source->narrowed = false;
            source->readySince = 0;
            followed = attachShared(source) && followed;
        }
    });
    return followed;
}

void SharedReading::onEachSource(const std::function<void(Source&)>& fn)
{
    std::vector<SourcePtr> sources;
    {
        std::lock_guard lock(mutex_);
        sources = sources_;
    }
    onReadingThread([&] {
        for (const auto& source : sources) {
            std::lock_guard lock(source->moving);
            fn(*source);
        }
    });
}

void SharedReading::retire(unsigned stream)
{
    onEachSource([stream](Source& source) {
        if (source.retiring != stream)
            return;
        if (source.retiringShared && !source.released)
            attachReceive()(source.agent, stream, source.component, parkingContext(), nullptr, nullptr);
        source.retiring = 0;
        source.retiringShared = false;
    });
}

void SharedReading::revert(const RenewedStream& renewed)
{
    onEachSource([&](Source& source) {
        if (source.stream != renewed.after || source.retiring != renewed.before || source.released)
            return;
        const bool shared = source.retiringShared;
        if (shared)
            attachReceive()(source.agent, renewed.after, source.component, parkingContext(), nullptr, nullptr);
        source.stream = renewed.before;
        source.retiring = 0;
        source.retiringShared = false;
        source.narrowed = false;
        source.readySince = 0;
        // Its packets go through the ordinary callback again.
        if (shared && source.receiving && !attachShared(*source.receiving))
            log(LogLevel::Warning, "ICE: the old stream could not be read again on the shared thread");
    });
}

std::int64_t SharedReading::retiringHeardUs(unsigned stream) const
{
    std::lock_guard lock(mutex_);
    for (const auto& s : sources_) {
        std::lock_guard moving(s->moving);
        if (s->retiring == stream && s->retiringShared)
            return s->retiringHeardUs.load(std::memory_order_relaxed);
    }
    return -1;
}

std::uint64_t SharedReading::packets() const
{
    std::lock_guard lock(mutex_);
    std::uint64_t n = 0;
    for (const auto& s : sources_)
        n += s->packets.load(std::memory_order_relaxed);
    return n;
}

void SharedReading::release()
{
    std::vector<SourcePtr> sources;
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        sources = sources_;
    }
    if (sources.empty())
        return;
    // On the reading thread no socket callback of these sources is running,
    // and once parked none runs there again.
    onReadingThread([&sources] {
        for (const auto& source : sources) {
            std::lock_guard lock(source->moving);
            if (std::exchange(source->released, true) || !source->moved.load())
                continue;
            if (source->stateHandler)
                g_signal_handler_disconnect(source->agent, std::exchange(source->stateHandler, 0));
            attachReceive()(source->agent, source->stream, source->component, parkingContext(), nullptr, nullptr);
            if (source->retiring && source->retiringShared)
                attachReceive()(source->agent, source->retiring, source->component, parkingContext(), nullptr,
                                nullptr);
            delete std::exchange(source->receiving, nullptr);
        }
    });
}

std::size_t SharedReading::socketsOnReadingThread()
{
    std::size_t n = 0;
    onReadingThread([&n] {
        GMainContext* context = readingContext();
        const guint next = nextSourceId(context);
        for (guint id = 1; id < next; ++id)
            if (GSource* source = g_main_context_find_source_by_id(context, id))
                n += g_strcmp0(g_source_get_name(source), "GSocket") == 0 ? 1 : 0;
    });
    return n;
}

SharedReading::~SharedReading()
{
    release();
}

} // namespace rtc::gst_ice
