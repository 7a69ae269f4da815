/*
 * Keeps a process-wide set of live holders, which enter and leave it in their constructor and
 * destructor, and empties them one by one on request.
 */
#include "support/PendingWork.h"

#include <mutex>
#include <set>

namespace testsupport {

namespace {

std::mutex& registryLock()
{
    static std::mutex m;
    return m;
}

std::set<HoldsPending*>& live()
{
    static std::set<HoldsPending*> s;
    return s;
}

} // namespace

HoldsPending::HoldsPending()
{
    std::lock_guard guard(registryLock());
    live().insert(this);
}

HoldsPending::~HoldsPending()
{
    std::lock_guard guard(registryLock());
    live().erase(this);
}

void dropAllPending()
{
    // One holder at a time: dropping one's callbacks may end others.
    std::set<HoldsPending*> done;
    // The search starts afresh each round, because dropping callbacks may change the set.
    for (;;) {
        HoldsPending* next = nullptr;
        {
            std::lock_guard guard(registryLock());
            for (HoldsPending* h : live())
                if (!done.count(h)) {
                    next = h;
                    break;
                }
        }
        if (!next)
            return;
        done.insert(next);
        // Taken and dropped without the lock: a holder that ends here locks the registry in its
        // destructor.
        std::shared_ptr<void> taken = next->takePending();
        taken.reset();
    }
}

} // namespace testsupport
