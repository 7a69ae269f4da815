#include "data/KeychainHelper.h"

#include "secrets/SecretStore.h"

// The item has no account of its own: one item per service.
const QString KeychainHelper::service = QStringLiteral("com.norvex.zuvanor");

std::optional<QString> KeychainHelper::read() { return read(secrets::SecretStore::shared()); }

std::optional<QString> KeychainHelper::read(secrets::SecretStore& store) { return store.read(service, QString()); }

bool KeychainHelper::save(const QString& identifier) { return save(secrets::SecretStore::shared(), identifier); }

bool KeychainHelper::save(secrets::SecretStore& store, const QString& identifier)
{
    return store.write(service, QString(), identifier);
}
