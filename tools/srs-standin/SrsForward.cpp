#include "srs-standin/SrsForward.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace srs {

// A test track encoded in a pipeline of its own, whose RTP packets are handed
// to every play's appsrc.
class MemberSource {
public:
    // The running source of `key`, made now when none runs.
    static std::shared_ptr<MemberSource> obtain(const std::string& key, const TestSourceSpec& spec);
    ~MemberSource();

    GstCaps* rtpCaps() const { return rtpCaps_; }
    guint32 ssrc() const { return ssrc_; }
    void addPlayer(GstElement* appsrc, std::atomic<long long>* frames);
    void removePlayer(GstElement* appsrc);
    // `appsrc` gets no more packets from here; true with the sequence and
    // time its next packet would have had when it got any.
    bool handOver(GstElement* appsrc, guint16* nextSeq, guint32* lastTime);
    // A new player, or one that lost a picture, waits for a key frame.
    void requestKeyFrame();

private:
    struct Player {
        GstElement* appsrc = nullptr;
        std::atomic<long long>* frames = nullptr;
    };

    static GstFlowReturn onSample(GstAppSink* sink, gpointer self);
    static std::mutex& registryMutex();
    static std::map<std::string, std::weak_ptr<MemberSource>>& registry();

    std::string key_;
    bool video_ = true;
    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
    GstCaps* rtpCaps_ = nullptr;
    guint32 ssrc_ = 0;
    std::mutex mutex_;
    std::vector<Player> players_;
    // Of the last packet sent (every player gets the same).
    bool sent_ = false;
    guint16 lastSeq_ = 0;
    guint32 lastTime_ = 0;
};

namespace {

bool rtpMarker(GstBuffer* buffer)
{
    guint8 header[2];
    return gst_buffer_extract(buffer, 0, header, 2) == 2 && (header[1] & 0x80) != 0;
}

struct KeyFrameRelay {
    std::weak_ptr<MemberSource> source;
};

// A player's receiver asks for a key frame (a picture loss): the one encoder
// makes it, for every player.
GstPadProbeReturn relayKeyFrameRequest(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && gst_video_event_is_force_key_unit(event)) {
        if (auto source = static_cast<KeyFrameRelay*>(data)->source.lock())
            source->requestKeyFrame();
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

std::mutex& MemberSource::registryMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, std::weak_ptr<MemberSource>>& MemberSource::registry()
{
    static std::map<std::string, std::weak_ptr<MemberSource>> r;
    return r;
}

std::shared_ptr<MemberSource> MemberSource::obtain(const std::string& key, const TestSourceSpec& spec)
{
    // Declared first, so that a source that failed goes after the lock.
    std::shared_ptr<MemberSource> s;
    std::lock_guard lock(registryMutex());
    if (auto running = registry()[key].lock())
        return running;
    s.reset(new MemberSource());
    s->key_ = key;
    s->video_ = spec.video;
    s->pipeline_ = gst_pipeline_new(nullptr);
    TestSourceSpec own = spec;
    own.framesSent = nullptr;
    const guint ssrc = guint(g_random_int_range(1, G_MAXINT32));
    const std::vector<GstElement*> chain = srsAddTestChain(s->pipeline_, own, ssrc);
    s->sink_ = gst_element_factory_make("appsink", nullptr);
    if (chain.empty() || !s->sink_)
        return nullptr;
    s->rtpCaps_ = srsRtpCaps(own, ssrc);
    s->ssrc_ = ssrc;
    // Packets go on as the live source makes them.
    g_object_set(s->sink_, "sync", FALSE, "async", FALSE, "max-buffers", 4u, "drop", TRUE, "buffer-list", TRUE,
                 nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(s->sink_), &callbacks, s.get(), nullptr);
    gst_bin_add(GST_BIN(s->pipeline_), s->sink_);
    gst_object_ref(s->sink_);
    if (!gst_element_link(chain.back(), s->sink_))
        return nullptr;
    GstBus* bus = gst_element_get_bus(s->pipeline_);
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    gst_element_set_state(s->pipeline_, GST_STATE_PLAYING);
    registry()[key] = s;
    return s;
}

MemberSource::~MemberSource()
{
    if (pipeline_) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    if (sink_)
        gst_object_unref(sink_);
    if (rtpCaps_)
        gst_caps_unref(rtpCaps_);
    std::lock_guard lock(registryMutex());
    auto it = registry().find(key_);
    if (it != registry().end() && it->second.expired())
        registry().erase(it);
}

void MemberSource::addPlayer(GstElement* appsrc, std::atomic<long long>* frames)
{
    {
        std::lock_guard lock(mutex_);
        players_.push_back({GST_ELEMENT(gst_object_ref(appsrc)), frames});
    }
    requestKeyFrame();
}

void MemberSource::removePlayer(GstElement* appsrc)
{
    GstElement* gone = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (auto it = players_.begin(); it != players_.end(); ++it) {
            if (it->appsrc == appsrc) {
                gone = it->appsrc;
                players_.erase(it);
                break;
            }
        }
    }
    if (gone)
        gst_object_unref(gone);
}

bool MemberSource::handOver(GstElement* appsrc, guint16* nextSeq, guint32* lastTime)
{
    removePlayer(appsrc);
    std::lock_guard lock(mutex_);
    *nextSeq = guint16(lastSeq_ + 1);
    *lastTime = lastTime_;
    return sent_;
}

void MemberSource::requestKeyFrame()
{
    if (video_ && sink_)
        gst_element_send_event(sink_, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

GstFlowReturn MemberSource::onSample(GstAppSink* sink, gpointer data)
{
    auto* self = static_cast<MemberSource*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    // The packets of a picture come as one list, as the payloader made them,
    // and leave so, in one burst.
    GstBufferList* list = gst_sample_get_buffer_list(sample);
    GstBuffer* single = list ? nullptr : gst_sample_get_buffer(sample);
    const guint count = list ? gst_buffer_list_length(list) : single ? 1 : 0;
    if (count == 0) {
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    bool frameEnd = false;
    for (guint i = 0; self->video_ && i < count; ++i)
        frameEnd = frameEnd || rtpMarker(list ? gst_buffer_list_get(list, i) : single);
    guint8 header[8];
    const bool stamped = gst_buffer_extract(list ? gst_buffer_list_get(list, count - 1) : single, 0, header, 8) == 8;
    std::lock_guard lock(self->mutex_);
    if (stamped) {
        self->sent_ = true;
        self->lastSeq_ = guint16((header[2] << 8) | header[3]);
        self->lastTime_ = (guint32(header[4]) << 24) | (guint32(header[5]) << 16) | (guint32(header[6]) << 8) | header[7];
    }
    for (const Player& p : self->players_) {
        // The same packets for each player, stamped by the player's clock.
        GstBufferList* out = gst_buffer_list_new_sized(count);
        for (guint i = 0; i < count; ++i) {
            GstBuffer* copy = gst_buffer_copy(list ? gst_buffer_list_get(list, i) : single);
            GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
            gst_buffer_list_add(out, copy);
        }
        if (gst_app_src_push_buffer_list(GST_APP_SRC(p.appsrc), out) == GST_FLOW_OK && frameEnd && p.frames)
            ++*p.frames;
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// --- a published stream ----------------------------------------------------

// One play of a published stream: where its packets go and how they are
// stamped. Its counters are the stream's, under its lock.
struct ForwardedPlayer {
    ~ForwardedPlayer()
    {
        if (appsrc)
            gst_object_unref(appsrc);
    }

    GstElement* appsrc = nullptr;
    bool video = false;
    int height = 0;
    std::string encodingName;
    guint8 payloadType = 0;
    guint32 ssrc = 0;
    std::atomic<long long>* frames = nullptr;
    // The source of its last packet, and how its sequence and time go on
    // from there when another source takes over (a new publish or layer).
    bool started = false;
    int session = 0;
    int mline = -1;
    guint16 seqOffset = 0;
    guint32 timeOffset = 0;
    guint16 nextSeq = 0;
    guint32 lastTime = 0;
    // Since when it waits for a key frame of a better layer, while the
    // layer it has goes on; 0 when it waits for none.
    gint64 switchSinceUs = 0;
    // Its transport is up: until then a key frame would not reach it, and
    // none is asked for on its behalf.
    bool transportUp = false;
    // A play made while nobody published the stream: fed a member's test
    // track until the stream's first packet for it comes.
    std::shared_ptr<MemberSource> standIn;
};

namespace {

std::mutex& streamRegistryMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, std::weak_ptr<PublishedStream>>& streamRegistry()
{
    static std::map<std::string, std::weak_ptr<PublishedStream>> r;
    return r;
}

// A layer whose last packet is at most this old is being sent.
constexpr gint64 kLayerLiveUs = 2000000;
// A player that waits this long for a key frame of a better layer takes
// that layer at its next packet all the same.
constexpr gint64 kSwitchWaitUs = 1000000;
// Key frames of one layer are asked for at most this often.
constexpr gint64 kKeyFrameAskGapUs = 500000;

// Where the payload of the RTP packet `d` of `n` bytes lies: from `begin`
// (after the header, its CSRCs and extensions) to `end` (before padding).
// False for what is no RTP packet.
bool rtpPayload(const guint8* d, gsize n, gsize* begin, gsize* end)
{
    if (n < 12 || (d[0] >> 6) != 2)
        return false;
    gsize header = 12 + 4 * gsize(d[0] & 0x0f);
    if (d[0] & 0x10)
        header = header + 4 <= n ? header + 4 + 4 * ((gsize(d[header + 2]) << 8) | d[header + 3]) : n + 1;
    gsize last = n;
    if (d[0] & 0x20)
        last = d[n - 1] <= n ? n - d[n - 1] : 0;
    *begin = header;
    *end = last;
    return header <= last;
}

// The payload begins a key frame (H.264: an IDR slice or a parameter set
// first; VP8: the first partition of a key frame).
bool beginsKeyFrame(const guint8* p, gsize n, const std::string& encodingName)
{
    if (n == 0)
        return false;
    if (encodingName == "H264") {
        const auto key = [](guint8 nal) { return (nal & 0x1f) == 5 || (nal & 0x1f) == 7; };
        const int type = p[0] & 0x1f;
        if (type == 24) { // STAP-A: sized units
            for (gsize i = 1; i + 2 < n;) {
                const gsize size = (gsize(p[i]) << 8) | p[i + 1];
                i += 2;
                if (size == 0 || i + size > n)
                    return false;
                if (key(p[i]))
                    return true;
                i += size;
            }
            return false;
        }
        if (type == 28) // FU-A: its first fragment
            return n >= 2 && (p[1] & 0x80) && key(p[1]);
        return key(p[0]);
    }
    if (encodingName == "VP8") {
        const bool first = (p[0] & 0x10) && (p[0] & 0x0f) == 0;
        gsize i = 1;
        if (p[0] & 0x80) {
            if (n < 2)
                return false;
            const guint8 x = p[1];
            i = 2;
            if (x & 0x80)
                i += i < n && (p[i] & 0x80) ? 2 : 1;
            if (x & 0x40)
                ++i;
            if (x & 0x30)
                ++i;
        }
        return first && i < n && (p[i] & 0x01) == 0;
    }
    return false;
}

bool packetBeginsKeyFrame(GstBuffer* in, const std::string& encodingName)
{
    GstMapInfo map;
    if (!gst_buffer_map(in, &map, GST_MAP_READ))
        return false;
    gsize begin = 0;
    gsize end = 0;
    const bool key = rtpPayload(map.data, map.size, &begin, &end) &&
                     beginsKeyFrame(map.data + begin, end - begin, encodingName);
    gst_buffer_unmap(in, &map);
    return key;
}

// The packet as the player gets it: the publisher's payload under a header
// of the player's payload type, SSRC, sequence and time, without the
// publisher's header extensions (their numbers are the publish's) or
// padding. nullptr for what is no RTP packet.
GstBuffer* forwardedPacket(GstBuffer* in, ForwardedPlayer& player, int session, int mline, bool* marker)
{
    GstMapInfo map;
    if (!gst_buffer_map(in, &map, GST_MAP_READ))
        return nullptr;
    const guint8* d = map.data;
    GstBuffer* out = nullptr;
    gsize header = 0;
    gsize end = 0;
    if (rtpPayload(d, map.size, &header, &end)) {
        const guint16 seq = guint16((d[2] << 8) | d[3]);
        const guint32 time = (guint32(d[4]) << 24) | (guint32(d[5]) << 16) | (guint32(d[6]) << 8) | d[7];
        *marker = (d[1] & 0x80) != 0;
        if (!player.started || player.session != session || player.mline != mline) {
            // Goes on after the last packet sent: a frame's time later.
            player.seqOffset = player.started ? guint16(player.nextSeq - seq) : 0;
            player.timeOffset = player.started ? player.lastTime + (player.video ? 3000 : 960) - time : 0;
            player.started = true;
            player.session = session;
            player.mline = mline;
        }
        const guint16 outSeq = guint16(seq + player.seqOffset);
        const guint32 outTime = time + player.timeOffset;
        player.nextSeq = guint16(outSeq + 1);
        player.lastTime = outTime;
        out = gst_buffer_new_allocate(nullptr, 12 + (end - header), nullptr);
        GstMapInfo o;
        if (gst_buffer_map(out, &o, GST_MAP_WRITE)) {
            const guint8 h[12] = {0x80,
                                  guint8((*marker ? 0x80 : 0) | (player.payloadType & 0x7f)),
                                  guint8(outSeq >> 8),
                                  guint8(outSeq),
                                  guint8(outTime >> 24),
                                  guint8(outTime >> 16),
                                  guint8(outTime >> 8),
                                  guint8(outTime),
                                  guint8(player.ssrc >> 24),
                                  guint8(player.ssrc >> 16),
                                  guint8(player.ssrc >> 8),
                                  guint8(player.ssrc)};
            std::memcpy(o.data, h, sizeof h);
            if (end > header)
                std::memcpy(o.data + 12, d + header, end - header);
            gst_buffer_unmap(out, &o);
        }
    }
    gst_buffer_unmap(in, &map);
    return out;
}

struct PublishTap {
    std::weak_ptr<PublishedStream> stream;
    int session = 0;
    int mline = 0;
};

GstPadProbeReturn tapPublishedPacket(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* tap = static_cast<PublishTap*>(data);
    auto stream = tap->stream.lock();
    if (!stream)
        return GST_PAD_PROBE_OK;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            stream->deliver(tap->session, tap->mline, gst_buffer_list_get(list, i));
    } else if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
        stream->deliver(tap->session, tap->mline, buffer);
    }
    return GST_PAD_PROBE_OK;
}

struct PlayerKeyFrameRelay {
    std::weak_ptr<PublishedStream> stream;
    std::weak_ptr<ForwardedPlayer> player;
};

// A player's receiver lost a picture: its publisher makes a key frame.
GstPadProbeReturn relayPlayerKeyFrameRequest(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && gst_video_event_is_force_key_unit(event)) {
        auto* relay = static_cast<PlayerKeyFrameRelay*>(data);
        auto stream = relay->stream.lock();
        auto player = relay->player.lock();
        if (stream && player)
            stream->requestKeyFrame(player.get());
    }
    return GST_PAD_PROBE_OK;
}

// A new appsrc in `pipeline` linked to a new sink pad of `webrtc` that
// sends `caps`; nullptr when it cannot be set up (`transceiver` gets the
// sink pad's transceiver, a new reference, once linked).
GstElement* playAppsrc(GstElement* pipeline, GstElement* webrtc, GstCaps* caps, const std::string& msid,
                       GstWebRTCRTPTransceiver** transceiver)
{
    *transceiver = nullptr;
    GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
    if (!appsrc)
        return nullptr;
    g_object_set(appsrc, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block",
                 FALSE, "max-bytes", guint64(256 * 1024), nullptr);
    // Before the play's pipeline runs, only the newest packets wait.
    gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
    gst_bin_add(GST_BIN(pipeline), appsrc);
    *transceiver = srsLinkToWebrtc(webrtc, appsrc, caps, msid);
    return *transceiver ? appsrc : nullptr;
}

} // namespace

std::shared_ptr<PublishedStream> PublishedStream::obtain(const std::string& key)
{
    std::lock_guard lock(streamRegistryMutex());
    if (auto running = streamRegistry()[key].lock())
        return running;
    std::shared_ptr<PublishedStream> s(new PublishedStream());
    s->key_ = key;
    streamRegistry()[key] = s;
    return s;
}

std::shared_ptr<PublishedStream> PublishedStream::published(const std::string& key)
{
    std::shared_ptr<PublishedStream> s;
    {
        std::lock_guard lock(streamRegistryMutex());
        const auto it = streamRegistry().find(key);
        if (it != streamRegistry().end())
            s = it->second.lock();
    }
    if (!s)
        return nullptr;
    std::lock_guard lock(s->mutex_);
    return s->current_ ? s : nullptr;
}

PublishedStream::~PublishedStream()
{
    for (Source& s : sources_) {
        if (s.pad)
            gst_object_unref(s.pad);
    }
    std::lock_guard lock(streamRegistryMutex());
    auto it = streamRegistry().find(key_);
    if (it != streamRegistry().end() && it->second.expired())
        streamRegistry().erase(it);
}

void PublishedStream::dropSourcesOf(int session)
{
    for (auto it = sources_.begin(); it != sources_.end();) {
        if (it->session == session) {
            if (it->pad)
                gst_object_unref(it->pad);
            it = sources_.erase(it);
        } else {
            ++it;
        }
    }
}

void PublishedStream::publish(int session, std::vector<Track> tracks)
{
    std::lock_guard lock(mutex_);
    if (current_)
        dropSourcesOf(current_);
    current_ = session;
    for (Track& t : tracks)
        sources_.push_back({session, std::move(t), nullptr, 0});
}

void PublishedStream::unpublish(int session)
{
    std::lock_guard lock(mutex_);
    dropSourcesOf(session);
    if (current_ == session)
        current_ = 0;
}

void PublishedStream::attachPad(int session, int mline, GstPad* pad)
{
    bool attached = false;
    std::vector<std::shared_ptr<ForwardedPlayer>> waiting;
    {
        std::lock_guard lock(mutex_);
        for (Source& s : sources_) {
            if (s.session != session || s.track.mline != mline || s.pad)
                continue;
            s.pad = GST_PAD(gst_object_ref(pad));
            attached = true;
            if (s.track.video) {
                for (const auto& p : players_) {
                    if (p->video)
                        waiting.push_back(p);
                }
            }
        }
    }
    if (!attached)
        return;
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      tapPublishedPacket, new PublishTap{weak_from_this(), session, mline},
                      [](gpointer p) { delete static_cast<PublishTap*>(p); });
    // Plays that waited for this publish start from a key frame (those
    // whose transport is not up yet ask once it is).
    for (const auto& p : waiting)
        requestKeyFrame(p.get());
}

const PublishedStream::Source* PublishedStream::sourceFor(const ForwardedPlayer& player, gint64 now) const
{
    // Audio: the publish's first sound. Video: of the layers being sent (a
    // sender sends fewer while it shares its screen), else of all, the
    // layer of the height asked for, else the smallest above it, else the
    // largest.
    const auto pick = [&](bool sentOnly) -> const Source* {
        std::vector<const Source*> layers;
        for (const Source& s : sources_) {
            if (s.session != current_ || s.track.video != player.video)
                continue;
            if (!player.video)
                return &s;
            if (sentOnly && (s.lastPacketUs == 0 || now - s.lastPacketUs > kLayerLiveUs))
                continue;
            layers.push_back(&s);
        }
        return fittingLayer(layers, player.height, [](const Source& s) { return s.track.height; });
    };
    const Source* sent = pick(true);
    return sent ? sent : pick(false);
}

PublishedStream::Source* PublishedStream::sourceAt(int session, int mline)
{
    for (Source& s : sources_) {
        if (s.session == session && s.track.mline == mline)
            return &s;
    }
    return nullptr;
}

std::optional<PublishedStream::Track> PublishedStream::trackFor(bool video, int height) const
{
    ForwardedPlayer wanted;
    wanted.video = video;
    wanted.height = height;
    std::lock_guard lock(mutex_);
    const Source* s = sourceFor(wanted, g_get_monotonic_time());
    return s ? std::optional<Track>(s->track) : std::nullopt;
}

void PublishedStream::addPlayer(const std::shared_ptr<ForwardedPlayer>& player)
{
    std::lock_guard lock(mutex_);
    players_.push_back(player);
}

void PublishedStream::removePlayer(const ForwardedPlayer* player)
{
    std::shared_ptr<ForwardedPlayer> gone;
    std::lock_guard lock(mutex_);
    for (auto it = players_.begin(); it != players_.end(); ++it) {
        if (it->get() == player) {
            gone = *it;
            players_.erase(it);
            break;
        }
    }
}

GstPad* PublishedStream::keyFramePadLocked(const ForwardedPlayer& player, gint64 now, bool soonAfterAnother)
{
    if (!player.video || !player.transportUp)
        return nullptr;
    auto* source = const_cast<Source*>(sourceFor(player, now));
    if (!source || !source->pad)
        return nullptr;
    if (!soonAfterAnother && now - source->keyFrameAskedUs < kKeyFrameAskGapUs) {
        source->keyFrameOwed = true;
        return nullptr;
    }
    source->keyFrameAskedUs = now;
    source->keyFrameOwed = false;
    return GST_PAD(gst_object_ref(source->pad));
}

void PublishedStream::askForKeyFrame(GstPad* pad)
{
    if (!pad)
        return;
    // Upstream through webrtcbin: its session sends the publisher a picture
    // loss indication.
    gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(pad);
}

void PublishedStream::transportUp(ForwardedPlayer* player)
{
    GstPad* pad = nullptr;
    {
        std::lock_guard lock(mutex_);
        player->transportUp = true;
        pad = keyFramePadLocked(*player, g_get_monotonic_time(), true);
    }
    askForKeyFrame(pad);
}

void PublishedStream::requestKeyFrame(const ForwardedPlayer* player, bool soonAfterAnother)
{
    GstPad* pad = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (player)
            pad = keyFramePadLocked(*player, g_get_monotonic_time(), soonAfterAnother);
    }
    askForKeyFrame(pad);
}

void PublishedStream::deliver(int session, int mline, GstBuffer* buffer)
{
    std::vector<GstPad*> keyFrames;
    {
        std::lock_guard lock(mutex_);
        if (session != current_)
            return;
        Source* arriving = sourceAt(session, mline);
        if (!arriving)
            return;
        const gint64 now = g_get_monotonic_time();
        arriving->lastPacketUs = now;
        std::optional<bool> keyFrame;
        if (arriving->keyFrameOwed && arriving->pad) {
            // A play that came just after an ask needs the key frame that
            // ask made, or one asked for now.
            keyFrame = packetBeginsKeyFrame(buffer, arriving->track.encodingName);
            if (*keyFrame) {
                arriving->keyFrameOwed = false;
            } else if (now - arriving->keyFrameAskedUs >= kKeyFrameAskGapUs) {
                arriving->keyFrameOwed = false;
                arriving->keyFrameAskedUs = now;
                keyFrames.push_back(GST_PAD(gst_object_ref(arriving->pad)));
            }
        }
        for (const auto& p : players_) {
            if (p->video != arriving->track.video || arriving->track.encodingName != p->encodingName)
                continue;
            const Source* target = sourceFor(*p, now);
            const Source* held = p->started ? sourceAt(p->session, p->mline) : nullptr;
            if (target != arriving) {
                // A better layer is sent (again): the player keeps this one
                // until that layer's key frame, which is asked for.
                if (held != arriving)
                    continue;
                if (!p->switchSinceUs)
                    p->switchSinceUs = now;
                if (GstPad* pad = keyFramePadLocked(*p, now))
                    keyFrames.push_back(pad);
            } else {
                if (held && held != arriving && now - held->lastPacketUs <= kLayerLiveUs) {
                    // The layer it has is still sent: this one from its key
                    // frame on, or once it waited long enough.
                    if (!keyFrame)
                        keyFrame = packetBeginsKeyFrame(buffer, p->encodingName);
                    if (!p->switchSinceUs)
                        p->switchSinceUs = now;
                    if (!*keyFrame && now - p->switchSinceUs < kSwitchWaitUs) {
                        if (GstPad* pad = keyFramePadLocked(*p, now))
                            keyFrames.push_back(pad);
                        continue;
                    }
                }
                p->switchSinceUs = 0;
            }
            if (p->standIn) {
                // Goes on from the test track's last packet.
                guint16 nextSeq = 0;
                guint32 lastTime = 0;
                if (p->standIn->handOver(p->appsrc, &nextSeq, &lastTime)) {
                    p->started = true;
                    p->session = 0;
                    p->mline = -1;
                    p->nextSeq = nextSeq;
                    p->lastTime = lastTime;
                }
                p->standIn.reset();
            }
            // A player that changes source (a new publish, or a layer that
            // went silent, or the test track it had) needs a key frame of the
            // new one.
            const bool switched = p->started && (p->session != session || p->mline != mline);
            bool marker = false;
            GstBuffer* out = forwardedPacket(buffer, *p, session, mline, &marker);
            if (!out)
                continue;
            if (gst_app_src_push_buffer(GST_APP_SRC(p->appsrc), out) == GST_FLOW_OK && p->video && marker && p->frames)
                ++*p->frames;
            if (switched) {
                if (GstPad* pad = keyFramePadLocked(*p, now))
                    keyFrames.push_back(pad);
            }
        }
    }
    for (GstPad* pad : keyFrames)
        askForKeyFrame(pad);
}

// --- one play's feed -------------------------------------------------------

std::unique_ptr<ForwardedTrack> ForwardedTrack::forward(const std::shared_ptr<PublishedStream>& stream,
                                                        GstElement* pipeline, GstElement* webrtc,
                                                        const TestSourceSpec& spec, const std::string& msid,
                                                        GstWebRTCRTPTransceiver** transceiver)
{
    *transceiver = nullptr;
    auto player = std::make_shared<ForwardedPlayer>();
    player->video = spec.video;
    player->height = spec.height;
    player->encodingName = spec.video ? spec.encodingName : "OPUS";
    player->payloadType = guint8(spec.payloadType);
    player->ssrc = guint32(g_random_int_range(1, G_MAXINT32));
    player->frames = spec.framesSent;
    // The SSRC in the caps, so that the answer announces it.
    GstCaps* caps = srsRtpCaps(spec, player->ssrc);
    GstElement* appsrc = playAppsrc(pipeline, webrtc, caps, msid, transceiver);
    gst_caps_unref(caps);
    if (!appsrc)
        return nullptr;
    player->appsrc = GST_ELEMENT(gst_object_ref(appsrc));
    GstPad* pad = gst_element_get_static_pad(appsrc, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, relayPlayerKeyFrameRequest,
                      new PlayerKeyFrameRelay{stream, player},
                      [](gpointer p) { delete static_cast<PlayerKeyFrameRelay*>(p); });
    gst_object_unref(pad);
    gst_element_sync_state_with_parent(appsrc);
    std::unique_ptr<ForwardedTrack> track(new ForwardedTrack());
    track->stream_ = stream;
    track->player_ = player;
    track->appsrc_ = GST_ELEMENT(gst_object_ref(appsrc));
    stream->addPlayer(player);
    return track;
}

std::unique_ptr<ForwardedTrack> ForwardedTrack::create(const std::string& key, GstElement* pipeline,
                                                       GstElement* webrtc, const TestSourceSpec& spec,
                                                       const std::string& msid, GstWebRTCRTPTransceiver** transceiver,
                                                       const std::shared_ptr<PublishedStream>& awaited,
                                                       int awaitedHeight)
{
    *transceiver = nullptr;
    auto source = MemberSource::obtain(key, spec);
    if (!source)
        return nullptr;
    GstElement* appsrc = playAppsrc(pipeline, webrtc, source->rtpCaps(), msid, transceiver);
    if (!appsrc)
        return nullptr;
    GstPad* pad = gst_element_get_static_pad(appsrc, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, relayKeyFrameRequest, new KeyFrameRelay{source},
                      [](gpointer p) { delete static_cast<KeyFrameRelay*>(p); });
    gst_object_unref(pad);
    gst_element_sync_state_with_parent(appsrc);
    std::unique_ptr<ForwardedTrack> track(new ForwardedTrack());
    track->source_ = source;
    track->appsrc_ = GST_ELEMENT(gst_object_ref(appsrc));
    source->addPlayer(appsrc, spec.framesSent);
    if (awaited) {
        // A publish of the stream takes the play over, as one that ended does.
        auto player = std::make_shared<ForwardedPlayer>();
        player->appsrc = GST_ELEMENT(gst_object_ref(appsrc));
        player->video = spec.video;
        player->height = awaitedHeight;
        player->encodingName = spec.video ? spec.encodingName : "OPUS";
        player->payloadType = guint8(spec.payloadType);
        player->ssrc = source->ssrc();
        player->frames = spec.framesSent;
        player->standIn = source;
        GstPad* out = gst_element_get_static_pad(appsrc, "src");
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, relayPlayerKeyFrameRequest,
                          new PlayerKeyFrameRelay{awaited, player},
                          [](gpointer p) { delete static_cast<PlayerKeyFrameRelay*>(p); });
        gst_object_unref(out);
        track->stream_ = awaited;
        track->player_ = player;
        awaited->addPlayer(player);
    }
    return track;
}

void ForwardedTrack::transportUp()
{
    // Once per play: no storm of asks to hold back.
    if (stream_ && player_)
        stream_->transportUp(player_.get());
    if (source_)
        source_->requestKeyFrame();
}

ForwardedTrack::~ForwardedTrack()
{
    if (source_ && appsrc_)
        source_->removePlayer(appsrc_);
    if (stream_ && player_)
        stream_->removePlayer(player_.get());
    if (appsrc_)
        gst_object_unref(appsrc_);
}

} // namespace srs
