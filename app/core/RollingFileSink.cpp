#include "core/RollingFileSink.h"

#include "runtime/Clock.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RollingFileSink::RollingFileSink(QString directory, QString baseName, qint64 maxFileSize, int maxFiles,
                                 qint64 rollingPeriodSeconds)
    : directory_(std::move(directory)),
      baseName_(std::move(baseName)),
      maxFileSize_(maxFileSize),
      maxFiles_(maxFiles),
      period_(rollingPeriodSeconds)
{
}

RollingFileSink::~RollingFileSink()
{
    if (file_)
        std::fclose(file_);
}

QString RollingFileSink::currentFile()
{
    std::lock_guard lock(mutex_);
    return path_;
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& msg)
{
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    const qint64 length = qint64(formatted.size());
    const QDateTime now = rt::now();

    const bool expired = file_ && period_ > 0 && openedAt_.secsTo(now) >= period_;
    const bool full = file_ && maxFileSize_ > 0 && size_ > 0 && size_ + length > maxFileSize_;
    if (!file_ || expired || full)
        openNewFile(now);
    if (!file_)
        return;
    std::fwrite(formatted.data(), 1, formatted.size(), file_);
    size_ += length;
    if (const rt::SteadyTime steady = rt::monotonicNow(); steady - flushedAt_ >= std::chrono::seconds(1)) {
        std::fflush(file_);
        flushedAt_ = steady;
    }
}

void RollingFileSink::flush_()
{
    if (file_)
        std::fflush(file_);
    flushedAt_ = rt::monotonicNow();
}

void RollingFileSink::openNewFile(const QDateTime& now)
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    // The lines may name accounts and numbers: the folder and files are private.
    QDir().mkpath(directory_);
    ::chmod(QFile::encodeName(directory_).constData(), 0700);
    // Names sort by time; the sequence keeps two files of one second apart.
    path_ = QStringLiteral("%1/%2 %3-%4.log")
                .arg(directory_, baseName_, now.toString(QStringLiteral("yyyy-MM-dd--HH-mm-ss")))
                .arg(++sequence_ % 10000, 4, 10, QLatin1Char('0'));
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        file_ = ::fdopen(fd, "ab");
        if (!file_)
            ::close(fd);
    } else {
        file_ = nullptr;
    }
    size_ = 0;
    openedAt_ = now;
    removeOldFiles();
}

void RollingFileSink::removeOldFiles()
{
    if (maxFiles_ <= 0)
        return;
    QDir dir(directory_);
    QStringList files = dir.entryList({baseName_ + QStringLiteral(" *.log")}, QDir::Files, QDir::Name);
    while (files.size() > maxFiles_) {
        dir.remove(files.takeFirst());
    }
}
