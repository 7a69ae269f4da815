/*
 * Runs a small HTTP/1.1 service on Qt's event loop that answers REST calls from demo data and the
 * service simulator. Once listen has succeeded, new connections go to serve, which gathers bytes,
 * cuts out whole requests and hands them to answer. That finds the route in a fixed table, checks
 * the account where the route asks for one and calls the route's member function, whose Reply
 * serve logs and writes back. The constructor takes the seed without checking it; checkSeed is the
 * separate step that reports wrong types as text.
 */
#include "rest-standin/RestStandin.h"

#include "rest-standin/RestSupport.h"

#include "core/JsonReader.h"
#include "service-sim/ServiceSimulator.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

using nlohmann::json;
using namespace restsupport;

namespace {

// Requests larger than this are refused.
constexpr qsizetype kRestMaxRequest = 1 << 20;
// A request line and header fields beyond this close the connection.
constexpr qsizetype kRestMaxHead = 16 * 1024;
// A connection gets this long for each request, from the end of the last one
// (or its opening): an idle or half-sent one is closed.
constexpr int kRestRequestTimeoutMs = 10000;
// Connections served at once: with the bounds of a request and of the reply
// bytes waiting to go, what all of them hold stays bounded. A new connection
// beyond it closes the one that has waited longest on its client.
constexpr int kRestMaxConnections = 32;
// Property of a served socket: when it last began to wait for a request (its
// opening or its last reply), in ms of the monotonic clock.
constexpr const char* kRestWaitingSince = "restWaitingSince";
// Bytes a connection reads ahead of the request it works on.
constexpr qint64 kRestReadAhead = 64 * 1024;
// While more of a connection's replies wait to go out, its next requests wait.
constexpr qint64 kRestMaxUnsent = 1 << 20;

// The clock starts at the first call and is shared by all later ones, so two results can be
// compared; a change of the system's date does not disturb them.
qint64 restNowMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

// Closes the connection of `server` (other than `kept`) that has waited
// longest on its client: slow, silent or unfinished clients cannot hold every
// place while others wait for theirs.
void restDropLongestWaiting(QTcpServer& server, const QTcpSocket* kept)
{
    QTcpSocket* oldest = nullptr;
    qint64 oldestSince = 0;
    for (QTcpSocket* socket : server.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        // The state test passes over sockets already aborted but still waiting for deleteLater to
        // remove them.
        if (socket == kept || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        const qint64 since = socket->property(kRestWaitingSince).toLongLong();
        // With sockets waiting since 400, 900 and 1200 ms the one of 400 is picked; on a tie the
        // first one found stays.
        if (!oldest || since < oldestSince) {
            oldest = socket;
            oldestSince = since;
        }
    }
    if (oldest) {
        oldest->abort();
        oldest->deleteLater();
    }
}

void restCheckIntegers(JsonReader& reader, std::initializer_list<const char*> keys)
{
    std::optional<qint64> number;
    for (const char* key : keys)
        reader.optional(key, number);
}

// Calls itself through eachRecord, so groups inside groups are checked down to the deepest level.
void restCheckGroup(JsonReader& group)
{
    restCheckIntegers(group, {"groupId"});
    group.optionalTexts({"groupName"});
    group.eachRecord("children", restCheckGroup);
    group.eachRecord("books", [](JsonReader& book) { book.optionalTexts({"qpNumber", "nickName"}); });
}

void restCheckTextList(JsonReader& reader, const char* key)
{
    const json* items = reader.optionalArray(key);
    // When optionalArray yields null the loop does not start. Only the first bad element is
    // reported: a number at index 1 gives a text ending in "[1]: expected a string".
    for (std::size_t i = 0; items && i < items->size(); ++i)
        if (!(*items)[i].is_string()) {
            reader.fail(QStringLiteral("%1[%2]: expected a string").arg(reader.pathOf(key)).arg(i));
            return;
        }
}

// A status without a case goes out with the words of 503, so a route that returns a new status
// needs a case here.
const char* restStatusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Service Unavailable";
    }
}

} // namespace

// The first entry whose path and method both fit is taken, so order matters as soon as two entries
// could match one request. A prefix entry hands the rest of the path to its route as r.tail;
// without a rest it does not match. Routes that need no signed-in account cannot rely on r.caller:
// companyBook takes the number from its path instead.
const std::vector<RestStandin::RouteEntry>& RestStandin::routes()
{
    // Method, path (or its prefix), whether a signed-in account must ask, route.
    static const std::vector<RouteEntry> table = {
        {"GET", "/restapi/getYoqCfg/", true, false, &RestStandin::config},
        {"POST", "/restapi/avcfg", false, false, &RestStandin::mediaConfig},
        {"GET", "/restapi/myinf/get", false, true, &RestStandin::userConfig},
        {"POST", "/restapi/myinf/getBatch", false, true, &RestStandin::usersBatch},
        {"POST", "/restapi/myinf/set", false, true, &RestStandin::changeProfile},
        {"POST", "/restapi/myinf/deactive", false, true, &RestStandin::closeAccount},
        {"GET", "/restapi/checkNew", false, false, &RestStandin::updateCheck},
        {"GET", "/restapi/addrbook/get/", true, false, &RestStandin::companyBook},
        {"POST", "/restapi/addrbook/join", false, true, &RestStandin::joinCompany},
        {"POST", "/restapi/share/apply", false, true, &RestStandin::shareCode},
        {"GET", "/restapi/roombook/list", false, true, &RestStandin::bookingList},
        {"POST", "/restapi/roombook/set", false, true, &RestStandin::saveBooking},
        {"POST", "/restapi/roombook/del/", true, true, &RestStandin::deleteBooking},
        {"POST", "/restapi/roombook/exit", false, true, &RestStandin::leaveBooking},
        {"GET", "/restapi/roombook/schedule/", true, false, &RestStandin::roomSchedules},
        {"GET", "/restapi/conferenceLog/history/list", false, true, &RestStandin::historyList},
        {"POST", "/restapi/conferenceLog/history/del", false, true, &RestStandin::deleteHistory},
        {"GET", "/restapi/conferenceLog/details", false, true, &RestStandin::historyDetail},
        {"GET", "/restapi/v1/user/chatLog", false, true, &RestStandin::chatLog},
        {"GET", "/restapi/v1/user/authcode", false, false, &RestStandin::sendCode},
        {"GET", "/restapi/v1/user/authcodeCheck", false, false, &RestStandin::checkCode},
        {"POST", "/restapi/v1/user/reg_v2", false, false, &RestStandin::registerAccount},
        {"POST", "/restapi/v1/user/setpsw_v2", false, false, &RestStandin::resetPassword},
        {"POST", "/restapi/account/bindPhoneOrEmail", false, true, &RestStandin::bindValue},
        {"POST", "/restapi/account/unBindPhoneOrEmail", false, true, &RestStandin::unbindValue},
        {"GET", "/restapi/avatar/", true, false, &RestStandin::avatarImage},
    };
    return table;
}

// Members are initialised in the order the class declares them, not the order written here;
// accounts_ reads options_, so options_ has to be declared first.
RestStandin::RestStandin(json seed, ServiceSimulator& service, Options options)
    : seed_(std::move(seed)),
      service_(service),
      options_(std::move(options)),
      accounts_(options_.prosodyConfig, options_.xmppDomain),
      server_(new QTcpServer(this))
{
    if (!options_.log)
        options_.log = [](const QString& line) {
            std::fprintf(stderr, "[rest-standin] %s\n", qPrintable(line));
            std::fflush(stderr);
        };
    seedSignInNames();
    // The seed's bookings, their times made absolute.
    const QDateTime now = rt::now();
    // Bookings get their dates once, here, and then grow old with the run, while historyOf counts
    // the history's times anew for each request. Started at 10:00, an entry with startsInMinutes
    // 30 and minutes 60 runs from 10:30 to 11:30.
    for (const json& entry : list(seed_, "bookedMeetings")) {
        // Erasing keys below needs an object: on a value of another kind, erase would throw.
        if (!entry.is_object())
            continue;
        Booking b;
        b.start = now.addSecs(integer(entry, "startsInMinutes", 0) * 60);
        b.end = b.start.addSecs(integer(entry, "minutes", 60) * 60);
        b.owner = qtext(entry, "owner");
        for (const json& guest : list(entry, "guests"))
            if (guest.is_string())
                b.guests << QString::fromStdString(guest.get<std::string>());
        // The item keeps the seed's other fields as they are. Owner, guests and the relative times
        // now live in b or in startT and endT, so they are taken out; erasing an absent key does
        // nothing.
        b.item = entry;
        for (const char* key : {"startsInMinutes", "minutes", "owner", "guests", "operateType"})
            b.item.erase(key);
        b.item["startT"] = timeText(b.start);
        b.item["endT"] = timeText(b.end);
        bookings_.push_back(std::move(b));
    }
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server_->nextPendingConnection())
            serve(socket);
    });
}

RestStandin::~RestStandin() = default;

bool RestStandin::listen(const QHostAddress& address, quint16 port) { return server_->listen(address, port); }

quint16 RestStandin::port() const { return server_->serverPort(); }

QString RestStandin::errorText() const { return server_->errorString(); }

// The host a client asked for ends up in the addresses config hands out, so the client comes back
// by the name it used. On port 8080 the host "demo" becomes "demo:8080", while "demo:9000" keeps
// its own port. An empty host, or one with other characters such as a slash, falls back to the
// listening address.
QString RestStandin::baseUrl(const QByteArray& host) const
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9.-]{1,253}(:[0-9]{1,5})?$"));
    const QString asked = QString::fromLatin1(host.trimmed());
    if (name.match(asked).hasMatch())
        return QStringLiteral("http://") + asked +
               (asked.contains(QLatin1Char(':')) ? QString() : QStringLiteral(":%1").arg(server_->serverPort()));
    return QStringLiteral("http://%1:%2").arg(server_->serverAddress().toString()).arg(server_->serverPort());
}

QString RestStandin::verificationCode() const
{
    return QString::fromStdString(text(seed_, "verificationCode", "246810"));
}

// The empty test matters: a request without a jid header has an empty caller, and no lookup is
// made for it.
bool RestStandin::isUser(const QString& number) const { return !number.isEmpty() && service_.user(number).has_value(); }

// A field newly read from the seed needs its check added here, because the constructor takes the
// seed unchecked.
QString RestStandin::checkSeed(const json& seed)
{
    JsonReader reader(seed, QStringLiteral("demo data"));
    reader.optionalTexts({"verificationCode", "privateBindCode"});
    reader.optionalObject("mediaConfig");
    reader.eachRecord("users", [](JsonReader& user) {
        user.optionalTexts({"account"});
        // The record gets a reader of its own, whose error stays there unless fail passes it up;
        // without that step a bad nickName would go unreported.
        if (const json* record = user.optionalObject("record")) {
            JsonReader r(*record, user.pathOf("record"));
            r.optionalTexts({"nickName", "mobile", "email", "avatarID"});
            if (!r.ok())
                user.fail(r.error());
        }
    });
    reader.eachRecord("bookedMeetings", [](JsonReader& meeting) {
        restCheckIntegers(meeting, {"startsInMinutes", "minutes"});
        meeting.optionalTexts({"roomSubject", "roomId", "joinPsw", "hostPsw", "bookId", "type", "deviceNumbers",
                               "owner"});
        restCheckTextList(meeting, "guests");
    });
    reader.eachRecord("history", [](JsonReader& item) {
        item.optionalTexts({"sessionId", "roomId", "subject", "initiator"});
        restCheckIntegers(item, {"minutesAgo", "durationMinutes", "participants"});
    });
    if (const json* book = reader.optionalObject("companyBook")) {
        JsonReader company(*book, reader.pathOf("companyBook"));
        restCheckTextList(company, "members");
        company.eachRecord("deviceTree", restCheckGroup);
        if (!company.ok())
            reader.fail(company.error());
    }
    return reader.error();
}

// Needs no socket, only the parts of one request. The path has to arrive percent-decoded, while
// the query is still encoded and is left to QUrlQuery to take apart.
RestStandin::Reply RestStandin::answer(const QByteArray& method, const QByteArray& path, const QByteArray& jid,
                                       const QByteArray& query, const QByteArray& body, const QByteArray& host)
{
    Request r;
    r.base = baseUrl(host);
    r.method = method;
    r.path = QString::fromUtf8(path);
    // "User1@demo/phone" becomes "user1"; text without an @ is taken whole. The result is the key
    // for per-account data such as room settings and hidden history.
    r.caller = QString::fromUtf8(jid).section(QLatin1Char('@'), 0, 0).toLower();
    r.query = QUrlQuery(QString::fromUtf8(query));
    r.body = body;
    const RouteEntry* other = nullptr;
    for (const RouteEntry& entry : routes()) {
        const QLatin1String routePath(entry.path);
        const bool matches = entry.prefix ? r.path.startsWith(routePath) && r.path.size() > routePath.size()
                                          : r.path == routePath;
        if (!matches)
            continue;
        // A path that fits under the wrong method is only remembered, because a later entry may
        // take the same path with the right one. The 405 follows when none does.
        if (method != entry.method) {
            other = &entry;
            continue;
        }
        // Tested after the method, so a wrong method gives 405 even to a caller without an
        // account.
        if (entry.signedIn && !isUser(r.caller))
            return httpError(401, QStringLiteral("the \"jid\" header names no account of the service"));
        r.tail = entry.prefix ? r.path.mid(routePath.size()) : QString();
        return (this->*entry.route)(r);
    }
    if (other)
        return httpError(405, QStringLiteral("%1 takes %2").arg(r.path, QString::fromLatin1(other->method)));
    return httpError(404, QStringLiteral("not found"));
}

RestStandin::Reply RestStandin::config(const Request& r)
{
    if (r.tail.contains(QLatin1Char('/')))
        return httpError(404, QStringLiteral("not found"));
    const QString& base = r.base;
    const auto at = [&](const char* route) { return (base + QLatin1String(route)).toStdString(); };
    // Addresses that end in a slash expect something appended. The one for del has no final slash
    // though its route does, so the slash has to come from the client along with the id.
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
    if (!object(seed_, "mediaConfig").empty())
        sys["api_qry_avcfg"] = at("/restapi/avcfg");
    return {200,
            ok({
                {"bizSwitchCfg", {{"memberInfo", true}, {"callQuality", true}}},
                {"sys_config", std::move(sys)},
                // Avatars are served under this address followed by "/" and their id.
                {"server_url", {{"url_res_img", at("/restapi/avatar")}}},
            }),
            {},
            {}};
}

// Without an object in the seed this answers as if the route did not exist; config offers the
// address only for a non-empty one.
RestStandin::Reply RestStandin::mediaConfig(const Request& r)
{
    const auto config = seed_.find("mediaConfig");
    if (config == seed_.end() || !config->is_object())
        return httpError(404, QStringLiteral("not found"));
    BodyFields in(r);
    in.texts({"mainboard"});
    if (!in.ok())
        return in.failure();
    return {200, ok(json::array({{{"content", {{"video", *config}}}}})), {}, {}};
}

RestStandin::Reply RestStandin::userConfig(const Request& r)
{
    // The contains test comes first because operator[] alone would create an entry for the
    // account. With no settings kept, syncHistoryConference counts as true.
    const json& kept = roomSettings_.contains(r.caller) ? roomSettings_[r.caller] : json::object();
    const json user = service_.user(r.caller).value_or(json::object());
    return {200,
            ok({{"room",
                 {{"roomId", r.caller.toStdString()},
                  {"roomName", text(user, "nickName", r.caller.toStdString())},
                  {"joinPsw", text(kept, "joinPsw")},
                  {"hostPsw", text(kept, "hostPsw")},
                  {"syncHistoryConference", kept.value("syncHistoryConference", true)}}}}),
            {},
            {}};
}

// The service's users among the numbers of the body (a JSON array of texts).
RestStandin::Reply RestStandin::usersBatch(const Request& r)
{
    Reply fail;
    const auto asked = body(r, &fail);
    if (!asked)
        return fail;
    if (!asked->is_array() || !std::all_of(asked->begin(), asked->end(), [](const json& n) { return n.is_string(); }))
        return invalid(QStringLiteral("the body is not an array of numbers"));
    json found = json::array();
    // Unknown numbers are left out, so the answer can be shorter than the question; repeated ones
    // are answered each time, in the order asked.
    for (const json& wanted : *asked) {
        const QString number = QString::fromStdString(wanted.get<std::string>());
        const auto user = service_.user(number);
        if (!user)
            continue;
        const json& kept = roomSettings_.contains(number) ? roomSettings_[number] : json::object();
        const std::string password = text(kept, "joinPsw");
        found.push_back({{"number", wanted},
                         {"nickName", text(*user, "nickName", wanted.get<std::string>())},
                         // "null": the room has no password.
                         {"joinPsw", password.empty() ? "null" : password}});
    }
    return {200, ok(found), {}, {}};
}

// No newer version is offered.
RestStandin::Reply RestStandin::updateCheck(const Request& r)
{
    Reply fail;
    QString app;
    qint64 scope = 0;
    // The parameters are read only to refuse a request whose query is malformed; the answer is a
    // bare empty object, not wrapped by ok().
    if (!queryText(r, "app", &app, &fail) || !queryInteger(r, "scope", &scope, &fail))
        return fail;
    return {200, json::object(), {}, {}};
}

// The company book of the path's number: its company when the number is a
// member, else "no company" (4107).
RestStandin::Reply RestStandin::companyBook(const Request& r)
{
    // A copy, so erasing the member list from the reply leaves the seed whole for the next
    // question.
    json book = object(seed_, "companyBook");
    if (!isCompanyMember(book, r.tail))
        return {200, refused(4107, "not a member of a company"), {}, {}};
    book.erase("members");
    return {200, {{"status", true}, {"code", 200}, {"data", book}}, {}, {}};
}

// A request to join a company waits for its administrator.
RestStandin::Reply RestStandin::joinCompany(const Request& r)
{
    // The fields are checked and then dropped: nothing remembers the request, so repeating it
    // gives the same answer.
    BodyFields in(r);
    in.texts({"orgCode", "auditNumber", "auditSource", "nickName", "bindInfo"});
    if (!in.ok())
        return in.failure();
    return {200, {{"code", 200}, {"data", "200"}}, {}, {}};
}

// The invitation's share code (one for the whole demo).
RestStandin::Reply RestStandin::shareCode(const Request& r)
{
    BodyFields in(r);
    in.texts({"roomId", "roomPwd", "roomSubject", "startTime", "endTime", "inviteSlogan", "timeZoneId"});
    if (!in.ok())
        return in.failure();
    return {200, {{"status", true}, {"data", {{"share_code", "demo-invite"}}}}, {}, {}};
}

// A closed account is only noted: the demo's accounts come back with the next run.
RestStandin::Reply RestStandin::closeAccount(const Request& r)
{
    if (BodyFields in(r); !in.ok())
        return in.failure();
    return closeAccountOf(r.caller);
}

void RestStandin::serve(QTcpSocket* socket)
{
    // Holds bytes received but not yet answered. It is shared because the two handlers at the end
    // each keep a copy of readRequests, and both must see the same half-received request.
    auto buffer = std::make_shared<QByteArray>();
    socket->setProperty(kRestWaitingSince, restNowMs());
    // The new connection is counted before the test: with 32 open the next one makes 33, and one
    // of the others is closed to make room.
    if (++*connections_ > kRestMaxConnections)
        restDropLongestWaiting(*server_, socket);
    // Counting down at destruction happens once per socket, however it ends: abort, timeout and a
    // normal close all lead to deleteLater.
    connect(socket, &QObject::destroyed, this, [connections = connections_] { --*connections; });
    // When this much is unread Qt stops taking bytes from the system, and TCP holds the client
    // back.
    socket->setReadBufferSize(kRestReadAhead);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // Arriving bytes do not restart the timer; only an answered request does, so a client sending
    // one byte at a time still runs out of time.
    deadline->start(kRestRequestTimeoutMs);
    const auto readRequests = [this, socket, buffer, deadline] {
        // A client that does not read its replies gets no more of them.
        if (socket->bytesToWrite() > kRestMaxUnsent)
            return;
        buffer->append(socket->readAll());
        // One read can bring several requests, or part of one; the loop answers whole ones until
        // it needs more bytes.
        for (;;) {
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // The value of end is also the length of the head. While no blank line has come, the
            // buffer is held to the same bound, so an endless head cannot pile up in memory.
            if (end < 0 || end > kRestMaxHead) {
                if (end > kRestMaxHead || buffer->size() > kRestMaxHead)
                    socket->abort();
                return;
            }
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
            qsizetype length = 0;
            QByteArray jid;
            QByteArray host;
            bool close = false;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                // Without this header the length stays 0 and the request ends with its head.
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "jid")
                    jid = value;
                else if (name == "host")
                    host = value;
                else if (name == "connection" && value.toLower() == "close")
                    close = true;
            }
            // Tested before waiting for the body, so an oversized one is not gathered; the
            // connection drops without a reply.
            if (start.size() < 2 || length < 0 || length > kRestMaxRequest) {
                socket->abort();
                return;
            }
            // The 4 is the blank line: a head of 120 bytes with a body of 30 needs 154. Until then
            // the buffer stays untouched and its head is parsed again at the next read.
            if (buffer->size() < end + 4 + length)
                return;
            const QByteArray body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            QByteArray path = start[1];
            QByteArray query;
            // Split before decoding, so an encoded question mark (%3F) remains part of the path.
            if (const qsizetype q = path.indexOf('?'); q >= 0) {
                query = path.mid(q + 1);
                path.truncate(q);
            }
            const Reply reply = answer(start[0], QByteArray::fromPercentEncoding(path), jid, query, body, host);
            // One line per request, without its headers or body; a refusal
            // inside a 200 adds its code and message.
            QString line = QStringLiteral("%1 %2 %3")
                               .arg(QString::fromLatin1(start[0]), QString::fromUtf8(path))
                               .arg(reply.status);
            if (const auto code = reply.body.find("code");
                reply.body.is_object() && code != reply.body.end() && code->is_number_integer() && *code != 200)
                line += QStringLiteral(" code %1: %2").arg(code->get<int>()).arg(qtext(reply.body, "msg"));
            options_.log(line);
            // Both measures of waiting start over together: the timer for this connection's next
            // request, and the time restDropLongestWaiting compares.
            deadline->start(kRestRequestTimeoutMs);
            socket->setProperty(kRestWaitingSince, restNowMs());
            const bool raw = !reply.contentType.isEmpty();
            const QByteArray out = raw ? reply.raw : QByteArray::fromStdString(reply.body.dump());
            const QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                                    restStatusText(reply.status) + "\r\nContent-Type: " +
                                    (raw ? reply.contentType : QByteArray("application/json")) +
                                    "\r\nContent-Length: " + QByteArray::number(out.size()) +
                                    (close ? "\r\nConnection: close" : "") + "\r\n\r\n";
            socket->write(head + out);
            if (close) {
                // Sends what is still waiting before it closes, unlike abort.
                socket->disconnectFromHost();
                return;
            }
            // Tested after each reply, so a burst of requests can exceed the bound by one reply at
            // most; the rest stay in the buffer until bytesWritten.
            if (socket->bytesToWrite() > kRestMaxUnsent)
                return;
        }
    };
    connect(socket, &QTcpSocket::readyRead, this, readRequests);
    // Replies drained: requests read meanwhile, or still unread, go on.
    connect(socket, &QTcpSocket::bytesWritten, this, [socket, readRequests] {
        // No new readyRead comes for bytes already received, so without this call held requests
        // could stay unanswered until the deadline.
        if (socket->bytesToWrite() <= kRestMaxUnsent)
            readRequests();
    });
}
