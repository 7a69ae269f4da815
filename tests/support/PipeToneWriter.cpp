/*
 * Produces a sine tone and feeds it to a named pipe from a thread of its own. The constructor
 * opens the pipe and starts the thread only if that worked; the destructor stops it. The thread
 * and its owner share the atomic amplitude and stop flag.
 */
#include "support/PipeToneWriter.h"

#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <numbers>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

QString pipePath(const QString& name)
{
    static QTemporaryDir dir;
    return dir.filePath(name + QStringLiteral(".pipe"));
}

QString pipeSourceModule(const QString& name, int rate)
{
    return QStringLiteral("module-pipe-source source_name=%1 file=%2 format=s16le rate=%3 channels=1")
        .arg(name, pipePath(name))
        .arg(rate);
}

PipeToneWriter::PipeToneWriter(const QString& path, double hz, double amplitude, Format format, int rate)
    : amplitude(amplitude), hz_(hz), format_(format), rate_(rate)
{
    // Without blocking, opening a pipe for writing fails at once while nobody has it open for
    // reading, so the source must be loaded first.
    fd_ = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    if (fd_ >= 0)
        thread_ = std::thread([this] { run(); });
}

PipeToneWriter::~PipeToneWriter()
{
    // The thread is joined before the descriptor is closed, so it can't write to a closed or
    // reused one.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void PipeToneWriter::run()
{
    // 10 ms of samples: at 48000 Hz 480 of them, 960 bytes as S16 or 1920 as Float32.
    const int chunk = rate_ / 100;
    const std::size_t width = format_ == Format::S16 ? sizeof(std::int16_t) : sizeof(float);
    std::vector<char> bytes(std::size_t(chunk) * width);
    std::int64_t at = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
        const double a = amplitude;
        for (int i = 0; i < chunk; ++i, ++at) {
            const double v = a * std::sin(2 * std::numbers::pi * hz_ * double(at) / rate_);
            if (format_ == Format::S16)
                reinterpret_cast<std::int16_t*>(bytes.data())[i] = std::int16_t(v * 32767);
            else
                reinterpret_cast<float*>(bytes.data())[i] = float(v);
        }
        std::size_t done = 0;
        // A write may take only part of the chunk, so `done` moves on by what was accepted. The
        // 100 ms poll limit lets a full pipe still notice stop_.
        while (done < bytes.size() && !stop_) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const auto n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EAGAIN)
                return;
            done += n > 0 ? std::size_t(n) : 0;
        }
        // Steps from the planned time, not from now, so small delays don't add up.
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
}

} // namespace testsupport
