/*
 * Plays the conference service for XMPP clients, keeping users, contacts, sessions and rooms in
 * memory. A stanza enters at onStanza(), becomes a Request, and handle() drops it, gives it to a
 * script or answers it by default. The default answer changes State under its mutex and collects
 * the resulting messages in an outbox, which is sent after the lock is released. Seats of ended
 * sessions can be held for a grace period, after which a reaper thread gives them up. Members who
 * leave are queued as media releases and handed to a handler, also outside the lock.
 */
#include "service-sim/ServiceSimulator.h"

#include "runtime/Clock.h"
#include "xmpp/XmppContent.h"
#include "xmpp/XmppStanza.h"

#include <QUuid>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

using nlohmann::json;

namespace {

constexpr const char* kSimUser = "user";
constexpr const char* kSimServer = "server";
constexpr const char* kSimConf = "conf";

// One message waiting to be sent, with its address. State's methods return these instead of
// sending them, because they run with the mutex held.
struct SimOutgoing {
    QString to;
    XmppSignal signal;
};
using SimOutbox = std::vector<SimOutgoing>;

// Accepts a text or an integer, so "qpNumber": 1002 and "qpNumber": "1002" both read as "1002". A
// Boolean, a fraction, null or a missing key gives an empty string, so callers cannot tell a
// missing field from an empty one.
QString simText(const json& body, const char* key)
{
    const auto it = body.is_object() ? body.find(key) : body.end();
    if (!body.is_object() || it == body.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer())
        return QString::number(it->get<long long>());
    return {};
}

// The array under `key`; an empty one when the body holds none (a client
// may send any content, or none).
json simList(const json& body, const char* key)
{
    if (!body.is_object())
        return json::array();
    const auto it = body.find(key);
    return it != body.end() && it->is_array() ? *it : json::array();
}

// Clients may write a flag in several ways: true, a number other than 0, "1" and "true" count as
// set. Other texts, such as "yes" or "TRUE", count as unset, as do null and a missing key.
bool simFlag(const json& body, const char* key)
{
    if (!body.is_object())
        return false;
    const auto it = body.find(key);
    if (it == body.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0;
    if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        return s == "1" || s == "true";
    }
    return false;
}

// Takes what stands before the first '@': "1002@localhost/pc" gives "1002". Text without an '@'
// comes back whole.
QString simAccountOf(const QString& jid) { return jid.section(QChar('@'), 0, 0); }

QString simTimestamp() { return rt::now().toString(QStringLiteral("yyyyMMddHHmmss")); }

XmppSignal simSignal(const QString& kind, const QString& action, const QString& room, const QString& number,
                     const json& body)
{
    XmppSignal s;
    s.kind = kind;
    s.action = action;
    s.room = room;
    s.number = number;
    // A null body leaves the content unset, so the signal goes out without any. The replace
    // handler substitutes bytes that are not valid UTF-8, where a plain dump() would throw.
    if (!body.is_null())
        s.content = QString::fromStdString(body.dump(-1, ' ', false, json::error_handler_t::replace));
    return s;
}

// Member operations: how each one changes the member's record.
void simApplyOperation(const QString& action, const json& body, json& record)
{
    // Most flags are named for the closed state, so opening a camera stores isCloseVideo as false.
    // An action without a branch leaves the record as it was. This changes the record alone;
    // announcing it is the caller's part.
    if (action == QLatin1String("act_open_srs_video") || action == QLatin1String("act_open_video"))
        record["isCloseVideo"] = false;
    else if (action == QLatin1String("act_close_srs_video") || action == QLatin1String("act_close_video"))
        record["isCloseVideo"] = true;
    else if (action == QLatin1String("act_open_srs_mic") || action == QLatin1String("act_open_mic"))
        record["isCloseMic"] = false;
    else if (action == QLatin1String("act_close_srs_mic") || action == QLatin1String("act_close_mic"))
        record["isCloseMic"] = true;
    else if (action == QLatin1String("act_open_speaker"))
        record["isCloseSpeaker"] = false;
    else if (action == QLatin1String("act_close_speaker"))
        record["isCloseSpeaker"] = true;
    else if (action == QLatin1String("act_chg_srs_stType") || action == QLatin1String("act_chg_stType"))
        record["stType"] = simText(body, "stType").toStdString();
    else if (action == QLatin1String("act_pause_srs_screen") || action == QLatin1String("act_pause_screen"))
        record["isScreenPausing"] = true;
    else if (action == QLatin1String("act_continue_srs_screen") || action == QLatin1String("act_continue_screen"))
        record["isScreenPausing"] = false;
    else if (action == QLatin1String("act_chg_srs_nickName"))
        record["nickName"] = simText(body, "nickName").toStdString();
}

// Decides which actions answerConf() passes to memberOperation(). A new operation needs an entry
// here as well as a branch in simApplyOperation(). The chat action has no such branch because
// memberOperation() handles it before records are touched.
bool simIsMemberOperation(const QString& action)
{
    static const char* const actions[] = {
        "act_open_srs_video", "act_close_srs_video", "act_open_srs_mic",     "act_close_srs_mic",
        "act_open_speaker",   "act_close_speaker",   "act_chg_srs_stType",   "act_pause_srs_screen",
        "act_continue_srs_screen", "act_srs_chat",   "act_chg_srs_nickName",
    };
    for (const char* a : actions)
        if (action == QLatin1String(a))
            return true;
    return false;
}

// Room controls of a host or co-host, with the change reason they announce.
struct SimRoomControl {
    const char* action;
    const char* reason; // null: the action text itself
};

// Both directions of a lock share one reason, and the room status sent along describes the room
// after the change. roomControl() picks what to change from the action's text, so a new entry
// needs a matching branch there; without one it would announce a change that did not happen.
constexpr SimRoomControl kSimRoomControls[] = {
    {"act_preside_srs_reset", "room_chg_srs_host"},
    {"act_enable_srs_hostAccessLock", "room_chg_srs_hostAccessLock"},
    {"act_disenable_srs_hostAccessLock", "room_chg_srs_hostAccessLock"},
    {"act_enable_srs_joinLock", "room_chg_srs_joinLock"},
    {"act_disenable_srs_joinLock", "room_chg_srs_joinLock"},
    {"act_enable_srs_mic", "room_chg_srs_mic"},
    {"act_disenable_srs_mic", "room_chg_srs_mic"},
    {"act_enable_srs_psLock", "room_chg_srs_psLock"},
    {"act_disenable_srs_psLock", "room_chg_srs_psLock"},
    {"act_cohost_srs_set", nullptr},
    {"act_cohost_srs_cancel", nullptr},
    {"act_presenter_srs_set", nullptr},
    {"act_presenter_srs_cancel", nullptr},
    {"act_chat_srs_permission", "room_chg_chat_srs_permission"},
};

// The result points into the constant table and so stays valid. Null means the action is not a
// room control, and answerConf() then leaves it unanswered.
const SimRoomControl* simRoomControl(const QString& action)
{
    for (const auto& c : kSimRoomControls)
        if (action == QLatin1String(c.action))
            return &c;
    return nullptr;
}

// The configuration handed out until setConfig() replaces it as a whole; nothing is merged with
// these values later.
json simDefaultConfig()
{
    return {
        {"bizSwitchCfg", {{"memberInfo", true}, {"callQuality", true}}},
        {"sys_config", {{"company_website", "http://localhost/"}, {"default_coturn", ""}}},
        {"server_url", {{"url_upgrade", "http://localhost/upgrade"}, {"server_system_configure", "http://localhost/"}}},
    };
}

} // namespace

// Turns a stream description into JSON. Content that already parses is passed on as it is;
// otherwise comma-separated entries of width, height and type are read. "1280:720:a, 640:360:b"
// gives two objects, the first with width "1280", height "720" and Stype "a", the sizes kept as
// text.
json simLayers(const QString& text)
{
    if (auto parsed = XmppContent::parse(text))
        return *parsed;
    json layers = json::array();
    for (const QString& entry : text.split(QLatin1Char(','))) {
        const QStringList parts = entry.trimmed().split(QLatin1Char(':'));
        bool wide = false;
        bool high = false;
        // toInt() gives 0 for text that is not a number, so the range test refuses it as well. One
        // bad entry, such as "640:b", discards the layers read so far and returns the whole text
        // as a JSON string.
        if (parts.size() != 3 || parts[0].toInt(&wide) <= 0 || parts[1].toInt(&high) <= 0 || !wide || !high ||
            parts[2].isEmpty())
            return json(text.toStdString());
        layers.push_back({{"width", parts[0].toStdString()},
                          {"height", parts[1].toStdString()},
                          {"Stype", parts[2].toStdString()}});
    }
    return layers;
}

// Everything the simulator knows, guarded by `mutex`. The member functions expect the caller to
// hold it and do not lock it themselves. The mutex is not recursive, so code in here must not call
// the public ServiceSimulator methods that take it, such as jid() or push().
struct ServiceSimulator::State {
    // A received request. It stays in the queue after waitFor() has returned it; `taken` makes the
    // next waitFor() pass over it and find a later one of the same kind.
    struct Kept {
        Request request;
        bool taken = false;
    };

    explicit State(Options o) : options(std::move(o)) {}

    mutable std::mutex mutex;
    // Notified by handle() once a request is recorded. Both waitFor() and waitForOffline() sleep
    // on it.
    std::condition_variable changed;
    Options options;
    std::deque<Kept> requests;
    // Keyed by the action alone, whatever the request's kind. A script stays until script()
    // removes it, while an entry in `drops` counts down and disappears.
    std::map<QString, Script> scripts;
    std::map<QString, int> drops;
    std::map<QString, json> users;
    // Personal contacts by owner account, in the order they were added.
    std::map<QString, std::vector<SimContact>> contacts;
    // An ended session keeps its entry with `online` false, so the account still counts as known
    // to userRecord() and presence() can report its last state.
    std::map<QString, SimPresence> sessions; // by full address
    // Must gain an entry together with `sessions`: newestSession() reads it with at(), which
    // throws for an address that is missing.
    std::map<QString, std::uint64_t> sessionTicks; // when each was last updated
    std::uint64_t tick = 0;
    // Keyed by room id. A personal room uses its owner's number as the id, which is how join() and
    // setPersonalRoomPassword() find the password that belongs to it.
    std::map<QString, SimRoom> rooms;
    // The passwords of personal rooms, by owner.
    std::map<QString, QString> personalPasswords;
    json config = simDefaultConfig();
    json memberInfo = json{{"return_code", 1}};
    QString webToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Counts across all rooms, so of two people in one room the one seated first has the lower
    // index.
    int nextJoinIdx = 1;
    // Numbers of the share streams members join with a shared screen.
    int nextShareNumber = 90001;
    LogHandler log;
    MediaReleaseHandler mediaRelease;
    // Members who left a room since the last hand-over.
    std::vector<MediaRelease> releases;
    // The meetings each account joined, and the chat of each meeting session.
    std::map<QString, std::vector<SimAttendance>> attendances;
    std::map<QString, std::vector<SimChatLine>> chats;
    int nextSession = 1;

    // --- Under the lock ---

    QString ownJid() const { return options.account + QChar('@') + options.domain + QChar('/') + options.resource; }

    // The pointers lead into `sessions` and are meant for use while the lock is held. An account
    // signed in on two devices gives two entries.
    std::vector<const SimPresence*> onlineSessions(const QString& account) const
    {
        std::vector<const SimPresence*> out;
        for (const auto& [jid, p] : sessions)
            if (p.online && p.account == account)
                out.push_back(&p);
        return out;
    }

    // An online session before an ended one, then the latest update.
    const SimPresence* newestSession(const QString& account) const
    {
        // An online session last updated at tick 4 wins over an ended one at tick 9; of two online
        // sessions at ticks 4 and 7, the one at 7 wins. Null means the account has had no session.
        const SimPresence* found = nullptr;
        std::uint64_t foundTick = 0;
        for (const auto& [jid, p] : sessions) {
            if (p.account != account)
                continue;
            const std::uint64_t t = sessionTicks.at(jid);
            if (!found || (p.online && !found->online) || (p.online == found->online && t > foundTick)) {
                found = &p;
                foundTick = t;
            }
        }
        return found;
    }

    // Queues one copy for each online session of the account. `except` is a full address here,
    // unlike in toMembers(), so one device can be left out while the account's others are told.
    void toAccount(SimOutbox& out, const QString& account, const XmppSignal& s, const QString& except = {}) const
    {
        for (const SimPresence* p : onlineSessions(account))
            if (p->jid != except)
                out.push_back({p->jid, s});
    }

    // To every member of the room but `except` (a number).
    void toMembers(SimOutbox& out, const SimRoom& room, const QString& action, const json& body,
                   const QString& except = {}) const
    {
        // A share stream's member is its sharer's session, told once as itself.
        for (const auto& m : room.members)
            if (m.number != except && !m.jid.isEmpty() && simText(m.record, "stType") != QLatin1String("scPC"))
                out.push_back({m.jid, simSignal(kSimConf, action, room.roomId, m.number, body)});
    }

    // Falls back to the number when the user is unknown or has no nickname, so lists have
    // something to show.
    QString nickNameOf(const QString& number) const
    {
        const auto it = users.find(number);
        const QString nickName = it != users.end() ? simText(it->second, "nickName") : QString();
        return nickName.isEmpty() ? number : nickName;
    }

    // Looked up when it is needed, so a picture changed with updateUser() shows in the next
    // answer. An unknown user gives an empty id.
    QString avatarOf(const QString& number) const
    {
        const auto it = users.find(number);
        return it != users.end() ? simText(it->second, "avatarID") : QString();
    }

    // The account took a seat; the first person starts the room's session.
    void beginAttendance(SimRoom& room, const QString& account)
    {
        // The id joins the room id, the time to the second and a running count. The count keeps
        // two sessions apart when a room empties and fills again within the same second.
        if (room.sessionId.isEmpty())
            room.sessionId = QStringLiteral("%1-%2-%3").arg(room.roomId, simTimestamp()).arg(nextSession++);
        auto& list = attendances[account];
        // An open entry for this session means the account is counted already, so a repeated call
        // adds no second one. Somebody who left and came back has only closed entries and gets a
        // new one.
        const bool seated = std::any_of(list.begin(), list.end(), [&](const SimAttendance& a) {
            return a.sessionId == room.sessionId && !a.left;
        });
        // Room name and host name are copied as they are now, so the history keeps them when the
        // room or the host is renamed later.
        if (!seated)
            list.push_back({room.sessionId, room.roomId, room.roomName.isEmpty() ? room.roomId : room.roomName,
                            nickNameOf(room.host), rt::now(), std::nullopt, 1});
        // The member must be in the room before this runs, or the count is one short. Each open
        // entry keeps the highest number seen: with three people present the first one's entry has
        // risen from 1 to 3, while somebody who left when there were two keeps 2.
        const int present = room.attendees();
        for (auto& [who, stays] : attendances)
            for (auto& a : stays)
                if (a.sessionId == room.sessionId && !a.left)
                    a.participants = std::max(a.participants, present);
    }

    // The account left its seat (already taken out of the room); the
    // session ends with the last person.
    void endAttendance(SimRoom& room, const QString& account)
    {
        for (auto& a : attendances[account])
            if (a.sessionId == room.sessionId && !a.left)
                a.left = rt::now();
        // With the id cleared, the next beginAttendance() starts a new session, and noteChat()
        // ignores lines until then.
        if (room.sessionMembers() == 0)
            room.sessionId.clear();
    }

    // Files the line under the room's running session; without one there is nothing to file it
    // under and it is dropped. The time is set here and replaces whatever the caller put in `at`.
    void noteChat(const SimRoom& room, SimChatLine line)
    {
        if (room.sessionId.isEmpty())
            return;
        line.at = rt::now();
        chats[room.sessionId].push_back(std::move(line));
    }

    // An address set on the room itself, as relocateMediaServer() does, goes before the one in the
    // options. Host and port are decided separately.
    QString srsHostOf(const SimRoom& room) const { return room.srsHost.isEmpty() ? options.srsHost : room.srsHost; }
    QString srsPortOf(const SimRoom& room) const { return room.srsPort.isEmpty() ? options.srsPort : room.srsPort; }

    // The member `number` is out of the room: its streams are to end.
    void released(const SimRoom& room, const QString& number)
    {
        // Only queues the release, since the handler must not run under the lock. The address is
        // copied now, so a later relocation of the room does not change where these streams are
        // ended.
        releases.push_back({srsHostOf(room), srsPortOf(room), room.roomId, number});
    }

    // Adds the reason and the room status to the fields in `extra`. The status is taken at the
    // moment of the call, so the room has to be changed first and the message built afterwards.
    json roomChange(const SimRoom& room, const char* reason, json extra) const
    {
        json body = std::move(extra);
        body["chg_reason"] = reason;
        body["room_status"] = room.status(srsHostOf(room), srsPortOf(room));
        return body;
    }

    // The service knows a mobile number also in the international form the
    // clients dial ("386" before its eleven digits).
    QString accountOfNumber(const QString& number) const
    {
        // A number known as it stands wins, even if it begins with "386". Otherwise a 14-character
        // number with that prefix is tried without its first three characters, and counts only if
        // that account has a record or a session. Anything else comes back unchanged.
        if (users.count(number) || newestSession(number))
            return number;
        const QString local = number.mid(3);
        if (number.startsWith(QLatin1String("386")) && number.size() == 14 && (users.count(local) || newestSession(local)))
            return local;
        return number;
    }

    // The record of the number as dialled.
    json userRecord(const QString& number, bool withTurn) const
    {
        // The lookup uses the resolved account, while qpNum below repeats the number as dialled,
        // so the client can match the answer to its question.
        const QString account = accountOfNumber(number);
        const auto user = users.find(account);
        const SimPresence* session = newestSession(account);
        json r = user != users.end() && user->second.is_object() ? user->second : json::object();
        r["qpNum"] = number.toStdString();
        if (!r.contains("username"))
            r["username"] = number.toStdString();
        // "-1" marks a number with neither a record nor a session. An account that has merely
        // signed in, without a record, is known and gets "1"; a state stored in the record is
        // kept.
        if (user == users.end() && !session)
            r["state"] = "-1";
        else if (!r.contains("state"))
            r["state"] = "1";
        // The live session's address, presence and version replace what the record says. Without
        // one, the address is the bare account with the domain and has no resource.
        if (session && session->online) {
            r["jid"] = session->jid.toStdString();
            r["pst"] = session->pst().toStdString();
            r["xmpp_ver"] = session->signallingVersion.toStdString();
        } else {
            r["jid"] = (account + QChar('@') + options.domain).toStdString();
            // A record may say online of its own (a device without a session here).
            if (!r.contains("pst"))
                r["pst"] = "offline";
        }
        // The relay entries in a record are left out unless the question asked for them.
        if (!withTurn) {
            r.erase("turn");
            r.erase("turn2");
        }
        return r;
    }

    // The body of a successful join, also used by shareJoin(). The defaults cover share records,
    // which have no joinIdx and so report 0. The member must be seated before the call, or it is
    // missing from participants_exist.
    json joinBody(const SimRoom& room, const json& myself) const
    {
        json invitees = json::array();
        for (const QString& n : room.invited)
            invitees.push_back({{"number", n.toStdString()}, {"idType", "subscriber"}});
        return {
            {"return_code", 1},
            {"idType", myself.value("idType", "publisher")},
            {"level", 1},
            {"joinIdx", myself.value("joinIdx", 0)},
            {"isCloseMic", myself.value("isCloseMic", false)},
            {"coturn", json::object()},
            {"rCreateTime", simTimestamp().toStdString()},
            {"myself_info", myself},
            {"resolution", {{"width", "1280"}, {"height", "720"}}},
            {"roomInfo",
             {{"room_status", room.status(srsHostOf(room), srsPortOf(room))},
              {"participants_exist", room.participants()},
              {"invitees", invitees}}},
        };
    }

    SimOutbox answer(const Request& r);
    SimOutbox answerUser(const Request& r);
    SimOutbox answerContacts(const Request& r);
    SimOutbox answerServer(const Request& r);
    SimOutbox answerConf(const Request& r);
    SimOutbox join(const Request& r, bool rejoin);
    SimOutbox leave(const Request& r, SimRoom& room);
    SimOutbox shareJoin(const Request& r);
    SimOutbox windowStreamJoin(const Request& r);
    // The share member a request names in its number, when the sender owns it.
    SimRoom::Member* shareMemberOf(const Request& r, SimRoom& room);
    SimOutbox shareMemberRequest(const Request& r, SimRoom& room, SimRoom::Member& share);
    // The member's stream is published: the others are told.
    SimOutbox streamPlayed(const Request& r, SimRoom& room, SimRoom::Member& member);
    SimOutbox memberOperation(const Request& r, SimRoom& room);
    // A member's account changed its name (once `oldName`) or picture: the
    // rooms it sits in are told, as of a changed name.
    SimOutbox profileChanged(const QString& number, const QString& oldName);
    SimOutbox memberCommand(const Request& r, SimRoom& room);
    SimOutbox roomControl(const Request& r, SimRoom& room, const SimRoomControl& control);
    SimOutbox invite(const Request& r);
    SimOutbox sessionEnded(const QString& jid);
    // The seats of a session whose grace is over are given up.
    SimOutbox releaseSeats(const QString& jid);
    // Sessions whose seats are kept for a rejoin, with the end of their grace.
    std::map<QString, std::chrono::steady_clock::time_point> heldSessions;

    // Goes to the asking session alone, not to the account's other devices, and repeats the
    // request's kind, room and number.
    SimOutbox replyTo(const Request& r, const QString& action, const json& body) const
    {
        return {{r.from, simSignal(r.kind, action, r.room, r.number, body)}};
    }
};

// Routes by kind. An empty outbox means that no answer is sent; handle() still records the
// request.
SimOutbox ServiceSimulator::State::answer(const Request& r)
{
    if (r.kind == QLatin1String(kSimUser))
        return answerUser(r);
    if (r.kind == QLatin1String(kSimServer))
        return answerServer(r);
    if (r.kind == QLatin1String(kSimConf))
        return answerConf(r);
    // Calls travel between the clients; presence is kept on receipt.
    return {};
}

SimOutbox ServiceSimulator::State::answerUser(const Request& r)
{
    if (r.action == QLatin1String("query_user")) {
        // A blank number asks about the sender itself. Since simText() also reads integers,
        // reqTurn may be 1 or "1".
        QString number = simText(r.body, "qpNumber").trimmed();
        if (number.isEmpty())
            number = r.account;
        const bool turn = simText(r.body, "reqTurn") == QLatin1String("1");
        return replyTo(r, r.action, {{"userinfo", json::array({userRecord(number, turn)})}});
    }
    if (r.action == QLatin1String("get-webtoken"))
        return replyTo(r, r.action, {{"vwt", webToken.toStdString()}});
    if (r.action.startsWith(QLatin1String("contact-")) || r.action == QLatin1String("get-contact"))
        return answerContacts(r);
    // Version and device uploads are only recorded.
    return {};
}

SimOutbox ServiceSimulator::State::answerContacts(const Request& r)
{
    // operator[] creates an empty list for an account asking for the first time, so adding its
    // first contact needs no special case.
    auto& list = contacts[r.account];
    const QString number = simText(r.body, "qpNumber").trimmed();
    // Valid until the list changes: the branches that add or erase return straight afterwards and
    // do not use it again.
    const auto at = std::find_if(list.begin(), list.end(), [&](const SimContact& c) { return c.num == number; });
    const auto result = [&](bool ok) { return replyTo(r, r.action, {{"return_code", ok}}); };
    if (r.action == QLatin1String("get-contact")) {
        json out = json::array();
        // A contact stores no picture. It comes from the contact's own user record at the time of
        // the answer.
        for (const auto& c : list)
            out.push_back({{"name", c.name.toStdString()},
                           {"num", c.num.toStdString()},
                           {"aat", c.aat.toStdString()},
                           {"avatarID", avatarOf(c.num).toStdString()},
                           {"qpnum", r.account.toStdString()}});
        return replyTo(r, r.action, {{"contact", out}});
    }
    // Any value but 1 is stored as "0", including a missing one, so an update that leaves out
    // autoAnswer switches it off.
    const QString aat = simText(r.body, "autoAnswer") == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
    if (r.action == QLatin1String("contact-add")) {
        // A number is listed once per owner: adding it again is refused and leaves the existing
        // name as it is.
        if (number.isEmpty() || at != list.end())
            return result(false);
        list.push_back({simText(r.body, "nickName"), number, aat});
        return result(true);
    }
    if (r.action == QLatin1String("contact-update")) {
        // An update finds the contact by its old number and may give it a new one. With 1002 and
        // 1003 listed, changing 1002 to 1003 is refused, while 1002 to 1002, a mere change of
        // name, passes. An empty new number is refused.
        const QString renumbered = simText(r.body, "newQpNumber").trimmed();
        const bool taken = renumbered != number && std::any_of(list.begin(), list.end(), [&](const SimContact& c) {
                               return c.num == renumbered;
                           });
        if (at == list.end() || renumbered.isEmpty() || taken)
            return result(false);
        *at = {simText(r.body, "nickName"), renumbered, aat};
        return result(true);
    }
    if (r.action == QLatin1String("contact-delete")) {
        if (at == list.end())
            return result(false);
        list.erase(at);
        return result(true);
    }
    return {};
}

SimOutbox ServiceSimulator::State::answerServer(const Request& r)
{
    if (r.action != QLatin1String("get_info") || !r.body.is_object())
        return {};
    // The question is named by business_key inside "head", and the answer goes out under a notice
    // action instead of the request's own. An unknown key gets no answer.
    const json head = r.body.value("head", json::object());
    const QString key = simText(head, "business_key");
    if (key == QLatin1String("qry_config_info"))
        return replyTo(r, QStringLiteral("notice_config_info"), config);
    if (key == QLatin1String("qry_member_info"))
        return replyTo(r, QStringLiteral("notice_member_info"), memberInfo);
    return {};
}

SimOutbox ServiceSimulator::State::answerConf(const Request& r)
{
    // The actions handled first do not need an existing room: a join may create it, and others
    // answer with an error code or without looking at it. Below the lookup, a request for an
    // unknown room is ignored in silence.
    const QString& a = r.action;
    if (a == QLatin1String("act_join_srs_room"))
        return join(r, false);
    if (a == QLatin1String("act_join_srs_room_reconnect"))
        return join(r, true);
    if (a == QLatin1String("act_share_screen_srs_join"))
        return shareJoin(r);
    if (a == QLatin1String("act_invite_srs_room"))
        return invite(r);
    if (a == QLatin1String("act_winst_srs_join"))
        return windowStreamJoin(r);
    if (a == QLatin1String("act_disconn"))
        return replyTo(r, QStringLiteral("answer_disconn"), {{"return_code", 1}});
    if (a == QLatin1String("act_req_srs_pg")) {
        json videos = json::array();
        // A room that does not exist yields the default media server. The numbers asked for are
        // not compared with the members; each one gets an entry with return_code 1.
        const auto at = rooms.find(r.room);
        const QString host = at != rooms.end() ? srsHostOf(at->second) : options.srsHost;
        const QString port = at != rooms.end() ? srsPortOf(at->second) : options.srsPort;
        for (const auto& v : simList(r.body, "remoteVideo")) {
            const QString entry = v.is_string() ? QString::fromStdString(v.get<std::string>()) : simText(v, "number");
            // "1002:720" asks for member 1002's stream at height 720.
            const QString number = entry.section(QChar(':'), 0, 0);
            videos.push_back({{"number", number.toStdString()},
                              {"pullStreamIp", host.toStdString()},
                              {"pullStreamPort", port.toStdString()},
                              {"return_code", 1}});
        }
        return replyTo(r, QStringLiteral("answer_req_srs_pg"), {{"return_code", 1}, {"remoteVideo", videos}});
    }
    if (a == QLatin1String("act_get_srs_rooms")) {
        // An empty room id asks for the whole list, and an empty list is then a success. A named
        // room that is absent is a failure instead.
        json list = json::array();
        for (const auto& [id, room] : rooms)
            if (r.room.isEmpty() || id == r.room)
                list.push_back(room.listEntry());
        if (!r.room.isEmpty() && list.empty())
            return replyTo(r, QStringLiteral("answer_get_srs_rooms"),
                           {{"return_code", 0}, {"result_code", "roomNotExists"}});
        return replyTo(r, QStringLiteral("answer_get_srs_rooms"), {{"return_code", 1}, {"rooms", list}});
    }
    if (a == QLatin1String("act_invite_srs_refuse")) {
        SimOutbox out;
        // The refusal is passed to the account's other sessions even when the room has gone
        // meanwhile, so they can still stop showing the invitation.
        const auto it = rooms.find(r.room);
        if (it != rooms.end())
            it->second.invited.removeAll(r.account);
        toAccount(out, r.account,
                  simSignal(kSimConf, QStringLiteral("msg_invite_srs_refuseByOther"), r.room, r.account,
                            {{"roomId", r.room.toStdString()}}),
                  r.from);
        return out;
    }

    // The rest needs the room and the sender in it.
    const auto it = rooms.find(r.room);
    if (it == rooms.end())
        return {};
    SimRoom& room = it->second;
    // Has to come before the leave below. A request about a share stream comes from the sharer's
    // account and names the stream in its number; treated as the account's own, stopping a share
    // would take the sharer out of the meeting.
    if (SimRoom::Member* share = shareMemberOf(r, room))
        return shareMemberRequest(r, room, *share);
    if (a == QLatin1String("act_leave_srs_room"))
        return leave(r, room);
    // The lines below rely on this: memberOperation() and the act_srs_play branch use the sender's
    // member without testing for null.
    if (!room.member(r.account))
        return {};
    if (simIsMemberOperation(a))
        return memberOperation(r, room);
    if (a == QLatin1String("act_srs_play"))
        return streamPlayed(r, room, *room.member(r.account));
    if (a.startsWith(QLatin1String("cmd_")))
        return memberCommand(r, room);
    if (a == QLatin1String("act_close_srs_room")) {
        if (!room.isHostOrCohost(r.account))
            return {};
        SimOutbox out;
        // Built while the members are still seated, because toMembers() reads their addresses from
        // the room. The room itself stays in `rooms` after it is closed, and can be joined again.
        toMembers(out, room, QStringLiteral("msg_warn_srs_roomclose"), {{"roomId", room.roomId.toStdString()}});
        const std::vector<SimRoom::Member> gone = std::move(room.members);
        room.members.clear();
        for (const auto& m : gone) {
            if (!m.jid.isEmpty())
                endAttendance(room, m.number);
            released(room, m.number);
        }
        return out;
    }
    if (const SimRoomControl* control = simRoomControl(a))
        return roomControl(r, room, *control);
    // Recording controls, codec reports and the rest are only recorded.
    return {};
}

SimOutbox ServiceSimulator::State::join(const Request& r, bool rejoin)
{
    // Checks the number, the room, a forced failure, the password, the lock, the capacity and the
    // version in that order, then fills or takes over a seat. A refusal seats nobody, though a
    // room created on the way remains. `rejoin` changes nothing but the name of the answer.
    const QString answer
        = rejoin ? QStringLiteral("answer_join_srs_room_reconnect") : QStringLiteral("answer_join_srs_room");
    const auto fail = [&](const char* code, json extra = json::object()) {
        extra["return_code"] = 0;
        extra["result_code"] = code;
        return replyTo(r, answer, extra);
    };
    // Only the account itself may join under its number; a join that names
    // no number (a client without a meeting record yet) joins as its sender.
    if (!r.number.isEmpty() && r.number != r.account)
        return fail("number_mismatch");
    auto it = rooms.find(r.room);
    if (it == rooms.end()) {
        // With createRoomsOnJoin, an unknown id opens a room named after its id with the joining
        // account as host. A password kept for that id is applied, so it also binds the first
        // person to come in when that is not the owner.
        if (!options.createRoomsOnJoin || r.room.isEmpty())
            return fail("roomNotExists");
        SimRoom created;
        created.roomId = r.room;
        created.roomName = r.room;
        created.host = r.account;
        if (const auto psw = personalPasswords.find(r.room); psw != personalPasswords.end())
            created.password = psw->second;
        it = rooms.emplace(r.room, created).first;
    }
    SimRoom& room = it->second;
    // A code placed in the room makes joins fail with it before password, lock or seats are looked
    // at, even for somebody already seated.
    if (!room.joinFailure.isEmpty())
        return fail(room.joinFailure.toUtf8().constData());
    // An account that already has a seat is not asked for the password, nor stopped by the lock or
    // the limit, so a reconnect works in a locked or full room.
    SimRoom::Member* existing = room.member(r.account);
    if (!existing) {
        // The owner of a personal room is not asked its password.
        if (!room.password.isEmpty() && r.account != room.roomId && simText(r.body, "password") != room.password)
            return fail("password_error");
        if (room.joinLock && !room.isHostOrCohost(r.account))
            return fail("joinLock");
        // Share streams are members too and use up places: with a limit of 3, two people and one
        // shared screen fill the room.
        if (int(room.members.size()) >= room.personNumMax)
            return fail("roomUserFull");
    }
    // The version comes from the presence of the sending session, not from the join. A session
    // without presence counts as an empty version. A room without a version accepts clients of any
    // version.
    const auto session = sessions.find(r.from);
    const QString clientVersion = session != sessions.end() ? session->second.signallingVersion : QString();
    if (!room.roomVersion.isEmpty() && XmppContent::majorVersion(clientVersion) != XmppContent::majorVersion(room.roomVersion))
        return fail("version_mismatch",
                    {{"clientVersion", clientVersion.toStdString()}, {"roomVersion", room.roomVersion.toStdString()}});

    SimOutbox out;
    // A name sent with the join applies to this meeting and goes before the one in the user's
    // record.
    QString nickName = simText(r.body, "nickName");
    if (nickName.isEmpty())
        nickName = simText(userRecord(r.account, false), "nickName");
    // Built afresh for a returning member as well: it keeps its joinIdx, but the join time is new
    // and stType goes back to "normal". The microphone starts closed if the client asks for it or
    // the room has microphones closed.
    json record = {
        {"number", r.account.toStdString()},
        {"nickName", nickName.toStdString()},
        {"avatarID", avatarOf(r.account).toStdString()},
        {"idType", room.idTypeOf(r.account).toStdString()},
        {"isPresenter", room.presenter == r.account},
        {"joinIdx", existing ? existing->record.value("joinIdx", 0) : nextJoinIdx++},
        {"joinTime", simTimestamp().toStdString()},
        {"isCloseVideo", simFlag(r.body, "isCloseVideo")},
        {"isCloseMic", simFlag(r.body, "isCloseMic") || room.isCloseMic},
        {"isCloseSpeaker", false},
        {"isScreenOnly", simFlag(r.body, "isScreenOnly")},
        {"stType", "normal"},
        {"source", session != sessions.end() ? QString::number(session->second.source).toStdString() : "0"},
        {"pullStreamIp", srsHostOf(room).toStdString()},
        {"pullStreamPort", srsPortOf(room).toStdString()},
        {"level", 1},
    };
    // The hold is filed under the seat's old address, since a client that reconnects may arrive
    // with a new one.
    const auto held = existing ? heldSessions.find(existing->jid) : heldSessions.end();
    if (held != heldSessions.end()) {
        // The same account back within the grace: its seat, nothing announced.
        heldSessions.erase(held);
        // The hold is erased first, or the reaper would still act on the old address later. Taking
        // the new address matters because messages and leave() go by the address in the seat.
        existing->jid = r.from;
        existing->record = record;
    } else if (existing) {
        // Another session of the same account takes the seat over; a seat
        // the simulator played so far becomes the account's own.
        const bool played = existing->jid.isEmpty();
        // The displaced session is told, unless the seat had no session or the same session is
        // joining again, which would otherwise be told that it lost the seat to itself.
        if (!played && existing->jid != r.from)
            out.push_back({existing->jid, simSignal(kSimConf, QStringLiteral("msg_join_grabByOther"), room.roomId,
                                                    r.account, {{"roomId", room.roomId.toStdString()}})});
        existing->jid = r.from;
        existing->record = record;
        // A seat played by the simulator had no attendance, so it begins now. For a takeover
        // between sessions the entry is already open.
        if (played)
            beginAttendance(room, r.account);
    } else {
        // Order matters: the seat is filled first because beginAttendance() counts the people
        // present, and the status in the announcement has to include the newcomer. The newcomer is
        // left out of it, as its answer carries the same facts.
        room.members.push_back({r.account, r.from, record});
        beginAttendance(room, r.account);
        toMembers(out, room, QStringLiteral("msg_room_srs_status"),
                  roomChange(room, "join_srs_room", {{"participants_join", json::array({record})}}), r.account);
    }
    // removeAll() tells how many entries went, so the account's other sessions hear of an accepted
    // invitation only if there was one.
    if (room.invited.removeAll(r.account) > 0)
        toAccount(out, r.account,
                  simSignal(kSimConf, QStringLiteral("msg_invite_srs_acceptByOther"), room.roomId, r.account,
                            {{"roomId", room.roomId.toStdString()}}),
                  r.from);
    // Made last, so that it shows the new seat and no longer lists the invitation, but put at the
    // front, so that the joining client gets its answer before any other message.
    const SimOutbox answerBox = replyTo(r, answer, joinBody(room, record));
    out.insert(out.begin(), answerBox.begin(), answerBox.end());
    return out;
}

SimOutbox ServiceSimulator::State::leave(const Request& r, SimRoom& room)
{
    // Success is answered even when nothing is left to do. The seat is given up only to the
    // session holding it: a device whose seat was taken over by another one cannot throw that one
    // out with a late leave.
    SimOutbox out = replyTo(r, r.action, {{"return_code", 1}});
    const SimRoom::Member* me = room.member(r.account);
    if (!me || me->jid != r.from)
        return out;
    // A copy, because removeMember() ends the life of what `me` points to, and the announcement is
    // made after the removal.
    const json record = me->record;
    room.removeMember(r.account);
    endAttendance(room, r.account);
    released(room, r.account);
    toMembers(out, room, QStringLiteral("msg_room_srs_status"),
              roomChange(room, "leave_srs_room", {{"participants_leave", json::array({record})}}));
    return out;
}

SimOutbox ServiceSimulator::State::shareJoin(const Request& r)
{
    // Adds a screen share as a member of its own, with a number of its own and the sharer in
    // scSourceNumber. That field is how shareMemberOf() later knows the owner and how
    // releaseSeats() tells a stream from a person.
    const QString answer = QStringLiteral("answer_share_screen_srs_join");
    const auto refuse = [&](const char* code) {
        return replyTo(r, answer, {{"return_code", false}, {"result_code", code}});
    };
    const auto it = rooms.find(r.room);
    if (it == rooms.end())
        return refuse("roomNotExists");
    SimRoom& room = it->second;
    // The host and co-hosts are exempt from both locks; for others, the room lock is reported
    // before the sharing lock.
    if (room.joinLock && !room.isHostOrCohost(r.account))
        return refuse("joinLock");
    if (room.psLock && !room.isHostOrCohost(r.account))
        return refuse("notAllowPS");
    // The counter runs across all rooms and serves window streams as well: the first share is
    // 90001 and the next 90002, whichever way it was started.
    const QString number = QString::number(nextShareNumber++);
    const json share = {
        {"number", number.toStdString()},
        {"nickName", simText(r.body, "nickName").toStdString()},
        {"stType", "scSHARE"},
        {"idType", "publisher"},
        {"scSourceNumber", r.account.toStdString()},
        {"isCloseMic", true},
        {"pullStreamIp", srsHostOf(room).toStdString()},
        {"pullStreamPort", srsPortOf(room).toStdString()},
    };
    room.members.push_back({number, r.from, share});
    json body = joinBody(room, share);
    // Replaces the numeric 1 from joinBody(). The answers to a share carry a Boolean here, as the
    // refusals above do with false.
    body["return_code"] = true;
    body["sessionId"] = ("share-" + number).toStdString();
    body["number"] = number.toStdString();
    body["roomId"] = room.roomId.toStdString();
    body["roomName"] = room.roomName.toStdString();
    body["srs_url"] = srsHostOf(room).toStdString();
    body["srs_http_api_port"] = srsPortOf(room).toStdString();
    SimOutbox out = replyTo(r, answer, body);
    toMembers(out, room, QStringLiteral("msg_room_srs_status"),
              roomChange(room, "join_srs_room", {{"participants_join", json::array({share})}}), r.account);
    return out;
}

SimOutbox ServiceSimulator::State::windowStreamJoin(const Request& r)
{
    // Like shareJoin(), but the sharer must be a member of the room, the room lock is not
    // consulted, and the answer has no return_code: a refusal shows by its result_code. The stream
    // starts with isPlay false until streamPlayed() sets it.
    const QString answer = QStringLiteral("answer_winst_srs_join");
    const auto it = rooms.find(r.room);
    if (it == rooms.end() || !it->second.member(r.account))
        return replyTo(r, answer, {{"result_code", "roomNotExists"}});
    SimRoom& room = it->second;
    if (room.psLock && !room.isHostOrCohost(r.account))
        return replyTo(r, answer, {{"result_code", "notAllowPS"}});
    const QString number = QString::number(nextShareNumber++);
    const json record = {
        {"number", number.toStdString()},
        {"nickName", simText(r.body, "nickname").toStdString()},
        {"stType", "scPC"},
        {"idType", "publisher"},
        {"scSourceNumber", r.account.toStdString()},
        {"isCloseMic", true},
        {"isCloseVideo", false},
        {"isPlay", false},
        {"joinTime", simTimestamp().toStdString()},
        {"pullStreamIp", srsHostOf(room).toStdString()},
        {"pullStreamPort", srsPortOf(room).toStdString()},
    };
    room.members.push_back({number, r.from, record});
    SimOutbox out = replyTo(r, answer,
                            {{"number", number.toStdString()},
                             {"srs_url", srsHostOf(room).toStdString()},
                             {"srs_http_api_port", srsPortOf(room).toStdString()}});
    toMembers(out, room, QStringLiteral("msg_room_srs_status"),
              roomChange(room, "join_srs_room", {{"participants_join", json::array({record})}}), r.account);
    return out;
}

SimRoom::Member* ServiceSimulator::State::shareMemberOf(const Request& r, SimRoom& room)
{
    // A request belongs to a share stream when its number is not the sender's own, names a member,
    // and that member was started by this account from this very session. Another device of the
    // same account does not qualify.
    if (r.number.isEmpty() || r.number == r.account)
        return nullptr;
    SimRoom::Member* share = room.member(r.number);
    if (!share || simText(share->record, "scSourceNumber") != r.account || share->jid != r.from)
        return nullptr;
    return share;
}

SimOutbox ServiceSimulator::State::streamPlayed(const Request& r, SimRoom& room, SimRoom::Member& member)
{
    // Stored in the member's record, so people who join later learn from the room's participants
    // that the stream is running. The layers are normalised by simLayers() before they are kept.
    member.record["isPlay"] = true;
    member.record["vStreamProperty"] = simLayers(simText(r.body, "vStreamProperty"));
    // The member's whole record, as every other change announces it: where
    // its stream is played from, its microphone and its camera.
    SimOutbox out;
    toMembers(out, room, QStringLiteral("msg_room_srs_status"),
              roomChange(room, "user_srs_chg",
                         {{"actType", "act_srs_play"}, {"participants_chg", json::array({member.record})}}),
              r.account);
    return out;
}

SimOutbox ServiceSimulator::State::shareMemberRequest(const Request& r, SimRoom& room, SimRoom::Member& share)
{
    SimOutbox out;
    // Copied because `share` refers to an element of room.members and is no longer usable once
    // removeMember() has run.
    const QString number = share.number;
    if (r.action == QLatin1String("act_leave_srs_room")) {
        // The share stream leaves; the sharer stays, and is not told of a leave
        // it would take for its own.
        const json record = share.record;
        room.removeMember(number);
        released(room, number);
        toMembers(out, room, QStringLiteral("msg_room_srs_status"),
                  roomChange(room, "leave_srs_room", {{"participants_leave", json::array({record})}}), r.account);
        return out;
    }
    if (r.action == QLatin1String("act_srs_play"))
        return streamPlayed(r, room, share);
    if (r.action == QLatin1String("act_pause_srs_screen") || r.action == QLatin1String("act_continue_srs_screen")) {
        // Pausing and continuing are the operations applied to a share here; other actions naming
        // a share get no answer. The new state goes into the stream's record, not into the
        // sharer's.
        simApplyOperation(r.action, r.body, share.record);
        toMembers(out, room, QStringLiteral("msg_room_srs_status"),
                  roomChange(room, "user_srs_chg",
                             {{"actType", r.action.toStdString()}, {"participants_chg", json::array({share.record})}}),
                  r.account);
    }
    return out;
}

SimOutbox ServiceSimulator::State::memberOperation(const Request& r, SimRoom& room)
{
    SimOutbox out;
    // Not null: answerConf() has checked that the sender is seated.
    SimRoom::Member* me = room.member(r.account);
    if (r.action == QLatin1String("act_srs_chat")) {
        // A chat with a toNumber is private and goes to that member alone; without one it goes to
        // everybody but the sender, who gets no copy in either case.
        const QString to = simText(r.body, "toNumber");
        const bool isPrivate = !to.isEmpty();
        const json chat = {
            {"number", r.account.toStdString()},
            {"nickName", me->record.value("nickName", "")},
            {"say", simText(r.body, "say").toStdString()},
            {"type", simText(r.body, "type").toStdString()},
            {"isPrivateChat", isPrivate},
        };
        const json body
            = roomChange(room, "user_srs_chg", {{"actType", "act_srs_chat"}, {"participants_chg", json::array({chat})}});
        const SimRoom::Member* addressee = isPrivate ? room.member(to) : nullptr;
        // Noted before delivery and whether or not the addressee is in the room. A private line to
        // somebody absent is therefore kept in the log, without a name for the addressee, and sent
        // to nobody.
        noteChat(room, {r.account, simText(me->record, "nickName"), to,
                        addressee ? simText(addressee->record, "nickName") : QString(), simText(r.body, "say"),
                        simText(r.body, "type"), {}});
        if (!isPrivate) {
            toMembers(out, room, QStringLiteral("msg_room_srs_status"), body, r.account);
        } else if (const SimRoom::Member* target = room.member(to)) {
            out.push_back({target->jid, simSignal(kSimConf, QStringLiteral("msg_room_srs_status"), room.roomId,
                                                  target->number, body)});
        }
        return out;
    }
    // The record is changed first, since the announcement carries the whole record and not just
    // the field that changed.
    simApplyOperation(r.action, r.body, me->record);
    toMembers(out, room, QStringLiteral("msg_room_srs_status"),
              roomChange(room, "user_srs_chg",
                         {{"actType", r.action.toStdString()}, {"participants_chg", json::array({me->record})}}),
              r.account);
    return out;
}

SimOutbox ServiceSimulator::State::profileChanged(const QString& number, const QString& oldName)
{
    SimOutbox out;
    const auto user = users.find(number);
    if (user == users.end())
        return out;
    for (auto& [id, room] : rooms) {
        SimRoom::Member* me = room.member(number);
        // Skips rooms where the account has no seat, seats played by the simulator, which have no
        // address, and members whose stream type is not "normal".
        if (!me || me->jid.isEmpty() || simText(me->record, "stType") != QLatin1String("normal"))
            continue;
        bool changed = false;
        // A name chosen for the meeting stays.
        const QString name = simText(user->second, "nickName");
        const QString shown = simText(me->record, "nickName");
        // The shown name follows only if it was empty or equal to the old account name. When "Ann"
        // becomes "Anna", a seat showing "Ann" changes, while one showing "Ann, desk 2" was named
        // for the meeting and stays.
        if (!name.isEmpty() && name != shown && (shown.isEmpty() || shown == oldName)) {
            me->record["nickName"] = name.toStdString();
            changed = true;
        }
        const QString avatar = simText(user->second, "avatarID");
        if (avatar != simText(me->record, "avatarID")) {
            me->record["avatarID"] = avatar.toStdString();
            changed = true;
        }
        // One message covers a changed name and picture together, and an update touching neither
        // is not announced.
        if (changed)
            toMembers(out, room, QStringLiteral("msg_room_srs_status"),
                      roomChange(room, "user_srs_chg",
                                 {{"actType", "act_chg_srs_nickName"}, {"participants_chg", json::array({me->record})}}),
                      number);
    }
    return out;
}

SimOutbox ServiceSimulator::State::memberCommand(const Request& r, SimRoom& room)
{
    // Only a host or co-host commands members; anybody else is ignored.
    if (!room.isHostOrCohost(r.account))
        return {};
    const QString to = simText(r.body, "toNumber");
    const XmppSignal command = simSignal(kSimConf, r.action, room.roomId, to, {{"toNumber", to.toStdString()}});
    SimOutbox out;
    // A seated target gets the command at the address of its seat. Somebody not in the room gets
    // it on each of the account's online sessions.
    if (const SimRoom::Member* target = room.member(to))
        out.push_back({target->jid, command});
    else
        toAccount(out, to, command);
    return out;
}

SimOutbox ServiceSimulator::State::roomControl(const Request& r, SimRoom& room, const SimRoomControl& control)
{
    if (!room.isHostOrCohost(r.account))
        return {};
    const QString a = r.action;
    // "act_disenable_..." does not begin with "act_enable_", so this is false for it, and one
    // branch below serves both directions of a lock.
    const bool enable = a.startsWith(QLatin1String("act_enable_"));
    QString obj = simText(r.body, "obj");
    if (a == QLatin1String("act_preside_srs_reset")) {
        // This action names its member in "host" instead of "obj". An empty one leaves the host as
        // he is, so the room does not end up without one.
        obj = simText(r.body, "host");
        if (!obj.isEmpty())
            room.host = obj;
    } else if (a.contains(QLatin1String("hostAccessLock"))) {
        room.hostAccessLock = enable;
    } else if (a.contains(QLatin1String("joinLock"))) {
        room.joinLock = enable;
    } else if (a.contains(QLatin1String("psLock"))) {
        room.psLock = enable;
    } else if (a.endsWith(QLatin1String("_srs_mic"))) {
        // The flag says closed while the action says enable, hence the negation. It governs later
        // joins through join(); the microphones of members already seated are not changed here.
        room.isCloseMic = !enable;
    } else if (a == QLatin1String("act_cohost_srs_set")) {
        if (!obj.isEmpty() && !room.cohosts.contains(obj))
            room.cohosts.push_back(obj);
    } else if (a == QLatin1String("act_cohost_srs_cancel")) {
        room.cohosts.removeAll(obj);
    } else if (a == QLatin1String("act_presenter_srs_set")) {
        room.presenter = obj;
    } else if (a == QLatin1String("act_presenter_srs_cancel")) {
        // Cancelling a member who is not the presenter changes nothing, so a late cancel cannot
        // remove a successor.
        if (room.presenter == obj)
            room.presenter.clear();
    } else if (a == QLatin1String("act_chat_srs_permission")) {
        room.chatPermission = obj;
    }
    // Roles are worked out again for the whole room, because one control can change two members:
    // moving the host from 1001 to 1002 alters both records. It must follow the change and precede
    // roomChange(), which describes the result.
    for (auto& m : room.members) {
        m.record["idType"] = room.idTypeOf(m.number).toStdString();
        m.record["isPresenter"] = room.presenter == m.number;
    }
    const std::string reason = control.reason ? control.reason : a.toStdString();
    SimOutbox out;
    // The member the change concerns goes in the room status, where the clients read it.
    json body = roomChange(room, reason.c_str(), json::object());
    body["room_status"]["obj"] = obj.toStdString();
    // Sent to the sender as well, unlike member operations: a control has no answer of its own,
    // and this is how the host learns that it took effect.
    toMembers(out, room, QStringLiteral("msg_room_srs_status"), body);
    return out;
}

SimOutbox ServiceSimulator::State::invite(const Request& r)
{
    const QString answer = QStringLiteral("answer_invite_srs_room");
    const auto it = rooms.find(r.room);
    if (it == rooms.end())
        return replyTo(r, answer, {{"return_code", 0}, {"result_code", "roomNotExists"}});
    SimRoom& room = it->second;
    SimOutbox out = replyTo(r, answer, {{"return_code", 1}});
    const json listed = simList(r.body, "invitees");
    json invitees = json::array();
    // Two passes, because each invitation carries the complete list of invitees, which is known
    // only after the first. Inviting a number again does not list it twice in the room, but the
    // invitation is sent once more.
    for (const auto& invitee : listed) {
        const QString number = simText(invitee, "number");
        if (number.isEmpty())
            continue;
        if (!room.invited.contains(number))
            room.invited.push_back(number);
        invitees.push_back({{"number", number.toStdString()}, {"idType", "subscriber"}});
    }
    for (const auto& invitee : listed) {
        const QString number = simText(invitee, "number");
        if (number.isEmpty())
            continue;
        const json body = {
            {"roomId", room.roomId.toStdString()},
            {"roomName", room.roomName.toStdString()},
            {"roomMode", "srs"},
            {"kmsLevel", 0},
            {"coturn", {{"stun", ""}, {"turn", ""}}},
            {"inviter", r.account.toStdString()},
            {"isP2P", simFlag(invitee, "isP2P")},
            {"isMultiCastAllowed", false},
            {"participants_exist", room.participants()},
            {"invitees", invitees},
        };
        // Reaches the online sessions of the number exactly as given. Somebody offline gets
        // nothing now, but stays in room.invited and is shown among the invitees.
        toAccount(out, number, simSignal(kSimConf, QStringLiteral("cmd_invite_srs_room"), room.roomId, number, body));
    }
    return out;
}

SimOutbox ServiceSimulator::State::sessionEnded(const QString& jid)
{
    // With a grace period set, a session holding a seat is only marked with a deadline; its seats
    // stay and nobody is told yet. A join by the account before the deadline takes the mark away,
    // otherwise expireHeldSeats() finishes the leave. Without a grace period the seats go at once.
    if (options.seatGraceMs > 0) {
        bool seated = false;
        for (const auto& [id, room] : rooms)
            for (const auto& m : room.members)
                seated = seated || m.jid == jid;
        if (seated) {
            heldSessions[jid] = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.seatGraceMs);
            return {};
        }
    }
    return releaseSeats(jid);
}

SimOutbox ServiceSimulator::State::releaseSeats(const QString& jid)
{
    // A member whose session ended has left its rooms.
    SimOutbox out;
    for (auto& [id, room] : rooms) {
        // The index moves on only when nothing was erased, since erasing brings the next member to
        // the same position. One session can hold several entries in a room, namely its own seat
        // and the streams it shares.
        for (std::size_t i = 0; i < room.members.size();) {
            if (room.members[i].jid != jid) {
                ++i;
                continue;
            }
            const json record = room.members[i].record;
            const QString number = room.members[i].number;
            // Streams carry scSourceNumber and have no attendance to end. Their media is released
            // and their leaving announced like a person's.
            const bool person = !record.contains("scSourceNumber");
            room.members.erase(room.members.begin() + std::ptrdiff_t(i));
            if (person)
                endAttendance(room, number);
            released(room, number);
            // After the erase, so that the status no longer includes the member and no message is
            // addressed to it.
            toMembers(out, room, QStringLiteral("msg_room_srs_status"),
                      roomChange(room, "leave_srs_room", {{"participants_leave", json::array({record})}}));
        }
    }
    return out;
}

// --- ServiceSimulator ---

ServiceSimulator::ServiceSimulator(Options options) : state_(std::make_shared<State>(std::move(options))) {}

// The handler and the reaper thread both hold `this`, so they have to end before the object does.
ServiceSimulator::~ServiceSimulator() { stop(); }

bool ServiceSimulator::start(const QString& host, quint16 port, int timeoutMs)
{
    // Allows a second start(): the earlier connection and reaper thread are ended first, as
    // assigning to a thread that is still running would terminate the program.
    stop();
    QString password;
    {
        std::lock_guard lock(state_->mutex);
        password = state_->options.password;
    }
    // jid() takes the mutex itself, which is why the block above ends before this call.
    client_ = std::make_unique<SimXmppClient>(jid(), password);
    client_->setRecording(false);
    client_->setCaFile(state_->options.caFile);
    // Set before connecting, so that stanzas arriving right after sign-in find their handler.
    client_->setHandler([this](const SimXmppClient::Stanza& s) { onStanza(s); });
    if (!client_->connect(host, port, timeoutMs))
        return false;
    int grace = 0;
    {
        std::lock_guard lock(state_->mutex);
        grace = state_->options.seatGraceMs;
    }
    if (grace > 0) {
        reaping_ = true;
        // Looks every 50 ms, so a held seat is given up shortly after its deadline and not exactly
        // at it. The thread runs only when there is a grace period.
        reaper_ = std::thread([this] {
            while (reaping_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                expireHeldSeats();
            }
        });
    }
    return true;
}

void ServiceSimulator::stop()
{
    // The reaper also sends through client_, so it is joined before the client is closed and
    // reset. Do not call this from a media release handler: that can run on the reaper thread,
    // which cannot join itself.
    reaping_ = false;
    if (reaper_.joinable())
        reaper_.join();
    // The client's thread sends through client_; it ends before the pointer goes.
    if (client_)
        client_->close();
    client_.reset();
}

void ServiceSimulator::expireHeldSeats()
{
    // Gathers the messages of all expired sessions in one pass under the lock and sends them
    // afterwards. A session whose deadline lies ahead is left for a later pass.
    SimOutbox out;
    {
        std::lock_guard lock(state_->mutex);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = state_->heldSessions.begin(); it != state_->heldSessions.end();) {
            if (it->second > now) {
                ++it;
                continue;
            }
            const QString jid = it->first;
            // erase() returns the following entry, which keeps the loop valid. The address was
            // copied above because the entry holding it goes here.
            it = state_->heldSessions.erase(it);
            const SimOutbox released = state_->releaseSeats(jid);
            out.insert(out.end(), released.begin(), released.end());
        }
    }
    for (const auto& o : out)
        sendTo(o.to, o.signal);
    releaseMedia();
}

void ServiceSimulator::releaseMedia()
{
    // Takes the whole queue by swapping it, so that a release is handed over once even if the
    // reaper and the client's thread get here together. The handler runs without the lock and may
    // call the simulator. Without a handler the queued releases are discarded.
    std::vector<MediaRelease> releases;
    MediaReleaseHandler handler;
    {
        std::lock_guard lock(state_->mutex);
        releases.swap(state_->releases);
        handler = state_->mediaRelease;
    }
    for (const auto& r : releases)
        if (handler)
            handler(r);
}

void ServiceSimulator::setMediaReleaseHandler(MediaReleaseHandler handler)
{
    std::lock_guard lock(state_->mutex);
    state_->mediaRelease = std::move(handler);
}

bool ServiceSimulator::isConnected() const { return client_ && client_->isConnected(); }

QString ServiceSimulator::jid() const
{
    std::lock_guard lock(state_->mutex);
    return state_->ownJid();
}

void ServiceSimulator::setLogHandler(LogHandler handler)
{
    std::lock_guard lock(state_->mutex);
    state_->log = std::move(handler);
}

void ServiceSimulator::onStanza(const SimXmppClient::Stanza& stanza)
{
    // The simulator's own presence comes back to it; taken as a client's, it would show up as a
    // session.
    if (stanza.from == jid())
        return;
    Request r;
    r.from = stanza.from;
    r.account = simAccountOf(stanza.from);
    if (stanza.name == QLatin1String("presence")) {
        r.kind = QStringLiteral("presence");
        SimOutbox out;
        {
            std::lock_guard lock(state_->mutex);
            // Creates the session on its first presence. The tick is raised in the same locked
            // block, as newestSession() needs both entries.
            SimPresence& p = state_->sessions[r.from];
            state_->sessionTicks[r.from] = ++state_->tick;
            p.jid = r.from;
            p.account = r.account;
            if (stanza.type == QLatin1String("unavailable")) {
                p.online = false;
                r.action = QStringLiteral("unavailable");
                // `online` is already false here, so the account's ended session is no longer
                // among those that messages to the account go to.
                out = state_->sessionEnded(r.from);
            } else if (stanza.sigAttributes.value(QStringLiteral("kind")) == QLatin1String("presence")) {
                p.online = true;
                p.value = stanza.sigAttributes.value(QStringLiteral("value")).toInt();
                p.source = stanza.sigAttributes.value(QStringLiteral("source")).toInt();
                p.appVersion = stanza.sigAttributes.value(QStringLiteral("appver"));
                p.signallingVersion = stanza.sigAttributes.value(QStringLiteral("sigver"));
                r.action = QStringLiteral("available");
                r.body = {{"value", p.value},
                          {"source", p.source},
                          {"appver", p.appVersion.toStdString()},
                          {"sigver", p.signallingVersion.toStdString()}};
            } else {
                // Presence without the signalling data is not passed on: no request is recorded
                // for it and waiting callers are not woken.
                return;
            }
        }
        // Sent before handle() records the presence, so a test that has waited for "unavailable"
        // knows that the leave was already announced.
        for (const auto& o : out)
            sendTo(o.to, o.signal);
    } else {
        // An error stanza can carry the signal it returns. Answering it would treat the
        // simulator's own undelivered message as a client's request.
        if (!stanza.signal || stanza.type == QLatin1String("error"))
            return;
        r = requestOf(*stanza.signal, stanza.from);
    }
    handle(r);
}

ServiceSimulator::Request ServiceSimulator::requestOf(const XmppSignal& s, const QString& from)
{
    // The raw content is kept next to the parsed body, so a script can look at text that is not
    // JSON. Content that is no JSON object leaves the body unset, and the sim readers then give
    // empty values.
    Request r;
    r.from = from;
    r.account = simAccountOf(from);
    r.kind = s.kind;
    r.action = s.action;
    r.room = s.room;
    r.number = s.number;
    r.content = s.content;
    // Read as the clients read the service: depth-limited, so that a hostile
    // nesting cannot exhaust the stack of the code that copies or writes the
    // body later.
    if (auto parsed = XmppContent::parse(s.content); parsed && parsed->is_object())
        r.body = std::move(*parsed);
    return r;
}

void ServiceSimulator::handle(const Request& r)
{
    // Decides under the lock and acts outside it. Script and log handler are copied, because both
    // may call methods that take the mutex, and a script may even replace itself while it runs.
    Script script;
    bool drop = false;
    LogHandler log;
    {
        std::lock_guard lock(state_->mutex);
        if (r.kind != QLatin1String("presence")) {
            // After two calls of dropNext() the counter is 2: the first request brings it to 1,
            // the second to 0, which removes the entry, and the third is answered again.
            if (auto d = state_->drops.find(r.action); d != state_->drops.end()) {
                drop = true;
                if (--d->second <= 0)
                    state_->drops.erase(d);
            }
            if (auto it = state_->scripts.find(r.action); it != state_->scripts.end())
                script = it->second;
        }
        log = state_->log;
    }
    if (log)
        log(QStringLiteral("%1 %2 from %3%4%5")
                .arg(r.kind, r.action, r.from, r.room.isEmpty() ? QString() : QStringLiteral(" room "), r.room)
            + (drop ? QStringLiteral(" (dropped)") : script ? QStringLiteral(" (scripted)") : QString()));
    // A drop goes before a script. Presence skips both and has no default answer, since onStanza()
    // has already dealt with it.
    if (r.kind != QLatin1String("presence") && !drop) {
        if (script)
            script(r, *this);
        else
            answerDefault(r);
    }
    // answerDefault() has done this for its own releases; here it covers those queued by presence
    // and by scripts.
    releaseMedia();
    // Visible to waitFor() only once answered: whatever a test sends after
    // seeing the request reaches a client after the answer.
    {
        std::lock_guard lock(state_->mutex);
        state_->requests.push_back({r, false});
        // Beyond requestLimit the oldest requests are forgotten, taken or not, so a test that
        // waits late in a long run may no longer find an early one.
        while (state_->requests.size() > state_->options.requestLimit)
            state_->requests.pop_front();
    }
    state_->changed.notify_all();
}

// Takes the mutex itself, so a script can call it to have the usual answer sent as well as its own
// messages.
void ServiceSimulator::answerDefault(const Request& request)
{
    SimOutbox out;
    {
        std::lock_guard lock(state_->mutex);
        out = state_->answer(request);
    }
    for (const auto& o : out)
        sendTo(o.to, o.signal);
    releaseMedia();
}

void ServiceSimulator::reply(const Request& request, const QString& action, const json& body)
{
    // Sends to the requesting session without touching State, so a script can send an answer that
    // does not match what the simulator keeps.
    sendTo(request.from, simSignal(request.kind, action, request.room, request.number, body));
}

int ServiceSimulator::push(const QString& kind, const QString& action, const QString& account, const QString& room,
                           const json& body)
{
    // Addresses the account's online sessions and returns how many there were. 0 means that nobody
    // was signed in; the message is not kept for later.
    SimOutbox out;
    {
        std::lock_guard lock(state_->mutex);
        state_->toAccount(out, account, simSignal(kind, action, room, account, body));
    }
    for (const auto& o : out)
        sendTo(o.to, o.signal);
    return int(out.size());
}

void ServiceSimulator::sendTo(const QString& jid, const XmppSignal& signal)
{
    // Without a client, before start() or after stop(), messages vanish quietly, so the state can
    // be prepared before connecting.
    if (client_)
        client_->sendSignal(signal, jid);
}

std::optional<ServiceSimulator::Request> ServiceSimulator::waitFor(const QString& kind, const QString& action,
                                                                   int timeoutMs)
{
    return waitFor([&](const Request& r) { return r.kind == kind && r.action == action; }, timeoutMs);
}

std::optional<ServiceSimulator::Request> ServiceSimulator::waitFor(const std::function<bool(const Request&)>& match,
                                                                   int timeoutMs)
{
    // Returns at once if a matching request is already waiting, and hands out the oldest one not
    // yet taken. `match` runs with the mutex held and must not call simulator methods that lock
    // it. An empty result means the time ran out.
    std::unique_lock lock(state_->mutex);
    std::optional<Request> found;
    state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto& kept : state_->requests) {
            if (!kept.taken && match(kept.request)) {
                kept.taken = true;
                found = kept.request;
                return true;
            }
        }
        return false;
    });
    return found;
}

void ServiceSimulator::clearRequests()
{
    std::lock_guard lock(state_->mutex);
    // Forgets what was received so far, so that a later waitFor() sees new requests alone.
    // Scripts, pending drops and the rest of the state stay.
    state_->requests.clear();
}

bool ServiceSimulator::waitForOffline(const QString& account, int timeoutMs)
{
    // True at once for an account that has no online session, including one that never signed in.
    // False means that a session was still online when the time ran out.
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return state_->onlineSessions(account).empty(); });
}

void ServiceSimulator::script(const QString& action, Script fn)
{
    std::lock_guard lock(state_->mutex);
    // One script per action: setting another replaces it, and an empty function restores the
    // default answer.
    if (fn)
        state_->scripts[action] = std::move(fn);
    else
        state_->scripts.erase(action);
}

void ServiceSimulator::dropNext(const QString& action)
{
    std::lock_guard lock(state_->mutex);
    // Calls add up, each dropping one more request with this action, whoever sends it.
    ++state_->drops[action];
}

void ServiceSimulator::setUser(const QString& number, const json& record)
{
    std::lock_guard lock(state_->mutex);
    // Replaces the whole record and tells nobody, which suits preparing data. updateUser() is the
    // one that merges and informs the rooms.
    state_->users[number] = record.is_object() ? record : json::object();
}

std::optional<json> ServiceSimulator::user(const QString& number) const
{
    std::lock_guard lock(state_->mutex);
    const auto it = state_->users.find(number);
    if (it == state_->users.end())
        return std::nullopt;
    return it->second;
}

std::optional<QString> ServiceSimulator::userWith(const char* key, const QString& value) const
{
    std::lock_guard lock(state_->mutex);
    // The map is ordered by number, so if several records hold the value, the lowest number in
    // text order is returned. An empty value matches nobody, because simText() also gives an empty
    // text for a missing field.
    for (const auto& [number, record] : state_->users)
        if (!value.isEmpty() && simText(record, key) == value)
            return number;
    return std::nullopt;
}

void ServiceSimulator::updateUser(const QString& number, const json& fields)
{
    SimOutbox out;
    {
        std::lock_guard lock(state_->mutex);
        // Creates the record when the number is new, so an update can also add a user.
        json& record = state_->users[number];
        if (!record.is_object())
            record = json::object();
        // Read before the merge: profileChanged() needs the old name to tell a seat that shows the
        // account's name from one with a name chosen for the meeting.
        const QString oldName = simText(record, "nickName");
        // Replaces the members named in `fields` and keeps the others. A nested object is replaced
        // as a whole, not merged.
        if (fields.is_object())
            record.update(fields);
        out = state_->profileChanged(number, oldName);
    }
    for (const auto& o : out)
        sendTo(o.to, o.signal);
}

void ServiceSimulator::removeUser(const QString& number)
{
    std::lock_guard lock(state_->mutex);
    // Removes the record and the account's own contact list. Its sessions, seats and attendances
    // stay, and so do the entries for it in other people's contacts.
    state_->users.erase(number);
    state_->contacts.erase(number);
}

std::vector<SimAttendance> ServiceSimulator::attendances(const QString& account) const
{
    std::lock_guard lock(state_->mutex);
    // Uses find() because operator[] would add an entry for each account merely asked about. The
    // caller gets a copy, so later joins do not change it.
    const auto it = state_->attendances.find(account);
    return it == state_->attendances.end() ? std::vector<SimAttendance>{} : it->second;
}

std::vector<SimChatLine> ServiceSimulator::chatLines(const QString& sessionId) const
{
    std::lock_guard lock(state_->mutex);
    const auto it = state_->chats.find(sessionId);
    return it == state_->chats.end() ? std::vector<SimChatLine>{} : it->second;
}

void ServiceSimulator::addChatLine(const QString& roomId, const SimChatLine& line)
{
    std::lock_guard lock(state_->mutex);
    // Nothing is kept for an unknown room or one with no running session. The line's time is set
    // on arrival, not taken from the caller.
    if (const auto it = state_->rooms.find(roomId); it != state_->rooms.end())
        state_->noteChat(it->second, line);
}

void ServiceSimulator::setContacts(const QString& account, std::vector<SimContact> contacts)
{
    std::lock_guard lock(state_->mutex);
    // Replaces the account's whole list. Duplicate numbers are not looked for here, unlike in
    // answerContacts().
    state_->contacts[account] = std::move(contacts);
}

std::vector<SimContact> ServiceSimulator::contacts(const QString& account) const
{
    std::lock_guard lock(state_->mutex);
    const auto it = state_->contacts.find(account);
    return it == state_->contacts.end() ? std::vector<SimContact>{} : it->second;
}

void ServiceSimulator::setRoom(const SimRoom& room)
{
    std::lock_guard lock(state_->mutex);
    // Replaces a room of the same id completely, its members included, and announces nothing. To
    // change a single field, read the room with room() first and set it back altered.
    state_->rooms[room.roomId] = room;
}

void ServiceSimulator::setPersonalRoomPassword(const QString& owner, const QString& password)
{
    std::lock_guard lock(state_->mutex);
    // An empty password removes the protection. The stored one is applied when the room is created
    // by a join, and a room already open under the owner's number is changed here too; its seated
    // members stay.
    if (password.isEmpty())
        state_->personalPasswords.erase(owner);
    else
        state_->personalPasswords[owner] = password;
    if (const auto it = state_->rooms.find(owner); it != state_->rooms.end())
        it->second.password = password;
}

int ServiceSimulator::restartMediaServer(const QString& roomId)
{
    SimOutbox out;
    {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->rooms.find(roomId);
        if (it == state_->rooms.end())
            return 0;
        const SimRoom& room = it->second;
        // Announces a restart at the address the room already uses; nothing in the room changes.
        // The result counts the messages sent, and 0 can mean either an unknown room or one
        // without reachable members.
        state_->toMembers(out, room, QStringLiteral("msg_warn_srs_restart"),
                          {{"srsIp", state_->srsHostOf(room).toStdString()},
                           {"srsPort", state_->srsPortOf(room).toStdString()}});
    }
    for (const auto& o : out)
        sendTo(o.to, o.signal);
    return int(out.size());
}

int ServiceSimulator::relocateMediaServer(const QString& roomId, const QString& host, const QString& port)
{
    SimOutbox out;
    {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->rooms.find(roomId);
        if (it == state_->rooms.end())
            return 0;
        SimRoom& room = it->second;
        // The old address is read before it is overwritten, as the message names both so that
        // clients can tell which server went away.
        const QString oldHost = state_->srsHostOf(room);
        const QString oldPort = state_->srsPortOf(room);
        room.srsHost = host;
        room.srsPort = port;
        // The members' records, shares included, carry the address their streams are pulled from.
        // Left alone, they would send people who join later to the old server.
        for (auto& m : room.members) {
            m.record["pullStreamIp"] = host.toStdString();
            m.record["pullStreamPort"] = port.toStdString();
        }
        state_->toMembers(out, room, QStringLiteral("msg_warn_srs_unavailable"),
                          {{"srsIp", oldHost.toStdString()},
                           {"srsPort", oldPort.toStdString()},
                           {"srsIpNew", host.toStdString()},
                           {"srsPortNew", port.toStdString()}});
    }
    for (const auto& o : out)
        sendTo(o.to, o.signal);
    return int(out.size());
}

void ServiceSimulator::removeRoom(const QString& roomId)
{
    std::lock_guard lock(state_->mutex);
    // Nobody is told and no media release is queued; later requests for the room find it missing,
    // and a join may create it anew.
    state_->rooms.erase(roomId);
}

std::optional<SimRoom> ServiceSimulator::room(const QString& roomId) const
{
    std::lock_guard lock(state_->mutex);
    const auto it = state_->rooms.find(roomId);
    if (it == state_->rooms.end())
        return std::nullopt;
    // A copy taken under the lock: changing it does not affect the simulator unless it is given
    // back to setRoom().
    return it->second;
}

std::optional<SimPresence> ServiceSimulator::presence(const QString& account) const
{
    std::lock_guard lock(state_->mutex);
    // Reports an ended session when the account has none online, so check `online` in the result.
    // Nothing is returned for an account that has not been seen.
    const SimPresence* p = state_->newestSession(account);
    if (!p)
        return std::nullopt;
    return *p;
}

void ServiceSimulator::setConfig(const json& config)
{
    std::lock_guard lock(state_->mutex);
    // Used for the next question; clients already holding a configuration are not informed. A test
    // that wants them told has to push() it.
    state_->config = config;
}

void ServiceSimulator::setMemberInfo(const json& info)
{
    std::lock_guard lock(state_->mutex);
    state_->memberInfo = info;
}

void ServiceSimulator::setWebToken(const QString& token)
{
    std::lock_guard lock(state_->mutex);
    state_->webToken = token;
}
