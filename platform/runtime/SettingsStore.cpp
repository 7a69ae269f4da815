/*
 * Builds a new QSettings on the user's INI file at each call.
 */
#include "runtime/SettingsStore.h"

namespace rt {

QSettings openSettingsStore()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ZuvanorTouch"),
                     QStringLiteral("ZuvanorTouch"));
}

} // namespace rt
