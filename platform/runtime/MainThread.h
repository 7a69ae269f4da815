#pragma once

#include <functional>

namespace rt {

// True on the thread of the application object (the GUI thread).
bool isMainThread();

// Always queues `fn` to the main thread's event loop.
void postToMain(std::function<void()> fn);

// Runs `fn` now when called on the main thread, otherwise queues it there.
void onMain(std::function<void()> fn);

} // namespace rt
