/*
 * Answers who is in a meeting room and in which role, and renders the room as the JSON that status
 * replies, room lists and member lists carry. It works straight on the room's public fields and
 * takes no lock, so callers must not use a room from two threads at once. A share stream is told
 * by its member record, a simulated member by its empty jid, and the two counts differ in just
 * that.
 */
#include "service-sim/SimRoom.h"

#include <algorithm>

using nlohmann::json;

namespace {

json simRoomTexts(const QStringList& list)
{
    json out = json::array();
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

// The key's presence decides, whatever its value, even null.
bool simIsShareStream(const SimRoom::Member& m) { return m.record.contains("scSourceNumber"); }

} // namespace

// The pointer leads into the vector, so adding or removing a member may leave it dangling.
SimRoom::Member* SimRoom::member(const QString& number)
{
    const auto it = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.number == number; });
    return it == members.end() ? nullptr : &*it;
}

const SimRoom::Member* SimRoom::member(const QString& number) const
{
    return const_cast<SimRoom*>(this)->member(number);
}

bool SimRoom::removeMember(const QString& number)
{
    const auto it = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.number == number; });
    if (it == members.end())
        return false;
    members.erase(it);
    return true;
}

bool SimRoom::isHostOrCohost(const QString& number) const
{
    // The empty number is refused first: a room without a host has an empty host, which would
    // match it.
    return !number.isEmpty() && (number == host || cohosts.contains(number));
}

int SimRoom::sessionMembers() const
{
    return int(std::count_if(members.begin(), members.end(),
                             [](const Member& m) { return !m.jid.isEmpty() && !simIsShareStream(m); }));
}

int SimRoom::attendees() const
{
    return int(std::count_if(members.begin(), members.end(), [](const Member& m) { return !simIsShareStream(m); }));
}

QString SimRoom::idTypeOf(const QString& number) const
{
    if (!number.isEmpty() && number == host)
        return QStringLiteral("host");
    // Tested after the host, so a host also listed as cohost stays "host".
    if (cohosts.contains(number))
        return QStringLiteral("cohost");
    return QStringLiteral("publisher");
}

json SimRoom::status(const QString& srsHost, const QString& srsPort) const
{
    json status = {
        {"roomId", roomId.toStdString()},
        {"roomName", roomName.toStdString()},
        {"roomMode", "srs"},
        {"host", host.toStdString()},
        {"presenter", presenter.toStdString()},
        {"cohost", simRoomTexts(cohosts)},
        {"personNumMax", personNumMax},
        {"isCloseMic", isCloseMic},
        {"hostAccessLock", hostAccessLock},
        {"joinLock", joinLock},
        {"psLock", psLock},
        {"chatPermission", chatPermission.toStdString()},
        {"srs_url", srsHost.toStdString()},
        {"srs_http_api_port", srsPort.toStdString()},
    };
    // Between meetings the key is absent, not empty.
    if (!sessionId.isEmpty())
        status["sessionId"] = sessionId.toStdString();
    return status;
}

json SimRoom::listEntry() const
{
    return {
        {"roomId", roomId.toStdString()},
        {"roomName", roomName.toStdString()},
        {"roomMode", "srs"},
        {"host", host.toStdString()},
        {"personNumMax", personNumMax},
        {"isCloseMic", isCloseMic},
        {"hostAccessLock", hostAccessLock},
        {"joinLock", joinLock},
    };
}

json SimRoom::participants() const
{
    json out = json::array();
    for (const Member& m : members)
        out.push_back(m.record);
    return out;
}
