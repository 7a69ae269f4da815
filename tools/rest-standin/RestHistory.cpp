// Meeting history and chat logs: the demo data's past meetings for its own
// users, and every meeting the service simulator saw an account join.

#include "rest-standin/RestStandin.h"

#include "rest-standin/RestSupport.h"

#include "service-sim/ServiceSimulator.h"

#include <QTimeZone>

#include <algorithm>

using nlohmann::json;
using namespace restsupport;

namespace {

// A past meeting as the history list and its detail need it.
struct HistoryEntry {
    QString sessionId;
    QString roomId;
    QString subject;
    QString host;
    // Filled only from the host of a room the simulator still knows; seed meetings leave it empty,
    // and their detail then has no "avatar" field.
    QString hostAvatar;
    QDateTime joined;
    // For an attendance with no end yet this is the moment of asking, so the duration grows from
    // one request to the next.
    QDateTime left;
    int participants = 0;
    bool ended = true;
};

// Each part has at least two digits: 3725 seconds give 01:02:05, and 360000 give 100:00:00, as the
// width pads but does not cut.
QString historyDuration(qint64 seconds)
{
    // A stay whose end lies before its start counts as 00:00:00 instead of printing negative
    // parts.
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool historyIsSeedUser(const json& seed, const QString& number)
{
    const json& users = list(seed, "users");
    return std::any_of(users.begin(), users.end(), [&](const json& u) { return qtext(u, "account") == number; });
}

// Seed meetings come first, then attendances, each group in its source's order; nothing sorts or
// merges them. The list is built afresh for each request, so changes in the simulator show at
// once.
std::vector<HistoryEntry> historyOf(const json& seed, const ServiceSimulator& service, const QString& number)
{
    std::vector<HistoryEntry> out;
    // Read once, so that all times of one answer are counted from the same instant.
    const QDateTime now = rt::now();
    if (historyIsSeedUser(seed, number))
        for (const json& item : list(seed, "history")) {
            HistoryEntry e;
            e.sessionId = qtext(item, "sessionId");
            e.roomId = qtext(item, "roomId");
            e.subject = qtext(item, "subject");
            e.host = qtext(item, "initiator");
            // The seed gives ages, not dates: with minutesAgo 90 and durationMinutes 30, the
            // account joined an hour and a half ago and left an hour ago. The meeting thus stays
            // equally old however long the program runs.
            e.joined = now.addSecs(-integer(item, "minutesAgo", 0) * 60);
            e.left = e.joined.addSecs(integer(item, "durationMinutes", 45) * 60);
            e.participants = int(integer(item, "participants", 2));
            out.push_back(std::move(e));
        }
    for (const SimAttendance& a : service.attendances(number)) {
        HistoryEntry e;
        e.sessionId = a.sessionId;
        e.roomId = a.roomId;
        e.subject = a.subject;
        e.host = a.host;
        e.joined = a.joined;
        e.left = a.left.value_or(now);
        e.participants = a.participants;
        // Over once the room holds another session, or none.
        const auto room = service.room(a.roomId);
        e.ended = !room || room->sessionId != a.sessionId;
        if (const auto host = room ? service.user(room->host) : std::nullopt)
            e.hostAvatar = qtext(*host, "avatarID");
        out.push_back(std::move(e));
    }
    return out;
}

// The refusal travels in the body of an HTTP 200; serve looks for this code to add it to its log
// line.
Reply historyRefused(int code, const char* msg) { return {200, {{"code", code}, {"msg", msg}}, {}, {}}; }

} // namespace

RestStandin::Reply RestStandin::historyList(const Request& r)
{
    Reply fail;
    QString qpNumber;
    qint64 joinTime = 0;
    if (!queryText(r, "qpNumber", &qpNumber, &fail) || !queryInteger(r, "joinTime", &joinTime, &fail))
        return fail;
    if (qpNumber != r.caller)
        return historyRefused(403, "not the signed-in account");
    // value() leaves no entry behind for an account that has hidden nothing, unlike the operator[]
    // in deleteHistory.
    const QSet<QString> hidden = hiddenHistory_.value(r.caller);
    // The list is the "data" array itself, its times in milliseconds.
    json items = json::array();
    for (const HistoryEntry& e : historyOf(seed_, service_, r.caller)) {
        if (hidden.contains(e.sessionId))
            continue;
        items.push_back({{"sessionId", e.sessionId.toStdString()},
                         {"roomId", e.roomId.toStdString()},
                         {"joinTime", e.joined.toMSecsSinceEpoch()},
                         {"qpNumber", r.caller.toStdString()},
                         {"subject", e.subject.toStdString()},
                         {"initiator", e.host.toStdString()}});
    }
    return {200, ok(items), {}, {}};
}

// Hides meetings rather than erasing them: the ids join a set that historyList skips. Ids are not
// compared with the history, so unknown ones are accepted and repeats change nothing.
RestStandin::Reply RestStandin::deleteHistory(const Request& r)
{
    Reply fail;
    const auto in = body(r, &fail);
    if (!in)
        return fail;
    // The whole array is checked before the first insert, so a bad element leaves the set as it
    // was; an empty array succeeds and hides nothing.
    if (!in->is_array() || !std::all_of(in->begin(), in->end(), [](const json& id) { return id.is_string(); }))
        return invalid(QStringLiteral("the body is not an array of session ids"));
    QSet<QString>& hidden = hiddenHistory_[r.caller];
    for (const json& id : *in)
        hidden.insert(QString::fromStdString(id.get<std::string>()));
    return {200, ok(json::object()), {}, {}};
}

// Walks the same entries as the list and answers with the first of that id, so a seed meeting wins
// over an attendance with an equal id.
RestStandin::Reply RestStandin::historyDetail(const Request& r)
{
    Reply fail;
    QString qpNumber, sessionId;
    if (!queryText(r, "qpNumber", &qpNumber, &fail) || !queryText(r, "sessionId", &sessionId, &fail))
        return fail;
    if (qpNumber != r.caller)
        return historyRefused(403, "not the signed-in account");
    for (const HistoryEntry& e : historyOf(seed_, service_, r.caller)) {
        if (e.sessionId != sessionId)
            continue;
        json detail = {{"joinTime", e.joined.toMSecsSinceEpoch()},
                       {"leaveTime", e.left.toMSecsSinceEpoch()},
                       {"bookStartTime", e.joined.toMSecsSinceEpoch()},
                       {"duration", historyDuration(e.joined.secsTo(e.left)).toStdString()},
                       {"hostNickName", e.host.toStdString()},
                       {"participantCount", e.participants},
                       {"timeZone", QTimeZone::systemTimeZoneId().toStdString()},
                       {"state", e.ended ? "close" : "open"}};
        if (!e.hostAvatar.isEmpty())
            detail["avatar"] = e.hostAvatar.toStdString();
        return {200, ok(detail), {}, {}};
    }
    return historyRefused(4004, "no such meeting in this account's history");
}

RestStandin::Reply RestStandin::chatLog(const Request& r)
{
    Reply fail;
    QString sessionId;
    qint64 pageIndex = 0, pageSize = 0;
    if (!queryText(r, "sessionId", &sessionId, &fail) || !queryInteger(r, "pageIndex", &pageIndex, &fail) ||
        !queryInteger(r, "pageSize", &pageSize, &fail))
        return fail;
    // Rules out a zero pageSize before the page count divides by it.
    if (pageIndex < 1 || pageSize < 1)
        return invalid(QStringLiteral("query: pages count from 1 and hold at least one line"));
    // Kept in a variable because stay points into it until the last line is written out. Seed
    // meetings are not among the attendances, so asking for their chat gives the 403.
    const auto stays = service_.attendances(r.caller);
    const auto stay =
        std::find_if(stays.begin(), stays.end(), [&](const SimAttendance& a) { return a.sessionId == sessionId; });
    if (stay == stays.end())
        return historyRefused(403, "not a meeting of this account");
    // What the account may read: lines to everybody, and its own private ones.
    std::vector<SimChatLine> lines;
    for (SimChatLine& line : service_.chatLines(sessionId))
        if (line.toNumber.isEmpty() || line.toNumber == r.caller || line.number == r.caller)
            lines.push_back(std::move(line));
    // Page 1 holds the newest lines; each page oldest first.
    const qint64 total = qint64(lines.size());
    // One past the page's newest line. With 25 lines and pages of 10, page 1 takes indexes 15 to
    // 24, page 3 has last 5 and a first of -5 raised to 0, and page 4 has last -5, so the loop
    // adds nothing.
    const qint64 last = total - (pageIndex - 1) * pageSize;
    const qint64 first = std::max<qint64>(last - pageSize, 0);
    json datas = json::array();
    for (qint64 i = first; i < last; ++i) {
        const SimChatLine& line = lines[std::size_t(i)];
        datas.push_back({{"_id", {{"timestamp", line.at.toSecsSinceEpoch()}}},
                         {"roomId", stay->roomId.toStdString()},
                         {"sessionId", sessionId.toStdString()},
                         {"content", line.content.toStdString()},
                         {"type", line.type.toStdString()},
                         {"number", line.number.toStdString()},
                         {"nickName", line.nickName.toStdString()},
                         {"toNumber", line.toNumber.toStdString()},
                         {"toNickName", line.toNickName.toStdString()}});
    }
    // Rounds up: 25 lines in tens give (25 + 9) / 10 = 3 pages, and no lines give 0.
    return {200, ok({{"totalPageCount", (total + pageSize - 1) / pageSize}, {"datas", datas}}), {}, {}};
}
