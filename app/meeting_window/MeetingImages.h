#pragma once

// Images of the meeting screens, drawn from the library's SVG resources.
// Drawn ones are kept in the pixmap cache: main thread only.

#include <QPixmap>
#include <QSize>
#include <QString>

class QImage;

// The SVG resource at `path` drawn to fill `size`; transparent when there is
// no such image.
QPixmap svgMeetingPixmap(const QString& path, const QSize& size);

// The image `name` (":/meeting_window/images/<name>.svg") at `size`;
// transparent when there is no such image.
QPixmap meetingImage(const QString& name, const QSize& size);

// `image` scaled to cover `size` and cut to a circle.
QPixmap circularMeetingPixmap(const QImage& image, const QSize& size);
