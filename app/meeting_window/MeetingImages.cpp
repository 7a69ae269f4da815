/*
 * Draws SVG resources and round pictures into pixmaps, going through QPixmapCache so that a
 * repeated request skips the drawing. The keys combine the kind of picture, its source and the
 * size, so the same picture at two sizes takes two entries.
 */
#include "meeting_window/MeetingImages.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace {

// Windows and tiles ask for the same few pictures over and over: each is
// drawn once per key, then taken from the pixmap cache.
template <class Draw>
QPixmap cached(const QString& key, Draw draw)
{
    QPixmap pixmap;
    // The cache may drop entries when it is full; a miss simply draws the pixmap again.
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = draw();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

QPixmap svgMeetingPixmap(const QString& path, const QSize& size)
{
    const QString key = QStringLiteral("svgMeetingPixmap/%1x%2/").arg(size.width()).arg(size.height()) + path;
    return cached(key, [&] {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QSvgRenderer renderer(path);
        // An invalid SVG leaves the pixmap transparent, and that blank result is cached like a
        // real one.
        if (renderer.isValid()) {
            QPainter painter(&pixmap);
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        return pixmap;
    });
}

QPixmap meetingImage(const QString& name, const QSize& size)
{
    return svgMeetingPixmap(QStringLiteral(":/meeting_window/images/%1.svg").arg(name), size);
}

QPixmap circularMeetingPixmap(const QImage& image, const QSize& size)
{
    const auto draw = [&] {
        QPixmap out(size);
        out.fill(Qt::transparent);
        if (image.isNull())
            return out;
        // Scaling covers the target and the excess is cut evenly on both sides: a 200 x 100 image
        // for 40 x 40 becomes 80 x 40 and is drawn at x = -20.
        const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
        painter.setClipPath(clip);
        painter.drawImage(QPointF((size.width() - scaled.width()) / 2.0, (size.height() - scaled.height()) / 2.0),
                          scaled);
        return out;
    };
    // A null image has no content to key on, so its blank pixmap is made without the cache.
    if (image.isNull())
        return draw();
    // A cache key changes whenever an image does.
    return cached(QStringLiteral("circularMeetingPixmap/%1/%2x%3")
                      .arg(image.cacheKey())
                      .arg(size.width())
                      .arg(size.height()),
                  draw);
}
