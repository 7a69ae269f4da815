#include "meeting_controller/ControllerImages.h"

#include "meeting_window/MeetingImages.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

QPixmap controllerImage(const QString& name, const QSize& size)
{
    const QString path = QStringLiteral(":/meeting_controller/images/") + name + QStringLiteral(".svg");
    if (!QFile::exists(path))
        return meetingImage(name, size);
    QSvgRenderer renderer(path);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}
