#include "LogFileStore.h"

#include "DateFormatterUtil.h"
#include "LogFileFormat.h"
#include "NorvexLogger/LogFileReader.h"
#include "NorvexLogger/WallClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace norvex {

namespace {

Q_LOGGING_CATEGORY(lcStore, "norvex.store")

// Records kept in memory before the store has a key.
constexpr std::size_t kMaxPending = 10000;

} // namespace

LogFileStore::LogFileStore(QString directory) : directory_(std::move(directory)) {}

LogFileStore::~LogFileStore()
{
    std::lock_guard lock(mutex_);
    closeFileLocked();
}

void LogFileStore::initialise(const QByteArray& key, const QByteArray& iv, qint64 maxFileSize)
{
    QString warning;
    {
        std::lock_guard lock(mutex_);
        closeFileLocked();
        derivedKey_ = LogFileFormat::deriveKey(key, iv);
        maxFileSize_ = maxFileSize > 0 ? maxFileSize : 0;
        initialised_ = true;
        warned_ = false;
        while (!pending_.empty()) {
            writeLocked(pending_.front().day, pending_.front().type, pending_.front().text);
            pending_.pop_front();
        }
        warning.swap(warning_);
    }
    report(warning);
}

void LogFileStore::write(qint64 type, const std::optional<std::string>& text)
{
    const QString day = todayDate();
    QString warning;
    {
        std::lock_guard lock(mutex_);
        if (!initialised_) {
            if (pending_.size() < kMaxPending)
                pending_.push_back({day, type, text});
            else
                warnOnceLocked(QStringLiteral("event log not configured; records are dropped"));
        } else {
            writeLocked(day, type, text);
        }
        warning.swap(warning_);
    }
    report(warning);
}

void LogFileStore::writeLocked(const QString& day, qint64 type, const std::optional<std::string>& text)
{
    QByteArray raw;
    LogFileFormat::appendFrame(raw, type, text);
    const QByteArray packed = LogFileFormat::compress(raw);
    if (packed.isEmpty()) {
        warnOnceLocked(QStringLiteral("a record could not be compressed"));
        return;
    }
    const qint64 blockSize = LogFileFormat::kBlockOverhead + packed.size();

    if (file_ && fileDay_ != day)
        closeFileLocked();
    // A record larger than the limit still gets a file of its own.
    if (file_ && maxFileSize_ > 0 && blockIndex_ > 0 && file_->size() + blockSize > maxFileSize_)
        closeFileLocked();
    if (!file_ && !openNewFileLocked(day))
        return;

    const QByteArray block = LogFileFormat::sealBlock(derivedKey_, blockIndex_, packed);
    if (file_->write(block) != block.size() || !file_->flush()) {
        // A torn block ends the file: later records go to a new one.
        warnOnceLocked(QStringLiteral("cannot write %1: %2").arg(file_->fileName(), file_->errorString()));
        closeFileLocked();
        return;
    }
    ++blockIndex_;
}

bool LogFileStore::openNewFileLocked(const QString& day)
{
    if (!QDir().mkpath(directory_)) {
        warnOnceLocked(QStringLiteral("cannot create %1").arg(directory_));
        return false;
    }
    QFile::setPermissions(directory_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    int next = 1;
    for (const QString& path : LogFileReader::filesOfDay(directory_, day)) {
        QString d;
        int seq = 0;
        if (LogFileFormat::parseFileName(QFileInfo(path).fileName(), d, seq) && seq >= next)
            next = seq + 1;
    }
    // Never append to a file that exists: its last block may be torn.
    std::unique_ptr<QFile> file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        auto candidate = std::make_unique<QFile>(QDir(directory_).filePath(LogFileFormat::fileName(day, next + attempt)));
        if (candidate->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file = std::move(candidate);
        else if (!candidate->exists()) {
            warnOnceLocked(QStringLiteral("cannot create %1: %2").arg(candidate->fileName(), candidate->errorString()));
            return false;
        }
    }
    if (!file) {
        warnOnceLocked(QStringLiteral("no free log file name in %1").arg(directory_));
        return false;
    }
    file->setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray header = LogFileFormat::header();
    if (file->write(header) != header.size() || !file->flush()) {
        warnOnceLocked(QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString()));
        file->close();
        file->remove();
        return false;
    }
    file_ = std::move(file);
    fileDay_ = day;
    blockIndex_ = 0;
    return true;
}

void LogFileStore::closeFileLocked()
{
    if (file_)
        file_->close();
    file_.reset();
    fileDay_.clear();
    blockIndex_ = 0;
}

void LogFileStore::flush()
{
    std::lock_guard lock(mutex_);
    if (file_)
        file_->flush();
}

QString LogFileStore::todayDate() const { return DateFormatterUtil::dayFromDate(wallNow()); }

QList<LogFileStore::DayFiles> LogFileStore::sealPending()
{
    std::lock_guard lock(mutex_);
    closeFileLocked();
    QList<DayFiles> out;
    for (const QString& day : LogFileReader::days(directory_))
        out.append({day, LogFileReader::filesOfDay(directory_, day)});
    return out;
}

void LogFileStore::removeFiles(const QStringList& files)
{
    std::lock_guard lock(mutex_);
    for (const QString& path : files) {
        if (file_ && file_->fileName() == path)
            closeFileLocked();
        QFile::remove(path);
    }
}

void LogFileStore::warnOnceLocked(const QString& what)
{
    if (warned_)
        return;
    warned_ = true;
    warning_ = what;
}

void LogFileStore::report(const QString& warning)
{
    // Outside the lock: a message handler may log again.
    if (!warning.isEmpty())
        qCWarning(lcStore, "%s", qUtf8Printable(warning));
}

} // namespace norvex
