#pragma once

// Upper bounds of test waits: stretched where the code runs several times
// slower (sanitizer builds set ZT_TEST_WAIT_SCALE). A wait still ends as
// soon as its condition holds.

#include <QCoreApplication>
#include <QtGlobal>

#include <chrono>
#include <thread>

namespace testsupport {

inline int waitBound(int ms)
{
    static const int scale = [] {
        bool ok = false;
        const int v = qEnvironmentVariableIntValue("ZT_TEST_WAIT_SCALE", &ok);
        return ok && v > 0 ? v : 1;
    }();
    return ms * scale;
}

// One turn of a wait: the event loop and deferred deletions run, then a short pause.
inline void pumpEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace testsupport
