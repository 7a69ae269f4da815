#pragma once

#include "surface/PrivateShm.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace notify {

// A named 64-bit state that processes of one user share, with a post counter
// that waiters can block on. The name maps to the shared-memory object
// "/<name>": one page {magic, state, post count}, created 0600 by whichever
// side registers first; a page owned by another user is refused. A page
// another process shrank is grown again on the next call that meets it
// (starting empty); a call that cannot reach it reports nothing.
class StateNotifier {
public:
    ~StateNotifier();
    StateNotifier(const StateNotifier&) = delete;
    StateNotifier& operator=(const StateNotifier&) = delete;

    // Registers the name, creating its page when missing. Null with *status
    // set (an errno value; EPROTO for a page of another layout) on failure.
    static std::unique_ptr<StateNotifier> registerCheck(const std::string& name, int* status);

    const std::string& name() const { return name_; }

    // Release store of the state.
    void setState(std::uint64_t state);
    // Acquire load of the state; nothing once cancelled.
    std::optional<std::uint64_t> getState() const;
    // Counts a post and wakes every waiter in any process.
    void post();
    std::uint32_t postCount() const;
    // Waits until the post count differs from `seen` or the time-out passes;
    // returns the count then.
    std::uint32_t waitForPost(std::uint32_t seen, std::chrono::milliseconds timeout) const;
    // Unmaps the page; later calls change and report nothing. Idempotent.
    void cancel();

private:
    StateNotifier(std::string name, int fd, surface::ShmMapping page);
    // Runs `access` on the page, growing the page again once if it was
    // shrunk; false when it could not be reached.
    template <typename Access>
    bool onPage(Access&& access) const;
    bool regrow() const;

    std::string name_;
    int fd_ = -1;
    surface::ShmMapping page_;
};

} // namespace notify
