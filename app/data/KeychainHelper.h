#pragma once

#include <QString>

#include <optional>

namespace secrets {
class SecretStore;
}

// The one secret-store item that holds the device identifier.
class KeychainHelper {
public:
    static const QString service; // "com.norvex.zuvanor"

    // The stored text, or nothing when the item is missing or cannot be read.
    static std::optional<QString> read();
    static std::optional<QString> read(secrets::SecretStore& store);
    // Replaces the item's value; true when it was stored.
    static bool save(const QString& identifier);
    static bool save(secrets::SecretStore& store, const QString& identifier);
};
