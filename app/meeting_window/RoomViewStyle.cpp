/*
 * Turns room view styles into readable text and raw integers into view types. describe picks the
 * text by the variant's alternative and builds it from the number helpers, which write "nil" for a
 * missing view model or number.
 */
#include "meeting_window/RoomViewStyle.h"

#include <QStringList>

namespace {

QString roomStyleNumber(const ConferenceViewModelPtr& vm)
{
    if (!vm)
        return QStringLiteral("nil");
    return vm->number().value_or(QStringLiteral("nil"));
}

QString roomStyleNumbers(const ConferenceSources& sources)
{
    QStringList out;
    for (const auto& s : sources)
        out << roomStyleNumber(s);
    // Two sources, the first numbered 101 and the second null, give "[101, nil]"; an empty list
    // gives "[]".
    return QLatin1Char('[') + out.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

std::optional<CurrentViewType> currentViewTypeFromRaw(int raw)
{
    // A static_cast would accept any integer, so the range is checked first: 5 converts, 6 and -1
    // give nullopt.
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<CurrentViewType>(raw);
}

QString describe(const RoomViewStyle& style)
{
    using namespace RoomViewStyles;
    // The last branch takes every alternative not named above it, so a newly added style would
    // print as "whiteboard" until it gets its own branch. Source numbers are filled in last or
    // together in one arg call, so a percent sign in them is not taken for a placeholder.
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, avatar>)
                return QStringLiteral("avatar(sources: %1)").arg(roomStyleNumbers(s.sources));
            else if constexpr (std::is_same_v<S, tile>)
                return QStringLiteral("tile(config: PageConfig(%1, %2, %3), sources: %4)")
                    .arg(s.config.pageControlWidth)
                    .arg(s.config.pageControlHeight)
                    .arg(s.config.pageControlVerticalDistanceFromBottom)
                    .arg(roomStyleNumbers(s.sources));
            else if constexpr (std::is_same_v<S, shareScreen>)
                return QStringLiteral("shareScreen(large: %1, small: %2)")
                    .arg(roomStyleNumber(s.large), roomStyleNumber(s.small));
            else if constexpr (std::is_same_v<S, gallery>)
                return QStringLiteral("gallery(large: %1, sources: %2)")
                    .arg(roomStyleNumber(s.large), roomStyleNumbers(s.sources));
            else if constexpr (std::is_same_v<S, screenOnly>)
                return QStringLiteral("screenOnly(sources: %1)").arg(roomStyleNumbers(s.sources));
            else
                return QStringLiteral("whiteboard");
        },
        style);
}
