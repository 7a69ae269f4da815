#pragma once

#include <QString>

#include <atomic>
#include <thread>

namespace testsupport {

// Where the pipe of the source named `name` is made: a folder kept while the
// program runs.
QString pipePath(const QString& name);
// The sound server's module line of a mono 16-bit pipe source `name` at
// `rate`, reading pipePath(name).
QString pipeSourceModule(const QString& name, int rate = 48000);

// Writes a mono sine into a sound server's pipe source in real time, 10 ms
// at a time, as a live tone program does: a write waits while the pipe is
// full. The samples are signed 16-bit or 32-bit float, as the pipe was made.
class PipeToneWriter {
public:
    enum class Format { S16, Float32 };
    PipeToneWriter(const QString& path, double hz, double amplitude, Format format, int rate = 48000);
    ~PipeToneWriter();
    PipeToneWriter(const PipeToneWriter&) = delete;
    PipeToneWriter& operator=(const PipeToneWriter&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // 0 writes silence; may change while it runs.
    std::atomic<double> amplitude;

private:
    void run();

    double hz_;
    Format format_;
    int rate_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace testsupport
