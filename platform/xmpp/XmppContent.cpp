#include "xmpp/XmppContent.h"

#include "json/BoundedJson.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

std::optional<nlohmann::json> XmppContent::parse(const QString& text)
{
    if (text.isNull())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    return parse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

std::optional<nlohmann::json> XmppContent::parse(std::string_view utf8)
{
    std::optional<nlohmann::json> parsed = BoundedJson::parse(utf8, maxNestingDepth);
    if (!parsed || (!parsed->is_object() && !parsed->is_array()))
        return std::nullopt;
    return parsed;
}

long long XmppContent::majorVersion(const QString& version)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const QRegularExpressionMatch m = digits.match(version);
    if (!m.hasMatch())
        return -1;
    bool ok = false;
    const long long v = m.captured(0).toLongLong(&ok);
    return ok ? v : -1;
}
