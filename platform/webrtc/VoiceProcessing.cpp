#include "webrtc/VoiceProcessing.h"

#include "webrtc/EchoCanceller.h"
#include "webrtc/GstInit.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

namespace rtc {

namespace {

constexpr int kVoiceRate = 48000;
constexpr int kVoiceBlock = EchoCanceller::kBlock;
constexpr const char* kVoiceElement = "voice-processing";
// Played blocks that start within this of where the last one ended follow
// it without a gap (stamps read from a clock jitter).
constexpr std::int64_t kPlayedSlack = kVoiceRate / 50;
constexpr std::int64_t kPlayedHistory = 2 * kVoiceRate;
// A capture stamp this far from the samples' count is a jump; nearer ones
// draw the count a hundredth of the way at each buffer.
constexpr GstClockTimeDiff kStampJump = 100 * GST_MSECOND;
constexpr GstClockTimeDiff kStampFollow = 100;
constexpr GstClockTimeDiff kPlayedLead = 20 * GST_MSECOND;
// Once the lead has held this many blocks, samples the output writes late
// are waited for (this long, while it plays) rather than the lead moved:
// that moves the echo behind what the canceller is given, which it then
// has to learn again.
constexpr int kLeadSteady = 100;
constexpr auto kPlayedWait = std::chrono::milliseconds(25);
constexpr GstClockTimeDiff kBlockTime = GST_SECOND / (kVoiceRate / kVoiceBlock);

std::int64_t playedSamplesFrom(GstClockTimeDiff time)
{
    return gst_util_uint64_scale_int_round(std::uint64_t(std::abs(time)), kVoiceRate, GST_SECOND) * (time < 0 ? -1 : 1);
}

// What the loudspeaker played, by the time it is heard: one stretch of
// samples whose start moves only where playing paused or started over.
class PlayedSound {
public:
    void add(const std::int16_t* samples, std::size_t count, GstClockTime heardAt)
    {
        std::lock_guard lock(mutex_);
        if (!started_) {
            origin_ = GstClockTimeDiff(heardAt);
            started_ = true;
        }
        const std::int64_t at = playedSamplesFrom(GstClockTimeDiff(heardAt) - origin_);
        if (at > end_ + kPlayedSlack) {
            // A pause in playing: silence up to the block.
            for (std::int64_t i = std::max(end_, at - kPlayedHistory); i < at; ++i)
                ring_[std::size_t(i % kPlayedHistory)] = 0;
            end_ = at;
        } else if (at < end_ - kPlayedSlack) {
            // Played again from earlier (the output started over): the
            // block follows what was played before.
            origin_ = GstClockTimeDiff(heardAt) -
                      GstClockTimeDiff(gst_util_uint64_scale_int(std::uint64_t(end_), GST_SECOND, kVoiceRate));
        }
        for (std::size_t i = 0; i < count; ++i)
            ring_[std::size_t((end_ + std::int64_t(i)) % kPlayedHistory)] = samples[i];
        end_ += std::int64_t(count);
        lastAdded_ = std::chrono::steady_clock::now();
        grew_.notify_all();
    }

    // heldAfter(at), once it is at least `least` or `bound` has passed,
    // while the output plays (it added within `bound`).
    GstClockTimeDiff waitHeld(GstClockTimeDiff at, GstClockTimeDiff least, std::chrono::milliseconds bound)
    {
        std::unique_lock lock(mutex_);
        const auto until = std::chrono::steady_clock::now() + bound;
        const auto heldNow = [&] { return started_ ? heldAfterLocked(at) : 0; };
        while (started_ && heldNow() < least && std::chrono::steady_clock::now() - lastAdded_ < bound)
            if (grew_.wait_until(lock, until) == std::cv_status::timeout)
                break;
        return heldNow();
    }

    // How much of what is played is held beyond `at` (negative: up to
    // before it).
    GstClockTimeDiff heldAfter(GstClockTimeDiff at)
    {
        std::lock_guard lock(mutex_);
        return started_ ? heldAfterLocked(at) : 0;
    }

    // `count` samples heard from `at` on; silence where nothing was played.
    void read(GstClockTimeDiff at, std::int16_t* out, std::size_t count)
    {
        std::lock_guard lock(mutex_);
        const std::int64_t from = started_ ? playedSamplesFrom(at - origin_) : 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t index = from + std::int64_t(i);
            const bool held = started_ && index >= 0 && index < end_ && index >= end_ - kPlayedHistory;
            out[i] = held ? ring_[std::size_t(index % kPlayedHistory)] : 0;
        }
    }

private:
    GstClockTimeDiff heldAfterLocked(GstClockTimeDiff at) const
    {
        return origin_ + GstClockTimeDiff(gst_util_uint64_scale_int(std::uint64_t(end_), GST_SECOND, kVoiceRate)) - at;
    }

    std::mutex mutex_;
    std::condition_variable grew_;
    std::chrono::steady_clock::time_point lastAdded_;
    std::vector<std::int16_t> ring_ = std::vector<std::int16_t>(std::size_t(kPlayedHistory), 0);
    bool started_ = false;
    GstClockTimeDiff origin_ = 0; // when sample 0 was heard
    std::int64_t end_ = 0;    // the sample after the last one played
};

} // namespace

struct VoiceProcessing::Impl {
    PlayedSound played;
    // Streaming thread only.
    EchoCanceller canceller;
    std::vector<std::int16_t> waiting; // less than a block, not yet processed
    GstClockTimeDiff waitingFrom = 0;   // running time of waiting[0]
    bool stampedOnce = false;
    GstClockTimeDiff playedLead = 0;
    int leadHeld = 0; // blocks since the lead last moved
    std::deque<std::int16_t> done;      // processed, not yet handed on

    // One capture buffer, replaced by what the canceller makes of it.
    void process(std::int16_t* samples, std::size_t count, GstClockTime time)
    {
        if (GST_CLOCK_TIME_IS_VALID(time)) {
            // The stamps jitter by a few ms: the samples' own count keeps
            // the time, drawn slowly to the stamps, and set to them where
            // they jump (the capture paused or started over).
            const GstClockTimeDiff stamped =
                GstClockTimeDiff(time) -
                GstClockTimeDiff(gst_util_uint64_scale_int(waiting.size(), GST_SECOND, kVoiceRate));
            const GstClockTimeDiff off = stamped - waitingFrom;
            if (!stampedOnce || std::abs(off) > kStampJump)
                waitingFrom = stamped;
            else
                waitingFrom += off / kStampFollow;
            stampedOnce = true;
        }
        waiting.insert(waiting.end(), samples, samples + count);
        std::size_t used = 0;
        std::array<std::int16_t, kVoiceBlock> far, out;
        while (waiting.size() - used >= std::size_t(kVoiceBlock)) {
            // What was heard as the block was captured and just after: the
            // canceller finds the echo's delay behind it, and an echo that
            // comes back at once still comes after what it is given, where
            // the two streams' stamps are a few ms apart. Only as far ahead
            // as the loudspeaker's samples are already there.
            GstClockTimeDiff held = played.heldAfter(waitingFrom + kBlockTime);
            if (held < playedLead && leadHeld >= kLeadSteady)
                held = played.waitHeld(waitingFrom + kBlockTime, playedLead, kPlayedWait);
            const GstClockTimeDiff lead = held < playedLead ? std::max<GstClockTimeDiff>(0, held)
                                          : held >= kPlayedLead ? kPlayedLead
                                                                : playedLead;
            leadHeld = lead == playedLead ? std::min(leadHeld + 1, kLeadSteady) : 0;
            playedLead = lead;
            played.read(waitingFrom + playedLead, far.data(), far.size());
            canceller.process(waiting.data() + used, far.data(), out.data());
            done.insert(done.end(), out.begin(), out.end());
            used += kVoiceBlock;
            waitingFrom += kBlockTime;
        }
        waiting.erase(waiting.begin(), waiting.begin() + std::ptrdiff_t(used));
        // The first buffers (or one larger than any before) find too little
        // processed: silence ahead of it keeps the delay steady from then on.
        if (done.size() < count)
            done.insert(done.begin(), count - done.size(), 0);
        std::copy(done.begin(), done.begin() + std::ptrdiff_t(count), samples);
        done.erase(done.begin(), done.begin() + std::ptrdiff_t(count));
    }

    static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data)
    {
        auto& self = **static_cast<std::shared_ptr<Impl>*>(data);
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        GstClockTime time = GST_BUFFER_PTS(buffer);
        if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (GST_CLOCK_TIME_IS_VALID(time))
                time = gst_segment_to_running_time(segment, GST_FORMAT_TIME, time);
            gst_event_unref(event);
        }
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
            self.process(reinterpret_cast<std::int16_t*>(map.data), map.size / 2, time);
            gst_buffer_unmap(buffer, &map);
        }
        return GST_PAD_PROBE_OK;
    }
};

std::string VoiceProcessing::description()
{
    gst::ensureInit();
    GstElementFactory* dsp = gst_element_factory_find("webrtcdsp");
    if (!dsp)
        return {};
    gst_object_unref(dsp);
    return std::string("webrtcdsp name=") + kVoiceElement + " echo-cancel=false";
}

VoiceProcessing::VoiceProcessing() : impl_(std::make_shared<Impl>()) {}
VoiceProcessing::~VoiceProcessing() = default;

bool VoiceProcessing::attach(GstElement* pipeline)
{
    GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), kVoiceElement);
    if (!element)
        return false;
    GstPad* pad = gst_element_get_static_pad(element, "sink");
    gst_object_unref(element);
    if (!pad)
        return false;
    // The streaming thread may run on after this object is gone: the probe
    // holds the state it works on.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Impl::onBuffer, new std::shared_ptr<Impl>(impl_),
                      [](gpointer data) { delete static_cast<std::shared_ptr<Impl>*>(data); });
    gst_object_unref(pad);
    return true;
}

void VoiceProcessing::hearPlayout(const std::int16_t* samples, std::size_t count, GstClockTime heardAt)
{
    if (samples && count && GST_CLOCK_TIME_IS_VALID(heardAt))
        impl_->played.add(samples, count, heardAt);
}

} // namespace rtc
