#include "support/ChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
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

    std::vector<QByteArray> argBytes;
    argBytes.push_back(QFile::encodeName(program));
    for (const auto& a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (auto& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envBytes;
    for (char** e = environ; *e; ++e)
        envBytes.emplace_back(*e);
    for (const auto& e : env)
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (auto& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray log = logFile.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(logFile);
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const QByteArray dir = QFile::encodeName(workingDir);
    if (!workingDir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    pid_ = pid;
    return true;
}

bool ChildProcess::isRunning()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        pid_ = -1;
        return false;
    }
    return r == 0;
}

bool ChildProcess::signal(int sig) const { return pid_ > 0 && ::kill(pid_, sig) == 0; }

bool ChildProcess::waitForExit(int timeoutMs, int* status)
{
    if (pid_ <= 0)
        return true;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int st = 0;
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
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGCONT); // a paused child can't handle SIGTERM
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!waitForExit(graceMs, &status)) {
        ::kill(pid_, SIGKILL);
        waitForExit(5000, &status);
    }
    return status;
}

} // namespace testsupport
