#pragma once

#include "LogFileFormat.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QFile;

namespace norvex {

// The encrypted, compressed log files: one or more files per day in one folder.
// Every operation may be called from any thread.
class LogFileStore {
public:
    struct DayFiles {
        QString day;
        QStringList files; // in write order
    };

    explicit LogFileStore(QString directory);
    ~LogFileStore();

    // Keys the store; later records go to a new file. Records written before
    // the first call are held in memory and written by it.
    void initialise(const QByteArray& key, const QByteArray& iv, qint64 maxFileSize);
    // Appends one record; `text` may be absent.
    void write(qint64 type, const std::optional<std::string>& text);
    // Pending records reach the current file.
    void flush();
    // "yyyy-MM-dd" of the current day.
    QString todayDate() const;
    // Closes the current file, so that later records start a new one, and
    // returns the files of the folder grouped by day, oldest day first. A file
    // another process still writes (it holds its lock) is left out; the files
    // returned stay locked until removeFiles() or releaseSealed().
    QList<DayFiles> sealPending();
    void removeFiles(const QStringList& files);
    // Unlocks the sealed files that were not removed.
    void releaseSealed();

    // Bound of the folder: files of days older than `maxAgeDays` and, oldest
    // first, files beyond `maxBytes` in total are dropped when a file opens.
    void setRetention(int maxAgeDays, qint64 maxBytes);
    static constexpr int kDefaultMaxAgeDays = 7;
    static constexpr qint64 kDefaultMaxBytes = 200LL * 1024 * 1024;

    QString directory() const { return directory_; }

private:
    struct Pending {
        QString day;
        qint64 type;
        std::optional<std::string> text;
    };

    void writeLocked(const QString& day, qint64 type, const std::optional<std::string>& text);
    bool openNewFileLocked(const QString& day);
    void closeFileLocked();
    void enforceRetentionLocked(const QString& today);
    // Opens and locks `path` without waiting; -1 when another process holds it.
    static int lockFile(const QString& path);
    // The first failure since the last initialise is kept for report().
    void warnOnceLocked(const QString& what);
    static void report(const QString& warning);

    const QString directory_;
    mutable std::mutex mutex_;
    bool initialised_ = false;
    LogFileFormat::BlockKey key_;
    qint64 maxFileSize_ = 0;
    std::unique_ptr<QFile> file_;
    // Bytes written to file_, kept so that no write asks the file system.
    qint64 fileSize_ = 0;
    QString fileDay_;
    quint64 blockIndex_ = 0;
    std::deque<Pending> pending_;
    bool warned_ = false;
    QString warning_;
    // path → descriptor holding the lock of a sealed file
    std::map<QString, int> sealed_;
    int maxAgeDays_ = kDefaultMaxAgeDays;
    qint64 maxBytes_ = kDefaultMaxBytes;
    bool retentionWarned_ = false;
};

} // namespace norvex
