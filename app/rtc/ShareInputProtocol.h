#pragma once

#include "rtc/RtcListener.h"

#include "media/CallCodes.h"
#include "media/MediaInfo.h"
#include "media/RoomCodes.h"
#include "media/ShareCodes.h"

#include <QString>
#include <QVariant>

#include <vector>

// The events of the desktop-share input side: share to a number and
// projection to a room device. Each manager holds one adopter weakly; every
// event does nothing by default.
class ShareInputProtocol : public virtual RtcListener {
public:
    ~ShareInputProtocol() override;

    // 0: join the room screen-only for wireless projection.
    virtual void wirelessForScreenOnly(const QString& roomId, bool inviteMain, const QString& mainNumber);
    // 1: open the share picker for a share to a number, with the media choices.
    virtual void showShareWindowList(const QString& oriNumber, const QString& number, ShareJoinType type,
                                     bool isCloseMic, bool isCloseVideo, bool isRecvAudio);
    // 2 to 5: the meeting side of a share.
    virtual void shareKickout(KickoutType type);
    virtual void shareMeetingEnded(const QString& room);
    virtual void shareDisconnected();
    virtual void shareRoomMediaStats(const std::vector<MediaInfo>& stats);
    // 6 to 8: the direct-call side of a share.
    virtual void callConnectState(RTCConnectionStatus state, const QString& number, const QString& name);
    virtual void beHangup();
    virtual void shareP2PMediaStats(const std::vector<MediaInfo>& stats);
    // 9: open the share picker for projection to a device (its record).
    virtual void showShareWindowList(const QVariant& device);
    // 10 to 12: high-speed projection and reset.
    virtual void showHighScreenShareMenuWindow();
    virtual void clearStatus(bool toMeeting, bool behangup);
    virtual void highShareError();
};
