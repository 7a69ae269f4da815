/*
 * Runs one child at a time through fork() and execve(), with a positive pid_ meaning there is a
 * child to reap. start() does its allocating before the fork. Afterwards the exit can be collected
 * just once, so whichever of isRunning(), pause(), waitForExit() or stop() sees it clears pid_ for
 * the others.
 */
#include "support/ChildProcess.h"

#include "support/WaitBound.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(const QString& program, const QStringList& args, const QString& logFile,
                         const QStringList& env, const QString& workingDir)
{
    if (pid_ > 0)
        return false;

    // These arrays own the text argv points into, so they must stay alive and unchanged until the
    // fork.
    std::vector<QByteArray> argBytes;
    argBytes.push_back(QFile::encodeName(program));
    for (const auto& a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (auto& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // A given entry replaces an inherited one of the same name.
    const auto nameOf = [](const QByteArray& entry) { return entry.left(entry.indexOf('=') + 1); };
    std::vector<QByteArray> given;
    for (const auto& e : env)
        given.push_back(e.toLocal8Bit());
    std::vector<QByteArray> envBytes;
    for (char** e = environ; *e; ++e) {
        const QByteArray inherited(*e);
        const QByteArray name = nameOf(inherited);
        // Names are compared with their '=', so a given PATH=/x replaces PATH but not PATH_EXTRA.
        if (std::none_of(given.begin(), given.end(), [&](const QByteArray& g) { return nameOf(g) == name; }))
            envBytes.push_back(inherited);
    }
    envBytes.insert(envBytes.end(), given.begin(), given.end());
    std::vector<char*> envp;
    for (auto& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Resolved before the fork: the child may only make async-signal-safe calls.
    const QString path = program.contains(QChar('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty() || !QFileInfo(path).isExecutable())
        return false;
    const QByteArray exe = QFile::encodeName(path);
    const QByteArray log = logFile.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(logFile);
    const QByteArray dir = QFile::encodeName(workingDir);
    const pid_t parent = ::getpid();
    // Emptied here, so a start that fails from now on uses up the queued descriptors, while the
    // earlier returns keep them.
    const std::vector<std::pair<int, int>> passed = std::exchange(passed_, {});
    // A fixed limit lets the child use a stack array instead of allocating; a ninth descriptor
    // fails the start.
    constexpr std::size_t kMaxPassed = 8;
    if (passed.size() > kMaxPassed)
        return false;

    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Dies with the test process, however that ends (a crash, a kill,
        // an abort), so a failed run leaves no server behind.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl() took effect, no signal would come; a changed parent
        // pid reveals that.
        if (::getppid() != parent)
            ::_exit(127);
        // A blocked signal stays blocked across fork() and execve(), which could keep SIGTERM from
        // stop() away from the child.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::dup2(in, 0) < 0)
            ::_exit(127);
        // Out of the way first: a descriptor may sit where another goes.
        std::pair<int, int> moved[kMaxPassed];
        const std::size_t count = passed.size();
        for (std::size_t i = 0; i < count; ++i) {
            // With pairs (5, 6) and (6, 5) a direct dup2() would overwrite 6 before it was read.
            // The copies sit at 64 or above and close at execve().
            moved[i] = {::fcntl(passed[i].first, F_DUPFD_CLOEXEC, 64), passed[i].second};
            if (moved[i].first < 0)
                ::_exit(127);
        }
        for (std::size_t i = 0; i < count; ++i) {
            // dup2() leaves close-on-exec off, so these stay open in the new program.
            if (::dup2(moved[i].first, moved[i].second) < 0)
                ::_exit(127);
        }
        if (!workingDir.isEmpty() && ::chdir(dir.constData()) != 0)
            ::_exit(127);
        ::execve(exe.constData(), argv.data(), envp.data());
        ::_exit(127);
    }
    // A failure in the child after the fork, such as in execve(), shows later as exit code 127,
    // not as false here.
    pid_ = pid;
    return true;
}

void ChildProcess::passDescriptor(int fd, int childFd)
{
    // start() sets 0 to 2 itself, so they are refused here. `fd` must stay open until start().
    if (fd >= 0 && childFd > 2)
        passed_.emplace_back(fd, childFd);
}

bool ChildProcess::isRunning()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        // The status is dropped: a later waitForExit() returns true without writing one, and
        // stop() returns -1.
        pid_ = -1;
        return false;
    }
    return r == 0;
}

bool ChildProcess::signal(int sig) const { return pid_ > 0 && ::kill(pid_, sig) == 0; }

bool ChildProcess::pause(int timeoutMs)
{
    if (!signal(SIGSTOP))
        return false;
    // The parent hears of the stop once every thread of the child has stopped.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int st = 0;
        // WUNTRACED makes waitpid() report stops as well as exits. After a timeout SIGSTOP has
        // still been sent, so the child may stop later.
        const pid_t r = ::waitpid(pid_, &st, WNOHANG | WUNTRACED);
        if (r == pid_ && WIFSTOPPED(st))
            return true;
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            pid_ = -1;
            return false;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
}

bool ChildProcess::waitForExit(int timeoutMs, int* status)
{
    if (pid_ <= 0)
        return true;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int st = 0;
        // Checked before the deadline, so a timeout of 0 still looks once. The status is
        // waitpid()'s raw value: exit code 3 arrives as 768, and WEXITSTATUS gives 3 back.
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            if (status)
                *status = st;
            pid_ = -1;
            return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

int ChildProcess::stop(int graceMs)
{
    // -1 means there was no child to stop; otherwise the raw wait status returns, 15 for a plain
    // death by SIGTERM.
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGCONT); // a paused child can't handle SIGTERM
    ::kill(pid_, SIGTERM);
    int status = 0;
    // A bound, not a pause: a sanitized child ends slower (its leak check runs at exit).
    if (!waitForExit(waitBound(graceMs), &status)) {
        ::kill(pid_, SIGKILL);
        // SIGKILL can't be caught, but the child still has to be reaped.
        waitForExit(waitBound(5000), &status);
    }
    return status;
}

} // namespace testsupport
