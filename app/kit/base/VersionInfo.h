#pragma once

#include <QMetaObject>
#include <QString>

#include <optional>

class QObject;

// Build number of the application, when it has one.
std::optional<QString> appBuildNum();
// Short version text of the application, when it has one.
std::optional<QString> appVersionNum();
// "yyMMdd" of the executable's modification date, or of today.
QString buildTime();
// "V<version>(<buildTime>)_Release", or "Unknow Version" without a version.
QString versionString();
QString versionString(const std::optional<QString>& version, const QString& buildTime);

// The class name without namespaces.
QString className(const QMetaObject& meta);
QString className(const QObject* object);
template <class T>
QString className()
{
    return className(T::staticMetaObject);
}
