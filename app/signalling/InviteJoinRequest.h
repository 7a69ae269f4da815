#pragma once

#include "signalling/BaseRequest.h"
#include "signalling/models/InviteeItem.h"

#include <QString>

#include <memory>
#include <variant>
#include <vector>

// Invites people into a meeting.
class InviteJoinRequest : public BaseRequest {
public:
    // An invitee record, or a plain number; a null record or a null text is skipped.
    using Invitee = std::variant<std::shared_ptr<InviteeItem>, QString>;

    InviteJoinRequest()
    {
        reqType = 2;
        reqSubType = 6;
        recvType = QStringLiteral("answer_invite_room");
    }

    QString room;     // the meeting
    QString qpNumber; // the own number
    std::vector<Invitee> invitees;
};
