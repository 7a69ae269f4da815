#include "srs-standin/SrsForward.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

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
    void addPlayer(GstElement* appsrc, std::atomic<long long>* frames);
    void removePlayer(GstElement* appsrc);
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
    std::mutex mutex_;
    std::vector<Player> players_;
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
    std::lock_guard lock(self->mutex_);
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

// --- one play's feed -------------------------------------------------------

std::unique_ptr<ForwardedTrack> ForwardedTrack::create(const std::string& key, GstElement* pipeline,
                                                       GstElement* webrtc, const TestSourceSpec& spec,
                                                       const std::string& msid, GstWebRTCRTPTransceiver** transceiver)
{
    *transceiver = nullptr;
    auto source = MemberSource::obtain(key, spec);
    GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
    if (!source || !appsrc) {
        if (appsrc)
            gst_object_unref(gst_object_ref_sink(appsrc));
        return nullptr;
    }
    g_object_set(appsrc, "caps", source->rtpCaps(), "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                 "block", FALSE, "max-bytes", guint64(256 * 1024), nullptr);
    // Before the play's pipeline runs, only the newest packets wait.
    gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
    gst_bin_add(GST_BIN(pipeline), appsrc);
    *transceiver = srsLinkToWebrtc(webrtc, appsrc, source->rtpCaps(), msid);
    if (!*transceiver)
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
    return track;
}

ForwardedTrack::~ForwardedTrack()
{
    if (source_ && appsrc_)
        source_->removePlayer(appsrc_);
    if (appsrc_)
        gst_object_unref(appsrc_);
}

} // namespace srs
