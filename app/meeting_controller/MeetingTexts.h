#pragma once

// Texts and checks of the current meeting: the title, the host check and the
// invitation. Pure over the room record.

#include <QString>

class XmppJoinRoomItem;

// The room's name with a known "…'s meeting" suffix replaced by the localised one;
// "" without a room or room information.
QString meetingTitle(const XmppJoinRoomItem* room);

// The own number is the room's host or one of its co-hosts. A co-host list of
// any other shape than an array of texts matches nothing.
bool isHostOrCohost(const XmppJoinRoomItem* room, const QString& ownNumber);

// The nine-line invitation (four-space indent); "" without a room status.
QString invitationText(const XmppJoinRoomItem* room, const QString& ownName, const QString& link);
