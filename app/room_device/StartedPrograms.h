#pragma once

#include <QString>

#include <chrono>
#include <sys/types.h>
#include <vector>

// The helper programs this process started detached: the sound bridge, which
// loads the virtual microphone and speaker into the sound server, and the
// camera program. They outlive the objects that started them (the room-device
// page goes with a sign-out) and are stopped when the application quits.
// Any thread.
class StartedPrograms {
public:
    StartedPrograms() = delete;

    // Records a program started as `pid` from a file of that name.
    static void add(pid_t pid, const QString& programName);
    // SIGTERM to every recorded program that still runs (a pid taken by
    // another program meanwhile is left alone), then waits until they have
    // ended: the bridge unloads its devices on the way out. SIGKILL to those
    // still running after `grace`, and no wait beyond twice that.
    static void stopAll(std::chrono::milliseconds grace = std::chrono::seconds(3));
    // The same for the processes given (already checked to run their program).
    static void stop(const std::vector<pid_t>& pids, std::chrono::milliseconds grace = std::chrono::seconds(3));
};
