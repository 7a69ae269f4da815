#pragma once

#include "runtime/Clock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// One embedded extension: a folder ending ".systemextension" holding its
// program and "manifest.json" ({"id", "shortVersion", "buildVersion",
// "executable"}, the program's file name inside the folder).
struct EmbeddedExtension {
    QString path;
    QString bundleIdentifier;
    QString shortVersion;
    QString bundleVersion;
    QString executablePath;
};

// What is known of an extension's program: its versions and whether it runs.
struct ExtensionProperties {
    QString shortVersion;
    QString bundleVersion;
    bool enabled = false;
    bool awaitingUserApproval = false;
    bool uninstalling = false;
};

struct ExtensionActivationError {
    enum Code {
        unknown = 1,
        unsupportedParentBundleLocation = 3,
        extensionNotFound = 4,
        requestCanceled = 11,
        authorizationRequired = 13,
    };
    static const QString domain; // "ExtensionActivatorErrorDomain"

    int code = unknown;
    QString localizedDescription;
};

// One activation of an extension's program. The callbacks run on the GUI
// thread; the activator holds the request until it ends.
class ExtensionActivationRequest {
public:
    enum class ReplacementAction { cancel, replace };

    explicit ExtensionActivationRequest(QString extensionIdentifier);

    // A new UUID per request, upper case.
    const QString identifier;
    const QString extensionIdentifier;

    std::function<ReplacementAction(const ExtensionProperties& existing, const ExtensionProperties& extension)>
        actionForReplacingExtension;
    std::function<void()> needsUserApproval;
    std::function<void(int result)> didFinishWithResult;
    std::function<void(const ExtensionActivationError& error)> didFailWithError;
    std::function<void(const std::vector<ExtensionProperties>& properties)> foundProperties;
};

// Starts an extension program as the system would activate an extension: it
// finds the embedded one with the request's identifier, replaces a running
// copy of another version (SIGTERM by the pid of its pidfile), starts the
// program from an argument vector (StartedPrograms: it ends when the
// application ends) and reports once it runs. A
// program that finds no camera device to write to waits for the user: the
// request reports that approval is needed and starts the program again,
// each wait twice the one before up to the longest retry interval, until it
// runs or the request is cancelled. The waits belong to the activator, not
// to a request: a new request after a cancelled one starts no sooner than
// the old one would have.
//
// GUI thread only; times come from the process clock. Requests may overlap;
// each ends by itself or by cancel().
class ExtensionActivator final : public QObject {
public:
    struct Options {
        QString extensionsFolder;
        // Arguments of the started program.
        QStringList programArguments;
        std::chrono::milliseconds pollInterval{100};
        // A started program that stays up this long without its pidfile runs.
        std::chrono::milliseconds startTimeout{10000};
        // The first wait for a camera device, and the longest.
        std::chrono::milliseconds retryInterval{3000};
        std::chrono::milliseconds maximumRetryInterval{30000};
        // A replaced program gets SIGKILL after this.
        std::chrono::milliseconds stopTimeout{3000};
    };

    // The folder "SystemExtensions" beside the application's executable.
    static Options defaultOptions();

    explicit ExtensionActivator(Options options, QObject* parent = nullptr);
    ~ExtensionActivator() override;

    const QString& extensionsFolder() const { return options_.extensionsFolder; }
    // Later starts use these arguments.
    void setProgramArguments(const QStringList& arguments) { options_.programArguments = arguments; }
    const QStringList& programArguments() const { return options_.programArguments; }

    // The folder's entries ending ".systemextension", hidden ones left out,
    // in the listing's order; empty when the folder cannot be read.
    QStringList embeddedExtensionPaths() const;
    // The extension in such a folder; none when its manifest is unreadable or
    // incomplete, or names a program outside the folder.
    static std::optional<EmbeddedExtension> readExtension(const QString& path);

    static std::shared_ptr<ExtensionActivationRequest> activationRequest(const QString& extensionIdentifier);
    void submitRequest(const std::shared_ptr<ExtensionActivationRequest>& request);
    // Ends the request where it stands, with no further report; a program it
    // started keeps running until the application quits.
    void cancel(const std::shared_ptr<ExtensionActivationRequest>& request);

    // The program the last successful request started and saw running; 0
    // when it found one running that another process started.
    pid_t startedProgram() const { return lastStarted_; }

    // "<runtime folder>/<identifier>.pid", which the program keeps.
    static QString pidFilePath(const QString& extensionIdentifier);

private:
    class Run;

    void finished(Run* run);
    // The next start waits until then; a start that found no device makes
    // the wait after it longer, one that runs makes it none.
    rt::SteadyTime nextStartAllowed() const { return nextStartAllowed_; }
    void startFoundNoDevice();
    void startRan();

    Options options_;
    std::vector<std::unique_ptr<Run>> runs_;
    rt::SteadyTime nextStartAllowed_{};
    pid_t lastStarted_ = 0;
    // The programs started here that still ran at the last start.
    std::vector<pid_t> startedPids_;
    std::chrono::milliseconds retryDelay_;
};
