#pragma once

// Both managers as the facade sees them: they record their calls in the
// shared log ("p2p ..." and "room ..."), keep scriptable state and raise
// events on their own listener sets as the real managers do.

#include "rtc/MultiDelegateSet.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcManagerPort.h"
#include "rtc/RtcRoomManagerPort.h"
#include "rtc/ScreenCapturePath.h"
#include "rtc/ShareInputProtocol.h"
#include "support/CallLog.h"
#include "support/FakeScreenCapture.h"

#include "media/AudioDeviceChoice.h"
#include "media/CaptureDevice.h"
#include "media/CaptureDeviceProvider.h"
#include "signalling/models/Participants.h"
#include "signalling/models/XmppUserItem.h"

#include <QWidget>

#include "runtime/Subjects.h"

#include <memory>
#include <mutex>

namespace rtctest {

using testsupport::FakeRecorder;

// The camera list, scripted.
class FakeCameras final : public CaptureDeviceProvider {
public:
    // The list is copied but the devices in it are shared: editing a device changes it for earlier
    // callers too, while adding or removing one shows only in the next call.
    std::vector<std::shared_ptr<CaptureDevice>> captureDevices() override { return devices; }

    static std::shared_ptr<CaptureDevice> camera(const QString& name, int width = 1280, int height = 720)
    {
        // The name doubles as the unique id, so two cameras in one list need different names. Each
        // gets a single format, 1280 by 720 unless the test asks for another size.
        auto device = std::make_shared<CaptureDevice>();
        device->uniqueID = name;
        device->localizedName = name;
        device->formats.push_back(CaptureDeviceFormat{width, height, QStringLiteral("YUY2"), {}});
        return device;
    }

    std::vector<std::shared_ptr<CaptureDevice>> devices;
};

// The process's device choice, as log lines ("choice microphone 3").
class FakeAudioChoice final : public AudioDeviceChoice {
public:
    explicit FakeAudioChoice(std::shared_ptr<testsupport::CallLog> log) : log_(std::move(log)) {}
    void chooseMicrophone(std::uint32_t id) override { log_->add(QStringLiteral("choice microphone %1").arg(id)); }
    void chooseSpeaker(std::uint32_t id) override { log_->add(QStringLiteral("choice speaker %1").arg(id)); }

private:
    std::shared_ptr<testsupport::CallLog> log_;
};

// What both fakes share: the log, the listener set and the presence.
template <class Port>
class FakeManagerBase : public Port {
public:
    FakeManagerBase(QString name, std::shared_ptr<testsupport::CallLog> log, RTCPresenceStatus initial)
        : presence(initial), name_(std::move(name)), log_(std::move(log))
    {
    }

    void setXmppClient(std::shared_ptr<XMPPClientPort> client) override
    {
        note("setXmppClient");
        xmppClient = std::move(client);
    }
    void setEnvironment(std::weak_ptr<RtcEnvironment> env) override
    {
        note("setEnvironment");
        // Held weakly, as is the share delegate, so someone else must keep the object alive; the
        // XMPP client above is held strongly.
        environment = std::move(env);
    }
    void registerXmppCallbacks() override { note("registerXmppCallbacks"); }
    void removeXmppCallbacks() override { note("removeXmppCallbacks"); }
    void addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override
    {
        note("addDelegate");
        // The note is written before the lock is taken, so the log is not touched while the
        // listener set is held.
        std::lock_guard guard(lock);
        delegates.add(delegate);
    }
    void removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override
    {
        note("removeDelegate");
        std::lock_guard guard(lock);
        delegates.remove(delegate);
    }
    void setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate) override
    {
        note("setShareDelegate");
        shareDelegate = delegate;
    }
    void setDebugOSTag(bool tag) override { note(tag ? "setDebugOSTag true" : "setDebugOSTag false"); }
    rx::Observable<RTCPresenceStatus> presenceSubject() const override { return presence.asObservable(); }
    std::optional<QString> sid() const override { return sidValue; }
    void startMediaStats(bool start) override { note(start ? "startMediaStats true" : "startMediaStats false"); }

    // Devices.
    bool muteSpeaker() const override { return muteSpeakerValue; }
    bool muteMic() const override { return muteMicValue; }
    void setMuteSpeaker(bool mute) override
    {
        // A bool goes through arg as a number, so muting logs "muteSpeaker 1" and unmuting
        // "muteSpeaker 0"; setDebugOSTag and startMediaStats spell out true and false.
        note(QStringLiteral("muteSpeaker %1").arg(mute));
        muteSpeakerValue = mute;
    }
    void setMuteMic(bool mute) override
    {
        note(QStringLiteral("muteMic %1").arg(mute));
        muteMicValue = mute;
    }
    // Only noted: muteVideo() of the room fake answers from muteVideoValue, which the test sets
    // itself.
    void setMuteVideo(bool mute) override { note(QStringLiteral("muteVideo %1").arg(mute)); }
    void setSpeakerIndex(std::uint32_t id) override { note(QStringLiteral("speakerIndex %1").arg(id)); }
    void setMicrophoneIndex(std::uint32_t id) override { note(QStringLiteral("microphoneIndex %1").arg(id)); }
    void stopCapture() override { note("stopCapture"); }
    void startCapture(std::shared_ptr<CaptureDevice> device) override
    {
        // A null device is allowed and leaves the bare word; a camera named Cam gives
        // "startCapture Cam".
        note(device ? QStringLiteral("startCapture ") + device->localizedName : QStringLiteral("startCapture"));
    }
    QWidget* localVideoView() const override { return previewView; }
    void setLocalVideoMirror(bool mirror) override { note(QStringLiteral("mirror %1").arg(mirror)); }
    void shutdownMedia() override { note("shutdownMedia"); }

    bool muteSpeakerValue = false;
    bool muteMicValue = false;
    QWidget* previewView = nullptr;

    // Raises one event on this manager's listeners.
    template <class Event>
    void raise(Event&& event)
    {
        // The mutex is handed over unlocked together with the set. It is not recursive, so a
        // caller must not hold it here.
        notifyDelegates<RTCClientProtocol>(lock, delegates, std::forward<Event>(event));
    }
    std::size_t delegateCount()
    {
        std::lock_guard guard(lock);
        return delegates.count();
    }

    std::shared_ptr<XMPPClientPort> xmppClient;
    std::weak_ptr<RtcEnvironment> environment;
    std::weak_ptr<ShareInputProtocol> shareDelegate;
    std::optional<QString> sidValue;
    // A test moves the state with presence.accept(); of the commands only the room's resetStatus
    // does so itself.
    rx::Relay<RTCPresenceStatus> presence;

protected:
    void note(const QString& what) { log_->add(name_ + QLatin1Char(' ') + what); }

    const QString name_;
    const std::shared_ptr<testsupport::CallLog> log_;
    std::mutex lock;
    MultiDelegateSet delegates;
};

class FakeRtcManager final : public FakeManagerBase<RtcManagerPort> {
public:
    explicit FakeRtcManager(std::shared_ptr<testsupport::CallLog> log,
                            RTCPresenceStatus initial = RTCPresenceStatus::online)
        : FakeManagerBase(QStringLiteral("p2p"), std::move(log), initial)
    {
    }

    std::shared_ptr<XmppSDPItem> recvSDP() const override { return recvSDPValue; }
    void setCurUser(std::shared_ptr<XmppUserItem> user) override
    {
        note("setCurUser");
        curUser = std::move(user);
    }
    void clearResource() override { note("clearResource"); }
    void clearSid() override
    {
        note("clearSid");
        sidValue.reset();
    }
    void call(const QString& number, CallMediaMode mode) override
    {
        // Modes other than av all log as "other", so the log can't tell them apart; an av call to
        // 1001 gives "call 1001 av".
        note(QStringLiteral("call %1 %2").arg(number).arg(mode == CallMediaMode::av ? "av" : "other"));
    }
    void hangup() override { note("hangup"); }
    void accept(CallMediaMode mode, CallResultHandler complete) override
    {
        note(QStringLiteral("accept %1").arg(mode == CallMediaMode::av ? "av" : "other"));
        // Kept instead of run, so the outcome stays open until the test invokes it; a second
        // accept replaces the first handler.
        acceptCompletion = std::move(complete);
    }
    void refuse() override { note("refuse"); }
    void refuseBusy(const QString& number) override { note("refuseBusy " + number); }

    // Only the id reaches the log; the second number and both flags are dropped.
    void startDesktopShare(std::int64_t id, std::int64_t, bool, bool) override { note(QStringLiteral("startDesktopShare %1").arg(id)); }
    void switchShareWindow(std::int64_t id, std::int64_t, bool, bool) override { note(QStringLiteral("switchShareWindow %1").arg(id)); }
    void sendShareStatus(bool pause) override { note(QStringLiteral("sendShareStatus %1").arg(pause)); }
    void startShare(std::int64_t id, std::int64_t, bool, bool) override { note(QStringLiteral("startShare %1").arg(id)); }
    void startCapturing() override { note("startCapturing"); }
    void sendShareAction() override { note("sendShareAction"); }
    void startP2PDesktopShare(std::int64_t id, std::int64_t, bool, bool) override
    {
        note(QStringLiteral("startP2PDesktopShare %1").arg(id));
    }
    void updateShareSource(std::int64_t id, std::int64_t, bool, bool) override { note(QStringLiteral("updateShareSource %1").arg(id)); }
    void setupFluencyPreferred(bool f) override { note(QStringLiteral("fluency %1").arg(f)); }
    void startWirelessShare(std::shared_ptr<XmppUserItem> target, std::int64_t id, std::int64_t, bool, bool, bool,
                            bool, bool) override
    {
        // A missing target and a target without qpNum both log an empty text, which leaves two
        // spaces between the command and the id.
        note(QStringLiteral("startWirelessShare %1 %2").arg(target && target->qpNum ? *target->qpNum : QString()).arg(id));
    }
    void stopScreenShare() override { note("stopScreenShare"); }

    CallResultHandler acceptCompletion;

    std::shared_ptr<XmppSDPItem> recvSDPValue;
    std::shared_ptr<XmppUserItem> curUser;
};

class FakeRtcRoomManager final : public FakeManagerBase<RtcRoomManagerPort> {
public:
    explicit FakeRtcRoomManager(std::shared_ptr<testsupport::CallLog> log,
                                RTCPresenceStatus initial = RTCPresenceStatus::online)
        : FakeManagerBase(QStringLiteral("room"), std::move(log), initial)
    {
    }

    std::shared_ptr<XmppJoinRoomItem> roomModule() const override { return roomModuleValue; }
    std::optional<QString> roomNumber() const override { return roomNumberValue; }
    std::optional<QString> shareNumber() const override { return shareNumberValue; }
    bool muteVideo() const override { return muteVideoValue; }
    bool isVideoDataDeleted() const override { return videoDataDeleted; }
    // Leaves no line, so a test has to read videoDataDeleted to see the change.
    void setIsVideoDataDeleted(bool deleted) override { videoDataDeleted = deleted; }
    void setCurJid(const std::optional<QString>& jid) override
    {
        note("setCurJid");
        jidValue = jid;
    }
    // No jid and an empty jid read the same here; jidValue keeps them apart.
    QString curJid() const override { return jidValue.value_or(QString()); }
    std::optional<QString> token() const override { return tokenValue; }
    void setToken(const std::optional<QString>& token) override
    {
        note("setToken");
        tokenValue = token;
    }
    void resetStatus() override
    {
        // Noted before the presence changes, so lines that subscribers log in answer come after
        // this one. The state goes to online whatever it was.
        note("resetStatus");
        presence.accept(RTCPresenceStatus::online);
    }
    void cleanRoomResource() override { note("cleanRoomResource"); }

    // Meeting commands.
    void join(const QString& roomNumber, const QString& nickName, CallMediaMode mode, const QString& password,
              bool isCloseMic, bool isCloseVideo, bool isStopRecvAudio, bool isScreenOnly, bool isWirelessScreenJoin,
              RoomCompletion completion) override
    {
        noteJoin("join", roomNumber, nickName, mode, password, isCloseMic, isCloseVideo, isStopRecvAudio, isScreenOnly,
                 isWirelessScreenJoin);
        // join and rejoin share this slot, so only the newer handler is kept; the first word after
        // the manager's name in the log tells which call it came from.
        joinCompletion = std::move(completion);
    }
    // Only a camera asked for is noted.
    void openCameraWhenAnswered(bool open, std::shared_ptr<CaptureDevice> device) override
    {
        // With open false the device is ignored and the log stays as it was, so a test can check
        // that no line appeared.
        if (open)
            note(device ? QStringLiteral("openCameraWhenAnswered ") + device->localizedName
                        : QStringLiteral("openCameraWhenAnswered"));
    }
    void rejoin(const QString& roomNumber, const QString& nickName, CallMediaMode mode, const QString& password,
                bool isCloseMic, bool isCloseVideo, bool isStopRecvAudio, bool isScreenOnly, bool isWirelessScreenJoin,
                RoomCompletion completion) override
    {
        noteJoin("rejoin", roomNumber, nickName, mode, password, isCloseMic, isCloseVideo, isStopRecvAudio,
                 isScreenOnly, isWirelessScreenJoin);
        joinCompletion = std::move(completion);
    }
    void invite(const QStringList& numbers, const QString& idType) override
    {
        // Numbers are joined by commas in list order, repeats included: two numbers and the type
        // user give "invite 1001,1002 user".
        note(QStringLiteral("invite %1 %2").arg(numbers.join(QLatin1Char(',')), idType));
    }
    void refuse(const QString& roomNumber) override { note(QStringLiteral("refuse ") + roomNumber); }
    // roomNumberValue and the presence stay as they are after leave and endMeeting; the test
    // changes them if the facade should see the meeting end.
    void leave() override { note("leave"); }
    void endMeeting() override { note("endMeeting"); }
    void pullVideoStreams(const RemoteVideoList& list) override
    {
        note(QStringLiteral("pullVideoStreams %1").arg(list.size()));
    }
    void setVideoSenderEnabled(bool enable) override { note(QStringLiteral("videoSender %1").arg(enable)); }
    void sendChatMessage(const QString& say, const QString& type, const QString& to) override
    {
        // All three texts go into one arg call, so a %1 typed in the message is left alone instead
        // of being filled by a later text.
        note(QStringLiteral("chat %1 %2 %3").arg(say, type, to));
    }
    void changeNickName(const QString& nickName) override { note(QStringLiteral("rename ") + nickName); }
    bool isStopRecvAudio() const override { return stopRecvAudio; }
    void setIsStopRecvAudio(bool stop) override
    {
        note(QStringLiteral("isStopRecvAudio %1").arg(stop));
        stopRecvAudio = stop;
    }
    void addAudioPeerConnection(const std::shared_ptr<Participants>& member) override
    {
        // member must not be null; one without a number logs "addAudio " with nothing after it.
        note(QStringLiteral("addAudio ") + member->number.value_or(QString()));
    }
    void removeAudioPeerConnection(const QString& number) override { note(QStringLiteral("removeAudio ") + number); }
    void applyCameraEncodeValue() override { note("applyCameraEncodeValue"); }
    bool isBYOMCameraActive() const override { return byomActive; }
    void sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer>, std::int64_t ts) override
    {
        note(QStringLiteral("sendCameraFrame %1").arg(ts));
    }
    void stopCaptureForExternalCameraFrames() override { note("stopCaptureForExternalCameraFrames"); }
    QStringList recordRemoteVideoList(const RemoteVideoList& list) const override
    {
        QStringList out;
        // Keeps the order of the list and any repeated number, and drops the sizes.
        for (const auto& [number, size] : list)
            out << number;
        return out;
    }

    void startShare(std::int64_t id, std::int64_t, bool, bool) override { note(QStringLiteral("startShare %1").arg(id)); }
    void switchShareWindow(std::int64_t id, std::int64_t, bool, bool) override { note(QStringLiteral("switchShareWindow %1").arg(id)); }
    void pauseResumeShare(bool pause) override { note(QStringLiteral("pauseResumeShare %1").arg(pause)); }
    void restartScreenCapture(std::int64_t id, std::int64_t, bool, bool) override
    {
        note(QStringLiteral("restartScreenCapture %1").arg(id));
    }
    void startScreenCapture() override { note("startScreenCapture"); }
    void stopShare() override { note("stopShare"); }
    // Same word as setupFluencyPreferred in the other fake; the name in front separates "room
    // fluency 1" from "p2p fluency 1".
    void setShareFluencyPreferred(bool f) override { note(QStringLiteral("fluency %1").arg(f)); }
    void stopShareCapture() override { note("stopShareCapture"); }
    void notifyWirelessShareStatus(bool isSuccess, const WirelessShareCode& code) override
    {
        // index() gives the position of the code's alternative, not its content, so reordering the
        // alternatives changes these lines. wirelessReports keeps the full codes.
        note(QStringLiteral("wireless %1 %2").arg(isSuccess).arg(code.index()));
        wirelessReports.emplace_back(isSuccess, code);
    }
    void startWirelessShare(const QString& qpNumber, const QString& roomNumber, std::int64_t id, std::int64_t, bool,
                            bool, const QString&, bool, bool, bool, bool isMultiShare) override
    {
        // The two texts go in first, then the id takes %3 and the flag %4: "startWirelessShare
        // 1001 9001 5 multi=1".
        note(QStringLiteral("startWirelessShare %1 %2 %3 multi=%4").arg(qpNumber, roomNumber).arg(id).arg(isMultiShare));
    }

    std::vector<std::pair<bool, WirelessShareCode>> wirelessReports;

    std::shared_ptr<XmppJoinRoomItem> roomModuleValue;
    RoomCompletion joinCompletion;
    bool stopRecvAudio = false;
    bool byomActive = false;

    // Empty until a test scripts them; join does not fill them in.
    std::optional<QString> roomNumberValue;
    std::optional<QString> shareNumberValue;
    bool muteVideoValue = false;
    bool videoDataDeleted = false;
    std::optional<QString> jidValue;
    std::optional<QString> tokenValue;

private:
    void noteJoin(const char* what, const QString& room, const QString& nick, CallMediaMode mode, const QString& pwd,
                  bool closeMic, bool closeVideo, bool stopRecv, bool screenOnly, bool wireless)
    {
        // The first arg call fills %1 to %5 at once; each later one takes the lowest marker left,
        // so the bools must stay in the order %6 to %10. Joining 9001 as guest with no password
        // and the microphone closed logs "room join 9001 guest av pwd= mic=1 video=0 stopRecv=0
        // screenOnly=0 wireless=0".
        note(QStringLiteral("%1 %2 %3 %4 pwd=%5 mic=%6 video=%7 stopRecv=%8 screenOnly=%9 wireless=%10")
                 .arg(QLatin1String(what), room, nick, mode == CallMediaMode::av ? "av" : "other", pwd)
                 .arg(closeMic)
                 .arg(closeVideo)
                 .arg(stopRecv)
                 .arg(screenOnly)
                 .arg(wireless));
    }
};

} // namespace rtctest
