#pragma once

namespace rt {

// Hands back to the system the heap's free pages that start-up (or a room)
// used and an idle process does not: the free top of the heap and the free
// pages inside it.
void releaseIdleMemory();

} // namespace rt
