/*
 * Renders SVG resources, text and existing images into new bitmaps with QPainter, and encodes a
 * bitmap to bytes. The functions share no state. svgPixmap and paletteSymbol draw in device pixels
 * and set the pixel ratio last, so their results are laid out in points, while scaledImageData and
 * textAvatar use one pixel per point. textAvatar paints a filled rectangle first and lets
 * roundImage cut the circle. Failure shows as an empty result, not as an error.
 */
#include "kit/ImageDrawing.h"

#include "core/TextAvatar.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cmath>

namespace {

// Size of a symbol relative to its drawing at each scale.
double symbolScaleFactor(SymbolScale scale)
{
    // A drawing 20 points wide becomes 14, 17 or 20 points wide.
    switch (scale) {
    case SymbolScale::Small:
        return 0.7;
    case SymbolScale::Medium:
        return 0.85;
    case SymbolScale::Large:
        return 1.0;
    }
    // Reached only by a number cast to the enum from outside its values; it counts as Medium.
    return 0.85;
}

// Quality is passed on for these formats alone, because Qt's PNG writer would read the same number
// as a compression setting.
bool isLossyImageFormat(const QByteArray& format)
{
    const QByteArray f = format.toLower();
    return f == "jpg" || f == "jpeg" || f == "webp";
}

// Drawn at the SVG's own default size, so the caller's avatar size has no effect on it. A resource
// that does not load gives a null image.
QImage defaultHeaderImage()
{
    QSvgRenderer renderer(QStringLiteral(":/images/home_default_header.svg"));
    if (!renderer.isValid())
        return {};
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

} // namespace

QPixmap svgPixmap(const QString& path, const QSize& size)
{
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // 16 x 16 points at ratio 2 need a canvas of 32 x 32 pixels.
    QImage canvas(size * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(canvas.size())));
    }
    // Set only after drawing: with the ratio already on the canvas the painter would count in
    // points, and the target rectangle, given in pixels, would come out too large.
    canvas.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(canvas);
}

std::optional<QByteArray> scaledImageData(const QImage& image, const QByteArray& format,
                                          std::optional<QSizeF> size, float quality)
{
    // An image of 100 x 60 pixels at ratio 2 is 50 x 30 points, and without a given size is
    // encoded as 50 x 30 pixels. A null image without a size ends at the check below.
    const QSizeF points = size ? *size : image.deviceIndependentSize();
    const int width = int(std::ceil(points.width()));
    const int height = int(std::ceil(points.height()));
    if (width <= 0 || height <= 0)
        return std::nullopt;

    QImage bitmap(width, height, QImage::Format_ARGB32);
    if (bitmap.isNull())
        return std::nullopt;
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Source mode replaces the pixels instead of blending, so the image's alpha is taken over.
        // The image is stretched to the bitmap; its proportions are not kept.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(0, 0, width, height), image);
    }

    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // 0.85 becomes 85; values outside 0 to 1 are pulled to the nearer end, so 1.7 gives 100.
    if (isLossyImageFormat(format))
        writer.setQuality(int(std::lround(std::clamp(quality, 0.0f, 1.0f) * 100)));
    if (!writer.write(bitmap))
        return std::nullopt;
    return data;
}

QImage roundImage(const QImage& image, const QSize& size)
{
    // The copy keeps the image's own size; `size` only places the ellipse and scales nothing. A 40
    // x 40 image at ratio 1 with size 20 x 20 keeps just a circle in its top left quarter.
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(image.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath ellipse;
    ellipse.setFillRule(Qt::OddEvenFill);
    ellipse.addEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
    painter.setClipPath(ellipse);
    painter.drawImage(QPointF(0, 0), image);
    return result;
}

QImage textAvatar(const QString& text, const QSize& size, const QColor& color)
{
    if (text.isEmpty())
        return defaultHeaderImage();

    // At least one pixel each way, since a painter cannot draw on a null image.
    QImage image(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QFont font = textAvatarFont();
        const QFontMetricsF metrics(font);
        // Text wider than the avatar starts left of it: 60 in a width of 40 gives x = -10, so both
        // ends are cut evenly.
        const qreal textWidth = metrics.horizontalAdvance(text);
        // With a height of 40 and a line spacing of 20 the top edge lies at 13, where exact
        // centring would give 10.
        const qreal textHeight = metrics.lineSpacing();
        // The text's top edge at 0.65 of the free height: a little below the middle.
        const QRectF box((size.width() - textWidth) * 0.5, (size.height() - textHeight) * 0.65, textWidth,
                         textHeight);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, text);
    }
    return roundImage(image, size);
}

QPixmap paletteSymbol(const QString& name, const QColor& color, SymbolScale scale)
{
    // Names are looked up in our own set only; anything else is not a symbol.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString path = QStringLiteral(":/symbols/%1.svg").arg(name);
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};

    // A drawing 15 points wide is 12.75 points at Medium; at ratio 2 that is 25.5 pixels, rounded
    // up to 26 so that no edge is cut.
    const QSizeF points = QSizeF(renderer.defaultSize()) * symbolScaleFactor(scale);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QImage image(int(std::ceil(points.width() * ratio)), int(std::ceil(points.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
        // Keep the drawing's coverage, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}
