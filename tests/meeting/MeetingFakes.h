#pragma once

// Recording stand-ins for the meeting manager's media engine, connections,
// camera, media-server sender, environment and listeners.

#include "meeting/MeetingDesktopCapture.h"
#include "support/FakeScreenCapture.h"
#include "meeting/SrsHttpSender.h"

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcEnvironment.h"
#include "rtc/RtcMediaEngine.h"
#include "rtc/ShareInputProtocol.h"

#include "media/CaptureDevice.h"

#include "webrtc/Statistics.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QStringList>

#include <mutex>

namespace meetingtest {

// Every call of a connection, as text, in order; the test completes offers.
class FakeConnection final : public RtcMediaConnection {
public:
    explicit FakeConnection(std::int64_t m) : mode(m) {}

    void offerCall(const QStringList& ice, bool dataChannel, SdpCompletion completion) override
    {
        note(QStringLiteral("offerCall %1 %2").arg(ice.join('|')).arg(dataChannel));
        offerCompletion = std::move(completion);
    }
    void setIceRestartHandler(RtcPeerConnectionClient::IceRestartHandler handler, rt::Clock*) override
    {
        std::lock_guard guard(mutex);
        iceRestartHandler = std::move(handler);
    }
    void shareOfferCall(const QStringList& ice, SdpCompletion completion) override
    {
        note(QStringLiteral("shareOfferCall %1").arg(ice.join('|')));
        offerCompletion = std::move(completion);
    }
    void answerCall(const QStringList&) override { note("answerCall"); }
    void prepareAnswer(const QStringList&) override { note("prepareAnswer"); }
    // Applies at once unless `refuseRemoteSdp` is set.
    void setRemoteSdp(const QString& sdp, const QString& type, SdpCompletion completion) override
    {
        note(QStringLiteral("setRemoteSdp %1 %2").arg(sdp, type));
        if (!completion)
            return;
        if (refuseRemoteSdp)
            completion(QStringLiteral("Failed to create sdp"), std::nullopt, std::nullopt, std::nullopt);
        else
            completion(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
    bool refuseRemoteSdp = false;
    void setRemoteCandidate(const QString&, const QString&, std::int32_t) override { note("candidate"); }
    void setCaptureController(std::shared_ptr<RtcCaptureController>) override { note("setCaptureController"); }
    std::shared_ptr<MouseDataHandler> mouseHandler() const override { return nullptr; }
    std::optional<RtcRemoteVideoView> remoteVideoView() const override { return std::nullopt; }
    void setRemoteVideoViewDelegate(std::weak_ptr<RtcRemoteVideoViewDelegate>) override { note("viewDelegate"); }
    void muteMic(bool m) override { note(QStringLiteral("muteMic %1").arg(m)); }
    void muteSpeaker(bool m) override { note(QStringLiteral("muteSpeaker %1").arg(m)); }
    void setMicrophoneIndex(std::uint32_t id) override { note(QStringLiteral("microphoneIndex %1").arg(id)); }
    void setSpeakerIndex(std::uint32_t id) override { note(QStringLiteral("speakerIndex %1").arg(id)); }
    void applyVideoSenderEncoding(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override
    {
        note("encoding");
    }
    std::optional<QString> number() const override { return num; }
    void setNumber(const std::optional<QString>& n) override { num = n; }
    void setSyncGroup(const QString& group) override { syncGroup = group; }
    // What its events come from: a client's address when `source` is set.
    const void* eventSource() const override { return source ? source : this; }
    const void* source = nullptr;
    void clearRemoteAudioTrack() override { note("clearRemoteAudioTrack"); }
    void disconnect() override { note("disconnect"); }
    void setupVideoTrackerCount(std::int32_t count) override { note(QStringLiteral("trackers %1").arg(count)); }
    void setIndex(const QString& index) override { note("index " + index); }
    void applyVideoSenderEncodings(const SenderEncodingChooser& choose) override
    {
        chooser = choose;
        note("senderEncodings");
    }
    void setVideoSenderEnabled(bool enable) override { note(QStringLiteral("senderEnabled %1").arg(enable)); }
    void clearVideoSenderEncodingMark() override { note("clearMark"); }
    // Answers at once with `statsReport` when one is set; counts the requests.
    void getStatisStats(RtcPeerConnectionClient::StatsCallback callback) override
    {
        ++statsRequests;
        if (statsReport && callback)
            callback(*statsReport);
    }
    std::optional<rtc::StatisticsReport> statsReport;
    int statsRequests = 0;

    // Completes the pending offer.
    void completeOffer(const QString& sdp = QStringLiteral("v=0 offer"))
    {
        if (auto c = std::exchange(offerCompletion, nullptr))
            c(std::nullopt, sdp, QStringLiteral("offer"), std::nullopt);
    }
    void failOffer()
    {
        if (auto c = std::exchange(offerCompletion, nullptr))
            c(QStringLiteral("Failed to create session description"), std::nullopt, std::nullopt, std::nullopt);
    }

    void note(const QString& line)
    {
        std::lock_guard guard(mutex);
        calls << line;
    }
    QStringList callList() const
    {
        std::lock_guard guard(mutex);
        return calls;
    }
    bool disconnected() const { return callList().contains("disconnect"); }

    const std::int64_t mode;
    std::optional<QString> num;
    QString syncGroup;
    mutable std::mutex mutex;
    QStringList calls;
    SdpCompletion offerCompletion;
    RtcPeerConnectionClient::IceRestartHandler iceRestartHandler;
    SenderEncodingChooser chooser;
};

class FakeEngine final : public RtcMediaEngine, public std::enable_shared_from_this<FakeEngine> {
public:
    class Factory final : public RtcMediaConnectionFactory {
    public:
        explicit Factory(FakeEngine* e) : engine(e) {}
        std::shared_ptr<RtcMediaConnection> createConnection(std::weak_ptr<RtcPeerConnectionDelegate>,
                                                             std::int64_t mode,
                                                             RtcPeerConnectionClient::ReportLog) override
        {
            if (engine->failCreate)
                return nullptr;
            engine->connections.push_back(std::make_shared<FakeConnection>(mode));
            return engine->connections.back();
        }
        FakeEngine* engine;
    };

    void initFieldTrialDictionary(const std::map<std::string, std::string>& trials) override
    {
        steps.push_back(trials.empty() ? std::string("trials {}")
                                       : "trials " + trials.begin()->first + "=" + trials.begin()->second);
    }
    void initializeSSL() override { steps.push_back("init"); }
    std::shared_ptr<RtcMediaConnectionFactory> createPeerConnectionFactory() override
    {
        steps.push_back("factory");
        return std::make_shared<Factory>(this);
    }
    // Connections of one mode, in creation order.
    std::vector<std::shared_ptr<FakeConnection>> ofMode(std::int64_t mode) const
    {
        std::vector<std::shared_ptr<FakeConnection>> out;
        for (const auto& c : connections)
            if (c->mode == mode)
                out.push_back(c);
        return out;
    }

    std::vector<std::string> steps;
    std::vector<std::shared_ptr<FakeConnection>> connections;
    bool failCreate = false;
};

class FakeCapture final : public RtcCameraCapture {
public:
    void setVideoTarget(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t rate) override
    {
        calls << QStringLiteral("target %1x%2@%3 %4").arg(w).arg(h).arg(fps).arg(rate);
    }
    void shareIntoCameraOutput() override { calls << "shareIntoCameraOutput"; }
    void setMouseHandler(std::shared_ptr<MouseDataHandler>) override { calls << "mouseHandler"; }
    void startCapture(std::shared_ptr<CaptureDevice> device) override
    {
        calls << (device ? QStringLiteral("startCapture ") + device->localizedName : QStringLiteral("startCapture"));
    }
    void stopCapture() override { calls << "stopCapture"; }
    void stopCaptureForExternalCameraFrames() override { calls << "stopCaptureForExternalCameraFrames"; }
    void sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer>, std::int64_t ts) override
    {
        calls << QStringLiteral("frame %1").arg(ts);
    }
    QWidget* view() const override { return preview; }
    void setMirror(bool mirror) override { calls << QStringLiteral("mirror %1").arg(mirror); }
    std::shared_ptr<RtcCaptureController> controller() const override { return nullptr; }
    QWidget* preview = nullptr;
    QStringList calls;
};

class FakeEnvironment final : public RtcEnvironment {
public:
    void report(const nlohmann::json& record) const override
    {
        std::lock_guard guard(mutex);
        reports.push_back(record);
    }
    AcvP2P acvP2P() const override { return {}; }
    AcvConference acvConference() const override { return conference; }
    bool debugOSTag() const override { return false; }
    bool isPortraitCapture() const override { return portrait; }
    bool isBYOMCaptureDevice() const override { return byom; }
    void stopBYOMCameraCapture() override { ++byomStops; }
    void resumeRoomCameraCapture() override { ++cameraResumes; }
    bool portrait = false;
    bool byom = false;
    int byomStops = 0;
    int cameraResumes = 0;
    std::vector<nlohmann::json> allReports() const
    {
        std::lock_guard guard(mutex);
        return reports;
    }
    AcvConference conference;
    mutable std::mutex mutex;
    mutable std::vector<nlohmann::json> reports;
};

// Records every request; the test answers them.
class FakeSrsHttp final : public SrsHttpSender {
public:
    struct Post {
        QUrl url;
        Headers headers;
        QByteArray body;
        int timeoutMs = 0;
        Completion done;
        nlohmann::json json() const { return nlohmann::json::parse(body.toStdString()); }
    };
    void post(const QUrl& url, const Headers& headers, const QByteArray& body, int timeoutMs,
              Completion done) override
    {
        posts.push_back({url, headers, body, timeoutMs, std::move(done)});
        if (autoFail)
            fail(posts.size() - 1);
    }
    static Reply bodyReply(const QByteArray& body, int status = 200)
    {
        Reply r;
        r.body = body;
        r.hasResponse = true;
        r.status = status;
        return r;
    }
    void answer(std::size_t i, const Reply& reply)
    {
        if (auto d = std::exchange(posts.at(i).done, nullptr))
            d(reply);
    }
    void succeed(std::size_t i, const QString& sdp = QStringLiteral("v=0 answer"))
    {
        answer(i, bodyReply(QByteArray::fromStdString(nlohmann::json{{"code", 0}, {"sdp", sdp.toStdString()}}.dump())));
    }
    void fail(std::size_t i)
    {
        Reply r;
        r.error = QStringLiteral("Connection refused");
        answer(i, r);
    }
    std::vector<Post> posts;
    bool autoFail = false;
};

using testsupport::FakeDesktopCapture;
using testsupport::FakeRecorder;

// Records every event of the manager as one line.
class Recorder final : public RTCClientProtocol, public ShareInputProtocol {
public:
    void didMediaStreamFailure(const RTCMediaStreamFailure& f) override
    {
        if (auto* a = std::get_if<RTCMediaStreamFailure::audioPull>(&f))
            add("failure audioPull " + a->nickName);
        else if (auto* v = std::get_if<RTCMediaStreamFailure::videoPull>(&f))
            add("failure videoPull " + v->nickName);
        else
            add("failure pushStream");
    }
    void didLeaveRoom(bool other) override
    {
        add(QStringLiteral("leave %1").arg(other));
        if (onLeave)
            onLeave();
    }
    std::function<void()> onLeave;
    void didShareStatus(ScreenShareCode code) override { add(QStringLiteral("share %1").arg(rawValue(code))); }
    void didMediaConnectionState(RTCConnectionStatus s, const QString& n, RTCConnectionType t) override
    {
        add(QStringLiteral("state %1 %2 %3")
                .arg(s == RTCConnectionStatus::connected ? "connected" : "disconnected", n, rawValue(t)));
        if (onConnectionState)
            onConnectionState(s, n, t);
    }
    std::function<void(RTCConnectionStatus, const QString&, RTCConnectionType)> onConnectionState;
    void shareDisconnected() override { add("shareDisconnected"); }
    void shareSwitchResult(bool ok) override { add(QStringLiteral("switch %1").arg(ok)); }
    void didWirelessShareStatus(bool ok, const WirelessShareCode& code) override
    {
        QString text = QStringLiteral("wireless %1").arg(ok);
        if (auto* c = std::get_if<WirelessShareCode::connectSuccess>(&code))
            text += " connectSuccess " + c->roomId + " " + c->roomName;
        else if (std::holds_alternative<WirelessShareCode::captureSuccess>(code))
            text += " captureSuccess";
        else if (std::holds_alternative<WirelessShareCode::captureError>(code))
            text += " captureError";
        else if (std::holds_alternative<WirelessShareCode::noExist>(code))
            text += " noExist";
        else if (std::holds_alternative<WirelessShareCode::limit>(code))
            text += " limit";
        else if (std::holds_alternative<WirelessShareCode::lock>(code))
            text += " lock";
        else if (std::holds_alternative<WirelessShareCode::other>(code))
            text += " other";
        add(text);
    }
    void didRoomStatusChange(const std::optional<MemberOperateType>& user, const std::optional<std::uint64_t>& other,
                             const QStringList& numbers) override
    {
        add(QStringLiteral("room %1 %2 [%3]")
                .arg(user ? QString::number(std::uint64_t(*user)) : "-", other ? QString::number(*other) : "-",
                     numbers.join(',')));
    }
    void didRecvMemberCommand(const QString& n, const QString& name, const QString& type, const QString& say,
                              bool isPrivate) override
    {
        add(QStringLiteral("chat %1 %2 %3 %4 %5").arg(n, name, type, say).arg(isPrivate));
    }
    void didHostControl(const QString& to, std::int64_t action) override
    {
        add(QStringLiteral("host %1 %2").arg(to).arg(action));
    }
    void didRoomClosed(const QString& room) override { add("closed " + room); }
    void didInviteJoinResult(const nlohmann::json& invitees) override
    {
        add("invited " + QString::fromStdString(invitees.dump()));
    }
    void didTemporaryCohostGranted(const QString& t) override { add("cohost granted " + t); }
    void didTemporaryCohostExpired() override { add("cohost expired"); }
    void didAcceptByOther() override { add("acceptByOther"); }
    void didRefuseByOther() override { add("refuseByOther"); }
    void didRecvRoomCommand(const std::shared_ptr<XmppInviteRoomItem>&) override { add("invitation"); }
    void shareKickout(KickoutType t) override { add(t == KickoutType::present ? "kickout present" : "kickout host"); }
    void shareMeetingEnded(const QString& room) override { add("meetingEnded " + room); }
    void didChangeAudioLevel(std::int32_t level, const QString& number, const QString& source) override
    {
        add(QStringLiteral("level %1 %2 %3").arg(level).arg(number, source));
    }

    void didUpdateMediaStats(const std::vector<MediaInfo>& rows) override
    {
        std::lock_guard guard(mutex);
        statsDeliveries.push_back(rows);
    }
    void shareRoomMediaStats(const std::vector<MediaInfo>& rows) override
    {
        std::lock_guard guard(mutex);
        shareStatsDeliveries.push_back(rows);
    }
    std::vector<std::vector<MediaInfo>> statsDeliveries;
    std::vector<std::vector<MediaInfo>> shareStatsDeliveries;

    void add(const QString& line)
    {
        std::lock_guard guard(mutex);
        lines << line;
    }
    QStringList all() const
    {
        std::lock_guard guard(mutex);
        return lines;
    }
    mutable std::mutex mutex;
    QStringList lines;
};

} // namespace meetingtest
