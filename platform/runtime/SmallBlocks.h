#pragma once

namespace rt {

// GLib before 2.76 has a slice allocator of its own, which keeps the small
// blocks of every ended media pipeline in its caches, out of malloc_trim's
// reach (about 8 MiB after a nine-video meeting). It takes its configuration
// at its first allocation, which GLib's own initialiser makes before main.
// The executable's pre-initialisers run before any library's; the C
// library's initialiser then puts back the environment the process started
// with, so G_SLICE set there would be lost: the allocator's configuration is
// set instead (touching only its own variables, safe before GLib's
// initialiser). A G_SLICE the user gives wins. An executable lists it in its
// .preinit_array:
//   [[gnu::used, gnu::section(".preinit_array")]] void (*preinit)(int, char**, char**) =
//       &rt::takeSmallBlocksFromMalloc;
void takeSmallBlocksFromMalloc(int argc, char** argv, char** environment);

} // namespace rt
