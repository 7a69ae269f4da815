#include "room_device/StartedPrograms.h"

#include "virtualaudio/VirtualAudioDevices.h"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct Started {
    pid_t pid;
    std::string programName;
};

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<Started>& registry()
{
    static std::vector<Started> started;
    return started;
}

} // namespace

void StartedPrograms::add(pid_t pid, const QString& programName)
{
    if (pid <= 1)
        return;
    std::lock_guard lock(registryMutex());
    registry().push_back({pid, programName.toStdString()});
}

void StartedPrograms::stopAll(std::chrono::milliseconds grace)
{
    std::vector<Started> started;
    {
        std::lock_guard lock(registryMutex());
        started = std::exchange(registry(), {});
    }
    std::vector<pid_t> running;
    for (const Started& program : started)
        if (virtualaudio::runsProgram(program.pid, program.programName) &&
            std::find(running.begin(), running.end(), program.pid) == running.end())
            running.push_back(program.pid);
    stop(running, grace);
}

void StartedPrograms::stop(const std::vector<pid_t>& pids, std::chrono::milliseconds grace)
{
    for (const pid_t pid : pids)
        ::kill(pid, SIGTERM);
    const auto alive = [&pids] {
        return std::any_of(pids.begin(), pids.end(), [](pid_t pid) { return virtualaudio::processIsAlive(pid); });
    };
    constexpr auto step = std::chrono::milliseconds(20);
    bool killed = false;
    for (std::chrono::milliseconds waited{0}; alive(); waited += step) {
        if (!killed && waited >= grace) {
            for (const pid_t pid : pids)
                if (virtualaudio::processIsAlive(pid))
                    ::kill(pid, SIGKILL);
            killed = true;
        }
        if (waited >= 2 * grace)
            return;
        std::this_thread::sleep_for(step);
    }
}
