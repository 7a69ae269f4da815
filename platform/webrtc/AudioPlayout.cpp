#include "webrtc/AudioPlayout.h"

#include "webrtc/EngineLog.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace rtc {

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kBytesPerMs = kRate / 1000 * sizeof(std::int16_t);

} // namespace

// --- mixer -------------------------------------------------------------

int PlayoutMixer::open()
{
    std::lock_guard lock(mutex_);
    const int id = next_++;
    queues_[id];
    return id;
}

void PlayoutMixer::close(int stream)
{
    std::lock_guard lock(mutex_);
    queues_.erase(stream);
}

void PlayoutMixer::write(int stream, const std::int16_t* samples, std::size_t count)
{
    std::lock_guard lock(mutex_);
    auto it = queues_.find(stream);
    if (!taken_ || it == queues_.end())
        return;
    Queue& q = it->second;
    if (count > kMaxQueued) {
        samples += count - kMaxQueued;
        count = kMaxQueued;
    }
    // Full: the oldest samples make room.
    const std::size_t over = q.size + count > kMaxQueued ? q.size + count - kMaxQueued : 0;
    q.head = (q.head + over) % kMaxQueued;
    q.size -= over;
    std::size_t tail = (q.head + q.size) % kMaxQueued;
    while (count > 0) {
        const std::size_t n = std::min(count, kMaxQueued - tail);
        std::memcpy(q.ring.data() + tail, samples, n * sizeof(std::int16_t));
        samples += n;
        count -= n;
        q.size += n;
        tail = (tail + n) % kMaxQueued;
    }
}

void PlayoutMixer::mix(std::int16_t* out, std::size_t count)
{
    std::memset(out, 0, count * sizeof(std::int16_t));
    std::lock_guard lock(mutex_);
    bool first = true;
    for (auto& [id, q] : queues_) {
        std::size_t done = 0;
        const std::size_t take = std::min(count, q.size);
        while (done < take) {
            const std::size_t n = std::min(take - done, kMaxQueued - q.head);
            const std::int16_t* in = q.ring.data() + q.head;
            if (first) {
                std::memcpy(out + done, in, n * sizeof(std::int16_t));
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    out[done + i] = std::int16_t(std::clamp(int(out[done + i]) + int(in[i]), -32768, 32767));
            }
            done += n;
            q.head = (q.head + n) % kMaxQueued;
            q.size -= n;
        }
        first = first && take == 0;
    }
}

void PlayoutMixer::setTaken(bool taken)
{
    std::lock_guard lock(mutex_);
    taken_ = taken;
    if (!taken)
        for (auto& [id, q] : queues_)
            q.head = q.size = 0;
}

int PlayoutMixer::streamCount() const
{
    std::lock_guard lock(mutex_);
    return int(queues_.size());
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
        // 60 ms in the server's buffer, asked for 20 ms at a time: as long
        // as the old playout's queues, in a third of the wake-ups.
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = std::uint32_t(60 * kBytesPerMs);
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = std::uint32_t(20 * kBytesPerMs);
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
