#include "core/LogTypes.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<LogEventType, const char*>, 5> kEventTypes{{
    {LogEventType::enter, "enter"},
    {LogEventType::leave, "leave"},
    {LogEventType::click, "click"},
    {LogEventType::swtSwitch, "swtSwitch"},
    {LogEventType::other, "other"},
}};

constexpr std::array<std::pair<LogProcessType, const char*>, 8> kProcessTypes{{
    {LogProcessType::login, "login"},
    {LogProcessType::meeting, "meeting"},
    {LogProcessType::p2p, "p2p"},
    {LogProcessType::share, "share"},
    {LogProcessType::sdk, "sdk"},
    {LogProcessType::link, "link"},
    {LogProcessType::menuBar, "menuBar"},
    {LogProcessType::other, "other"},
}};

template <class E, std::size_t N>
QString rawOf(const std::array<std::pair<E, const char*>, N>& table, E value)
{
    for (const auto& [e, raw] : table)
        if (e == value)
            return QString::fromLatin1(raw);
    return QString();
}

template <class E, std::size_t N>
std::optional<E> fromRaw(const std::array<std::pair<E, const char*>, N>& table, const QString& raw)
{
    for (const auto& [e, text] : table)
        if (raw == QLatin1String(text))
            return e;
    return std::nullopt;
}

} // namespace

QString rawValue(LogEventType type) { return rawOf(kEventTypes, type); }
QString rawValue(LogProcessType type) { return rawOf(kProcessTypes, type); }
std::optional<LogEventType> logEventTypeFromRaw(const QString& raw) { return fromRaw(kEventTypes, raw); }
std::optional<LogProcessType> logProcessTypeFromRaw(const QString& raw) { return fromRaw(kProcessTypes, raw); }
