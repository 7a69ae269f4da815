#pragma once

// The home share's listener on the real-time layer: takes the wireless
// share's result, the share-input events and the statistics on whatever
// thread they come and hands copies to the home share on the main thread.
// After detach() nothing more reaches it.

#include "rtc/RTCClientProtocol.h"
#include "rtc/ShareInputProtocol.h"

#include <QPointer>

#include <functional>
#include <memory>

class HomeShareController;

class HomeShareListener final : public RTCClientProtocol, public ShareInputProtocol {
public:
    // Made on the main thread by the share it serves.
    explicit HomeShareListener(HomeShareController* share);
    ~HomeShareListener() override;

    // Main thread.
    void detach();

    void didWirelessShareStatus(bool isSuccess, const WirelessShareCode& code) override;
    void wirelessForScreenOnly(const QString& roomId, bool inviteMain, const QString& mainNumber) override;
    void showShareWindowList(const QString& oriNumber, const QString& number, ShareJoinType type, bool isCloseMic,
                             bool isCloseVideo, bool isRecvAudio) override;
    void showShareWindowList(const QVariant& device) override;
    void clearStatus(bool toMeeting, bool behangup) override;
    void shareSwitchResult(bool success) override;
    void showHighScreenShareMenuWindow() override;
    void highShareError() override;
    void shareKickout(KickoutType type) override;
    void shareMeetingEnded(const QString& room) override;
    void shareDisconnected() override;
    void shareRoomMediaStats(const std::vector<MediaInfo>& stats) override;
    void callConnectState(RTCConnectionStatus state, const QString& number, const QString& name) override;
    void beHangup() override;
    void shareP2PMediaStats(const std::vector<MediaInfo>& stats) override;
    void didUpdateMediaStats(const std::vector<MediaInfo>& stats) override;

private:
    // Runs `action` on the main thread while the share is attached.
    void onShare(std::function<void(HomeShareController&)> action);

    // The share, read and written on the main thread only; queued work
    // holds the box, not the listener.
    struct Target {
        QPointer<HomeShareController> share;
    };
    std::shared_ptr<Target> target_;
};
