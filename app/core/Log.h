#pragma once

// The level functions through which all code writes the local log:
//   logInfo(message), logDebug(message), logWarning(message), logError(message),
//   logProcess(message, LogProcessType), logAction(message, LogEventType).
// Each takes the call site's file, function and line. Warnings, errors, process
// and action records also become event records.

#include "core/LogTypes.h"
#include "runtime/Disposable.h"

#include <QString>

#include <functional>

namespace logdetail {
void info(const QString& message, const char* file, const char* function, int line);
void debug(const QString& message, const char* file, const char* function, int line);
void warning(const QString& message, const char* file, const char* function, int line);
void error(const QString& message, const char* file, const char* function, int line);
void process(const QString& message, LogProcessType type, const char* file, const char* function, int line);
void action(const QString& message, LogEventType type, const char* file, const char* function, int line);
} // namespace logdetail

#define logInfo(message) ::logdetail::info((message), __FILE__, __func__, __LINE__)
#define logDebug(message) ::logdetail::debug((message), __FILE__, __func__, __LINE__)
#define logWarning(message) ::logdetail::warning((message), __FILE__, __func__, __LINE__)
#define logError(message) ::logdetail::error((message), __FILE__, __func__, __LINE__)
#define logProcess(message, type) ::logdetail::process((message), (type), __FILE__, __func__, __LINE__)
#define logAction(message, type) ::logdetail::action((message), (type), __FILE__, __func__, __LINE__)

class Log {
public:
    // Level flags.
    static constexpr int error = 1;
    static constexpr int warning = 2;
    static constexpr int info = 4;
    static constexpr int debug = 8;
    static constexpr int verbose = 16;
    static constexpr int allLevels = ~0;

    // The system logger and the rolling file logger (daily, 1 MiB, 100 files).
    // Idempotent.
    static void setup();
    // Adds a second file logger with the plain line format (daily, 7 files).
    static void addPlainFileLogger();

    // The dynamic level: which flags write local lines.
    static int logLevel();
    static void setLogLevel(int mask);

    // Waits until every queued line is written.
    static void flush();

    // The levels the console shows (the terminal: standard error for lines of
    // the log, standard output for console lines): warnings and errors, or from
    // the lowest level ZT_LOG_CONSOLE names ("verbose", "debug", "info",
    // "warning", "error", "none"). The log files keep every level regardless.
    static int consoleLevel();
    static void setConsoleLevel(int mask);
    // The mask shown from the level called `name`; warnings and errors for a
    // name it does not know.
    static int consoleLevelNamed(const QString& name);
    // A developer's trace line for standard output, shown only while the
    // console shows debug lines; it never reaches the log.
    static void console(const QString& line);

    // Folder of the rolling log files.
    static QString directory();
    static constexpr qint64 fileMaxSize = 1024 * 1024;
    static constexpr int maxFiles = 100;
    static constexpr qint64 rollingPeriod = 86400;
    static constexpr int plainMaxFiles = 7;

    // Every local line as formatted, on the caller's thread (for diagnostics and tests).
    static rx::Disposable observeLines(std::function<void(int flag, const QString& line)> observer);
};
