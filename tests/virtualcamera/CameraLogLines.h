#pragma once

// Records what the camera program's logger writes. The recorder replaces the
// logger's system-log sink once per test process, before any stream thread
// runs; each CameraLogLines starts from an empty record.

#include <chrono>
#include <string>
#include <vector>

namespace vcamtest {

class CameraLogLines {
public:
    CameraLogLines();
    ~CameraLogLines();

    std::vector<std::string> lines() const;
    int count(const std::string& line) const;
    int countStartingWith(const std::string& prefix) const;
    // Waits until `line` was written at least `times` times.
    bool waitFor(const std::string& line, int times = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    void clear();
};

} // namespace vcamtest
