#include "core/UserDefaults.h"

#include "runtime/SettingsStore.h"

#include <QFile>
#include <QSettings>

#include <algorithm>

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

// Each write waits for the disk twice (the lock file and the store): a
// write that changes nothing is not made.
bool holds(const QSettings& s, const QString& key, const QVariant& value)
{
    return s.contains(key) && s.value(key) == value;
}

// The key itself or keys under it (a remove takes both).
bool present(const QSettings& s, const QString& key)
{
    if (s.contains(key))
        return true;
    const QString group = key + QLatin1Char('/');
    const QStringList keys = s.allKeys();
    return std::any_of(keys.begin(), keys.end(), [&group](const QString& k) { return k.startsWith(group); });
}

} // namespace

void UserDefaults::set(const QString& key, const QVariant& value)
{
    auto s = store();
    if (holds(s, key, value))
        return;
    s.setValue(key, value);
    s.sync();
    keepSettingsFilePrivate(s);
}

void UserDefaults::remove(const QString& key)
{
    auto s = store();
    if (!present(s, key))
        return;
    s.remove(key);
    s.sync();
    keepSettingsFilePrivate(s);
}

void UserDefaults::set(std::initializer_list<std::pair<QString, QVariant>> values) { set(Values(values)); }

void UserDefaults::set(const Values& values)
{
    auto s = store();
    if (std::all_of(values.begin(), values.end(), [&s](const auto& kv) { return holds(s, kv.first, kv.second); }))
        return;
    for (const auto& [key, value] : values)
        s.setValue(key, value);
    s.sync();
    keepSettingsFilePrivate(s);
}

void UserDefaults::remove(const QStringList& keys)
{
    auto s = store();
    if (std::none_of(keys.begin(), keys.end(), [&s](const QString& key) { return present(s, key); }))
        return;
    for (const auto& key : keys)
        s.remove(key);
    s.sync();
    keepSettingsFilePrivate(s);
}

QString UserDefaults::filePath() { return store().fileName(); }
