#pragma once

// The own role in a meeting, read from the room's host and co-host numbers.

#include <QString>

class XmppJoinRoomItem;

// The own number is the room's host or one of its co-hosts. An empty own
// number is nobody's; a co-host list of any other shape than an array of
// texts matches nothing.
bool isHostOrCohost(const XmppJoinRoomItem* room, const QString& ownNumber);
