#pragma once

#include <QString>

namespace testsupport {

// Files named relative to the build tree or to the source tree. Tests get
// such relative names in their compile definitions: an absolute path there
// would make every checkout miss the others' compiler cache.
QString builtFile(const char* relative);
QString sourceFile(const char* relative);

}  // namespace testsupport
