#include "core/UserDefaults.h"

#include "runtime/SettingsStore.h"

#include <QFile>
#include <QSettings>

namespace {

QSettings store() { return rt::openSettingsStore(); }

} // namespace

bool UserDefaults::contains(const QString& key) { return store().contains(key); }

std::optional<QString> UserDefaults::string(const QString& key)
{
    const auto s = store();
    if (!s.contains(key))
        return std::nullopt;
    return s.value(key).toString();
}

QStringList UserDefaults::list(const QString& key)
{
    const QVariant value = store().value(key);
    const QStringList parts = value.typeId() == QMetaType::QStringList
                                  ? value.toStringList()
                                  : value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList items;
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            items << part.trimmed();
    return items;
}

bool UserDefaults::boolean(const QString& key) { return store().value(key).toBool(); }

qint64 UserDefaults::integer(const QString& key)
{
    bool ok = false;
    const auto v = store().value(key).toLongLong(&ok);
    return ok ? v : 0;
}

double UserDefaults::doubleValue(const QString& key)
{
    bool ok = false;
    const auto v = store().value(key).toDouble(&ok);
    return ok ? v : 0.0;
}

namespace {

// The settings name the account and its servers: the file is private.
void keepSettingsFilePrivate(const QSettings& s)
{
    QFile::setPermissions(s.fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

void UserDefaults::set(const QString& key, const QVariant& value)
{
    auto s = store();
    s.setValue(key, value);
    s.sync();
    keepSettingsFilePrivate(s);
}

void UserDefaults::remove(const QString& key)
{
    auto s = store();
    s.remove(key);
    s.sync();
    keepSettingsFilePrivate(s);
}

void UserDefaults::set(std::initializer_list<std::pair<QString, QVariant>> values)
{
    auto s = store();
    for (const auto& [key, value] : values)
        s.setValue(key, value);
    s.sync();
    keepSettingsFilePrivate(s);
}

void UserDefaults::remove(const QStringList& keys)
{
    auto s = store();
    for (const auto& key : keys)
        s.remove(key);
    s.sync();
    keepSettingsFilePrivate(s);
}

QString UserDefaults::filePath() { return store().fileName(); }
