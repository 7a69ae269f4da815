/*
 * Builds the data that the panel tests feed to the controllers and records what the controllers
 * ask of the room. The source and room builders make just enough of a member or join record to be
 * used without null checks on the way, and FakeMemberRoom hands that record out while turning
 * commands into text lines a test can compare. OwnNumber sets the process-wide own number for one
 * scope, which decides which member counts as the user.
 */
#pragma once

// Members, a join record and a recording room port for the panel tests.

#include "core/Settings.h"
#include "meeting_panels/MemberRoomPort.h"
#include "meeting_window/ConferenceViewModel.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <memory>
#include <variant>

namespace ptest {

// An empty idType leaves the role unset. stType is passed on as it is, so std::nullopt gives a
// member without a type, while leaving it out gives "normal".
inline ConferenceViewModelPtr source(const QString& number, const QString& nick, const QString& idType = {},
                                     const std::optional<QString>& stType = QStringLiteral("normal"))
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = nick;
    p->stType = stType;
    if (!idType.isEmpty())
        p->idType = idType;
    return ConferenceViewModel::make(p);
}

// Creates each nested object, since users of the record go straight through roomInfo->room_status,
// as the join lock below does. For example, room("9000", "cohost") sets the own idType to "cohost"
// and the room's cohost to the JSON array ["9000"]; with "host" the number goes into host as a
// plain string.
inline std::shared_ptr<XmppJoinRoomItem> room(const QString& ownNumber, const QString& ownRole)
{
    auto r = std::make_shared<XmppJoinRoomItem>();
    r->myself_info = std::make_shared<Participants>();
    r->myself_info->number = ownNumber;
    if (!ownRole.isEmpty())
        r->myself_info->idType = ownRole;
    r->roomInfo = std::make_shared<RoomInfo>();
    r->roomInfo->room_status = std::make_shared<Room_status>();
    r->roomInfo->participants_exist = std::vector<std::shared_ptr<Participants>>{};
    // The room manager keeps the own role in the room's host and co-host numbers too.
    if (ownRole == QLatin1String("host"))
        r->roomInfo->room_status->host = ownNumber;
    else if (ownRole == QLatin1String("cohost"))
        r->roomInfo->room_status->cohost =
            std::make_shared<const nlohmann::json>(nlohmann::json::array({ownNumber.toStdString()}));
    return r;
}

// Records each command as a line; a join lock is stored in the room as the
// real client does.
class FakeMemberRoom final : public MemberRoomPort {
public:
    std::shared_ptr<XmppJoinRoomItem> roomValue;
    QStringList commands;
    QStringList renames;
    bool refuse = false; // as the client does for a member without the role

    std::shared_ptr<XmppJoinRoomItem> roomModule() const override { return roomValue; }
    bool sendRoomControl(const RTCRoomControlCommandType& command) override
    {
        // A refused command returns before it is recorded, so commands stays as it was. Renames do
        // not look at this flag.
        if (refuse)
            return false;
        using C = RTCRoomControlCommandTypeCases;
        const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
        // Picks the line by the command's type at compile time, for example "mic true 2001" for
        // muting 2001. Types without a branch become "other", so a new command still leaves a
        // trace. The cast to the variant base lets std::visit take the command.
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, C::micForAll>)
                    commands << "micForAll " + b(c.mute);
                else if constexpr (std::is_same_v<T, C::joinLock>) {
                    commands << "joinLock " + b(c.lock);
                    if (roomValue)
                        roomValue->roomInfo->room_status->joinLock = c.lock;
                } else if constexpr (std::is_same_v<T, C::mic>)
                    commands << "mic " + b(c.mute) + " " + c.number;
                else if constexpr (std::is_same_v<T, C::video>)
                    commands << "video " + b(c.mute) + " " + c.number;
                else if constexpr (std::is_same_v<T, C::presenter>)
                    commands << "presenter " + b(c.curIsPresenter) + " " + c.number;
                else if constexpr (std::is_same_v<T, C::cohost>)
                    commands << "cohost " + b(c.curIsCohost) + " " + c.number;
                else if constexpr (std::is_same_v<T, C::kickout>)
                    commands << "kickout " + c.number;
                else
                    commands << QStringLiteral("other");
            },
            static_cast<const RTCRoomControlCommandType::variant&>(command));
        return true;
    }
    bool renameInRoom(const QString& nickName) override
    {
        // Having no room is the one way a rename fails here.
        if (!roomValue)
            return false;
        renames << nickName;
        return true;
    }
};

// The destructor clears the number rather than restoring an earlier one, so two of these must not
// be nested.
struct OwnNumber {
    explicit OwnNumber(const std::optional<QString>& number) { Settings::setOwnNumber(number); }
    ~OwnNumber() { Settings::setOwnNumber(std::nullopt); }
};

} // namespace ptest
