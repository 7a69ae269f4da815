/*
 * Runs a callback at a fixed period on a thread of its own. The thread holds its own period and
 * callback and shares only the stop flag, so it needs nothing of the ticker after a detach.
 */
#include "virtualaudio/VirtualAudioTicker.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace {

std::int64_t tickerNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

VirtualAudioTicker::VirtualAudioTicker(std::string name, std::chrono::nanoseconds period)
    : name_(std::move(name)), period_(period)
{
}

VirtualAudioTicker::~VirtualAudioTicker() { stop(); }

void VirtualAudioTicker::start(Tick tick)
{
    if (thread_.joinable())
        return;
    // A new flag for each start: a detached thread keeps its old one, still set, and cannot be
    // revived.
    stopping_ = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([stopping = stopping_, period = period_.count(), tick = std::move(tick)] {
        std::int64_t deadline = tickerNow() + period;
        while (!*stopping) {
            const timespec at{time_t(deadline / 1000000000), long(deadline % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            if (*stopping)
                break;
            const std::int64_t now = tickerNow();
            tick(std::uint64_t(now));
            deadline += period;
            // With a period of 10, a deadline of 20 and a wake-up at 47, the next deadline is 50.
            while (deadline <= now)
                deadline += period;
        }
    });
    pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

void VirtualAudioTicker::stop()
{
    if (!thread_.joinable())
        return;
    *stopping_ = true;
    // A thread cannot join itself, so a stop from within a tick detaches it.
    if (isCurrent()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

