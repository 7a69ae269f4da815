// Stands in for the application in tests: starts the sound bridge and the
// camera program as the application does (the installer and the activator),
// prints "READY <bridge pid> <camera pid>" once both run, and runs until it
// is ended.
//   companion-parent BRIDGE EXTENSIONS_FOLDER [CAMERA ARGUMENT...]

#include "room_device/ExtensionActivator.h"
#include "room_device/VirtualAudioDriverInstaller.h"
#include "runtime/Clock.h"
#include "virtualaudio/VirtualAudioDevices.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: companion-parent BRIDGE EXTENSIONS_FOLDER [CAMERA ARGUMENT...]\n", stderr);
        return 2;
    }
    VirtualAudioDriverInstaller installer({args[1], nullptr, {}, 20000});
    installer.installIfNeeded();
    ExtensionActivator::Options options;
    options.extensionsFolder = args[2];
    options.programArguments = args.mid(3);
    ExtensionActivator activator(options);
    activator.submitRequest(ExtensionActivator::activationRequest(QStringLiteral("com.yoq.virtualcamera.extension")));
    bool ready = false;
    rt::every(std::chrono::milliseconds(100), &app, [&] {
        const pid_t bridge = virtualaudio::runningProgramPid(
            virtualaudio::bridgePidFilePath(), virtualaudio::kBridgeProgramName);
        const pid_t camera = activator.startedProgram();
        if (ready || bridge <= 0 || camera <= 0 || !VirtualAudioDriverInstaller::devicesPresent())
            return;
        ready = true;
        std::printf("READY %d %d\n", int(bridge), int(camera));
        std::fflush(stdout);
    });
    return app.exec();
}
