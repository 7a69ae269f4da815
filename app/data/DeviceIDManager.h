#pragma once

#include <QString>

class QScreen;

namespace secrets {
class SecretStore;
}

// The machine's identity for the log service.
class DeviceIDManager {
public:
    // The stored device identifier (an upper-case UUID); a new one is made
    // and saved when none is stored or the stored text is not such a UUID.
    static QString deviceId();
    static QString deviceId(secrets::SecretStore& store);

    // Operating-system version as three numbers, e.g. "12.5.0".
    static QString osVersion();
    // The application's short version, or "Unknown".
    static QString appVersion();
    // Pixel size of the main screen, e.g. "2880x1800", or "Unknown" without one.
    static QString screenResolution();
    static QString screenResolution(const QScreen* screen);

    static bool isDeviceId(const QString& text);
};
