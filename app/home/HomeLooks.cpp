#include "home/HomeLooks.h"

#include "kit/KitFonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace home_look {

QPixmap image(const QString& name, const QSize& size)
{
    const QString path = QStringLiteral(":/images/home/%1.svg").arg(name);
    if (name.isEmpty() || !QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QImage canvas(size * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(canvas.size())));
    }
    canvas.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(canvas);
}

QFont regular(qreal points)
{
    return kitFont(QStringLiteral("PingFangSC-Regular"), points);
}

QFont medium(qreal points)
{
    return kitFont(QStringLiteral("PingFangSC-Medium"), points);
}

} // namespace home_look
