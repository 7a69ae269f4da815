/*
 * Turns a loosely typed window dictionary into a SharedWindowDescriptor and classifies window
 * rectangles against the screens. The fullscreen, presentation and best-screen tests forward to
 * WindowGeometry, while the strip and thumbnail rules are worked out here. The owner-name test is
 * separate from the rectangle tests, so a caller has to combine the two.
 */
#include "call_window/CallShareGeometry.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Strings, bools and doubles give nullopt even when they hold a whole number. Out-of-range values
// are refused instead of wrapped: an unsigned 3000000000 exceeds 2147483647 and yields nullopt.
std::optional<std::int32_t> int32Value(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        const qlonglong n = v.toLongLong();
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return std::int32_t(n);
    }
    // Compared while unsigned, because a huge value read as signed could turn negative and pass
    // the range test above.
    case QMetaType::ULongLong: {
        const qulonglong n = v.toULongLong();
        if (n > qulonglong(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        return std::int32_t(n);
    }
    default: return std::nullopt;
    }
}

} // namespace

bool isFullscreenLikeRect(const WindowGeometry::Screens& screens, const QRectF& r)
{
    return WindowGeometry::frameMatchesAnyScreen(screens, r);
}

bool isNearlyFullscreenRect(const WindowGeometry::Screens& screens, const QRectF& r)
{
    return WindowGeometry::frameNearlyFillsAnyScreen(screens, r);
}

bool isPresentationLikeRect(const QRectF& r, const QRectF& f)
{
    return WindowGeometry::isPresentationLikeFrame(r, f);
}

std::optional<QRectF> bestScreen(const WindowGeometry::Screens& screens, const QRectF& r)
{
    return WindowGeometry::bestScreenFrame(screens, r);
}

// Takes the first four numbers in order and skips whatever stands between them, so "{{10, 20},
// {300, 200}}" gives x 10, y 20, width 300, height 200.
QRectF rectFromString(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    double v[4] = {0, 0, 0, 0};
    int i = 0;
    for (auto it = number.globalMatch(text); it.hasNext() && i < 4; ++i)
        v[i] = it.next().captured(0).toDouble();
    return QRectF(v[0], v[1], v[2], v[3]);
}

std::optional<SharedWindowDescriptor> sharedWindowDescriptor(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const auto winID = int32Value(map.value(QStringLiteral("winID")));
    const auto pid = int32Value(map.value(QStringLiteral("pid")));
    if (!winID || !pid)
        return std::nullopt;
    QRectF frame;
    const QVariant winFrame = map.value(QStringLiteral("winFrame"));
    const QVariant rect = map.value(QStringLiteral("rect"));
    // A string winFrame wins even when it holds no numbers. With neither entry usable the frame
    // stays null and the descriptor is still returned, since only the two ids are required.
    if (winFrame.typeId() == QMetaType::QString)
        frame = rectFromString(winFrame.toString());
    else if (rect.typeId() == QMetaType::QRectF)
        frame = rect.toRectF();
    else if (rect.typeId() == QMetaType::QRect)
        frame = QRectF(rect.toRect());
    const QVariant title = map.value(QStringLiteral("title"));
    return SharedWindowDescriptor(*winID, *pid, title.typeId() == QMetaType::QString ? title.toString() : QString(),
                                  frame);
}

bool isSpecialPresentationOwner(const QString& ownerName)
{
    const QString name = ownerName.toLower();
    for (const char* key : {"chrome", "wps", "keynote", "powerpoint"})
        if (name.contains(QLatin1String(key)))
            return true;
    return false;
}

bool isPresentationTopStripFrame(const WindowGeometry::Screens& screens, const QRectF& r)
{
    for (const QRectF& f : screens) {
        // On a 1920x1080 screen this asks for a width of at least 864 and a height of at most 220,
        // as the cap is below 0.35 x 1080 = 378.
        if (r.width() >= 0.45 * f.width() && r.height() > 0 && r.height() <= std::min(0.35 * f.height(), 220.0) &&
            r.top() - f.top() <= 120)
            return true;
    }
    return false;
}

bool isPresentationAuxiliaryFrame(const WindowGeometry::Screens& screens, const QRectF& r)
{
    if (isPresentationTopStripFrame(screens, r))
        return true;
    const auto best = bestScreen(screens, r);
    if (!best)
        return false;
    const QRectF& f = *best;
    const bool bottomStrip = r.width() >= 0.35 * f.width() && r.height() > 0 &&
                             r.height() <= std::min(0.3 * f.height(), 220.0) &&
                             std::abs(r.bottom() - f.bottom()) <= 120;
    const bool small = r.width() <= 520 && r.height() <= 520;
    // A 300x200 thumbnail at (800, 600) on a 1920x1080 screen at the origin is near no side, yet
    // its bottom of 800 passes 0.72 x 1080 = 777.6.
    const bool near = std::abs(r.left() - f.left()) <= 80 || std::abs(r.right() - f.right()) <= 80 ||
                      std::abs(r.bottom() - f.bottom()) <= 140 || r.bottom() >= 0.72 * f.bottom();
    return bottomStrip || (small && near);
}
