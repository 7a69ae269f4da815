#include "rest-standin/RestStandin.h"

#include <QDateTime>

#include <cstdio>
#include <QTcpServer>
#include <QTcpSocket>

using nlohmann::json;

namespace {

// Requests larger than this are refused.
constexpr qsizetype kRestMaxRequest = 1 << 20;

json restOk(json data) { return {{"code", 200}, {"msg", "success"}, {"data", std::move(data)}}; }

std::string restTime(qint64 minutesFromNow)
{
    return QDateTime::currentDateTime().addSecs(minutesFromNow * 60).toString(QStringLiteral("yyyyMMddHHmm")).toStdString();
}

// The seed's records with their relative times made absolute.
json restBookedMeetings(const json& seed)
{
    json out = json::array();
    for (json item : seed.value("bookedMeetings", json::array())) {
        const qint64 starts = item.value("startsInMinutes", 0);
        const qint64 minutes = item.value("minutes", 60);
        item.erase("startsInMinutes");
        item.erase("minutes");
        item["startT"] = restTime(starts);
        item["endT"] = restTime(starts + minutes);
        out.push_back(std::move(item));
    }
    return out;
}

json restHistory(const json& seed, const QString& number)
{
    json out = json::array();
    for (json item : seed.value("history", json::array())) {
        const qint64 ago = item.value("minutesAgo", 0);
        item.erase("minutesAgo");
        item["joinTime"] = QDateTime::currentDateTime().addSecs(-ago * 60).toSecsSinceEpoch();
        item["qpNumber"] = number.toStdString();
        item["service"] = "demo";
        out.push_back(std::move(item));
    }
    return out;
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

RestStandin::Reply RestStandin::answer(const QByteArray& method, const QByteArray& path, const QByteArray& jid) const
{
    Q_UNUSED(method);
    const QString number = QString::fromUtf8(jid).section(QLatin1Char('@'), 0, 0);
    const QString p = QString::fromUtf8(path);
    const QString base = baseUrl();
    const auto at = [&](const char* route) { return (base + QLatin1String(route)).toStdString(); };
    if (p.startsWith(QLatin1String("/restapi/getYoqCfg/"))) {
        return {200, restOk({
                         {"bizSwitchCfg", {{"memberInfo", true}, {"callQuality", true}}},
                         {"sys_config",
                          {{"api_qry_roombook", at("/restapi/roombook/list")},
                           {"api_roombook_set", at("/restapi/roombook/set")},
                           {"api_roombook_del", at("/restapi/roombook/del")},
                           {"api_exit_roombook", at("/restapi/roombook/exit")},
                           {"api_get_addrbook", at("/restapi/addrbook/get")},
                           {"api_qry_sync_cnf_log", at("/restapi/conferenceLog/history/list")},
                           {"api_del_sync_cnf_log", at("/restapi/conferenceLog/history/del")},
                           {"api_qry_cnf_details", at("/restapi/conferenceLog/details")},
                           {"api_share_apply", at("/restapi/share/apply")},
                           {"api_join_addrbook", at("/restapi/addrbook/join")},
                           // Only shown in invitations: links are https.
                           {"url_room_share", "https://localhost/share/"},
                           {"company_website", at("/")}}},
                         {"server_url", json::object()},
                     })};
    }
    if (p == QLatin1String("/restapi/myinf/get")) {
        return {200, restOk({{"room",
                              {{"roomId", number.toStdString()},
                               {"roomName", number.toStdString()},
                               {"joinPsw", ""},
                               {"hostPsw", ""},
                               {"syncHistoryConference", true}}}})};
    }
    // No newer version is offered.
    if (p == QLatin1String("/restapi/checkNew"))
        return {200, json::object()};
    if (p == QLatin1String("/restapi/roombook/list"))
        return {200, restOk({{"datas", restBookedMeetings(seed_)}})};
    if (p == QLatin1String("/restapi/conferenceLog/history/list"))
        return {200, restOk({{"datas", restHistory(seed_, number)}})};
    if (p == QLatin1String("/restapi/addrbook/get"))
        return {200, restOk({{"datas", seed_.value("contacts", json::array())}})};
    // The invitation's share code (one for the whole demo).
    if (p == QLatin1String("/restapi/share/apply"))
        return {200, {{"status", true}, {"data", {{"share_code", "demo-invite"}}}}};
    // Profile and binding changes are accepted; the demo keeps no account state.
    if (p == QLatin1String("/restapi/account/unBindPhoneOrEmail") || p == QLatin1String("/restapi/myinf/set"))
        return {200, {{"status", true}, {"msg", "success"}, {"data", json::object()}}};
    // A request to join a company waits for its administrator.
    if (p == QLatin1String("/restapi/addrbook/join"))
        return {200, {{"code", 200}, {"data", "200"}}};
    if (p == QLatin1String("/restapi/roombook/set") || p == QLatin1String("/restapi/roombook/del")
        || p == QLatin1String("/restapi/roombook/exit") || p == QLatin1String("/restapi/conferenceLog/history/del")
        || p == QLatin1String("/restapi/conferenceLog/details"))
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
            buffer->remove(0, end + 4 + length);
            QByteArray path = start[1];
            if (const qsizetype q = path.indexOf('?'); q >= 0)
                path.truncate(q);
            const Reply reply = answer(start[0], QByteArray::fromPercentEncoding(path), jid);
            // One line per request, without its headers or body.
            std::fprintf(stderr, "[rest-standin] %s %s %d\n", start[0].constData(), path.constData(), reply.status);
            std::fflush(stderr);
            const QByteArray body = QByteArray::fromStdString(reply.body.dump());
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status)
                              + (reply.status == 200 ? " OK" : " Not Found") + "\r\nContent-Type: application/json"
                              + "\r\nContent-Length: " + QByteArray::number(body.size())
                              + (close ? "\r\nConnection: close" : "") + "\r\n\r\n";
            socket->write(head + body);
            if (close) {
                socket->disconnectFromHost();
                return;
            }
        }
    });
}
