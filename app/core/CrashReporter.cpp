#include "core/CrashReporter.h"

#include "AppInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Every report has its own name, "pending-<s>.<ns>-<pid>-<tid>.report", so
// reports of several runs wait side by side; the fixed widths make the
// names sort oldest first. A report is written under the name plus ".part".
constexpr auto kReportSuffix = ".report";
constexpr auto kUnfinishedSuffix = ".part";
constexpr auto kWrittenByHandName = "pending.report";
constexpr auto kMagic = "ZTCRASH/1";
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 128;
constexpr std::size_t kReportPathCapacity = 4096;

// Everything the handler touches, prepared before it can run.
struct HandlerState {
    char directory[kReportPathCapacity - 128] = {}; // with a final "/"
    char fixedLines[2048] = {}; // process, version and system lines
    struct sigaction previous[sizeof(kFatalSignals) / sizeof(kFatalSignals[0])] = {};
    bool installed = false;
};

HandlerState gState;
std::atomic<int> gHandling{0};

// --- async-signal-safe writing ---

void writeAll(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += n;
        length -= std::size_t(n);
    }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

void writeDecimal(int fd, long long value)
{
    char buffer[24];
    char* end = buffer + sizeof(buffer);
    char* p = end;
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        *--p = '-';
    writeAll(fd, p, std::size_t(end - p));
}

void writeHex(int fd, unsigned long long value)
{
    char buffer[2 + 16];
    buffer[0] = '0';
    buffer[1] = 'x';
    for (int i = 0; i < 16; ++i)
        buffer[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xf];
    writeAll(fd, buffer, sizeof(buffer));
}

// Appends `value` as `width` decimal digits (leading zeros) at `p`.
char* putDecimal(char* p, unsigned long long value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

char* putText(char* p, const char* text)
{
    while (*text)
        *p++ = *text++;
    return p;
}

void writeField(int fd, const char* name, long long value)
{
    writeText(fd, name);
    writeText(fd, " ");
    writeDecimal(fd, value);
    writeText(fd, "\n");
}

int indexOfSignal(int sig)
{
    for (std::size_t i = 0; i < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++i)
        if (kFatalSignals[i] == sig)
            return int(i);
    return -1;
}

void onFatalSignal(int sig, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    if (gHandling.exchange(1) != 0) {
        // Another thread is writing its report; the process ends with it.
        for (;;)
            ::pause();
    }

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long tid = ::syscall(SYS_gettid);
    char pendingPath[kReportPathCapacity];
    char* end = putText(pendingPath, gState.directory);
    end = putText(end, "pending-");
    end = putDecimal(end, static_cast<unsigned long long>(now.tv_sec), 12);
    *end++ = '.';
    end = putDecimal(end, static_cast<unsigned long long>(now.tv_nsec), 9);
    *end++ = '-';
    end = putDecimal(end, static_cast<unsigned long long>(::getpid()), 10);
    *end++ = '-';
    end = putDecimal(end, static_cast<unsigned long long>(tid), 10);
    end = putText(end, kReportSuffix);
    *end = '\0';
    char unfinishedPath[kReportPathCapacity];
    putText(putText(unfinishedPath, pendingPath), kUnfinishedSuffix)[0] = '\0';

    const int fd = ::open(unfinishedPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, kMagic);
        writeText(fd, "\n");
        writeField(fd, "signal", sig);
        writeField(fd, "code", info ? info->si_code : 0);
        writeText(fd, "address ");
        writeHex(fd, info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0ull);
        writeText(fd, "\n");
        writeField(fd, "pid", ::getpid());
        writeField(fd, "tid", tid);
        writeField(fd, "time", now.tv_sec);
        writeText(fd, gState.fixedLines);
        writeText(fd, "frames\n");
        // The header alone is already worth keeping if the walk below fails.
        ::rename(unfinishedPath, pendingPath);
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
        ::close(fd);
    }

    // Hand the signal on: with the previous disposition restored it is
    // delivered again when this handler returns and ends the process.
    const int index = indexOfSignal(sig);
    if (index >= 0)
        ::sigaction(sig, &gState.previous[index], nullptr);
    else
        ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = savedErrno;
}

// The alternate signal stack of one thread, with an inaccessible guard page
// below it; released when the thread ends.
class ThreadSignalStack {
public:
    static constexpr std::size_t size = 128 * 1024;

    ThreadSignalStack()
    {
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        void* memory = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                              -1, 0);
        if (memory == MAP_FAILED)
            return;
        ::mprotect(memory, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(memory) + page;
        stack.ss_size = size;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(memory, size + page);
            return;
        }
        memory_ = memory;
        mapped_ = size + page;
    }
    ~ThreadSignalStack()
    {
        if (!memory_)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory_, mapped_);
    }
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

    bool ready() const { return memory_ != nullptr; }

private:
    void* memory_ = nullptr;
    std::size_t mapped_ = 0;
};

bool copyPath(char* target, std::size_t capacity, const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (std::size_t(bytes.size()) >= capacity)
        return false;
    std::memcpy(target, bytes.constData(), std::size_t(bytes.size()));
    target[bytes.size()] = '\0';
    return true;
}

QByteArray singleLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.toUtf8();
}

QString systemText()
{
    utsname name{};
    if (::uname(&name) != 0)
        return QStringLiteral("Unknown");
    return QStringLiteral("%1 %2 %3").arg(QString::fromLocal8Bit(name.sysname), QString::fromLocal8Bit(name.release),
                                         QString::fromLocal8Bit(name.machine));
}

QString codeName(int signal, int code)
{
    switch (code) {
    case SI_USER: return QStringLiteral("SI_USER");
    case SI_TKILL: return QStringLiteral("SI_TKILL");
    case SI_QUEUE: return QStringLiteral("SI_QUEUE");
    case SI_KERNEL: return QStringLiteral("SI_KERNEL");
    default: break;
    }
    switch (signal) {
    case SIGSEGV:
        if (code == SEGV_MAPERR) return QStringLiteral("SEGV_MAPERR");
        if (code == SEGV_ACCERR) return QStringLiteral("SEGV_ACCERR");
        break;
    case SIGBUS:
        if (code == BUS_ADRALN) return QStringLiteral("BUS_ADRALN");
        if (code == BUS_ADRERR) return QStringLiteral("BUS_ADRERR");
        if (code == BUS_OBJERR) return QStringLiteral("BUS_OBJERR");
        break;
    case SIGILL:
        if (code == ILL_ILLOPC) return QStringLiteral("ILL_ILLOPC");
        if (code == ILL_ILLOPN) return QStringLiteral("ILL_ILLOPN");
        if (code == ILL_ILLADR) return QStringLiteral("ILL_ILLADR");
        if (code == ILL_PRVOPC) return QStringLiteral("ILL_PRVOPC");
        break;
    case SIGFPE:
        if (code == FPE_INTDIV) return QStringLiteral("FPE_INTDIV");
        if (code == FPE_INTOVF) return QStringLiteral("FPE_INTOVF");
        if (code == FPE_FLTDIV) return QStringLiteral("FPE_FLTDIV");
        if (code == FPE_FLTINV) return QStringLiteral("FPE_FLTINV");
        break;
    default: break;
    }
    return QString::number(code);
}

} // namespace

QString CrashReporter::defaultDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share/") + QStringLiteral(ZT_APP_NAME);
    return base + QStringLiteral("/CrashReports");
}

CrashReporter::CrashReporter(QString directory) : directory_(std::move(directory)) {}

std::unique_ptr<CrashReporter> CrashReporter::create(const QString& directory, QString* error)
{
    if (directory.isEmpty()) {
        if (error)
            *error = QStringLiteral("no folder for crash reports");
        return nullptr;
    }
    if (!QDir().mkpath(directory) || !QFileInfo(directory).isDir()) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(directory);
        return nullptr;
    }
    return std::unique_ptr<CrashReporter>(new CrashReporter(QDir(directory).absolutePath()));
}

QString CrashReporter::pendingReportPath() const
{
    return directory_ + QLatin1Char('/') + QLatin1String(kWrittenByHandName);
}

QStringList CrashReporter::pendingReports() const
{
    QDir dir(directory_);
    QStringList names =
        dir.entryList({QStringLiteral("*") + QLatin1String(kReportSuffix)}, QDir::Files | QDir::Hidden, QDir::Name);
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names)
        paths.append(dir.filePath(name));
    return paths;
}

bool CrashReporter::prepareThread()
{
    // Created on the thread's first call, released when the thread ends.
    thread_local ThreadSignalStack stack;
    return stack.ready();
}

bool CrashReporter::enable(QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };

    // Block the handler while its texts change.
    sigset_t fatal, old;
    sigemptyset(&fatal);
    for (int sig : kFatalSignals)
        sigaddset(&fatal, sig);
    pthread_sigmask(SIG_BLOCK, &fatal, &old);
    const bool pathsFit = copyPath(gState.directory, sizeof(gState.directory), directory_ + QLatin1Char('/'));
    const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral(ZT_APP_NAME)
                                                                      : QCoreApplication::applicationName();
    const QByteArray fixed = "process " + singleLine(app) + "\nversion " +
                             singleLine(QStringLiteral(ZT_APP_VERSION " (" ZT_APP_BUILD ")")) + "\nsystem " +
                             singleLine(systemText()) + "\n";
    const auto fixedLength = std::min<std::size_t>(std::size_t(fixed.size()), sizeof(gState.fixedLines) - 1);
    std::memcpy(gState.fixedLines, fixed.constData(), fixedLength);
    gState.fixedLines[fixedLength] = '\0';
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!pathsFit)
        return fail(QStringLiteral("the folder path is too long: %1").arg(directory_));

    // The first backtrace loads the unwinder, which must not happen inside the handler.
    void* frame[1];
    ::backtrace(frame, 1);

    // Other threads get theirs from the thread-start hook.
    threadStartHookInstalled();
    if (!prepareThread())
        return fail(QStringLiteral("sigaltstack: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));

    if (gState.installed)
        return true;
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals)
        sigaddset(&action.sa_mask, sig);
    for (std::size_t i = 0; i < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++i) {
        if (::sigaction(kFatalSignals[i], &action, &gState.previous[i]) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            for (std::size_t j = 0; j < i; ++j)
                ::sigaction(kFatalSignals[j], &gState.previous[j], nullptr);
            return fail(QStringLiteral("sigaction(%1): %2").arg(signalName(kFatalSignals[i]), reason));
        }
    }
    gState.installed = true;
    return true;
}

bool CrashReporter::hasPendingReport() const { return !pendingReports().isEmpty(); }

std::optional<QByteArray> CrashReporter::loadPendingReport(QString* error) const
{
    const QStringList reports = pendingReports();
    if (reports.isEmpty()) {
        if (error)
            *error = QStringLiteral("no pending report");
        return std::nullopt;
    }
    return loadPendingReport(reports.first(), error);
}

std::optional<QByteArray> CrashReporter::loadPendingReport(const QString& path, QString* error) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return data;
}

bool CrashReporter::purgePendingReport(const QString& path, QString* error)
{
    QFile file(path);
    if (file.exists() && !file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool CrashReporter::purgePendingReport(QString* error)
{
    bool ok = true;
    QDir dir(directory_);
    const QStringList names = dir.entryList(
        {QStringLiteral("*") + QLatin1String(kReportSuffix), QStringLiteral("*") + QLatin1String(kReportSuffix) +
                                                                 QLatin1String(kUnfinishedSuffix)},
        QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        ok = purgePendingReport(dir.filePath(name), error) && ok;
    return ok;
}

std::optional<CrashReport> CrashReporter::parseReport(const QByteArray& data, QString* error)
{
    auto fail = [error](const QString& text) -> std::optional<CrashReport> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    const QList<QByteArray> lines = data.split('\n');
    if (lines.isEmpty() || lines.first() != kMagic)
        return fail(QStringLiteral("not a crash report"));

    CrashReport report;
    bool hasSignal = false, hasPid = false, hasTime = false, inFrames = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (inFrames) {
            if (!line.isEmpty())
                report.frames.push_back(QString::fromUtf8(line));
            continue;
        }
        if (line == "frames") {
            inFrames = true;
            continue;
        }
        if (line.isEmpty())
            continue;
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = space < 0 ? line : line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        bool ok = true;
        if (key == "signal") {
            report.signal = value.toInt(&ok);
            hasSignal = ok;
        } else if (key == "code") {
            report.code = value.toInt(&ok);
        } else if (key == "address") {
            report.address = value.toULongLong(&ok, 16);
        } else if (key == "pid") {
            report.pid = value.toLongLong(&ok);
            hasPid = ok;
        } else if (key == "tid") {
            report.tid = value.toLongLong(&ok);
        } else if (key == "time") {
            report.time = value.toLongLong(&ok);
            hasTime = ok;
        } else if (key == "process") {
            report.process = QString::fromUtf8(value);
        } else if (key == "version") {
            report.version = QString::fromUtf8(value);
        } else if (key == "system") {
            report.system = QString::fromUtf8(value);
        }
        if (!ok)
            return fail(QStringLiteral("bad value of %1: %2").arg(QString::fromUtf8(key), QString::fromUtf8(value)));
    }
    if (!hasSignal || !hasPid || !hasTime)
        return fail(QStringLiteral("the report is incomplete"));
    return report;
}

QString CrashReporter::signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return QStringLiteral("SIGSEGV");
    case SIGBUS: return QStringLiteral("SIGBUS");
    case SIGILL: return QStringLiteral("SIGILL");
    case SIGFPE: return QStringLiteral("SIGFPE");
    case SIGABRT: return QStringLiteral("SIGABRT");
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

QString CrashReporter::plainText(const CrashReport& report)
{
    if (report.signal <= 0)
        return QString();
    const QDateTime when = QDateTime::fromSecsSinceEpoch(report.time);
    QString text;
    text += QStringLiteral("Process:        %1 [%2]\n").arg(report.process).arg(report.pid);
    text += QStringLiteral("Version:        %1\n").arg(report.version);
    text += QStringLiteral("System:         %1\n").arg(report.system);
    text += QStringLiteral("Date/Time:      %1\n").arg(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")));
    text += QStringLiteral("Signal:         %1 (%2), code %3\n")
                .arg(signalName(report.signal))
                .arg(report.signal)
                .arg(codeName(report.signal, report.code));
    // Only faults raised by the kernel for an instruction carry an address.
    if (report.code > 0 && report.code != SI_KERNEL)
        text += QStringLiteral("Fault address:  0x%1\n").arg(report.address, 16, 16, QLatin1Char('0'));
    text += QStringLiteral("Crashed thread: %1%2\n")
                .arg(report.tid)
                .arg(report.tid == report.pid ? QStringLiteral(" (main)") : QString());
    text += QStringLiteral("\nBacktrace:\n");
    if (report.frames.isEmpty())
        text += QStringLiteral("(none)\n");
    for (qsizetype i = 0; i < report.frames.size(); ++i)
        text += QStringLiteral("%1  %2\n").arg(i, 3).arg(report.frames[i]);
    return text;
}
