/*
 * Names this scope's virtual audio devices and bridge, finds the user's runtime folder, and tells
 * from a pidfile whether the bridge still runs. The device and bridge names all come from
 * scoped(), so the names in use and those isAnotherScopesDevice compares with stay the same. The
 * process checks build on each other: runningProgramPid reads the number, runsProgram compares the
 * executable's file name, and processIsAlive first rules out a process that has ended.
 */
#include "virtualaudio/VirtualAudioDevices.h"

#include "surface/SharedSurfaceLayout.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <string_view>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace virtualaudio {

std::string runtimeDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return runtime;
    const std::string userRun = "/run/user/" + std::to_string(getuid());
    struct stat info {};
    if (::stat(userRun.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid())
        return userRun;
    // As Qt falls back: a private folder in /tmp, refused when another user
    // made it first (then nothing can be created in it).
    const passwd* user = ::getpwuid(getuid());
    const std::string own = "/tmp/runtime-" + (user ? std::string(user->pw_name) : std::to_string(getuid()));
    ::mkdir(own.c_str(), 0700);
    // mkdir's result is not looked at, as the folder may exist already; this check decides. lstat
    // does not follow a symbolic link, so a link of this name fails S_ISDIR even when it leads to
    // a folder of this user.
    if (::lstat(own.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()) {
        ::chmod(own.c_str(), 0700);
        return own;
    }
    // A path under which no file can be opened; an empty string would make pidFilePath give
    // "/<name>.pid" in the root folder.
    return "/nonexistent";
}

std::string pidFilePath(const std::string& name) { return runtimeDirectory() + "/" + name + ".pid"; }

namespace {

std::string scoped(const char* name)
{
    const std::string scope = surface::objectScope();
    return scope.empty() ? std::string(name) : std::string(name) + "." + scope;
}

} // namespace

std::string microphoneSourceName() { return scoped(kMicrophoneSourceName); }

std::string speakerSinkName() { return scoped(kSpeakerSinkName); }

std::string scopedBridgeName() { return scoped(kBridgeProgramName); }

std::string bridgePidFilePath() { return pidFilePath(scopedBridgeName()); }

std::string deviceDescription()
{
    const std::string scope = surface::objectScope();
    return scope.empty() ? std::string(kDeviceDescription) : std::string(kDeviceDescription) + " (" + scope + ")";
}

bool isAnotherScopesDevice(const std::string& deviceName)
{
    static constexpr std::string_view kMonitor = ".monitor";
    std::string_view name(deviceName);
    if (name.size() > kMonitor.size() && name.substr(name.size() - kMonitor.size()) == kMonitor)
        name.remove_suffix(kMonitor.size());
    for (const char* base : {kMicrophoneSourceName, kSpeakerSinkName}) {
        const std::string_view family(base);
        // The dot keeps a longer name apart: "<base>.b" is of the family, "<base>2" and a bare
        // "<base>." are not.
        const bool ofFamily = name == family || (name.size() > family.size() + 1 && name.substr(0, family.size()) == family &&
                                                 name[family.size()] == '.');
        if (ofFamily)
            return name != scoped(base);
    }
    return false;
}

bool processIsAlive(pid_t pid)
{
    // Signal 0 only asks whether the process exists; EPERM means it does, under another user. Zero
    // and negative numbers would address process groups.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM))
        return false;
    // Read with the system's calls: a process that ends meanwhile makes the
    // read fail (ESRCH), which a stream's buffer throws for.
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    char chunk[512];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(chunk, std::size_t(n));
    ::close(fd);
    if (n < 0)
        return false;
    // The line reads "pid (name) state ...", and the name may itself hold brackets, so the last
    // one counts: in "42 (a) b) S 1" it is at 8 and the state S at 10.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

bool runsProgram(pid_t pid, const std::string& programName)
{
    if (pid <= 1 || !processIsAlive(pid))
        return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    char target[4096];
    const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    std::string exe(target, std::size_t(n));
    // Linux adds this to the link's target once the running file was removed or replaced.
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    const auto slash = exe.rfind('/');
    return exe.substr(slash == std::string::npos ? 0 : slash + 1) == programName;
}

pid_t runningProgramPid(const std::string& pidFile, const std::string& programName)
{
    std::ifstream in(pidFile);
    long pid = 0;
    if (!(in >> pid) || pid <= 1 || pid > long(INT32_MAX))
        return 0;
    // The number may have passed to another program since it was written, so the program's name is
    // checked too.
    return runsProgram(pid_t(pid), programName) ? pid_t(pid) : 0;
}

} // namespace virtualaudio
