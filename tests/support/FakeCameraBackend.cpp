/*
 * Simulates a camera list with at most one running camera. start checks the broken set and stop
 * clears the running camera, while plug and unplug change the list and announce it by signal.
 * Frames and stills are painted on demand and emitted synchronously, but only while a camera runs.
 */
#include "support/FakeCameraBackend.h"

#include <QPainter>

namespace testsupport {

const std::array<QColor, 4>& FakeCameraBackend::patternColours()
{
    static const std::array<QColor, 4> colours{QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue),
                                               QColor(Qt::yellow)};
    return colours;
}

QImage FakeCameraBackend::testPattern(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const auto& colours = patternColours();
    // Rounds up so that the bars cover the full width: 320 gives 80 each, while 322 gives 81, and
    // the 2 extra pixels are clipped by the image.
    const int bar = (size.width() + 3) / 4;
    for (int i = 0; i < 4; ++i)
        painter.fillRect(i * bar, 0, bar, size.height(), colours[std::size_t(i)]);
    return image;
}

FakeCameraBackend::FakeCameraBackend(QList<CameraInfo> cameras, QObject* parent)
    : CameraBackend(parent), cameras_(std::move(cameras))
{
}

CameraInfo FakeCameraBackend::camera(const QString& name)
{
    // The id is the name in UTF-8, so a test can work out the id to put in refused or broken.
    return {name.toUtf8(), name};
}

void FakeCameraBackend::plug(const CameraInfo& camera)
{
    cameras_.append(camera);
    emit videoInputsChanged();
}

void FakeCameraBackend::unplug(const QByteArray& id)
{
    cameras_.removeIf([&](const CameraInfo& c) { return c.id == id; });
    // The camera has left the list and running_ is reset before failed is emitted, so a slot that
    // queries the backend sees the new state.
    if (running_ && running_->id == id) {
        running_.reset();
        emit failed(QStringLiteral("camera %1 disconnected").arg(QString::fromUtf8(id)));
    }
    emit videoInputsChanged();
}

bool FakeCameraBackend::hasAccess(const CameraInfo& camera)
{
    return !refused.contains(camera.id);
}

std::optional<QString> FakeCameraBackend::start(const CameraInfo& camera)
{
    // Switching cameras counts as a stop. The attempt is recorded before the broken check, so a
    // failed start appears in starts too and leaves nothing running.
    if (running_)
        stop();
    starts.append(camera.id);
    if (broken.contains(camera.id))
        return QStringLiteral("cannot open %1").arg(camera.description);
    running_ = camera;
    return std::nullopt;
}

void FakeCameraBackend::stop()
{
    // stops counts only calls that ended a running camera.
    if (!running_)
        return;
    ++stops;
    running_.reset();
}

bool FakeCameraBackend::captureStill()
{
    if (!running_)
        return false;
    emit stillCaptured(testPattern(QSize(640, 360)));
    return true;
}

bool FakeCameraBackend::deliverFrame(const QSize& size)
{
    if (!running_)
        return false;
    emit frameReady(testPattern(size));
    return true;
}

} // namespace testsupport
