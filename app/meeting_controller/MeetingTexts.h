#pragma once

// Texts of the current meeting: the title and the invitation. Pure over the
// room record.

#include <QString>

class XmppJoinRoomItem;

// The room's name with a known "…'s meeting" suffix replaced by the localised one;
// "" without a room or room information.
QString meetingTitle(const XmppJoinRoomItem* room);

// The nine-line invitation (four-space indent); "" without a room status.
QString invitationText(const XmppJoinRoomItem* room, const QString& ownName, const QString& link);
