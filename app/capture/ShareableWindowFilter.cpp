#include "capture/ShareableWindowFilter.h"

#include "capture/WindowServer.h"

#include <algorithm>
#include <cmath>

namespace ShareableWindowFilter {

namespace {

QString filterAppName(const ShareableWindow& w)
{
    return w.owningApplication ? w.owningApplication->applicationName : QString();
}

} // namespace

bool fillsADisplay(const QRectF& frame, const std::vector<ShareableDisplay>& displays)
{
    const int bottom = int(std::trunc(frame.y() + frame.height()));
    const int width = int(std::trunc(frame.width()));
    return std::any_of(displays.begin(), displays.end(), [bottom](const auto& d) { return d.height == bottom; }) &&
           std::any_of(displays.begin(), displays.end(), [width](const auto& d) { return d.width == width; });
}

bool titlesMatch(const QString& candidate, const QString& target)
{
    const QString c = candidate.trimmed();
    const QString t = target.trimmed();
    if (c.isEmpty())
        return false;
    return c == t || c.contains(t) || t.contains(c);
}

bool isChromeStripWindow(const WindowGeometry::Screens& screens, const ShareableWindow& window)
{
    const QString name = filterAppName(window).toLower();
    const QString bundle = window.owningApplication ? window.owningApplication->bundleIdentifier.toLower() : QString();
    if (!name.contains(QStringLiteral("chrome")) && !bundle.contains(QStringLiteral("chrome")))
        return false;
    if (!window.title.trimmed().isEmpty())
        return false;
    const auto screen = WindowGeometry::bestScreenFrame(screens, window.frame);
    if (!screen)
        return false;
    const QRectF& f = window.frame;
    return f.width() >= 0.85 * screen->width() && f.height() > 0 &&
           f.height() <= std::min(220.0, 0.22 * screen->height()) &&
           (std::abs(f.top() - screen->top()) <= 140 || std::abs(f.bottom() - screen->bottom()) <= 140);
}

std::vector<ShareableWindow> filter(const std::vector<ShareableWindow>& windows,
                                    const std::vector<ShareableDisplay>& displays,
                                    const WindowGeometry::Screens& screens, std::int32_t ownPid,
                                    const std::function<bool(const ShareableWindow&)>& hasThumbnail)
{
    std::vector<ShareableWindow> sorted = windows;
    // Plain byte order: "Beta" comes before "alpha".
    std::stable_sort(sorted.begin(), sorted.end(), [](const ShareableWindow& a, const ShareableWindow& b) {
        const QByteArray an = filterAppName(a).toUtf8();
        const QByteArray bn = filterAppName(b).toUtf8();
        if (an != bn)
            return an < bn;
        return a.title.toUtf8() < b.title.toUtf8();
    });
    std::vector<ShareableWindow> kept;
    for (const auto& w : sorted) {
        if (!w.owningApplication || w.owningApplication->applicationName.isEmpty() ||
            w.owningApplication->applicationName.toLower() == QStringLiteral("windowmanager"))
            continue;
        if (w.owningApplication->processID == ownPid)
            continue;
        if (hasThumbnail && !hasThumbnail(w))
            continue;
        if (!(w.frame.height() >= 100 && w.frame.width() >= 80))
            continue;
        if (w.frame.y() < 0 && !fillsADisplay(w.frame, displays))
            continue;
        const QString title = w.title.toLower();
        if (title == QStringLiteral("window") || title == QStringLiteral("dock") ||
            title == QStringLiteral("notification center"))
            continue;
        if (isChromeStripWindow(screens, w))
            continue;
        kept.push_back(w);
    }
    return kept;
}

FilteredContent readFiltered(WindowServer& server, std::int32_t ownPid)
{
    FilteredContent result;
    result.content = server.shareableContent(&result.error);
    if (!result.content)
        return result;
    WindowGeometry::Screens frames;
    for (const auto& d : result.content->displays)
        frames.push_back(d.frame);
    result.windows = filter(result.content->windows, result.content->displays, frames, ownPid,
                            [&server](const ShareableWindow& w) { return server.hasThumbnail(w.windowID); });
    return result;
}

} // namespace ShareableWindowFilter
