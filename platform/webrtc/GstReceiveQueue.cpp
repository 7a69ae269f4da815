#include "webrtc/GstReceiveQueue.h"

#include <memory>
#include <mutex>

namespace rtc::gst {

namespace {

// One receive queue of a transport and the pads round it.
struct Skip {
    std::mutex mutex;
    GstElement* queue = nullptr; // not referenced: it owns this
    GstPad* sink = nullptr;      // the queue's pads and their peers, referenced
    GstPad* src = nullptr;
    GstPad* upstream = nullptr;
    GstPad* downstream = nullptr;
    gulong probe = 0;     // on `upstream`, waiting for the queue to run empty
    bool skipped = false; // `upstream` feeds `downstream` directly

    ~Skip()
    {
        for (GstPad* pad : {sink, src, upstream, downstream})
            if (pad)
                gst_object_unref(pad);
    }
};

using SkipPtr = std::shared_ptr<Skip>;

GQuark skipQuark()
{
    static const GQuark quark = g_quark_from_static_string("zt-receive-queue-skip");
    return quark;
}

constexpr auto kLink = GST_PAD_LINK_CHECK_NOTHING;

// Under the skip's lock.
void leaveOut(Skip& s)
{
    gst_pad_unlink(s.upstream, s.sink);
    gst_pad_unlink(s.src, s.downstream);
    if (gst_pad_link_full(s.upstream, s.downstream, kLink) == GST_PAD_LINK_OK) {
        s.skipped = true;
        return;
    }
    gst_pad_link_full(s.upstream, s.sink, kLink);
    gst_pad_link_full(s.src, s.downstream, kLink);
}

// Under the skip's lock.
void putBack(Skip& s)
{
    gst_pad_unlink(s.upstream, s.downstream);
    gst_pad_link_full(s.upstream, s.sink, kLink);
    gst_pad_link_full(s.src, s.downstream, kLink);
    s.skipped = false;
}

// On the reading thread, before a packet goes on: once nothing waits in the
// queue, this packet and the next go past it (in order: the queue's last one
// is through its push or holds the next element's stream lock).
GstPadProbeReturn onPacket(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    const SkipPtr skip = static_cast<std::weak_ptr<Skip>*>(data)->lock();
    if (!skip)
        return GST_PAD_PROBE_REMOVE;
    std::lock_guard lock(skip->mutex);
    if (skip->probe != info->id)
        return GST_PAD_PROBE_OK; // removed meanwhile
    guint queued = 0;
    g_object_get(skip->queue, "current-level-buffers", &queued, nullptr);
    if (queued > 0)
        return GST_PAD_PROBE_OK;
    skip->probe = 0;
    leaveOut(*skip);
    return GST_PAD_PROBE_REMOVE;
}

// webrtcbin lets its queue leak while the transport blocks packets and
// stops the leak when it passes them: the first puts the queue back before
// the block goes on it, the second waits for the queue to run empty.
void onLeaky(GObject* queue, GParamSpec*, gpointer)
{
    auto* stored = static_cast<SkipPtr*>(g_object_get_qdata(queue, skipQuark()));
    if (!stored)
        return;
    const SkipPtr skip = *stored;
    gint leaky = 0;
    g_object_get(queue, "leaky", &leaky, nullptr);
    std::lock_guard lock(skip->mutex);
    if (leaky == 0) {
        if (skip->skipped || skip->probe)
            return;
        skip->probe = gst_pad_add_probe(
            skip->upstream, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onPacket,
            new std::weak_ptr<Skip>(skip), [](gpointer data) { delete static_cast<std::weak_ptr<Skip>*>(data); });
        return;
    }
    if (skip->probe) {
        gst_pad_remove_probe(skip->upstream, skip->probe);
        skip->probe = 0;
    }
    if (skip->skipped)
        putBack(*skip);
}

bool isReceiveQueue(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "queue") != 0)
        return false;
    GstObject* parent = gst_object_get_parent(GST_OBJECT(element));
    const bool inReceiveBin = parent && g_strcmp0(G_OBJECT_TYPE_NAME(parent), "TransportReceiveBin") == 0;
    if (parent)
        gst_object_unref(parent);
    return inReceiveBin;
}

void watch(GstElement* queue)
{
    if (g_object_get_qdata(G_OBJECT(queue), skipQuark()))
        return;
    auto skip = std::make_shared<Skip>();
    skip->queue = queue;
    skip->sink = gst_element_get_static_pad(queue, "sink");
    skip->src = gst_element_get_static_pad(queue, "src");
    skip->upstream = skip->sink ? gst_pad_get_peer(skip->sink) : nullptr;
    skip->downstream = skip->src ? gst_pad_get_peer(skip->src) : nullptr;
    if (!skip->upstream || !skip->downstream)
        return;
    g_object_set_qdata_full(G_OBJECT(queue), skipQuark(), new SkipPtr(skip),
                            [](gpointer data) { delete static_cast<SkipPtr*>(data); });
    g_signal_connect(queue, "notify::leaky", G_CALLBACK(onLeaky), nullptr);
    onLeaky(G_OBJECT(queue), nullptr, nullptr);
}

} // namespace

void skipReceiveQueues(GstElement* webrtc)
{
    if (!webrtc || !GST_IS_BIN(webrtc))
        return;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(webrtc));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK:
            if (auto* element = GST_ELEMENT(g_value_get_object(&item)); isReceiveQueue(element))
                watch(element);
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC: gst_iterator_resync(it); break;
        default: done = true; break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

} // namespace rtc::gst
