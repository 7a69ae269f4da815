#pragma once

// Upper bounds of test waits: stretched where the code runs several times
// slower (sanitizer builds set ZT_TEST_WAIT_SCALE). A wait still ends as
// soon as its condition holds.

#include <QtGlobal>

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

} // namespace testsupport
