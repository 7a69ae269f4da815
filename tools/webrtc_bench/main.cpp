// Benchmark of the WebRTC engine: time to the first decoded frame, the sent
// frame rate and bit rate, and CPU per received video stream, with frames
// as hard to encode as a camera's. The sender runs in a child process so that
// the receiver's CPU is measured alone; the two talk over a socket pair. Fails
// when fewer than 90 % of the frames made by the source are decoded (frames
// the encoder skips count as lost), and, for H.264, when the sent bit rate is
// more than 15 % off its target.
//
//   webrtc_bench [--streams N] [--width W] [--height H] [--fps F]
//                [--seconds S] [--codec h264|vp8] [--kbps K]

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/PeerConnectionObserver.h"
#include "webrtc/RtpReceiver.h"
#include "webrtc/RtpTransceiver.h"
#include "webrtc/TestPatternSource.h"
#include "webrtc/VideoSource.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoRenderer.h"
#include "webrtc/VideoTrack.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int streams = 1;
    int width = 640;
    int height = 360;
    int fps = 30;
    int seconds = 5;
    int kbps = 1000;
    rtc::VideoCodec codec = rtc::VideoCodec::H264;
};

std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// JSON lines over a socket.
class Wire {
public:
    explicit Wire(int fd) : fd_(fd) {}

    void send(const nlohmann::json& message)
    {
        const std::string line = message.dump() + "\n";
        std::lock_guard lock(mutex_);
        size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }

    // Blocks; false at end of stream.
    bool receive(nlohmann::json& message)
    {
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                const std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                message = nlohmann::json::parse(line, nullptr, false);
                return !message.is_discarded();
            }
            char chunk[65536];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer_.append(chunk, size_t(n));
        }
    }

private:
    int fd_;
    std::mutex mutex_;
    std::string buffer_;
};

rtc::RtcConfiguration config()
{
    rtc::RtcConfiguration c;
    c.localAddresses = {"127.0.0.1"};
    c.jitterLatencyMs = 50;
    return c;
}

// Forwards candidates of connection `index` over the wire.
class CandidateForwarder final : public rtc::PeerConnectionObserver {
public:
    CandidateForwarder(Wire& wire, int index) : wire_(wire), index_(index) {}
    void onIceCandidate(const rtc::IceCandidate& c) override
    {
        wire_.send({{"i", index_}, {"type", "candidate"}, {"sdp", c.sdp}, {"mid", c.sdpMid}, {"line", c.sdpMLineIndex}});
    }
    void onTrack(std::shared_ptr<rtc::RtpTransceiver> t) override
    {
        if (onTrackFn)
            onTrackFn(t);
    }
    std::function<void(std::shared_ptr<rtc::RtpTransceiver>)> onTrackFn;

private:
    Wire& wire_;
    int index_;
};

class FirstFrame final : public rtc::VideoRenderer {
public:
    void setSize(int, int) override {}
    void renderFrame(const rtc::VideoFrame* frame) override
    {
        if (!frame)
            return;
        std::int64_t expected = 0;
        firstNs.compare_exchange_strong(expected, monotonicNs());
        ++frames;
    }
    std::atomic<std::int64_t> firstNs{0};
    std::atomic<std::int64_t> frames{0};
};

struct DecodedShare {
    double percent = 0;
    bool enough = false;
};

// The share of the frames made that was decoded. The two counts are taken
// over windows a pipeline's delay apart, so a few frames more than were made
// in the sender's window may arrive: the share never goes past 100 %.
DecodedShare decodedShare(std::int64_t decoded, std::int64_t made)
{
    if (made <= 0)
        return {};
    const double share = std::min(1.0, double(decoded) / double(made));
    return {100.0 * share, share >= 0.9};
}

rtc::IceCandidate candidateOf(const nlohmann::json& m)
{
    return {m.value("sdp", ""), m.value("mid", ""), m.value("line", 0)};
}

struct SentTotals {
    std::int64_t atNs = 0;
    std::int64_t framesMade = 0;
    std::int64_t framesEncoded = 0;
    std::int64_t framesSent = 0;
    std::int64_t bytesSent = 0;
};

// The video counters of every connection, summed.
SentTotals sentTotals(const std::vector<std::shared_ptr<rtc::PeerConnection>>& pcs, const rtc::VideoSource& source)
{
    SentTotals out;
    out.atNs = monotonicNs();
    // Every stream carries each frame of the one source.
    out.framesMade = source.framesPushed() * std::int64_t(pcs.size());
    for (const auto& pc : pcs) {
        auto promise = std::make_shared<std::promise<nlohmann::json>>();
        auto future = promise->get_future();
        pc->statistics([promise](const rtc::StatisticsReport& r) { promise->set_value(r.toJson()); });
        if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            continue;
        const nlohmann::json report = future.get();
        if (!report.is_object())
            continue;
        for (const auto& [id, e] : report.items()) {
            if (!e.is_object() || !e.contains("values") || !e["values"].is_object())
                continue;
            const auto& v = e["values"];
            if (e.value("type", "") != "outbound-rtp" || v.value("mediaType", v.value("kind", "")) != "video")
                continue;
            out.framesEncoded += v.value("framesEncoded", std::int64_t(0));
            out.framesSent += v.value("framesSent", std::int64_t(0));
            out.bytesSent += v.value("bytesSent", std::int64_t(0));
        }
    }
    return out;
}

int runSender(int fd, const Options& o)
{
    Wire wire(fd);
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    rtc::FactoryOptions fo;
    fo.videoCodec = o.codec;
    fo.defaultVideoBitrateBps = o.kbps * 1000;
    rtc::PeerConnectionFactory factory(fo);
    rtc::TestPatternSource pattern(factory.videoSource(), o.width, o.height, o.fps,
                                   rtc::TestPatternSource::Pattern::Camera);
    pattern.start();
    std::vector<std::shared_ptr<CandidateForwarder>> observers;
    std::vector<std::shared_ptr<rtc::PeerConnection>> pcs;
    for (int i = 0; i < o.streams; ++i) {
        observers.push_back(std::make_shared<CandidateForwarder>(wire, i));
        auto pc = factory.peerConnection(config(), {}, observers.back());
        pc->addTrack(factory.videoTrack(factory.videoSource(), "ARDAMSv" + std::to_string(i)), {"ARDAMS"});
        pcs.push_back(pc);
        const std::int64_t started = monotonicNs();
        pc->offer({}, [pc, &wire, i, started](std::optional<rtc::SessionDescription> d, std::string error) {
            if (!d) {
                std::fprintf(stderr, "offer failed: %s\n", error.c_str());
                return;
            }
            pc->setLocalDescription(*d, [](std::string) {});
            wire.send({{"i", i}, {"type", "offer"}, {"sdp", d->sdp()}, {"started", started}});
        });
    }
    const double cpu0 = cpuSeconds();
    const auto wall0 = Clock::now();
    SentTotals mark;
    nlohmann::json m;
    while (wire.receive(m)) {
        const int i = m.value("i", -1);
        const std::string type = m.value("type", "");
        if (type == "quit")
            break;
        if (type == "mark") {
            mark = sentTotals(pcs, *factory.videoSource());
            continue;
        }
        if (type == "report") {
            const SentTotals now = sentTotals(pcs, *factory.videoSource());
            const double seconds = double(now.atNs - mark.atNs) / 1e9;
            wire.send({{"i", -1},
                       {"type", "sent"},
                       {"seconds", seconds},
                       {"framesMade", now.framesMade - mark.framesMade},
                       {"framesEncoded", now.framesEncoded - mark.framesEncoded},
                       {"framesSent", now.framesSent - mark.framesSent},
                       {"bytesSent", now.bytesSent - mark.bytesSent}});
            continue;
        }
        if (i < 0 || i >= int(pcs.size()))
            continue;
        if (type == "answer")
            pcs[size_t(i)]->setRemoteDescription({rtc::SdpType::Answer, m.value("sdp", "")}, [](std::string) {});
        else if (type == "candidate")
            pcs[size_t(i)]->addIceCandidate(candidateOf(m));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf("sender: %.1f %% of one core per sent stream (whole run, %d streams)\n",
                100.0 * (cpuSeconds() - cpu0) / wall / o.streams, o.streams);
    pattern.stop();
    for (auto& pc : pcs)
        pc->close();
    return 0;
}

int runReceiver(int fd, const Options& o)
{
    Wire wire(fd);
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    rtc::FactoryOptions fo;
    fo.videoCodec = o.codec;
    rtc::PeerConnectionFactory factory(fo);
    std::vector<std::shared_ptr<CandidateForwarder>> observers;
    std::vector<std::shared_ptr<rtc::PeerConnection>> pcs(size_t(o.streams));
    std::vector<std::shared_ptr<FirstFrame>> counters;
    std::vector<std::int64_t> started(size_t(o.streams), 0);
    for (int i = 0; i < o.streams; ++i) {
        counters.push_back(std::make_shared<FirstFrame>());
        observers.push_back(std::make_shared<CandidateForwarder>(wire, i));
        auto counter = counters.back();
        observers.back()->onTrackFn = [counter](std::shared_ptr<rtc::RtpTransceiver> t) {
            if (t->mediaType() == rtc::MediaType::Video)
                std::static_pointer_cast<rtc::VideoTrack>(t->receiver()->track())->addRenderer(counter);
        };
        pcs[size_t(i)] = factory.peerConnection(config(), {}, observers.back());
    }

    auto sent = std::make_shared<std::promise<nlohmann::json>>();
    auto sentReply = sent->get_future();
    bool enoughDecoded = false;
    bool rateHeld = false;
    std::thread reader([&] {
        nlohmann::json m;
        while (wire.receive(m)) {
            const int i = m.value("i", -1);
            if (m.value("type", "") == "sent") {
                sent->set_value(m);
                continue;
            }
            if (i < 0 || i >= o.streams)
                continue;
            auto pc = pcs[size_t(i)];
            const std::string type = m.value("type", "");
            if (type == "offer") {
                started[size_t(i)] = m.value("started", std::int64_t(0));
                pc->setRemoteDescription({rtc::SdpType::Offer, m.value("sdp", "")}, [pc, &wire, i](std::string error) {
                    if (!error.empty())
                        return;
                    rtc::MediaConstraints c;
                    c.mandatory["OfferToReceiveVideo"] = "true";
                    pc->answer(c, [pc, &wire, i](std::optional<rtc::SessionDescription> d, std::string) {
                        if (!d)
                            return;
                        pc->setLocalDescription(*d, [](std::string) {});
                        wire.send({{"i", i}, {"type", "answer"}, {"sdp", d->sdp()}});
                    });
                });
            } else if (type == "candidate") {
                pc->addIceCandidate(candidateOf(m));
            }
        }
    });

    const auto deadline = Clock::now() + std::chrono::seconds(20);
    auto allStarted = [&] {
        for (const auto& c : counters) {
            if (c->firstNs.load() == 0)
                return false;
        }
        return true;
    };
    while (!allStarted() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!allStarted()) {
        std::printf("receiver: not every stream decoded a frame within 20 s\n");
    } else {
        double sum = 0;
        for (int i = 0; i < o.streams; ++i) {
            const double ms = double(counters[size_t(i)]->firstNs - started[size_t(i)]) / 1e6;
            sum += ms;
            std::printf("stream %d: first decoded frame %.0f ms after the offer was started\n", i, ms);
        }
        std::printf("time to first decoded frame: %.0f ms on average\n", sum / o.streams);

        std::vector<std::int64_t> frames0;
        for (const auto& c : counters)
            frames0.push_back(c->frames.load());
        wire.send({{"i", -1}, {"type", "mark"}});
        const double cpu0 = cpuSeconds();
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        const double cpu = cpuSeconds() - cpu0;
        wire.send({{"i", -1}, {"type", "report"}});
        std::int64_t decoded = 0;
        for (int i = 0; i < o.streams; ++i) {
            const std::int64_t n = counters[size_t(i)]->frames.load() - frames0[size_t(i)];
            decoded += n;
            std::printf("stream %d: %.1f decoded frames per second\n", i, double(n) / wall);
        }
        if (sentReply.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
            const auto r = sentReply.get();
            const double seconds = std::max(0.001, r.value("seconds", 0.0));
            const std::int64_t framesMade = r.value("framesMade", std::int64_t(0));
            const std::int64_t framesSent = r.value("framesSent", std::int64_t(0));
            const double kbps = double(r.value("bytesSent", std::int64_t(0))) * 8 / 1000 / seconds / o.streams;
            std::printf("sent: %.1f frames per second per stream, %.0f kbit/s per stream, %lld frames made, "
                        "%lld encoded, %lld sent\n",
                        double(framesSent) / seconds / o.streams, kbps, (long long)framesMade,
                        (long long)r.value("framesEncoded", std::int64_t(0)), (long long)framesSent);
            const DecodedShare share = decodedShare(decoded, framesMade);
            std::printf("decoded: %lld frames (%.0f %% of those made)\n", (long long)decoded, share.percent);
            enoughDecoded = share.enough;
            const double off = 100.0 * (kbps - o.kbps) / o.kbps;
            std::printf("bit rate: %.0f kbit/s for a target of %d kbit/s (%+.0f %%)\n", kbps, o.kbps, off);
            rateHeld = o.codec != rtc::VideoCodec::H264 || std::abs(off) <= 15.0;
        } else {
            std::printf("sent: the sender did not report\n");
        }
        std::printf("receiver: %.1f %% of one core per received stream (%dx%d@%d %s, %d streams, %d s)\n",
                    100.0 * cpu / wall / o.streams, o.width, o.height, o.fps,
                    o.codec == rtc::VideoCodec::VP8 ? "VP8" : "H.264", o.streams, o.seconds);
    }
    wire.send({{"i", -1}, {"type", "quit"}});
    for (auto& pc : pcs)
        pc->close();
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    if (allStarted() && !enoughDecoded)
        std::printf("FAILED: fewer than 90 %% of the frames made were decoded\n");
    if (allStarted() && enoughDecoded && !rateHeld)
        std::printf("FAILED: the bit rate is more than 15 %% off its target\n");
    return allStarted() && enoughDecoded && rateHeld ? 0 : 1;
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        auto number = [&](int& out, int lo, int hi) {
            if (!hasValue)
                return false;
            out = std::atoi(argv[++i]);
            return out >= lo && out <= hi;
        };
        if (a == "--streams") {
            if (!number(o.streams, 1, 16))
                return false;
        } else if (a == "--width") {
            if (!number(o.width, 16, 3840))
                return false;
        } else if (a == "--height") {
            if (!number(o.height, 16, 2160))
                return false;
        } else if (a == "--fps") {
            if (!number(o.fps, 1, 60))
                return false;
        } else if (a == "--seconds") {
            if (!number(o.seconds, 1, 600))
                return false;
        } else if (a == "--kbps") {
            if (!number(o.kbps, 50, 20000))
                return false;
        } else if (a == "--codec" && hasValue) {
            const std::string c = argv[++i];
            if (c == "vp8")
                o.codec = rtc::VideoCodec::VP8;
            else if (c != "h264")
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: webrtc_bench [--streams 1-16] [--width W] [--height H] [--fps F] [--seconds S] "
                     "[--codec h264|vp8] [--kbps 50-20000]\n");
        return 2;
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        std::perror("socketpair");
        return 1;
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::close(fds[0]);
        const int rc = runSender(fds[1], o);
        std::fflush(stdout);
        _exit(rc);
    }
    ::close(fds[1]);
    const int rc = runReceiver(fds[0], o);
    int status = 0;
    waitpid(child, &status, 0);
    return rc;
}
