#pragma once

#include "rtc/MultiDelegateSet.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcClientPort.h"
#include "rtc/ShareInputProtocol.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include "support/PendingWork.h"

#include <deque>
#include <mutex>
#include <vector>

namespace testsupport {

// The real-time facade for screen tests: records every call as a line
// ("login 8001 macOS", "queryUserInfo 8002", ...), keeps the completions for
// the test to answer, answers state queries from public fields and raises
// events on its listeners as the real senders do (snapshot, then delivery
// on the calling thread).
class FakeRtcClient final : public RtcClientPort, public HoldsPending {
public:
    // The completions and contact commands still waiting.
    std::shared_ptr<void> takePending() override;

    // Raises one event on every registered listener.
    template <class Event>
    void notify(Event&& event)
    {
        notifyDelegates<RTCClientProtocol>(lock, delegates, std::forward<Event>(event));
    }
    // Raises one share event on the share delegate, when one is set.
    template <class Event>
    void notifyShare(Event&& event)
    {
        std::shared_ptr<ShareInputProtocol> d;
        {
            std::lock_guard guard(lock);
            d = shareDelegate.lock();
        }
        if (d)
            event(*d);
    }

    QStringList calls() const;
    std::size_t delegateCount() const;

    // Completions of the latest call of each kind.
    XmppResponseCallback loginCompletion;
    // The password of the latest login (kept out of calls()).
    QString lastLoginPassword;
    XmppUserItemsCallback userQueryCompletion;
    XmppResponseCallback webTokenCompletion;
    XmppConfigItemCallback configQueryCompletion;
    XmppResponseCallback memberQueryCompletion;
    // The latest join or rejoin.
    RoomCompletion roomCompletion;

    // State the queries answer.
    RTCCallType callTypeValue = RTCCallType::none;
    QString currentSidValue;
    std::optional<QString> shareNumberValue;
    std::shared_ptr<XmppJoinRoomItem> roomModuleValue;
    bool hasNoRoomNumberValue = true;
    bool isRoomVideoMutedValue = false;
    bool isVideoDataDeletedValue = false;
    bool hasNoPendingOfferValue = true;
    bool debugOSTagValue = true;
    RTCPresenceStatus presenceValue = RTCPresenceStatus::online;
    AcvP2P acvP2PValue;
    AcvConference acvConferenceValue;

    // The room-device camera: what usesBYOMCamera() answers, and the frames
    // sendCameraFrame() took, by timestamp, whatever that answer (the caller
    // is the one to ask). In slow mode each frame waits inside
    // sendCameraFrame() until released.
    std::atomic<bool> usesBYOMCameraValue{false};
    std::vector<std::uint64_t> cameraFrameTimestamps() const;
    void setSlowCameraFrames(bool slow);
    // Waits until a frame is held inside sendCameraFrame() (slow mode).
    bool waitForHeldCameraFrame(std::chrono::milliseconds timeout);
    // Lets the held frame (if any) return.
    void releaseHeldCameraFrame();

    // --- RtcClientPort ---
    void addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override;
    void removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override;
    void setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate) override;
    bool debugOSTag() const override { return debugOSTagValue; }
    void setDebugOSTag(bool tag) override;
    void login(const QString& account, const QString& password, RTCResourceType resource,
               XmppResponseCallback completion) override;
    void logout() override;
    void setPresence(RTCPresenceStatus presence, bool clear) override;
    RTCPresenceStatus presence() const override { return presenceValue; }
    void queryUserInfo(const QString& number, XmppUserItemsCallback completion) override;
    void requestWebToken(XmppResponseCallback completion) override;
    void queryRoomInfo(const QString& room, const QString& number) override;
    void queryConfigInfo(const QString& ownNumber, XmppConfigItemCallback completion) override;
    void queryMemberInfo(const QString& number, XmppResponseCallback completion) override;
    RTCCallType callType() const override { return callTypeValue; }
    bool isRoomCall() const override { return callTypeValue == RTCCallType::room; }
    QString currentSid() const override { return currentSidValue; }
    std::optional<QString> shareNumber() const override { return shareNumberValue; }
    std::shared_ptr<XmppJoinRoomItem> roomModule() const override { return roomModuleValue; }
    bool hasNoRoomNumber() const override { return hasNoRoomNumberValue; }
    bool isRoomVideoMuted() const override { return isRoomVideoMutedValue; }
    bool isVideoDataDeleted() const override { return isVideoDataDeletedValue; }
    void setIsVideoDataDeleted(bool deleted) override;
    bool hasNoPendingOffer() const override { return hasNoPendingOfferValue; }
    AcvP2P acvP2P() const override { return acvP2PValue; }
    AcvConference acvConference() const override { return acvConferenceValue; }
    void startMediaStats(bool start) override;
    bool usesBYOMCamera() const override { return usesBYOMCameraValue.load(); }
    void sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::uint64_t timestampNs) override;
    // "joinRoom <room> <name> <password> <closeVideo> <closeMic> <stopRecvAudio> <screenOnly> <wireless>",
    // "rejoinRoom …" alike.
    void joinRoom(const QString& roomNumber, const QString& nickName, const QString& password, bool isCloseVideo,
                  bool isCloseMic, bool isStopRecvAudio, bool isScreenOnly, bool isWirelessScreenJoin,
                  RoomCompletion completion) override;
    void rejoinRoom(const QString& roomNumber, const QString& nickName, const QString& password, bool isCloseVideo,
                    bool isCloseMic, bool isStopRecvAudio, bool isScreenOnly, bool isWirelessScreenJoin,
                    RoomCompletion completion) override;
    // Completes the latest join or rejoin with `code` from a worker thread and
    // waits for that thread.
    void completeRoomFromWorker(RoomStatusCode code);

    // "sendContactCommand query 0", "… add <name> <number>", "… delete <number>",
    // "… modify <name> <number> <lastNumber>"; the completions wait in order.
    void sendContactCommand(const RTCContactCommandType& command, XmppResponseCallback completion) override;
    std::size_t pendingContactCommands() const;
    // Answers the oldest waiting contact command from a worker thread (as the
    // signalling thread does) and waits for it; false when none waits.
    bool completeContactFromWorker(bool status, const std::optional<QString>& content);

    // "startWirelessShare <own> <target> <desktop> <process> <screen> <fluency> <name> <delegate>
    //  <closeMic> <closeVideo> <recvAudio> <multiShare> <connected>"
    void startWirelessShare(const QString& oriNumber, const QString& number, std::int64_t desktopId,
                            std::int64_t processId, bool isScreen, bool isFluency, const QString& nickName,
                            const std::shared_ptr<ShareInputProtocol>& shareDelegate, bool isCloseMic,
                            bool isCloseVideo, bool isRecvAudio, bool isMultiShare, bool isConnected) override;

private:
    void record(const QString& line);

    mutable std::mutex lock;
    MultiDelegateSet delegates;
    std::deque<XmppResponseCallback> contactCompletions_;
    std::weak_ptr<ShareInputProtocol> shareDelegate;
    QStringList calls_;

    mutable std::mutex cameraLock_;
    std::condition_variable cameraChanged_;
    std::vector<std::uint64_t> cameraFrames_;
    bool slowCameraFrames_ = false;
    bool cameraFrameHeld_ = false;
    bool releaseCameraFrame_ = false;
};

} // namespace testsupport
