#pragma once

#include "NorvexLogger/LogConfig.h"
#include "NorvexLogger/NorvexLogger.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace norvex {

class LogEvent;
class LogFileStore;
class LogUploader;

// The event log: turns events into JSON records, keeps them in encrypted,
// compressed files and uploads those files. Safe to use from any thread.
class NORVEX_EXPORT LogManager {
public:
    // Nothing on success, else the text of the failure.
    using UploadCompletion = std::function<void(const std::optional<QString>& error)>;

    // The process's event log, keeping its files in defaultLogDirectory().
    static LogManager& sharedManager();
    static QString defaultLogDirectory();

    // An event log keeping its files in `directory`.
    explicit LogManager(QString directory);
    ~LogManager();
    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

    bool isInitial() const;
    void setIsInitial(bool value);
    // The configuration last given to initial(); nothing before.
    std::optional<LogConfig> config() const;

    // Keeps `config` and keys the store with its key, IV and file size limit.
    // May be called again; later records use the new settings.
    void initial(const LogConfig& config);
    void logEvent(const LogEvent& event);
    // Uploads every stored day, oldest first, from the upload thread; each
    // day's files are deleted once the service took them. Stops at the first
    // failure and keeps the files. `completion`, when given, runs on the
    // upload thread.
    void uploadLogs(UploadCompletion completion = {});

    // Built-in upload address, key and IV, each overridable in the settings
    // ("NorvexLogger.defaultServerUrl", "NorvexLogger.defaultEncryptionKey",
    // "NorvexLogger.defaultEncryptionIV"); no identifiers, no size limit.
    static LogConfig defaultConfig();

    QString logDirectory() const;

    // Bound of the folder (a build may have no upload service): when a file
    // opens, files of days older than `maxAgeDays` and the oldest beyond
    // `maxBytes` in total are dropped, with one warning. Defaults 7 days, 200 MiB.
    void setRetention(int maxAgeDays, qint64 maxBytes);

private:
    void initialLocked(const LogConfig& config);
    LogUploader& uploader();

    mutable std::mutex mutex_;
    bool isInitial_ = false;
    std::optional<LogConfig> config_;
    std::unique_ptr<LogFileStore> store_;
    std::once_flag uploaderOnce_;
    std::unique_ptr<LogUploader> uploader_;
};

} // namespace norvex
