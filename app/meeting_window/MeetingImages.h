#pragma once

// Images of the meeting screens, drawn from the library's SVG resources.

#include <QPixmap>
#include <QSize>
#include <QString>

class QImage;

// The image `name` (":/meeting_window/images/<name>.svg") at `size`;
// transparent when there is no such image.
QPixmap meetingImage(const QString& name, const QSize& size);

// `image` scaled to cover `size` and cut to a circle.
QPixmap circularMeetingPixmap(const QImage& image, const QSize& size);
