// zuvanor-va-bridge: serves the virtual microphone and speaker of room-device
// media from the PCM rings, as this user's sound-server modules; no root.
//   --version   prints {"id","shortVersion","buildVersion","executable"}
//   (none)      loads (or finds) a pipe source and a null sink described
//               "ZUVANOR BYOM Audio" (with the scope in brackets), named
//               for its scope as the rings are,
//               copies "/yoq_va_pcm" into the source's FIFO and the sink's
//               monitor into "/yoq_va_speaker_pcm" until SIGTERM, then
//               unloads the modules it loaded.
// Exit codes: 0 done, 1 failure, 2 usage, 3 another bridge runs.

#include "virtualaudio/VirtualAudioDevices.h"
#include "virtualaudio/VirtualAudioRing.h"
#include "virtualaudio/VirtualAudioTicker.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum ExitCode { exitOk = 0, exitFailure = 1, exitUsage = 2, exitAlreadyRunning = 3 };

constexpr int kConnectTimeoutMs = 5000;
// How long a held pidfile lock is waited for.
constexpr auto kLockWait = std::chrono::seconds(3);
// Ticks between two attempts to map a ring that is not there yet.
constexpr int kAttachRetryTicks = 25;
// Empty ticks before the microphone carries silence.
constexpr int kSilenceAfterTicks = 2;
// Most frames one tick takes from the ring: a late tick catches up, a writer
// further ahead (whatever the ring's header declares) is followed from its
// newest packets. Nothing a tick reads or allocates grows beyond this.
constexpr std::size_t kMaxTickFrames = 4 * virtualaudio::kPacketFrames;

void report(const std::string& message) { std::fprintf(stderr, "zuvanor-va-bridge: %s\n", message.c_str()); }

std::string ownPath()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

void printVersion()
{
    std::printf("{\"id\":%s,\"shortVersion\":%s,\"buildVersion\":%s,\"executable\":%s}\n",
                jsonString(virtualaudio::kBridgeIdentifier).c_str(), jsonString(ZT_VA_SHORT_VERSION).c_str(),
                jsonString(ZT_VA_BUILD_VERSION).c_str(), jsonString(ownPath()).c_str());
}

// The pidfile, locked for the life of the process.
bool lockPidFile(const std::string& path, int* fd)
{
    *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (*fd < 0) {
        report("cannot open " + path + ": " + std::strerror(errno));
        return false;
    }
    // The lock of a bridge that is ending is waited for a moment: it is held
    // until that process's files are closed.
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    [[maybe_unused]] const bool written =
        ::ftruncate(*fd, 0) == 0 && ::pwrite(*fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
    return true;
}

// Blocking calls on one sound-server connection, each bounded in time.
class PulseControl {
public:
    ~PulseControl()
    {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_)
            pa_mainloop_free(loop_);
    }

    bool connect()
    {
        loop_ = pa_mainloop_new();
        context_ = pa_context_new(pa_mainloop_get_api(loop_), virtualaudio::kBridgeProgramName);
        if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY)
                return true;
            if (!PA_CONTEXT_IS_GOOD(state))
                return false;
            pa_mainloop_iterate(loop_, 0, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::string lastError() const { return context_ ? pa_strerror(pa_context_errno(context_)) : "no connection"; }

    // Whether the sound server has the source; `module` takes the index of
    // the module that owns it.
    bool hasSource(const std::string& name, std::uint32_t* module)
    {
        Found found;
        const bool done =
            wait(pa_context_get_source_info_by_name(context_, name.c_str(), &PulseControl::onSource, &found)) &&
            found.exists;
        *module = found.module;
        return done;
    }

    bool hasSink(const std::string& name, std::uint32_t* module)
    {
        Found found;
        const bool done =
            wait(pa_context_get_sink_info_by_name(context_, name.c_str(), &PulseControl::onSink, &found)) &&
            found.exists;
        *module = found.module;
        return done;
    }

    // The module's index, or PA_INVALID_INDEX.
    std::uint32_t loadModule(const std::string& name, const std::string& arguments)
    {
        std::uint32_t index = PA_INVALID_INDEX;
        wait(pa_context_load_module(context_, name.c_str(), arguments.c_str(), &PulseControl::onIndex, &index));
        return index;
    }

    void unloadModule(std::uint32_t index)
    {
        wait(pa_context_unload_module(context_, index, &PulseControl::onSuccess, nullptr));
    }

private:
    struct Found {
        bool exists = false;
        std::uint32_t module = PA_INVALID_INDEX;
    };
    static void onSource(pa_context*, const pa_source_info* info, int eol, void* out)
    {
        if (!eol && info)
            *static_cast<Found*>(out) = {true, info->owner_module};
    }
    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* out)
    {
        if (!eol && info)
            *static_cast<Found*>(out) = {true, info->owner_module};
    }
    static void onIndex(pa_context*, std::uint32_t index, void* out) { *static_cast<std::uint32_t*>(out) = index; }
    // libpulse wants a callback; wait() reads the outcome from the operation's state.
    static void onSuccess(pa_context*, int, void*) {}

    bool wait(pa_operation* op)
    {
        if (!op)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        bool done = false;
        while (!(done = pa_operation_get_state(op) == PA_OPERATION_DONE)) {
            if (pa_operation_get_state(op) != PA_OPERATION_RUNNING || std::chrono::steady_clock::now() > deadline ||
                pa_mainloop_iterate(loop_, 0, nullptr) < 0) {
                pa_operation_cancel(op);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pa_operation_unref(op);
        return done;
    }

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

std::string formatArguments()
{
    return "format=float32le rate=" + std::to_string(virtualaudio::kSampleRate) +
           " channels=" + std::to_string(virtualaudio::kChannelCount);
}

std::string descriptionProperty()
{
    return "\"device.description='" + virtualaudio::deviceDescription() + "'\"";
}

void stopProcess() { ::kill(::getpid(), SIGTERM); }

// Microphone: the ring's new frames into the pipe source's FIFO, on the
// ticker's thread, with a read index of our own.
class MicrophonePump {
public:
    explicit MicrophonePump(std::string fifoPath) : fifoPath_(std::move(fifoPath)) {}
    ~MicrophonePump()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    void tick()
    {
        if (fd_ < 0)
            fd_ = ::open(fifoPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return;
        if (!ring_ && (retry_-- <= 0)) {
            retry_ = kAttachRetryTicks;
            int error = 0;
            ring_ = VirtualAudioRing::attach(VirtualAudioRing::Kind::microphone, &error);
            if (ring_)
                readIndex_ = ring_->loadWriteFrameIndex();
        }
        std::size_t frames = 0;
        if (ring_) {
            const std::uint64_t w = ring_->loadWriteFrameIndex();
            // The application made the ring anew: start again from its index.
            if (w < readIndex_)
                readIndex_ = w;
            // Fallen behind by more than the ring holds or a tick takes: keep
            // the newest packets.
            const std::uint64_t limit = std::min<std::uint64_t>(ring_->capacityFrames(), kMaxTickFrames);
            if (w - readIndex_ > limit)
                readIndex_ = w - std::min<std::uint64_t>(limit, 2 * virtualaudio::kPacketFrames);
            frames = std::size_t(w - readIndex_);
            if (frames > 0) {
                buffer_.resize(2 * frames);
                ring_->readFrames(readIndex_, buffer_.data(), frames);
                readIndex_ = w;
            }
            // Shrunk by another process: mapped afresh once it is whole again.
            if (ring_->gone()) {
                report("the microphone ring is gone");
                ring_.reset();
                frames = 0;
            }
        }
        if (frames > 0) {
            emptyTicks_ = 0;
        } else if (++emptyTicks_ >= kSilenceAfterTicks) {
            // A real microphone keeps delivering: silence while nothing comes.
            frames = virtualaudio::kPacketFrames;
            buffer_.assign(2 * frames, 0.0f);
        }
        if (frames > 0)
            write(buffer_.data(), frames * virtualaudio::kBytesPerFrame);
    }

private:
    void write(const float* data, std::size_t bytes)
    {
        const auto* p = reinterpret_cast<const char*>(data);
        while (bytes > 0) {
            const ssize_t n = ::write(fd_, p, bytes);
            if (n > 0) {
                p += n;
                bytes -= std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Full (nobody drains the source): the rest is dropped.
            return;
        }
    }

    const std::string fifoPath_;
    int fd_ = -1;
    std::unique_ptr<VirtualAudioRing> ring_;
    int retry_ = 0;
    std::uint64_t readIndex_ = 0;
    int emptyTicks_ = 0;
    std::vector<float> buffer_;
};

// Speaker: the null sink's monitor into the speaker ring, frames first and
// then the index with a release store. Paced by the sound server.
void pumpSpeaker(const std::atomic<bool>& stopping)
{
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, virtualaudio::kSampleRate, std::uint8_t(virtualaudio::kChannelCount)};
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(virtualaudio::kPacketFrames * virtualaudio::kBytesPerFrame);
    const std::string monitor = virtualaudio::speakerSinkName() + ".monitor";
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, virtualaudio::kBridgeProgramName, PA_STREAM_RECORD, monitor.c_str(),
                                      "virtual speaker", &spec, nullptr, &attr, &error);
    if (!stream) {
        report("cannot record " + monitor + ": " + pa_strerror(error));
        stopProcess();
        return;
    }
    std::unique_ptr<VirtualAudioRing> ring;
    int retry = 0;
    std::uint64_t writeIndex = 0;
    std::vector<float> packet(2 * virtualaudio::kPacketFrames);
    while (!stopping.load()) {
        if (pa_simple_read(stream, packet.data(), packet.size() * sizeof(float), &error) < 0) {
            report(std::string("reading the speaker failed: ") + pa_strerror(error));
            stopProcess();
            break;
        }
        if (!ring && retry-- <= 0) {
            retry = kAttachRetryTicks;
            int attachError = 0;
            ring = VirtualAudioRing::attach(VirtualAudioRing::Kind::speaker, &attachError);
            if (ring)
                writeIndex = ring->loadWriteFrameIndex();
        }
        if (!ring)
            continue;
        // The application reset the ring: go on from its index.
        const std::uint64_t published = ring->loadWriteFrameIndex();
        if (published != writeIndex)
            writeIndex = published;
        ring->writeFrames(writeIndex, packet.data(), virtualaudio::kPacketFrames);
        writeIndex += virtualaudio::kPacketFrames;
        ring->publishWriteFrameIndex(writeIndex);
        if (ring->gone()) {
            report("the speaker ring is gone");
            ring.reset();
        }
    }
    pa_simple_free(stream);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            printVersion();
            return exitOk;
        }
        std::fputs("usage: zuvanor-va-bridge [--version]\n", stderr);
        return exitUsage;
    }

    int pidFd = -1;
    if (!lockPidFile(virtualaudio::bridgePidFilePath(), &pidFd)) {
        if (pidFd < 0)
            return exitFailure;
        char holder[32] = {};
        const ssize_t n = ::pread(pidFd, holder, sizeof holder - 1, 0);
        const long pid = n > 0 ? std::strtol(holder, nullptr, 10) : 0;
        report("another bridge is running" + (pid > 1 ? " (pid " + std::to_string(pid) + ")" : std::string()));
        return exitAlreadyRunning;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const std::string folder = virtualaudio::runtimeDirectory() + "/" + virtualaudio::scopedBridgeName();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        report("cannot create " + folder + ": " + std::strerror(errno));
        return exitFailure;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        report(folder + " is not a private folder of this user");
        return exitFailure;
    }
    const std::string fifo = folder + "/microphone.fifo";

    PulseControl pulse;
    if (!pulse.connect()) {
        report("no sound server: " + pulse.lastError());
        return exitFailure;
    }
    // Devices of this scope already there were left by a bridge of this
    // scope that ended without unloading them (the pidfile's lock says none
    // runs): this bridge takes them over, streams on them included, and
    // unloads them when it ends. Another scope's devices have other names.
    const std::string source = virtualaudio::microphoneSourceName();
    const std::string sink = virtualaudio::speakerSinkName();
    std::vector<std::uint32_t> loaded;
    std::uint32_t owner = PA_INVALID_INDEX;
    if (pulse.hasSource(source, &owner)) {
        if (owner != PA_INVALID_INDEX)
            loaded.push_back(owner);
    } else {
        const std::uint32_t index = pulse.loadModule(
            "module-pipe-source", "source_name=" + source + " file=" + fifo +
                                      " " + formatArguments() + " source_properties=" + descriptionProperty());
        if (index == PA_INVALID_INDEX) {
            report("cannot load the microphone: " + pulse.lastError());
            return exitFailure;
        }
        loaded.push_back(index);
    }
    if (pulse.hasSink(sink, &owner)) {
        if (owner != PA_INVALID_INDEX && std::find(loaded.begin(), loaded.end(), owner) == loaded.end())
            loaded.push_back(owner);
    } else {
        const std::uint32_t index = pulse.loadModule(
            "module-null-sink", "sink_name=" + sink + " " + formatArguments() +
                                    " sink_properties=" + descriptionProperty());
        if (index == PA_INVALID_INDEX) {
            report("cannot load the speaker: " + pulse.lastError());
            for (const std::uint32_t i : loaded)
                pulse.unloadModule(i);
            return exitFailure;
        }
        loaded.push_back(index);
    }

    MicrophonePump microphone(fifo);
    VirtualAudioTicker ticker("va-bridge-mic", std::chrono::milliseconds(10));
    ticker.start([&microphone](std::uint64_t) { microphone.tick(); });
    std::atomic<bool> stopping{false};
    std::thread speaker([&stopping] { pumpSpeaker(stopping); });

    int received = 0;
    sigwait(&stopSignals, &received);

    stopping.store(true);
    ticker.stop();
    speaker.join();
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
        pulse.unloadModule(*it);
    ::close(pidFd);
    return exitOk;
}
