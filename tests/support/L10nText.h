#pragma once

#include "l10n/Localizer.h"

#include <QString>

namespace testsupport {

// The current language's text for a localisation key.
inline QString tr(const char* key) { return l10n::text(QString::fromLatin1(key)); }

} // namespace testsupport
