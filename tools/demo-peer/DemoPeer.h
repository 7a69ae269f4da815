#pragma once

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcEnvironment.h"

#include "runtime/Disposable.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CaptureDevice;
class QTimer;
class ToneMeter;
class RtcManager;
class XMPPClientPort;

// A second user of the demo service on the application's own signalling
// client and direct-call manager: it answers every direct call after a short
// ring, places one when told, and sends a moving test pattern and a tone.
// During a call it prints once a second what it hears of the other side:
//   heard <number>: frames <n> tone <hz> Hz level <db> dBFS
// (sample frames played so far, the tone's frequency, 0 without one, and the
// level of the last 200 ms). Everything runs on the main thread; manager
// events are moved there.
class DemoPeer final : public RTCClientProtocol,
                       public RtcEnvironment,
                       public std::enable_shared_from_this<DemoPeer> {
public:
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 5222;
        QString domain = QStringLiteral("localhost");
        QString serviceJid;
        QString account;
        QString password;
        int ringMs = 1000;
        // An unanswered outgoing call is given up after this long.
        int noAnswerMs = 60000;
        // A call whose connection stays lost this long is hung up.
        int connectionLostMs = 30000;
    };
    using Print = std::function<void(const QString& line)>;

    static constexpr int kVideoWidth = 640;
    static constexpr int kVideoHeight = 360;
    static constexpr int kVideoFps = 30;

    // Makes the call manager on the real media engine (loopback candidates
    // only) and a test-pattern camera.
    static std::shared_ptr<DemoPeer> create(Options options, Print print);
    ~DemoPeer() override;

    // Signs in, publishes presence and reads the own record; `done` gets the
    // failure reason, none when signed in.
    void signIn(std::function<void(std::optional<QString> failure)> done);
    // "call <number>" or "hangup".
    void command(const QString& line);
    // Ends a call in progress and signs out.
    void shutdown();
    // Called once when the signalling session closes after sign-in.
    std::function<void()> onSessionClosed;

    // The camera the manager starts: a live test pattern.
    static std::shared_ptr<CaptureDevice> testPatternCamera();

    // --- RTCClientProtocol (any thread) ---
    void didLoginStatusChanged(RTCLoginStatus status, RTCLoginFailure error) override;
    void didIncomingCall(const QString& remoteNum, const QString& nickName, const QString& avatarID,
                         bool isVideo) override;
    void didCallAnswered(CallMediaType mediaType) override;
    void didHangupCall() override;
    void didCallResult(CallStatusCode code, const QVariantMap& info) override;
    void didP2PConnectionStatus(RTCConnectionStatus status, const QString& number) override;

    // --- RtcEnvironment ---
    void report(const nlohmann::json& record) const override;
    AcvP2P acvP2P() const override;
    AcvConference acvConference() const override;
    bool debugOSTag() const override { return false; }
    // The demo peer's camera is a test pattern: never portrait, never a room
    // device, and it shares no screen into a meeting.
    bool isPortraitCapture() const override { return false; }
    bool isBYOMCaptureDevice() const override { return false; }
    void stopBYOMCameraCapture() override {}
    void resumeRoomCameraCapture() override {}

private:
    enum class Phase { signingIn, idle, ringing, dialling, inCall };

    DemoPeer(Options options, Print print);
    void onMain(std::function<void(DemoPeer&)> fn);
    void publishPresence();
    void readOwnRecord(std::function<void(std::optional<QString>)> done);
    void answer();
    void placeCall(const QString& number);
    void hangUp(const QString& why);
    // Back to idle: camera off, watches stopped.
    void endCall(const QString& why);
    void stopWatches();
    // The report of what the call brings, once a second while in a call.
    void startHearing();
    void printHeard();

    Options options_;
    Print print_;
    std::shared_ptr<XMPPClientPort> port_;
    std::shared_ptr<RtcManager> manager_;
    Phase phase_ = Phase::signingIn;
    QString peerNumber_;
    bool connected_ = false;
    std::unique_ptr<QTimer> ringTimer_;
    std::unique_ptr<QTimer> watchTimer_;
    std::unique_ptr<QTimer> hearTimer_;
    // Fed by the engine's playout thread with the call's mixed sound.
    std::shared_ptr<ToneMeter> heard_;
    rx::Disposable presence_;
};
