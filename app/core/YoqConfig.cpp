#include "core/YoqConfig.h"

#include "core/JsonReader.h"
#include "core/Log.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <cstdio>

std::optional<YoqConfig> YoqConfig::decode(const nlohmann::json& value, QString* error)
{
    JsonReader reader(value, QStringLiteral("YoqConfig"));
    YoqConfig config;
    QString partError;
    if (const auto* j = reader.optionalObject("bizSwitchCfg")) {
        config.bizSwitchCfg = BizSwitchConfig::decode(*j, &partError, reader.pathOf("bizSwitchCfg"));
        if (!config.bizSwitchCfg)
            reader.fail(partError);
    }
    if (const auto* j = reader.optionalObject("sys_config")) {
        config.sys_config = SysConfig::decode(*j, &partError, reader.pathOf("sys_config"));
        if (!config.sys_config)
            reader.fail(partError);
    }
    if (const auto* j = reader.optionalObject("server_url")) {
        config.server_url = ServerUrl::decode(*j, &partError, reader.pathOf("server_url"));
        if (!config.server_url)
            reader.fail(partError);
    }
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return config;
}

nlohmann::json YoqConfig::encode() const
{
    auto j = nlohmann::json::object();
    if (bizSwitchCfg)
        j["bizSwitchCfg"] = bizSwitchCfg->encode();
    if (sys_config)
        j["sys_config"] = sys_config->encode();
    if (server_url)
        j["server_url"] = server_url->encode();
    return j;
}

std::optional<YoqConfig> YoqConfig::fromConfigReply(const nlohmann::json& reply)
{
    if (!reply.is_object())
        return std::nullopt;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return std::nullopt;
    QString error;
    auto config = decode(*data, &error);
    if (!config) {
        logError(QStringLiteral("YoqConfig配置信息获取失败"));
        Log::console(error);
    }
    return config;
}

std::optional<YoqConfig::PushSocketAddress> YoqConfig::pushSocketAddress() const
{
    if (!server_url || !server_url->url_data_report)
        return std::nullopt;
    const QString& text = *server_url->url_data_report;
    auto address = parsePushSocketAddress(text);
    if (!address)
        logWarning(QStringLiteral("url_data_report is not host:port, push socket not configured: ") + text);
    return address;
}

std::optional<YoqConfig::PushSocketAddress> YoqConfig::parsePushSocketAddress(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    const QString& portText = pieces.at(1);
    for (const QChar c : portText)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const uint port = portText.toUInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return PushSocketAddress{pieces.at(0), quint16(port)};
}

std::optional<QString> YoqConfig::shareLinkBase() const
{
    if (!sys_config || !sys_config->url_room_share || sys_config->url_room_share->isEmpty())
        return std::nullopt;
    QString base = *sys_config->url_room_share;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

std::optional<QString> YoqConfig::checkedShareLink(const std::optional<QString>& base, const QString& shareCode)
{
    static const QRegularExpression codeRule(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!base || !codeRule.match(shareCode).hasMatch())
        return std::nullopt;
    QUrl url(*base);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + shareCode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded);
}

std::optional<QString> YoqConfig::shareLink(const QString& shareCode) const
{
    auto base = shareLinkBase();
    if (!base)
        return std::nullopt;
    return *base + shareCode;
}
