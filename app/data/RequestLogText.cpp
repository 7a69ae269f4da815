#include "data/RequestLogText.h"

#include "core/LogRedaction.h"
#include "data/ReplyJson.h"

#include <nlohmann/json.hpp>

#include <QStringDecoder>
#include <QUrlQuery>

namespace {

const QString kMask = QStringLiteral("***");

QString capped(QString text)
{
    if (text.size() > RequestLogText::maxBodyLength) {
        text.truncate(RequestLogText::maxBodyLength);
        text += QStringLiteral("…(truncated)");
    }
    return text;
}

} // namespace

QString RequestLogText::url(const QUrl& url)
{
    if (!url.hasQuery())
        return url.toString(QUrl::FullyEncoded);
    QUrl copy = url;
    QUrlQuery query(url);
    QUrlQuery masked;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded)) {
        const bool secret = LogRedaction::isSecretKey(QUrl::fromPercentEncoding(key.toUtf8()).toStdString());
        masked.addQueryItem(key, secret ? kMask : value);
    }
    copy.setQuery(masked);
    return copy.toString(QUrl::FullyEncoded);
}

nlohmann::json RequestLogText::headers(const QList<QPair<QString, QString>>& headers)
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, value] : headers)
        out[name.toStdString()] = value.toStdString();
    return LogRedaction::redacted(out);
}

QString RequestLogText::body(const QByteArray& body, bool isRequest)
{
    if (body.isEmpty())
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return QString();
    if (const auto parsed = ReplyJson::parse(body)) {
        text = QString::fromStdString(
            LogRedaction::redacted(*parsed, isRequest).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else if (text.trimmed().startsWith(QLatin1Char('{')) || text.trimmed().startsWith(QLatin1Char('['))) {
        // Looks like JSON but cannot be read: its secrets cannot be found either.
        return QStringLiteral("<unreadable JSON, %1 bytes>").arg(body.size());
    }
    return capped(text);
}
