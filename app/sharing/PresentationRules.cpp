/*
 * Judges from frames, owners and layers whether a window belongs to a presentation, and picks the
 * area its overlay takes. The application test gates the frame tests, and the toolbar test is the
 * first step of the control test. The overlay function takes the control answer as an argument, so
 * the caller works that out beforehand. No state is kept between calls.
 */
#include "sharing/PresentationRules.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace PresentationRules {

bool isPresentationApp(const ShareWindowViewModel* vm, Apps apps)
{
    if (!vm)
        return false;
    const QString name = vm->winName.toLower();
    // A substring match, so "Google Chrome" counts through "chrome". For Apps::home the "keynote"
    // entry is passed over and the search goes on.
    for (const char* app : {"chrome", "wps", "keynote", "powerpoint"})
        if (name.contains(QLatin1String(app)) && (apps == Apps::meeting || qstrcmp(app, "keynote") != 0))
            return true;
    return false;
}

bool isPresentationToolbarRect(const ShareWindowViewModel* vm, const Screens& screens, const QRectF& r, Apps apps)
{
    if (!isPresentationApp(vm, apps))
        return false;
    // On a 1920x1080 screen at the origin this means at least 864 wide, at most 220 high (the cap
    // beats 378) and a top edge no lower than 120.
    return std::any_of(screens.begin(), screens.end(), [&](const QRectF& s) {
        return r.width() >= 0.45 * s.width() && r.height() > 0 && r.height() <= std::min(0.35 * s.height(), 220.0)
            && r.y() - s.y() <= 120;
    });
}

bool coversPresentationScreen(const ShareWindowViewModel* vm, const Screens& screens, const QRectF& r, Apps apps)
{
    if (!isPresentationApp(vm, apps))
        return false;
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QRectF& s) { return WindowGeometry::isPresentationLikeFrame(r, s); });
}

bool isPresentationControlRect(const ShareWindowViewModel* vm, const Screens& screens, const QRectF& r, Apps apps)
{
    if (!isPresentationApp(vm, apps))
        return false;
    if (isPresentationToolbarRect(vm, screens, r, apps))
        return true;
    // The toolbar test accepts a match on any screen; the tests from here on measure against the
    // best matching screen alone.
    const auto best = WindowGeometry::bestScreenFrame(screens, r);
    if (!best)
        return false;
    const QRectF& s = *best;
    // A strip along the bottom: on a 1920x1080 screen at least 672 wide, at most 220 high, its
    // bottom within 120 of the screen's.
    const bool a = r.width() >= 0.35 * s.width() && r.height() > 0
        && r.height() <= std::min(0.3 * s.height(), 220.0) && std::abs(s.bottom() - r.bottom()) <= 120;
    const bool b = r.width() <= 520 && r.height() <= 520 && r.bottom() >= 0.72 * s.bottom();
    // b needs both sides within 520, so a larger rectangle can pass only as the strip a. Smaller
    // ones may also sit close to a side edge.
    if (r.width() > 520 || r.height() > 520)
        return a || b;
    if (std::abs(r.left() - s.left()) <= 80 || std::abs(r.right() - s.right()) <= 80 || a
        || std::abs(s.bottom() - r.bottom()) <= 140)
        return true;
    return b;
}

bool isPresentationControlWindow(const ShareWindowViewModel* vm, const Screens& screens,
                                 const std::optional<SharedWindowDescriptor>& window, Apps apps)
{
    // The application test must come first: it rejects a null vm, which is dereferenced for its
    // pid right after.
    if (!isPresentationApp(vm, apps) || !window || window->pid() != vm->pid)
        return false;
    return isPresentationControlRect(vm, screens, window->frame(), apps);
}

bool isFrontmostWindow(const ShareWindowViewModel* vm, const std::vector<WindowServerWindow>& windows,
                       std::int64_t windowID, Apps apps)
{
    if (!vm)
        return false;
    static const QStringList ignored{QStringLiteral("window"), QStringLiteral("dock"),
                                     QStringLiteral("notification center")};
    // The first window that survives the filters settles the answer, so the front-to-back order
    // matters. Untitled windows count only in play-switch mode, and those under 100 wide or 200
    // high are passed over.
    for (const WindowServerWindow& w : windows) {
        if (!w.entry.isOnScreen)
            continue;
        const QString name = w.entry.title.toLower();
        if (!name.isEmpty() && ignored.contains(name))
            continue;
        if (name.isEmpty() && !vm->isPlaySwitchMode)
            continue;
        if (w.entry.windowLayer != 0 || w.ownerName.isEmpty())
            continue;
        if (w.entry.frame.width() < 100 || w.entry.frame.height() < 200)
            continue;
        if (w.entry.windowID == windowID)
            return true;
        // Another window of the shared process in front still counts as the shared one, but only
        // for Chrome.
        if (isPresentationApp(vm, apps) && w.ownerPID == vm->pid)
            return w.ownerName.toLower().contains(QLatin1String("chrome"));
        return false;
    }
    return false;
}

QRectF presentationOverlayRect(const ShareWindowViewModel* vm, const Screens& screens, bool isControlWindow,
                               const QRectF& rect, Apps apps)
{
    if (!isControlWindow && !coversPresentationScreen(vm, screens, rect, apps))
        return rect;
    const auto best = WindowGeometry::bestScreenFrame(screens, rect);
    if (!best)
        return rect;
    const QRectF& s = *best;
    if (isPresentationToolbarRect(vm, screens, rect, apps))
        return s;
    // Keeps the width and stretches to the screen's height: 1000x900 at (0, 100) on a 1920x1080
    // screen becomes 1000x1080 at (0, 0).
    if (rect.height() >= 0.8 * s.height() && rect.width() >= 0.45 * s.width()
        && (std::abs(rect.left() - s.left()) < 24 || std::abs(rect.right() - s.right()) < 24))
        return {rect.x(), s.y(), rect.width(), s.height()};
    // A nearly full rectangle becomes the whole screen only when centred: 1800 wide at x 60 on a
    // 1920 screen has its centre at 960 and qualifies.
    if (rect.width() >= 0.9 * s.width() && rect.height() >= 0.85 * s.height())
        return std::abs(rect.center().x() - s.center().x()) < 32 ? s : rect;
    return rect;
}

} // namespace PresentationRules
