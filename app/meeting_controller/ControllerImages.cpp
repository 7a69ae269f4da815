/*
 * Builds a Qt resource path from the name and tests that it exists, which decides between the
 * page's SVG and the fallback image.
 */
#include "meeting_controller/ControllerImages.h"

#include "meeting_window/MeetingImages.h"

#include <QFile>

QPixmap controllerImage(const QString& name, const QSize& size)
{
    const QString path = QStringLiteral(":/meeting_controller/images/") + name + QStringLiteral(".svg");
    if (!QFile::exists(path))
        return meetingImage(name, size);
    return svgMeetingPixmap(path, size);
}
