#pragma once

#include <QString>

class CrashReporter;

// Prepares the libraries and stores the application relies on, once at
// launch before any window is shown: crash reports, local and event logs,
// the reset after an update, the image cache, the database tables and the
// audio-device listener. Main thread.
class LibsManager {
public:
    static LibsManager& shared();

    // Runs every step in order; each step handles its own failure.
    void setupLibs();
    // No core file, no memory access by other processes of the user, and new
    // files and folders private (umask 077).
    static void disableCoreDumps();

    // Path of the text file that collects crash reports.
    static QString reportFilePath();
    // Written before every report appended to that file.
    static constexpr auto reportSeparator =
        "\n=============================================\n=============================================\n";

    static constexpr qint64 imageMemoryCostLimit = 500LL * 1024 * 1024;
    static constexpr int imageDiskExpiryDays = 7;
    static constexpr int imageDownloadTimeoutSeconds = 15;

private:
    LibsManager() = default;

    void setupCrashReporter();
    // Appends one pending report to the report file and removes it; false
    // (the report kept) when the file cannot be opened.
    static bool appendCrashReport(CrashReporter& reporter, const QString& pending);
    void setupEventLog();
    // After an update or on the first launch; `language` is already kept.
    void resetAfterUpdate(const QString& language);
    void setupImageCache();
    void createTables();
    void reportAppStart();
};
