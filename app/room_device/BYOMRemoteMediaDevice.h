#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

// One camera, microphone or speaker of the connected room device.
struct BYOMRemoteMediaDevice {
    // The device's own identifier, sent back when choosing it.
    QString id;
    QString name;
    // "camera", "microphone" or "speaker".
    QString kind;

    friend bool operator==(const BYOMRemoteMediaDevice&, const BYOMRemoteMediaDevice&) = default;
};

inline size_t qHash(const BYOMRemoteMediaDevice& device, size_t seed = 0)
{
    return qHashMulti(seed, device.id, device.name, device.kind);
}

// The room device's three lists, as it last reported them.
struct BYOMRemoteDeviceCapabilities {
    QList<BYOMRemoteMediaDevice> cameras;
    QList<BYOMRemoteMediaDevice> microphones;
    QList<BYOMRemoteMediaDevice> speakers;

    bool isEmpty() const { return cameras.isEmpty() && microphones.isEmpty() && speakers.isEmpty(); }

    friend bool operator==(const BYOMRemoteDeviceCapabilities&, const BYOMRemoteDeviceCapabilities&) = default;
};
