// Host and co-host controls of the meeting, and contact commands: the facade
// builds these requests itself and sends them through its signalling client.

#include "rtc/RTCClient.h"

#include "rtc/RtcRoomManagerPort.h"
#include "rtc/XMPPClientPort.h"

#include "signalling/AddContactRequest.h"
#include "signalling/ContactsRequest.h"
#include "signalling/DeleteContactRequest.h"
#include "signalling/MemberControlRequest.h"
#include "signalling/ModifyContactRequest.h"
#include "signalling/RoomControlRequest.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/RoomRole.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace {

// Turns host, co-host and contact commands into signalling requests. A room command first reads
// the current meeting record, works out the own number and the host right once, and then
// dispatches on the command variant. Small local helpers check the right, fill a request and send
// it, and they share one flag that becomes the return value. Switching the own microphone or
// camera bypasses signalling and goes straight to the room manager. Contact commands use the same
// dispatch but need no meeting and no host right, and they pass the caller's reply handler along
// with the request.
template <class... Ts> struct RoomControlCases : Ts... {
    using Ts::operator()...;
};
// Lets the visitor be built from a list of lambdas without naming their types, which cannot be
// written out.
template <class... Ts> RoomControlCases(Ts...) -> RoomControlCases<Ts...>;

} // namespace

// True means that a request was handed to the signalling client, the own device was switched, or
// there was no microphone to change. It does not mean the service accepted anything, as no reply
// is awaited. Without a meeting record, or without the host right where it is needed, the result
// is false.
bool RTCClient::sendRoomControl(const RTCRoomControlCommandType& command)
{
    using Cases = RTCRoomControlCommandTypeCases;
    const std::shared_ptr<XmppJoinRoomItem> module = roomManager->roomModule();
    if (!module)
        return false;
    bool done = false;
    // Both levels may be missing. The room number is then empty and the local status updates below
    // are skipped, while sending itself still depends on the host check alone.
    const std::shared_ptr<Room_status> status = module->roomInfo ? module->roomInfo->room_status : nullptr;
    const QString room = status ? status->roomId.value_or(QString()) : QString();
    const QString own = module->myself_info ? module->myself_info->number.value_or(QString()) : QString();
    const bool host = isHostOrCohost(module.get(), own);

    // Runs `fill` after the common fields are set, so a command adds just its own. The result
    // tells the caller whether the request went out, which decides if the local meeting status may
    // follow.
    auto sendRoom = [&](RoomControlType type, auto&& fill) {
        if (!host) {
            report({{"message", "room control not sent: not host"}, {"controlType", std::uint64_t(type)}});
            return false;
        }
        RoomControlRequest request;
        request.serverType = 1;
        request.room = room;
        request.qpNumber = own;
        request.controlType = type;
        fill(request);
        xmppClient->sendRequest(request);
        done = true;
        return true;
    };
    auto noFields = [](RoomControlRequest&) {};
    // The counterpart for a command aimed at one member. It returns nothing because its callers
    // keep no local copy of the member's new state.
    auto sendMember = [&](MemberControlType type, const QString& number) {
        if (!host) {
            report({{"message", "member control not sent: not host"}, {"controlType", std::uint64_t(type)}});
            return;
        }
        MemberControlRequest request;
        request.serverType = 1;
        request.room = room;
        request.qpNumber = own;
        request.toNumber = number;
        request.controlType = type;
        xmppClient->sendRequest(request);
        done = true;
    };
    // Whether some member's microphone is in the other state than `closed`.
    auto someMicIs = [&](bool closed) {
        // Without a participants list the answer is false for either state, so a command for all
        // microphones then counts as having nothing to change.
        if (!module->roomInfo || !module->roomInfo->participants_exist)
            return false;
        // Matches members whose flag equals `closed`. The caller passes the negated target and so
        // finds those who still differ from it.
        for (const auto& member : *module->roomInfo->participants_exist)
            if (member && member->isCloseMic == closed)
                return true;
        return false;
    };
    // Returns a filler holding its own copies of the mode and the videos. The room manager is
    // asked for the video list when the filler runs, which is after the host check.
    auto recordFields = [this](const QString& winMode, const RemoteVideoList& videos) {
        return [this, winMode, videos](RoomControlRequest& request) {
            request.winMode = winMode;
            // Starting from an explicit array makes an empty list go out as an empty array; a
            // default JSON value would be null.
            nlohmann::json list = nlohmann::json::array();
            for (const QString& entry : roomManager->recordRemoteVideoList(videos))
                list.push_back(entry.toStdString());
            request.remoteVideo = list;
        };
    };

    std::visit(
        RoomControlCases{
            [&](const Cases::micForAll& c) {
                // Only when it changes someone.
                if (!someMicIs(!c.mute)) {
                    // With mute = true the search is for a member whose microphone is not closed.
                    // If there is none, nothing is sent and the command still succeeds, even for
                    // someone who is not host, because this test comes before the host check.
                    done = true;
                    return;
                }
                // The send comes first in the condition, so a refused command leaves the stored
                // flag as it was.
                if (sendRoom(c.mute ? RoomControlType::disableMic : RoomControlType::enableMic, noFields) && status)
                    status->isCloseMic = c.mute;
            },
            [&](const Cases::joinLock& c) {
                if (sendRoom(c.lock ? RoomControlType::enableJoinLock : RoomControlType::disableJoinLock, noFields)
                    && status)
                    status->joinLock = c.lock;
            },
            [&](const Cases::mic& c) {
                // The own microphone needs no host right and sends no member request from here;
                // another member's number takes the signalling route with its host check.
                if (c.number == own) {
                    roomManager->setMuteMic(c.mute);
                    done = true;
                } else
                    sendMember(c.mute ? MemberControlType::closeMic : MemberControlType::openMic, c.number);
            },
            [&](const Cases::video& c) {
                if (c.number == own) {
                    roomManager->setMuteVideo(c.mute);
                    done = true;
                } else
                    sendMember(c.mute ? MemberControlType::closeVideo : MemberControlType::openVideo, c.number);
            },
            [&](const Cases::presenter& c) {
                // The command carries the present state, not the wanted one: curIsPresenter = true
                // cancels the role, false grants it.
                sendRoom(c.curIsPresenter ? RoomControlType::cancelPresenter : RoomControlType::setPresenter,
                         [&](RoomControlRequest& r) { r.toNumber = c.number; });
            },
            [&](const Cases::cohost& c) {
                // Also a toggle on the present state. Role changes are room requests that name the
                // member in toNumber, unlike the member requests used for microphone, camera and
                // removal.
                sendRoom(c.curIsCohost ? RoomControlType::cancelCohost : RoomControlType::setCohost,
                         [&](RoomControlRequest& r) { r.toNumber = c.number; });
            },
            [&](const Cases::kickout& c) { sendMember(MemberControlType::leaveRoom, c.number); },
            [&](const Cases::chatPermission& c) {
                const QString raw = rawValue(c.permission);
                if (!host) {
                    // Goes through the helper just to log the refusal; it returns before any
                    // request is built, and the stored permission stays unchanged.
                    sendRoom(RoomControlType::chatPermission, noFields);
                    return;
                }
                // Here the status may be set ahead of the send, since the host right was checked
                // above and the helper can no longer refuse.
                if (status)
                    status->chatPermission = raw;
                sendRoom(RoomControlType::chatPermission, [&](RoomControlRequest& r) { r.chat_permission = raw; });
            },
            [&](const Cases::startRecord& c) { sendRoom(RoomControlType::startRecord, recordFields(c.winMode, c.remoteVideo)); },
            [&](const Cases::updateRecord& c) {
                // An update carries the whole mode and video list again, just as the start does.
                sendRoom(RoomControlType::updateRecord, recordFields(c.winMode, c.remoteVideo));
            },
            [&](const Cases::suspend&) { sendRoom(RoomControlType::suspendRecord, noFields); },
            [&](const Cases::recovery&) { sendRoom(RoomControlType::resumeRecord, noFields); },
            [&](const Cases::stop&) { sendRoom(RoomControlType::stopRecord, noFields); },
        },
        static_cast<const RTCRoomControlCommandType::variant&>(command));
    return done;
}

void RTCClient::sendContactCommand(const RTCContactCommandType& command, XmppResponseCallback completion)
{
    using Cases = RTCContactCommandTypeCases;
    // Without a completion the reply is dropped.
    XmppResponseCallback reply = completion ? std::move(completion)
                                            : XmppResponseCallback([](bool, const std::optional<QString>&,
                                                                      const nlohmann::json&, SignalErrorRef) {});
    // One handler runs per command, so the reply handler, captured by reference, is moved from
    // once.
    std::visit(RoomControlCases{
                   [&](const Cases::add& c) {
                       AddContactRequest request;
                       request.qpNumber = c.number;
                       request.name = c.name;
                       request.autoAccept = false;
                       xmppClient->sendRequest(request, std::move(reply));
                   },
                   [&](const Cases::delete_& c) {
                       DeleteContactRequest request;
                       request.qpNumber = c.number;
                       xmppClient->sendRequest(request, std::move(reply));
                   },
                   [&](const Cases::modify& c) {
                       ModifyContactRequest request;
                       request.name = c.name;
                       request.qpNumber = c.number;
                       request.lastNumber = c.lastNumber;
                       request.autoAccept = false;
                       xmppClient->sendRequest(request, std::move(reply));
                   },
                   [&](const Cases::query& c) {
                       ContactsRequest request;
                       request.version = c.version;
                       xmppClient->sendRequest(request, std::move(reply));
                   },
               },
               static_cast<const RTCContactCommandType::variant&>(command));
}
