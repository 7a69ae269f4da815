#pragma once

#include <cstddef>

namespace rt {

// Hands back what start-up (or a room) used and an idle process does not:
// the heap's free pages, and this process's mappings of the code and
// read-only data of every loaded program and library. Those pages stay in
// the system's file cache; whatever the process runs next maps them again
// from there (a minor fault, no disk read). Only parts that can never hold
// the process's own data are released: segments without write access,
// outside the relocated read-only part, of objects without text relocations.
// Returns the size of the code and read-only data ranges released.
std::size_t releaseIdleMemory();

} // namespace rt
