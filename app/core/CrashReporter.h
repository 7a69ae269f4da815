#pragma once

// Catches the fatal signals of the process (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) on an alternate stack and writes a pending report with a
// backtrace, to be collected at the next start. Each crash leaves a report
// of its own name, so the reports of several runs wait side by side. The
// handler only uses async-signal-safe calls and texts prepared when it was
// installed.
//
// Every thread has its own alternate stack, so that a stack overflow on any
// thread is reported: the thread-start hook (ThreadStartHook.cpp) prepares
// one for each thread the process starts (our own, Qt's, GStreamer's).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A pending report as read back at the next start.
struct CrashReport {
    int signal = 0;
    int code = 0;
    quint64 address = 0;
    qint64 pid = 0;
    qint64 tid = 0;
    qint64 time = 0; // seconds since the epoch
    QString process;
    QString version;
    QString system;
    QStringList frames; // innermost first
};

class CrashReporter {
public:
    // The folder of the pending report in the application's data location.
    static QString defaultDirectory();

    // A reporter keeping its pending report in `directory`, which is created
    // when missing. Nothing (and the reason in `error`) when it cannot be.
    static std::unique_ptr<CrashReporter> create(const QString& directory, QString* error = nullptr);

    // Installs the handlers; a later call re-targets them to this reporter.
    // The alternate stack is set up for the calling thread.
    bool enable(QString* error = nullptr);

    // Gives the calling thread its alternate signal stack (once per thread;
    // released when the thread ends). False when none could be set up.
    static bool prepareThread();

    // The pending reports, oldest first.
    QStringList pendingReports() const;
    bool hasPendingReport() const;
    // The oldest pending report, or the one at `path`.
    std::optional<QByteArray> loadPendingReport(QString* error = nullptr) const;
    std::optional<QByteArray> loadPendingReport(const QString& path, QString* error = nullptr) const;
    // Removes the report at `path`.
    bool purgePendingReport(const QString& path, QString* error = nullptr);
    // Removes every pending report (and any unfinished one).
    bool purgePendingReport(QString* error = nullptr);

    QString directory() const { return directory_; }
    // Where a report written by other means than the handler is also
    // picked up as pending.
    QString pendingReportPath() const;

    // Reads the handler's report format.
    static std::optional<CrashReport> parseReport(const QByteArray& data, QString* error = nullptr);
    // The report as readable text; "" when it holds nothing to show.
    static QString plainText(const CrashReport& report);

    static QString signalName(int signal);

private:
    explicit CrashReporter(QString directory);
    // Links the thread-start hook into every program that reports crashes.
    static bool threadStartHookInstalled();

    QString directory_;
};
