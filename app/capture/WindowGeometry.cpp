#include "capture/WindowGeometry.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace WindowGeometry {

namespace {

QString geometryNumber(double v)
{
    if (v == 0)
        return QStringLiteral("0"); // no "-0"
    return QString::number(v, 'g', 15);
}

} // namespace

QString rectString(const QRectF& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(geometryNumber(r.x()), geometryNumber(r.y()), geometryNumber(r.width()), geometryNumber(r.height()));
}

std::optional<QRectF> rectFromString(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*\{\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*,\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*\}\s*$)"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = m.captured(i + 1).toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

QRectF integral(const QRectF& r)
{
    if (r.width() <= 0 || r.height() <= 0)
        return QRectF();
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

bool isZero(const QRectF& r) { return r.x() == 0 && r.y() == 0 && r.width() == 0 && r.height() == 0; }

} // namespace WindowGeometry

namespace WindowGeometry {

double horizontalOverlap(const QRectF& a, const QRectF& b)
{
    return std::max(0.0, std::min(a.right(), b.right()) - std::max(a.left(), b.left()));
}

std::optional<QRectF> bestScreenFrame(const Screens& screens, const QRectF& r)
{
    if (screens.empty())
        return std::nullopt;
    QRectF best = screens.front();
    double bestOverlap = horizontalOverlap(best, r);
    for (std::size_t i = 1; i < screens.size(); ++i) {
        const double overlap = horizontalOverlap(screens[i], r);
        if (overlap > bestOverlap) {
            best = screens[i];
            bestOverlap = overlap;
        }
    }
    return best;
}

bool frameMatchesAnyScreen(const Screens& screens, const QRectF& r)
{
    for (const auto& s : screens)
        if (std::abs(s.x() - r.x()) < 4 && std::abs(s.y() - r.y()) < 4 && std::abs(s.width() - r.width()) < 8 &&
            std::abs(s.height() - r.height()) < 8)
            return true;
    return false;
}

bool frameNearlyFillsAnyScreen(const Screens& screens, const QRectF& r)
{
    for (const QRectF& s : screens) {
        if (r.width() < 0.92 * s.width() || r.height() < 0.92 * s.height())
            continue;
        const bool side = std::abs(r.left() - s.left()) < 24 || std::abs(r.right() - s.right()) < 24;
        const bool vertical = std::abs(r.top() - s.top()) < 24 || std::abs(r.bottom() - s.bottom()) < 24;
        if (side && vertical)
            return true;
    }
    return false;
}

bool frameFillsBestScreen(const Screens& screens, const QRectF& r)
{
    const auto s = bestScreenFrame(screens, r);
    if (!s)
        return false;
    return std::abs(s->x() - r.x()) <= 2 && std::abs(s->y() - r.y()) <= 2 && std::abs(s->width() - r.width()) <= 2 &&
           std::abs(s->height() - r.height()) <= 2;
}

bool isPresentationLikeFrame(const QRectF& r, const QRectF& s)
{
    if (r.width() >= 0.96 * s.width() && r.height() >= 0.96 * s.height() && std::abs(r.x() - s.x()) < 8
        && std::abs(r.y() - s.y()) < 8)
        return true;
    return r.width() >= 0.45 * s.width() && r.height() >= 0.82 * s.height()
        && (std::abs(r.left() - s.left()) < 24 || std::abs(r.right() - s.right()) < 24)
        && std::abs(r.bottom() - s.bottom()) < 24;
}

bool isTopStripFrame(const Screens& screens, const QRectF& r)
{
    for (const auto& s : screens)
        if (r.width() >= 0.45 * s.width() && r.height() > 0 && r.height() <= std::min(220.0, 0.35 * s.height()) &&
            r.y() - s.y() <= 120)
            return true;
    return false;
}

bool isAuxiliaryWindowFrame(const Screens& screens, const QRectF& r, const QRectF& reference)
{
    const auto screen = bestScreenFrame(screens, r);
    if (!screen)
        return false;
    const QRectF& s = *screen;
    if (isTopStripFrame(screens, r))
        return true;
    const bool toolbar = r.width() >= 0.35 * s.width() && r.height() > 0 &&
                         r.height() <= std::min(220.0, 0.3 * s.height()) && std::abs(s.bottom() - r.bottom()) <= 120;
    const bool panel = r.width() <= 520 && r.height() <= 520 &&
                       (r.bottom() >= 0.72 * s.bottom() || std::abs(r.left() - s.left()) <= 80 ||
                        std::abs(r.right() - s.right()) <= 80 || std::abs(s.bottom() - r.bottom()) <= 140);
    const bool smaller = !isZero(reference) && r.width() <= 0.6 * reference.width() &&
                         r.height() <= 0.65 * reference.height();
    return toolbar || panel || smaller;
}

bool isSmallPopupFrame(const QString& ownerName, bool isPresentationApp, const QRectF& r, const QRectF& reference)
{
    if (ownerName.contains(QStringLiteral("chrome"), Qt::CaseSensitive) || isPresentationApp)
        return false;
    if (!(reference.width() > 0 && reference.height() > 0 && r.width() > 0 && r.height() > 0))
        return false;
    const double area = r.width() * r.height();
    const double referenceArea = reference.width() * reference.height();
    if (!(referenceArea > 0))
        return false;
    if (r.width() <= 220 && r.height() <= 180)
        return true;
    return r.width() <= 420 && r.height() <= 320 && area <= 0.12 * referenceArea &&
           r.width() <= 0.45 * reference.width() && r.height() <= 0.45 * reference.height();
}

} // namespace WindowGeometry
