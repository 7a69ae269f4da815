#include "NorvexLogger/NorvexLogger.h"

namespace norvex {

const char* libraryVersion() { return "1.0.0"; }

} // namespace norvex
