#include "rest-standin/RestStandin.h"

#include "core/BoundedJson.h"
#include "core/Default.h"
#include "core/JsonReader.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <optional>

using nlohmann::json;

namespace {

// Requests larger than this are refused.
constexpr qsizetype kRestMaxRequest = 1 << 20;

json restOk(json data) { return {{"code", 200}, {"msg", "success"}, {"data", std::move(data)}}; }

// Members of the demo data and of request bodies, read without throwing: a
// member that is missing, null or of another kind gives the fallback (the
// demo data's kinds are checked once, by RestStandin::checkSeed).
std::string restText(const json& record, const char* key, const std::string& fallback = {})
{
    const auto it = record.is_object() ? record.find(key) : record.end();
    return it != record.end() && it->is_string() ? it->get<std::string>() : fallback;
}

qint64 restInteger(const json& record, const char* key, qint64 fallback)
{
    const auto it = record.is_object() ? record.find(key) : record.end();
    qint64 value = fallback;
    return it != record.end() && default_detail::read(*it, value) ? value : fallback;
}

const json& restList(const json& record, const char* key)
{
    static const json none = json::array();
    const auto it = record.is_object() ? record.find(key) : record.end();
    return it != record.end() && it->is_array() ? *it : none;
}

const json& restRecord(const json& record, const char* key)
{
    static const json none = json::object();
    const auto it = record.is_object() ? record.find(key) : record.end();
    return it != record.end() && it->is_object() ? *it : none;
}

// A request body: an empty one is an empty object; nothing when it is not
// JSON or nests too deeply.
std::optional<json> restBody(const QByteArray& body)
{
    if (body.trimmed().isEmpty())
        return json::object();
    return BoundedJson::parse(std::string_view(body.constData(), std::size_t(body.size())));
}

RestStandin::Reply restBadBody()
{
    return {400,
            {{"code", 400},
             {"msg", QStringLiteral("the body is not JSON or nests deeper than %1 levels")
                         .arg(BoundedJson::maxNestingDepth)
                         .toStdString()}}};
}

void restCheckIntegers(JsonReader& reader, std::initializer_list<const char*> keys)
{
    std::optional<qint64> number;
    for (const char* key : keys)
        reader.optional(key, number);
}

void restCheckGroup(JsonReader& group)
{
    restCheckIntegers(group, {"groupId"});
    group.optionalTexts({"groupName"});
    group.eachRecord("children", restCheckGroup);
    group.eachRecord("books", [](JsonReader& book) { book.optionalTexts({"qpNumber", "nickName"}); });
}

std::string restTime(qint64 minutesFromNow)
{
    return QDateTime::currentDateTime().addSecs(minutesFromNow * 60).toString(QStringLiteral("yyyyMMddHHmm")).toStdString();
}

// The seed's records with their relative times made absolute.
json restBookedMeetings(const json& seed)
{
    json out = json::array();
    for (json item : restList(seed, "bookedMeetings")) {
        if (!item.is_object())
            continue;
        const qint64 starts = restInteger(item, "startsInMinutes", 0);
        const qint64 minutes = restInteger(item, "minutes", 60);
        item.erase("startsInMinutes");
        item.erase("minutes");
        item["startT"] = restTime(starts);
        item["endT"] = restTime(starts + minutes);
        out.push_back(std::move(item));
    }
    return out;
}

// When a past meeting of the seed began, in milliseconds since 1970.
qint64 restHistoryJoinTime(const json& item)
{
    return QDateTime::currentDateTime().addSecs(-restInteger(item, "minutesAgo", 0) * 60).toMSecsSinceEpoch();
}

json restHistory(const json& seed, const QString& number)
{
    json out = json::array();
    for (const json& item : restList(seed, "history")) {
        if (!item.is_object())
            continue;
        out.push_back({{"sessionId", restText(item, "sessionId")},
                       {"roomId", restText(item, "roomId")},
                       {"joinTime", restHistoryJoinTime(item)},
                       {"qpNumber", number.toStdString()},
                       {"subject", restText(item, "subject")},
                       {"initiator", restText(item, "initiator")}});
    }
    return out;
}

// The detail of the seed's past meeting `sessionId`; nothing when unknown.
std::optional<json> restHistoryDetail(const json& seed, const std::string& sessionId)
{
    for (const json& item : restList(seed, "history")) {
        if (!item.is_object() || restText(item, "sessionId") != sessionId)
            continue;
        const qint64 joined = restHistoryJoinTime(item);
        const qint64 minutes = restInteger(item, "durationMinutes", 45);
        return json{{"joinTime", joined},
                    {"leaveTime", joined + minutes * 60 * 1000},
                    {"bookStartTime", joined},
                    {"duration", QStringLiteral("%1:%2:00")
                                     .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                     .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                                     .toStdString()},
                    {"hostNickName", restText(item, "initiator")},
                    {"participantCount", restInteger(item, "participants", 2)},
                    {"timeZone", QDateTime::currentDateTime().timeZone().id().toStdString()},
                    {"state", "close"}};
    }
    return std::nullopt;
}

bool isCompanyMember(const json& book, const QString& number)
{
    const json& members = restList(book, "members");
    return std::any_of(members.begin(), members.end(), [&](const json& m) {
        return m.is_string() && QString::fromStdString(m.get<std::string>()) == number;
    });
}

json notCompanyMember()
{
    return {{"status", false}, {"code", 4107}, {"msg", "not a member of a company"}};
}

json restCompanyBook(const json& seed, const QString& number)
{
    json book = restRecord(seed, "companyBook");
    if (!isCompanyMember(book, number))
        return notCompanyMember();
    book.erase("members");
    return {{"status", true}, {"code", 200}, {"data", book}};
}

// A room group of the company's device tree with its rooms' day schedules;
// the demo's rooms are booked from two to three hours from now.
json roomScheduleGroup(const json& group)
{
    json children = json::array();
    for (const json& child : restList(group, "children"))
        children.push_back(roomScheduleGroup(child));
    json rooms = json::array();
    for (const json& book : restList(group, "books")) {
        const bool first = rooms.empty() && children.empty();
        json bookings = json::array();
        if (first)
            bookings.push_back({{"startTime", restTime(120)},
                                {"endTime", restTime(180)},
                                {"scheduleNumber", "1"},
                                {"scheduleName", "demo"},
                                {"timeZone", ""},
                                {"timeZoneId", ""}});
        rooms.push_back({{"deviceId", restText(book, "qpNumber")},
                         {"deviceName", restText(book, "nickName")},
                         {"joinPsw", ""},
                         {"timeZones", bookings}});
    }
    return {{"groupId", restInteger(group, "groupId", 0)},
            {"groupName", restText(group, "groupName")},
            {"children", children},
            {"deviceSchedules", rooms}};
}

json restRoomSchedules(const json& seed, const QString& number)
{
    const json& book = restRecord(seed, "companyBook");
    if (!isCompanyMember(book, number))
        return notCompanyMember();
    json groups = json::array();
    for (const json& group : restList(book, "deviceTree"))
        groups.push_back(roomScheduleGroup(group));
    return {{"status", true}, {"code", 200}, {"data", {{"deviceGroups", groups}}}};
}

} // namespace

RestStandin::RestStandin(json seed, QObject* parent)
    : QObject(parent), seed_(std::move(seed)), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection())
            serve(socket);
    });
}

RestStandin::~RestStandin() = default;

bool RestStandin::listen(const QHostAddress& address, quint16 port) { return server_->listen(address, port); }

quint16 RestStandin::port() const { return server_->serverPort(); }

QString RestStandin::errorText() const { return server_->errorString(); }

QString RestStandin::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(server_->serverAddress().toString()).arg(server_->serverPort());
}

QString RestStandin::verificationCode() const
{
    return QString::fromStdString(restText(seed_, "verificationCode", "246810"));
}

QString RestStandin::checkSeed(const json& seed)
{
    JsonReader reader(seed, QStringLiteral("demo data"));
    reader.optionalTexts({"verificationCode"});
    reader.optionalObject("mediaConfig");
    reader.eachRecord("users", [](JsonReader& user) {
        user.optionalTexts({"account"});
        if (const json* record = user.optionalObject("record")) {
            JsonReader r(*record, user.pathOf("record"));
            r.optionalTexts({"nickName"});
            if (!r.ok())
                user.fail(r.error());
        }
    });
    reader.eachRecord("bookedMeetings",
                  [](JsonReader& meeting) { restCheckIntegers(meeting, {"startsInMinutes", "minutes"}); });
    reader.eachRecord("history", [](JsonReader& item) {
        item.optionalTexts({"sessionId", "roomId", "subject", "initiator"});
        restCheckIntegers(item, {"minutesAgo", "durationMinutes", "participants"});
    });
    if (const json* book = reader.optionalObject("companyBook")) {
        JsonReader company(*book, reader.pathOf("companyBook"));
        const json* members = company.optionalArray("members");
        for (std::size_t i = 0; members && i < members->size(); ++i)
            if (!(*members)[i].is_string()) {
                company.fail(QStringLiteral("%1[%2]: expected a string").arg(company.pathOf("members")).arg(i));
                break;
            }
        company.eachRecord("deviceTree", restCheckGroup);
        if (!company.ok())
            reader.fail(company.error());
    }
    return reader.error();
}

bool RestStandin::isAccount(const QString& account) const
{
    if (registered_.contains(account))
        return true;
    for (const auto& user : restList(seed_, "users"))
        if (QString::fromStdString(restText(user, "account")) == account)
            return true;
    return false;
}

RestStandin::Reply RestStandin::accountAnswer(const QString& p, const QByteArray& query, const QByteArray& body)
{
    const QUrlQuery q(QString::fromUtf8(query));
    const auto arg = [&q](const char* key) {
        return q.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    const std::optional<json> in = restBody(body);
    const auto field = [&in](const char* key) { return in ? QString::fromStdString(restText(*in, key)) : QString(); };
    if (p == QLatin1String("/restapi/v1/user/authcode")) {
        const QString account = arg("phone");
        const QString type = arg("type");
        // Registration needs a new account, recovery a known one.
        if (account.isEmpty() || (type == QLatin1String("0")) == isAccount(account))
            return {200, {{"result", "1"}, {"info", "refused"}}};
        codesSent_.insert(type + QLatin1Char(':') + account);
        return {200, {{"result", "0"}, {"info", "sent"}}};
    }
    if (p == QLatin1String("/restapi/v1/user/authcodeCheck")) {
        const QString key = arg("type") + QLatin1Char(':') + arg("phone");
        if (!codesSent_.contains(key) || arg("authCode").remove(QLatin1Char(' ')) != verificationCode())
            return {200, {{"result", false}}};
        const QString token = QString::number(QRandomGenerator::global()->generate64(), 16);
        tokens_.insert(key, token);
        return {200, {{"result", true}, {"token", token.toStdString()}}};
    }
    if (p == QLatin1String("/restapi/v1/user/reg_v2")) {
        if (!in)
            return restBadBody();
        const QString account = field("phone");
        const QString token = field("token");
        // An empty token: a private deployment, where no code is used.
        if (!token.isEmpty() && tokens_.value(QStringLiteral("0:") + account) != token)
            return {200, {{"result", "2"}}};
        if (account.trimmed().isEmpty() || isAccount(account))
            return {200, {{"result", "3"}}};
        if (field("psw").isEmpty())
            return {200, {{"result", "4"}}};
        if (field("nickName").trimmed().isEmpty())
            return {200, {{"result", "5"}}};
        tokens_.remove(QStringLiteral("0:") + account);
        const QString number = QString::number(8200 + ++nextNumber_);
        registered_.insert(account, number);
        std::fprintf(stderr, "[rest-standin] registered %s as %s\n", qPrintable(account), qPrintable(number));
        return {200, {{"result", "0"}, {"username", account.toStdString()}, {"qpnum", number.toStdString()}}};
    }
    if (p == QLatin1String("/restapi/v1/user/setpsw_v2")) {
        if (!in)
            return restBadBody();
        const QString account = field("phone");
        const QString token = field("token");
        if (!token.isEmpty() && tokens_.value(QStringLiteral("2:") + account) != token)
            return {200, {{"result", "1"}, {"info", "The verification has expired; ask for a new code."}}};
        if (!isAccount(account))
            return {200, {{"result", "1"}, {"info", "There is no such account."}}};
        if (field("psw").isEmpty())
            return {200, {{"result", "1"}}};
        tokens_.remove(QStringLiteral("2:") + account);
        return {200, {{"result", "0"}}};
    }
    return {404, {{"code", 404}, {"msg", "not found"}}};
}

RestStandin::Reply RestStandin::answer(const QByteArray& method, const QByteArray& path, const QByteArray& jid,
                                       const QByteArray& query, const QByteArray& body)
{
    Q_UNUSED(method);
    const QString number = QString::fromUtf8(jid).section(QLatin1Char('@'), 0, 0);
    const QString p = QString::fromUtf8(path);
    if (p.startsWith(QLatin1String("/restapi/v1/user/")))
        return accountAnswer(p, query, body);
    const QString base = baseUrl();
    const auto at = [&](const char* route) { return (base + QLatin1String(route)).toStdString(); };
    const auto mediaConfig = seed_.find("mediaConfig");
    const bool hasMediaConfig = mediaConfig != seed_.end() && mediaConfig->is_object();
    if (p.startsWith(QLatin1String("/restapi/getYoqCfg/"))) {
        json sys = {{"api_qry_roombook", at("/restapi/roombook/list")},
                    {"api_roombook_set", at("/restapi/roombook/set")},
                    {"api_roombook_del", at("/restapi/roombook/del")},
                    {"api_exit_roombook", at("/restapi/roombook/exit")},
                    // The application appends the number alone.
                    {"api_qry_roombook_schedule_v2", at("/restapi/roombook/schedule/")},
                    // The application appends the number alone.
                    {"api_get_addrbook", at("/restapi/addrbook/get/")},
                    {"api_qry_sync_cnf_log", at("/restapi/conferenceLog/history/list")},
                    {"api_del_sync_cnf_log", at("/restapi/conferenceLog/history/del")},
                    {"api_qry_cnf_details", at("/restapi/conferenceLog/details")},
                    {"api_share_apply", at("/restapi/share/apply")},
                    {"api_join_addrbook", at("/restapi/addrbook/join")},
                    // Only shown in invitations: links are https.
                    {"url_room_share", "https://localhost/share/"},
                    {"company_website", at("/")}};
        // The seed's camera and desktop sizes and rates, when it names them.
        if (hasMediaConfig)
            sys["api_qry_avcfg"] = at("/restapi/avcfg");
        return {200, restOk({
                         {"bizSwitchCfg", {{"memberInfo", true}, {"callQuality", true}}},
                         {"sys_config", std::move(sys)},
                         {"server_url", json::object()},
                     })};
    }
    if (p == QLatin1String("/restapi/avcfg") && hasMediaConfig)
        return {200, restOk(json::array({{{"content", {{"video", *mediaConfig}}}}}))};
    if (p == QLatin1String("/restapi/myinf/get")) {
        return {200, restOk({{"room",
                              {{"roomId", number.toStdString()},
                               {"roomName", number.toStdString()},
                               {"joinPsw", joinPasswords_.value(number).toStdString()},
                               {"hostPsw", ""},
                               {"syncHistoryConference", true}}}})};
    }
    // The seed's users among the numbers of the body (a JSON array); their
    // rooms have no password.
    if (p == QLatin1String("/restapi/myinf/getBatch")) {
        const std::optional<json> asked = restBody(body);
        if (!asked)
            return restBadBody();
        if (!asked->is_array())
            return {400, {{"code", 400}, {"msg", "the body is not an array of numbers"}}};
        json found = json::array();
        for (const json& wanted : *asked) {
            for (const json& user : restList(seed_, "users")) {
                if (!wanted.is_string() || restText(user, "account") != wanted.get<std::string>())
                    continue;
                found.push_back({{"number", wanted},
                                 {"nickName", restText(restRecord(user, "record"), "nickName", wanted.get<std::string>())},
                                 {"joinPsw", "null"}});
            }
        }
        return {200, restOk(found)};
    }
    // No newer version is offered.
    if (p == QLatin1String("/restapi/checkNew"))
        return {200, json::object()};
    if (p == QLatin1String("/restapi/roombook/list"))
        return {200, restOk({{"datas", restBookedMeetings(seed_)}})};
    // The list is the "data" array itself, its times in milliseconds.
    if (p == QLatin1String("/restapi/conferenceLog/history/list"))
        return {200, restOk(restHistory(seed_, number))};
    if (p == QLatin1String("/restapi/conferenceLog/details")) {
        QString sessionId = QUrlQuery(QString::fromUtf8(query)).queryItemValue(QStringLiteral("sessionId"), QUrl::FullyDecoded);
        if (sessionId.isEmpty()) {
            const std::optional<json> in = restBody(body);
            if (!in)
                return restBadBody();
            sessionId = QString::fromStdString(restText(*in, "sessionId"));
        }
        if (const auto detail = restHistoryDetail(seed_, sessionId.toStdString()))
            return {200, restOk(*detail)};
        return {404, {{"code", 404}, {"msg", "no such meeting"}}};
    }
    // The company book of the path's number: its company when the number
    // is a member, else "no company" (4107).
    if (p.startsWith(QLatin1String("/restapi/addrbook/get/")))
        return {200, restCompanyBook(seed_, p.section(QLatin1Char('/'), -1))};
    // The company's rooms and their bookings, for a member of the company.
    if (p.startsWith(QLatin1String("/restapi/roombook/schedule/")))
        return {200, restRoomSchedules(seed_, p.section(QLatin1Char('/'), -1))};
    // The invitation's share code (one for the whole demo).
    if (p == QLatin1String("/restapi/share/apply"))
        return {200, {{"status", true}, {"data", {{"share_code", "demo-invite"}}}}};
    // Profile and binding changes are accepted; of them only the room's join
    // password is kept, in memory.
    if (p == QLatin1String("/restapi/myinf/set")) {
        const std::optional<json> in = restBody(body);
        if (!in)
            return restBadBody();
        const json& room = restRecord(*in, "room");
        if (room.contains("joinPsw") && room["joinPsw"].is_string())
            joinPasswords_.insert(number, QString::fromStdString(room["joinPsw"].get<std::string>()));
        return {200, {{"status", true}, {"msg", "success"}, {"data", json::object()}}};
    }
    if (p == QLatin1String("/restapi/account/unBindPhoneOrEmail"))
        return {200, {{"status", true}, {"msg", "success"}, {"data", json::object()}}};
    // A closed account is only noted: the demo's accounts come back with the next run.
    if (p == QLatin1String("/restapi/myinf/deactive")) {
        std::fprintf(stderr, "[rest-standin] account %s closed\n", qPrintable(number));
        return {200, {{"status", true}, {"msg", "success"}}};
    }
    // A request to join a company waits for its administrator.
    if (p == QLatin1String("/restapi/addrbook/join"))
        return {200, {{"code", 200}, {"data", "200"}}};
    if (p == QLatin1String("/restapi/roombook/set") || p == QLatin1String("/restapi/roombook/del")
        || p == QLatin1String("/restapi/roombook/exit") || p == QLatin1String("/restapi/conferenceLog/history/del"))
        return {200, restOk(json::object())};
    return {404, {{"code", 404}, {"msg", "not found"}}};
}

void RestStandin::serve(QTcpSocket* socket)
{
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        for (;;) {
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) {
                if (buffer->size() > kRestMaxRequest)
                    socket->abort();
                return;
            }
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
            qsizetype length = 0;
            QByteArray jid;
            bool close = false;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "jid")
                    jid = value;
                else if (name == "connection" && value.toLower() == "close")
                    close = true;
            }
            if (start.size() < 2 || length < 0 || length > kRestMaxRequest) {
                socket->abort();
                return;
            }
            if (buffer->size() < end + 4 + length)
                return;
            const QByteArray body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            QByteArray path = start[1];
            QByteArray query;
            if (const qsizetype q = path.indexOf('?'); q >= 0) {
                query = path.mid(q + 1);
                path.truncate(q);
            }
            const Reply reply = answer(start[0], QByteArray::fromPercentEncoding(path), jid, query, body);
            // One line per request, without its headers or body.
            std::fprintf(stderr, "[rest-standin] %s %s %d\n", start[0].constData(), path.constData(), reply.status);
            std::fflush(stderr);
            const QByteArray out = QByteArray::fromStdString(reply.body.dump());
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status)
                              + (reply.status == 200   ? " OK"
                                 : reply.status == 400 ? " Bad Request"
                                                       : " Not Found") + "\r\nContent-Type: application/json"
                              + "\r\nContent-Length: " + QByteArray::number(out.size())
                              + (close ? "\r\nConnection: close" : "") + "\r\n\r\n";
            socket->write(head + out);
            if (close) {
                socket->disconnectFromHost();
                return;
            }
        }
    });
}
