// The thread-start hook: every thread the process starts through
// pthread_create (std::thread, QThread and Qt's thread pool, GLib and
// GStreamer streaming threads, libraries' own threads) first gets its
// alternate signal stack, so that the crash reporter can report a stack
// overflow on it. The definition here takes the place of the C library's for
// the whole process and hands every call on to it.

#include "core/CrashReporter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <new>

// AddressSanitizer starts threads through its own pthread_create and gives
// each its alternate signal stack itself. ThreadSanitizer gives them none: the
// hook stays, and hands on to ThreadSanitizer's pthread_create.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_SANITIZER_THREADS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZT_SANITIZER_THREADS 1
#endif

#ifndef ZT_SANITIZER_THREADS

namespace {

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

void* startWithSignalStack(void* start)
{
    const ThreadStart what = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    CrashReporter::prepareThread();
    return what.routine(what.argument);
}

PthreadCreate libraryPthreadCreate()
{
    static const auto create = reinterpret_cast<PthreadCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
    return create;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument)
{
    const PthreadCreate create = libraryPthreadCreate();
    if (!create)
        return EAGAIN;
    auto* start = new (std::nothrow) ThreadStart{routine, argument};
    if (!start)
        return create(thread, attributes, routine, argument);
    const int result = create(thread, attributes, &startWithSignalStack, start);
    if (result != 0)
        delete start;
    return result;
}

bool CrashReporter::threadStartHookInstalled() { return true; }

#else

bool CrashReporter::threadStartHookInstalled() { return false; }

#endif
