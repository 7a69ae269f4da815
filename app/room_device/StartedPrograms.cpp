/*
 * Starts helper programs, remembers them and ends them with the application. start() forks, lets
 * the child report a failed exec through a pipe and records the pid; stopAll() raises a flag that
 * start() checks, takes the list and hands what still runs to stop(). The list and its mutex are
 * shared by all threads, while the flag is atomic and needs no lock. isRunning() takes no lock
 * either, which is why it can be called while the list is held.
 */
#include "room_device/StartedPrograms.h"

#include "virtualaudio/VirtualAudioDevices.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// The name is kept beside the pid because the kernel reuses pids: stopAll() signals a pid only if
// it still runs this program.
struct Started {
    pid_t pid;
    std::string programName;
};

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Touched only under registryMutex(). Like the mutex and the flag it is a local static, made at
// first use and thread-safely.
std::vector<Started>& registry()
{
    static std::vector<Started> started;
    return started;
}

std::atomic<bool>& stopping()
{
    static std::atomic<bool> flag{false};
    return flag;
}

// Collects a child of ours that ended; nothing for another process's.
void reap(pid_t pid)
{
    int status = 0;
    // Only an interrupted call is repeated; ECHILD, for a pid that is no child of this process,
    // ends the loop.
    while (::waitpid(pid, &status, WNOHANG) < 0 && errno == EINTR) {
    }
}

void closeFrom(int first)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, unsigned(first), ~0U, 0) == 0)
        return;
#endif
    // Reached when the kernel lacks the call or refuses it: each possible descriptor is closed in
    // turn, up to 1024 if the limit is unknown.
    const long last = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (last > 0 ? last : 1024); ++fd)
        ::close(int(fd));
}

} // namespace

pid_t StartedPrograms::start(const Launch& launch, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return pid_t(0);
    };
    if (stopping().load())
        return fail(QStringLiteral("the application is quitting"));
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    std::vector<std::string> texts;
    // The first text is both argv[0] and the path for execv(), which does not search PATH.
    texts.push_back(launch.program.toStdString());
    for (const QString& argument : launch.arguments)
        texts.push_back(argument.toStdString());
    // Pointers are taken only once texts is complete: a push_back can move the strings and leave
    // earlier pointers dangling.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string directory = launch.workingDirectory.toStdString();
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    int errorFd = nullFd;
    if (!launch.errorFile.isEmpty()) {
        // O_NOFOLLOW refuses a symbolic link in the file's place, and a newly made file is
        // readable by its owner alone.
        errorFd = ::open(launch.errorFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                         0600);
        if (errorFd < 0) {
            const QString reason = launch.errorFile + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            ::close(nullFd);
            return fail(reason);
        }
    }
    // The exec's failure comes back through this pipe; success closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(nullFd);
        if (errorFd != nullFd)
            ::close(errorFd);
        return fail(reason);
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before the death signal was armed.
        if (::getppid() != parent)
            ::_exit(127);
        ::setsid();
        // Blocked and ignored signals outlive an exec. Without this reset the program could start
        // deaf to the SIGTERM that stop() relies on.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP)
                ::signal(sig, SIG_DFL);
        // Out of the way of the three standard ones first.
        const int writeEnd = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
        ::dup2(nullFd, 0);
        ::dup2(nullFd, 1);
        ::dup2(errorFd, 2);
        // Every descriptor but the three and the report pipe goes.
        ::dup2(writeEnd, 3);
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
        closeFrom(4);
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
            const int code = errno;
            [[maybe_unused]] const ssize_t n = ::write(3, &code, sizeof code);
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        const int code = errno;
        [[maybe_unused]] const ssize_t n = ::write(3, &code, sizeof code);
        ::_exit(127);
    }
    // Saved first, since close() may overwrite errno. The parent's copy of the write end must go
    // as well, or the read below would never see the end of the pipe.
    const int forkErrno = errno;
    ::close(report[1]);
    ::close(nullFd);
    if (errorFd != nullFd)
        ::close(errorFd);
    if (pid < 0) {
        ::close(report[0]);
        return fail(QString::fromLocal8Bit(std::strerror(forkErrno)));
    }
    int code = 0;
    ssize_t n = 0;
    // Blocks until the child has either replaced itself or failed: a full int is the child's
    // errno, while end of file means that exec closed the pipe.
    while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == ssize_t(sizeof code)) {
        // The child is already on its way out; waiting for it here keeps it from staying a zombie,
        // as it is never recorded.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return fail(launch.program + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)));
    }
    add(pid, QFileInfo(launch.program).fileName());
    return pid;
}

bool StartedPrograms::isRunning(pid_t pid)
{
    if (pid <= 0)
        return false;
    // An ended child keeps its process table entry until it is waited for, so it is reaped before
    // the question is asked.
    reap(pid);
    return virtualaudio::processIsAlive(pid);
}

void StartedPrograms::add(pid_t pid, const QString& programName)
{
    // Recorded pids end up in kill(), where 0 and negative values address whole process groups; 1
    // is init.
    if (pid <= 1)
        return;
    std::lock_guard lock(registryMutex());
    // Ended programs of ours are reaped and forgotten as new ones come.
    std::erase_if(registry(), [](const Started& s) { return !StartedPrograms::isRunning(s.pid); });
    registry().push_back({pid, programName.toStdString()});
}

bool StartedPrograms::isStopping()
{
    return stopping().load();
}

void StartedPrograms::stopAll(std::chrono::milliseconds grace)
{
    // Raised before the list is taken, so that a start() which checks from now on is refused.
    stopping().store(true);
    std::vector<Started> started;
    {
        std::lock_guard lock(registryMutex());
        // Moved out under the lock and worked on without it, as stopping can take seconds. A
        // second call finds an empty list.
        started = std::exchange(registry(), {});
    }
    std::vector<pid_t> running;
    // Each pid is passed on once, even if it was recorded twice because a later start was given a
    // reused pid.
    for (const Started& program : started) {
        reap(program.pid);
        if (virtualaudio::runsProgram(program.pid, program.programName) &&
            std::find(running.begin(), running.end(), program.pid) == running.end())
            running.push_back(program.pid);
    }
    stop(running, grace);
}

void StartedPrograms::stop(const std::vector<pid_t>& pids, std::chrono::milliseconds grace)
{
    for (const pid_t pid : pids)
        ::kill(pid, SIGTERM);
    const auto alive = [&pids] {
        return std::any_of(pids.begin(), pids.end(), [](pid_t pid) { return isRunning(pid); });
    };
    constexpr auto step = std::chrono::milliseconds(20);
    bool killed = false;
    // With a grace of 3000 ms, SIGKILL goes out once at 3000 and the wait is given up at 6000. The
    // loop ends earlier, at the first look that finds none alive, and at once for an empty list.
    for (std::chrono::milliseconds waited{0}; alive(); waited += step) {
        if (!killed && waited >= grace) {
            for (const pid_t pid : pids)
                if (isRunning(pid))
                    ::kill(pid, SIGKILL);
            killed = true;
        }
        if (waited >= 2 * grace)
            return;
        std::this_thread::sleep_for(step);
    }
}
