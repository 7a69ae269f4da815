#include "kit/base/VersionInfo.h"

#include "AppInfo.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QObject>

std::optional<QString> appBuildNum()
{
    const QString build = QStringLiteral(ZT_APP_BUILD);
    return build.isEmpty() ? std::nullopt : std::optional<QString>(build);
}

std::optional<QString> appVersionNum()
{
    const QString version = QStringLiteral(ZT_APP_VERSION);
    return version.isEmpty() ? std::nullopt : std::optional<QString>(version);
}

QString buildTime()
{
    QDate date = QDate::currentDate();
    const QString exe = QCoreApplication::applicationFilePath();
    if (!exe.isEmpty()) {
        const QFileInfo info(exe);
        const auto modified = info.lastModified();
        if (modified.isValid())
            date = modified.date();
    }
    return date.toString(QStringLiteral("yyMMdd"));
}

QString versionString(const std::optional<QString>& version, const QString& buildTime)
{
    if (!version)
        return QStringLiteral("Unknow Version");
    return QStringLiteral("V") + *version + QStringLiteral("(") + buildTime + QStringLiteral(")_Release");
}

QString versionString() { return versionString(appVersionNum(), buildTime()); }

QString className(const QMetaObject& meta)
{
    const QString name = QString::fromLatin1(meta.className());
    const auto at = name.lastIndexOf(QStringLiteral("::"));
    return at < 0 ? name : name.mid(at + 2);
}

QString className(const QObject* object)
{
    return object ? className(*object->metaObject()) : QString();
}
