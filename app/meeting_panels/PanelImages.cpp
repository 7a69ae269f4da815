/*
 * Renders a named SVG resource into a pixmap, with the meeting window's images as fallback.
 */
#include "meeting_panels/PanelImages.h"

#include "meeting_window/MeetingImages.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap panelImage(const QString& name, const QSize& size)
{
    QSvgRenderer renderer(QStringLiteral(":/meeting_panels/images/%1.svg").arg(name));
    if (!renderer.isValid())
        return meetingImage(name, size);
    QPixmap pixmap(size);
    // A new QPixmap holds undefined pixels, and the SVG need not cover them.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}
