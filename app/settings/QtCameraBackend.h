#pragma once

// The cameras of the multimedia framework: the device list, a camera in a
// capture session drawing into a video sink, and stills from an image capture.

#include "settings/CameraBackend.h"

#include <memory>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QMediaDevices;
class QVideoSink;

class QtCameraBackend final : public CameraBackend {
    Q_OBJECT
public:
    explicit QtCameraBackend(QObject* parent = nullptr);
    ~QtCameraBackend() override;

    QList<CameraInfo> videoInputs() const override;
    bool hasAccess(const CameraInfo& camera) override;
    std::optional<QString> start(const CameraInfo& camera) override;
    void stop() override;
    bool isRunning() const override;
    bool captureStill() override;

    // Whether opening the device node `path` fails for lack of permission;
    // paths outside /dev count as open.
    static bool refusesAccess(const QByteArray& path);

private:
    QMediaDevices* devices_;
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QImageCapture> imageCapture_;
    QVideoSink* sink_;
};
