// Member and room notifications, host orders, media-server moves, meeting
// notices and other-device events; the invitation and the wireless-share
// status fan-out.

#include "meeting/RTCStatsSafeReader.h"
#include "meeting/RtcRoomManager.h"
#include "meeting/SrsWire.h"

#include "core/Tools.h"

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcMediaEngine.h"
#include "rtc/ShareInputProtocol.h"
#include "rtc/XMPPClientPort.h"

#include "signalling/InviteJoinRequest.h"
#include "signalling/models/InviteeItem.h"
#include "signalling/models/OtherReasonItem.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/SignalModel.h"
#include "signalling/models/UserReasonItem.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

using nlohmann::json;

namespace {

// Makes an absent value and an empty one read the same, so callers can test for a missing number
// or address with isEmpty() alone.
QString roomText(const std::optional<QString>& value) { return value.value_or(QString()); }

// Reads one text field of a notice. A non-object, a missing key and a value of another type all
// give nullopt; the type is tested first because get<std::string>() throws on anything but a
// string.
std::optional<QString> roomExtraText(const json& extra, const char* key)
{
    if (!extra.is_object())
        return std::nullopt;
    const auto it = extra.find(key);
    if (it == extra.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Takes the notice code from "type" and accepts only an unsigned JSON number. Parsed text 7
// passes, while "7", -1 and 7.0 give nullopt and the callers drop the notice.
std::optional<std::uint64_t> roomExtraCode(const json& extra)
{
    if (!extra.is_object())
        return std::nullopt;
    const auto it = extra.find("type");
    if (it == extra.end() || !it->is_number_unsigned())
        return std::nullopt;
    return it->get<std::uint64_t>();
}

// Returns a copy of the co-host numbers, empty when the field is absent or not an array. Changing
// the returned list does nothing to the room until roomSetCohosts writes it back.
QStringList roomCohosts(const Room_status& status)
{
    QStringList list;
    if (status.cohost && status.cohost->is_array())
        for (const auto& n : *status.cohost)
            if (n.is_string())
                list << QString::fromStdString(n.get<std::string>());
    return list;
}

// Replaces the whole stored list instead of merging into it, so callers start from roomCohosts.
// Entries that were not strings are lost in that round trip; duplicates are kept as given.
void roomSetCohosts(Room_status& status, const QStringList& list)
{
    json array = json::array();
    for (const QString& n : list)
        array.push_back(n.toStdString());
    status.cohost = SignalModel::raw(array);
}

// Gives a list without null entries, and an empty one when the field is absent, so callers can
// dereference each element untested. The pointers are shared: a change made through the result
// reaches the original member.
std::vector<std::shared_ptr<Participants>> roomList(const std::optional<std::vector<std::shared_ptr<Participants>>>& l)
{
    std::vector<std::shared_ptr<Participants>> out;
    if (l)
        for (const auto& p : *l)
            if (p)
                out.push_back(p);
    return out;
}

// Formats numbers for the log: 100 and 200 give "(100, 200)", an empty list gives "()".
QString roomNumbersText(const QStringList& numbers) { return QStringLiteral("(") + numbers.join(QStringLiteral(", ")) + ")"; }

} // namespace

bool RtcRoomManager::isCurrentRoom(const json& extra) const
{
    // Notices of another (or a stale) meeting change nothing here.
    const auto room = roomNumber();
    const auto messageRoom = roomExtraText(extra, "room");
    // Both sides are optionals, so a notice without a room compares unequal to the held room and
    // is refused. An empty held room is refused before that, or a notice with an empty room would
    // match it.
    return room && !room->isEmpty() && messageRoom == room;
}

// --- Member changes ---

void RtcRoomManager::onRoomStatusByUser(const std::shared_ptr<UserReasonItem>& item, const json& extra)
{
    // What can be judged from the notice alone is checked here. The room is tested inside the
    // closure, so the test sees the meeting as it is when the change is applied.
    if (!item || !extra.is_object())
        return;
    const auto code = roomExtraCode(extra);
    if (!code)
        return;
    runOnMain([item, extra, code = *code](RtcRoomManager& self) {
        const auto record = self.roomModule();
        if (!record || !self.isCurrentRoom(extra))
            return;
        self.applyRoomStatusByUser(item, code, record);
    });
}

// Applies one code to every member in the notice: finds the held entry by number, updates it,
// opens or closes the pulls that depend on it, then retries a play given up earlier. Listeners are
// told once, after all members are done. The caller has already made sure that record is set and
// that the notice belongs to the current room.
void RtcRoomManager::applyRoomStatusByUser(const std::shared_ptr<UserReasonItem>& item, std::uint64_t code,
                                           const std::shared_ptr<XmppJoinRoomItem>& record)
{
    const auto changed = roomList(item->participants_chg);
    QStringList numbers;
    for (const auto& m : changed)
        numbers << roomText(m->number);
    static const char* const lines[] = {"成员开图", "成员禁图", "成员开麦", "成员闭麦", "成员开扬声器",
                                        "成员关扬声器", "成员切换流类型", "成员身份变化", "暂停投屏", "继续投屏",
                                        "聊天消息", "收到开始推流", "收到成员昵称变化", "收到开启白板",
                                        "收到关闭白板"};
    // The code indexes the table, so the lines must stay in the order of the switch cases below.
    // There are 15 lines: code 14 takes the last one, 15 and above take the fallback label.
    const QString label = code < std::size(lines) ? QString::fromUtf8(lines[code]) : QStringLiteral("未识别指令");
    print(QStringLiteral("😁😁😁----%1--%2--😁😁😁").arg(label, roomNumbersText(numbers)));
    const auto status = record->roomInfo ? record->roomInfo->room_status : nullptr;
    // Linear search in the roster held by the record. It returns null for a member not listed, so
    // the cases test the entry before writing to it.
    const auto entryOf = [&](const QString& number) -> std::shared_ptr<Participants> {
        if (record->roomInfo && record->roomInfo->participants_exist)
            for (const auto& p : *record->roomInfo->participants_exist)
                if (p && p->number == number)
                    return p;
        return nullptr;
    };
    // Makes case 9 act once per notice, however many members the notice lists.
    bool continued = false;
    for (const auto& m : changed) {
        const QString number = roomText(m->number);
        const auto entry = entryOf(number);
        switch (code) {
        case 0:
        case 1:
            // One assignment serves both codes: 0 stores false, 1 stores true. This case itself
            // touches no pull; the retry after the switch may open one.
            if (entry)
                entry->isCloseVideo = code == 1;
            break;
        case 2:
            if (entry) {
                // A record without an address keeps the one held.
                if (!roomText(m->srsUrl).isEmpty()) {
                    // Host and port are taken over together, so the entry does not end up with the
                    // host of one server and the port of another.
                    entry->srsUrl = m->srsUrl;
                    entry->srsPort = m->srsPort;
                }
                // Cleared before withHeldAddress runs, because that may copy the entry and the
                // copy should already show the microphone as open. The entry is passed as both
                // arguments there, so if it has no address the room's address is what remains to
                // fall back on.
                entry->isCloseMic = false;
                if (entry->isPlay)
                    addAudioPeerConnection(withHeldAddress(entry, entry, *record));
            }
            break;
        case 3:
            if (entry)
                entry->isCloseMic = true;
            // Outside the test on purpose of the lookup result: the audio pull is keyed by number
            // and is closed even when the roster has no entry for the member.
            removeAudioPeerConnection(number);
            break;
        case 4:
        case 5:
            if (entry)
                entry->isCloseSpeaker = code == 5;
            break;
        case 6:
            if (entry) {
                entry->stType = m->stType;
                entry->isCloseVideo = m->isCloseVideo;
                print(QStringLiteral("😁😁😁----成员切换流类型--%1-- %2 😁😁😁")
                          .arg(roomNumbersText(numbers), roomText(entry->stType)));
            }
            break;
        // A role change has to keep three places in step: the member's idType, the room's host and
        // the room's co-host list. Where the roster lacks the own member, myself_info stands in as
        // the subject; without a subject or a room status nothing is changed.
        case 7: {
            std::shared_ptr<Participants> subject = entry;
            if (!subject && number == ownNumber())
                subject = record->myself_info;
            if (!subject || !status)
                break;
            const QString subjectNumber = roomText(subject->number);
            // The old role is undone while idType still holds it, so this must come before the
            // assignment below. For example, co-host 200 becoming host is first taken off the
            // co-host list, then gets the new role, then is stored as host. A co-host reported as
            // co-host again is removed and added back, which leaves one entry.
            if (subject->idType == hostRole)
                status->host = QString();
            else if (subject->idType == cohostRole) {
                QStringList list = roomCohosts(*status);
                list.removeAll(subjectNumber);
                roomSetCohosts(*status, list);
            }
            subject->idType = m->idType;
            // The own member may be held twice, in the roster and as myself_info, and these can be
            // different objects, so the role is written to both.
            if (number == ownNumber() && record->myself_info)
                record->myself_info->idType = m->idType;
            if (subject->idType == hostRole)
                status->host = subjectNumber;
            else if (subject->idType == cohostRole)
                roomSetCohosts(*status, roomCohosts(*status) << subjectNumber);
            break;
        }
        case 9:
            if (!continued && sharePeerConnectionClient_)
                if (auto view = sharePeerConnectionClient_->remoteVideoView())
                    if (auto renderer = view->renderer())
                        renderer->renderFrame(nullptr);
            continued = true;
            break;
        case 11: {
            // Reads the room module anew instead of using the record passed in; the record serves
            // below as the fallback when there is no current one.
            const auto current = roomModule();
            std::shared_ptr<Participants> held;
            // The two arms of the conditional make this loop run over a temporary copy of the
            // vector. The copied pointers still lead to the held members, so the writes to p take
            // effect in the roster.
            if (current)
                for (const auto& p : current->roomInfo && current->roomInfo->participants_exist
                                         ? *current->roomInfo->participants_exist
                                         : std::vector<std::shared_ptr<Participants>>{})
                    if (p && p->number == number) {
                        p->isPlay = true;
                        p->vStreamProperty = m->vStreamProperty;
                        // Remembered so that its address and nickname can fill the gaps in the
                        // notice's own record when the audio pull is opened.
                        held = p;
                        break;
                    }
            // Played from where the meeting knows the member's stream to be
            // when the record does not say.
            if (!m->isCloseMic && m->isPlay)
                addAudioPeerConnection(withHeldAddress(m, held, current ? *current : *record));
            // The notice's flags decide, and only a member whose video is wanted triggers a pull.
            // The call passes the whole wanted list, not just this member.
            if (!m->isCloseVideo && m->isPlay && wantsVideoOf(number))
                pullVideoStreams(wantsVideoNumbers_);
            break;
        }
        case 12:
            // The member's name; a service that also tells a new picture here
            // is followed.
            if (entry) {
                // The nickname is taken as it comes, even when absent, while the picture is
                // replaced only if the notice carries one.
                entry->nickName = m->nickName;
                if (m->avatarID)
                    entry->avatarID = m->avatarID;
            }
            break;
        case 13:
        case 14:
            if (entry)
                entry->whiteBoardIsOpen = code == 13;
            break;
        default:
            break;
        }
        // Codes 3 and 10 give no reason to try again: 3 has just closed the audio pull, and 10 is
        // a chat message that changes no stream. For 11 the member is looked up afresh, since that
        // case worked on the room module it read itself.
        if (code != 3 && code != 10)
            retryGivenUpPlays(number, code == 11 ? member(number) : entry, *record);
    }
    // Chat goes out through its own callback and skips the status callback at the end. Only the
    // first listed member is read as the sender; with an empty list there is nothing to deliver.
    if (code == 10) {
        if (changed.empty())
            return;
        const auto& first = changed.front();
        fanOut([&](RTCClientProtocol& d) {
            d.didRecvMemberCommand(roomText(first->number), roomText(first->nickName), roomText(first->type),
                                   roomText(first->say), first->isPrivateChat);
        });
        return;
    }
    // Every code is passed on, an unknown one too.
    const auto type = static_cast<MemberOperateType>(code);
    // The member code fills the first argument and the second stays empty; applyRoomStatusOther
    // does the reverse, which is how listeners tell the two kinds of code apart. The lambda refers
    // to locals, so fanOut must be done with it before this method returns.
    fanOut([&](RTCClientProtocol& d) { d.didRoomStatusChange(type, std::nullopt, numbers); });
}

// Finds an address for a pull in a fixed order: the member's own, then the held entry's, then the
// room's. A member that already has a host is returned as the same object, as is a null pointer;
// otherwise the caller gets a filled copy.
std::shared_ptr<Participants> RtcRoomManager::withHeldAddress(const std::shared_ptr<Participants>& changed,
                                                              const std::shared_ptr<Participants>& entry,
                                                              const XmppJoinRoomItem& record) const
{
    if (!changed || !roomText(changed->srsUrl).isEmpty())
        return changed;
    // Works on a copy so that a borrowed address is used for this pull alone and is not stored as
    // the member's own.
    auto out = std::make_shared<Participants>(*changed);
    const auto status = record.roomInfo ? record.roomInfo->room_status : nullptr;
    // For example, a notice for 200 without a host, with an entry on host A port 1, yields A and 1
    // even if the room is on host B. Only if the entry has no host either does the copy get B and
    // the room's port.
    if (entry && !roomText(entry->srsUrl).isEmpty()) {
        out->srsUrl = entry->srsUrl;
        out->srsPort = entry->srsPort;
    } else if (status) {
        out->srsUrl = status->srsUrl;
        out->srsPort = status->srsPort;
    }
    // Reached only when the address had to be filled in; a record that came with its own address
    // keeps its nickname, empty or not.
    if (roomText(out->nickName).isEmpty() && entry)
        out->nickName = entry->nickName;
    return out;
}

bool RtcRoomManager::wantsVideoOf(const QString& number) const
{
    // The member's own streams only: 100 is not 1001.
    return std::any_of(wantsVideoNumbers_.begin(), wantsVideoNumbers_.end(),
                       [&](const auto& wanted) { return wanted.first == number; });
}

// Gives a play that was abandoned another chance once a notice about the member arrives. Called
// for each member after its change is applied, so the flags read here are the new ones.
void RtcRoomManager::retryGivenUpPlays(const QString& number, const std::shared_ptr<Participants>& entry,
                                       const XmppJoinRoomItem& record)
{
    // erase comes first and reports whether a mark existed, so each mark is used up by one call,
    // even if the member then turns out to be unlisted or not playing. The own number is left out
    // because own streams are not pulled.
    if (!givenUpPlays_.erase(number) || !entry || !entry->isPlay || number == ownNumber())
        return;
    if (!entry->isCloseMic)
        addAudioPeerConnection(withHeldAddress(entry, entry, record));
    if (!entry->isCloseVideo && wantsVideoOf(number))
        pullVideoStreams(wantsVideoNumbers_);
}

// --- Room changes and host orders ---

void RtcRoomManager::onRoomStatusOther(const std::shared_ptr<OtherReasonItem>& item, const json& extra)
{
    if (!item || !extra.is_object())
        return;
    const auto code = roomExtraCode(extra);
    if (!code)
        return;
    runOnMain([item, extra, code = *code](RtcRoomManager& self) {
        const auto record = self.roomModule();
        if (!record || !self.isCurrentRoom(extra))
            return;
        // A presenter set in this meeting ends the local share.
        if (code == 7) {
            std::shared_ptr<ShareInputProtocol> share;
            {
                // The lock covers only reading the weak pointer. The delegate is called after it
                // is released, so a delegate that calls back into the manager does not meet a lock
                // already held by its own thread.
                std::lock_guard guard(self.lock_);
                share = self.shareDelegate_.lock();
            }
            if (share)
                share->shareKickout(KickoutType::present);
        }
        // Runs after the share has been told to stop, so the presenter is stored and the listeners
        // are informed only afterwards.
        self.applyRoomStatusOther(item, code, record);
    });
}

// Applies one room-level code to the room status and the roster, then tells the listeners. The
// record is edited in place, and the numbers collected at the start double as a filter for case 9.
void RtcRoomManager::applyRoomStatusOther(const std::shared_ptr<OtherReasonItem>& item, std::uint64_t code,
                                          const std::shared_ptr<XmppJoinRoomItem>& record)
{
    QStringList numbers;
    const auto joined = roomList(item->participants_join);
    const auto left = roomList(item->participants_leave);
    for (const auto& list : {roomList(item->participants_chg), joined, left})
        for (const auto& p : list)
            numbers << roomText(p->number);
    // Must stand before the table lookup below, which has 12 lines for codes 0 to 11. A higher
    // code ends here without reaching the listeners, unlike an unknown member code.
    if (code > 11)
        return;
    const auto status = record->roomInfo ? record->roomInfo->room_status : nullptr;
    if (!record->roomInfo || !status)
        return;
    // A reference to the held list, so the assignments in cases 9 and 10 change the record itself.
    // An absent list is created empty first, which lets the code below dereference it freely.
    auto& members = record->roomInfo->participants_exist;
    if (!members)
        members.emplace();
    // The member that a role or presenter change is about; empty when the notice has no room
    // status.
    const QString obj = item->room_status ? roomText(item->room_status->obj) : QString();
    const auto firstWith = [&](const QString& number) -> std::shared_ptr<Participants> {
        for (const auto& p : *members)
            if (p && p->number == number)
                return p;
        return nullptr;
    };
    // A notice without a room status reads as "off" for both switches.
    const bool itemJoinLock = item->room_status && item->room_status->joinLock;
    const bool itemMute = item->room_status && item->room_status->isCloseMic;
    static const char* const lines[] = {"房间主持人变化", "主持人权限锁开关变化", "加入开关设置变化",
                                        "全体静音开关变化", "投屏锁开关设置变化", "新设置联席主持", "取消联席主持",
                                        "新设置主讲人", "取消主讲人", "新人加入", "成员退出", "聊天权限"};
    print(QStringLiteral("😁😁😁----%1--%2--😁😁😁").arg(QString::fromUtf8(lines[code]), roomNumbersText(numbers)));
    // Codes 0, 1 and 4 have no case here: the record stays as it is, but the listeners are still
    // told.
    switch (code) {
    case 2:
        status->joinLock = itemJoinLock;
        break;
    case 3:
        status->isCloseMic = itemMute;
        // A room muted for everybody mutes this microphone; unmuting the room
        // leaves it as the user set it.
        if (itemMute)
            setMuteMic(true);
        break;
    case 5:
    case 6: {
        const bool set = code == 5;
        // The list is read, changed and written back as a whole. removeAll drops every copy, so a
        // co-host set twice is gone after one cancellation.
        QStringList list = roomCohosts(*status);
        if (set)
            list << obj;
        else
            list.removeAll(obj);
        roomSetCohosts(*status, list);
        const QString role = set ? cohostRole : QStringLiteral("publisher");
        if (auto m = firstWith(obj))
            m->idType = role;
        // The own role follows also where the member list holds the own member.
        if (obj == ownNumber() && record->myself_info)
            record->myself_info->idType = role;
        // Added after the log line was printed, so obj shows up in what the listeners get but not
        // in the log.
        numbers << obj;
        break;
    }
    case 7:
        // The room's presenter and the members' flags are two records of one fact and are changed
        // together. The old flag is cleared before the new one is set: if 200 is named again while
        // already flagged, it ends up true, whereas the reverse order would leave it false.
        status->presenter = obj;
        for (const auto& p : *members)
            if (p && p->isPresenter) {
                p->isPresenter = false;
                break;
            }
        if (auto m = firstWith(obj))
            m->isPresenter = true;
        numbers << obj;
        break;
    case 8:
        status->presenter = QString();
        if (auto m = firstWith(obj))
            m->isPresenter = false;
        numbers << obj;
        break;
    // Newcomers replace roster entries with the same number instead of standing beside them. With
    // 100 and 200 held and 200 and 300 joining, the old 200 is dropped and the list becomes 100,
    // 200, 300, where 200 is the new record.
    case 9: {
        for (const auto& p : joined) {
            if (p->isPresenter)
                status->presenter = p->number;
            // The own member can be among those who joined; without the number test the own voice
            // would be pulled back from the server.
            if (!p->isCloseMic && p->isPlay && roomText(p->number) != ownNumber())
                addAudioPeerConnection(p);
        }
        std::vector<std::shared_ptr<Participants>> kept;
        for (const auto& p : *members)
            if (p && !numbers.contains(roomText(p->number)))
                kept.push_back(p);
        for (const auto& p : joined)
            kept.push_back(p);
        members = kept;
        break;
    }
    // Rebuilds the roster without the members who left and undoes what each of them held: host,
    // co-host or presenter role, and pulls. The roles are read from the notice's record, not from
    // the held one. A leaver who is not in the roster causes no clean-up.
    case 10: {
        std::vector<std::shared_ptr<Participants>> kept;
        for (const auto& m : *members) {
            std::shared_ptr<Participants> leaving;
            for (const auto& l : left)
                if (m && l->number == m->number) {
                    leaving = l;
                    break;
                }
            if (!leaving) {
                // A null entry matches no leaver and stays in the list, so loops over the roster
                // must go on testing for null.
                kept.push_back(m);
                continue;
            }
            const QString number = roomText(leaving->number);
            if (leaving->idType == hostRole)
                status->host = QString();
            else if (leaving->idType == cohostRole) {
                QStringList list = roomCohosts(*status);
                list.removeAll(number);
                roomSetCohosts(*status, list);
            }
            if (leaving->isPresenter)
                status->presenter = QString();
            removeAudioPeerConnection(number);
            removeVideoPeerConnection(number);
        }
        members = kept;
        break;
    }
    // Without a room status in the notice the permission becomes absent; the old value is not
    // kept.
    case 11:
        status->chatPermission = item->room_status ? item->room_status->chatPermission : std::nullopt;
        break;
    default:
        break;
    }
    fanOut([&](RTCClientProtocol& d) { d.didRoomStatusChange(std::nullopt, code, numbers); });
}

// Handles an order whose command sits in the content while its target, if it has one, sits in
// extra as JSON text of its own. Anything malformed on the way is dropped without telling the
// listeners.
void RtcRoomManager::onMemberControl(const std::optional<QString>& content, const json& extra)
{
    if (!content || !extra.is_object())
        return;
    const auto body = Tools::dictionary(*content);
    if (!body)
        return;
    const auto command = body->find("command");
    if (command == body->end() || !command->is_number_unsigned())
        return;
    const auto action = command->get<std::uint64_t>();
    runOnMain([action, extra](RtcRoomManager& self) {
        const auto record = self.roomModule();
        const auto room = roomExtraText(extra, "room");
        // Compared with the room id in the held status, so without a joined meeting and its status
        // no order is carried out.
        const auto status = record && record->roomInfo ? record->roomInfo->room_status : nullptr;
        // The room first: an order for another meeting does nothing at all.
        if (!status || !room || *room != roomText(status->roomId))
            return;
        const QString own = self.ownNumber();
        // Only action 0 is checked against a target member. Other actions go to the listeners of
        // everyone who receives them, with the own number filled in.
        if (action == 0) {
            const auto order = Tools::dictionary(roomExtraText(extra, "recvContent").value_or(QString()));
            // The default iterator is just a placeholder; !order is tested first below, so it is
            // not compared with anything.
            const auto to = order ? order->find("toNumber") : json::const_iterator();
            if (!order || to == order->end() || !to->is_string())
                return;
            // Exactly this member: 100 is not 1001.
            if (QString::fromStdString(to->get<std::string>()) != own)
                return;
            std::shared_ptr<ShareInputProtocol> share;
            {
                std::lock_guard guard(self.lock_);
                share = self.shareDelegate_.lock();
            }
            if (share)
                share->shareKickout(KickoutType::host);
        }
        self.fanOut([&](RTCClientProtocol& d) { d.didHostControl(own, std::int64_t(action)); });
    });
}

// --- Media-server restart and relocation ---

void RtcRoomManager::onSrsMoved(const std::optional<QString>& content, bool relocated)
{
    // An early way out when no meeting is held. The closure below asks again, since the meeting
    // may have ended by the time it runs.
    if (!roomModule() || !content)
        return;
    const auto body = Tools::dictionary(*content);
    if (!body)
        return;
    // Ports are expected as text too: a port sent as a JSON number counts as missing and the
    // notice is dropped.
    const auto text = [&](const char* key) -> std::optional<QString> {
        const auto it = body->find(key);
        if (it == body->end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto host = text("srsIp");
    const auto port = text("srsPort");
    if (!host || !port)
        return;
    // After a plain restart the new address equals the old one, and the relocation below then
    // amounts to rebuilding the connections in place. A relocation must bring both a new host and
    // a new port, or nothing is done.
    QString newHost = *host;
    QString newPort = *port;
    if (relocated) {
        const auto h2 = text("srsIpNew");
        const auto p2 = text("srsPortNew");
        if (!h2 || !p2)
            return;
        newHost = *h2;
        newPort = *p2;
    }
    print(QStringLiteral("😁😁😁----%1===%2====%3---😁😁😁")
              .arg(relocated ? QStringLiteral("srs重启失败") : QStringLiteral("srs重启"), *host, *port));
    // A new address that is not a plain host and port is never used.
    if (!SrsWire::isValidHost(newHost) || !SrsWire::isValidPort(newPort))
        return;
    runOnMain([host = *host, port = *port, newHost, newPort](RtcRoomManager& self) {
        if (const auto record = self.roomModule())
            self.relocateSrsConnections(record, host, port, newHost, newPort);
    });
}

// Moves everything that used the old host and port: queued requests, the own upstream, the share
// upstream and the members' pulls. Each is matched by host and port separately, because each may
// live on a different server; those elsewhere are left running.
void RtcRoomManager::relocateSrsConnections(const std::shared_ptr<XmppJoinRoomItem>& record, const QString& host,
                                            const QString& port, const QString& newHost, const QString& newPort)
{
    // Requests still aimed at the old address are dropped, never resent there.
    std::erase_if(failurePublishSdpParams_,
                  [&](const SendSrsPublishParam& e) { return e.srsUrl == host && e.srsPort == port; });
    std::erase_if(failurePlaySdpParams_,
                  [&](const SendSrsPlayParam& e) { return e.srsUrl == host && e.srsPort == port; });
    const auto status = record->roomInfo ? record->roomInfo->room_status : nullptr;
    if (status && roomText(status->srsUrl) == host && roomText(status->srsPort) == port) {
        // The member is emptied before the old connection is shut down, so code reached from
        // disconnect() and the publish started below no longer find the old client there.
        if (auto up = std::exchange(upPeerConnectionClient_, nullptr)) {
            up->clearRemoteAudioTrack();
            up->disconnect();
        }
        status->srsUrl = newHost;
        status->srsPort = newPort;
        // startLocalPublish is given no address, so the new one has to be stored in the room
        // before it is called.
        setRoomModule(record);
        startLocalPublish(false);
    }
    if (sharePubUrl_ == host && sharePubPort_ == port) {
        if (auto share = std::exchange(sharePeerConnectionClient_, nullptr)) {
            share->clearRemoteAudioTrack();
            share->disconnect();
        }
        // The share keeps its address apart from the room's, so it is compared and moved on its
        // own.
        sharePubUrl_ = newHost;
        sharePubPort_ = newPort;
        startSharePublish(false);
    }
    if (!record->roomInfo || !record->roomInfo->participants_exist || record->roomInfo->participants_exist->empty())
        return;
    // Keeps the first entry for each number, so a member listed twice is not reconnected twice.
    // insert() reports true only for a number not seen before; all entries without a number share
    // the empty one. The shortened list also replaces the roster.
    std::vector<std::shared_ptr<Participants>> unique;
    std::set<QString> seen;
    for (const auto& m : *record->roomInfo->participants_exist)
        if (m && seen.insert(roomText(m->number)).second)
            unique.push_back(m);
    record->roomInfo->participants_exist = unique;
    for (const auto& m : unique) {
        const QString number = roomText(m->number);
        // Only an audio stream that is being played from the old server is moved. The old pull is
        // closed before the new one opens under the same number, and the new one is then watched,
        // as it may connect without delivering any sound.
        if (!m->isCloseMic && m->isPlay && roomText(m->srsUrl) == host && roomText(m->srsPort) == port) {
            removeAudioPeerConnection(number);
            m->srsUrl = newHost;
            m->srsPort = newPort;
            addAudioPeerConnection(m);
            watchRelocatedPlay(number, false, kRelocatedPlayTries);
        }
        bool pulled = false;
        // Video pulls are keyed by number, a colon and a suffix. The colon belongs in the
        // comparison: "100:" does not match a key of member 1001, which a bare "100" would.
        for (const auto& [key, c] : videoPeerConnectionClients_)
            pulled = pulled || key.startsWith(number + QChar(':'));
        // Video has its own host and port, so a member's sound and picture may move independently.
        if (!m->isCloseVideo && m->isPlay && roomText(m->srsVideoUrl) == host && roomText(m->srsVideoPort) == port &&
            pulled) {
            // Every stream of the member, not one.
            while (std::any_of(videoPeerConnectionClients_.begin(), videoPeerConnectionClients_.end(),
                               [&](const auto& e) { return e.first.startsWith(number + QChar(':')); }))
                removeVideoPeerConnection(number);
            m->srsVideoUrl = newHost;
            m->srsVideoPort = newPort;
            // The closed video is not reopened here. The number is noted, and the single pull
            // after the loop covers all members once their addresses are up to date.
            relocatedVideoNumbers_.insert(number);
        }
    }
    pullVideoStreams(wantsVideoNumbers_);
}

// Checks after a delay whether a moved pull receives data and reopens it if not. triesLeft counts
// reopenings: 3 allows up to three, each followed by a new watch except the last. For audio the
// key is the member's number, for video the key of one stream.
void RtcRoomManager::watchRelocatedPlay(const QString& key, bool video, int triesLeft)
{
    // Timer and statistics callbacks hold the manager weakly, so a pending watch does not keep it
    // alive.
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    // Picks the map afresh from whichever manager it is given. It captures only the flag, so it
    // can be copied into the later callbacks without carrying a reference to a map.
    const auto pulls = [video](RtcRoomManager& manager) -> auto& {
        return video ? manager.videoPeerConnectionClients_ : manager.audioPeerConnectionClients_;
    };
    // One watch is kept per key, and a new one takes the place of the last. Audio and video keys
    // do not clash, because video keys contain a colon.
    relocatedPlayWatches_[key] = clock().schedule(kRelocatedPlayBound, rt::Millis(0), nullptr, [weak, key, video,
                                                                                                triesLeft, pulls] {
        auto self = weak.lock();
        if (!self)
            return;
        const auto it = pulls(*self).find(key);
        if (it == pulls(*self).end() || !it->second)
            return;
        // Identifies the connection being checked without prolonging its life while the statistics
        // are awaited.
        std::weak_ptr<RtcMediaConnection> played = it->second;
        it->second->getStatisStats([weak, key, video, played, triesLeft, pulls](const rtc::StatisticsReport& report) {
            using R = RTCStatsSafeReader;
            // One inbound stream of the right kind with more than zero bytes is proof enough and
            // ends the watch. A missing counter is read as zero.
            for (const auto* entry : R::statistics(report)) {
                if (entry->type() == "inbound-rtp" && R::string(*entry, "mediaType") == (video ? "video" : "audio") &&
                    R::integer(*entry, "bytesReceived").value_or(0) > 0)
                    return;
            }
            auto self = weak.lock();
            if (!self)
                return;
            self->runOnMain([key, video, played, triesLeft, pulls](RtcRoomManager& manager) {
                // The map is searched again because the pull may have been closed or replaced
                // while the statistics were gathered; a newer connection must not be torn down for
                // the silence of an old one.
                const auto it = pulls(manager).find(key);
                // Only the play checked, of a member still played in this meeting.
                const auto connection = played.lock();
                if (it == pulls(manager).end() || it->second != connection)
                    return;
                // A video key is cut at the colon to get the member's number: "100:x" gives "100".
                const auto m = manager.member(video ? key.section(QChar(':'), 0, 0) : key);
                // A member who has since closed the microphone or camera sends nothing, so the
                // silence is expected and no reopening follows.
                if (!m || (video ? m->isCloseVideo : m->isCloseMic))
                    return;
                manager.print(QStringLiteral("😢😢😢== 成员拉流无数据 重新拉流") + key);
                if (video) {
                    manager.reopenPull({key, RTCConnectionType::video, connection}, false);
                } else {
                    manager.removeAudioPeerConnection(key);
                    manager.addAudioPeerConnection(m);
                }
                // Goes on only if the reopening really left a pull under this key; otherwise there
                // is nothing to watch.
                if (triesLeft > 1 && pulls(manager).count(key))
                    manager.watchRelocatedPlay(key, video, triesLeft - 1);
            });
        });
    });
}

// --- Meeting notices ---

void RtcRoomManager::onLeaveRoomNotice(const json& extra)
{
    runOnMain([extra](RtcRoomManager& self) {
        // Before the join is answered, a leave of this room confirms the leave
        // of an earlier meeting in it (the server answers in order): the
        // meeting being joined goes on.
        if (!self.isCurrentRoom(extra) || !self.roomModule())
            return;
        self.print(QStringLiteral("😁😁😁----离开房间 回调----😁😁😁"));
        // False marks an ordinary end of the meeting; onJoinGrabbedByOther passes true when
        // another device took the place.
        self.fanOut([](RTCClientProtocol& d) { d.didLeaveRoom(false); });
    });
}

void RtcRoomManager::onInviteAnswer(const std::optional<QString>& content)
{
    if (!content)
        return;
    const auto body = Tools::dictionary(*content);
    if (!body)
        return;
    const auto invitees = body->find("invitees");
    if (invitees == body->end() || !invitees->is_array())
        return;
    // One entry that is not an object rejects the whole answer, so listeners can rely on an array
    // made up of objects.
    for (const auto& entry : *invitees)
        if (!entry.is_object())
            return;
    print(QStringLiteral("😁😁😁----邀请加入 回调----😁😁😁"));
    const json list = *invitees;
    fanOut([&](RTCClientProtocol& d) { d.didInviteJoinResult(list); });
}

void RtcRoomManager::onShareScreenJoinAnswer(bool status, const std::shared_ptr<XmppJoinRoomItem>& item)
{
    runOnMain([status, item](RtcRoomManager& self) {
        // A refused share keeps the roster; a running meeting keeps its own.
        if (status && item && !self.roomModule())
            self.setRoomModule(item);
        self.print(QStringLiteral("😁😁😁----屏幕共享 回调----😁😁😁"));
    });
}

void RtcRoomManager::onRoomClosed(const json& extra)
{
    if (!extra.is_object())
        return;
    // A notice without a room is carried on with an empty name, which cannot match a current room
    // that has one.
    const QString room = roomExtraText(extra, "room").value_or(QString());
    runOnMain([room](RtcRoomManager& self) {
        self.print(QStringLiteral("😁😁😁----房间解散 回调----😁😁😁"));
        // Only a different current room stops the notice. When no room is held at all, the closing
        // is still passed on with the room named in it.
        if (const auto current = self.roomNumber(); current && *current != room)
            return;
        self.fanOut([&](RTCClientProtocol& d) { d.didRoomClosed(room); });
        std::shared_ptr<ShareInputProtocol> share;
        {
            std::lock_guard guard(self.lock_);
            share = self.shareDelegate_.lock();
        }
        if (share)
            share->shareMeetingEnded(room);
    });
}

// --- Other devices and temporary co-hosts ---

void RtcRoomManager::onDownlinkDisconnect(const json& extra)
{
    runOnMain([extra](RtcRoomManager& self) {
        // Needs only a matching room number, not a stored room module, so unlike a leave notice it
        // also takes effect before the join is answered.
        if (!self.isCurrentRoom(extra))
            return;
        self.print(QStringLiteral("😁😁😁----下行断开 回调----😁😁😁"));
        self.fanOut([](RTCClientProtocol& d) { d.didLeaveRoom(false); });
        std::shared_ptr<ShareInputProtocol> share;
        {
            std::lock_guard guard(self.lock_);
            share = self.shareDelegate_.lock();
        }
        if (share)
            share->shareDisconnected();
    });
}

void RtcRoomManager::onRoomInvitation(const std::shared_ptr<XmppInviteRoomItem>& item)
{
    // Not compared with the current room, as an invitation may concern a meeting this client has
    // not joined.
    if (!item)
        return;
    print(QStringLiteral("😁😁😁----服务端向被邀请者发送多人来电的消息 回调----😁😁😁"));
    fanOut([&](RTCClientProtocol& d) { d.didRecvRoomCommand(item); });
}

void RtcRoomManager::onJoinGrabbedByOther(const json& extra)
{
    runOnMain([extra](RtcRoomManager& self) {
        if (!self.isCurrentRoom(extra))
            return;
        self.print(QStringLiteral("😁😁😁----会议中被其他设备挤出 回调----😁😁😁"));
        // Everything is released before the listeners learn of it.
        self.resetStatus();
        self.fanOut([](RTCClientProtocol& d) { d.didLeaveRoom(true); });
    });
}

// Grants or ends the own temporary co-host role. A grant must carry its validity as text and is
// ignored otherwise; an expiry needs no content at all.
void RtcRoomManager::onTemporaryCohost(const std::optional<QString>& content, bool granted)
{
    std::optional<QString> validTime;
    if (granted) {
        const auto body = content ? Tools::dictionary(*content) : std::nullopt;
        // As with the host order, the default iterator is not used: a missing body is caught by
        // the first test below.
        const auto it = body ? body->find("validTime") : json::const_iterator();
        if (!body || it == body->end() || !it->is_string())
            return;
        validTime = QString::fromStdString(it->get<std::string>());
    }
    runOnMain([granted, validTime](RtcRoomManager& self) {
        const auto record = self.roomModule();
        const auto status = record && record->roomInfo ? record->roomInfo->room_status : nullptr;
        if (!status || !record->myself_info)
            return;
        const QString own = self.ownNumber();
        QStringList list = roomCohosts(*status);
        if (granted) {
            self.print(QStringLiteral("😁😁😁----获得 临时联席主持人身份----😁😁😁"));
            roomSetCohosts(*status, list << own);
            record->myself_info->idType = cohostRole;
            // validTime is certain to be set here, because a grant without it returned before the
            // closure was made.
            self.fanOut([&](RTCClientProtocol& d) { d.didTemporaryCohostGranted(*validTime); });
            return;
        }
        self.print(QStringLiteral("😁😁😁----临时联席主持人身份 到期----😁😁😁"));
        // Removes every copy, so one expiry also ends a role that was granted repeatedly.
        list.removeAll(own);
        roomSetCohosts(*status, list);
        // The same role that applyRoomStatusOther gives to a co-host whose role is cancelled.
        record->myself_info->idType = QStringLiteral("publisher");
        self.fanOut([](RTCClientProtocol& d) { d.didTemporaryCohostExpired(); });
    });
}

// --- Invitation and wireless-share status ---

void RtcRoomManager::invite(const QStringList& numbers, const QString& idType)
{
    // Without a current room or without numbers no request is built, and the caller is not told.
    const auto room = roomNumber();
    if (!room || room->isEmpty() || numbers.isEmpty())
        return;
    InviteJoinRequest request;
    request.serverType = 1;
    request.room = *room;
    request.qpNumber = ownNumber();
    // All invitees travel in one request and share the same idType. Numbers are not filtered, so a
    // repeated number is listed twice.
    for (const QString& number : numbers) {
        auto invitee = std::make_shared<InviteeItem>();
        invitee->number = number;
        invitee->idType = idType;
        invitee->isP2P = false;
        request.invitees.emplace_back(invitee);
    }
    // With no client the invitation is dropped; it is not kept for later.
    if (auto client = xmpp())
        client->sendRequest(request);
}

void RtcRoomManager::notifyWirelessShareStatus(bool isSuccess, const WirelessShareCode& code)
{
    // Reported whether or not a meeting is held, and nothing in the room record changes.
    fanOut([&](RTCClientProtocol& d) { d.didWirelessShareStatus(isSuccess, code); });
}
