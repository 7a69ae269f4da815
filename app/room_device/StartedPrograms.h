#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <sys/types.h>
#include <vector>

// The helper programs this process started: the sound bridge, which loads the
// virtual microphone and speaker into the sound server, and the camera
// program. They outlive the objects that started them (the room-device page
// goes with a sign-out) and are stopped when the application quits; should
// the application end any other way (SIGKILL, a crash), each gets SIGTERM
// from the kernel. Any thread, except start().
class StartedPrograms {
public:
    StartedPrograms() = delete;

    struct Launch {
        QString program;
        QStringList arguments;
        // Empty: this process's own.
        QString workingDirectory;
        // Where the program's error output goes (truncated); empty: nowhere.
        QString errorFile;
    };

    // Starts a program from an argument vector, its input and output on
    // /dev/null, in a session of its own, and records it. The kernel ends it
    // with SIGTERM when the starting thread ends, so call it on the GUI
    // thread, which lives as long as the process. 0, with the reason, when
    // it cannot start or the application is quitting.
    static pid_t start(const Launch& launch, QString* error = nullptr);
    // Whether `pid` (one of ours or not) still runs; a program of ours that
    // ended is reaped here.
    static bool isRunning(pid_t pid);

    // Records a program started as `pid` from a file of that name.
    static void add(pid_t pid, const QString& programName);
    // SIGTERM to every recorded program that still runs (a pid taken by
    // another program meanwhile is left alone), then waits until they have
    // ended: the bridge unloads its devices on the way out. SIGKILL to those
    // still running after `grace`, and no wait beyond twice that. Nothing
    // is started from then on.
    static void stopAll(std::chrono::milliseconds grace = std::chrono::seconds(3));
    // Whether stopAll() ran: the application is quitting.
    static bool isStopping();
    // The same for the processes given (already checked to run their program).
    static void stop(const std::vector<pid_t>& pids, std::chrono::milliseconds grace = std::chrono::seconds(3));
};
