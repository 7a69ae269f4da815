#pragma once

#include <QSettings>

namespace rt {

// The application's one settings store (an INI file per user). Open it for
// each access: every read then sees what other parts of the process wrote.
QSettings openSettingsStore();

} // namespace rt
