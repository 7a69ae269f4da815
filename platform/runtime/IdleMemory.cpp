#include "runtime/IdleMemory.h"

#include <malloc.h>

namespace rt {

void releaseIdleMemory()
{
    malloc_trim(0);
}

} // namespace rt
