/*
 * Renders named SVG resources into transparent pixmaps, tinting a base image where a variant has
 * no file.
 */
#include "whiteboard_tools/ToolImages.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QByteArray toolSvg(const QString& name)
{
    QFile file(QStringLiteral(":/whiteboard_tools/images/%1.svg").arg(name));
    if (file.open(QIODevice::ReadOnly))
        return file.readAll();
    const auto tinted = [](const QString& base, const char* colour) {
        // Calls itself with the shorter name, so "icon_pen_hover" reads "icon_pen"; a name without
        // a suffix ends the recursion.
        QByteArray svg = toolSvg(base);
        svg.replace("#333333", colour);
        return svg;
    };
    if (name.endsWith(QLatin1String("_hover")))
        return tinted(name.chopped(6), "#0066FF");
    if (name.endsWith(QLatin1String("_disable")))
        return tinted(name.chopped(8), "#C4C6CB");
    return {};
}

} // namespace

QPixmap toolImage(const QString& name, const QSize& size)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // At ratio 2, size 20 × 20 gives 40 × 40 pixels, still painted in 20 × 20 units.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(toolSvg(name));
    // Unknown names give empty data and a transparent pixmap.
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return pixmap;
}
