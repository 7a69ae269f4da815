#pragma once

#include <string>
#include <sys/types.h>

namespace vcam {

// One running copy per user: a pidfile locked with flock for the life of the
// process (the lock goes with the process, however it ends).
class SingleInstance {
public:
    ~SingleInstance();

    // Takes the lock on `path`. False when another process holds it (its pid
    // in *holder when readable) or the file cannot be opened (*error).
    bool acquire(const std::string& path, pid_t* holder, std::string* error);
    // Writes this process's pid into the locked file: from then on it counts
    // as running. Done once the camera has its device, so that a start that
    // fails is never seen as a running camera.
    void announce();

    // "$XDG_RUNTIME_DIR/com.yoq.virtualcamera.extension.pid", or the same
    // name in the user's runtime folder when the variable is unset.
    static std::string defaultPath();

private:
    int fd_ = -1;
};

} // namespace vcam
