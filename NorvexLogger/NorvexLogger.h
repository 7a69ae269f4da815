#pragma once

#define NORVEX_EXPORT __attribute__((visibility("default")))

namespace norvex {

// Version of the event log library.
NORVEX_EXPORT const char* libraryVersion();

} // namespace norvex
