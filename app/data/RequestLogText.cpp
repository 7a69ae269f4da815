#include "data/RequestLogText.h"

#include "core/LogRedaction.h"
#include "data/ReplyJson.h"

#include <nlohmann/json.hpp>

#include <QUrlQuery>

namespace {

const QString kMask = QStringLiteral("***");

// The text of the last body given as bytes, kept because both log plugins
// ask for the text of one request in turn: it is parsed and written once.
struct RequestLogMemo {
    QByteArray body; // shares the caller's bytes, so the pointer stays unique
    bool isRequest = false;
    QString contentType;
    QString text;
};

// `parsed`: the body read as reply JSON, null when it is not.
QString requestLogBodyText(const QByteArray& body, const nlohmann::json* parsed, bool isRequest,
                           const QString& contentType)
{
    if (body.isEmpty())
        return QString();
    if (parsed) {
        bool truncated = false;
        const std::string text = LogRedaction::redactedText(*parsed, isRequest, std::size_t(RequestLogText::maxBodyLength),
                                                            &truncated);
        QString out = QString::fromUtf8(text.data(), qsizetype(text.size()));
        if (truncated)
            out += QStringLiteral("…(truncated)");
        return out;
    }
    // Text that is not JSON (an HTML error page, say) may echo anything the
    // request held: only its size and type are kept.
    return QStringLiteral("<%1 bytes%2>")
        .arg(body.size())
        .arg(contentType.isEmpty() ? QString() : QStringLiteral(", ") + contentType.left(100));
}

} // namespace

QString RequestLogText::url(const QUrl& url)
{
    QUrl copy = url;
    copy.setUserInfo(QString());
    if (!url.hasQuery())
        return copy.toString(QUrl::FullyEncoded);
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

QString RequestLogText::contentType(const QList<QPair<QString, QString>>& headers)
{
    for (const auto& [name, value] : headers)
        if (name.compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0)
            return value;
    return QString();
}

QString RequestLogText::body(const QByteArray& body, bool isRequest, const QString& contentType)
{
    thread_local RequestLogMemo memo;
    if (!body.isEmpty() && memo.body.constData() == body.constData() && memo.body.size() == body.size() &&
        memo.isRequest == isRequest && memo.contentType == contentType)
        return memo.text;
    const std::optional<nlohmann::json> parsed = body.isEmpty() ? std::nullopt : ReplyJson::parse(body);
    QString text = requestLogBodyText(body, parsed ? &*parsed : nullptr, isRequest, contentType);
    memo = {body, isRequest, contentType, text};
    return text;
}

QString RequestLogText::body(const NetworkResponse& response)
{
    return requestLogBodyText(response.data, response.json(), false, contentType(response.headers));
}
