#include "data/DeviceIDManager.h"

#include "data/KeychainHelper.h"
#include "kit/base/VersionInfo.h"
#include "secrets/SecretStore.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSysInfo>
#include <QUuid>

namespace {

// Up to three leading numbers of a version text, missing ones 0; nothing
// when the text does not start with a number.
QString versionTriple(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    QStringList parts;
    for (int i = 1; i <= 3; ++i) {
        const QString part = m.captured(i);
        parts.append(QString::number(part.isEmpty() ? 0 : part.toULongLong()));
    }
    return parts.join(QLatin1Char('.'));
}

} // namespace

QString DeviceIDManager::deviceId() { return deviceId(secrets::SecretStore::shared()); }

QString DeviceIDManager::deviceId(secrets::SecretStore& store)
{
    if (const auto stored = KeychainHelper::read(store); stored && isDeviceId(*stored))
        return *stored;
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Not kept when the save fails: the next start makes another one.
    (void)KeychainHelper::save(store, fresh);
    return fresh;
}

bool DeviceIDManager::isDeviceId(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return re.match(text).hasMatch();
}

QString DeviceIDManager::osVersion()
{
    QString version = versionTriple(QSysInfo::productVersion());
    if (version.isEmpty())
        version = versionTriple(QSysInfo::kernelVersion());
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

QString DeviceIDManager::appVersion()
{
    const auto version = appVersionNum();
    return version && !version->isEmpty() ? *version : QStringLiteral("Unknown");
}

QString DeviceIDManager::screenResolution()
{
    return screenResolution(qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr);
}

QString DeviceIDManager::screenResolution(const QScreen* screen)
{
    if (!screen)
        return QStringLiteral("Unknown");
    const QRect frame = screen->geometry();
    const double scale = screen->devicePixelRatio();
    const auto width = static_cast<long long>(frame.width() * scale);
    const auto height = static_cast<long long>(frame.height() * scale);
    return QStringLiteral("%1x%2").arg(width).arg(height);
}
