/*
 * Keeps a virtual microphone and speaker available by running a bridge program. A check compares
 * the carried bridge with the running one; if a start is needed, a worker stops the old bridge,
 * the new one is started, a worker waits for its devices, and a timer then watches it and restarts
 * it after set delays. wanted_ holds what was last asked for and busy_ marks a step under way: a
 * request that arrives meanwhile starts no second step, and the continuation of the current one
 * acts on wanted_.
 */
#include "room_device/VirtualAudioDriverInstaller.h"

#include "core/AudioDevicesManager.h"
#include "core/Log.h"
#include "core/PulseAudioDeviceList.h"
#include "kit/AlertPresenter.h"
#include "kit/AlertWC.h"
#include "l10n/Localizer.h"
#include "room_device/ProgramVersion.h"
#include "room_device/StartedPrograms.h"
#include "runtime/Clock.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"
#include "virtualaudio/VirtualAudioDevices.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const QString kBridgeProgram = QString::fromLatin1(virtualaudio::kBridgeProgramName);

pid_t runningBridge()
{
    return virtualaudio::runningProgramPid(virtualaudio::bridgePidFilePath(), virtualaudio::kBridgeProgramName);
}

// Compares in blocks of 64 KB, so neither file is held in memory whole. A file that cannot be
// opened counts as different, which makes needsInstall() ask for a new start.
bool sameFileContents(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    while (true) {
        const QByteArray x = first.read(64 * 1024);
        const QByteArray y = second.read(64 * 1024);
        if (x != y)
            return false;
        // An empty read may also come from an error, so equal means that both files are really at
        // their end.
        if (x.isEmpty())
            return first.atEnd() && second.atEnd();
    }
}

void sleepFor(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Truncated at each start, so waitForBridge() reads only what the current bridge wrote.
QString bridgeErrorFile()
{
    return QString::fromStdString(virtualaudio::runtimeDirectory() + "/" + virtualaudio::scopedBridgeName() +
                                  ".stderr");
}

// Why a started bridge serves nothing: the key of the user's text, and what
// the bridge said (for the log).
struct BridgeFailure {
    const char* key;
    QString detail;
};

// The user's text of a failure, in the user's language; its detail is logged.
VirtualAudioDriverInstallError installError(const BridgeFailure& failure)
{
    if (!failure.detail.isEmpty())
        logError(QStringLiteral("虚拟音频桥接程序：") + failure.detail);
    return VirtualAudioDriverInstallError{l10n::text(QString::fromLatin1(failure.key))};
}

// Waits for the started bridge's devices. Worker thread.
std::optional<BridgeFailure> waitForBridge(pid_t pid, int readyTimeoutMs)
{
    // Counts the sleeps, not the time the looks take. With a timeout of 200 there are five looks,
    // at 0, 50, 100, 150 and 200; with 0 there is still one.
    for (int waited = 0; waited <= readyTimeoutMs; waited += 50) {
        const bool alive = StartedPrograms::isRunning(pid);
        // All three must hold: devices alone could be left over from an earlier bridge, and
        // another bridge could be the one found running.
        if (alive && runningBridge() == pid && VirtualAudioDriverInstaller::devicesPresent())
            return std::nullopt;
        if (!alive) {
            QFile errors(bridgeErrorFile());
            const QByteArray text = errors.open(QIODevice::ReadOnly) ? errors.readAll().trimmed() : QByteArray();
            // Only the last line is kept. With no output split() still yields one empty element,
            // so last() is valid and the detail is simply empty.
            return BridgeFailure{"va_bridge_ended", QString::fromUtf8(text.split('\n').last().trimmed())};
        }
        sleepFor(50);
    }
    return BridgeFailure{"va_devices_late", {}};
}

} // namespace

std::optional<VirtualAudioDriverInstaller::DriverIdentity>
VirtualAudioDriverInstaller::DriverIdentity::parse(const QByteArray& json, const QString& executablePath)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    DriverIdentity identity;
    // toString() gives an empty string for a missing key and for a value that is no string, so the
    // one test below catches both.
    identity.bundleIdentifier = object.value(QStringLiteral("id")).toString();
    identity.shortVersion = object.value(QStringLiteral("shortVersion")).toString();
    identity.buildVersion = object.value(QStringLiteral("buildVersion")).toString();
    identity.executablePath = executablePath;
    if (identity.bundleIdentifier.isEmpty() || identity.shortVersion.isEmpty() || identity.buildVersion.isEmpty() ||
        !QFileInfo(executablePath).isFile())
        return std::nullopt;
    return identity;
}

std::optional<VirtualAudioDriverInstaller::DriverIdentity>
VirtualAudioDriverInstaller::DriverIdentity::read(const QString& program)
{
    const auto version = readProgramVersion(program);
    if (!version)
        return std::nullopt;
    return parse(QJsonDocument(*version).toJson(QJsonDocument::Compact), program);
}

VirtualAudioDriverInstaller::Environment VirtualAudioDriverInstaller::systemEnvironment()
{
    Environment environment;
    environment.bridgePath = QCoreApplication::applicationDirPath() + QLatin1Char('/') + kBridgeProgram;
    environment.alerts = &AlertWC::shared();
    environment.addDeviceListener = [] { AudioDevicesManager::shared().addDeviceListener(); };
    return environment;
}

VirtualAudioDriverInstaller& VirtualAudioDriverInstaller::shared()
{
    // Kept for the process: the check is once per run.
    static auto* installer = new VirtualAudioDriverInstaller(systemEnvironment());
    return *installer;
}

// The one QObject made here is passed as the context of each worker and timer call.
VirtualAudioDriverInstaller::VirtualAudioDriverInstaller(Environment environment)
    : environment_(std::move(environment)), context_(std::make_unique<QObject>())
{
}

VirtualAudioDriverInstaller::~VirtualAudioDriverInstaller() = default;

// Walks both texts together, comparing runs of digits as numbers and other characters one by one.
// "1.10" is above "1.9" because the run "10" is longer than "9"; "1.02" equals "1.2"; "1.2" is
// below "1.2.1" because it ends first.
int VirtualAudioDriverInstaller::compareVersions(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // By value: leading zeros do not count, then the longer run is larger.
            QStringView runA = QStringView(a).mid(i, endA - i);
            QStringView runB = QStringView(b).mid(j, endB - j);
            // One digit is always left, so "000" becomes "0" and equals "0".
            while (runA.size() > 1 && runA.front() == QLatin1Char('0'))
                runA = runA.mid(1);
            while (runB.size() > 1 && runB.front() == QLatin1Char('0'))
                runB = runB.mid(1);
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            // Runs of equal length without leading zeros order as text just as they do as numbers,
            // so nothing is converted and a run of any length cannot overflow.
            if (const int c = runA.compare(runB); c != 0)
                return c < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

// The rules go from coarse to fine and the first difference decides. Versions count in one
// direction only: a running bridge newer than the carried one is kept.
bool VirtualAudioDriverInstaller::needsInstall(const std::optional<DriverIdentity>& source,
                                               const std::optional<DriverIdentity>& installed, bool devicesPresent)
{
    // A missing source identity also gives true: a carried bridge that does not answer the version
    // question is still tried.
    if (!installed || !devicesPresent || !source)
        return true;
    if (source->bundleIdentifier != installed->bundleIdentifier)
        return true;
    if (const int c = compareVersions(source->shortVersion, installed->shortVersion); c != 0)
        return c > 0;
    if (const int c = compareVersions(source->buildVersion, installed->buildVersion); c != 0)
        return c > 0;
    // The same version can be built twice; different contents then mean that the running bridge is
    // replaced.
    return !sameFileContents(source->executablePath, installed->executablePath);
}

std::optional<VirtualAudioDriverInstaller::DriverIdentity> VirtualAudioDriverInstaller::runningIdentity()
{
    const pid_t pid = runningBridge();
    if (pid <= 0)
        return std::nullopt;
    // This link leads to the file the process was started from, even if another file has since
    // taken its path, so the answer is that of the running build.
    return DriverIdentity::read(QStringLiteral("/proc/%1/exe").arg(pid));
}

bool VirtualAudioDriverInstaller::devicesPresent()
{
    // A fresh list for each call, as waitForBridge() polls for devices that are only just
    // appearing. Both names must be there; one device alone counts as absent.
    const PulseAudioDeviceList devices;
    const QString source = QString::fromStdString(virtualaudio::microphoneSourceName());
    const QString sink = QString::fromStdString(virtualaudio::speakerSinkName());
    const auto inputs = devices.inputDevices();
    const auto outputs = devices.outputDevices();
    return std::any_of(inputs.begin(), inputs.end(), [&](const AudioDevice& d) { return d.uid == source; }) &&
           std::any_of(outputs.begin(), outputs.end(), [&](const AudioDevice& d) { return d.uid == sink; });
}

void VirtualAudioDriverInstaller::installIfNeeded()
{
    // Set before the early return: if a removal is under way, its continuation sees the wish and
    // runs check().
    wanted_ = true;
    if (busy_ || (watched_ > 0 && StartedPrograms::isRunning(watched_)))
        return;
    check();
}

void VirtualAudioDriverInstaller::check()
{
    const bool first = !checked_;
    // Set before the outcome is known, so a missing bridge is reported at the first check and
    // later ones stay silent.
    checked_ = true;
    // Afresh: a bridge given up before may start again.
    restarts_ = 0;
    restart_.cancel();
    // Only the bridge carried beside the application is ever started.
    const QFileInfo bridge(environment_.bridgePath);
    if (environment_.bridgePath.isEmpty() || !bridge.isFile() || !bridge.isExecutable()) {
        if (first)
            showTip(l10n::text(QStringLiteral("no_driver")));
        return;
    }
    const QString source = bridge.absoluteFilePath();
    // Both identities are found by running the program and waiting for its answer, so the calling
    // thread blocks here meanwhile.
    if (!needsInstall(DriverIdentity::read(source), runningIdentity(), devicesPresent()))
        return;
    install(source);
}

void VirtualAudioDriverInstaller::removeDevices()
{
    wanted_ = false;
    // The timers go first: otherwise the end of the bridge would look like a failure and bring a
    // restart.
    watch_.cancel();
    restart_.cancel();
    isMicrophoneUnavailable.accept(false);
    // The step under way finds wanted_ false when it is done and calls this method again.
    if (busy_)
        return;
    // The pid is taken out here and handed to the worker by value, so the worker does not touch
    // the members.
    const pid_t watched = std::exchange(watched_, 0);
    busy_ = true;
    onWorker(
        [watched] {
            // Ours, or one a run before left: either serves nobody now.
            std::vector<pid_t> running;
            if (watched > 0 && StartedPrograms::isRunning(watched))
                running.push_back(watched);
            if (const pid_t other = runningBridge(); other > 0 && other != watched)
                running.push_back(other);
            // Stopped before the unloading below, so that the bridge can first take down its own
            // devices.
            if (!running.empty())
                StartedPrograms::stop(running);
            // A bridge that died left its devices behind.
            unloadDevices();
        },
        [this] {
            busy_ = false;
            if (StartedPrograms::isStopping())
                return;
            logInfo(QStringLiteral("虚拟麦克风和扬声器已移除。"));
            refreshDeviceLists();
            // An installIfNeeded() during the removal could only set wanted_; it is carried out
            // here.
            if (wanted_)
                check();
        });
}

void VirtualAudioDriverInstaller::onWorker(std::function<void()> work, std::function<void()> then)
{
    rt::onWorker(context_.get(), std::move(work), std::move(then));
}

void VirtualAudioDriverInstaller::install(QString source)
{
    // Kept for the restarts too, which start the same file without a new check.
    source_ = source;
    busy_ = true;
    // Another version running goes first; the start is on the GUI thread,
    // whose end the bridge's life is tied to.
    onWorker(
        [] {
            // On a worker because stop() can wait up to twice its grace, six seconds by default.
            if (const pid_t old = runningBridge())
                StartedPrograms::stop({old});
        },
        [this] {
            // Cleared before removeDevices() is called, which would otherwise turn back at its own
            // busy_ test.
            busy_ = false;
            if (!wanted_) {
                removeDevices();
                return;
            }
            startBridge(false);
        });
}

void VirtualAudioDriverInstaller::startBridge(bool restart)
{
    // install() has just cleared the flag, and a restart comes from a timer, so it is raised here
    // for both.
    busy_ = true;
    QString reason;
    const pid_t pid = StartedPrograms::start({source_, {}, {}, bridgeErrorFile()}, &reason);
    if (pid <= 0) {
        // Takes the same way as a late failure, with pid 0, so that flags, tips and retries are
        // handled in one place.
        bridgeStarted(0, restart, installError({"va_bridge_not_started", reason}));
        return;
    }
    const int timeoutMs = environment_.readyTimeoutMs;
    // Shared by the two closures: the worker fills it and the continuation reads it. std::function
    // needs closures that can be copied, which a shared pointer allows.
    auto failure = std::make_shared<std::optional<BridgeFailure>>();
    onWorker([pid, timeoutMs, failure] { *failure = waitForBridge(pid, timeoutMs); },
             [this, pid, restart, failure] {
                 // The worker hands back only a key and a detail; the user's text is looked up and
                 // the detail logged here.
                 bridgeStarted(pid, restart,
                               *failure ? std::optional(installError(**failure)) : std::nullopt);
             });
}

void VirtualAudioDriverInstaller::bridgeStarted(pid_t pid, bool restart,
                                                const std::optional<VirtualAudioDriverInstallError>& error)
{
    busy_ = false;
    if (StartedPrograms::isStopping())
        return;
    // Taken away while it started: it goes again.
    if (!wanted_) {
        // Gives removeDevices() the pid to stop, even if the bridge never got as far as being
        // found by runningBridge(). With pid 0 there is nothing to stop.
        watched_ = pid;
        removeDevices();
        return;
    }
    // A first start tells the user how it went; a successful restart is only logged.
    if (!restart) {
        finishInstall(error);
    } else if (!error) {
        logInfo(QStringLiteral("虚拟音频桥接程序已重新启动。"));
        refreshDeviceLists();
    }
    if (error) {
        // A failed restart counts as one more end and uses up the next delay. A failed first start
        // is not retried.
        if (restart)
            bridgeEnded(error->localizedDescription);
        return;
    }
    watched_ = pid;
    watchedSince_ = rt::monotonicNow();
    isMicrophoneUnavailable.accept(false);
    watch_.cancel();
    // Just seen running: the first look is one interval on.
    watch_ = rt::every(environment_.watchInterval, context_.get(), [this] { checkBridge(); },
                       environment_.watchInterval);
}

void VirtualAudioDriverInstaller::checkBridge()
{
    if (StartedPrograms::isStopping()) {
        watch_.cancel();
        return;
    }
    if (StartedPrograms::isRunning(watched_)) {
        // Up long enough: the next end starts the back-off afresh.
        if (rt::monotonicNow() - watchedSince_ >= environment_.stableAfter)
            restarts_ = 0;
        return;
    }
    // The watch ends with the bridge it belonged to; bridgeStarted() sets up a new one if a
    // restart succeeds.
    watch_.cancel();
    watched_ = 0;
    bridgeEnded(l10n::text(QStringLiteral("va_bridge_ended")));
}

void VirtualAudioDriverInstaller::bridgeEnded(const QString& reason)
{
    // Stays true through the delays and failed restarts, until a restart succeeds or the devices
    // are removed.
    isMicrophoneUnavailable.accept(true);
    // With three delays there are three restarts, and the fourth end in a row gives up. After that
    // only a new check() starts the bridge, as it sets the count back to 0.
    if (restarts_ >= int(environment_.restartDelays.size())) {
        // It cannot be kept running: its devices go with it.
        logError(QStringLiteral("虚拟音频桥接程序无法重新启动：") + reason);
        onWorker([] { unloadDevices(); }, [] {});
        showTip(l10n::text(QStringLiteral("build_driver_fail")) + reason);
        return;
    }
    // The count is raised after it is used as the index, so the first end takes the first delay.
    const rt::Millis delay = environment_.restartDelays[std::size_t(restarts_++)];
    logInfo(QStringLiteral("虚拟音频桥接程序已退出：") + reason + QStringLiteral("；") +
            QString::number(delay.count()) + QStringLiteral(" 毫秒后重新启动。"));
    restart_ = rt::after(delay, context_.get(), [this] { startBridge(true); });
}

void VirtualAudioDriverInstaller::unloadDevices()
{
    // This scope's devices only: another demo's on the same sound server are its own.
    PulseAudioDeviceList().unloadDeviceModules({QString::fromStdString(virtualaudio::microphoneSourceName())},
                                               {QString::fromStdString(virtualaudio::speakerSinkName())});
}

void VirtualAudioDriverInstaller::unloadDevicesOfDeadBridge()
{
    // Cancelled whatever follows, so that no restart brings the devices back. The unloading itself
    // runs on the calling thread.
    watch_.cancel();
    restart_.cancel();
    // Does nothing if no start was ever prepared here, or while a bridge still runs and its
    // devices are in use.
    if (source_.isEmpty() || runningBridge() > 0)
        return;
    unloadDevices();
}

void VirtualAudioDriverInstaller::finishInstall(const std::optional<VirtualAudioDriverInstallError>& error)
{
    if (error) {
        showTip(l10n::text(QStringLiteral("build_driver_fail")) + error->localizedDescription);
        return;
    }
    // Ready is news once a run; the devices coming back later are not.
    if (!toldReady_)
        showTip(l10n::text(QStringLiteral("build_driver")));
    toldReady_ = true;
    refreshDeviceLists();
}

void VirtualAudioDriverInstaller::refreshDeviceLists()
{
    // The device lists are read again once the sound server has settled.
    auto listener = environment_.addDeviceListener;
    // Works on a copy of the listener, which may be empty; the notice is posted either way.
    rt::after(std::chrono::milliseconds(1500), context_.get(), [listener] {
        if (listener)
            listener();
        rt::NotificationCenter::defaultCenter().post(audioDeviceListDidChange);
    });
    // A second notice, without the listener, for devices that show up after the first.
    rt::after(std::chrono::milliseconds(3000), context_.get(),
              [] { rt::NotificationCenter::defaultCenter().post(audioDeviceListDidChange); });
}

void VirtualAudioDriverInstaller::showTip(const QString& message)
{
    // Without a presenter the installer works the same but shows nothing, and a blank text opens
    // no alert.
    if (message.trimmed().isEmpty() || !environment_.alerts)
        return;
    environment_.alerts->showTipsAlert(std::nullopt, message, l10n::text(QStringLiteral("know_title")), QString(),
                                       QString(), std::nullopt, std::nullopt, false, 3, 400.0);
}
