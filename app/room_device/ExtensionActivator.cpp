/*
 * Finds extension folders by their manifest and brings the requested program into operation. Each
 * submitted request gets a Run, which moves from lookup to an optional replacement, a start and a
 * watch phase, driven by one timer and one stored step instead of blocking. The runs share the
 * activator's retry delay and earliest next start, so several requests together cannot start
 * programs faster than one could. A run ends by success, failure or cancellation, and is then
 * deleted from the event loop. The handlers of a cancelled request are not called for its
 * cancellation.
 */
#include "room_device/ExtensionActivator.h"

#include "room_device/ProgramVersion.h"
#include "room_device/StartedPrograms.h"

#include "virtualaudio/VirtualAudioDevices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <utility>

namespace {

const QString kExtensionSuffix = QStringLiteral(".systemextension");
const QString kManifestName = QStringLiteral("manifest.json");
// What the camera program writes to its error output when no loopback device
// takes its frames: the device is the user's to add.
const QByteArray kNoDeviceMark = QByteArrayLiteral("No writable v4l2loopback device");

QString programName(const QString& path) { return QFileInfo(path).fileName(); }

// The callers take zero or less as "not running".
pid_t runningPid(const QString& extensionIdentifier, const QString& executablePath)
{
    return virtualaudio::runningProgramPid(ExtensionActivator::pidFilePath(extensionIdentifier).toStdString(),
                                           programName(executablePath).toStdString());
}

bool isAlive(pid_t pid) { return StartedPrograms::isRunning(pid); }

// The versions a running program reports through its own "--version".
ExtensionProperties runningProperties(pid_t pid)
{
    // The link in /proc leads to the file the process was started from, even if a newer one now
    // lies at that path. When the version cannot be read both strings stay empty, which differs
    // from a manifest that names its versions and so leads to a replacement.
    ExtensionProperties properties;
    properties.enabled = true;
    if (const auto version = readProgramVersion(QStringLiteral("/proc/%1/exe").arg(pid))) {
        properties.shortVersion = version->value(QStringLiteral("shortVersion")).toString();
        properties.bundleVersion = version->value(QStringLiteral("buildVersion")).toString();
    }
    return properties;
}

ExtensionProperties propertiesOf(const EmbeddedExtension& extension)
{
    ExtensionProperties properties;
    properties.shortVersion = extension.shortVersion;
    properties.bundleVersion = extension.bundleVersion;
    return properties;
}

} // namespace

const QString ExtensionActivationError::domain = QStringLiteral("ExtensionActivatorErrorDomain");

ExtensionActivationRequest::ExtensionActivationRequest(QString extensionIdentifier)
    : identifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      extensionIdentifier(std::move(extensionIdentifier))
{
}

// One request on its way: find, replace, start, watch.
class ExtensionActivator::Run : public QObject {
public:
    Run(ExtensionActivator& owner, std::shared_ptr<ExtensionActivationRequest> request)
        : owner_(owner), request_(std::move(request))
    {
    }
    ~Run() override { timer_.cancel(); }

    const std::shared_ptr<ExtensionActivationRequest>& request() const { return request_; }

    // No step runs and nothing is reported any more.
    void cancel()
    {
        // A second cancel must not queue the removal again.
        if (std::exchange(cancelled_, true))
            return;
        timer_.cancel();
        step_ = nullptr;
        end();
    }

    void begin()
    {
        // The request may have been cancelled between its submission and this queued call.
        if (cancelled_)
            return;
        const auto extension = findExtension();
        if (!extension) {
            fail(ExtensionActivationError::extensionNotFound,
                 QStringLiteral("没有找到扩展 ") + request_->extensionIdentifier);
            return;
        }
        extension_ = *extension;
        const pid_t existing = runningPid(request_->extensionIdentifier, extension_.executablePath);
        if (existing <= 0) {
            start();
            return;
        }
        const ExtensionProperties running = runningProperties(existing);
        // Both versions must match. The running program is then kept and the request succeeds
        // without a start.
        if (running.shortVersion == extension_.shortVersion && running.bundleVersion == extension_.bundleVersion) {
            succeed();
            return;
        }
        // Without a handler the running program is replaced; a handler is asked with the running
        // version first and the embedded one second.
        const auto action = request_->actionForReplacingExtension
                                ? request_->actionForReplacingExtension(running, propertiesOf(extension_))
                                : ExtensionActivationRequest::ReplacementAction::replace;
        if (action != ExtensionActivationRequest::ReplacementAction::replace) {
            fail(ExtensionActivationError::requestCanceled, QStringLiteral("已取消替换正在运行的扩展。"));
            return;
        }
        replace(existing);
    }

private:
    std::optional<EmbeddedExtension> findExtension() const
    {
        // The first folder with the wanted identifier and an executable program wins. A match
        // whose program is missing or not executable is passed over, so a later folder can still
        // serve.
        for (const QString& path : owner_.embeddedExtensionPaths()) {
            const auto extension = ExtensionActivator::readExtension(path);
            if (extension && extension->bundleIdentifier == request_->extensionIdentifier) {
                const QFileInfo program(extension->executablePath);
                if (program.isFile() && program.isExecutable())
                    return extension;
            }
        }
        return std::nullopt;
    }

    // Asks the old program to end and starts the new one only when the old process is gone, so the
    // two do not run side by side. With a stop timeout of 3 s, the first poll after 3 s sends
    // SIGKILL, once; polling then goes on until the process has disappeared.
    void replace(pid_t pid)
    {
        ::kill(pid, SIGTERM);
        const auto deadline = rt::monotonicNow() + owner_.options_.stopTimeout;
        poll([this, pid, deadline] {
            if (!isAlive(pid)) {
                start();
                return;
            }
            if (!killed_ && rt::monotonicNow() > deadline) {
                ::kill(pid, SIGKILL);
                killed_ = true;
            }
            schedule(owner_.options_.pollInterval);
        });
    }

    void start()
    {
        // One start per wait, whichever request asks.
        const auto wait = owner_.nextStartAllowed() - rt::monotonicNow();
        // Too early: wait and come back through start(), which checks again because another run
        // may have taken the turn meanwhile. The wait is rounded up, so 0.4 ms becomes 1 ms and
        // not a timer of zero that would fire too soon.
        if (wait > rt::SteadyTime::duration::zero()) {
            poll([this] { start(); }, std::chrono::ceil<std::chrono::milliseconds>(wait));
            return;
        }
        // The turn is taken before the program is launched, so a launch that fails also delays the
        // next one.
        owner_.nextStartAllowed_ = rt::monotonicNow() + owner_.retryDelay_;
        const QString runtime = QString::fromStdString(virtualaudio::runtimeDirectory());
        errorFile_ = runtime + QLatin1Char('/') + request_->extensionIdentifier + QStringLiteral(".stderr");
        QString error;
        // Ours: it ends when the application does, however that happens.
        const pid_t pid = StartedPrograms::start(
            {extension_.executablePath, owner_.options_.programArguments, extension_.path, errorFile_}, &error);
        if (pid <= 0) {
            fail(ExtensionActivationError::unknown,
                 QStringLiteral("无法启动扩展程序 ") + extension_.executablePath + QStringLiteral("：") + error);
            return;
        }
        started_ = pid;
        // Ended processes are dropped first, as the system may give their numbers to unrelated
        // programs.
        std::erase_if(owner_.startedPids_, [](pid_t p) { return !isAlive(p); });
        owner_.startedPids_.push_back(pid);
        const auto deadline = rt::monotonicNow() + owner_.options_.startTimeout;
        poll([this, deadline] { watch(deadline); });
    }

    // Decides by two facts: whether the pid lookup finds a running program, and whether the
    // process started here is alive. Found, and either ours or ours has ended: success. Ours alive
    // but not found: poll on. Ours ended and none found: its error output tells why.
    void watch(rt::SteadyTime deadline)
    {
        const pid_t running = runningPid(request_->extensionIdentifier, extension_.executablePath);
        if (running > 0 && (running == started_ || !isAlive(started_))) {
            // Ours, or another request's start that ours gave way to.
            succeed();
            return;
        }
        if (isAlive(started_)) {
            // A program still alive at the deadline counts as started, even if the pid lookup has
            // not found it.
            if (rt::monotonicNow() > deadline)
                succeed();
            else
                schedule(owner_.options_.pollInterval);
            return;
        }
        QFile errors(errorFile_);
        const QByteArray text = errors.open(QIODevice::ReadOnly) ? errors.readAll() : QByteArray();
        if (text.contains(kNoDeviceMark)) {
            // Raises the delay for the starts after the next one; the next start's time was
            // already fixed when this program was launched.
            owner_.startFoundNoDevice();
            // The restarts may go on for long, but the user is asked once per request.
            if (!approvalReported_) {
                approvalReported_ = true;
                if (request_->needsUserApproval)
                    request_->needsUserApproval();
            }
            // Not a failure: the run keeps trying until a device appears or the request is
            // cancelled. start() sees to the wait.
            start();
            return;
        }
        QString reason;
        // The last line of the output becomes the reason. Splitting empty output still gives one
        // empty line, hence the check of its content as well.
        const QList<QByteArray> lines = text.trimmed().split('\n');
        reason = lines.isEmpty() || lines.last().trimmed().isEmpty() ? QStringLiteral("扩展程序启动后立即退出。")
                                                                     : QString::fromUtf8(lines.last().trimmed());
        fail(ExtensionActivationError::unknown, reason);
    }

    // Also reached when a matching program was already running. The pid kept is zero if that
    // program was not started by this activator; if the lookup finds none, the process started
    // here is kept while it lives.
    void succeed()
    {
        owner_.startRan();
        // Watched from now on when it is one of ours.
        const pid_t running = runningPid(request_->extensionIdentifier, extension_.executablePath);
        const auto& ours = owner_.startedPids_;
        if (running > 0)
            owner_.lastStarted_ = std::find(ours.begin(), ours.end(), running) != ours.end() ? running : 0;
        else
            owner_.lastStarted_ = started_ > 0 && isAlive(started_) ? started_ : 0;
        ExtensionProperties properties = propertiesOf(extension_);
        // Looked up anew, so a start accepted only because its deadline passed can be reported
        // with enabled false.
        properties.enabled = runningPid(request_->extensionIdentifier, extension_.executablePath) > 0;
        auto request = request_;
        if (request->foundProperties)
            request->foundProperties({properties});
        if (request->didFinishWithResult)
            request->didFinishWithResult(0);
        end();
    }

    void fail(int code, const QString& description)
    {
        auto request = request_;
        if (request->didFailWithError)
            request->didFailWithError(ExtensionActivationError{code, description});
        end();
    }

    // The removal waits for the event loop because the callers are still inside this object's
    // methods, often within its own timer callback. If the activator is gone by then, the runs
    // went with it.
    void end()
    {
        // Deletes this run: nothing may follow.
        QTimer::singleShot(0, &owner_, [owner = QPointer<ExtensionActivator>(&owner_), self = this] {
            if (owner)
                owner->finished(self);
        });
    }

    // Sets the step for the timer. A step runs once per schedule() call, so one that wants another
    // round must schedule itself again.
    void poll(std::function<void()> step, std::chrono::milliseconds delay)
    {
        step_ = std::move(step);
        schedule(delay);
    }
    void poll(std::function<void()> step) { poll(std::move(step), owner_.options_.pollInterval); }
    void schedule(std::chrono::milliseconds delay)
    {
        // At most one timer is pending per run; a new schedule replaces the old one.
        timer_.cancel();
        if (cancelled_)
            return;
        timer_ = rt::after(delay, this, [this] {
            // A copy: the step may install the next one.
            const auto step = step_;
            if (step)
                step();
        });
    }

    ExtensionActivator& owner_;
    std::shared_ptr<ExtensionActivationRequest> request_;
    EmbeddedExtension extension_;
    QString errorFile_;
    pid_t started_ = 0;
    bool approvalReported_ = false;
    bool killed_ = false;
    bool cancelled_ = false;
    rt::TimerHandle timer_;
    std::function<void()> step_;
};

ExtensionActivator::Options ExtensionActivator::defaultOptions()
{
    Options options;
    options.extensionsFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/SystemExtensions");
    return options;
}

ExtensionActivator::ExtensionActivator(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), retryDelay_(options_.retryInterval)
{
}

ExtensionActivator::~ExtensionActivator() = default;

// The folder is listed unsorted, so the order of the paths must not be relied on. A missing folder
// gives an empty list.
QStringList ExtensionActivator::embeddedExtensionPaths() const
{
    QStringList paths;
    const QDir folder(options_.extensionsFolder);
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& entry : entries) {
        if (entry.endsWith(kExtensionSuffix) && entry.size() > kExtensionSuffix.size())
            paths << folder.filePath(entry);
    }
    return paths;
}

std::optional<EmbeddedExtension> ExtensionActivator::readExtension(const QString& path)
{
    QFile file(path + QLatin1Char('/') + kManifestName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 65536 bytes; a longer manifest is cut off there and then normally fails to
    // parse, which gives no extension.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024));
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // The identifier and the executable are required below; missing versions are accepted and stay
    // empty strings.
    EmbeddedExtension extension;
    extension.path = path;
    extension.bundleIdentifier = object.value(QStringLiteral("id")).toString();
    extension.shortVersion = object.value(QStringLiteral("shortVersion")).toString();
    extension.bundleVersion = object.value(QStringLiteral("buildVersion")).toString();
    const QString executable = object.value(QStringLiteral("executable")).toString();
    // A plain file name: the manifest never points outside its folder.
    if (extension.bundleIdentifier.isEmpty() || executable.isEmpty() || executable.contains(QLatin1Char('/')) ||
        executable == QLatin1String(".") || executable == QLatin1String(".."))
        return std::nullopt;
    extension.executablePath = path + QLatin1Char('/') + executable;
    return extension;
}

std::shared_ptr<ExtensionActivationRequest> ExtensionActivator::activationRequest(const QString& extensionIdentifier)
{
    return std::make_shared<ExtensionActivationRequest>(extensionIdentifier);
}

void ExtensionActivator::submitRequest(const std::shared_ptr<ExtensionActivationRequest>& request)
{
    runs_.push_back(std::make_unique<Run>(*this, request));
    // Reports come from the event loop, never from inside the submission.
    Run* run = runs_.back().get();
    // The run is the timer's context object, so a run deleted before its turn is not begun.
    QTimer::singleShot(0, run, [run] { run->begin(); });
}

QString ExtensionActivator::pidFilePath(const QString& extensionIdentifier)
{
    return QString::fromStdString(virtualaudio::pidFilePath(extensionIdentifier.toStdString()));
}

// Cancels every run of this request, should it have been submitted more than once. A run's removal
// is queued, so the list does not change during the loop.
void ExtensionActivator::cancel(const std::shared_ptr<ExtensionActivationRequest>& request)
{
    for (const auto& run : runs_)
        if (run->request() == request)
            run->cancel();
}

// Doubles the delay up to the maximum. With an interval of 1 s and a maximum of 8 s, the gaps
// between starts are 1, 2, 4, 8 and again 8 s, since a start books its gap before its outcome is
// known. A maximum below the interval is ignored, so the delay never falls under the interval.
void ExtensionActivator::startFoundNoDevice()
{
    retryDelay_ = std::min(retryDelay_ * 2, std::max(options_.maximumRetryInterval, options_.retryInterval));
}

// Back to the shortest delay, and the booked wait is lifted: the next start may happen at once.
void ExtensionActivator::startRan()
{
    retryDelay_ = options_.retryInterval;
    nextStartAllowed_ = {};
}

// Erasing the owning pointer deletes the run. A run already removed matches nothing.
void ExtensionActivator::finished(Run* run)
{
    std::erase_if(runs_, [run](const std::unique_ptr<Run>& r) { return r.get() == run; });
}
