#pragma once

// A private X server (Xvfb, with openbox when installed) for the desktop tests.

#include "support/ChildProcess.h"

#include <QString>

namespace mediatest {

class XvfbServer {
public:
    static bool installed();

    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server on a free display number; false when none came up.
    bool start();
    QString name() const { return name_; }
    QString failure() const { return failure_; }

private:
    testsupport::ChildProcess server_;
    testsupport::ChildProcess windowManager_;
    QString name_;
    QString failure_;
};

} // namespace mediatest
