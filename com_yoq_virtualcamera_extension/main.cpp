// The virtual-camera program: shows the room device's video, which the
// application publishes in a shared surface, as a camera (a v4l2loopback
// device), or writes it to a file or FIFO.

#include "com_yoq_virtualcamera_extension/CameraLog.h"
#include "com_yoq_virtualcamera_extension/FileFrameSink.h"
#include "com_yoq_virtualcamera_extension/SingleInstance.h"
#include "com_yoq_virtualcamera_extension/V4l2LoopbackSink.h"
#include "com_yoq_virtualcamera_extension/VirtualCameraProviderSource.h"
#include "com_yoq_virtualcamera_extension/VirtualCameraStreamSource.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>

namespace {

// Separate statuses let whoever starts the program tell bad arguments (2) from another running
// instance (3) and from a real failure (1) without parsing stderr.
enum ExitCode { exitOk = 0, exitFatal = 1, exitUsage = 2, exitAlreadyRunning = 3 };

// The sink of --sink=none: frames are made and dropped.
class DiscardingSink final : public vcam::FrameSink {
public:
    void sendSampleBuffer(const vcam::SampleBuffer&) override {}
};

// Hands the code back instead of calling exit, so main returns normally and its locals are
// destroyed. The message is passed as an argument, not as the format, so a percent sign in it
// prints as it stands.
int fatal(const std::string& message, int code)
{
    vcam::cameraLog().error("{}", message);
    std::fprintf(stderr, "%s\n", message.c_str());
    return code;
}

void printVersion()
{
    const QJsonObject version{{QStringLiteral("id"), QString::fromLatin1(vcam::kExtensionIdentifier)},
                              {QStringLiteral("shortVersion"), QStringLiteral(ZT_VCAM_SHORT_VERSION)},
                              {QStringLiteral("buildVersion"), QStringLiteral(ZT_VCAM_BUILD_VERSION)}};
    std::printf("%s\n", QJsonDocument(version).toJson(QJsonDocument::Compact).constData());
}

const char* kUsage = "usage: com.yoq.virtualcamera.extension [--version] [--sink=v4l2|file:<path>|none]\n";

} // namespace

int main(int argc, char** argv)
{
    std::string sinkSpec = "v4l2";
    // Arguments are taken left to right: a later --sink replaces an earlier one, and --version
    // ends the run at once, before the instance lock is tried.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version") {
            printVersion();
            return exitOk;
        }
        if (arg.rfind("--sink=", 0) == 0) {
            sinkSpec = arg.substr(7);
            continue;
        }
        std::fputs(kUsage, stderr);
        return exitUsage;
    }
    // A bare "file:" is 5 characters long and names no path, so it falls through to the usage
    // message.
    const bool toFile = sinkSpec.rfind("file:", 0) == 0 && sinkSpec.size() > 5;
    if (sinkSpec != "v4l2" && sinkSpec != "none" && !toFile) {
        std::fputs(kUsage, stderr);
        return exitUsage;
    }

    vcam::SingleInstance instance;
    pid_t holder = 0;
    std::string error;
    // A failed acquire has two meanings: with error text the lock itself could not be taken,
    // without it another process holds the lock and holder is its pid.
    if (!instance.acquire(vcam::SingleInstance::defaultPath(), &holder, &error)) {
        if (!error.empty())
            return fatal("Unable to take the instance lock: " + error, exitFatal);
        return fatal("Another instance is already running (pid " + std::to_string(holder) + ").",
                     exitAlreadyRunning);
    }

    // Stop signals are taken by this thread alone, through sigwait; the
    // threads made below inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, writing to a FIFO whose reader has gone returns an error instead of
    // killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<vcam::FrameSink> sink;
    // A non-owning view of the file sink, taken before ownership moves into sink; it stays null
    // for the other sinks.
    vcam::FileFrameSink* fileSink = nullptr;
    if (sinkSpec == "none") {
        sink = std::make_unique<DiscardingSink>();
    } else if (toFile) {
        auto file = vcam::FileFrameSink::open(sinkSpec.substr(5), &error);
        fileSink = file.get();
        sink = std::move(file);
    } else {
        sink = vcam::V4l2LoopbackSink::open(vcam::V4l2Io::system(), &error);
    }
    if (!sink)
        return fatal("Failed to add the virtual camera device: " + error, exitFatal);
    instance.announce();

    // Declared after sink, which it is built on, so it is destroyed first.
    vcam::VirtualCameraProviderSource provider(*sink);
    // The program's own output counts as the one streaming client.
    const std::string client = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    provider.connectClient(client);
    auto& stream = provider.deviceSource().streamSource();
    stream.startStream();

    int received = 0;
    // A stop signal that came during start-up was blocked and is still pending, so this returns at
    // once for it.
    sigwait(&stopSignals, &received);

    if (fileSink)
        fileSink->interrupt();
    stream.stopStream();
    provider.disconnectClient(client);
    return exitOk;
}
