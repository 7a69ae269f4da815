#pragma once

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QThreadPool;

namespace rt {

// True on the thread of the application object (the GUI thread).
bool isMainThread();

// Always queues `fn` to the main thread's event loop.
void postToMain(std::function<void()> fn);

// Runs `fn` now when called on the main thread, otherwise queues it there.
void onMain(std::function<void()> fn);

// The application's own pool of threads for its work. Not Qt's global pool:
// Qt's image and painting routines split their work over that one and the
// GUI thread waits for it, behind whatever of ours was queued there first.
// Waited for when the application object goes.
QThreadPool& workerPool();

// Runs `work` on a thread of the application's pool, then `then` on the main
// thread, unless `context` (a main-thread object) is gone by then. What they
// share they capture; `work` must touch nothing of the main thread's.
void onWorker(const QObject* context, std::function<void()> work, std::function<void()> then);

// Keeps objects a running call must not destroy (the one reporting, the
// caller's owner) and lets them go on the next turn of the event loop, or
// with the bin at the latest. The bin holds them, not a queued call: a call
// still queued when the application object goes is freed inside its
// destructor, and widgets freed there deadlock Qt. Main thread.
class ReleaseBin {
public:
    ReleaseBin();
    ~ReleaseBin();
    ReleaseBin(const ReleaseBin&) = delete;
    ReleaseBin& operator=(const ReleaseBin&) = delete;

    void releaseLater(std::shared_ptr<void> held);

private:
    std::shared_ptr<std::vector<std::shared_ptr<void>>> held_;
};

} // namespace rt
