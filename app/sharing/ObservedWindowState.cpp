/*
 * Turns one observation of a shared window into two debug texts, a wait decision and a dictionary.
 * The dictionary builder calls both text functions, so its debug entries agree with the fields
 * stored beside them. Each result is worked out afresh from the fields and nothing is cached.
 */
#include "sharing/ObservedWindowState.h"

#include "capture/WindowGeometry.h"

namespace {

QString modeText(const QString& mode) { return mode.isEmpty() ? QStringLiteral("unknown") : mode; }

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

QString ObservedWindowState::signature() const
{
    // Leaves out sourceWindowID and sourceIsFullscreen as well as the rectangle. An empty mode
    // with active window 7, no replacement and the source on screen gives
    // "unknown|active:7|replacement:-1|sourceOn:1|on:1|fullscreen:0".
    return QStringLiteral("%1|active:%2|replacement:%3|sourceOn:%4|on:%5|fullscreen:%6")
        .arg(modeText(mode))
        .arg(activeWindowID)
        .arg(replacementWindowID)
        .arg(flag(sourceIsOnScreen), flag(isOnScreen), flag(isFullscreen));
}

QString ObservedWindowState::summary() const
{
    // Each arg() call fills the lowest markers still open, so the calls must keep the order of the
    // numbers.
    return QStringLiteral("sourceWinID:%1 activeWindowID:%2 sourceOnScreen:%3 sourceFullscreen:%4 isOnScreen:%5 "
                          "isFullscreen:%6 replacementWinID:%7 replacementOnScreen:%8 replacementFullscreen:%9 ")
               .arg(sourceWindowID)
               .arg(activeWindowID)
               .arg(flag(sourceIsOnScreen), flag(sourceIsFullscreen), flag(isOnScreen), flag(isFullscreen))
               .arg(replacementWindowID)
               .arg(flag(replacementIsOnScreen), flag(replacementIsFullscreen)) +
           QStringLiteral("mode:%1 rect:%2").arg(modeText(mode), WindowGeometry::rectString(rect));
}

bool ObservedWindowState::needsStabilization() const
{
    // A default state already answers true, since its active ID is -1 and its source ID 0.
    return !(activeWindowID == sourceWindowID && sourceIsOnScreen && !isFullscreen &&
             mode == QLatin1String("source_normal"));
}

QVariantMap ObservedWindowState::toVariantMap() const
{
    // The cast stores the IDs as long long, whichever integer type std::int64_t is on the
    // platform.
    return {{QStringLiteral("rect"), rect},
            {QStringLiteral("isOnScreen"), isOnScreen},
            {QStringLiteral("isFullscreen"), isFullscreen},
            {QStringLiteral("activeWindowID"), qint64(activeWindowID)},
            {QStringLiteral("replacement"), replacement},
            {QStringLiteral("sourceInfo"), sourceInfo},
            {QStringLiteral("sourceWindowID"), qint64(sourceWindowID)},
            {QStringLiteral("sourceIsOnScreen"), sourceIsOnScreen},
            {QStringLiteral("sourceIsFullscreen"), sourceIsFullscreen},
            {QStringLiteral("replacementWindowID"), qint64(replacementWindowID)},
            {QStringLiteral("replacementIsOnScreen"), replacementIsOnScreen},
            {QStringLiteral("replacementIsFullscreen"), replacementIsFullscreen},
            {QStringLiteral("isSpecialApp"), isSpecialApp},
            {QStringLiteral("mode"), mode},
            {QStringLiteral("debugKey"), signature()},
            {QStringLiteral("debugSummary"), summary()}};
}
