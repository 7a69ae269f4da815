#include "data/DBSecrets.h"

#include "core/Settings.h"
#include "secrets/SecretStore.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
QString service() { return QString::fromUtf8(Settings::secretService); }
} // namespace

QString DBSecrets::account(const char* column, const QStringList& rowKey)
{
    // A JSON array keeps the parts apart whatever characters they hold.
    QJsonArray parts{QStringLiteral("db"), QString::fromUtf8(column)};
    for (const auto& p : rowKey)
        parts.append(p);
    return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

QString DBSecrets::userPassword(const QString& service, const QString& qpNum)
{
    return account("UserItem.psw", {service, qpNum});
}

QString DBSecrets::loginRecordPassword(const QString& service, const QString& phone, const QString& email)
{
    return account("LoginRecord.password", {service, phone, email});
}

std::optional<QString> DBSecrets::read(const QString& account)
{
    return secrets::SecretStore::shared().read(service(), account);
}

bool DBSecrets::keep(const QString& account, const QString& secret)
{
    auto& store = secrets::SecretStore::shared();
    if (secret.isEmpty()) {
        store.remove(service(), account);
        return true;
    }
    return store.write(service(), account, secret);
}

void DBSecrets::remove(const QString& account) { secrets::SecretStore::shared().remove(service(), account); }

void DBSecrets::whenReady(QObject* context, std::function<void()> fn)
{
    secrets::SecretStore::shared().whenOpen(context, std::move(fn));
}
