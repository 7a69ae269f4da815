#pragma once

#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testsupport {

// A server or tool started for a test and stopped by its own process id
// (SIGTERM, then SIGKILL after a grace period) when the guard ends. The child
// is killed as well when the thread that started it ends, so a test process
// that crashes leaves nothing running: start servers from a thread that lives
// as long as they should (the test's own).
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Output goes to `logFile` when given. `env` entries are "NAME=value" set
    // on top of this process's environment.
    bool start(const QString& program, const QStringList& args, const QString& logFile = {},
               const QStringList& env = {}, const QString& workingDir = {});
    // The next start() hands the child `fd` of this process as its
    // descriptor `childFd` (above 2), as a pipe to talk over.
    void passDescriptor(int fd, int childFd);

    pid_t pid() const { return pid_; }
    bool isRunning();
    // Sends a signal to the child only.
    bool signal(int sig) const;
    // Stops the child with SIGSTOP and returns once all its threads have
    // stopped: the signal alone lets threads that are running go on until the
    // kernel reaches them. False when the child is gone or still runs after
    // `timeoutMs`.
    bool pause(int timeoutMs = 5000);
    // Lets a paused child go on.
    bool resume() const { return signal(SIGCONT); }
    // Stops the child; returns its exit status, or -1 when none ran.
    int stop(int graceMs = 3000);
    // Waits for the child to end by itself.
    bool waitForExit(int timeoutMs, int* status = nullptr);

private:
    pid_t pid_ = -1;
    std::vector<std::pair<int, int>> passed_;
};

} // namespace testsupport
