/*
 * Sends a log line from the logdetail functions or from Qt's message handler through write(),
 * which checks the level mask, calls the observers on the calling thread and hands the line to one
 * of two spdlog loggers. Errors take the synchronous logger, other levels the one with a queue and
 * a worker thread; both share the same sinks. Warnings, errors, process steps and actions also
 * become JSON records for LogManagerHelper, apart from the mask. Log::setup() has to run before
 * lines reach the sinks, though observers get them without it.
 */
#include "core/Log.h"

#include "core/LogManagerHelper.h"
#include "core/MBLogFormater.h"
#include "core/RollingFileSink.h"
#include "core/SystemLogSink.h"
#include "runtime/Clock.h"

#include <nlohmann/json.hpp>

#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <QFileInfo>
#include <QTimeZone>
#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <QStandardPaths>

#include <atomic>
#include <map>
#include <mutex>

namespace {

// Decides in write() whether a line exists at all; the console mask below can only narrow what
// passes here.
std::atomic<int> gLevel{Log::allLevels};

constexpr int kConsoleDefault = Log::error | Log::warning;

std::atomic<int>& consoleMask()
{
    // The environment variable is read once, at the first use of the mask. setConsoleLevel() goes
    // through here too, so its value is stored after that reading and wins.
    static std::atomic<int> mask{[] {
        const QString name = qEnvironmentVariable("ZT_LOG_CONSOLE");
        return name.isEmpty() ? kConsoleDefault : Log::consoleLevelNamed(name);
    }()};
    return mask;
}

// `mutex` guards `items` and `next`. `any` mirrors "items is not empty" and is read without the
// lock, so that write() skips formatting and locking when nobody listens.
struct Observers {
    std::mutex mutex;
    std::map<std::uint64_t, std::function<void(int, const QString&)>> items;
    std::uint64_t next = 0;
    std::atomic<bool> any{false};
};

Observers& observers()
{
    static Observers o;
    return o;
}

// Formats spdlog messages with the local log's own line format.
class LineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override
    {
        LogLine line;
        // In UTC: a local time would ask the zone for every line.
        line.timestamp = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch()).count(),
            QTimeZone::utc());
        line.flag = flagOf(msg.level);
        line.file = QString::fromUtf8(msg.source.filename ? msg.source.filename : "");
        line.function = QString::fromUtf8(msg.source.funcname ? msg.source.funcname : "");
        line.line = msg.source.line;
        // The payload is not closed by a null character, so its length has to be given.
        line.message = QString::fromUtf8(msg.payload.data(), qsizetype(msg.payload.size()));
        const QByteArray text = MBLogFormater::formatLogMessage(line).toUtf8() + '\n';
        dest.append(text.constData(), text.constData() + text.size());
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }

    // The way back from levelOf(). A level without a flag gives 0, which no console mask matches.
    static int flagOf(spdlog::level::level_enum level)
    {
        switch (level) {
        case spdlog::level::err: return Log::error;
        case spdlog::level::warn: return Log::warning;
        case spdlog::level::info: return Log::info;
        case spdlog::level::debug: return Log::debug;
        case spdlog::level::trace: return Log::verbose;
        default: return 0;
        }
    }
};

// The log's lines of the levels the console shows, on standard error.
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        // Asked when the line is written, not when it is logged: a changed mask also applies to
        // lines still in the queue.
        if ((consoleMask().load() & LineFormatter::flagOf(msg.level)) == 0)
            return;
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::fwrite(formatted.data(), 1, formatted.size(), stderr);
    }
    void flush_() override { std::fflush(stderr); }
};

spdlog::level::level_enum levelOf(int flag)
{
    switch (flag) {
    case Log::error: return spdlog::level::err;
    case Log::warning: return spdlog::level::warn;
    case Log::info: return spdlog::level::info;
    case Log::debug: return spdlog::level::debug;
    default: return spdlog::level::trace;
    }
}

// `mutex` guards the members. `sinks` is kept beside the loggers because a logger takes its sinks
// when it is made: adding one means making both loggers anew from this list.
struct Loggers {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> async; // info, debug, warning
    std::shared_ptr<spdlog::logger> sync;  // errors, written before returning
    std::vector<spdlog::sink_ptr> sinks;
    bool plainAdded = false;
};

Loggers& loggers()
{
    static Loggers l;
    return l;
}

// The caller holds `l.mutex`. Writers that copied a former logger may go on using it, since the
// sinks and the thread pool stay the same.
void rebuildLocked(Loggers& l)
{
    // Each slot holds a whole line (about 300 bytes), made and cleared at
    // start: a thousand carry any burst (a full queue makes the writer
    // wait, losing nothing) for an eighth of the memory of eight thousand.
    if (!spdlog::thread_pool())
        spdlog::init_thread_pool(1024, 1);
    l.async = std::make_shared<spdlog::async_logger>("ZuvanorTouch", l.sinks.begin(), l.sinks.end(),
                                                     spdlog::thread_pool(), spdlog::async_overflow_policy::block);
    l.sync = std::make_shared<spdlog::logger>("ZuvanorTouch.sync", l.sinks.begin(), l.sinks.end());
    for (auto* logger : {l.async.get(), l.sync.get()}) {
        // spdlog's own filter is opened fully, as write() has already applied the mask. Left at
        // its default, it would drop debug and verbose lines.
        logger->set_level(spdlog::level::trace);
        // Takes effect through the synchronous logger, the one that gets errors: the shared sinks
        // are flushed after an error line.
        logger->flush_on(spdlog::level::err);
    }
}

void write(int flag, const QString& message, const char* file, const char* function, int line)
{
    const bool enabled = (gLevel.load() & flag) != 0;
    if (!enabled)
        return;
    if (observers().any.load()) {
        LogLine l{rt::now(), flag, QString::fromUtf8(file), QString::fromUtf8(function), line, message};
        const QString text = MBLogFormater::formatLogMessage(l);
        // The observers are copied and then called without the lock, so one may subscribe or
        // dispose inside its call without a deadlock. In return, an observer disposed meanwhile on
        // another thread can still get this line.
        std::vector<std::function<void(int, const QString&)>> snapshot;
        {
            std::lock_guard lock(observers().mutex);
            for (const auto& [id, fn] : observers().items)
                snapshot.push_back(fn);
        }
        for (const auto& fn : snapshot)
            fn(flag, text);
    }
    std::shared_ptr<spdlog::logger> logger;
    {
        std::lock_guard lock(loggers().mutex);
        // An error doesn't wait for the queue, so it can stand in the file ahead of lines logged
        // shortly before it. The copied pointer keeps the logger alive if the loggers are rebuilt
        // after the lock is released.
        logger = flag == Log::error ? loggers().sync : loggers().async;
    }
    if (!logger)
        return;
    const QByteArray utf8 = message.toUtf8();
    // The queue copies the text but only the pointers of `file` and `function`, which must stay
    // valid until the worker has formatted the line, as those of __FILE__ and __func__ do.
    logger->log(spdlog::source_loc{file, line, function}, levelOf(flag),
                spdlog::string_view_t(utf8.constData(), size_t(utf8.size())));
}

// The file is cut to its name ("src/core/Log.cpp" gives "Log.cpp"), and the line number goes in as
// text, not as a JSON number.
nlohmann::json locationRecord(const QString& message, const char* file, const char* function, int line)
{
    return nlohmann::json{{"message", message.toStdString()},
                          {"file", QFileInfo(QString::fromUtf8(file)).fileName().toStdString()},
                          {"function", function ? function : ""},
                          {"line", std::to_string(line)}};
}

// Qt's own messages (and those of the libraries that use qWarning) become
// local log lines; no event records, so a failing event store cannot loop.
void qtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Writing a line can itself make Qt report something. Such a message on the same thread is
    // dropped, as it would otherwise come back here without end; other threads are not held up.
    thread_local bool inside = false;
    if (inside)
        return;
    inside = true;
    int flag = Log::debug;
    switch (type) {
    case QtDebugMsg: flag = Log::debug; break;
    case QtInfoMsg: flag = Log::info; break;
    case QtWarningMsg: flag = Log::warning; break;
    // Both become errors and so take the synchronous logger: a fatal message is written before Qt
    // ends the program.
    case QtCriticalMsg:
    case QtFatalMsg: flag = Log::error; break;
    }
    // Plain qDebug() and its like have the category "default" and get no prefix; others show
    // theirs, as in "[qt.network] text". Both arguments go into one arg() call, so a "%1" inside
    // the message is left alone.
    const QString text = context.category && std::strcmp(context.category, "default") != 0
                             ? QStringLiteral("[%1] %2").arg(QLatin1String(context.category), message)
                             : message;
    write(flag, text, context.file ? context.file : "", context.function ? context.function : "", context.line);
    // Qt aborts when the handler returns from a fatal message, and lines still queued would be
    // lost.
    if (type == QtFatalMsg)
        Log::flush();
    inside = false;
}

} // namespace

namespace logdetail {

void info(const QString& message, const char* file, const char* function, int line)
{
    write(Log::info, message, file, function, line);
}

void debug(const QString& message, const char* file, const char* function, int line)
{
    write(Log::debug, message, file, function, line);
}

// The event record is sent even when the level mask keeps the line out of the log; error() does
// the same.
void warning(const QString& message, const char* file, const char* function, int line)
{
    write(Log::warning, message, file, function, line);
    auto record = locationRecord(message, file, function, line);
    record["level"] = "warn";
    LogManagerHelper::reportHttpEvent(record);
}

void error(const QString& message, const char* file, const char* function, int line)
{
    write(Log::error, message, file, function, line);
    auto record = locationRecord(message, file, function, line);
    record["level"] = "error";
    LogManagerHelper::reportHttpEvent(record);
}

// Makes an event record only, no log line. action() below does so too, but through reportEvent().
void process(const QString& message, LogProcessType type, const char* file, const char* function, int line)
{
    auto record = locationRecord(message, file, function, line);
    record["processTag"] = rawValue(type).toStdString();
    LogManagerHelper::reportHttpEvent(record);
}

void action(const QString& message, LogEventType type, const char* file, const char* function, int line)
{
    auto record = locationRecord(message, file, function, line);
    record["type"] = rawValue(type).toStdString();
    LogManagerHelper::reportEvent(record);
}

} // namespace logdetail

// The temporary folder is the way out when the system names no place for application data. Only
// the path is made here, not the folder.
QString Log::directory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return base + QStringLiteral("/Logs");
}

void Log::setup()
{
    auto& l = loggers();
    std::lock_guard lock(l.mutex);
    if (l.async)
        return;
    // Overwrites a mask set earlier, so setLogLevel() counts only after the first setup(). Later
    // calls of setup() have returned above and leave the mask alone.
    gLevel = allLevels;
    // The system log gets the same formatted lines as the files.
    auto system = std::make_shared<SystemLogSink>();
    system->set_formatter(std::make_unique<LineFormatter>());
    auto files = std::make_shared<RollingFileSink>(directory(), QStringLiteral("ZuvanorTouch"), fileMaxSize,
                                                   maxFiles, rollingPeriod);
    files->set_formatter(std::make_unique<LineFormatter>());
    auto console = std::make_shared<ConsoleSink>();
    console->set_formatter(std::make_unique<LineFormatter>());
    l.sinks = {system, files, console};
    rebuildLocked(l);
    // Comes last: a Qt message raised while the sinks are being made would otherwise reach write()
    // and wait for the mutex held here.
    qInstallMessageHandler(qtMessageToLog);
}

// Call it after setup(): this rebuild also creates `async`, by which setup() takes its work as
// done, and the system, file and console sinks would then not be added.
void Log::addPlainFileLogger()
{
    auto& l = loggers();
    std::lock_guard lock(l.mutex);
    if (l.plainAdded)
        return;
    l.plainAdded = true;
    auto plain = std::make_shared<RollingFileSink>(directory(), QStringLiteral("ZuvanorTouch.plain"), 0,
                                                   plainMaxFiles, rollingPeriod);
    // spdlog's own default line layout instead of LineFormatter's.
    plain->set_formatter(std::make_unique<spdlog::pattern_formatter>());
    l.sinks.push_back(plain);
    rebuildLocked(l);
}

int Log::logLevel() { return gLevel.load(); }

void Log::setLogLevel(int mask) { gLevel = mask; }

int Log::consoleLevel() { return consoleMask().load(); }

void Log::setConsoleLevel(int mask) { consoleMask() = mask; }

// A name includes the more severe levels: "info" shows errors, warnings and info. Case and outer
// spaces don't matter, so " WARN " works; an unknown name gives the default, errors and warnings.
int Log::consoleLevelNamed(const QString& name)
{
    static const std::pair<const char*, int> levels[] = {
        {"none", 0},
        {"off", 0},
        {"error", error},
        {"warning", error | warning},
        {"warn", error | warning},
        {"info", error | warning | info},
        {"debug", error | warning | info | debug},
        {"verbose", allLevels},
        {"trace", allLevels},
        {"all", allLevels},
    };
    const QString key = name.trimmed().toLower();
    for (const auto& [text, mask] : levels)
        if (key == QLatin1String(text))
            return mask;
    return kConsoleDefault;
}

// Goes straight to standard output, past the loggers, files and observers, and needs the debug bit
// of the console mask, which the default lacks.
void Log::console(const QString& line)
{
    if ((consoleLevel() & debug) == 0)
        return;
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void Log::flush()
{
    std::shared_ptr<spdlog::logger> async;
    {
        std::lock_guard lock(loggers().mutex);
        async = loggers().async;
    }
    if (!async)
        return;
    async->flush();
    // The async flush is queued behind the lines; wait for the worker to reach it.
    auto pool = spdlog::thread_pool();
    // Waits for an empty queue, so lines that other threads add meanwhile prolong it. With one
    // worker, a flush taken from the queue means the lines before it are written.
    while (pool && pool->queue_size() > 0)
        std::this_thread::yield();
    // The worker may have taken the flush without having finished it, so the sinks are flushed
    // from this thread as well.
    for (auto& sink : async->sinks())
        sink->flush();
}

rx::Disposable Log::observeLines(std::function<void(int flag, const QString& line)> observer)
{
    auto& o = observers();
    std::uint64_t id;
    {
        std::lock_guard lock(o.mutex);
        // Numbers are not reused, so a disposal removes its own observer and no later one.
        id = ++o.next;
        o.items.emplace(id, std::move(observer));
        o.any = true;
    }
    return rx::Disposable([id] {
        auto& o = observers();
        std::lock_guard lock(o.mutex);
        o.items.erase(id);
        // Falls back to false with the last observer, which lets write() take its short way again.
        // Both changes of `any` happen under the lock, so it can't disagree with `items` for long.
        o.any = !o.items.empty();
    });
}
