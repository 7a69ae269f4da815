// Benchmark of the WebRTC engine: time to the first decoded frame, the sent
// frame rate and bit rate, and CPU per received video stream, with frames
// as hard to encode as a camera's. The sender runs in a child process so that
// the receiver's CPU is measured alone; the two talk over a socket pair. Fails
// when fewer than 90 % of the frames made by the source are decoded (frames
// the encoder skips count as lost), and, for H.264, when the sent bit rate is
// more than 15 % off its target. Where frames go is printed on the way:
// made, encoded, sent, received, decoded and shown, and packets lost.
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
#include <condition_variable>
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

// The defaults of a run, overwritten and range-checked by parse(). They are filled before the
// fork, so sender and receiver work from equal copies.
struct Options {
    int streams = 1;
    int width = 640;
    int height = 360;
    int fps = 30;
    int seconds = 5;
    int kbps = 1000;
    rtc::VideoCodec codec = rtc::VideoCodec::H264;
};

// The monotonic clock is one for the whole machine, so a time taken in the sender can be
// subtracted from one taken in the receiver.
std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// User plus system time of all threads of this process, for example 1.5 s + 0.25 s = 1.75 s.
// RUSAGE_SELF leaves child processes out, so the receiver's figure holds nothing of the sender's.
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

    // Called from observer callbacks as well as the thread that runs the benchmark. The lock is
    // held until the whole line is written, since two lines mixed together could not be parsed at
    // the other end.
    void send(const nlohmann::json& message)
    {
        const std::string line = message.dump() + "\n";
        std::lock_guard lock(mutex_);
        size_t done = 0;
        // A stream socket may take only part of the line, so the loop goes on from `done`. An
        // error ends the send without telling the caller.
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
        // One read may bring several messages or a part of one: after a line and a half, the first
        // line is returned and the half stays in buffer_ for the next call. Splitting at line
        // breaks works because JSON escapes those inside strings, such as the ones in an SDP.
        // buffer_ has no lock, so one thread alone may receive.
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                const std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                // With exceptions turned off, a line that is not JSON gives a discarded value. It
                // is returned as false, which ends the caller's loop just as the end of the stream
                // does.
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
    // Set by the receiver before it makes the connection, so that no track arrives without a
    // handler. The sender leaves it empty, hence the check in onTrack().
    std::function<void(std::shared_ptr<rtc::RtpTransceiver>)> onTrackFn;

private:
    // Held by reference, so the wire must outlive the observer. Both run functions declare their
    // wire first, which makes it the last to be destroyed.
    Wire& wire_;
    int index_;
};

// Counts the frames one stream shows and notes when the first came. The rendering side writes the
// two atomics while the receiver's main thread polls them.
class FirstFrame final : public rtc::VideoRenderer {
public:
    void setSize(int, int) override {}
    void renderFrame(const rtc::VideoFrame* frame) override
    {
        if (!frame)
            return;
        std::int64_t expected = 0;
        // The exchange succeeds only while firstNs is still 0, so later frames leave the first
        // time alone. Zero therefore also means that nothing has been shown yet, which
        // allStarted() relies on.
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
    // With no frames made there is nothing to divide by; the default result, 0 % and not enough,
    // makes the run fail.
    if (made <= 0)
        return {};
    // 905 decoded of 1000 made give 90.5 %, which is enough; 1003 of 1000 are cut to 100 %.
    const double share = std::min(1.0, double(decoded) / double(made));
    return {100.0 * share, share >= 0.9};
}

// A camera's worth of frames: a second of the moving zone plate, made once
// ahead and then played in a loop on a steady clock, as a camera delivers
// them. Made live, the pattern costs the sender more than the encoder does,
// and when it falls behind it makes its late frames in a burst.
class CameraClip {
public:
    CameraClip(int width, int height, int fps) : fps_(fps)
    {
        auto recorder = std::make_shared<rtc::VideoSource>();
        std::mutex m;
        std::condition_variable full;
        recorder->addSink([&](const rtc::VideoFrame& f) {
            std::lock_guard lock(m);
            // Keeps the clip to `fps` frames, one second's worth, however many more the pattern
            // delivers before it is stopped. Frames without an I420 buffer are passed over, as the
            // copy below reads three planes.
            if (int(frames_.size()) >= fps || !f.buffer || f.buffer->format() != rtc::PixelFormat::I420)
                return;
            const std::uint8_t* planes[3];
            int strides[3];
            for (int i = 0; i < 3; ++i) {
                planes[i] = f.buffer->plane(i);
                strides[i] = f.buffer->stride(i);
            }
            frames_.push_back(rtc::VideoFrameBuffer::copy(rtc::PixelFormat::I420, f.width(), f.height(), planes, strides));
            full.notify_all();
        });
        rtc::TestPatternSource pattern(recorder, width, height, fps, rtc::TestPatternSource::Pattern::Camera);
        pattern.start();
        std::unique_lock lock(m);
        // After 30 s the clip is left as it is. A short one still plays, in a shorter loop, and
        // one with no frames is what empty() reports.
        full.wait_for(lock, std::chrono::seconds(30), [&] { return int(frames_.size()) >= fps; });
        // Unlocked before the pattern is stopped, so that a sink call waiting for the mutex can
        // finish. The sink uses locals of this constructor by reference, so the pattern has to
        // stop before they go.
        lock.unlock();
        pattern.stop();
    }

    ~CameraClip() { stop(); }

    bool empty() const { return frames_.empty(); }

    // Frames missed while the player was held up are skipped, not sent late.
    void play(std::shared_ptr<rtc::VideoSource> target)
    {
        // Needs a clip with at least one frame, because the index below is taken modulo the clip's
        // size; runSender() checks empty() first. Call it once: stop_ is not reset, and a running
        // thread cannot be replaced. The thread uses `this`, so the clip must stay in place until
        // stop().
        player_ = std::thread([this, target] {
            const auto period = std::chrono::nanoseconds(1'000'000'000 / fps_);
            auto next = Clock::now();
            for (std::size_t i = 0; !stop_.load(); ++i) {
                std::this_thread::sleep_until(next);
                rtc::VideoFrame frame;
                frame.buffer = frames_[i % frames_.size()];
                frame.timestampNs = monotonicNs();
                target->pushFrame(frame);
                next += period;
                // At 30 fps the period is 33.3 ms. If the frame due at 0 is done at 50 ms, the
                // next, due at 33.3, goes out at once and the one after is on time again at 66.7.
                // If it is done only at 70 ms, past 66.7, the schedule starts anew from that
                // moment instead of sending a burst.
                if (Clock::now() > next + period)
                    next = Clock::now();
            }
        });
    }

    void stop()
    {
        stop_ = true;
        // runSender() stops the clip itself and the destructor does so again; the check lets the
        // second call pass. A thread that was still joinable when destroyed would end the program.
        if (player_.joinable())
            player_.join();
    }

private:
    int fps_;
    std::vector<std::shared_ptr<rtc::VideoFrameBuffer>> frames_;
    std::atomic<bool> stop_{false};
    std::thread player_;
};

rtc::IceCandidate candidateOf(const nlohmann::json& m)
{
    return {m.value("sdp", ""), m.value("mid", ""), m.value("line", 0)};
}

// Video counters of every connection, summed: the sending side's from its
// outbound streams, the receiving side's from its inbound ones. `atNs` is
// when the first connection's counters were taken.
struct VideoTotals {
    std::int64_t atNs = 0;
    std::int64_t framesEncoded = 0;
    std::int64_t framesSent = 0;
    std::int64_t bytesSent = 0;
    std::int64_t packetsLost = 0;
    std::int64_t framesReceived = 0;
    std::int64_t framesDecoded = 0;

    // The counters grow from the start of a connection, so a window is the difference of two
    // readings, and atNs becomes its length. The values are matched by position and must stay in
    // the order of the fields.
    VideoTotals since(const VideoTotals& o) const
    {
        return {atNs - o.atNs,
                framesEncoded - o.framesEncoded,
                framesSent - o.framesSent,
                bytesSent - o.bytesSent,
                packetsLost - o.packetsLost,
                framesReceived - o.framesReceived,
                framesDecoded - o.framesDecoded};
    }
};

// Asks the connections one after another and blocks up to 5 s for each. One that does not answer
// in time adds nothing to the sums.
VideoTotals videoTotals(const std::vector<std::shared_ptr<rtc::PeerConnection>>& pcs)
{
    VideoTotals out;
    out.atNs = monotonicNs();
    for (const auto& pc : pcs) {
        struct Taken {
            nlohmann::json report;
            std::int64_t atNs = 0;
        };
        // Shared with the callback, which may still run after the wait has timed out and this
        // function has moved on.
        auto promise = std::make_shared<std::promise<Taken>>();
        auto future = promise->get_future();
        pc->statistics([promise](const rtc::StatisticsReport& r) { promise->set_value({r.toJson(), monotonicNs()}); });
        if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            continue;
        Taken taken = future.get();
        if (&pc == &pcs.front())
            out.atNs = taken.atNs;
        const nlohmann::json& report = taken.report;
        if (!report.is_object())
            continue;
        for (const auto& [id, e] : report.items()) {
            if (!e.is_object() || !e.contains("values") || !e["values"].is_object())
                continue;
            const auto& v = e["values"];
            // Taken from "mediaType", or from "kind" where that is absent. Audio streams would
            // otherwise be added to the byte and packet counts.
            if (v.value("mediaType", v.value("kind", "")) != "video")
                continue;
            const std::string type = e.value("type", "");
            if (type == "outbound-rtp") {
                out.framesEncoded += v.value("framesEncoded", std::int64_t(0));
                out.framesSent += v.value("framesSent", std::int64_t(0));
                out.bytesSent += v.value("bytesSent", std::int64_t(0));
            } else if (type == "inbound-rtp") {
                out.packetsLost += v.value("packetsLost", std::int64_t(0));
                out.framesReceived += v.value("framesReceived", std::int64_t(0));
                out.framesDecoded += v.value("framesDecoded", std::int64_t(0));
            }
        }
    }
    return out;
}

// Records the clip, offers one connection per stream, then obeys the receiver's messages until
// "quit" or the end of the stream. Descriptions and media setup run through callbacks, while this
// thread alone reads the wire.
int runSender(int fd, const Options& o)
{
    Wire wire(fd);
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    rtc::FactoryOptions fo;
    fo.videoCodec = o.codec;
    fo.defaultVideoBitrateBps = o.kbps * 1000;
    rtc::PeerConnectionFactory factory(fo);
    CameraClip camera(o.width, o.height, o.fps);
    if (camera.empty()) {
        std::fprintf(stderr, "the test pattern made no frames\n");
        return 1;
    }
    camera.play(factory.videoSource());
    std::vector<std::shared_ptr<CandidateForwarder>> observers;
    std::vector<std::shared_ptr<rtc::PeerConnection>> pcs;
    for (int i = 0; i < o.streams; ++i) {
        observers.push_back(std::make_shared<CandidateForwarder>(wire, i));
        auto pc = factory.peerConnection(config(), {}, observers.back());
        pc->addTrack(factory.videoTrack(factory.videoSource(), "ARDAMSv" + std::to_string(i)), {"ARDAMS"});
        pcs.push_back(pc);
        // Taken before the offer is made, so the time to the first frame that the receiver works
        // out includes making the offer and the whole connection setup.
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
    // Taken once the clip is recorded and the connections are made, which keeps the cost of
    // recording out of the sender's CPU figure.
    const double cpu0 = cpuSeconds();
    const auto wall0 = Clock::now();
    // Every stream carries each frame of the one source. The frames made
    // are counted from the moment the receiver asks to mark to the moment it
    // asks to report, as it counts the frames shown; the statistics, slower
    // to come, only give the rates.
    auto made = [&factory, streams = o.streams] { return factory.videoSource()->framesPushed() * streams; };
    std::int64_t madeAtMark = 0;
    VideoTotals mark;
    nlohmann::json m;
    while (wire.receive(m)) {
        const int i = m.value("i", -1);
        const std::string type = m.value("type", "");
        if (type == "quit")
            break;
        if (type == "mark") {
            madeAtMark = made();
            mark = videoTotals(pcs);
            continue;
        }
        if (type == "report") {
            // The source pushes about 150 frames in 5 s at 30 fps. With two streams made() counts
            // 300, to match the receiver, which adds up the frames of both.
            const std::int64_t framesMade = made() - madeAtMark;
            const VideoTotals d = videoTotals(pcs).since(mark);
            // Index -1 marks a message about the whole run rather than one connection.
            wire.send({{"i", -1},
                       {"type", "sent"},
                       {"seconds", double(d.atNs) / 1e9},
                       {"framesMade", framesMade},
                       {"framesEncoded", d.framesEncoded},
                       {"framesSent", d.framesSent},
                       {"bytesSent", d.bytesSent}});
            continue;
        }
        // The index comes from the wire and is checked before it selects a connection.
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
    // The player stops before the connections close, so no more frames are pushed into a source
    // whose streams are being taken down.
    camera.stop();
    for (auto& pc : pcs)
        pc->close();
    return 0;
}

// A reader thread answers offers and adds candidates while this thread waits for the first frames,
// measures a window of o.seconds and judges the result. Everything the reader looks up by index is
// filled before it starts, so the vectors never grow under it.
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

    // Hands the sender's report from the reader thread to this one. A promise takes a single
    // value, which fits the one "report" request of a run.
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
                // Stored before the offer is applied, so the start time is in place before any
                // frame of this stream can be shown.
                started[size_t(i)] = m.value("started", std::int64_t(0));
                // Applying the offer, answering it and sending the answer back follow one another
                // through callbacks. An error breaks the chain without a message; the stream then
                // shows no frame and the 20 s deadline below reports it.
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

    // One deadline for all streams together, not 20 s for each.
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

        // The shown frames are counted from the moment the sender is asked
        // to mark its counters until the moment it is asked to report them.
        const VideoTotals received0 = videoTotals(pcs);
        std::vector<std::int64_t> frames0;
        for (const auto& c : counters)
            frames0.push_back(c->frames.load());
        wire.send({{"i", -1}, {"type", "mark"}});
        const double cpu0 = cpuSeconds();
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
        // Measured rather than taken from o.seconds, because a sleep may last longer than asked.
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        const double cpu = cpuSeconds() - cpu0;
        wire.send({{"i", -1}, {"type", "report"}});
        // Read straight after the request goes out and before the statistics, whose wait of up to
        // 5 s per connection would let frames from after the window into the count.
        std::vector<std::int64_t> shown;
        for (size_t i = 0; i < counters.size(); ++i)
            shown.push_back(counters[i]->frames.load() - frames0[i]);
        const VideoTotals received = videoTotals(pcs).since(received0);
        std::int64_t decoded = 0;
        for (int i = 0; i < o.streams; ++i) {
            decoded += shown[size_t(i)];
            std::printf("stream %d: %.1f decoded frames per second\n", i, double(shown[size_t(i)]) / wall);
        }
        // Without a report within 10 s, enoughDecoded stays false and the run fails.
        if (sentReply.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
            const auto r = sentReply.get();
            const double seconds = std::max(0.001, r.value("seconds", 0.0));
            const std::int64_t framesMade = r.value("framesMade", std::int64_t(0));
            const std::int64_t framesSent = r.value("framesSent", std::int64_t(0));
            // 1,250,000 bytes in 5 s over two streams are 10,000 kbit, so 2000 kbit/s in total and
            // 1000 per stream, the unit of --kbps.
            const double kbps = double(r.value("bytesSent", std::int64_t(0))) * 8 / 1000 / seconds / o.streams;
            std::printf("sent: %.1f frames per second per stream, %.0f kbit/s per stream, %lld frames made, "
                        "%lld encoded, %lld sent\n",
                        double(framesSent) / seconds / o.streams, kbps, (long long)framesMade,
                        (long long)r.value("framesEncoded", std::int64_t(0)), (long long)framesSent);
            std::printf("received: %lld frames, %lld decoded, %lld packets lost\n",
                        (long long)received.framesReceived, (long long)received.framesDecoded,
                        (long long)received.packetsLost);
            // Uses the frames that reached the renderers, not framesDecoded from the statistics,
            // which is only printed.
            const DecodedShare share = decodedShare(decoded, framesMade);
            std::printf("decoded: %lld frames (%.0f %% of those made)\n", (long long)decoded, share.percent);
            enoughDecoded = share.enough;
            const double off = 100.0 * (kbps - o.kbps) / o.kbps;
            std::printf("bit rate: %.0f kbit/s for a target of %d kbit/s (%+.0f %%)\n", kbps, o.kbps, off);
            // For a target of 1000, 880 kbit/s is 12 % under and passes, while 1160 is 16 % over
            // and fails. With VP8 the rate is printed but not judged.
            rateHeld = o.codec != rtc::VideoCodec::H264 || std::abs(off) <= 15.0;
        } else {
            std::printf("sent: the sender did not report\n");
        }
        std::printf("receiver: %.1f %% of one core per received stream (%dx%d@%d %s, %d streams, %d s)\n",
                    100.0 * cpu / wall / o.streams, o.width, o.height, o.fps,
                    o.codec == rtc::VideoCodec::VP8 ? "VP8" : "H.264", o.streams, o.seconds);
    }
    // Sent even when no stream started, because the sender leaves its loop on this message and
    // main() waits for it to exit.
    wire.send({{"i", -1}, {"type", "quit"}});
    for (auto& pc : pcs)
        pc->close();
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown makes the reader's blocking read return, so receive() gives false and the
    // thread ends. It uses locals of this function by reference and must be joined before they are
    // destroyed.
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
        // Takes the argument after the option and moves `i` past it. Text that is not a number
        // becomes 0 through atoi, which lies below every lower bound used here, so "--fps abc" is
        // refused like a value out of range.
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
            // Reached by an unknown option and also by --codec as the last argument, with no value
            // after it.
            return false;
        }
    }
    return true;
}

} // namespace

// Exits with 0 when the receiver passes the run, 1 when it fails or cannot be set up, and 2 for
// wrong arguments.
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
    // Text still in the buffer would be copied by the fork and printed by both processes.
    std::fflush(stdout);
    // Forked before any WebRTC object exists: a child inherits only the calling thread, so an
    // engine already running would lack its own threads there. Each side then closes the end it
    // does not use, so that a read ends once the other process is gone.
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::close(fds[0]);
        const int rc = runSender(fds[1], o);
        // _exit() skips the flush of a normal exit, so the sender's CPU line would be lost when
        // the output is buffered.
        std::fflush(stdout);
        _exit(rc);
    }
    ::close(fds[1]);
    const int rc = runReceiver(fds[0], o);
    int status = 0;
    // Waits so that the sender's last output is written before the program ends. The exit code is
    // the receiver's.
    waitpid(child, &status, 0);
    return rc;
}
