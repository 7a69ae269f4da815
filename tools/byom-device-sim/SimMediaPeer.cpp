/*
 * Plays the device's end of a WebRTC call: it sends a steady tone and a single-colour picture,
 * negotiates the session and measures the audio it receives. SimMediaPeer forwards to a shared
 * Impl, whose engine callbacks hold weak pointers so that they do nothing to a peer that is gone.
 * Work that sends frames or touches the negotiation state is posted to the application's thread,
 * which keeps that state free of locks. A separate thread produces the media from init() until
 * shutdown(), and mutex_ guards just the stop flag between them.
 */
#include "byom-device-sim/SimMediaPeer.h"

#include "byom-device-sim/SimEvents.h"
#include "roomwire/BYOMFrame.h"
#include "tool-support/ToneMeter.h"
#include "webrtc/AudioTrack.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/PeerConnectionObserver.h"
#include "webrtc/RtpReceiver.h"
#include "webrtc/RtpTransceiver.h"
#include "webrtc/SessionAudioModule.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoSource.h"
#include "webrtc/VideoTrack.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
// 480 samples at 48000 Hz are 10 ms, the step by which pumpMedia() advances its clock; change them
// together.
constexpr int kBlock = 480;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

rtc::MediaConstraints constraints(bool video)
{
    // offer() passes false and so asks for audio alone, while answer() passes true and accepts
    // video as well.
    rtc::MediaConstraints c;
    c.mandatory["OfferToReceiveAudio"] = "true";
    c.mandatory["OfferToReceiveVideo"] = video ? "true" : "false";
    return c;
}

} // namespace

class SimMediaPeer::Impl : public rtc::PeerConnectionObserver, public std::enable_shared_from_this<Impl> {
public:
    Impl(Options options, Send send) : options_(std::move(options)), send_(std::move(send)) {}

    void init()
    {
        rtc::FactoryOptions fo;
        fo.videoCodec = rtc::VideoCodec::VP8;
        fo.defaultVideoBitrateBps = 300'000;
        fo.audioModule = audio_;
        factory_ = std::make_unique<rtc::PeerConnectionFactory>(fo);
        rtc::RtcConfiguration config;
        config.localAddresses = {"127.0.0.1"};
        pc_ = factory_->peerConnection(config, {}, weak_from_this());
        // Without a connection, pc_ stays null and the media thread is never started. The calls
        // that need pc_ check it and return.
        if (!pc_) {
            simEvent({{"event", "media_error"}, {"error", "no peer connection"}});
            return;
        }
        mic_ = factory_->audioTrack(factory_->audioSource({}), "sim-mic");
        pc_->addTrack(mic_, {"sim-stream"});
        camera_ = factory_->videoTrack(factory_->videoSource(), "sim-camera");
        pc_->addTrack(camera_, {"sim-stream"});
        // Started last, because the thread uses factory_ and its video source without any lock.
        pump_ = std::thread([this] { pumpMedia(); });
    }

    void shutdown()
    {
        {
            // The flag changes under the mutex, so the media thread cannot miss the wake-up
            // between testing it and going to sleep.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        // The thread must end before the members it uses are destroyed, and destroying a joinable
        // std::thread would terminate the program. It is not joinable if init() failed.
        if (pump_.joinable())
            pump_.join();
        if (pc_)
            pc_->close();
    }

    // Back on the thread of the link.
    void post(std::function<void(Impl&)> fn)
    {
        // Queued even when called from the application's own thread, so posted work runs in order
        // from the event loop. Work for a peer that has since been destroyed is skipped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this(), fn = std::move(fn)] {
                if (auto self = weak.lock())
                    fn(*self);
            },
            Qt::QueuedConnection);
    }

    void sendFrame(std::uint8_t type, const std::string& payload)
    {
        if (send_)
            send_(type, QByteArray::fromStdString(payload));
    }

    void offer()
    {
        if (!pc_)
            return;
        pc_->offer(constraints(false), [weak = weak_from_this()](std::optional<rtc::SessionDescription> d,
                                                                  std::string error) {
            auto self = weak.lock();
            if (!self || !d) {
                simEvent({{"event", "media_error"}, {"error", error}});
                return;
            }
            // The offer becomes the local description first and is sent only if that succeeds. The
            // SDP text is copied into the callback because d is gone by the time it may run.
            self->pc_->setLocalDescription(*d, [weak, sdp = d->sdp()](std::string error) {
                if (auto self = weak.lock())
                    self->post([sdp, error](Impl& s) {
                        if (!error.empty())
                            return simEvent({{"event", "media_error"}, {"error", error}});
                        simEvent({{"event", "sent_offer"}, {"length", sdp.size()}});
                        s.sendFrame(BYOMFrame::offerSDPDataType, sdp);
                    });
            });
        });
    }

    void answer(const std::string& offer)
    {
        if (!pc_)
            return;
        // This mode and "bad-answer" return before the engine sees the offer, so no local
        // description is set in reply to it.
        if (options_.mode == QLatin1String("never-answer")) {
            simEvent({{"event", "answer_withheld"}});
            return;
        }
        if (options_.mode == QLatin1String("bad-answer")) {
            sendFrame(BYOMFrame::answerSDPDataType, "v=0\r\nthis is no answer\r\n");
            simEvent({{"event", "sent_bad_answer"}});
            return;
        }
        auto weak = weak_from_this();
        // Three asynchronous steps follow one another: apply the offer, create an answer, apply
        // that locally. A failure in any of them prints media_error and ends the chain, so no
        // answer is sent.
        pc_->setRemoteDescription(rtc::SessionDescription(rtc::SdpType::Offer, offer), [weak](std::string error) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!error.empty())
                return simEvent({{"event", "media_error"}, {"error", error}});
            self->pc_->answer(constraints(true), [weak](std::optional<rtc::SessionDescription> d, std::string error) {
                auto self = weak.lock();
                if (!self || !d)
                    return simEvent({{"event", "media_error"}, {"error", error}});
                self->pc_->setLocalDescription(*d, [weak, sdp = d->sdp()](std::string error) {
                    if (auto self = weak.lock())
                        self->post([sdp, error](Impl& s) {
                            if (!error.empty())
                                return simEvent({{"event", "media_error"}, {"error", error}});
                            // Held rather than sent, since the answer may have to wait for the
                            // candidates; maybeSendAnswer() decides.
                            s.heldAnswer_ = sdp;
                            s.maybeSendAnswer();
                        });
                });
            });
        });
    }

    void maybeSendAnswer()
    {
        // Called when the answer is ready and again when gathering completes. With
        // earlyCandidates, whichever comes second sends it; otherwise it goes at once. Clearing
        // heldAnswer_ afterwards keeps the second call from sending it again. If two candidates
        // were sent before that, candidates_before is 2.
        if (heldAnswer_.empty() || (options_.earlyCandidates && !gatheringDone_))
            return;
        simEvent({{"event", "sent_answer"}, {"length", heldAnswer_.size()}, {"candidates_before", sentCandidates_}});
        sendFrame(BYOMFrame::answerSDPDataType, heldAnswer_);
        heldAnswer_.clear();
    }

    void onIceCandidate(const rtc::IceCandidate& c) override
    {
        post([c](Impl& s) {
            nlohmann::json j;
            // The alias form also turns the index into text: 0 is sent as "0" under
            // "sdpMLineIndex", where the other form sends the number 0 under "index".
            if (s.options_.aliasCandidateKeys)
                j = {{"candidate", c.sdp}, {"sdpMid", c.sdpMid}, {"sdpMLineIndex", std::to_string(c.sdpMLineIndex)}};
            else
                j = {{"sdp", c.sdp}, {"mid", c.sdpMid}, {"index", c.sdpMLineIndex}};
            ++s.sentCandidates_;
            s.sendFrame(BYOMFrame::candidateDataType, j.dump());
        });
    }
    void onIceGatheringChange(rtc::IceGatheringState state) override
    {
        if (state == rtc::IceGatheringState::Complete)
            post([](Impl& s) {
                s.gatheringDone_ = true;
                s.maybeSendAnswer();
            });
    }
    void onIceConnectionChange(rtc::IceConnectionState state) override
    {
        // Printed straight from the callback, as it touches no state of the peer.
        simEvent({{"event", "media_ice"}, {"state", int(state)}});
    }
    void onTrack(std::shared_ptr<rtc::RtpTransceiver> t) override
    {
        // The cast below is unchecked and relies on this test for audio. Incoming video is
        // ignored.
        if (t->mediaType() != rtc::MediaType::Audio || !t->receiver())
            return;
        auto track = std::static_pointer_cast<rtc::AudioTrack>(t->receiver()->track());
        simEvent({{"event", "receiving_audio"}});
        // The observer holds a weak pointer, because the track can keep it for longer than the
        // peer exists.
        track->setPcmObserver(
            [weak = weak_from_this()](const std::int16_t* samples, std::size_t frames, int, int channels) {
                if (auto self = weak.lock()) {
                    self->heardTone_.add(samples, frames, channels);
                    self->hearPcm(samples, frames * std::size_t(channels));
                }
            });
    }

    // The peak of what the application sends, and the tone's frequency in
    // it (0 without one), printed every half second.
    void hearPcm(const std::int16_t* samples, std::size_t count)
    {
        // Widening to int before abs() lets -32768 become 32768, which is printed as a peak of
        // 1.0; 16384 gives 0.5.
        for (std::size_t i = 0; i < count; ++i)
            heardPeak_ = std::max(heardPeak_, std::abs(int(samples[i])));
        heardSamples_ += count;
        if (heardSamples_ >= kRate / 2) {
            simEvent({{"event", "audio_level"},
                      {"peak", double(heardPeak_) / 32768.0},
                      {"tone", std::lround(heardTone_.frequency())}});
            heardSamples_ = 0;
            heardPeak_ = 0;
        }
    }

    void pumpMedia()
    {
        const std::uint8_t b = std::uint8_t(options_.color.blue()), g = std::uint8_t(options_.color.green()),
                           r = std::uint8_t(options_.color.red());
        // Four bytes per pixel in the order blue, green, red, filler: 320 x 240 x 4 is 307200
        // bytes. The picture is built once and every frame shares that buffer.
        std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = b;
            pixels[i + 1] = g;
            pixels[i + 2] = r;
            pixels[i + 3] = 255;
        }
        const std::uint8_t* planes[] = {pixels.data()};
        const int strides[] = {kWidth * 4};
        auto picture = rtc::VideoFrameBuffer::copy(rtc::PixelFormat::BGRx, kWidth, kHeight, planes, strides);
        auto next = std::chrono::steady_clock::now();
        // Counts on across blocks. A 10 ms block holds 4.4 periods of 440 Hz, so starting each
        // block at zero would break the wave at every boundary.
        std::int64_t sample = 0;
        std::vector<std::int16_t> block(kBlock);
        for (int tick = 0;; ++tick) {
            for (int i = 0; i < kBlock; ++i, ++sample)
                block[std::size_t(i)] =
                    std::int16_t(std::lround(0.5 * 32767.0 * std::sin(2 * M_PI * 440.0 * double(sample) / kRate)));
            audio_->deliverRecordedData(block.data(), kBlock, kRate, 1);
            // Every seventh tick is one picture per 70 ms, about 14 a second. The timestamp
            // follows the tick, so tick 7 is stamped 70,000,000 ns.
            if (tick % 7 == 0) {
                rtc::VideoFrame frame;
                frame.buffer = picture;
                frame.timestampNs = std::int64_t(tick) * 10'000'000;
                factory_->videoSource()->pushFrame(frame);
            }
            // The deadline advances from the previous deadline, not from the current time, so
            // delays do not add up; a late tick is followed by shorter waits until the pace is
            // regained.
            next += std::chrono::milliseconds(10);
            std::unique_lock lock(mutex_);
            // Sleeps until the deadline but wakes at once on shutdown(). The lock is held only
            // around this wait, not while media is delivered.
            if (cv_.wait_until(lock, next, [this] { return stopping_; }))
                return;
        }
    }

    // Constant after construction, which is why several threads may read it without the mutex.
    const Options options_;
    const Send send_;
    std::shared_ptr<rtc::SessionAudioModule> audio_ = std::make_shared<rtc::SessionAudioModule>();
    // Members are destroyed in reverse order, so the tracks and the connection go before the
    // factory that made them, and the audio module goes after it.
    std::unique_ptr<rtc::PeerConnectionFactory> factory_;
    std::shared_ptr<rtc::PeerConnection> pc_;
    std::shared_ptr<rtc::AudioTrack> mic_;
    std::shared_ptr<rtc::VideoTrack> camera_;
    std::thread pump_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    // The link's thread.
    std::string heldAnswer_;
    bool gatheringDone_ = false;
    int sentCandidates_ = 0;
    // The engine's audio thread.
    int heardPeak_ = 0;
    std::size_t heardSamples_ = 0;
    ToneMeter heardTone_;
};

// "answer" has no branch of its own: it is what happens when none of the other modes applies.
bool SimMediaPeer::isKnownMode(const QString& mode)
{
    return QStringList{QStringLiteral("answer"), QStringLiteral("offer-first"), QStringLiteral("never-answer"),
                       QStringLiteral("bad-answer")}
        .contains(mode);
}

SimMediaPeer::SimMediaPeer(Options options, Send send) : impl_(std::make_shared<Impl>(std::move(options), std::move(send)))
{
    // Not part of Impl's constructor, because weak_from_this() yields an empty pointer until
    // make_shared has finished.
    impl_->init();
}

SimMediaPeer::~SimMediaPeer()
{
    // Called explicitly, since a running callback may hold a shared pointer and keep Impl alive a
    // little longer. The thread is stopped and the connection closed here in any case.
    impl_->shutdown();
}

void SimMediaPeer::start()
{
    // In the other modes the peer waits for the application's offer.
    if (impl_->options_.mode == QLatin1String("offer-first"))
        impl_->offer();
}

void SimMediaPeer::handleOffer(const QString& sdp)
{
    impl_->answer(sdp.toStdString());
}

void SimMediaPeer::handleAnswer(const QString& sdp)
{
    if (!impl_->pc_)
        return;
    impl_->pc_->setRemoteDescription(rtc::SessionDescription(rtc::SdpType::Answer, sdp.toStdString()),
                                     [](std::string error) {
                                         // Printed on success too, with an empty error.
                                         simEvent({{"event", "answer_applied"}, {"error", error}});
                                     });
}

void SimMediaPeer::handleCandidate(const QString& json)
{
    const auto j = nlohmann::json::parse(json.toStdString(), nullptr, false);
    // Text that is not a JSON object is ignored without an event; fields of the wrong type are
    // reported below.
    if (!impl_->pc_ || !j.is_object())
        return;
    rtc::IceCandidate c;
    try {
        // Both spellings are read, and the first wins if both are present. The fallback is
        // evaluated in any case, so a wrong type in either one throws; an index given as the text
        // "0" ends as bad_candidate.
        c.sdp = j.value("sdp", j.value("candidate", std::string()));
        c.sdpMid = j.value("mid", j.value("sdpMid", std::string()));
        c.sdpMLineIndex = j.value("index", j.value("sdpMLineIndex", 0));
    } catch (const nlohmann::json::exception&) {
        simEvent({{"event", "bad_candidate"}});
        return;
    }
    impl_->pc_->addIceCandidate(c);
}
