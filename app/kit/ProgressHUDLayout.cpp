/*
 * Turns a covered size and a message size into rectangles, by arithmetic alone apart from the font
 * measurement. The caller takes the bounds first, measures the message within them and hands the
 * result to hudLayout, which adds margins around the message again.
 */
#include "kit/ProgressHUDLayout.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

QSizeF hudMessageBounds(const QSizeF& covered, ProgressHUDStyle::Mode mode)
{
    const qreal dh = mode == ProgressHUDStyle::Mode::text ? 30 : 75;
    // A widget smaller than the margins still gives a bound of 1, not zero or less.
    return QSizeF(std::max<qreal>(1, covered.width() - 30), std::max<qreal>(1, covered.height() - dh));
}

QSizeF hudMeasureMessage(const QString& message, const QFont& font, const QSizeF& bounds)
{
    const QFontMetricsF metrics(font);
    const QRectF r = metrics.boundingRect(QRectF(QPointF(0, 0), bounds), Qt::TextWordWrap, message);
    return QSizeF(std::ceil(r.width()), std::ceil(r.height()));
}

ProgressHUDLayout hudLayout(const QSizeF& covered, ProgressHUDStyle::Mode mode,
                            ProgressHUDStyle::Position position, const std::optional<QSizeF>& measured)
{
    using Mode = ProgressHUDStyle::Mode;
    ProgressHUDLayout out;
    qreal W = 100;
    qreal H = 100;
    if (mode == Mode::text) {
        const QSizeF m = measured.value_or(QSizeF(0, 0));
        // A message of 80 x 18 gives a 110 x 58 panel with a 90 x 28 label.
        W = m.width() + 30;
        H = std::max<qreal>(45, m.height() + 30) + 10;
        out.label = QRectF(10, 15, m.width() + 10, H - 30);
    } else if (mode == Mode::default_ && measured) {
        const qreal w = measured->width();
        const qreal h = measured->height();
        W = std::max<qreal>(100, w + 30);
        H = std::max<qreal>(100, h + 75);
        // The spinner above the message; the lower edges measured from the
        // panel's bottom as in a y-up layout, turned into y-down here.
        const qreal spinnerUpY = h / 2 + H / 2 - 15;
        const qreal labelUpY = spinnerUpY - h - 15;
        // For a 120 x 20 message the panel is 150 x 100, spinnerUpY 45 and labelUpY 10: the
        // spinner spans y 25 to 55 and the label 70 to 90.
        out.spinner = QRectF(W / 2 - 15, H - spinnerUpY - 30, 30, 30);
        out.label = QRectF(10, H - labelUpY - h, std::max(W - 30, w + 10), h);
    } else {
        out.spinner = QRectF(35, 35, 30, 30);
    }

    const qreal sw = covered.width();
    const qreal sh = covered.height();
    qreal x = sw * 0.5 - W * 0.5;
    qreal y = sh * 0.5 - H * 0.5;
    // Each side changes one axis; the other stays centred. At the bottom of a 300-high widget a
    // 100-high panel gets y 185.
    switch (position) {
    case ProgressHUDStyle::Position::center:
        break;
    case ProgressHUDStyle::Position::top:
        y = kHudMargin;
        break;
    case ProgressHUDStyle::Position::bottom:
        y = sh - H - kHudMargin;
        break;
    case ProgressHUDStyle::Position::left:
        x = kHudMargin;
        break;
    case ProgressHUDStyle::Position::right:
        x = sw - W - kHudMargin;
        break;
    }
    out.panel = QRectF(x, y, W, H);
    return out;
}
