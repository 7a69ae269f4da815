#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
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
    // returns every file in the folder grouped by day, oldest day first.
    QList<DayFiles> sealPending();
    void removeFiles(const QStringList& files);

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
    // The first failure since the last initialise is kept for report().
    void warnOnceLocked(const QString& what);
    static void report(const QString& warning);

    const QString directory_;
    mutable std::mutex mutex_;
    bool initialised_ = false;
    QByteArray derivedKey_;
    qint64 maxFileSize_ = 0;
    std::unique_ptr<QFile> file_;
    QString fileDay_;
    quint64 blockIndex_ = 0;
    std::deque<Pending> pending_;
    bool warned_ = false;
    QString warning_;
};

} // namespace norvex
