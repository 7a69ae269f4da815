#include "xmpp/XmppContent.h"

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
    using nlohmann::json;
    bool tooDeep = false;
    json parsed = json::parse(
        utf8.begin(), utf8.end(),
        [&tooDeep](int depth, json::parse_event_t event, json&) {
            // `depth` counts the containers around the one that starts.
            const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
            if (opens && depth >= maxNestingDepth)
                tooDeep = true;
            return !tooDeep;
        },
        /*allow_exceptions=*/false);
    if (tooDeep || (!parsed.is_object() && !parsed.is_array()))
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
