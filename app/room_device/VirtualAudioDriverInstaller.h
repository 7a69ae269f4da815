#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include "runtime/Clock.h"
#include "runtime/Subjects.h"

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

class AlertPresenter;
class QObject;

// The failure of an installation, with its text for the user.
struct VirtualAudioDriverInstallError {
    QString localizedDescription;
};

// Sets up the virtual microphone and speaker of room-device media: the bridge
// program beside the application, which loads this user's sound-server
// devices and serves them from the PCM rings. No root and no shell: the
// bridge is started from an argument vector, and the one started here ends
// when the application ends (StartedPrograms), unloading its devices.
//
// The devices are there while room devices are in use: installIfNeeded()
// brings them, removeDevices() takes them away, so that nothing that plays
// or captures keeps a device nobody feeds. A bridge started here is
// watched: one that ends is started again after a growing delay; when it
// cannot be, its devices are unloaded and the user is told, until the next
// installIfNeeded() tries afresh. The application has one installer
// (shared()), used on the GUI thread; the waits run on worker threads.
class VirtualAudioDriverInstaller {
public:
    // What a bridge program says of itself through "--version".
    struct DriverIdentity {
        QString bundleIdentifier;
        QString shortVersion;
        QString buildVersion;
        QString executablePath;

        // The identity of a program; none when it cannot run or a field is
        // missing or empty.
        static std::optional<DriverIdentity> read(const QString& program);
        // From the program's answer; the program file is `executablePath`.
        static std::optional<DriverIdentity> parse(const QByteArray& json, const QString& executablePath);
    };

    struct Environment {
        // The carried bridge: beside the application.
        QString bridgePath;
        AlertPresenter* alerts = nullptr;
        // Re-registers the audio-device watcher's listener.
        std::function<void()> addDeviceListener;
        // How long a started bridge may take to show its devices.
        int readyTimeoutMs = 5000;
        // How often the started bridge is looked at.
        rt::Millis watchInterval{500};
        // The waits before the restarts of a bridge that keeps ending; one
        // more end and it is given up.
        std::vector<rt::Millis> restartDelays{rt::Millis(1000), rt::Millis(2000), rt::Millis(4000)};
        // A bridge up this long starts the waits afresh when it ends.
        rt::Millis stableAfter{30000};
    };

    static Environment systemEnvironment();
    // The application's installer, on the system environment.
    static VirtualAudioDriverInstaller& shared();

    explicit VirtualAudioDriverInstaller(Environment environment);
    ~VirtualAudioDriverInstaller();
    VirtualAudioDriverInstaller(const VirtualAudioDriverInstaller&) = delete;
    VirtualAudioDriverInstaller& operator=(const VirtualAudioDriverInstaller&) = delete;

    // Checks and, when needed, starts the bridge (again after a stop or a
    // bridge given up); nothing while it runs. The outcome is told the
    // first time; later only a failure is.
    void installIfNeeded();
    bool hasChecked() const { return checked_; }
    // Stops the bridge (its devices go with it) and its watch; an
    // installIfNeeded() meanwhile starts it again once it has stopped.
    void removeDevices();

    // True while the bridge started here has ended and is not back.
    const rx::Relay<bool> isMicrophoneUnavailable{false};
    // At quit, once the started programs have stopped: the devices of a
    // bridge started here that ended without unloading them are unloaded.
    void unloadDevicesOfDeadBridge();

    // Whether the carried bridge should replace what runs: nothing runs (or
    // it cannot say who it is), its devices are missing, another identity,
    // a later carried version (digit runs as numbers, never a downgrade), or
    // equal versions with executables that differ in a byte.
    static bool needsInstall(const std::optional<DriverIdentity>& source,
                             const std::optional<DriverIdentity>& installed, bool devicesPresent);
    // -1, 0 or 1, comparing digit runs by their value.
    static int compareVersions(const QString& a, const QString& b);

    // The running bridge's identity (its program read through /proc); none
    // when no bridge runs.
    static std::optional<DriverIdentity> runningIdentity();
    // Whether the sound server has both devices.
    static bool devicesPresent();

private:
    void install(QString source);
    void startBridge(bool restart);
    void bridgeStarted(pid_t pid, bool restart, const std::optional<VirtualAudioDriverInstallError>& error);
    void checkBridge();
    void bridgeEnded(const QString& reason);
    static void unloadDevices();
    void onWorker(std::function<void()> work, std::function<void()> then);
    void finishInstall(const std::optional<VirtualAudioDriverInstallError>& error);
    void refreshDeviceLists();
    void showTip(const QString& message);

    void check();

    Environment environment_;
    bool checked_ = false;
    // The devices are asked for (installIfNeeded since the last removeDevices).
    bool wanted_ = false;
    // A start or a stop is under way; `wanted_` decides what follows it.
    bool busy_ = false;
    bool toldReady_ = false;
    QString source_;
    pid_t watched_ = 0;
    rt::SteadyTime watchedSince_{};
    int restarts_ = 0;
    rt::TimerHandle watch_;
    rt::TimerHandle restart_;
    // GUI-thread anchor of the results and the delayed refreshes.
    std::unique_ptr<QObject> context_;
};
