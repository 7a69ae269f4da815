/*
 * Spins a label's picture by moving it to a child widget that repaints at a changing angle.
 * Starting is queued on the label: it clears the previous layer, takes the picture, remembers it
 * in a dynamic property and empties the label so the still picture does not show beneath the
 * turning one. An endless animation owned by the layer then drives setAngle(). Stopping runs at
 * once, deletes the layer and restores the remembered picture to an empty label.
 */
#include "kit/RotateAnimation.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr char kSavedRotationImage[] = "rotationSavedImage";

void removeRotatingLayers(QLabel* view)
{
    const auto layers = view->findChildren<RotatingImageLayer*>(QString::fromLatin1(RotatingImageLayer::kLayerName),
                                                                Qt::FindDirectChildrenOnly);
    for (RotatingImageLayer* layer : layers)
        delete layer;
}

void stopRotationUnderKey(QLabel* view, const QString& key)
{
    // The animations are children of the layer, not of the label; the default recursive search
    // still reaches them.
    for (auto* animation : view->findChildren<QVariantAnimation*>(key))
        animation->stop();
}

} // namespace

RotatingImageLayer::RotatingImageLayer(QLabel* view, const QPixmap& image, double scale)
    : QWidget(view), image_(image), scale_(std::clamp(scale, 0.1, 1.0))
{
    setObjectName(QString::fromLatin1(kLayerName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(view->rect());
}

QRectF RotatingImageLayer::imageBounds() const
{
    // The picture is fitted to the scaled box and centred. In a 40x40 label at scale 0.5 the box
    // is 20x20, so a 100x50 picture is drawn 20x10 at (10, 15).
    const QSizeF box(width() * scale_, height() * scale_);
    QSizeF fitted = image_.deviceIndependentSize();
    if (fitted.isEmpty())
        fitted = box;
    fitted.scale(box, Qt::KeepAspectRatio);
    const QPointF centre = QRectF(rect()).center();
    return {centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(), fitted.height()};
}

void RotatingImageLayer::setAngle(qreal degrees)
{
    angle_ = degrees;
    update();
}

void RotatingImageLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin to the centre and back makes the picture turn about its middle instead of
    // the top left corner.
    painter.translate(centre);
    painter.rotate(angle_);
    painter.translate(-centre);
    painter.drawPixmap(imageBounds(), image_, QRectF(image_.rect()));
}

void startRotateAnimation(QLabel* view, const QString& key, double scale, bool clockwise, double duration)
{
    if (!view)
        return;
    // The label is the context: a call still queued when it goes is dropped.
    QMetaObject::invokeMethod(
        view,
        [view, key, scale, clockwise, duration] {
            stopRotationUnderKey(view, key);
            removeRotatingLayers(view);

            QPixmap image = view->pixmap();
            // On a restart the label is already empty, because its picture went to the earlier
            // layer, so the saved one is used.
            if (image.isNull())
                image = view->property(kSavedRotationImage).value<QPixmap>();
            if (image.isNull())
                return;
            if (!view->property(kSavedRotationImage).isValid())
                view->setProperty(kSavedRotationImage, image);
            view->setPixmap(QPixmap());

            auto* layer = new RotatingImageLayer(view, image, scale);
            auto* animation = new QVariantAnimation(layer);
            animation->setObjectName(key);
            // y grows downwards here: a growing angle turns clockwise on screen.
            animation->setStartValue(clockwise ? 0.0 : 360.0);
            animation->setEndValue(clockwise ? 360.0 : 0.0);
            // The floor of 1 ms keeps the duration positive: 0.25 s gives 250, while 0.0004 s
            // would truncate to 0.
            animation->setDuration(std::max(1, int(duration * 1000)));
            animation->setLoopCount(-1);
            animation->setEasingCurve(QEasingCurve::Linear);
            QObject::connect(animation, &QVariantAnimation::valueChanged, layer,
                             [layer](const QVariant& v) { layer->setAngle(v.toReal()); });
            layer->show();
            animation->start();
        },
        Qt::QueuedConnection);
}

void stopRotateAnimation(QLabel* view, const QString& key)
{
    if (!view)
        return;
    stopRotationUnderKey(view, key);
    removeRotatingLayers(view);
    if (view->pixmap().isNull()) {
        const QPixmap saved = view->property(kSavedRotationImage).value<QPixmap>();
        if (!saved.isNull())
            view->setPixmap(saved);
    }
}
