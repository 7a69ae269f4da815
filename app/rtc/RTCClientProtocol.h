#pragma once

#include "rtc/RtcListener.h"

#include "media/CallCodes.h"
#include "media/LoginCodes.h"
#include "media/MediaInfo.h"
#include "media/RoomCodes.h"
#include "media/ShareCodes.h"
#include "signalling/MemberOperateType.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class RtcRemoteVideoView;
class XmppInviteRoomItem;
class XmppUserItem;

// Everything the real-time layer tells the screens: login, contacts, direct
// calls, meetings, sharing, media and statistics. Every event does nothing
// by default, so an adopter implements only what it wants. Events arrive on
// the sender's thread (signalling messages on the signalling thread); an
// adopter that touches widgets moves there itself and returns promptly.
class RTCClientProtocol : public virtual RtcListener {
public:
    ~RTCClientProtocol() override;

    // 0: raised by the call manager for every login report; a value outside
    // either enumeration arrives as its none case.
    virtual void didLoginStatusChanged(RTCLoginStatus status, RTCLoginFailure error);
    // 1: logged off by another device.
    virtual void didLogOff();
    // 2: the own account changed elsewhere.
    virtual void didUserInfoChanged(const RTCUserChangeType& type);
    // 3: never raised; user-query replies reach only the caller's completion.
    virtual void didQueryUserInfo(const std::vector<std::shared_ptr<XmppUserItem>>& users);
    // 4 to 9: contact messages, raised by the facade with the message content.
    virtual void didSyncUpdateContact(const std::optional<QString>& content);
    virtual void didAddressBookChange(const std::optional<QString>& content);
    virtual void didGetContact(const std::optional<QString>& content);
    virtual void didDeleteContact(const std::optional<QString>& content);
    virtual void didUpdateContact(const std::optional<QString>& content);
    virtual void didAddContact(const std::optional<QString>& content);
    // 10 to 12: sharing.
    virtual void didShareStatus(ScreenShareCode code);
    virtual void shareSwitchResult(bool success);
    virtual void didWirelessShareStatus(bool isSuccess, const WirelessShareCode& code);
    // 13 to 19: direct calls.
    virtual void didP2PConnectionStatus(RTCConnectionStatus status, const QString& number);
    virtual void didIncomingCall(const QString& remoteNum, const QString& nickName, const QString& avatarID,
                                 bool hasVideo);
    // Answered (true) or refused (false) on another device; none when the notice does not say.
    virtual void didP2PSynergy(std::optional<bool> accept);
    virtual void didCallAnswered(CallMediaType mediaType);
    virtual void didHangupCall();
    // The dictionary carries the callee's record from the user query.
    virtual void didCallResult(CallStatusCode code, const QVariantMap& info);
    virtual void didRemoteDeviceStatusModify(std::int64_t status);
    // 20: a meeting invitation for this user.
    virtual void didRecvRoomCommand(const std::shared_ptr<XmppInviteRoomItem>& item);
    // 21: never raised.
    virtual void reservedCallback21(CallStatusCode code, const QVariantMap& info);
    // 22 to 25: meetings.
    virtual void didMediaStreamFailure(const RTCMediaStreamFailure& failure);
    virtual void didAcceptByOther();
    virtual void didRefuseByOther();
    // The reply's "invitees": an array of objects.
    virtual void didInviteJoinResult(const nlohmann::json& invitees);
    // 26, 27: the remote cursor of a share.
    virtual void didUpdateRemoteCursor(QPointF position);
    virtual void didUpdateRemoteCursor(const QByteArray& imageData, QPointF position, QSizeF size);
    // 28: a size change carries the size and no source number, a source
    // change the source number and no size.
    virtual void didRemoteVideoViewP2P(const RtcRemoteVideoView& view, const std::optional<QSizeF>& size,
                                       const std::optional<QString>& sourceNumber);
    // 29.
    virtual void didRemoteVideoViewRoom(const RtcRemoteVideoView& view, QSizeF size, const QString& sourceNumber);
    // 30 to 36: meeting state.
    virtual void didMediaConnectionState(RTCConnectionStatus state, const QString& peerNumber,
                                         RTCConnectionType connType);
    // A change by a member's action carries actTypeUser, any other change
    // actTypeOther (a room-change code; every unsigned value is accepted).
    virtual void didRoomStatusChange(const std::optional<MemberOperateType>& actTypeUser,
                                     const std::optional<std::uint64_t>& actTypeOther, const QStringList& numbers);
    virtual void didHostControl(const QString& toNumber, std::int64_t action);
    virtual void didRoomClosed(const QString& room);
    virtual void didLeaveRoom(bool isOtherJoin);
    virtual void didTemporaryCohostGranted(const QString& validTime);
    virtual void didTemporaryCohostExpired();
    // 37 to 39: audio levels.
    virtual void didChangeLocalAudioLevel(std::int32_t level);
    virtual void didChangeRemoteAudioLevel(std::int32_t level);
    virtual void didChangeAudioLevel(std::int32_t level, const QString& number, const QString& sourceNumber);
    // 40: a chat message.
    virtual void didRecvMemberCommand(const QString& number, const QString& nickName, const QString& type,
                                      const QString& say, bool isPrivateChat);
    // 41: one row per stream, every statistics tick.
    virtual void didUpdateMediaStats(const std::vector<MediaInfo>& stats);
    // 42: the user's booked meetings changed.
    virtual void didRoomBookChanged();
};
