#pragma once

#include <QSettings>

namespace rt {

// The application's one settings store (an INI file per user). Open it for
// each access: every read then sees what other parts of the process wrote.
// Header only, so that the event log library, which links nothing of the
// application, opens the same file by the same rule.
inline QSettings openSettingsStore()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ZuvanorTouch"),
                     QStringLiteral("ZuvanorTouch"));
}

} // namespace rt
