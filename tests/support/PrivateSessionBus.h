#pragma once

#include "support/ChildProcess.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A session bus of the test's own (a private dbus-daemon), optionally with a
// Secret Service that the bus starts on demand: gnome-keyring with its login
// keyring unlocked; gnome-keyring with no keyring at all, so that storing a
// secret would ask the user to choose a password for a new one; or a service
// that never starts and so never answers. D-Bus clients keep the first session bus of a process,
// so the code under test runs in a child: this executable again, limited to
// `filter`, whose tests call adoptInChild() before anything touches D-Bus.
class PrivateSessionBus {
public:
    enum class Secrets { none, keyringOnDemand, keyringThatAsks, keyringThatNeverAnswers };

    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool start(Secrets secrets, QString* error = nullptr);
    QString address() const { return address_; }

    // Runs this executable's tests matching `filter` on this bus; true when
    // they all passed. `output` receives what the child printed.
    bool runChild(const QString& filter, QString* output, int timeoutMs = 60000);

    // In a child started by runChild(): points the session bus at the
    // parent's and returns true; false in an ordinary run.
    static bool adoptInChild();

    // A bus of its own with `secrets` and one test matching `filter` run on
    // it in a child: true when that test ran and passed. `report` says why
    // not (the child's output).
    static bool runOneTestOn(Secrets secrets, const QString& filter, QString* report);

private:
    std::unique_ptr<QTemporaryDir> dir_;
    ChildProcess daemon_;
    QString address_;
};

} // namespace testsupport
