#include "com_yoq_virtualcamera_extension/SingleInstance.h"

#include "com_yoq_virtualcamera_extension/CameraLog.h"

#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vcam {

SingleInstance::~SingleInstance()
{
    if (fd_ >= 0) {
        // The file stays: removing it would let a newcomer lock a file that
        // the next one no longer finds.
        [[maybe_unused]] const int cleared = ftruncate(fd_, 0);
        close(fd_);
    }
}

std::string SingleInstance::defaultPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && runtime[0] == '/'
                          ? std::string(runtime)
                          : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
    return dir + "/" + kExtensionIdentifier + ".pid";
}

bool SingleInstance::acquire(const std::string& path, pid_t* holder, std::string* error)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = "Unable to open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (holder) {
            char text[32] = {};
            const ssize_t n = pread(fd, text, sizeof text - 1, 0);
            *holder = n > 0 ? pid_t(std::strtol(text, nullptr, 10)) : 0;
        }
        if (error)
            *error = errno == EWOULDBLOCK ? "" : std::strerror(errno);
        close(fd);
        return false;
    }
    // A pid left by a process that ended without clearing it names no one now.
    [[maybe_unused]] const int cleared = ftruncate(fd, 0);
    fd_ = fd;
    return true;
}

void SingleInstance::announce()
{
    if (fd_ < 0)
        return;
    const std::string pid = std::to_string(getpid()) + "\n";
    // The lock is what counts; a pid that cannot be written only hides who holds it.
    [[maybe_unused]] const bool written =
        ftruncate(fd_, 0) == 0 && pwrite(fd_, pid.data(), pid.size(), 0) == ssize_t(pid.size());
}

} // namespace vcam
