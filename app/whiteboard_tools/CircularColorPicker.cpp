/*
 * Draws a wheel of hue and saturation and turns presses and drags on it into colours. The mouse
 * handlers lead to updateColor, which stores hue and saturation and calls colorDidChange; setColor
 * fills the same fields without that call. Painting draws a cached wheel at full brightness and
 * puts a ring where the stored values point.
 */
#include "whiteboard_tools/CircularColorPicker.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace {

// atan2 gives -π to π; the negative half is moved up a full turn so that the result fits 0 to 1.
// Straight up gives 0.25, straight down -π/2 becomes 3π/2 and so 0.75.
qreal wheelHue(qreal dx, qreal dyUp)
{
    qreal angle = std::atan2(dyUp, dx);
    if (angle < 0)
        angle += 2 * M_PI;
    return angle / (2 * M_PI);
}

} // namespace

CircularColorPicker::CircularColorPicker(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QColor CircularColorPicker::currentColor() const
{
    return QColor::fromHsvF(float(currentHue), float(currentSaturation), float(currentBrightness), 1.0f);
}

void CircularColorPicker::setColor(const QColor& color)
{
    const QColor hsv = color.toHsv();
    // Greys have no hue and report -1; 0 keeps the field in range.
    currentHue = std::max<qreal>(hsv.hsvHueF(), 0);
    currentSaturation = hsv.hsvSaturationF();
    currentBrightness = hsv.valueF();
    update();
}

void CircularColorPicker::updateColor(const QPointF& point)
{
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal radius = width() / 2.0;
    const qreal dx = point.x() - centre.x();
    // Widget y grows downwards, the wheel's angle upwards.
    const qreal dyUp = -(point.y() - centre.y());
    const qreal distance = std::hypot(dx, dyUp);
    // A drag that leaves the circle keeps the last colour instead of following the rim. The radius
    // test also keeps a zero width out of the division below.
    if (radius <= 0 || distance > radius)
        return;
    currentHue = wheelHue(dx, dyUp);
    currentSaturation = distance / radius;
    update();
    if (colorDidChange)
        colorDidChange(currentColor());
}

void CircularColorPicker::renderWheelImage()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal scale = screen ? screen->devicePixelRatio() : 2.0;
    const int columns = int(width() * scale);
    const int rows = int(height() * scale);
    if (columns <= 0 || rows <= 0)
        return;
    // Pixels outside the circle stay transparent. Those written are opaque, so their plain and
    // premultiplied values are the same.
    QImage image(columns, rows, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const qreal half = width() / 2.0;
    for (int i = 0; i < rows; ++i) {
        // From device pixels back to widget units: at a ratio of 2 a wheel 166 wide has 332
        // columns, and column 166 lies at its centre, 83.
        const qreal y = i / scale;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(i));
        for (int j = 0; j < columns; ++j) {
            const qreal dx = j / scale - half;
            const qreal dyUp = -(y - height() / 2.0);
            const qreal d = std::hypot(dx, dyUp);
            if (d <= half)
                line[j] = QColor::fromHsvF(float(wheelHue(dx, dyUp)), float(std::min(d / half, 1.0)), 1.0f).rgba();
        }
    }
    image.setDevicePixelRatio(scale);
    cachedImage_ = image;
    ++renderCount_;
}

void CircularColorPicker::paintEvent(QPaintEvent*)
{
    if (cachedImage_.isNull() || lastSize_ != size()) {
        renderWheelImage();
        lastSize_ = size();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(rect(), cachedImage_);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const qreal r = width() / 2.0;
    // The inverse of updateColor, with the minus turning y downwards again.
    const QPointF at(width() / 2.0 + r * currentSaturation * std::cos(2 * M_PI * currentHue),
                     height() / 2.0 - r * currentSaturation * std::sin(2 * M_PI * currentHue));
    const QRectF ring(at - QPointF(7, 7), QSizeF(14, 14));
    // A wider dark ring under the white one keeps the marker visible on pale colours.
    painter.setPen(QPen(QColor(0, 0, 0, 77), 3));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawEllipse(ring);
}

void CircularColorPicker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size() != lastSize_)
        cachedImage_ = QImage();
}

void CircularColorPicker::mousePressEvent(QMouseEvent* event)
{
    isTracking_ = true;
    updateColor(event->position());
}

void CircularColorPicker::mouseMoveEvent(QMouseEvent* event)
{
    if (isTracking_)
        updateColor(event->position());
}

void CircularColorPicker::mouseReleaseEvent(QMouseEvent*)
{
    isTracking_ = false;
}
