/*
 * Runs the launch set-up as a fixed list of steps. setupLibs() hands each one to runStep(), which
 * catches and prints whatever it throws, so the next still runs. The order matters: file
 * permissions are narrowed before files are written, and the reset after an update comes before
 * the tables are created. Old crash reports are turned into text and appended to one file, while
 * the event log is set up later, once the stored secrets are ready.
 */
#include "shell/LibsManager.h"

#include "core/AudioDevicesManager.h"
#include "core/CrashReporter.h"
#include "core/DocumentsPath.h"
#include "core/ImageCache.h"
#include "core/ImageLoader.h"
#include "core/Language.h"
#include "core/Log.h"
#include "core/LogManagerHelper.h"
#include "core/LogTypes.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "core/UserDefaults.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/DBSecrets.h"
#include "data/DeviceIDManager.h"
#include "l10n/Localizer.h"
#include "shell/Application.h"

#include "AppInfo.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace {

void print(const QString& line)
{
    Log::console(line);
}

// One step of the set-up: whatever it throws stops only this step.
template <class Step>
void runStep(const char* name, Step&& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        print(QStringLiteral("Launch set-up step \"%1\" failed: %2").arg(QLatin1String(name), QString::fromUtf8(e.what())));
    } catch (...) {
        print(QStringLiteral("Launch set-up step \"%1\" failed").arg(QLatin1String(name)));
    }
}

std::string utf8(const QString& text) { return text.toStdString(); }

} // namespace

LibsManager& LibsManager::shared()
{
    // Made on first call and never deleted, so it stays usable even while static destructors run
    // at exit.
    static LibsManager* const manager = new LibsManager;
    return *manager;
}

QString LibsManager::reportFilePath() { return documentsPath() + QStringLiteral("/report.txt"); }

// The limit is zero for both the soft and the hard value, so an unprivileged process cannot raise
// it again. The umask affects only what is created afterwards: a file asked for with 0666 comes
// out as 0600, a folder with 0777 as 0700.
void LibsManager::disableCoreDumps()
{
    // A core file would hold passwords and tokens in the clear.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Whatever the program creates (settings, logs, caches, downloads) is the user's alone.
    ::umask(077);
}

void LibsManager::setupLibs()
{
    // Has to stay first: the report file, logs and caches of the later steps get their permissions
    // from the umask set here.
    runStep("core dumps", [] { disableCoreDumps(); });
    runStep("crash reporter", [this] { setupCrashReporter(); });
    runStep("local log", [] { Log::setup(); });
    runStep("event log", [this] { setupEventLog(); });
    runStep("first launch of version", [this] {
        // What an update resets is kept with the version, in one write: each
        // write of the store waits for the disk twice before the first window.
        QString language;
        // The callback supplies the values to store along with the version. It also fills
        // `language`, a local of this step, which is read after the call returns.
        const bool first = Tools::isFirstLaunchOfVersion([&language] {
            language = systemLanguageToAppLanguage();
            // The default host; the port kept, as the real-time client's set-up leaves them.
            UserDefaults::Values values = Settings::serverValues(
                Settings::defaultServerHost(),
                Settings::serverPort().value_or(QString::fromLatin1(Application::defaultPort)));
            // Joins the server values in the same list, so the language needs no write of its own.
            values.append({QString::fromLatin1(l10n::Localizer::languageSettingKey), language});
            return values;
        });
        // Calls deleteTable(), so this step must stay ahead of "database tables"; the other way
        // round, the tables just prepared would be hit by the deletion.
        if (first)
            resetAfterUpdate(language);
    });
    runStep("plain file log", [] { Log::addPlainFileLogger(); });
    runStep("image cache", [this] { setupImageCache(); });
    runStep("database tables", [this] { createTables(); });
    runStep("audio devices", [] { AudioDevicesManager::shared().addDeviceListener(); });
    runStep("start event", [this] { reportAppStart(); });
}

void LibsManager::setupCrashReporter()
{
    QString error;
    const auto reporter = CrashReporter::create(CrashReporter::defaultDirectory(), &error);
    if (!reporter) {
        print(QStringLiteral("Could not create the crash reporter: ") + error);
        return;
    }
    // Pending reports are read only once the reporter is enabled; if that fails they are left
    // untouched.
    if (!reporter->enable(&error)) {
        print(QStringLiteral("Warning: Could not enable crash reporter: ") + error);
        return;
    }
    // Every report left since the last start, oldest first.
    for (const QString& pending : reporter->pendingReports())
        if (!appendCrashReport(*reporter, pending))
            return; // the report file cannot be opened: all are kept for the next start
}

// The result tells the caller whether to go on with the next report, not whether this one was
// saved. A report that cannot be loaded, parsed, converted or written is purged and still gives
// true, so it does not come back at each launch.
bool LibsManager::appendCrashReport(CrashReporter& reporter, const QString& pending)
{
    QString error;
    auto loadFailed = [&reporter, &pending](const QString& reason) {
        print(QStringLiteral("Could not load and parse the crash report: ") + reason);
        reporter.purgePendingReport(pending);
        return true;
    };
    const auto data = reporter.loadPendingReport(pending, &error);
    if (!data)
        return loadFailed(error);
    const auto report = CrashReporter::parseReport(*data, &error);
    if (!report)
        return loadFailed(error);
    const QString text = CrashReporter::plainText(*report);
    if (text.isEmpty()) {
        print(QStringLiteral("Could not convert the crash report to text"));
        reporter.purgePendingReport(pending);
        return true;
    }

    const QString path = reportFilePath();
    if (!QFileInfo::exists(path)) {
        QFile created(path);
        if (created.open(QIODevice::WriteOnly))
            created.close();
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Separator and text go out as one buffer, so a single length check covers both.
    const QByteArray bytes = QByteArray(reportSeparator) + text.toUtf8();
    bool written = file.write(bytes) == bytes.size();
    // flush() stands on the left so that it runs even after a short write. QFile buffers, so a
    // full disk may show only here or on closing, which is why error() is looked at again after
    // close().
    written = file.flush() && written;
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        return loadFailed(file.errorString());
    print(text);
    reporter.purgePendingReport(pending);
    return true;
}

void LibsManager::setupEventLog()
{
    // The device identifier may be in the keyring, which answers after the
    // window shows; events reported before wait in the log's queue.
    DBSecrets::whenReady(nullptr, [] {
        const auto& cache = AppDataCache::shared();
        // Looked up when the secrets are ready, not at launch; with no current user the log is set
        // up without a number.
        const std::optional<QString> number = cache.curUser ? cache.curUser->qpNum : std::nullopt;
        LogManagerHelper::setup(QStringLiteral(ZT_APP_ID), DeviceIDManager::deviceId(), number);
    });
}

void LibsManager::resetAfterUpdate(const QString& language)
{
    // The stored setting was already written with the version; this applies the language to the
    // running localizer.
    l10n::Localizer::shared().setLanguage(language);
    DBProvider::shared().deleteTable();
    LogManagerHelper::reportHttpEvent({{"message", utf8(QStringLiteral("首次加载 设置系统语言：") + language)},
                                       {"processTag", utf8(rawValue(LogProcessType::other))}});
}

void LibsManager::setupImageCache()
{
    auto& cache = ImageCache::shared();
    cache.setMemoryCostLimit(imageMemoryCostLimit);
    // The expiry is set before the clean-up that relies on it: 24 * 7 gives 168 hours.
    cache.setDiskExpiry(std::chrono::hours(24 * imageDiskExpiryDays));
    cache.removeExpiredDiskData();
    ImageLoader::shared().setDownloadTimeout(std::chrono::seconds(imageDownloadTimeoutSeconds));
}

void LibsManager::createTables()
{
    DBProvider::shared().createTablesIfNeeded();
}

void LibsManager::reportAppStart()
{
    // uname() returns 0 on success; on failure the event still goes out, with an empty
    // deviceModel.
    utsname name{};
    const QString machine = ::uname(&name) == 0 ? QString::fromLocal8Bit(name.machine) : QString();
    const nlohmann::json extInfo = {
        {"deviceModel", utf8(machine)},
        {"osVersion", utf8(DeviceIDManager::osVersion())},
        {"appVersion", utf8(DeviceIDManager::appVersion())},
        {"screenResolution", utf8(DeviceIDManager::screenResolution())},
        {"deviceLanguage", utf8(l10n::Localizer::shared().language())},
    };
    // As the last step it reports the language left by a reset after an update, not the one before
    // it.
    LogManagerHelper::reportEvent({{"pageName", "Application"}, {"action", "App_Start"}, {"extInfo", extInfo}});
}
