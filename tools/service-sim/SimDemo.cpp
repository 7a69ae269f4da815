/*
 * Fills a service simulator with a demo data set read from a JSON file. readSeed turns the file
 * into a JSON object and has checkSeed look at its shape; apply runs checkSeed again, since a seed
 * can reach it without readSeed, and then sets users, contacts and rooms in that order, because
 * the members of a room take their nicknames from the users. Last, apply installs a chat script
 * that shares a table of canned replies with nobody but itself. Errors go back as text through an
 * optional pointer, with a null JSON value or false as the result.
 */
#include "service-sim/SimDemo.h"

#include "service-sim/ServiceSimulator.h"

#include "json/BoundedJson.h"
#include "core/JsonReader.h"

#include <nlohmann/json.hpp>

#include <QFile>

using nlohmann::json;

namespace simdemo {

namespace {

// Gives an empty text for a missing key, for a value that is not a string and for an `object` that
// is not a JSON object, so callers test for isEmpty() alone.
QString demoText(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Returns false in every case, so that a caller can write the message and leave with one return
// statement. A null `error` means the caller does not want the text.
bool demoFail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Returns the first problem found as text, or an empty text for a seed that passes. The seed must
// be a JSON object: value() below throws on another type, and both callers here test for it
// beforehand. Required fields such as "roomId" are left to apply.
QString checkSeed(const json& seed)
{
    JsonReader reader(seed, QStringLiteral("demo data"));
    reader.eachRecord("users", [](JsonReader& user) {
        user.optionalTexts({"account"});
        // The nested reader keeps an error of its own, so it has to be handed to the outer one or
        // the mistake would go unreported.
        if (const json* record = user.optionalObject("record")) {
            JsonReader r(*record, user.pathOf("record"));
            r.optionalTexts({"nickName"});
            if (!r.ok())
                user.fail(r.error());
        }
    });
    // "contacts" maps each account to a list, so the account names themselves serve as the keys to
    // read.
    if (const json* contacts = reader.optionalObject("contacts")) {
        JsonReader owners(*contacts, reader.pathOf("contacts"));
        for (const auto& [account, list] : contacts->items())
            owners.eachRecord(account.c_str(), [](JsonReader& c) { c.optionalTexts({"name", "num"}); });
        if (!owners.ok())
            reader.fail(owners.error());
    }
    reader.eachRecord("rooms", [](JsonReader& room) {
        room.optionalTexts({"roomId", "roomName", "password", "host"});
        room.eachRecord("members", [](JsonReader& m) {
            m.optionalTexts({"number", "chatReply", "layers"});
            std::optional<bool> camera;
            m.optional("camera", camera);
        });
    });
    // The loops below call value() on each room and index into the members, so they rely on the
    // shape checked so far.
    if (!reader.ok())
        return reader.error();
    // A member's "camera", when given, says true or false; null says neither
    // (and the simulator reads it as a Boolean). Its "layers" are those a
    // sending client announces ("1280:720:Camera,640:352:Camera").
    const json& rooms = seed.value("rooms", json::array());
    // A "rooms" that is present but null comes back from value() as null, not as the default
    // array; the is_array() test skips it.
    for (std::size_t i = 0; rooms.is_array() && i < rooms.size(); ++i) {
        const json& members = rooms[i].value("members", json::array());
        for (std::size_t k = 0; members.is_array() && k < members.size(); ++k) {
            // apply reads this with value("camera", true), whose default covers a missing key but
            // which throws on a null.
            if (members[k].contains("camera") && members[k]["camera"].is_null())
                return QStringLiteral("demo data.rooms[%1].members[%2].camera: expected a Boolean").arg(i).arg(k);
            // simLayers gives an array for a list it understands and keeps other text as it was,
            // so the type of its result tells whether the text was valid.
            if (const QString layers = demoText(members[k], "layers");
                members[k].contains("layers") && !simLayers(layers).is_array())
                return QStringLiteral("demo data.rooms[%1].members[%2].layers: expected "
                                      "\"width:height:type,...\"")
                    .arg(i)
                    .arg(k);
        }
    }
    return {};
}

// A null result means failure; it can't be confused with a good seed, which is an object.
json readSeed(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        demoFail(error, QStringLiteral("cannot read %1").arg(path));
        return nullptr;
    }
    const QByteArray text = file.readAll();
    std::optional<json> seed = BoundedJson::parse(std::string_view(text.constData(), std::size_t(text.size())));
    if (!seed) {
        demoFail(error, QStringLiteral("%1 is not JSON or nests deeper than %2 levels")
                            .arg(path)
                            .arg(BoundedJson::maxNestingDepth));
        return nullptr;
    }
    if (!seed->is_object()) {
        demoFail(error, QStringLiteral("%1 is not a JSON object").arg(path));
        return nullptr;
    }
    if (const QString wrong = checkSeed(*seed); !wrong.isEmpty()) {
        demoFail(error, QStringLiteral("%1: %2").arg(path, wrong));
        return nullptr;
    }
    return std::move(*seed);
}

// The state of a member as if it had joined with camera, microphone and speaker on. The fixed join
// time makes each run give the same record. Widths and heights are texts, as in the entries
// simLayers makes.
json memberRecord(const QString& number, const QString& nickName, int joinIdx, const QString& srsHost,
                  const QString& srsPort)
{
    return {
        {"number", number.toStdString()},
        {"nickName", nickName.toStdString()},
        {"idType", "publisher"},
        {"isPresenter", false},
        {"joinIdx", joinIdx},
        {"joinTime", "20260101090000"},
        {"isCloseVideo", false},
        {"isCloseMic", false},
        {"isCloseSpeaker", false},
        {"isScreenOnly", false},
        {"stType", "normal"},
        {"isPlay", true},
        {"vStreamProperty", json::array({{{"width", "1280"}, {"height", "720"}, {"Stype", "Camera"}},
                                         {{"width", "640"}, {"height", "360"}, {"Stype", "Camera"}}})},
        {"pullStreamIp", srsHost.toStdString()},
        {"pullStreamPort", srsPort.toStdString()},
        {"level", 1},
    };
}

// Entries go into the simulator as they are read, so a failure further down returns false with the
// earlier users, contacts or rooms already set.
bool apply(ServiceSimulator& sim, const json& seed, const QString& srsHost, const QString& srsPort, QString* error)
{
    if (!seed.is_object())
        return demoFail(error, QStringLiteral("the seed is not a JSON object"));
    if (const QString wrong = checkSeed(seed); !wrong.isEmpty())
        return demoFail(error, wrong);
    // Nicknames by account, for the member records below. A member without a user entry gets an
    // empty nickname.
    std::map<QString, QString> nickNames;
    for (const auto& user : seed.value("users", json::array())) {
        const QString account = demoText(user, "account");
        if (account.isEmpty() || !user.value("record", json::object()).is_object())
            return demoFail(error, QStringLiteral("a user needs an \"account\" and a \"record\" object"));
        sim.setUser(account, user["record"]);
        nickNames[account] = demoText(user["record"], "nickName");
    }

    // Personal contacts by owner account.
    const json contacts = seed.value("contacts", json::object());
    if (!contacts.is_object())
        return demoFail(error, QStringLiteral("\"contacts\" must map accounts to lists"));
    // items() refers to the JSON value it is called on, so the loop needs the named copy; a
    // temporary straight from value() would be gone before the first pass.
    for (const auto& [account, list] : contacts.items()) {
        std::vector<SimContact> kept;
        for (const auto& c : list) {
            const QString num = demoText(c, "num");
            if (num.isEmpty())
                return demoFail(error, QStringLiteral("a contact of %1 needs a \"num\"").arg(QString::fromStdString(account)));
            kept.push_back({demoText(c, "name"), num, QStringLiteral("0")});
        }
        sim.setContacts(QString::fromStdString(account), std::move(kept));
    }

    // Chat lines the simulated members answer with, by room.
    auto replies = std::make_shared<std::map<QString, std::vector<std::pair<QString, QString>>>>();
    for (const auto& r : seed.value("rooms", json::array())) {
        SimRoom room;
        room.roomId = demoText(r, "roomId");
        if (room.roomId.isEmpty())
            return demoFail(error, QStringLiteral("a room needs a \"roomId\""));
        room.roomName = demoText(r, "roomName");
        room.password = demoText(r, "password");
        room.host = demoText(r, "host");
        room.srsHost = srsHost;
        room.srsPort = srsPort;
        // Members are numbered from 1 in the order of the seed: the second one listed gets joinIdx
        // 2.
        int joinIdx = 1;
        for (const auto& m : r.value("members", json::array())) {
            const QString number = demoText(m, "number");
            if (number.isEmpty())
                return demoFail(error, QStringLiteral("a member of room %1 needs a \"number\"").arg(room.roomId));
            json record = memberRecord(number, nickNames[number], joinIdx++, srsHost, srsPort);
            // Replaces the "publisher" from memberRecord with the room's own answer for this
            // number.
            record["idType"] = room.idTypeOf(number).toStdString();
            // A member may be seeded with the camera off: sound only.
            record["isCloseVideo"] = !m.value("camera", true);
            // "1280:720:Camera,640:352:Camera" replaces the two default layers, so the second
            // becomes 352 high instead of 360. Without "layers" the defaults stay.
            if (const QString layers = demoText(m, "layers"); !layers.isEmpty())
                record["vStreamProperty"] = simLayers(layers);
            // No session: nothing is sent to a simulated member.
            room.members.push_back({number, QString(), record});
            // The table is held by a shared pointer because the script below still reads it after
            // apply has returned.
            if (const QString reply = demoText(m, "chatReply"); !reply.isEmpty())
                (*replies)[room.roomId].emplace_back(number, reply);
        }
        sim.setRoom(room);
    }

    // The chat goes round as usual; then each simulated member answers the sending session.
    sim.script(QStringLiteral("act_srs_chat"), [replies](const ServiceSimulator::Request& request,
                                                         ServiceSimulator& s) {
        s.answerDefault(request);
        // This runs on the simulator's connection thread. The table was filled before the script
        // was installed and is just read from here on, so no lock is taken.
        const auto it = replies->find(request.room);
        // A copy of the room as it stands after the default answer; the member pointers below
        // point into it and last as long as it does.
        const auto room = s.room(request.room);
        if (it == replies->end() || !room)
            return;
        for (const auto& [number, say] : it->second) {
            const SimRoom::Member* member = room->member(number);
            // A member seeded with a reply may have left the room since; it then says nothing.
            if (!member)
                continue;
            const json chat = {{"number", number.toStdString()},
                               {"nickName", member->record.value("nickName", "")},
                               {"say", say.toStdString()},
                               {"type", "text"},
                               {"isPrivateChat", false}};
            // The media server address comes from the room, not from apply's arguments, since
            // relocateMediaServer may have changed it after seeding.
            const json body = {{"chg_reason", "user_srs_chg"},
                               {"actType", "act_srs_chat"},
                               {"room_status", room->status(room->srsHost, room->srsPort)},
                               {"participants_chg", json::array({chat})}};
            // The reply goes to the sender of the chat, while addChatLine puts it in the session's
            // history. The empty toNumber there marks a line to everybody, in keeping with
            // isPrivateChat being false.
            s.reply(request, QStringLiteral("msg_room_srs_status"), body);
            s.addChatLine(request.room, {number, QString::fromStdString(member->record.value("nickName", "")), {}, {},
                                         say, QStringLiteral("text"), {}});
        }
    });
    return true;
}

} // namespace simdemo
