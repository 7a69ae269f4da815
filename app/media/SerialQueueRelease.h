#pragma once

#include "runtime/SerialQueue.h"

#include <memory>
#include <thread>

// Ends a queue from any thread. From one of its own tasks the queue cannot
// wait for itself, so another thread waits for it to finish.
inline void releaseSerialQueue(std::unique_ptr<rt::SerialQueue> queue)
{
    if (!queue)
        return;
    if (queue->isCurrent()) {
        std::thread([q = std::move(queue)]() mutable { q.reset(); }).detach();
        return;
    }
    queue.reset();
}
