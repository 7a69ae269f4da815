#pragma once

// The meeting page's listener on the real-time facade. Events arrive on the
// sender's thread; each is logged there and its copied arguments are posted
// to the main thread, where the page handles it. After detach() nothing more
// reaches the page.

#include "rtc/RTCClientProtocol.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

class ConferenceController;
class QObject;

class MeetingRtcListener final : public RTCClientProtocol {
public:
    // Made on the main thread.
    explicit MeetingRtcListener(ConferenceController* page);
    ~MeetingRtcListener() override;

    // Drops the page: later events are logged and dropped.
    void detach();

    void didShareStatus(ScreenShareCode code) override;
    void shareSwitchResult(bool success) override;
    void didMediaStreamFailure(const RTCMediaStreamFailure& failure) override;
    void didUpdateRemoteCursor(QPointF position) override;
    void didUpdateRemoteCursor(const QByteArray& imageData, QPointF position, QSizeF size) override;
    void didRemoteVideoViewRoom(const RtcRemoteVideoView& view, QSizeF size, const QString& sourceNumber) override;
    void didMediaConnectionState(RTCConnectionStatus state, const QString& peerNumber,
                                 RTCConnectionType connType) override;
    void didRoomStatusChange(const std::optional<MemberOperateType>& actTypeUser,
                             const std::optional<std::uint64_t>& actTypeOther, const QStringList& numbers) override;
    void didHostControl(const QString& toNumber, std::int64_t action) override;
    void didRoomClosed(const QString& room) override;
    void didLeaveRoom(bool isOtherJoin) override;
    void didTemporaryCohostGranted(const QString& validTime) override;
    void didTemporaryCohostExpired() override;
    void didChangeLocalAudioLevel(std::int32_t level) override;
    void didChangeAudioLevel(std::int32_t level, const QString& number, const QString& sourceNumber) override;
    void didRecvMemberCommand(const QString& number, const QString& nickName, const QString& type, const QString& say,
                              bool isPrivateChat) override;
    void didUpdateMediaStats(const std::vector<MediaInfo>& stats) override;

private:
    using Handler = std::function<void(ConferenceController&)>;
    // Queues `handler` to the main thread while a page is attached.
    void post(Handler handler);
    // At once on the main thread (events whose sender runs there), else queued.
    void runOnMain(Handler handler);

    std::mutex mutex_;
    QObject* context_ = nullptr; // lives on the main thread; deleted there
    QPointer<ConferenceController> page_;
};
