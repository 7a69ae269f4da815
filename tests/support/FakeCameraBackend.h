#pragma once

// Cameras for tests of the settings pages: a list the test plugs and
// unplugs, cameras that refuse access or fail to start, and frames and
// stills painted from a test pattern when the test asks for them.

#include "settings/CameraBackend.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <array>
#include <optional>

namespace testsupport {

class FakeCameraBackend final : public CameraBackend {
    Q_OBJECT
public:
    // Four vertical bars, left to right: red, green, blue, yellow.
    static QImage testPattern(const QSize& size = QSize(320, 180));
    static const std::array<QColor, 4>& patternColours();

    explicit FakeCameraBackend(QList<CameraInfo> cameras = {}, QObject* parent = nullptr);

    static CameraInfo camera(const QString& name);
    void plug(const CameraInfo& camera);
    void unplug(const QByteArray& id);

    QList<CameraInfo> videoInputs() const override { return cameras_; }
    bool hasAccess(const CameraInfo& camera) override;
    std::optional<QString> start(const CameraInfo& camera) override;
    void stop() override;
    bool isRunning() const override { return running_.has_value(); }
    bool captureStill() override;

    // Sends one pattern frame from the running camera; false when none runs.
    bool deliverFrame(const QSize& size = QSize(320, 180));

    std::optional<CameraInfo> running() const { return running_; }
    QSet<QByteArray> refused;
    QSet<QByteArray> broken;
    // Every start, by id.
    QList<QByteArray> starts;
    int stops = 0;

private:
    QList<CameraInfo> cameras_;
    std::optional<CameraInfo> running_;
};

} // namespace testsupport
