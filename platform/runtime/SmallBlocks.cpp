/*
 * Makes GLib's slices come from malloc, unless the environment already names G_SLICE.
 */
#include "runtime/SmallBlocks.h"

#include <glib.h>

#include <cstring>

namespace rt {

void takeSmallBlocksFromMalloc(int, char**, char** environment)
{
    for (char** variable = environment; variable && *variable; ++variable) {
        if (std::strncmp(*variable, "G_SLICE=", 8) == 0)
            return;
    }
    // A null result means the running GLib is at least 2.76.0.
    if (glib_check_version(2, 76, 0) == nullptr)
        return; // its slices come from malloc already
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_slice_set_config(G_SLICE_CONFIG_ALWAYS_MALLOC, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

} // namespace rt
