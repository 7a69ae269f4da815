/*
 * Builds the whole text of a discovery socket error at the moment of failure: fixed Event and Type
 * members, then the caller's service name and detail, in that order.
 */
#include "room_device/BYOMDiscoveryError.h"

#include "room_device/BYOMLogText.h"

#include <nlohmann/json.hpp>

BYOMDiscoveryError BYOMDiscoveryError::socket(const QString& serviceName, const QString& info)
{
    return BYOMDiscoveryError(Kind::socket, BYOMLogText::jsonShaped({{"Event", "SocketError"},
                                                                     {"Type", "UDPQuery"},
                                                                     {"ServiceType", serviceName.toStdString()},
                                                                     {"Info", info.toStdString()}}));
}
