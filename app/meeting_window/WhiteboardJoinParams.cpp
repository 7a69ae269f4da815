/*
 * Builds the join message for the whiteboard, a form of it for the log, and the two inputs that
 * need a fallback: the service host and a typed role.
 */
#include "meeting_window/WhiteboardJoinParams.h"

#include "core/Settings.h"
#include "runtime/SettingsStore.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

QString whiteboardServiceHost()
{
    // A saved but empty address counts as not saved.
    if (const auto url = Settings::serverUrl(); url && !url->isEmpty())
        return *url;
    return rt::openSettingsStore()
        .value(QString::fromLatin1(defaultServiceHostKey), QString::fromLatin1(defaultServiceHostValue))
        .toString();
}

QString WhiteboardJoinParams::toJson() const
{
    // The ordered type keeps the entries in the order they are added here; the plain json type
    // would sort the keys.
    nlohmann::ordered_json j;
    j["nickName"] = nickName.toStdString();
    j["number"] = number.toStdString();
    j["role"] = role;
    j["sessionId"] = sessionId.toStdString();
    j["owerNumber"] = owerNumber.toStdString();
    j["marsHost"] = whiteboardServiceHost().toStdString();
    j["isInfinity"] = isInfinity ? 1 : 0;
    // dump() writes no spaces and leaves "/" as it is.
    return QString::fromStdString(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString WhiteboardJoinParams::redactedLogText(const QString& json)
{
    // With exceptions switched off, broken text gives a discarded value instead of a throw.
    auto j = nlohmann::ordered_json::parse(json.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return json;
    const auto it = j.find("sessionId");
    if (it == j.end())
        return json;
    // The length counts UTF-16 units as QString does; a session id that is not a string is shown
    // as 0.
    const std::size_t length = it->is_string() ? QString::fromStdString(it->get<std::string>()).size() : 0;
    *it = "***(" + std::to_string(length) + ")";
    return QString::fromStdString(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

int whiteboardRoleFromText(const QString& text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(text).hasMatch())
        return 0;
    bool ok = false;
    const int value = text.toInt(&ok);
    // Digits alone may still not fit an int: "3000000000" passes the pattern but gives 0.
    return ok ? value : 0;
}
