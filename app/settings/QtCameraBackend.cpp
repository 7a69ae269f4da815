/*
 * Runs one camera at a time through Qt Multimedia and passes frames, stills and errors on as
 * signals. start() ends the previous run, looks the device up by its id and joins a new camera and
 * image capture in a new session; stop() takes these apart. The sink and the device watcher belong
 * to this object and outlast the sessions, so they are connected just once, in the constructor.
 */
#include "settings/QtCameraBackend.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::optional<QCameraDevice> findCamera(const QByteArray& id)
{
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        if (device.id() == id)
            return device;
    return std::nullopt;
}

} // namespace

QtCameraBackend::QtCameraBackend(QObject* parent)
    : CameraBackend(parent), devices_(new QMediaDevices(this)), sink_(new QVideoSink(this))
{
    connect(devices_, &QMediaDevices::videoInputsChanged, this, &CameraBackend::videoInputsChanged);
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        const QImage image = frame.toImage();
        // A frame that cannot be converted gives a null image and is dropped.
        if (!image.isNull())
            emit frameReady(image);
    });
}

QtCameraBackend::~QtCameraBackend()
{
    // The sink is a child and is deleted only after this body, so the session can still be
    // detached from it here.
    stop();
}

QList<CameraInfo> QtCameraBackend::videoInputs() const
{
    QList<CameraInfo> cameras;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        cameras.append({device.id(), device.description()});
    return cameras;
}

bool QtCameraBackend::refusesAccess(const QByteArray& path)
{
    if (!path.startsWith("/dev/"))
        return false;
    // The node is opened only as a test and closed at once; O_NONBLOCK keeps the test from waiting
    // on the device.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Other failures, such as a missing or busy node, do not count as a refusal.
    return errno == EACCES;
}

bool QtCameraBackend::hasAccess(const CameraInfo& camera)
{
    return !refusesAccess(camera.id);
}

std::optional<QString> QtCameraBackend::start(const CameraInfo& camera)
{
    stop();
    const std::optional<QCameraDevice> device = findCamera(camera.id);
    if (!device)
        return QStringLiteral("no camera %1").arg(QString::fromUtf8(camera.id));
    session_ = std::make_unique<QMediaCaptureSession>();
    camera_ = std::make_unique<QCamera>(*device);
    imageCapture_ = std::make_unique<QImageCapture>();
    connect(camera_.get(), &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        emit failed(text);
    });
    connect(imageCapture_.get(), &QImageCapture::imageCaptured, this,
            [this](int, const QImage& image) { emit stillCaptured(image); });
    session_->setCamera(camera_.get());
    session_->setImageCapture(imageCapture_.get());
    session_->setVideoSink(sink_);
    camera_->start();
    // Returns an error that is already known at this point; later ones arrive through failed().
    if (camera_->error() != QCamera::NoError)
        return camera_->errorString();
    return std::nullopt;
}

void QtCameraBackend::stop()
{
    if (camera_)
        camera_->stop();
    // The session lets go of its parts before they are destroyed. With nothing started, all of
    // this has no effect, so stop() may be called repeatedly.
    if (session_) {
        session_->setVideoSink(nullptr);
        session_->setImageCapture(nullptr);
        session_->setCamera(nullptr);
    }
    imageCapture_.reset();
    camera_.reset();
    session_.reset();
}

bool QtCameraBackend::isRunning() const
{
    // True from the moment start() has found its device until stop(), whether or not the camera
    // reported an error.
    return camera_ != nullptr;
}

bool QtCameraBackend::captureStill()
{
    if (!imageCapture_ || !imageCapture_->isReadyForCapture())
        return false;
    // True means only that the request was taken; the picture follows through stillCaptured().
    return imageCapture_->capture() >= 0;
}
