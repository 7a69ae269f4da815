/*
 * Gives each share event an empty body, so a listener overrides just the events it handles.
 */
#include "rtc/ShareInputProtocol.h"

ShareInputProtocol::~ShareInputProtocol() = default;

void ShareInputProtocol::wirelessForScreenOnly(const QString&, bool, const QString&) {}
void ShareInputProtocol::showShareWindowList(const QString&, const QString&, ShareJoinType, bool, bool, bool) {}
void ShareInputProtocol::shareKickout(KickoutType) {}
void ShareInputProtocol::shareMeetingEnded(const QString&) {}
void ShareInputProtocol::shareDisconnected() {}
void ShareInputProtocol::shareRoomMediaStats(const std::vector<MediaInfo>&) {}
void ShareInputProtocol::callConnectState(RTCConnectionStatus, const QString&, const QString&) {}
void ShareInputProtocol::beHangup() {}
void ShareInputProtocol::shareP2PMediaStats(const std::vector<MediaInfo>&) {}
// Overloads the six-argument version above. A subclass overriding one of the two hides the other
// from calls through its own type unless it adds a using declaration.
void ShareInputProtocol::showShareWindowList(const QVariant&) {}
void ShareInputProtocol::showHighScreenShareMenuWindow() {}
void ShareInputProtocol::clearStatus(bool, bool) {}
void ShareInputProtocol::highShareError() {}
