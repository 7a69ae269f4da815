/*
 * Runs one WebRTC call with a meeting-room device: it makes or answers SDP offers, sends
 * virtual-speaker sound out, and passes the remote picture and sound to the owner's handlers.
 * Public calls and the connection's callbacks are moved onto one serial queue, where the session
 * state lives; speaker samples instead go from the reader's thread straight into the audio module.
 * A session number, raised when a connection is created and again when it is reset, lets late
 * reports of an older connection be recognised and dropped. Remote candidates may come before the
 * remote description and are held until it is set. Tracks are looked for at several moments, so
 * binding is written to be repeated without effect.
 */
#include "room_device/BYOMWebRTCClient.h"

#include "core/Settings.h"
#include "room_device/BYOMLogText.h"
#include "room_device/BYOMRemoteAudioPath.h"
#include "room_device/BYOMRemoteVideoConversion.h"
#include "room_device/BYOMStatsDiagnosis.h"
#include "room_device/VirtualSpeakerPCMReader.h"
#include "runtime/Clock.h"
#include "runtime/SerialQueue.h"
#include "webrtc/AudioTrack.h"
#include "webrtc/DataChannel.h"
#include "webrtc/IceCandidate.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/PeerConnectionObserver.h"
#include "webrtc/RtpReceiver.h"
#include "webrtc/RtpTransceiver.h"
#include "webrtc/SessionAudioModule.h"
#include "webrtc/Statistics.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoRenderer.h"
#include "webrtc/VideoTrack.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <atomic>
#include <charconv>
#include <limits>
#include <mutex>
#include <set>

namespace {

constexpr auto kSpeakerTrackId = "zuvanor-byom-speaker";
constexpr auto kSpeakerStreamId = "zuvanor-byom-speaker-stream";
// Frames waiting on the queue beyond this are dropped at the renderer.
constexpr int kMaxQueuedFrames = 3;
constexpr rt::Millis kStatsInterval{2000};

// Characters of an SDP as the log counts them: a CR LF pair is one.
qsizetype sdpLength(const QString& sdp)
{
    // "v=0\r\ns=-\r\n" has 10 characters and 2 CR LF pairs, so it is logged as 8.
    return sdp.size() - sdp.count(QStringLiteral("\r\n"));
}

// The switch has no default; the final "?" answers a value outside the listed enumerators.
const char* pixelFormatName(rtc::PixelFormat format)
{
    switch (format) {
    case rtc::PixelFormat::I420:
        return "I420";
    case rtc::PixelFormat::NV12:
        return "NV12";
    case rtc::PixelFormat::YUY2:
        return "YUY2";
    case rtc::PixelFormat::BGRx:
        return "BGRx";
    case rtc::PixelFormat::RGBx:
        return "RGBx";
    case rtc::PixelFormat::BGRA:
        return "BGRA";
    case rtc::PixelFormat::RGBA:
        return "RGBA";
    }
    return "?";
}

// Reads an m-line index from the forms peers may send it in: an integer, a float cut toward zero,
// or a decimal string. 1, 1.9 and "+1" all give 1, while "1a", "", true and anything outside the
// 32-bit signed range give nothing.
std::optional<std::int32_t> indexValue(const nlohmann::json& v)
{
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        // Checked on the unsigned value, because a number above the signed 64-bit range turns
        // negative in n: 18446744073709551615 would read as -1 and pass the range test below.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return std::int32_t(n);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The range is tested before the cast because converting a double that does not fit an
        // int32 is undefined. Written as a negated "inside" test, it refuses NaN as well.
        if (!(d >= double(std::numeric_limits<std::int32_t>::min()) &&
              d <= double(std::numeric_limits<std::int32_t>::max())))
            return std::nullopt;
        return std::int32_t(d);
    }
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (s.empty())
            return std::nullopt;
        // A single leading sign is skipped for the digit check, and a sign with nothing behind it
        // is refused.
        std::size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
        if (start == s.size())
            return std::nullopt;
        for (std::size_t i = start; i < s.size(); ++i)
            if (s[i] < '0' || s[i] > '9')
                return std::nullopt;
        // std::from_chars accepts a leading minus but not a plus, so the plus has to go first.
        if (s[0] == '+')
            s.erase(0, 1);
        std::int32_t n = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
        // The digits are already checked, so what can still fail here is the range: "2147483648"
        // reports an error and gives nothing.
        if (r.ec != std::errc() || r.ptr != s.data() + s.size())
            return std::nullopt;
        return n;
    }
    return std::nullopt;
}

// An empty string counts as absent, so the caller goes on to its next key. A number is taken as
// its JSON text, which lets a mid sent as 0 become "0".
std::optional<std::string> textValue(const nlohmann::json& v)
{
    if (v.is_string() && !v.get<std::string>().empty())
        return v.get<std::string>();
    if (v.is_number())
        return v.dump();
    return std::nullopt;
}

} // namespace

// Accepts several spellings of the member names, tried in the order listed. The candidate text and
// the index are required; the mid may be absent and is then left empty.
std::optional<rtc::IceCandidate> BYOMWebRTCClient::parseRemoteCandidate(const QString& text)
{
    // With exceptions turned off, text that is no JSON gives a discarded value, which is not an
    // object and so ends at the next test.
    const auto value = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    // A key that is present but unreadable does not end the search: {"sdp":"","candidate":"x"}
    // yields "x", because textValue gives nothing for the empty string.
    const auto first = [&value](std::initializer_list<const char*> keys, auto read) {
        for (const char* k : keys) {
            if (auto it = value.find(k); it != value.end())
                if (auto v = read(*it))
                    return v;
        }
        // An empty optional of whatever type the reader returns; read is not called here, as
        // decltype does not evaluate its operand.
        return decltype(read(value)){};
    };
    const auto sdp = first({"sdp", "candidate"}, textValue);
    const auto mid = first({"mid", "sdpMid"}, textValue);
    const auto index = first({"index", "sdpMLineIndex", "sdpmlineindex"}, indexValue);
    if (!sdp || !index)
        return std::nullopt;
    rtc::IceCandidate c;
    c.sdp = *sdp;
    c.sdpMid = mid.value_or(std::string());
    c.sdpMLineIndex = *index;
    return c;
}

// Gives the first direction attribute found inside an audio section, for the log. "m=audio 9 ..."
// followed by "a=recvonly" gives "recvonly". Direction lines ahead of the first media line are
// passed over, since inAudio is still false there.
QString BYOMWebRTCClient::audioDirectionDescription(const QString& sdp)
{
    bool inAudio = false;
    for (QString line : sdp.split(QLatin1Char('\n'))) {
        // Splitting at LF leaves the CR of each CR LF on the line; without trimming, the exact
        // comparisons below would fail.
        line = line.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            // Port 0 is how SDP marks a media section as rejected or switched off, so its
            // direction attribute no longer matters.
            if (line.startsWith(QLatin1String("m=audio 0 ")))
                return QStringLiteral("disabled(port=0)");
            inAudio = line.startsWith(QLatin1String("m=audio "));
            continue;
        }
        if (inAudio && (line == QLatin1String("a=sendrecv") || line == QLatin1String("a=sendonly") ||
                        line == QLatin1String("a=recvonly") || line == QLatin1String("a=inactive")))
            return line.mid(2);
    }
    // An audio section without a direction attribute means sendrecv by the SDP rules, which the
    // text says. The same text is returned when there is no audio section at all.
    return QStringLiteral("未声明（按 sendrecv 处理）");
}

// Holds the session and everything the callbacks touch. It is owned through a shared_ptr so that
// callbacks can keep weak references: one that arrives after the client is gone finds nothing to
// lock and does nothing.
class BYOMWebRTCClient::Impl : public std::enable_shared_from_this<Impl> {
public:
    struct Handlers {
        TextHandler onLocalOfferSDP;
        TextHandler onLocalAnswerSDP;
        CandidateHandler onLocalCandidate;
        VideoFrameHandler onRemoteVideoFrame;
        AudioHandler onRemoteAudioPCM;
        StateHandler onStateChange;
        TextHandler onLog;
        StateHandler onVirtualSpeakerState;
    };

    // Reports of one peer connection, moved onto the queue and dropped once
    // a reset has ended its session.
    class Observer;
    class FrameRenderer;

    explicit Impl(Options options);
    void init();
    void shutdown();

    // The weak reference is locked when the work runs, not when it is queued, so waiting work does
    // not keep the object alive. While fn runs, the locked reference does.
    template <typename F>
    void run(F&& fn)
    {
        queue_.async([weak = weak_from_this(), fn = std::forward<F>(fn)]() mutable {
            if (auto self = weak.lock())
                fn(*self);
        });
    }
    // The session is compared on the queue at the moment the work runs, since a reset may be
    // queued ahead of it. From a fresh start, createOffer() resets (session 1) and connects
    // (session 2); after stop() the number is 3, and a report carrying 2 is dropped.
    template <typename F>
    void inSession(std::uint64_t session, F&& fn)
    {
        run([session, fn = std::forward<F>(fn)](Impl& self) mutable {
            if (session == self.session_ && self.pc_)
                fn(self);
        });
    }

    // Returns a copy so that the lock is released before a handler is called. A handler can then
    // call a setter without deadlocking, but a copy taken just before a change may still be called
    // after it.
    Handlers handlers() const
    {
        std::lock_guard lock(handlersMutex_);
        return handlers_;
    }
    void log(const QString& text) const;
    void state(bool ok, const QString& text) const;
    void speakerState(bool ok, const QString& text) const;

    // Operations, on the queue.
    void createOffer();
    void handleRemoteOffer(const QString& sdp);
    void handleRemoteAnswer(const QString& sdp);
    void addRemoteCandidate(const QString& json);
    void stop();
    void resetSession();

    std::shared_ptr<rtc::PeerConnection> makePeerConnection();
    void afterRemoteDescription(const QString& reason);
    void flushPendingRemoteCandidates();
    void configureRemoteAudioPlayout(const QString& reason);
    void scanRemoteTracks(const QString& reason);
    void bindTrack(const std::shared_ptr<rtc::MediaStreamTrack>& track, const QString& key, const QString& reason,
                   const QString& receiverId);
    void attachRemoteVideoTrack(const std::shared_ptr<rtc::VideoTrack>& track, const QString& key,
                                const QString& reason);
    void attachRemoteAudioTrack(const std::shared_ptr<rtc::AudioTrack>& track, const QString& key,
                                const QString& reason);
    void processRemoteVideoFrame(const rtc::VideoFrame& frame);
    void onIceState(rtc::IceConnectionState s);
    // Statistics summaries every 2 s from the first trigger of a session.
    void startStatsDiagnostics();
    void pollStats();
    void handleStatsReport(const rtc::StatisticsReport& report);
    void handleFirstPacket(const std::shared_ptr<rtc::RtpReceiver>& receiver, rtc::MediaType mediaType);
    void onConnectionState(rtc::PeerConnectionState s);

    void startVirtualSpeakerForwarding();
    void stopVirtualSpeakerForwarding();
    void injectVirtualSpeakerPCM(const float* samples, int frames, int channels, int sampleRate);

    const Options options_;
    rt::SerialQueue queue_{QStringLiteral("com.yoq.byom.webrtc-session")};
    // Guards handlers_, which the setters write from the caller's thread while the queue and the
    // speaker reader's thread read it.
    mutable std::mutex handlersMutex_;
    Handlers handlers_;

    // Serves both directions: its playout callback feeds audioPath_, and injectVirtualSpeakerPCM()
    // hands it speaker samples as if they had been recorded from a microphone.
    std::shared_ptr<rtc::SessionAudioModule> audioModule_ = std::make_shared<rtc::SessionAudioModule>();
    std::unique_ptr<rtc::PeerConnectionFactory> factory_;
    std::shared_ptr<BYOMRemoteAudioPath> audioPath_;
    std::unique_ptr<VirtualSpeakerPCMReader> speakerReader_;
    // Kept from init() because there is no session to report it to at that point;
    // startVirtualSpeakerForwarding() tells it for each connection.
    QString speakerReaderError_;
    // Reader thread between start and stop.
    std::uint64_t deliveredSpeakerPackets_ = 0;
    std::uint64_t nonSilentSpeakerPackets_ = 0;
    bool loggedNonSilentSpeakerPacket_ = false;

    // Queue only.
    std::uint64_t session_ = 0;
    std::shared_ptr<rtc::PeerConnection> pc_;
    std::shared_ptr<Observer> observer_;
    std::shared_ptr<rtc::AudioTrack> localSpeakerTrack_;
    // The renderer is kept beside its track because removing it in resetSession() needs the same
    // object that was added.
    std::vector<std::pair<std::shared_ptr<rtc::VideoTrack>, std::shared_ptr<FrameRenderer>>> remoteVideo_;
    std::vector<std::shared_ptr<rtc::AudioTrack>> remoteAudioTracks_;
    // One track is reached under several keys, such as "receiver:<id>" and "transceiver:<mid>".
    // The key sets end repeated visits early, and the track-id sets keep a track found under a new
    // key from being bound twice.
    std::set<QString> previewBindingKeys_, videoBindingKeys_, videoTrackIds_, audioBindingKeys_, audioTrackIds_,
        loggedNonMediaReceivers_, loggedMissingVideoReasons_;
    std::optional<std::uint64_t> lastVideoTimestampNs_;
    bool loggedFirstVideoFrame_ = false;
    bool loggedUnsupportedVideo_ = false;
    bool loggedPackedVideoPath_ = false;
    bool loggedI420VideoPath_ = false;
    std::uint64_t convertedVideoFrames_ = 0;
    // Candidates received before the remote description, in order of arrival.
    std::vector<rtc::IceCandidate> pendingRemoteCandidates_;
    bool hasRemoteDescription_ = false;
    bool didConfigureRemoteAudioPlayout_ = false;
    // Shared with the renderers and with each queued frame, so a frame can still count itself out
    // after its session has ended. A reset leaves it alone for that reason: frames already queued
    // will lower it themselves.
    std::shared_ptr<std::atomic<int>> queuedFrames_ = std::make_shared<std::atomic<int>>(0);
    rt::TimerHandle statsTimer_;
    BYOMStatsDiagnosis diagnosis_;
};

// Each callback copies what it needs into a closure and posts it under the session number fixed at
// construction. No session state is touched on the calling thread.
class BYOMWebRTCClient::Impl::Observer : public rtc::PeerConnectionObserver {
public:
    Observer(std::weak_ptr<Impl> impl, std::uint64_t session) : impl_(std::move(impl)), session_(session) {}

    void onSignalingChange(rtc::SignalingState s) override
    {
        post([s](Impl& c) { c.log(QStringLiteral("WebRTC signalingState=%1。").arg(int(s))); });
    }
    void onIceConnectionChange(rtc::IceConnectionState s) override
    {
        post([s](Impl& c) { c.onIceState(s); });
    }
    void onConnectionChange(rtc::PeerConnectionState s) override
    {
        post([s](Impl& c) { c.onConnectionState(s); });
    }
    void onIceGatheringChange(rtc::IceGatheringState s) override
    {
        post([s](Impl& c) { c.log(QStringLiteral("WebRTC iceGatheringState=%1。").arg(int(s))); });
    }
    void onIceCandidate(const rtc::IceCandidate& candidate) override
    {
        post([candidate](Impl& c) {
            // The handler is fetched when the report runs, so one set after gathering began still
            // gets the later candidates. An empty mid is passed on as "no mid" rather than as an
            // empty string.
            if (auto h = c.handlers().onLocalCandidate)
                h(QString::fromStdString(candidate.sdp),
                  candidate.sdpMid.empty() ? std::nullopt : std::optional(QString::fromStdString(candidate.sdpMid)),
                  candidate.sdpMLineIndex);
        });
    }
    void onDataChannel(std::shared_ptr<rtc::DataChannel> channel) override
    {
        // The label is read before posting, so the closure carries a plain string and does not
        // hold the channel.
        const QString label = channel ? QString::fromStdString(channel->label()) : QString();
        post([label](Impl& c) { c.log(QStringLiteral("WebRTC DataChannel 已打开：") + label + QStringLiteral("。")); });
    }
    // The first packets of a receiver's stream have arrived.
    void onTrack(std::shared_ptr<rtc::RtpTransceiver> t) override
    {
        post([t](Impl& c) {
            const QString mid = QString::fromStdString(t->mid());
            c.log(QStringLiteral("WebRTC transceiver 开始接收：mediaType=%1，mid=%2。").arg(int(t->mediaType())).arg(mid));
            if (auto r = t->receiver()) {
                // The key has the same form as in scanRemoteTracks(), so a later scan sees this
                // transceiver as already handled. Binding comes before handleFirstPacket(), which
                // then finds a video track bound and merely records one more key.
                c.bindTrack(r->track(), QStringLiteral("transceiver:") + mid,
                            QStringLiteral("didStartReceivingOn transceiver"), QString::fromStdString(r->receiverId()));
                c.handleFirstPacket(r, t->mediaType());
            }
        });
    }

private:
    template <typename F>
    void post(F&& fn)
    {
        if (auto impl = impl_.lock())
            impl->inSession(session_, std::forward<F>(fn));
    }
    std::weak_ptr<Impl> impl_;
    const std::uint64_t session_;
};

// Takes decoded frames on the caller's thread and passes them to processRemoteVideoFrame() on the
// queue, with a limit on how many may wait. It belongs to one session and holds the client weakly.
class BYOMWebRTCClient::Impl::FrameRenderer : public rtc::VideoRenderer {
public:
    FrameRenderer(std::weak_ptr<Impl> impl, std::uint64_t session, std::shared_ptr<std::atomic<int>> queued)
        : impl_(std::move(impl)), session_(session), queued_(std::move(queued))
    {
    }
    void setSize(int width, int height) override
    {
        if (auto impl = impl_.lock())
            impl->inSession(session_, [width, height](Impl& c) {
                c.log(QStringLiteral("[BYOMVideoFrameRenderer] 收到远端视频尺寸：%1x%2。").arg(width).arg(height));
            });
    }
    void renderFrame(const rtc::VideoFrame* frame) override
    {
        if (!frame || !frame->buffer)
            return;
        auto impl = impl_.lock();
        if (!impl)
            return;
        // exchange() lets one caller through even if two frames arrive at once. The size is logged
        // whether or not this frame is later dropped.
        if (!loggedFirst_.exchange(true)) {
            impl->inSession(session_, [w = frame->width(), h = frame->height(), r = frame->rotation](Impl& c) {
                c.log(QStringLiteral("[BYOMVideoFrameRenderer] 收到第一帧远端视频：%1x%2，rotation=%3。")
                          .arg(w)
                          .arg(h)
                          .arg(r));
            });
        }
        // A queue that falls behind loses frames here, not memory.
        if (queued_->fetch_add(1) >= kMaxQueuedFrames) {
            // With three frames waiting, fetch_add returns 3 and leaves 4; the count goes back to
            // 3 and this frame is given up. Without the undo, each drop would raise the count for
            // good and video would stop.
            queued_->fetch_sub(1);
            return;
        }
        // Queued directly and not through inSession(), because the closure has to run its first
        // line even when the session is over. The frame is copied, as the pointer belongs to the
        // caller.
        impl->queue_.async([weak = impl_, session = session_, queued = queued_, f = *frame] {
            // Counted out before the session test and before conversion. A frame of an ended
            // session thus frees its place, and the limit covers frames that wait, not the one
            // being converted.
            queued->fetch_sub(1);
            if (auto self = weak.lock(); self && self->session_ == session && self->pc_)
                self->processRemoteVideoFrame(f);
        });
    }

private:
    std::weak_ptr<Impl> impl_;
    const std::uint64_t session_;
    std::shared_ptr<std::atomic<int>> queued_;
    std::atomic<bool> loggedFirst_{false};
};

BYOMWebRTCClient::Impl::Impl(Options options) : options_(std::move(options)) {}

// Separate from the constructor because weak_from_this() gives an empty reference until the
// shared_ptr owns the object. The callbacks built here hold weak references; strong ones would
// form a cycle with the members that store them.
void BYOMWebRTCClient::Impl::init()
{
    std::weak_ptr<Impl> weak = weak_from_this();
    audioPath_ = std::make_shared<BYOMRemoteAudioPath>(
        [weak](const std::vector<float>& samples, int rate) {
            if (auto self = weak.lock())
                if (auto h = self->handlers().onRemoteAudioPCM)
                    h(samples, rate);
        },
        [weak](const QString& text) {
            if (auto self = weak.lock())
                self->log(text);
        });
    std::weak_ptr<BYOMRemoteAudioPath> path = audioPath_;
    // The module gives the rate before the channel count, while handlePlayoutPCM() takes the
    // channels first; both are integers, so a mix-up would compile.
    audioModule_->setPlayoutCallback([path](const std::int16_t* samples, std::size_t frames, int rate, int channels) {
        if (auto p = path.lock())
            p->handlePlayoutPCM(samples, int(frames), channels, rate);
    });
    rtc::FactoryOptions factoryOptions;
    factoryOptions.videoCodec = rtc::VideoCodec::VP8;
    factoryOptions.audioModule = audioModule_;
    factory_ = std::make_unique<rtc::PeerConnectionFactory>(factoryOptions);

    VirtualSpeakerPCMReaderError error;
    speakerReader_ = options_.makeSpeakerReader
                         ? options_.makeSpeakerReader(speakerReaderCapacityFrames, &error)
                         : VirtualSpeakerPCMReader::create(speakerReaderCapacityFrames, &error);
    // Failing to open the reader does not stop the client: calls still connect and receive, they
    // just have no speaker sound to send.
    if (!speakerReader_)
        speakerReaderError_ = error.description();
}

// The order matters. Handlers are cleared first so that the reset below reports nothing to an
// owner that is going away, then the session is torn down on the queue, and after that the queues
// are closed.
void BYOMWebRTCClient::Impl::shutdown()
{
    {
        std::lock_guard lock(handlersMutex_);
        handlers_ = {};
    }
    // Waits behind work already queued. If that work still creates a connection, this reset closes
    // it.
    queue_.sync([this] { resetSession(); });
    queue_.shutdown();
    audioModule_->setPlayoutCallback(nullptr);
    // Whichever thread lets go of the client last must not be one of its queues.
    audioPath_->decodeQueue().shutdown();
}

void BYOMWebRTCClient::Impl::log(const QString& text) const
{
    if (auto h = handlers().onLog)
        h(text);
}

void BYOMWebRTCClient::Impl::state(bool ok, const QString& text) const
{
    if (auto h = handlers().onStateChange)
        h(ok, text);
}

void BYOMWebRTCClient::Impl::speakerState(bool ok, const QString& text) const
{
    if (auto h = handlers().onVirtualSpeakerState)
        h(ok, text);
}

// Builds the connection with its local audio and receive-only video, and starts the audio paths.
// It returns the connection without storing it: the caller assigns pc_. On failure it returns
// null, with the session number already raised.
std::shared_ptr<rtc::PeerConnection> BYOMWebRTCClient::Impl::makePeerConnection()
{
    rtc::RtcConfiguration configuration;
    // With no STUN or TURN server configured, the addresses gathered are the machine's own.
    configuration.iceServers.clear();
    // The option given at construction wins over the setting, and without either the loopback
    // limit is off.
    if (options_.iceLoopbackOnly.value_or(Settings::byomIceLoopbackOnly().value_or(false)))
        configuration.localAddresses = {"127.0.0.1"};
    // Raised before the observer is created, which stores the number. Reports arriving while this
    // function still runs wait on the queue, so they find pc_ assigned by the time they are
    // handled.
    ++session_;
    observer_ = std::make_shared<Observer>(weak_from_this(), session_);
    auto pc = factory_->peerConnection(configuration, {}, observer_);
    if (!pc) {
        log(QStringLiteral("WebRTC PeerConnection 创建失败：缺少媒体组件。"));
        return nullptr;
    }
    // The track's sound is what the audio module is given as recorded data, so no microphone needs
    // to be opened here.
    localSpeakerTrack_ = factory_->audioTrack(factory_->audioSource({}), kSpeakerTrackId);
    localSpeakerTrack_->setEnabled(true);
    pc->addTrack(localSpeakerTrack_, {kSpeakerStreamId});
    pc->addTransceiver(rtc::MediaType::Video, rtc::TransceiverDirection::RecvOnly);
    log(QStringLiteral("已添加 Unified Plan sendrecv audio 和 recvonly video transceiver。"));
    audioPath_->activatePlayout();
    log(QStringLiteral("已激活 WebRTC ADM 远端 playout PCM 回调，用于驱动虚拟麦克风。"));
    // The reader may deliver packets before the caller has stored the connection; that does no
    // harm, as injecting them uses the audio module and not pc_.
    startVirtualSpeakerForwarding();
    return pc;
}

namespace {

rtc::MediaConstraints offerAnswerConstraints()
{
    rtc::MediaConstraints c;
    c.mandatory["OfferToReceiveAudio"] = "true";
    c.mandatory["OfferToReceiveVideo"] = "true";
    return c;
}

} // namespace

// Starts afresh: an existing connection is closed first. Creating the offer, setting it locally
// and handing it out are separate asynchronous steps, each returning through inSession(), so a
// stop() or a new offer in between ends the chain without a report.
void BYOMWebRTCClient::Impl::createOffer()
{
    resetSession();
    pc_ = makePeerConnection();
    if (!pc_)
        return;
    state(true, QStringLiteral("正在创建 WebRTC Offer"));
    // Read after makePeerConnection(), which raises it; an earlier copy would make the callbacks
    // below look outdated.
    const std::uint64_t session = session_;
    std::weak_ptr<Impl> weak = weak_from_this();
    pc_->offer(offerAnswerConstraints(), [weak, session](std::optional<rtc::SessionDescription> desc,
                                                         std::string error) {
        auto self = weak.lock();
        if (!self)
            return;
        self->inSession(session, [desc = std::move(desc), error = std::move(error), session](Impl& c) {
            if (!error.empty()) {
                const QString e = QString::fromStdString(error);
                c.state(false, QStringLiteral("创建 Offer 失败：") + e);
                c.log(QStringLiteral("创建 WebRTC Offer 失败：") + e);
                return;
            }
            if (!desc || desc->sdp().empty()) {
                c.state(false, QStringLiteral("创建 Offer 失败：SDP 为空"));
                return;
            }
            // The offer is handed to the owner after the connection has accepted it as its local
            // description, so the device is not asked to answer an offer this side could not
            // apply.
            c.pc_->setLocalDescription(*desc, [weak = c.weak_from_this(), session,
                                               sdp = QString::fromStdString(desc->sdp())](std::string error) {
                if (auto self = weak.lock())
                    self->inSession(session, [error, sdp](Impl& c) {
                        if (!error.empty()) {
                            const QString text = QStringLiteral("设置本地 Offer 失败：") + QString::fromStdString(error);
                            c.state(false, text);
                            c.log(text);
                            return;
                        }
                        c.log(QStringLiteral("已生成本地 Offer SDP，长度 %1。").arg(sdpLength(sdp)));
                        // The SDP goes to the handler first, because the state text that follows
                        // says it has been sent.
                        if (auto h = c.handlers().onLocalOfferSDP)
                            h(sdp);
                        c.state(true, QStringLiteral("已发送 WebRTC Offer，等待 Answer"));
                    });
            });
        });
    });
}

// Valid after createOffer() has made a connection; without one the answer is logged and ignored.
void BYOMWebRTCClient::Impl::handleRemoteAnswer(const QString& sdp)
{
    if (!pc_) {
        log(QStringLiteral("收到 Answer 但 PeerConnection 尚未创建，已忽略。"));
        return;
    }
    log(QStringLiteral("远端 Answer 音频方向：") + audioDirectionDescription(sdp) + QStringLiteral("。"));
    const std::uint64_t session = session_;
    pc_->setRemoteDescription(rtc::SessionDescription(rtc::SdpType::Answer, sdp.toStdString()),
                              [weak = weak_from_this(), session](std::string error) {
                                  auto self = weak.lock();
                                  if (!self)
                                      return;
                                  self->inSession(session, [error](Impl& c) {
                                      if (!error.empty()) {
                                          const QString text = QStringLiteral("设置远端 Answer 失败：") +
                                                               QString::fromStdString(error);
                                          c.state(false, text);
                                          c.log(text);
                                          return;
                                      }
                                      c.afterRemoteDescription(QStringLiteral("设置远端 Answer 后"));
                                      c.state(true, QStringLiteral("已设置远端 Answer，正在 ICE 连接"));
                                  });
                              });
}

// Applies the offer, creates an answer, sets it locally and then hands it out, each step returning
// to the queue under the same session. An error at a step is reported and leaves the connection
// open.
void BYOMWebRTCClient::Impl::handleRemoteOffer(const QString& sdp)
{
    // Unlike createOffer(), this reuses an open connection, so a renegotiation keeps its bound
    // tracks. When it has to create one it does so without a reset, which preserves candidates
    // that arrived ahead of this offer.
    if (!pc_)
        pc_ = makePeerConnection();
    if (!pc_)
        return;
    log(QStringLiteral("远端 Offer 音频方向：") + audioDirectionDescription(sdp) + QStringLiteral("。"));
    state(true, QStringLiteral("收到远端 Offer，正在生成 Answer"));
    const std::uint64_t session = session_;
    const auto fail = [](Impl& c, const QString& text) {
        c.state(false, text);
        c.log(text);
    };
    pc_->setRemoteDescription(
        rtc::SessionDescription(rtc::SdpType::Offer, sdp.toStdString()),
        [weak = weak_from_this(), session, fail](std::string error) {
            auto self = weak.lock();
            if (!self)
                return;
            self->inSession(session, [error, session, fail](Impl& c) {
                if (!error.empty()) {
                    fail(c, QStringLiteral("设置远端 Offer 失败：") + QString::fromStdString(error));
                    return;
                }
                // Held candidates are added and tracks looked up as soon as the offer is in place,
                // before the answer is requested.
                c.afterRemoteDescription(QStringLiteral("设置远端 Offer 后"));
                c.pc_->answer(offerAnswerConstraints(), [weak = c.weak_from_this(), session,
                                                         fail](std::optional<rtc::SessionDescription> desc,
                                                               std::string error) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    self->inSession(session, [desc = std::move(desc), error, session, fail](Impl& c) {
                        if (!error.empty()) {
                            fail(c, QStringLiteral("创建 Answer 失败：") + QString::fromStdString(error));
                            return;
                        }
                        if (!desc || desc->sdp().empty()) {
                            c.state(false, QStringLiteral("创建 Answer 失败：SDP 为空"));
                            return;
                        }
                        c.pc_->setLocalDescription(*desc, [weak = c.weak_from_this(), session, fail,
                                                           sdp = QString::fromStdString(desc->sdp())](
                                                              std::string error) {
                            if (auto self = weak.lock())
                                self->inSession(session, [error, sdp, fail](Impl& c) {
                                    if (!error.empty()) {
                                        fail(c, QStringLiteral("设置本地 Answer 失败：") +
                                                    QString::fromStdString(error));
                                        return;
                                    }
                                    c.log(QStringLiteral("已生成本地 Answer SDP，长度 %1。").arg(sdpLength(sdp)));
                                    if (auto h = c.handlers().onLocalAnswerSDP)
                                        h(sdp);
                                    c.state(true, QStringLiteral("已发送 WebRTC Answer"));
                                });
                        });
                    });
                });
            });
        });
}

void BYOMWebRTCClient::Impl::afterRemoteDescription(const QString& reason)
{
    // Has to be set before the flush below, which returns at once while it is false.
    hasRemoteDescription_ = true;
    configureRemoteAudioPlayout(reason);
    flushPendingRemoteCandidates();
    scanRemoteTracks(reason);
}

// Works in either order with the SDP: before the remote description the candidate is stored,
// afterwards it goes straight to the connection.
void BYOMWebRTCClient::Impl::addRemoteCandidate(const QString& json)
{
    const auto candidate = parseRemoteCandidate(json);
    if (!candidate) {
        // The text itself carries the ICE credentials' neighbours: only its size.
        log(QStringLiteral("远端 Candidate JSON 解析失败：长度 %1").arg(json.size()));
        return;
    }
    // WebRTC cannot apply a candidate before the remote description, whose media sections the mid
    // and index refer to. This also covers a candidate that comes before any connection exists.
    if (!hasRemoteDescription_) {
        pendingRemoteCandidates_.push_back(*candidate);
        log(QStringLiteral("远端 SDP 未设置，暂存 Candidate：") +
            BYOMLogText::candidateSummary(QString::fromStdString(candidate->sdp)));
        return;
    }
    if (pc_)
        pc_->addIceCandidate(*candidate);
    log(QStringLiteral("已添加远端 Candidate：mid=%1 index=%2。")
            .arg(QString::fromStdString(candidate->sdpMid))
            .arg(candidate->sdpMLineIndex));
}

void BYOMWebRTCClient::Impl::flushPendingRemoteCandidates()
{
    if (!hasRemoteDescription_)
        return;
    const auto pending = std::move(pendingRemoteCandidates_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly; leftovers would
    // be added a second time at the next flush.
    pendingRemoteCandidates_.clear();
    for (const auto& c : pending)
        if (pc_)
            pc_->addIceCandidate(c);
    if (!pending.empty())
        log(QStringLiteral("已补加暂存远端 Candidate：%1 条。").arg(pending.size()));
}

// Runs once per session. Setting the remote description normally triggers it, and the two
// "connected" reports call it again as a fallback, which does nothing once the flag is set.
void BYOMWebRTCClient::Impl::configureRemoteAudioPlayout(const QString& reason)
{
    if (didConfigureRemoteAudioPlayout_ || !pc_)
        return;
    didConfigureRemoteAudioPlayout_ = true;
    pc_->setSpeakerIndex(0);
    log(QStringLiteral("已选择 WebRTC 默认扬声器设备 index=0，启动远端音频 playout：") + reason + QStringLiteral("。"));
}

// Connected and Completed can both occur in one session. The setup is guarded against repetition,
// so the second one merely repeats the state report. States not listed are just logged.
void BYOMWebRTCClient::Impl::onIceState(rtc::IceConnectionState s)
{
    log(QStringLiteral("WebRTC iceConnectionState=%1。").arg(int(s)));
    switch (s) {
    case rtc::IceConnectionState::Connected:
    case rtc::IceConnectionState::Completed:
        state(true, QStringLiteral("WebRTC ICE 已连接"));
        configureRemoteAudioPlayout(QStringLiteral("ICE 已连接兜底"));
        scanRemoteTracks(QStringLiteral("ICE 已连接"));
        startStatsDiagnostics();
        break;
    case rtc::IceConnectionState::Failed:
        state(false, QStringLiteral("WebRTC ICE 连接失败"));
        break;
    case rtc::IceConnectionState::Disconnected:
        state(false, QStringLiteral("WebRTC ICE 已断开"));
        break;
    case rtc::IceConnectionState::Closed:
        state(false, QStringLiteral("WebRTC 已关闭"));
        break;
    default:
        break;
    }
}

// The same steps as for the ICE state, taken from the connection's overall state. Both report to
// the same handler, so an owner can receive two positive or two negative reports for one change.
void BYOMWebRTCClient::Impl::onConnectionState(rtc::PeerConnectionState s)
{
    log(QStringLiteral("WebRTC peerConnectionState=%1。").arg(int(s)));
    switch (s) {
    case rtc::PeerConnectionState::Connected:
        state(true, QStringLiteral("WebRTC PeerConnection 已连接"));
        configureRemoteAudioPlayout(QStringLiteral("PeerConnection 已连接兜底"));
        scanRemoteTracks(QStringLiteral("PeerConnection 已连接"));
        startStatsDiagnostics();
        break;
    case rtc::PeerConnectionState::Disconnected:
        state(false, QStringLiteral("WebRTC PeerConnection 已断开"));
        break;
    case rtc::PeerConnectionState::Failed:
        state(false, QStringLiteral("WebRTC PeerConnection 失败"));
        break;
    case rtc::PeerConnectionState::Closed:
        state(false, QStringLiteral("WebRTC PeerConnection 已关闭"));
        break;
    default:
        break;
    }
}

// Looks through the receivers and then the transceivers, and binds whatever tracks exist by now.
// With Unified Plan a track shows up in both lists, so the same one is usually offered twice, and
// the attach methods sort that out.
void BYOMWebRTCClient::Impl::scanRemoteTracks(const QString& reason)
{
    if (!pc_)
        return;
    bool sawVideo = false;
    const auto receivers = pc_->receivers();
    for (const auto& r : receivers) {
        const auto track = r->track();
        if (!track)
            continue;
        const QString id = QString::fromStdString(r->receiverId());
        sawVideo |= track->kind() == rtc::MediaType::Video;
        bindTrack(track, QStringLiteral("receiver:") + id, reason + QStringLiteral(" / receiver=") + id, id);
    }
    const auto transceivers = pc_->transceivers();
    for (const auto& t : transceivers) {
        const auto r = t->receiver();
        const auto track = r ? r->track() : nullptr;
        if (!track)
            continue;
        const QString mid = QString::fromStdString(t->mid());
        const bool video = track->kind() == rtc::MediaType::Video;
        sawVideo |= video;
        bindTrack(track, QStringLiteral("transceiver:") + mid,
                  reason + (video ? QStringLiteral(" / video transceiver mid=") : QStringLiteral(" / audio transceiver mid=")) +
                      mid,
                  QString::fromStdString(r->receiverId()));
    }
    // Logged once per reason and session: the statistics poll scans with the same reason each time
    // and would otherwise repeat this line every two seconds.
    if (!sawVideo && loggedMissingVideoReasons_.insert(reason).second)
        log(reason + QStringLiteral("：暂未扫描到远端视频 track，receivers=%1，transceivers=%2。")
                         .arg(receivers.size())
                         .arg(transceivers.size()));
}

// The track's kind picks the cast, which is unchecked. receiverId serves to log a track that is
// neither video nor audio once per receiver.
void BYOMWebRTCClient::Impl::bindTrack(const std::shared_ptr<rtc::MediaStreamTrack>& track, const QString& key,
                                       const QString& reason, const QString& receiverId)
{
    if (!track)
        return;
    switch (track->kind()) {
    case rtc::MediaType::Video:
        attachRemoteVideoTrack(std::static_pointer_cast<rtc::VideoTrack>(track), key, reason);
        break;
    case rtc::MediaType::Audio:
        attachRemoteAudioTrack(std::static_pointer_cast<rtc::AudioTrack>(track), key, reason);
        break;
    default:
        if (loggedNonMediaReceivers_.insert(receiverId).second)
            log(reason + QStringLiteral("：receiver=") + receiverId + QStringLiteral(" 当前 track kind=data。"));
        break;
    }
}

// Gives each track one renderer. If track "v1" is found as "receiver:r1" it gets the renderer;
// found again as "transceiver:0" it has that key recorded and logged; further visits under either
// key return at once.
void BYOMWebRTCClient::Impl::attachRemoteVideoTrack(const std::shared_ptr<rtc::VideoTrack>& track, const QString& key,
                                                    const QString& reason)
{
    if (videoBindingKeys_.count(key))
        return;
    const QString id = QString::fromStdString(track->trackId());
    if (videoTrackIds_.count(id)) {
        videoBindingKeys_.insert(key);
        log(QStringLiteral("远端视频轨道已绑定，跳过重复 renderer：trackId=") + id + QStringLiteral("，reason=") + reason +
            QStringLiteral("。"));
        return;
    }
    if (!track->isEnabled())
        track->setEnabled(true);
    log(QStringLiteral("正在绑定远端视频轨道：trackId=") + id + QStringLiteral("，isEnabled=") +
        (track->isEnabled() ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("，reason=") + reason +
        QStringLiteral("。"));
    // Carries the current session number, so frames still under way when the session ends are
    // dropped on the queue.
    auto renderer = std::make_shared<FrameRenderer>(weak_from_this(), session_, queuedFrames_);
    remoteVideo_.emplace_back(track, renderer);
    videoBindingKeys_.insert(key);
    videoTrackIds_.insert(id);
    track->addRenderer(renderer);
    log(QStringLiteral("远端视频 renderer 已添加到 track：bindingKey=") + key + QStringLiteral("。"));
    // There is no native preview view on this platform.
    if (previewBindingKeys_.insert(key).second)
        log(QStringLiteral("当前环境不可用 RTCMTLNSVideoView，无法进行原生预览验证。"));
    state(true, QStringLiteral("已绑定远端视频轨道"));
    // Diagnostics may therefore begin before ICE is connected, which helps when a track exists but
    // no media arrives.
    startStatsDiagnostics();
}

// Called from several triggers; the first starts the timer and later ones return while it is
// active. resetSession() cancels it, so the next session can start its own.
void BYOMWebRTCClient::Impl::startStatsDiagnostics()
{
    if (statsTimer_.isActive())
        return;
    std::weak_ptr<Impl> weak = weak_from_this();
    statsTimer_ = rt::every(
        kStatsInterval, nullptr,
        [weak] {
            // The timer callback just queues the poll, because the session state may be used on
            // the queue alone. A tick left over from before a reset finds pc_ null, or polls the
            // connection that replaced it.
            if (auto self = weak.lock())
                self->run([](Impl& c) { c.pollStats(); });
        },
        kStatsInterval);
    log(QStringLiteral("已启动 WebRTC stats 诊断。"));
}

void BYOMWebRTCClient::Impl::pollStats()
{
    if (!pc_)
        return;
    // Scanning on each poll catches tracks that appeared after the last state change.
    scanRemoteTracks(QStringLiteral("stats 诊断轮询"));
    const std::uint64_t session = session_;
    std::weak_ptr<Impl> weak = weak_from_this();
    pc_->statistics([weak, session](const rtc::StatisticsReport& report) {
        // The report comes by reference, so it is copied into the closure that handles it later on
        // the queue.
        if (auto self = weak.lock())
            self->inSession(session, [report](Impl& c) { c.handleStatsReport(report); });
    });
}

// diagnosis_ is kept between polls and reset with the session. The playout packet count is passed
// along so that received audio can be set against what was actually played.
void BYOMWebRTCClient::Impl::handleStatsReport(const rtc::StatisticsReport& report)
{
    for (const QString& line : diagnosis_.handleReport(report, audioPath_->playoutPacketCount()))
        log(line);
}

void BYOMWebRTCClient::Impl::handleFirstPacket(const std::shared_ptr<rtc::RtpReceiver>& receiver,
                                               rtc::MediaType mediaType)
{
    const QString id = QString::fromStdString(receiver->receiverId());
    log(QStringLiteral("WebRTC receiver 收到首个 RTP 包：receiver=") + id + QStringLiteral("，mediaType=") +
        QString::number(int(mediaType)) + QStringLiteral("。"));
    const auto track = receiver->track();
    // Both the reported type and the track's kind have to be video, as the cast below is
    // unchecked. Audio is not handled here because bindTrack() has already attached it.
    if (mediaType == rtc::MediaType::Video && track && track->kind() == rtc::MediaType::Video)
        attachRemoteVideoTrack(std::static_pointer_cast<rtc::VideoTrack>(track),
                               QStringLiteral("receiver-first-packet:") + id, QStringLiteral("receiver 首个视频 RTP"));
}

// Taps the decoded samples of the track itself and passes them to audioPath_. Repeats are handled
// as for video, except that a known track under a new key is recorded without a log line.
void BYOMWebRTCClient::Impl::attachRemoteAudioTrack(const std::shared_ptr<rtc::AudioTrack>& track, const QString& key,
                                                    const QString& reason)
{
    if (audioBindingKeys_.count(key))
        return;
    const QString id = QString::fromStdString(track->trackId());
    if (audioTrackIds_.count(id)) {
        audioBindingKeys_.insert(key);
        return;
    }
    if (!track->isEnabled())
        track->setEnabled(true);
    std::weak_ptr<BYOMRemoteAudioPath> path = audioPath_;
    // The observer holds the audio path weakly, so a track that outlives the client does not keep
    // it alive. The track is stored below so that resetSession() can take the observer off again.
    track->setPcmObserver([path](const std::int16_t* samples, std::size_t frames, int rate, int channels) {
        if (auto p = path.lock())
            p->deliverTrackPCM(samples, 16, rate, channels, int(frames));
    });
    remoteAudioTracks_.push_back(track);
    audioBindingKeys_.insert(key);
    audioTrackIds_.insert(id);
    log(QStringLiteral("已绑定远端音轨解码 PCM：trackId=") + id + QStringLiteral("，reason=") + reason +
        QStringLiteral("；ADM playout 仅保留为启动兜底。"));
}

// Converts one frame to BGRA and gives it to the owner's handler, on the queue. The flags keep
// messages that would apply to each frame down to one line.
void BYOMWebRTCClient::Impl::processRemoteVideoFrame(const rtc::VideoFrame& frame)
{
    // A negative timestamp is turned into 0, since a direct cast would make it a huge value.
    const std::uint64_t timestamp = frame.timestampNs < 0 ? 0 : std::uint64_t(frame.timestampNs);
    // Skips a frame delivered twice in a row. Just the previous timestamp is compared, so a frame
    // with an earlier time still passes.
    if (lastVideoTimestampNs_ && *lastVideoTimestampNs_ == timestamp)
        return;
    lastVideoTimestampNs_ = timestamp;
    if (!loggedFirstVideoFrame_) {
        loggedFirstVideoFrame_ = true;
        log(QStringLiteral("收到第一帧远端视频：%1x%2，rotation=%3，buffer=%4。")
                .arg(frame.width())
                .arg(frame.height())
                .arg(frame.rotation)
                .arg(QString::fromLatin1(pixelFormatName(frame.buffer->format()))));
    }
    BYOMRemoteVideoConversion::Path path = BYOMRemoteVideoConversion::Path::packed;
    const auto bgra = BYOMRemoteVideoConversion::toBGRA(frame, &path);
    // A frame that cannot be converted is dropped and the stream goes on; its timestamp has
    // already been stored, so a repeat of it is skipped too.
    if (!bgra) {
        if (!loggedUnsupportedVideo_) {
            loggedUnsupportedVideo_ = true;
            log(QStringLiteral("远端视频帧无法转换为 BGRA CVPixelBuffer，暂不能直接输出到虚拟摄像头。"));
        }
        return;
    }
    if (path == BYOMRemoteVideoConversion::Path::packed && !loggedPackedVideoPath_) {
        loggedPackedVideoPath_ = true;
        log(QStringLiteral("远端视频使用 CoreImage 快速路径输出，rotation=%1，输出尺寸按实际采集方向保留。")
                .arg(frame.rotation));
    } else if (path == BYOMRemoteVideoConversion::Path::i420 && !loggedI420VideoPath_) {
        loggedI420VideoPath_ = true;
        log(QStringLiteral("远端视频使用 I420 兜底转换路径，可能增加延迟。"));
    }
    // The handler runs right here on the queue. While it is busy, new frames pile up to
    // kMaxQueuedFrames and the renderer then drops the rest, so a slow handler costs frames rather
    // than delay.
    if (auto h = handlers().onRemoteVideoFrame)
        h(*bgra, timestamp);
    ++convertedVideoFrames_;
    // Counts converted frames, so lines appear at frames 1, 300, 600 and so on.
    if (convertedVideoFrames_ == 1)
        log(QStringLiteral("第一帧远端视频已转换为 BGRA PixelBuffer：%1x%2。").arg(bgra->width()).arg(bgra->height()));
    else if (convertedVideoFrames_ % 300 == 0)
        log(QStringLiteral("远端视频持续输出中：已转换 %1 帧。").arg(convertedVideoFrames_));
}

// Without a reader this reports the stored error and returns, and the connection goes on without
// outgoing sound.
void BYOMWebRTCClient::Impl::startVirtualSpeakerForwarding()
{
    if (!speakerReader_) {
        const QString text =
            speakerReaderError_.isEmpty() ? QStringLiteral("虚拟扬声器共享通道不可用") : speakerReaderError_;
        log(text);
        speakerState(false, text);
        return;
    }
    // The counters are set before start(), because from then on the reader's thread uses them
    // without a lock.
    deliveredSpeakerPackets_ = 0;
    nonSilentSpeakerPackets_ = 0;
    loggedNonSilentSpeakerPacket_ = false;
    speakerReader_->start([weak = weak_from_this()](const float* samples, int frames, int channels, int rate) {
        if (auto self = weak.lock())
            self->injectVirtualSpeakerPCM(samples, frames, channels, rate);
    });
    // Success here means the reader is running, not that sound has arrived;
    // injectVirtualSpeakerPCM() reports again with the first packet.
    speakerState(true, QStringLiteral("等待会议 App 向虚拟扬声器播放音频"));
}

void BYOMWebRTCClient::Impl::stopVirtualSpeakerForwarding()
{
    // Stopped before the counters are cleared, since the reader's thread owns them while it runs.
    if (speakerReader_)
        speakerReader_->stop();
    deliveredSpeakerPackets_ = 0;
    nonSilentSpeakerPackets_ = 0;
    loggedNonSilentSpeakerPacket_ = false;
    // Reported on each reset, even when nothing was forwarding. An owner calling createOffer()
    // therefore sees "stopped" first and then the report of the new start.
    speakerState(false, QStringLiteral("虚拟扬声器音频转发已停止"));
}

// Runs on the reader's thread: it turns one packet of float samples into 16-bit ones and hands
// them to the audio module. Silent packets are sent too; the peak affects the log and the
// counters, not the delivery.
void BYOMWebRTCClient::Impl::injectVirtualSpeakerPCM(const float* samples, int frames, int channels, int sampleRate)
{
    // Beyond a second of 8 channels a packet is not one of the reader's.
    if (!samples || frames < 1 || frames > 48000 || channels < 1 || channels > 8 || sampleRate < 1)
        return;
    // Samples are interleaved, so 480 frames of 2 channels make 960 values. The limits above keep
    // this at 384000 or less.
    const std::size_t count = std::size_t(frames) * std::size_t(channels);
    std::vector<std::int16_t> pcm(count);
    const float peak = speakerSamplesToInt16(samples, count, pcm.data());
    audioModule_->deliverRecordedData(pcm.data(), std::size_t(frames), sampleRate, channels);
    ++deliveredSpeakerPackets_;
    // Full scale is 1.0, so this threshold is about 3 steps of a 16-bit sample; anything at or
    // below it counts as silence.
    if (peak > 0.0001f) {
        ++nonSilentSpeakerPackets_;
        if (!loggedNonSilentSpeakerPacket_) {
            loggedNonSilentSpeakerPacket_ = true;
            log(QStringLiteral("已从 ZUVANOR BYOM Audio 读到首包非静音 PCM：peak=") + shortestFloatText(peak) +
                QStringLiteral("。"));
        }
    }
    // The first packet changes the owner's state from waiting to sending. After that a line is
    // logged at packets 500, 1000 and so on.
    if (deliveredSpeakerPackets_ == 1) {
        log(QStringLiteral("虚拟扬声器首包 PCM 已注入 WebRTC：Int16 interleaved，%1 帧，%2 声道，%3 Hz。")
                .arg(frames)
                .arg(channels)
                .arg(sampleRate));
        speakerState(true, QStringLiteral("正在把虚拟扬声器音频发送到远端"));
    } else if (deliveredSpeakerPackets_ % 500 == 0) {
        log(QStringLiteral("虚拟扬声器持续发送中：总包数=%1，非静音包数=%2，当前 peak=")
                .arg(deliveredSpeakerPackets_)
                .arg(nonSilentSpeakerPackets_) +
            shortestFloatText(peak) + QStringLiteral("。"));
    }
}

// The state is reported after the teardown, so an owner that reacts to it by starting again has
// its call queued behind a finished reset.
void BYOMWebRTCClient::Impl::stop()
{
    resetSession();
    state(false, QStringLiteral("WebRTC 已停止"));
}

// Brings the session back to its starting point and can be run with no connection open. Sources of
// new work are stopped first, then the tracks are detached, then the connection is closed, and the
// bookkeeping is cleared at the end.
void BYOMWebRTCClient::Impl::resetSession()
{
    statsTimer_.cancel();
    statsTimer_ = {};
    diagnosis_.reset();
    audioPath_->pausePlayout();
    log(QStringLiteral("已暂停 WebRTC ADM 远端 playout PCM 回调。"));
    // Ends speaker input before the connection it feeds is closed.
    stopVirtualSpeakerForwarding();
    // Observers and renderers come off while the tracks and the connection still exist. The lists
    // that drive this are cleared further down, so the order cannot be swapped.
    for (const auto& track : remoteAudioTracks_)
        track->setPcmObserver(nullptr);
    for (const auto& [track, renderer] : remoteVideo_)
        track->removeRenderer(renderer);
    if (pc_)
        pc_->close();
    pc_.reset();
    observer_.reset();
    localSpeakerTrack_.reset();
    // Reports already queued, including those that close() itself caused, carry the old number and
    // are dropped. Testing pc_ alone would not do, because createOffer() stores a new connection
    // right after this.
    ++session_;
    remoteVideo_.clear();
    remoteAudioTracks_.clear();
    // Keys and ids may come back in the next connection, a mid of "0" for example; left in place,
    // they would make its tracks look bound already.
    for (auto* set : {&previewBindingKeys_, &videoBindingKeys_, &videoTrackIds_, &audioBindingKeys_, &audioTrackIds_,
                      &loggedNonMediaReceivers_, &loggedMissingVideoReasons_})
        set->clear();
    lastVideoTimestampNs_.reset();
    loggedFirstVideoFrame_ = false;
    loggedUnsupportedVideo_ = false;
    convertedVideoFrames_ = 0;
    // Candidates belong to the exchange they came with, so those still waiting are discarded with
    // it.
    pendingRemoteCandidates_.clear();
    hasRemoteDescription_ = false;
    audioPath_->reset();
    didConfigureRemoteAudioPlayout_ = false;
}

BYOMWebRTCClient::BYOMWebRTCClient() : BYOMWebRTCClient(Options{}) {}

// init() follows once the shared_ptr exists, as the callbacks it installs need a weak reference to
// the object.
BYOMWebRTCClient::BYOMWebRTCClient(Options options) : impl_(std::make_shared<Impl>(std::move(options)))
{
    impl_->init();
}

BYOMWebRTCClient::~BYOMWebRTCClient()
{
    // Blocks until the work queued earlier and the final reset have run; after that the handlers
    // are no longer called by this client's queue.
    impl_->shutdown();
}

// Generates one setter per handler. The new handler is stored under the lock and used from the
// next report on; an empty one switches that report off, as each caller tests it before the call.
#define ZT_BYOM_RTC_SETTER(name, field, type)                                                                          \
    void BYOMWebRTCClient::name(type handler)                                                                          \
    {                                                                                                                  \
        std::lock_guard lock(impl_->handlersMutex_);                                                                   \
        impl_->handlers_.field = std::move(handler);                                                                   \
    }
ZT_BYOM_RTC_SETTER(setOnLocalOfferSDP, onLocalOfferSDP, TextHandler)
ZT_BYOM_RTC_SETTER(setOnLocalAnswerSDP, onLocalAnswerSDP, TextHandler)
ZT_BYOM_RTC_SETTER(setOnLocalCandidate, onLocalCandidate, CandidateHandler)
ZT_BYOM_RTC_SETTER(setOnRemoteVideoFrame, onRemoteVideoFrame, VideoFrameHandler)
ZT_BYOM_RTC_SETTER(setOnRemoteAudioPCM, onRemoteAudioPCM, AudioHandler)
ZT_BYOM_RTC_SETTER(setOnStateChange, onStateChange, StateHandler)
ZT_BYOM_RTC_SETTER(setOnLog, onLog, TextHandler)
ZT_BYOM_RTC_SETTER(setOnVirtualSpeakerState, onVirtualSpeakerState, StateHandler)
#undef ZT_BYOM_RTC_SETTER

void BYOMWebRTCClient::createOffer()
{
    // The public operations return at once and run in call order; their outcome arrives through
    // the handlers. Arguments are captured by value, since the caller's strings may be gone by
    // then.
    impl_->run([](Impl& c) { c.createOffer(); });
}

void BYOMWebRTCClient::handleRemoteOffer(const QString& sdp)
{
    impl_->run([sdp](Impl& c) { c.handleRemoteOffer(sdp); });
}

void BYOMWebRTCClient::handleRemoteAnswer(const QString& sdp)
{
    impl_->run([sdp](Impl& c) { c.handleRemoteAnswer(sdp); });
}

void BYOMWebRTCClient::addRemoteCandidate(const QString& json)
{
    impl_->run([json](Impl& c) { c.addRemoteCandidate(json); });
}

void BYOMWebRTCClient::stop()
{
    impl_->run([](Impl& c) { c.stop(); });
}

void BYOMWebRTCClient::waitForIdle()
{
    // Returns once the work queued before it has run. Offer and answer steps still pending inside
    // WebRTC queue their results later and are not waited for.
    impl_->queue_.sync([] {});
}
