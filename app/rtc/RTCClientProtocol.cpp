/*
 * Gives the event interface its default bodies, all of them empty, so a sender can raise an event
 * without asking whether the listener handles it. No state is kept and no event calls another, so
 * the order of events matters only to the overriding class. The parameters are unnamed because
 * nothing reads them.
 */
#include "rtc/RTCClientProtocol.h"

#include <nlohmann/json.hpp>

// Defined here rather than in the header. It is virtual, so deleting an adopter through a pointer
// to this class runs the adopter's destructor too.
RTCClientProtocol::~RTCClientProtocol() = default;

// The events are virtual but not pure, so one added to the header needs a body here as well, or
// the program does not link.
void RTCClientProtocol::didLoginStatusChanged(RTCLoginStatus, RTCLoginFailure) {}
void RTCClientProtocol::didLogOff() {}
void RTCClientProtocol::didUserInfoChanged(const RTCUserChangeType&) {}
void RTCClientProtocol::didQueryUserInfo(const std::vector<std::shared_ptr<XmppUserItem>>&) {}
void RTCClientProtocol::didSyncUpdateContact(const std::optional<QString>&) {}
void RTCClientProtocol::didAddressBookChange(const std::optional<QString>&) {}
void RTCClientProtocol::didGetContact(const std::optional<QString>&) {}
void RTCClientProtocol::didDeleteContact(const std::optional<QString>&) {}
void RTCClientProtocol::didUpdateContact(const std::optional<QString>&) {}
void RTCClientProtocol::didAddContact(const std::optional<QString>&) {}
void RTCClientProtocol::didShareStatus(ScreenShareCode) {}
void RTCClientProtocol::shareSwitchResult(bool) {}
void RTCClientProtocol::didWirelessShareStatus(bool, const WirelessShareCode&) {}
void RTCClientProtocol::didP2PConnectionStatus(RTCConnectionStatus, const QString&) {}
void RTCClientProtocol::didIncomingCall(const QString&, const QString&, const QString&, bool) {}
void RTCClientProtocol::didP2PSynergy(std::optional<bool>) {}
void RTCClientProtocol::didCallAnswered(CallMediaType) {}
void RTCClientProtocol::didHangupCall() {}
// An argument passed by reference is only lent for the length of the call; an override that moves
// to another thread has to take its own copy first.
void RTCClientProtocol::didCallResult(CallStatusCode, const QVariantMap&) {}
void RTCClientProtocol::didRemoteDeviceStatusModify(std::int64_t) {}
void RTCClientProtocol::didRecvRoomCommand(const std::shared_ptr<XmppInviteRoomItem>&) {}
void RTCClientProtocol::reservedCallback21(CallStatusCode, const QVariantMap&) {}
void RTCClientProtocol::didMediaStreamFailure(const RTCMediaStreamFailure&) {}
void RTCClientProtocol::didAcceptByOther() {}
void RTCClientProtocol::didRefuseByOther() {}
void RTCClientProtocol::didInviteJoinResult(const nlohmann::json&) {}
void RTCClientProtocol::didUpdateRemoteCursor(QPointF) {}
// An overload of the event above. A class that overrides just one of the two hides the other for
// calls made through its own type; calls through this interface still find both.
void RTCClientProtocol::didUpdateRemoteCursor(const QByteArray&, QPointF, QSizeF) {}
void RTCClientProtocol::didRemoteVideoViewP2P(const RtcRemoteVideoView&, const std::optional<QSizeF>&,
                                              const std::optional<QString>&)
{
}
void RTCClientProtocol::didRemoteVideoViewRoom(const RtcRemoteVideoView&, QSizeF, const QString&) {}
void RTCClientProtocol::didMediaConnectionState(RTCConnectionStatus, const QString&, RTCConnectionType) {}
void RTCClientProtocol::didRoomStatusChange(const std::optional<MemberOperateType>&, const std::optional<std::uint64_t>&,
                                            const QStringList&)
{
}
void RTCClientProtocol::didHostControl(const QString&, std::int64_t) {}
void RTCClientProtocol::didRoomClosed(const QString&) {}
void RTCClientProtocol::didLeaveRoom(bool) {}
void RTCClientProtocol::didTemporaryCohostGranted(const QString&) {}
void RTCClientProtocol::didTemporaryCohostExpired() {}
void RTCClientProtocol::didChangeLocalAudioLevel(std::int32_t) {}
void RTCClientProtocol::didChangeRemoteAudioLevel(std::int32_t) {}
void RTCClientProtocol::didChangeAudioLevel(std::int32_t, const QString&, const QString&) {}
void RTCClientProtocol::didRecvMemberCommand(const QString&, const QString&, const QString&, const QString&, bool) {}
void RTCClientProtocol::didUpdateMediaStats(const std::vector<MediaInfo>&) {}
void RTCClientProtocol::didRoomBookChanged() {}
