#include "webrtc/AudioPlayout.h"

#include "webrtc/DelayTally.h"
#include "webrtc/EngineLog.h"

#include "runtime/Clock.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <utility>

namespace rtc {

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kBytesPerMs = kRate / 1000 * sizeof(std::int16_t);
constexpr std::int64_t kPerMs = kRate / 1000;

using Clock = std::chrono::steady_clock;

// Arrival gaps (beyond the sound the last packet carried) kept for the
// jitter: ten seconds of 20 ms packets.
constexpr std::size_t kGapHistory = 500;
// Kept ahead of the output beyond the jitter: the pulls' own unevenness.
constexpr std::int64_t kMargin = 5 * kPerMs;
constexpr std::int64_t kMinTarget = 5 * kPerMs;
constexpr std::int64_t kMaxTarget = 200 * kPerMs;
// An underrun while packets still come raises the target this much, up to
// kMaxExtra; half a minute without one lowers it again.
constexpr std::int64_t kExtraStep = 10 * kPerMs;
constexpr std::int64_t kMaxExtra = 60 * kPerMs;
constexpr auto kExtraDecay = std::chrono::seconds(30);
// A packet after a pause longer than this follows a silence (a muted or
// stopped sender), not jitter.
constexpr auto kPause = std::chrono::milliseconds(500);
// What was left when the packets of a window came says what of the buffer
// they never needed: the last kWindow's least lengthens it, the least of
// kLongWindow (a late packet now and then among them) shortens it.
constexpr auto kWindow = std::chrono::seconds(1);
constexpr auto kLongWindow = std::chrono::seconds(5);
// The least left over what it keeps by more than this, the buffer
// shortens; under it by more than kLowBand, it lengthens.
constexpr std::int64_t kHighBand = 10 * kPerMs;
constexpr std::int64_t kLowBand = 5 * kPerMs;
// One step takes out or puts in at most this, and at least kMinStep.
constexpr std::int64_t kMaxStep = 10 * kPerMs;
constexpr std::int64_t kMinStep = 2 * kPerMs + kPerMs / 2;
// Steps of a drift are this far apart, each waits up to kQuietWait for a
// quiet block. Beyond kUrgent too much (a late burst) every pull takes a
// step, once the window has seen kUrgentWindow.
constexpr auto kStepSpacing = std::chrono::seconds(1);
constexpr auto kQuietWait = std::chrono::seconds(2);
constexpr std::int64_t kUrgent = 30 * kPerMs;
constexpr auto kUrgentWindow = std::chrono::milliseconds(200);
// A block under this level (RMS, about -45 dBFS) is quiet.
constexpr double kQuietRms = 180.0;
// A stream's state goes to the log after kFirstReport, then every kReportEvery.
constexpr auto kFirstReport = std::chrono::seconds(10);
constexpr auto kReportEvery = std::chrono::seconds(60);
// The delay a written sample has before it is heard, smoothed over this.
constexpr double kDelaySmoothingUs = 500000.0;

double ms(std::int64_t samples)
{
    return double(samples) / double(kPerMs);
}

// The lag in [lo, hi] at which `x` best repeats itself (normalised
// correlation of its first kMinStep samples): a cut or a repeat of that
// many samples, faded across, keeps a voice's or a tone's period.
std::int64_t bestLag(const std::int16_t* x, std::int64_t lo, std::int64_t hi)
{
    std::int64_t best = hi;
    double bestScore = -2.0;
    double head = 0;
    for (std::int64_t i = 0; i < kMinStep; ++i)
        head += double(x[i]) * x[i];
    for (std::int64_t lag = hi; lag >= lo; --lag) {
        double cross = 0;
        double energy = 0;
        for (std::int64_t i = 0; i < kMinStep; ++i) {
            cross += double(x[i]) * x[i + lag];
            energy += double(x[i + lag]) * x[i + lag];
        }
        const double score = head > 0 && energy > 0 ? cross / std::sqrt(head * energy) : 1.0;
        // Longer steps first: a near tie goes to the one that takes up more.
        if (score > bestScore + 0.02) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

bool quiet(const std::int16_t* x, std::size_t n)
{
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(x[i]) * x[i];
    return n == 0 || std::sqrt(sum / double(n)) < kQuietRms;
}

std::int16_t fade(std::int16_t from, std::int16_t to, std::int64_t i, std::int64_t n)
{
    const double w = (double(i) + 0.5) / double(n);
    return std::int16_t(std::lround(double(from) * (1.0 - w) + double(to) * w));
}

} // namespace

// --- mixer -------------------------------------------------------------

struct PlayoutMixer::Queue {
    std::vector<std::int16_t> ring = std::vector<std::int16_t>(kMaxQueued);
    std::size_t head = 0;
    std::size_t size = 0;

    // Arrival.
    bool arrived = false;
    Clock::time_point lastArrival;
    std::int64_t lastCount = 0;
    std::vector<std::int64_t> gaps; // microseconds late, a ring of kGapHistory
    std::size_t nextGap = 0;
    std::int64_t jitterSamples = 0; // of the gaps, read again every tenth one
    bool underrunPending = false;
    // After a stall (the output held up, or packets after a pause) what
    // came late goes as a late burst does, down to the high band, for up to
    // kLongWindow: the long window would keep it for seconds.
    bool catchingUp = false;
    Clock::time_point catchingUpSince;

    // Playout.
    bool buffering = true;
    bool started = false;
    bool pulled = false;
    Clock::time_point lastPull;
    // How long before it was needed each packet came (in samples).
    std::deque<std::pair<Clock::time_point, std::int64_t>> spare;
    Clock::time_point windowFrom;
    bool stepped = false;
    Clock::time_point lastStep;
    bool offTarget = false;
    Clock::time_point offTargetSince;
    std::int64_t extra = 0;
    Clock::time_point extraSince;
    std::int64_t lastSpare = 0;
    std::int64_t removed = 0;
    std::int64_t inserted = 0;
    int steps = 0;
    int underruns = 0;
    Clock::time_point opened;
    Clock::time_point nextReport;
    // From a packet's arrival to its first sample heard, smoothed.
    bool delayKnown = false;
    double delayUs = 0;
    Clock::time_point delayAt;
    // The same, unsmoothed, for the log's line.
    DelayTally heardAfter;

    void noteDelay(Clock::time_point now, double us)
    {
        if (!delayKnown) {
            delayUs = us;
        } else {
            const double dt = double(std::chrono::duration_cast<std::chrono::microseconds>(now - delayAt).count());
            delayUs += (us - delayUs) * (1.0 - std::exp(-dt / kDelaySmoothingUs));
        }
        delayKnown = true;
        delayAt = now;
        heardAfter.add(now, std::chrono::microseconds(std::llround(us)));
    }

    void push(const std::int16_t* samples, std::size_t count)
    {
        if (count > kMaxQueued) {
            samples += count - kMaxQueued;
            count = kMaxQueued;
        }
        // Full: the oldest samples make room.
        const std::size_t over = size + count > kMaxQueued ? size + count - kMaxQueued : 0;
        drop(over);
        std::size_t tail = (head + size) % kMaxQueued;
        while (count > 0) {
            const std::size_t n = std::min(count, kMaxQueued - tail);
            std::memcpy(ring.data() + tail, samples, n * sizeof(std::int16_t));
            samples += n;
            count -= n;
            size += n;
            tail = (tail + n) % kMaxQueued;
        }
    }

    // The first `n` queued samples, left queued.
    void peek(std::int16_t* out, std::size_t n) const
    {
        const std::size_t first = std::min(n, kMaxQueued - head);
        std::memcpy(out, ring.data() + head, first * sizeof(std::int16_t));
        std::memcpy(out + first, ring.data(), (n - first) * sizeof(std::int16_t));
    }

    void drop(std::size_t n)
    {
        n = std::min(n, size);
        head = (head + n) % kMaxQueued;
        size -= n;
    }

    void arrive(Clock::time_point now, std::size_t count)
    {
        if (arrived) {
            const auto since = now - lastArrival;
            const std::int64_t late =
                std::chrono::duration_cast<std::chrono::microseconds>(since).count() - lastCount * 1000 / kPerMs;
            if (gaps.size() < kGapHistory)
                gaps.push_back(std::max<std::int64_t>(0, late));
            else
                gaps[nextGap] = std::max<std::int64_t>(0, late);
            nextGap = (nextGap + 1) % kGapHistory;
            if (nextGap % 10 == 0)
                jitterSamples = percentile95();
            // The sound ran out while packets came late: keep more ahead.
            if (underrunPending && since < kPause) {
                extra = std::min(kMaxExtra, extra + kExtraStep);
                extraSince = now;
            }
            // They stopped: what comes now may be a held-up burst.
            if (underrunPending && since >= kPause)
                catchUp(now);
        }
        underrunPending = false;
        // What is left of the queue as the output plays it (taken a pull
        // at a time, counted as it is heard): how long before it was
        // needed this packet came. An output that did not pull for a pause
        // was held up itself: that is no lateness of the packet.
        if (!buffering && pulled && now - lastPull >= kPause) {
            catchUp(now);
        } else if (!buffering && pulled) {
            const std::int64_t since =
                std::chrono::duration_cast<std::chrono::microseconds>(now - lastPull).count() * kPerMs / 1000;
            spare.emplace_back(now, std::int64_t(size) - since);
        }
        arrived = true;
        lastArrival = now;
        lastCount = std::int64_t(count);
    }

    void catchUp(Clock::time_point now)
    {
        catchingUp = true;
        catchingUpSince = now;
    }

    std::int64_t jitter() const { return jitterSamples; }

    // The 95th percentile of the arrival gaps, in samples.
    std::int64_t percentile95() const
    {
        if (gaps.empty())
            return 0;
        std::vector<std::int64_t> sorted = gaps;
        const std::size_t k = sorted.size() * 95 / 100;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(k), sorted.end());
        return sorted[k] * kPerMs / 1000;
    }

    std::int64_t target(Clock::time_point now)
    {
        if (extra > 0 && now - extraSince >= kExtraDecay) {
            extra = std::max<std::int64_t>(0, extra - kExtraStep);
            extraSince = now;
        }
        return std::clamp(jitter() + kMargin + extra, kMinTarget, kMaxTarget);
    }

    void restartWindow(Clock::time_point now)
    {
        spare.clear();
        windowFrom = now;
        offTarget = false;
    }

    // After a step of `n` samples (positive: taken out), every pull of the
    // window would have left that much less.
    void shiftWindow(std::int64_t n)
    {
        for (auto& [t, left] : spare)
            left -= n;
    }

    // `count` samples to play into `out`; false while it has nothing to play.
    bool play(Clock::time_point now, std::int16_t* out, std::size_t count)
    {
        const std::int64_t want = std::int64_t(count);
        const std::int64_t goal = target(now);
        if (buffering) {
            // This pull, the target and one packet: the target is what a
            // packet finds left when it comes, and the next may come only
            // a packet's length from now.
            const std::int64_t hold = want + goal + lastCount;
            if (std::int64_t(size) < hold)
                return false;
            // What came before anything played (held up while the call
            // or the meeting connected) is not heard late: it goes.
            if (!started)
                drop(size - std::size_t(hold));
            started = true;
            buffering = false;
            restartWindow(now);
        }
        if (std::int64_t(size) < want) {
            // Ran out: what is left, faded out, then silence until the
            // buffer holds its target again.
            const std::size_t left = size;
            peek(out, left);
            for (std::size_t i = 0; i < left; ++i)
                out[i] = fade(out[i], 0, std::int64_t(i), std::int64_t(left));
            std::fill(out + left, out + count, std::int16_t(0));
            drop(left);
            ++underruns;
            underrunPending = true;
            buffering = true;
            lastSpare = 0;
            return true;
        }
        pulled = true;
        lastPull = now;
        const std::int64_t left = std::int64_t(size) - want;
        while (!spare.empty() && now - spare.front().first > kLongWindow)
            spare.pop_front();
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        std::int64_t longLeast = least;
        for (const auto& [t, l] : spare) {
            longLeast = std::min(longLeast, l);
            if (now - t <= kWindow)
                least = std::min(least, l);
        }
        const auto seen = now - windowFrom;
        const bool any = least != std::numeric_limits<std::int64_t>::max();
        // The least a window's packets found left already holds their
        // jitter: beyond it the buffer keeps its margin and the band it may
        // fall by before it lengthens (and what an underrun added), not the
        // jitter again.
        const std::int64_t keep = std::min(goal, kMargin + kLowBand + extra);
        const std::int64_t excess = any ? least - keep : 0;
        const std::int64_t longExcess = any ? longLeast - keep : 0;
        std::int64_t step = 0; // positive: taken out
        if (catchingUp && any && seen >= kUrgentWindow &&
            (excess <= kHighBand || now - catchingUpSince >= kLongWindow))
            catchingUp = false;
        const bool urgent = excess > (catchingUp ? kHighBand : kUrgent) && seen >= kUrgentWindow;
        const bool over = seen >= kLongWindow && longExcess > kHighBand;
        const bool under = seen >= kWindow && excess < -kLowBand;
        if (urgent || over || under) {
            if (!offTarget) {
                offTarget = true;
                offTargetSince = now;
            }
            const bool spaced = !stepped || now - lastStep >= kStepSpacing;
            const std::size_t look = std::min<std::size_t>(size, count);
            std::vector<std::int16_t>& probe = scratch;
            probe.resize(look);
            peek(probe.data(), look);
            if (urgent || (spaced && (quiet(probe.data(), look) || now - offTargetSince >= kQuietWait))) {
                if (under)
                    step = -std::min({-excess, kMaxStep, want / 2});
                else
                    step = std::min({urgent ? excess : longExcess, kMaxStep, want, left});
            }
        } else {
            offTarget = false;
        }
        if (std::abs(step) < kMinStep)
            step = 0;
        if (step > 0) {
            // Cut: the first `lag` samples fade into the `lag` after them.
            std::vector<std::int16_t>& x = scratch;
            x.resize(count + std::size_t(step));
            peek(x.data(), x.size());
            const std::int64_t lag = bestLag(x.data(), kMinStep, step);
            for (std::int64_t i = 0; i < lag; ++i)
                out[i] = fade(x[std::size_t(i)], x[std::size_t(i + lag)], i, lag);
            std::memcpy(out + lag, x.data() + 2 * lag, std::size_t(want - lag) * sizeof(std::int16_t));
            drop(count + std::size_t(lag));
            removed += lag;
            step = lag;
        } else if (step < 0) {
            // Repeat: the first `lag` samples play, the `lag` after them
            // fade into them again, and the rest follows.
            std::vector<std::int16_t>& x = scratch;
            const std::int64_t most = -step;
            x.resize(count);
            peek(x.data(), count);
            const std::int64_t lag = bestLag(x.data(), kMinStep, most);
            std::memcpy(out, x.data(), std::size_t(lag) * sizeof(std::int16_t));
            for (std::int64_t i = 0; i < lag; ++i)
                out[lag + i] = fade(x[std::size_t(lag + i)], x[std::size_t(i)], i, lag);
            std::memcpy(out + 2 * lag, x.data() + lag, std::size_t(want - 2 * lag) * sizeof(std::int16_t));
            drop(count - std::size_t(lag));
            inserted += lag;
            step = -lag;
        } else {
            peek(out, count);
            drop(count);
        }
        if (step != 0) {
            ++steps;
            stepped = true;
            lastStep = now;
            offTarget = false;
            shiftWindow(step);
        }
        lastSpare = std::int64_t(size);
        return true;
    }

    StreamState state(int id, Clock::time_point now)
    {
        StreamState s;
        s.stream = id;
        s.queuedMs = ms(lastSpare);
        s.targetMs = ms(target(now));
        s.jitterMs = ms(jitter());
        s.removedMs = ms(removed);
        s.insertedMs = ms(inserted);
        s.steps = steps;
        s.underruns = underruns;
        return s;
    }

    std::vector<std::int16_t> scratch;
};

PlayoutMixer::PlayoutMixer() = default;
PlayoutMixer::~PlayoutMixer() = default;

int PlayoutMixer::open()
{
    std::lock_guard lock(mutex_);
    const int id = next_++;
    auto q = std::make_unique<Queue>();
    q->opened = rt::clock().steadyNow();
    q->nextReport = q->opened + kFirstReport;
    queues_[id] = std::move(q);
    return id;
}

void PlayoutMixer::close(int stream)
{
    std::lock_guard lock(mutex_);
    queues_.erase(stream);
}

void PlayoutMixer::write(int stream, const std::int16_t* samples, std::size_t count)
{
    const auto now = rt::clock().steadyNow();
    std::lock_guard lock(mutex_);
    auto it = queues_.find(stream);
    if (!taken_ || it == queues_.end())
        return;
    Queue& q = *it->second;
    // Heard after what the output holds from its last pull and what is
    // queued ahead of it (a stream filling up again after it ran out waits
    // for its target first: not counted).
    if (mixed_ && q.started && !q.buffering) {
        const auto heard = mixedAt_ + mixedEnd_ + std::chrono::microseconds(std::int64_t(q.size) * 1000 / kPerMs);
        q.noteDelay(now, double(std::max<std::int64_t>(
                             0, std::chrono::duration_cast<std::chrono::microseconds>(heard - now).count())));
    }
    it->second->arrive(now, count);
    it->second->push(samples, count);
}

void PlayoutMixer::mix(std::int16_t* out, std::size_t count, std::chrono::microseconds ahead)
{
    std::memset(out, 0, count * sizeof(std::int16_t));
    const auto now = rt::clock().steadyNow();
    std::vector<std::string> reports;
    {
        std::lock_guard lock(mutex_);
        block_.resize(count);
        mixed_ = true;
        mixedAt_ = now;
        mixedEnd_ = ahead + std::chrono::microseconds(std::int64_t(count) * 1000 / kPerMs);
        bool first = true;
        for (auto& [id, q] : queues_) {
            if (q->play(now, block_.data(), count)) {
                if (first) {
                    std::memcpy(out, block_.data(), count * sizeof(std::int16_t));
                    first = false;
                } else {
                    for (std::size_t i = 0; i < count; ++i)
                        out[i] = std::int16_t(std::clamp(int(out[i]) + int(block_[i]), -32768, 32767));
                }
            }
            if (now >= q->nextReport) {
                q->nextReport = now + kReportEvery;
                const StreamState s = q->state(id, now);
                DelayTally::Reading heard;
                char after[96] = "";
                if (q->heardAfter.take(now, heard))
                    std::snprintf(after, sizeof after, "; written, heard %.1f ms later (mean; at most %.1f)",
                                  heard.meanMs, heard.mostMs);
                char line[352];
                std::snprintf(line, sizeof line,
                              "audio playout: stream %d after %lld s: %.1f ms queued (target %.1f, arrival jitter "
                              "%.1f), %.1f ms in the output ahead, drift taken up: %.1f ms out, %.1f ms in, %d steps, "
                              "%d underruns%s",
                              id,
                              static_cast<long long>(
                                  std::chrono::duration_cast<std::chrono::seconds>(now - q->opened).count()),
                              s.queuedMs, s.targetMs, s.jitterMs, double(ahead.count()) / 1000.0, s.removedMs, s.insertedMs, s.steps, s.underruns, after);
                reports.emplace_back(line);
            }
        }
    }
    for (const auto& line : reports)
        log(LogLevel::Info, line);
}

void PlayoutMixer::setTaken(bool taken)
{
    std::lock_guard lock(mutex_);
    taken_ = taken;
    if (!taken) {
        mixed_ = false;
        for (auto& [id, q] : queues_) {
            q->drop(q->size);
            q->buffering = true;
            q->arrived = false;
            q->catchingUp = false;
            q->delayKnown = false;
        }
    }
}

int PlayoutMixer::streamCount() const
{
    std::lock_guard lock(mutex_);
    return int(queues_.size());
}

std::optional<std::chrono::microseconds> PlayoutMixer::delay(int stream) const
{
    const auto now = rt::clock().steadyNow();
    std::lock_guard lock(mutex_);
    const auto it = queues_.find(stream);
    if (!taken_ || it == queues_.end())
        return std::nullopt;
    const Queue& q = *it->second;
    if (!q.delayKnown || !q.arrived || now - q.lastArrival > kPause)
        return std::nullopt;
    return std::chrono::microseconds(std::llround(q.delayUs));
}

// --- PulseAudio --------------------------------------------------------

struct PulsePlayout::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    Pull pull;
    std::function<void()> lost;
    bool started = false; // under the loop's lock
    bool lostTold = false;

    ~Impl()
    {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        // The disconnects below are no loss to tell.
        if (context)
            pa_context_set_state_callback(context, nullptr, nullptr);
        if (stream)
            pa_stream_set_state_callback(stream, nullptr, nullptr);
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    static void onContextState(pa_context* c, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
            self->tellLost();
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void onStreamState(pa_stream* s, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
            self->tellLost();
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    // The server's client thread. A failure during the start is the start's.
    void tellLost()
    {
        if (!started || std::exchange(lostTold, true))
            return;
        log(LogLevel::Warning, "audio playout: the stream on the sound server ended");
        if (lost)
            lost();
    }

    // The server's client thread: the buffer has room for `bytes`.
    static void onWrite(pa_stream* s, std::size_t bytes, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        // What is written now is heard once the server's buffer ahead of it has played.
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(s, &latency, &negative) < 0 || negative)
            latency = 0;
        std::chrono::microseconds ahead(latency);
        while (bytes > 0) {
            void* buffer = nullptr;
            std::size_t n = bytes;
            if (pa_stream_begin_write(s, &buffer, &n) < 0 || !buffer || n == 0)
                return;
            n -= n % sizeof(std::int16_t);
            self->pull(static_cast<std::int16_t*>(buffer), n / sizeof(std::int16_t), ahead);
            ahead += std::chrono::microseconds(std::int64_t(n / sizeof(std::int16_t)) * 1000000 / kRate);
            if (pa_stream_write(s, buffer, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            bytes -= std::min(bytes, n);
        }
    }

    bool connect(const std::string& device)
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return false;
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "ZuvanorTouch");
        if (!context)
            return false;
        pa_context_set_state_callback(context, &Impl::onContextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop) < 0)
            return false;
        pa_threaded_mainloop_lock(loop);
        const bool ok = waitForContext() && openStream(device);
        started = ok;
        pa_threaded_mainloop_unlock(loop);
        return ok;
    }

    // With the loop locked: until `ready` or, logging `what`, until `failed`.
    template <class Ready, class Failed>
    bool waitFor(Ready ready, Failed failed, const char* what)
    {
        while (!ready()) {
            if (failed()) {
                log(LogLevel::Warning, std::string("audio playout: ") + what + ": " +
                                           pa_strerror(pa_context_errno(context)));
                return false;
            }
            pa_threaded_mainloop_wait(loop);
        }
        return true;
    }

    bool waitForContext()
    {
        return waitFor([this] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
                       [this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }, "no sound server");
    }

    // With the loop locked.
    bool openStream(const std::string& device)
    {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        stream = pa_stream_new(context, "Playout", &spec, nullptr);
        if (!stream)
            return false;
        pa_stream_set_state_callback(stream, &Impl::onStreamState, this);
        pa_stream_set_write_callback(stream, &Impl::onWrite, this);
        // 30 ms in the server's buffer, asked for 10 ms at a time: what is
        // queued for the streams' jitter is the mixer's, not the server's.
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = std::uint32_t(30 * kBytesPerMs);
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = std::uint32_t(10 * kBytesPerMs);
        attr.fragsize = std::uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                             PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream, device.empty() ? nullptr : device.c_str(), &attr, flags, nullptr,
                                       nullptr) < 0)
            return false;
        return waitFor([this] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
                       [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); }, "the device does not play");
    }
};

std::unique_ptr<PulsePlayout> PulsePlayout::start(const std::string& device, Pull pull, std::function<void()> lost)
{
    auto impl = std::make_unique<Impl>();
    impl->pull = std::move(pull);
    impl->lost = std::move(lost);
    if (!impl->connect(device))
        return nullptr;
    return std::unique_ptr<PulsePlayout>(new PulsePlayout(std::move(impl)));
}

PulsePlayout::PulsePlayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PulsePlayout::~PulsePlayout() = default;

// --- paced -------------------------------------------------------------

PacedPlayout::PacedPlayout(Pull pull, Deliver deliver)
    : thread_([this, pull = std::move(pull), deliver = std::move(deliver)] { run(pull, deliver); })
{
}

PacedPlayout::~PacedPlayout()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PacedPlayout::run(Pull pull, Deliver deliver)
{
    constexpr std::size_t kBlock = kRate / 100;
    std::vector<std::int16_t> block(kBlock);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        next += std::chrono::milliseconds(10);
        if (wake_.wait_until(lock, next, [this] { return stopping_; }))
            break;
        lock.unlock();
        pull(block.data(), kBlock);
        deliver(block.data(), kBlock);
        lock.lock();
    }
}

} // namespace rtc
