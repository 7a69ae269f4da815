#include "signalling/models/RoomRole.h"

#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

bool isHostOrCohost(const XmppJoinRoomItem* room, const QString& ownNumber)
{
    if (ownNumber.isEmpty() || !room || !room->roomInfo || !room->roomInfo->room_status)
        return false;
    const Room_status& status = *room->roomInfo->room_status;
    if (status.host && *status.host == ownNumber)
        return true;
    if (!status.cohost || !status.cohost->is_array())
        return false;
    const std::string own = ownNumber.toStdString();
    for (const auto& entry : *status.cohost)
        if (entry.is_string() && entry.get<std::string>() == own)
            return true;
    return false;
}
