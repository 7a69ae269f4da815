#include "data/ZuvanAPI.h"

#include "core/DocumentsPath.h"
#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "data/AppDataCache.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>

using json = nlohmann::json;

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string s(const QString& text) { return text.toStdString(); }

QString withoutOnePlus(const QString& areaCode)
{
    return areaCode.startsWith(QLatin1Char('+')) ? areaCode.mid(1) : areaCode;
}

QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// The service's default host alone: no scheme, so the transport refuses it.
QUrl fallbackBase() { return QUrl(Settings::defaultServerHost()); }

QUrl parsedOrFallback(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : fallbackBase();
}

// The setting "RestApi.port": the port of the addresses on the saved server
// host, 1-65535; otherwise the scheme's own.
QString restPortSuffix()
{
    bool ok = false;
    const int port = UserDefaults::string(QStringLiteral("RestApi.port")).value_or(QString()).trimmed().toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? QLatin1Char(':') + QString::number(port) : QString();
}

QUrl defaultAddress(const QString& path = QString())
{
    return parsedOrFallback(ZuvanAPI::scheme() + QStringLiteral("://") + Settings::currentServerHost()
                            + restPortSuffix() + path);
}

QUrl defaultHostAddress(const QString& path)
{
    return parsedOrFallback(ZuvanAPI::scheme() + QStringLiteral("://") + Settings::defaultServerHost() + path);
}

QUrl publicWebAddress(const QString& path)
{
    return parsedOrFallback(QStringLiteral("https://") + ZuvanAPI::publicWebHost() + path);
}

QUrl mediaServerAddress(const QString& host, const QString& port, const QString& path)
{
    return parsedOrFallback(QStringLiteral("http://") + host + QLatin1Char(':') + port + path);
}

// The address under one key of the loaded configuration document, when it parses.
std::optional<QUrl> configured(std::optional<QString> SysConfig::*key)
{
    const auto& config = AppDataCache::shared().yoqConfig;
    if (!config || !config->sys_config)
        return std::nullopt;
    const auto& text = (*config->sys_config).*key;
    if (!text || text->isEmpty())
        return std::nullopt;
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QUrl configuredOr(std::optional<QString> SysConfig::*key, const QUrl& fallback)
{
    return configured(key).value_or(fallback);
}

json videoInfoJson(const QList<QVariantMap>& items)
{
    json out = json::array();
    for (const auto& item : items) {
        const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(item)).toJson(QJsonDocument::Compact);
        out.push_back(json::parse(text.constData(), nullptr, false));
    }
    return out;
}

json stringArray(const QStringList& items)
{
    json out = json::array();
    for (const auto& item : items)
        out.push_back(s(item));
    return out;
}

// What is glued after the base address: encoded path text and query items.
struct PathGlue {
    QString encodedPath;
    QList<QPair<QString, QString>> query; // encoded keys and values
    bool unsafe = false;
};

PathGlue segment(const QString& prefix, const QString& value)
{
    PathGlue glue;
    glue.encodedPath = prefix + encoded(value);
    // A dot segment would climb out of the address it belongs to.
    glue.unsafe = value == QLatin1String(".") || value == QLatin1String("..");
    return glue;
}

PathGlue fixed(const char* path) { return PathGlue{QString::fromLatin1(path), {}, false}; }

PathGlue pathSpecOf(const ZuvanAPI::Value& value)
{
    return std::visit(
        Overloaded{
            [](const ZuvanAPI::checkWxUser&) { return fixed("/restapi/account/bindcheck"); },
            [](const ZuvanAPI::checkAppleUser&) { return fixed("/restapi/account/appleLogin"); },
            [](const ZuvanAPI::wxBindPhone&) { return fixed("/restapi/account/bindphone"); },
            [](const ZuvanAPI::authcode&) { return fixed("/restapi/v1/user/authcode"); },
            [](const ZuvanAPI::authcodeCheck&) { return fixed("/restapi/v1/user/authcodeCheck"); },
            [](const ZuvanAPI::userRegist&) { return fixed("/restapi/v1/user/reg_v2"); },
            [](const ZuvanAPI::resetPassword&) { return fixed("/restapi/v1/user/setpsw_v2"); },
            [](const ZuvanAPI::modifyMyInfo&) { return fixed("/restapi/myinf/set"); },
            [](const ZuvanAPI::queryConfInfo& c) { return segment(QStringLiteral("/restapi/getYoqCfg/"), c.qpNum); },
            [](const ZuvanAPI::queryUserInfoBatch&) { return fixed("/restapi/myinf/getBatch"); },
            [](const ZuvanAPI::unbind&) { return fixed("/restapi/account/unBindPhoneOrEmail"); },
            [](const ZuvanAPI::bind&) { return fixed("/restapi/account/bindPhoneOrEmail"); },
            [](const ZuvanAPI::chatLog&) { return fixed("/restapi/v1/user/chatLog"); },
            [](const ZuvanAPI::deleteBookMeeting& c) {
                if (c.itemType == QLatin1String("2")) {
                    PathGlue glue;
                    glue.query = {{QStringLiteral("bookId"), encoded(c.bookId)},
                                  {QStringLiteral("number"), encoded(c.number)}};
                    return glue;
                }
                return segment(QStringLiteral("/"), c.bookId);
            },
            [](const ZuvanAPI::getBookRoomGroups& c) { return segment(QString(), c.qpNumber); },
            [](const ZuvanAPI::getCompanyBook& c) { return segment(QString(), c.qpNumber); },
            [](const ZuvanAPI::quitCompany& c) { return segment(QStringLiteral("/"), c.qpNumber); },
            [](const ZuvanAPI::checkUpdateStatus&) { return fixed("/restapi/checkNew"); },
            [](const ZuvanAPI::accountDeactive&) { return fixed("/restapi/myinf/deactive"); },
            [](const ZuvanAPI::queryUserConfig&) { return fixed("/restapi/myinf/get"); },
            [](const auto&) { return PathGlue{}; },
        },
        value);
}

QString queryText(const QList<QPair<QString, QString>>& items)
{
    QStringList parts;
    for (const auto& [k, v] : items)
        parts << k + QLatin1Char('=') + v;
    return parts.join(QLatin1Char('&'));
}

} // namespace

QString ZuvanAPI::scheme()
{
    const QString value = UserDefaults::string(QString::fromLatin1(schemeSetting)).value_or(QString()).toLower();
    return value == QLatin1String("https") ? value : QStringLiteral("http");
}

QString ZuvanAPI::publicWebHost()
{
    const auto value = UserDefaults::string(QString::fromLatin1(publicWebHostSetting));
    return value && !value->isEmpty() ? *value : Settings::defaultServerHost();
}

const QString& ZuvanAPI::downloadFolder()
{
    // A folder of their own: a download named like the database file must
    // never land on it.
    static const QString folder = [] {
        QString base = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (base.isEmpty())
            base = QDir::tempPath();
        const QString path = base + QStringLiteral("/ZuvanorTouch");
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }();
    return folder;
}

QString ZuvanAPI::name() const
{
    static const char* const names[] = {
        "download", "getScanQRLoginPC", "getWxUserInfo", "checkWxUser", "checkAppleUser", "wxBindPhone",
        "authcode", "authcodeCheck", "userRegist", "resetPassword", "modifyMyInfo", "queryConfInfo",
        "queryUserInfoBatch", "unbind", "bind", "chatLog", "sendPublishSRSSdp", "sendPlaySRSSdp",
        "bookMeeting", "bookMeetingList", "deleteBookMeeting", "bookMeetingShareCode", "getBookRoomGroups",
        "getCompanyBook", "joinCompany", "quitCompany", "queryHistoryMeetings", "deleteHistoryMeeting",
        "queryHistoryMeetingDetail", "checkUpdateStatus", "getWxCode", "accountDeactive", "queryUserConfig",
        "queryAvcConfig",
    };
    static_assert(std::size(names) == std::variant_size_v<Value>);
    return QString::fromLatin1(names[value.index()]);
}

ZuvanAPI::AddressKind ZuvanAPI::addressKind() const
{
    return std::visit(
        Overloaded{
            [](const download&) { return AddressKind::own; },
            [](const getWxUserInfo&) { return AddressKind::publicWeb; },
            [](const getWxCode&) { return AddressKind::publicWeb; },
            [](const sendPublishSRSSdp&) { return AddressKind::mediaServer; },
            [](const sendPlaySRSSdp&) { return AddressKind::mediaServer; },
            [](const getScanQRLoginPC&) { return AddressKind::configured; },
            [](const bookMeeting&) { return AddressKind::configured; },
            [](const bookMeetingList&) { return AddressKind::configured; },
            [](const deleteBookMeeting&) { return AddressKind::configured; },
            [](const bookMeetingShareCode&) { return AddressKind::configured; },
            [](const getBookRoomGroups&) { return AddressKind::configured; },
            [](const getCompanyBook&) { return AddressKind::configured; },
            [](const joinCompany&) { return AddressKind::configured; },
            [](const quitCompany&) { return AddressKind::configured; },
            [](const queryHistoryMeetings&) { return AddressKind::configured; },
            [](const deleteHistoryMeeting&) { return AddressKind::configured; },
            [](const queryHistoryMeetingDetail&) { return AddressKind::configured; },
            [](const queryAvcConfig&) { return AddressKind::configured; },
            [](const auto&) { return AddressKind::defaultAddress; },
        },
        value);
}

QUrl ZuvanAPI::baseURL() const
{
    const QUrl base = fallbackBase();
    return std::visit(
        Overloaded{
            [](const download& c) { return c.url; },
            [](const getScanQRLoginPC&) {
                return configuredOr(&SysConfig::api_qry_scan_login_pc,
                                    defaultAddress(QStringLiteral("/restapi/myinf/getScanQRLoginPC")));
            },
            [](const getWxUserInfo&) { return publicWebAddress(QStringLiteral("/yoqnotify/wx/getUserIfs")); },
            [](const getWxCode&) { return publicWebAddress(QStringLiteral("/yoqnotify/wx/getCode")); },
            [](const sendPublishSRSSdp& c) {
                return mediaServerAddress(c.srs_url, c.srs_port, QStringLiteral("/rtc/v1/publish/"));
            },
            [](const sendPlaySRSSdp& c) {
                return mediaServerAddress(c.srs_url, c.srs_port, QStringLiteral("/rtc/v1/play/"));
            },
            [&](const bookMeeting&) { return configuredOr(&SysConfig::api_roombook_set, base); },
            [&](const bookMeetingList&) { return configuredOr(&SysConfig::api_qry_roombook, base); },
            [&](const deleteBookMeeting& c) {
                return c.itemType == QLatin1String("2") ? configuredOr(&SysConfig::api_exit_roombook, base)
                                                        : configuredOr(&SysConfig::api_roombook_del, base);
            },
            [&](const bookMeetingShareCode&) { return configuredOr(&SysConfig::api_share_apply, base); },
            [&](const getBookRoomGroups&) { return configuredOr(&SysConfig::api_qry_roombook_schedule_v2, base); },
            [&](const getCompanyBook&) { return configuredOr(&SysConfig::api_get_addrbook, base); },
            [&](const joinCompany&) { return configuredOr(&SysConfig::api_join_addrbook, base); },
            [&](const quitCompany&) { return configuredOr(&SysConfig::api_quit_addrbook, base); },
            [](const queryHistoryMeetings&) {
                return configuredOr(&SysConfig::api_qry_sync_cnf_log,
                                    defaultHostAddress(QStringLiteral("/restapi/conferenceLog/history/list")));
            },
            [](const deleteHistoryMeeting&) {
                return configuredOr(&SysConfig::api_del_sync_cnf_log,
                                    defaultHostAddress(QStringLiteral("/restapi/conferenceLog/history/del")));
            },
            [](const queryHistoryMeetingDetail&) {
                return configuredOr(&SysConfig::api_qry_cnf_details,
                                    defaultHostAddress(QStringLiteral("/restapi/conferenceLog/details")));
            },
            [](const queryAvcConfig&) {
                return configuredOr(&SysConfig::api_qry_avcfg,
                                    defaultHostAddress(QStringLiteral("/restapi/yoqdev/getPCAvCfgSettingsSettings")));
            },
            [](const auto&) { return defaultAddress(); },
        },
        value);
}

QString ZuvanAPI::path() const
{
    const PathGlue glue = pathSpecOf(value);
    if (glue.query.isEmpty())
        return glue.encodedPath;
    return glue.encodedPath + QLatin1Char('?') + queryText(glue.query);
}

QUrl ZuvanAPI::url() const
{
    const PathGlue glue = pathSpecOf(value);
    if (glue.unsafe)
        return QUrl();
    QUrl url = baseURL();
    if (!glue.encodedPath.isEmpty())
        url.setPath(url.path(QUrl::FullyEncoded) + glue.encodedPath, QUrl::TolerantMode);
    if (!glue.query.isEmpty()) {
        QUrlQuery query(url);
        for (const auto& [k, v] : glue.query)
            query.addQueryItem(k, v);
        url.setQuery(query);
    }
    return url;
}

ZuvanAPI::Method ZuvanAPI::method() const
{
    return std::visit(
        Overloaded{
            [](const getScanQRLoginPC&) { return Method::POST; },
            [](const checkWxUser&) { return Method::POST; },
            [](const checkAppleUser&) { return Method::POST; },
            [](const wxBindPhone&) { return Method::POST; },
            [](const userRegist&) { return Method::POST; },
            [](const resetPassword&) { return Method::POST; },
            [](const modifyMyInfo&) { return Method::POST; },
            [](const queryUserInfoBatch&) { return Method::POST; },
            [](const unbind&) { return Method::POST; },
            [](const bind&) { return Method::POST; },
            [](const sendPublishSRSSdp&) { return Method::POST; },
            [](const sendPlaySRSSdp&) { return Method::POST; },
            [](const bookMeeting&) { return Method::POST; },
            [](const deleteBookMeeting&) { return Method::POST; },
            [](const bookMeetingShareCode&) { return Method::POST; },
            [](const joinCompany&) { return Method::POST; },
            [](const deleteHistoryMeeting&) { return Method::POST; },
            [](const accountDeactive&) { return Method::POST; },
            [](const queryAvcConfig&) { return Method::POST; },
            [](const auto&) { return Method::GET; },
        },
        value);
}

QString ZuvanAPI::methodText(Method method)
{
    return method == Method::POST ? QStringLiteral("POST") : QStringLiteral("GET");
}

bool ZuvanAPI::sendsToken() const
{
    const auto kind = addressKind();
    return kind != AddressKind::own && kind != AddressKind::mediaServer;
}

QMap<QString, QString> ZuvanAPI::headers() const
{
    QMap<QString, QString> out;
    if (method() == Method::POST)
        out.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    const auto& user = AppDataCache::shared().curUser;
    out.insert(QStringLiteral("jid"), user && user->jid ? *user->jid : QString());
    if (sendsToken())
        out.insert(QStringLiteral("vwt"), Settings::authToken().value_or(QString()));
    return out;
}

json ZuvanAPI::parameters() const
{
    return std::visit(
        Overloaded{
            [](const getScanQRLoginPC& c) { return json{{"uuid", s(c.uuid)}}; },
            [](const getWxUserInfo& c) { return json{{"sessionkey", s(c.sessionKey)}}; },
            [](const checkWxUser& c) { return json{{"openid", s(c.openId)}, {"token", s(c.token)}}; },
            [](const checkAppleUser& c) { return json{{"identityToken", s(c.identityToken)}}; },
            [](const wxBindPhone& c) {
                return json{{"openid", s(c.openId)}, {"token", s(c.token)},   {"phone", s(c.phone)},
                            {"areaCode", s(c.areaCode)}, {"code", s(c.code)}, {"nickname", s(c.nickname)},
                            {"avatar", s(c.avatar)}};
            },
            [](const authcode& c) {
                return json{{"phone", s(c.phone)}, {"areaCode", s(withoutOnePlus(c.areaCode))},
                            {"type", c.type}, {"language", s(c.language)}};
            },
            [](const authcodeCheck& c) {
                return json{{"phone", s(c.phone)}, {"type", c.type}, {"authCode", s(c.authCode)}};
            },
            [](const userRegist& c) {
                json p{{"phone", s(c.phone)}, {"areaCode", s(withoutOnePlus(c.areaCode))}, {"psw", s(c.psw)}};
                if (c.nickName)
                    p["nickName"] = s(*c.nickName);
                if (c.avatar)
                    p["avatar"] = s(*c.avatar);
                p["token"] = s(c.token);
                p["language"] = s(c.language);
                return p;
            },
            [](const resetPassword& c) {
                return json{{"phone", s(c.phone)}, {"psw", s(c.psw)}, {"token", s(c.token)},
                            {"language", s(c.language)}};
            },
            [](const modifyMyInfo& c) {
                json p{{"reqId", s(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())}};
                std::visit(Overloaded{
                               [&](const ModifyMyInfo::avatar& v) { p["info"] = json{{"avatar", s(v.value)}}; },
                               [&](const ModifyMyInfo::nickName& v) { p["info"] = json{{"nickName", s(v.value)}}; },
                               [&](const ModifyMyInfo::joinPsw& v) { p["room"] = json{{"joinPsw", s(v.value)}}; },
                               [&](const ModifyMyInfo::hostPsw& v) { p["room"] = json{{"hostPsw", s(v.value)}}; },
                               [&](const ModifyMyInfo::syncHistoryConference& v) {
                                   p["room"] = json{{"syncHistoryConference", v.value}};
                               },
                           },
                           c.type.value);
                return p;
            },
            [](const queryUserInfoBatch& c) { return stringArray(c.numbers); },
            [](const unbind& c) { return json{{"phone", s(c.phoneOrEmail)}, {"qpNumber", s(c.qpNumber)}}; },
            [](const bind& c) {
                return json{{"phone", s(c.phoneOrEmail)}, {"code", s(c.code)}, {"qpNumber", s(c.qpNumber)}};
            },
            [](const chatLog& c) {
                return json{{"sessionId", s(c.sessionId)}, {"pageIndex", c.pageIndex}, {"pageSize", c.pageSize}};
            },
            [](const sendPublishSRSSdp& c) {
                return json{{"tid", "Publish1"},
                            {"zuvanor_number", s(c.number)},
                            {"AudioCount", c.audioCount},
                            {"VideoCount", c.videoCount},
                            {"VideoInfo", videoInfoJson(c.videoInfo)},
                            {"streamurl", s(QStringLiteral("webrtc://") + c.srs_url + QLatin1Char('/') + c.roomId +
                                            QLatin1Char('/') + c.number)},
                            {"sdp", s(c.sdp)},
                            {"clientip", ""}};
            },
            [](const sendPlaySRSSdp& c) {
                json p{{"tid", "Play"}, {"zuvanor_number", s(c.selfNumber)}, {"play_type", s(c.play_type)}};
                if (c.play_type == QLatin1String("Video")) {
                    p["video_width"] = c.width;
                    p["video_height"] = c.height;
                    p["type"] = s(c.type);
                }
                p["streamurl"] = s(QStringLiteral("webrtc://") + c.srs_url + QLatin1Char('/') + c.roomId +
                                   QLatin1Char('/') + c.number);
                p["sdp"] = s(c.sdp);
                p["clientip"] = "";
                return p;
            },
            [](const bookMeeting& c) {
                json p{{"reqId", static_cast<std::int64_t>(QRandomGenerator::global()->generate64())},
                       {"roomSubject", s(c.subject)},
                       {"startT", s(c.startT)},
                       {"endT", s(c.endT)},
                       {"roomId", s(c.roomId)},
                       {"joinPsw", s(c.joinPwd)},
                       {"hostPsw", ""}};
                if (!c.bookId.isEmpty())
                    p["bookId"] = s(c.bookId);
                p["type"] = s(c.type);
                if (!c.deviceNumbers.isEmpty())
                    p["deviceNumbers"] = s(c.deviceNumbers);
                p["operateType"] = s(c.oprType);
                if (!c.timeZone.isEmpty())
                    p["timeZone"] = s(c.timeZone);
                if (!c.timeZoneId.isEmpty())
                    p["timeZoneId"] = s(c.timeZoneId);
                return p;
            },
            [](const bookMeetingList& c) { return json{{"pageIndex", c.pageIndex}, {"pageSize", c.pageSize}}; },
            [](const bookMeetingShareCode& c) {
                return json{{"roomId", s(c.roomId)},         {"roomPwd", s(c.roomPwd)},
                            {"roomSubject", s(c.roomSubject)}, {"startTime", s(c.startTime)},
                            {"endTime", s(c.endTime)},       {"inviteSlogan", s(c.inviteSlogan)},
                            {"timeZoneId", s(c.timeZoneId)}};
            },
            [](const joinCompany& c) {
                return json{{"orgCode", s(c.orgCode)},   {"auditNumber", s(c.auditNumber)},
                            {"auditSource", s(c.auditSource)}, {"nickName", s(c.nickName)},
                            {"bindInfo", s(c.bindInfo)}};
            },
            [](const queryHistoryMeetings& c) {
                return json{{"qpNumber", s(c.qpNumber)}, {"joinTime", c.joinTime}};
            },
            [](const deleteHistoryMeeting& c) { return stringArray(c.sessionIds); },
            [](const queryHistoryMeetingDetail& c) {
                return json{{"qpNumber", s(c.qpNumber)}, {"sessionId", s(c.sessionId)}};
            },
            [](const checkUpdateStatus& c) { return json{{"app", s(c.app)}, {"scope", c.scope}}; },
            [](const queryAvcConfig&) { return json{{"mainboard", "MAC"}}; },
            [](const auto&) { return json::object(); },
        },
        value);
}

ZuvanAPI::Task ZuvanAPI::task() const
{
    if (std::holds_alternative<queryUserInfoBatch>(value) || std::holds_alternative<deleteHistoryMeeting>(value))
        return Task::jsonArrayBody;
    if (std::holds_alternative<download>(value))
        return Task::download;
    return method() == Method::GET ? Task::urlQuery : Task::jsonBody;
}

std::optional<QString> ZuvanAPI::downloadDestination() const
{
    const auto* d = std::get_if<download>(&value);
    if (!d)
        return std::nullopt;
    QString name = d->fileName ? *d->fileName : d->url.fileName();
    // Only the base name: the file stays inside the download folder.
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QChar(0)))
        return std::nullopt;
    return QDir(downloadFolder()).filePath(name);
}
