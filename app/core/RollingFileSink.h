#pragma once

// A file sink that starts a new file when the current one is older than the
// rolling period or would grow beyond the size limit, and keeps only the
// newest files. A line written a second or more after the last flush is
// flushed with what came before it, so that a process that dies or is read
// while it runs leaves its lines on disk. Time comes from the clock seam.

#include "runtime/Clock.h"

#include <spdlog/sinks/base_sink.h>

#include <QDateTime>
#include <QString>

#include <cstdio>
#include <mutex>

class RollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // maxFileSize 0: no size limit. maxFiles 0: keep every file.
    RollingFileSink(QString directory, QString baseName, qint64 maxFileSize, int maxFiles,
                    qint64 rollingPeriodSeconds);
    ~RollingFileSink() override;

    qint64 maxFileSize() const { return maxFileSize_; }
    int maxFiles() const { return maxFiles_; }
    qint64 rollingPeriodSeconds() const { return period_; }
    QString directory() const { return directory_; }
    // The file being written, "" before the first line.
    QString currentFile();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void openNewFile(const QDateTime& now);
    void removeOldFiles();

    const QString directory_;
    const QString baseName_;
    const qint64 maxFileSize_;
    const int maxFiles_;
    const qint64 period_;
    std::FILE* file_ = nullptr;
    QString path_;
    qint64 size_ = 0;
    QDateTime openedAt_;
    rt::SteadyTime flushedAt_{};
    int sequence_ = 0;
};
