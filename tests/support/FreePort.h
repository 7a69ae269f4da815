#pragma once

#include <QtGlobal>

namespace testsupport {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
quint16 freeLoopbackPort();

// Waits until something accepts connections on 127.0.0.1:`port`.
bool waitForPort(quint16 port, int timeoutMs);

} // namespace testsupport
