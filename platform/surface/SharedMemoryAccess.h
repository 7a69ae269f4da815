#pragma once

#include <type_traits>
#include <utility>

namespace surface {

// Runs `access`, which reads or writes memory that another process maps and
// may shrink at any time. True once `access` returned; false when it touched
// a page that is gone (the bus error is caught and `access` is left where it
// was). `access` must own nothing that needs destroying and must not throw.
// A bus error anywhere else ends the process as before.
bool accessSharedMemory(void (*access)(void*), void* context) noexcept;

template <typename Access>
bool accessSharedMemory(Access&& access) noexcept
{
    using Callable = std::remove_reference_t<Access>;
    return accessSharedMemory([](void* c) { (*static_cast<Callable*>(c))(); },
                              const_cast<void*>(static_cast<const void*>(&access)));
}

} // namespace surface
