#include "surface/SharedMemoryAccess.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace surface {

namespace {

// Where the access under way on this thread resumes after a bus error.
thread_local sigjmp_buf* tlsResume = nullptr;
struct sigaction previousAction {};

void onBusError(int signal, siginfo_t* info, void* context)
{
    if (sigjmp_buf* resume = tlsResume) {
        tlsResume = nullptr;
        siglongjmp(*resume, 1);
    }
    // Not a guarded access: the handler there was before takes it.
    if ((previousAction.sa_flags & SA_SIGINFO) && previousAction.sa_sigaction) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // The faulting access runs again and meets the default action.
    std::signal(SIGBUS, SIG_DFL);
}

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousAction);
    });
}

} // namespace

bool accessSharedMemory(void (*access)(void*), void* context) noexcept
{
    installHandler();
    sigjmp_buf resume;
    sigjmp_buf* const outer = tlsResume;
    // The signal mask is saved: the jump out of the handler unblocks SIGBUS.
    if (sigsetjmp(resume, 1) != 0) {
        tlsResume = outer;
        return false;
    }
    tlsResume = &resume;
    access(context);
    tlsResume = outer;
    return true;
}

} // namespace surface
