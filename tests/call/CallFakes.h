/*
 * Lets call tests run without real media: the fakes write the calls they receive as short lines of
 * text, which a test then compares in order. FakeEngine is its own connection factory and keeps
 * every FakeConnection it makes, so a test reaches the newest through last(), reads its lines, and
 * runs a stored completion when the reply should come. Recorder does the same for events going the
 * other way, from the manager to its listener. Each class guards its recorded data with its own
 * mutex, so calls may come from other threads, and the reading methods return copies.
 */
#pragma once

// Recording stand-ins for the media engine, its connections and the camera,
// and a listener that records the events of the direct-call manager.

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcEnvironment.h"
#include "rtc/RtcMediaEngine.h"
#include "rtc/ShareInputProtocol.h"

#include "media/CaptureDevice.h"

#include "support/FakeScreenCapture.h"

#include "webrtc/Statistics.h"

#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <mutex>
#include <vector>

namespace calltest {

// Every call of a connection, as text, in order.
class FakeConnection final : public RtcMediaConnection {
public:
    explicit FakeConnection(std::int64_t m) : mode(m) {}

    // The completion is kept and not run, so the offer stays open until the test calls
    // offerCompletion with the result it wants.
    void offerCall(const QStringList& ice, bool dataChannel, SdpCompletion completion) override
    {
        // Two servers a and b with a data channel give "offerCall a|b 1". note() locks the same
        // mutex, which is not recursive, so it has to come before the guard below; the other way
        // round would deadlock.
        note(QStringLiteral("offerCall %1 %2").arg(ice.join('|')).arg(dataChannel));
        std::lock_guard guard(mutex);
        offerCompletion = std::move(completion);
    }
    void answerCall(const QStringList& ice) override { note(QStringLiteral("answerCall ") + ice.join('|')); }
    void prepareAnswer(const QStringList& ice) override { note(QStringLiteral("prepareAnswer ") + ice.join('|')); }
    void setRemoteSdp(const QString& sdp, const QString& type, SdpCompletion completion) override
    {
        // Writes 1 or 0 for whether a completion was passed. This must precede the move below,
        // which would leave nothing reliable to test.
        note(QStringLiteral("setRemoteSdp %1 %2 %3").arg(sdp, type).arg(bool(completion)));
        std::lock_guard guard(mutex);
        remoteCompletion = std::move(completion);
    }
    void setRemoteCandidate(const QString& c, const QString& mid, std::int32_t index) override
    {
        note(QStringLiteral("candidate %1 %2 %3").arg(c, mid).arg(index));
    }
    void setCaptureController(std::shared_ptr<RtcCaptureController>) override { note("setCaptureController"); }
    std::shared_ptr<MouseDataHandler> mouseHandler() const override { return nullptr; }
    std::optional<RtcRemoteVideoView> remoteVideoView() const override { return view; }
    void setRemoteVideoViewDelegate(std::weak_ptr<RtcRemoteVideoViewDelegate>) override { note("viewDelegate"); }
    void muteMic(bool m) override { note(QStringLiteral("muteMic %1").arg(m)); }
    void muteSpeaker(bool m) override { note(QStringLiteral("muteSpeaker %1").arg(m)); }
    void setMicrophoneIndex(std::uint32_t id) override { note(QStringLiteral("microphoneIndex %1").arg(id)); }
    void setSpeakerIndex(std::uint32_t id) override { note(QStringLiteral("speakerIndex %1").arg(id)); }
    // For example, 1280, 720, 30 and 1500 are written as "encoding 1280x720@30 1500".
    void applyVideoSenderEncoding(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t rate) override
    {
        note(QStringLiteral("encoding %1x%2@%3 %4").arg(w).arg(h).arg(fps).arg(rate));
    }
    std::optional<QString> number() const override { return num; }
    // Leaves no line in `calls`; a test reads the result back through number().
    void setNumber(const std::optional<QString>& n) override { num = n; }
    void setSyncGroup(const QString&) override {}
    void clearRemoteAudioTrack() override { note("clearRemoteAudioTrack"); }
    void clearVideoSenderEncodingMark() override { note("clearMark"); }
    void setupVideoTrackerCount(std::int32_t count) override { note(QStringLiteral("trackers %1").arg(count)); }
    void setIndex(const QString& index) override { note("index " + index); }
    void applyVideoSenderEncodings(const SenderEncodingChooser&) override { note("senderEncodings"); }
    void setVideoSenderEnabled(bool enable) override { note(QStringLiteral("senderEnabled %1").arg(enable)); }
    // Keeps the handler for the test to call, ignores the clock and writes no line.
    void setIceRestartHandler(RtcPeerConnectionClient::IceRestartHandler handler, rt::Clock*) override
    {
        std::lock_guard guard(mutex);
        iceRestartHandler = std::move(handler);
    }
    // Shares offerCompletion with offerCall(), so whichever offer came last is the one a test can
    // complete.
    void shareOfferCall(const QStringList& ice, SdpCompletion completion) override
    {
        note(QStringLiteral("shareOfferCall %1").arg(ice.join('|')));
        std::lock_guard guard(mutex);
        offerCompletion = std::move(completion);
    }
    // Answers at once with `statsReport` when one is set; counts the requests.
    void getStatisStats(RtcPeerConnectionClient::StatsCallback callback) override
    {
        // Counted even when no report is set. In that case the callback is dropped, not kept, so
        // setting statsReport later answers only later requests.
        ++statsRequests;
        if (statsReport && callback)
            callback(*statsReport);
    }
    std::optional<rtc::StatisticsReport> statsReport;
    int statsRequests = 0;
    void disconnect() override { note("disconnect"); }

    // Takes the lock itself, so a caller must not already hold it.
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
    // The prefix goes into a regular expression, so characters such as "(" or "." need escaping.
    // The anchor keeps "index" from also matching inside another line.
    QStringList callsStartingWith(const QString& prefix) const { return callList().filter(QRegularExpression("^" + prefix)); }

    const std::int64_t mode;
    // Empty until setNumber() is called, which lets a test tell a number never set from an empty
    // one.
    std::optional<QString> num;
    RtcRemoteVideoView view;
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    QStringList calls;
    SdpCompletion offerCompletion;
    RtcPeerConnectionClient::IceRestartHandler iceRestartHandler;
    SdpCompletion remoteCompletion;
};

// Must be owned by a shared_ptr, because the factory it hands out is itself through
// shared_from_this(), which throws without such an owner.
class FakeEngine final : public RtcMediaEngine, public RtcMediaConnectionFactory,
                         public std::enable_shared_from_this<FakeEngine> {
public:
    void initFieldTrialDictionary(const std::map<std::string, std::string>& trials) override
    {
        std::lock_guard guard(mutex);
        // Only the first pair in key order is written: A=1 and B=2 give "trials A=1".
        steps.push_back(trials.empty() ? std::string("trials {}")
                                       : "trials " + trials.begin()->first + "=" + trials.begin()->second);
    }
    void initializeSSL() override
    {
        std::lock_guard guard(mutex);
        steps.push_back("init");
    }
    std::shared_ptr<RtcMediaConnectionFactory> createPeerConnectionFactory() override
    {
        std::lock_guard guard(mutex);
        steps.push_back("factory");
        return shared_from_this();
    }
    std::shared_ptr<RtcMediaConnection> createConnection(std::weak_ptr<RtcPeerConnectionDelegate>, std::int64_t mode,
                                                         RtcPeerConnectionClient::ReportLog) override
    {
        std::lock_guard guard(mutex);
        // A failed creation leaves no connection behind, so last() still gives the one made before
        // it, or null.
        if (failCreate)
            return nullptr;
        // The engine keeps a share of every connection, so its lines can still be read after the
        // code under test has let go of it.
        connections.push_back(std::make_shared<FakeConnection>(mode));
        return connections.back();
    }
    std::shared_ptr<FakeConnection> last() const
    {
        std::lock_guard guard(mutex);
        return connections.empty() ? nullptr : connections.back();
    }

    mutable std::mutex mutex;
    // The set-up calls in order, so a test can check that the field trials come before the SSL
    // start and the factory after it.
    std::vector<std::string> steps;
    std::vector<std::shared_ptr<FakeConnection>> connections;
    bool failCreate = false;
};

class FakeCapture final : public RtcCameraCapture {
public:
    void setVideoTarget(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t rate) override
    {
        std::lock_guard guard(mutex);
        calls << QStringLiteral("target %1x%2@%3 %4").arg(w).arg(h).arg(fps).arg(rate);
    }
    void shareIntoCameraOutput() override
    {
        std::lock_guard guard(mutex);
        calls << "shareIntoCameraOutput";
    }
    void setMouseHandler(std::shared_ptr<MouseDataHandler>) override
    {
        std::lock_guard guard(mutex);
        calls << "mouseHandler";
    }
    void startCapture(std::shared_ptr<CaptureDevice> device) override
    {
        std::lock_guard guard(mutex);
        // A null device is written as the bare word, so a start without a camera can be told from
        // one with a named camera.
        calls << (device ? QStringLiteral("startCapture ") + device->localizedName : QStringLiteral("startCapture"));
    }
    void stopCapture() override
    {
        std::lock_guard guard(mutex);
        calls << "stopCapture";
    }
    void stopCaptureForExternalCameraFrames() override
    {
        std::lock_guard guard(mutex);
        calls << "stopCaptureForExternalCameraFrames";
    }
    void sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer>, std::int64_t ts) override
    {
        std::lock_guard guard(mutex);
        // Only the timestamp is recorded; the picture itself is neither looked at nor kept.
        calls << QStringLiteral("frame %1").arg(ts);
    }
    QWidget* view() const override { return preview; }
    void setMirror(bool mirror) override
    {
        std::lock_guard guard(mutex);
        calls << QStringLiteral("mirror %1").arg(mirror);
    }
    std::shared_ptr<RtcCaptureController> controller() const override { return nullptr; }
    // Set by the test and not owned here. It is null by default, so view() then gives no widget.
    QWidget* preview = nullptr;

    mutable std::mutex mutex;
    QStringList calls;
};

class FakeEnvironment final : public RtcEnvironment {
public:
    void report(const nlohmann::json& record) const override
    {
        std::lock_guard guard(mutex);
        // report() is const in the interface, which is why the list and its mutex are mutable.
        reports.push_back(record);
    }
    // The records reported whose "message" is `message`.
    std::vector<nlohmann::json> reported(const char* message) const
    {
        std::lock_guard guard(mutex);
        std::vector<nlohmann::json> found;
        // value() throws on anything but an object, so other records are passed over first. An
        // object without a "message" reads as having an empty one.
        for (const auto& r : reports)
            if (r.is_object() && r.value("message", std::string()) == message)
                found.push_back(r);
        return found;
    }
    AcvP2P acvP2P() const override { return p2p; }
    AcvConference acvConference() const override { return {}; }
    bool debugOSTag() const override { return false; }
    bool isPortraitCapture() const override { return false; }
    bool isBYOMCaptureDevice() const override { return false; }
    void stopBYOMCameraCapture() override {}
    void resumeRoomCameraCapture() override {}
    // Returned by acvP2P() as it stands, so a test changes the settings here before the call that
    // reads them.
    AcvP2P p2p;
    mutable std::mutex mutex;
    mutable std::vector<nlohmann::json> reports;
};

// Records every event of the manager as one line.
class Recorder final : public RTCClientProtocol, public ShareInputProtocol {
public:
    void didLoginStatusChanged(RTCLoginStatus s, RTCLoginFailure e) override
    {
        // The enum values are written as plain numbers, so reordering the enumerators would change
        // the expected lines.
        add(QStringLiteral("login %1 %2").arg(int(s)).arg(int(e)));
    }
    void didIncomingCall(const QString& n, const QString& name, const QString& avatar, bool video) override
    {
        add(QStringLiteral("incoming %1 %2 %3 %4").arg(n, name, avatar).arg(video));
    }
    void didCallAnswered(CallMediaType t) override { add("answered " + rawValue(t)); }
    void didRemoteDeviceStatusModify(std::int64_t s) override { add(QStringLiteral("device %1").arg(s)); }
    void didHangupCall() override { add("hangup"); }
    void didCallResult(CallStatusCode code, const QVariantMap& info) override
    {
        // Without a "sid" the third part is empty and the line ends in a space, which an expected
        // line must include. A "sid" that is present but empty gives "sid=", so the two cases stay
        // apart.
        add(QStringLiteral("result %1 %2 %3")
                .arg(rawValue(code))
                .arg(info.value("name").toString(), info.contains("sid") ? "sid=" + info.value("sid").toString() : ""));
    }
    void didP2PConnectionStatus(RTCConnectionStatus s, const QString& number) override
    {
        // Every status but connected is written as "disconnected".
        add(QStringLiteral("connection %1 %2").arg(s == RTCConnectionStatus::connected ? "connected" : "disconnected",
                                                    number));
    }
    void didP2PSynergy(std::optional<bool> accept) override
    {
        // Keeps the three answers apart: accepted, refused, and no value at all.
        add(QStringLiteral("synergy %1").arg(accept ? (*accept ? "true" : "false") : "nil"));
    }
    void didUserInfoChanged(const RTCUserChangeType& type) override
    {
        QString text;
        if (auto* p = std::get_if<RTCUserChangeTypeCases::joinPassword>(&type))
            text = "joinPassword " + p->password;
        else if (auto* p = std::get_if<RTCUserChangeTypeCases::nickName>(&type))
            text = "nickName " + p->nickName;
        else if (auto* p = std::get_if<RTCUserChangeTypeCases::avatarID>(&type))
            text = "avatarID " + p->avatar;
        else if (std::holds_alternative<RTCUserChangeTypeCases::exitCompany>(type))
            text = "exitCompany";
        else
            text = "password";
        add("userInfo " + text);
    }
    void didLogOff() override { add("logOff"); }
    void didRoomBookChanged() override { add("roomBookChanged"); }
    void callConnectState(RTCConnectionStatus s, const QString& number, const QString& name) override
    {
        // Starts with "share", where didP2PConnectionStatus() writes "connection", so the two
        // kinds of status cannot be confused in one list.
        add(QStringLiteral("share %1 %2 %3")
                .arg(s == RTCConnectionStatus::connected ? "connected" : "disconnected", number, name));
    }
    void beHangup() override { add("beHangup"); }
    void didShareStatus(ScreenShareCode code) override { add(QStringLiteral("shareStatus %1").arg(rawValue(code))); }
    void shareSwitchResult(bool success) override { add(QStringLiteral("switch %1").arg(success)); }
    void didUpdateMediaStats(const std::vector<MediaInfo>& rows) override
    {
        std::lock_guard guard(mutex);
        // Statistics go to a list of their own and add no line, so their arrival does not disturb
        // a comparison of the events.
        statsDeliveries.push_back(rows);
    }
    void shareP2PMediaStats(const std::vector<MediaInfo>& rows) override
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
    // Empties only the lines, for a test that wants to check the next step alone; both lists of
    // statistics keep what they have.
    void clear()
    {
        std::lock_guard guard(mutex);
        lines.clear();
    }

    mutable std::mutex mutex;
    QStringList lines;
};

} // namespace calltest
