// Against a real v4l2loopback camera, where one is loaded with a "BYOM" card
// label: the program writes the published colour into it and a capture of the
// device reads it back as YUYV. Exits 77 (skipped) where there is none.

#include "../room_device/SurfaceTestFrames.h"

#include "com_yoq_virtualcamera_extension/V4l2LoopbackSink.h"
#include "room_device/SharedSurfacePublisher.h"
#include "support/ChildProcess.h"
#include "support/BuildTree.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Checks the whole path from a published frame to a captured one. A publisher puts a solid red
// 1920x1080 picture in shared memory, the camera program runs as a child and writes it to the
// loopback device, and the device is read back here as raw YUYV. The device is looked for first,
// since without one the run ends as skipped, not failed.
constexpr int kSkipped = 77;

int check()
{
    std::string error;
    auto probe = vcam::V4l2LoopbackSink::open(vcam::V4l2Io::system(), &error);
    if (!probe) {
        std::printf("skipped: %s\n", error.c_str());
        return kSkipped;
    }
    const std::string device = probe->devicePath();
    // Closes the probe's hold on the device so that the child program can open it for output; only
    // the path is kept.
    probe.reset();

    QTemporaryDir runtime;
    const std::string scope = "devcheck" + std::to_string(getpid());
    // Both variables must be set before the publisher and the child are created, so that the two
    // meet in the same private scope.
    setenv(surface::kScopeVariable, scope.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);

    SharedVideoOutputError publishError;
    auto publisher = SharedSurfacePublisher::create(30, &publishError);
    if (!publisher) {
        std::printf("FAIL: %s\n", publishError.description().toStdString().c_str());
        return 1;
    }
    // Pure red: YUYV 82 90 82 240.
    publisher->write(roomdevicetest::solidFrame(1920, 1080, 0xFFFF0000u), 1);
    publisher->publishState(1);

    // Starts as a failure, so a child that does not start leaves 1.
    int result = 1;
    {
        // The inner block ends the child before the publisher goes away.
        testsupport::ChildProcess program;
        if (!program.start(testsupport::builtFile(ZT_VCAM_PROGRAM), {QStringLiteral("--sink=v4l2")})) {
            std::printf("FAIL: the program did not start\n");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK);
            std::vector<std::uint8_t> frame(std::size_t(1920) * 1080 * 2);
            std::size_t got = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // A read may return part of a frame, so bytes add up until 1920 * 1080 * 2 = 4147200
            // have arrived. With nothing to read it polls for 100 ms at a time, and a failed open
            // skips the loop.
            while (fd >= 0 && got < frame.size() && std::chrono::steady_clock::now() < deadline) {
                const ssize_t n = read(fd, frame.data() + got, frame.size() - got);
                if (n > 0) {
                    got += std::size_t(n);
                } else {
                    pollfd p{fd, POLLIN, 0};
                    poll(&p, 1, 100);
                }
            }
            if (fd >= 0)
                close(fd);
            const bool red = got == frame.size() && frame[0] == 82 && frame[1] == 90 && frame[3] == 240;
            std::printf("%s: %zu bytes from %s, first YUYV %u %u %u %u\n", red ? "ok" : "FAIL", got, device.c_str(),
                        got >= 4 ? frame[0] : 0, got >= 4 ? frame[1] : 0, got >= 4 ? frame[2] : 0,
                        got >= 4 ? frame[3] : 0);
            result = red ? 0 : 1;
        }
    }
    publisher.reset();
    // A named shared memory object outlives its processes until it is unlinked.
    shm_unlink(("/" + surface::notificationName()).c_str());
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return check();
}
