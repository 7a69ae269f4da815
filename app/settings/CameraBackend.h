#pragma once

// The cameras as the settings pages see them: the list and its changes, one
// preview at a time whose frames come as images, and stills. GUI thread.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

struct CameraInfo {
    QByteArray id;
    QString description;

    bool operator==(const CameraInfo& other) const { return id == other.id; }
};

class CameraBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The cameras in the system's order.
    virtual QList<CameraInfo> videoInputs() const = 0;
    // False when the camera refuses this user (its device cannot be opened
    // for lack of permission).
    virtual bool hasAccess(const CameraInfo& camera) = 0;
    // Replaces the running preview with one of `camera`. An error text when
    // it cannot start; later failures come as `failed`.
    virtual std::optional<QString> start(const CameraInfo& camera) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Asks the running camera for a still; it comes as `stillCaptured`.
    // False when nothing runs or the camera takes no stills.
    virtual bool captureStill() = 0;

signals:
    void videoInputsChanged();
    void frameReady(const QImage& frame);
    void stillCaptured(const QImage& image);
    void failed(const QString& error);
};
