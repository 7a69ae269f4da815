#include "core/RollingFileSink.h"

#include "runtime/Clock.h"

#include <QDir>
#include <QFile>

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
}

void RollingFileSink::flush_()
{
    if (file_)
        std::fflush(file_);
}

void RollingFileSink::openNewFile(const QDateTime& now)
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    QDir().mkpath(directory_);
    // Names sort by time; the sequence keeps two files of one second apart.
    path_ = QStringLiteral("%1/%2 %3-%4.log")
                .arg(directory_, baseName_, now.toString(QStringLiteral("yyyy-MM-dd--HH-mm-ss")))
                .arg(++sequence_ % 10000, 4, 10, QLatin1Char('0'));
    file_ = std::fopen(QFile::encodeName(path_).constData(), "ab");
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
