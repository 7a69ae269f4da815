#include "LogFileStore.h"

#include "DateFormatterUtil.h"
#include "LogFileFormat.h"
#include "NorvexLogger/LogFileReader.h"
#include "NorvexLogger/WallClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    for (const auto& [path, fd] : sealed_)
        ::close(fd);
    sealed_.clear();
}

void LogFileStore::setRetention(int maxAgeDays, qint64 maxBytes)
{
    std::lock_guard lock(mutex_);
    maxAgeDays_ = maxAgeDays;
    maxBytes_ = maxBytes;
}

int LogFileStore::lockFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void LogFileStore::initialise(const QByteArray& key, const QByteArray& iv, qint64 maxFileSize)
{
    QString warning;
    {
        std::lock_guard lock(mutex_);
        closeFileLocked();
        key_ = LogFileFormat::BlockKey(LogFileFormat::deriveKey(key, iv));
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
    if (text && text->size() > LogFileFormat::kMaxRecordText) {
        // The reader refuses larger blocks: keep the head, cut at a character boundary.
        std::size_t cut = LogFileFormat::kMaxRecordText;
        while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80)
            --cut;
        LogFileFormat::appendFrame(raw, type, text->substr(0, cut));
    } else {
        LogFileFormat::appendFrame(raw, type, text);
    }
    const QByteArray packed = LogFileFormat::compress(raw);
    if (packed.isEmpty()) {
        warnOnceLocked(QStringLiteral("a record could not be compressed"));
        return;
    }
    const qint64 blockSize = LogFileFormat::kBlockOverhead + packed.size();

    if (file_ && fileDay_ != day)
        closeFileLocked();
    // A record larger than the limit still gets a file of its own.
    if (file_ && maxFileSize_ > 0 && blockIndex_ > 0 && fileSize_ + blockSize > maxFileSize_)
        closeFileLocked();
    if (!file_ && !openNewFileLocked(day))
        return;

    const QByteArray block = LogFileFormat::sealBlock(key_, blockIndex_, packed);
    if (file_->write(block) != block.size() || !file_->flush()) {
        // A torn block ends the file: later records go to a new one.
        warnOnceLocked(QStringLiteral("cannot write %1: %2").arg(file_->fileName(), file_->errorString()));
        closeFileLocked();
        return;
    }
    fileSize_ += block.size();
    ++blockIndex_;
}

bool LogFileStore::openNewFileLocked(const QString& day)
{
    if (!QDir().mkpath(directory_)) {
        warnOnceLocked(QStringLiteral("cannot create %1").arg(directory_));
        return false;
    }
    QFile::setPermissions(directory_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    enforceRetentionLocked(day);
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
        if (candidate->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // The lock tells other instances the file is being written. When
            // another one's upload took the new file first, leave it to that upload.
            if (::flock(candidate->handle(), LOCK_EX | LOCK_NB) == 0)
                file = std::move(candidate);
        } else if (!candidate->exists()) {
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
    fileSize_ = header.size();
    fileDay_ = day;
    blockIndex_ = 0;
    return true;
}

void LogFileStore::closeFileLocked()
{
    if (file_)
        file_->close();
    file_.reset();
    fileSize_ = 0;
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
    for (const QString& day : LogFileReader::days(directory_)) {
        DayFiles entry{day, {}};
        for (const QString& path : LogFileReader::filesOfDay(directory_, day)) {
            if (sealed_.count(path)) {
                entry.files.append(path);
                continue;
            }
            const int fd = lockFile(path);
            if (fd < 0)
                continue; // another instance writes it
            sealed_.emplace(path, fd);
            entry.files.append(path);
        }
        if (!entry.files.isEmpty())
            out.append(entry);
    }
    return out;
}

void LogFileStore::removeFiles(const QStringList& files)
{
    std::lock_guard lock(mutex_);
    for (const QString& path : files) {
        if (file_ && file_->fileName() == path)
            closeFileLocked();
        const auto it = sealed_.find(path);
        if (it != sealed_.end()) {
            // Removed while still locked, so no other instance reopens it meanwhile.
            QFile::remove(path);
            ::close(it->second);
            sealed_.erase(it);
            continue;
        }
        const int fd = lockFile(path);
        if (fd < 0)
            continue;
        QFile::remove(path);
        ::close(fd);
    }
}

void LogFileStore::releaseSealed()
{
    std::lock_guard lock(mutex_);
    for (const auto& [path, fd] : sealed_)
        ::close(fd);
    sealed_.clear();
}

void LogFileStore::enforceRetentionLocked(const QString& today)
{
    struct Entry {
        QString path;
        qint64 size;
    };
    std::vector<Entry> entries; // oldest first
    qint64 total = 0;
    const QDate todayDate = QDate::fromString(today, QStringLiteral("yyyy-MM-dd"));
    int dropped = 0;
    auto drop = [this, &dropped](const QString& path) {
        if (sealed_.count(path))
            return false; // an upload of ours holds it
        const int fd = lockFile(path);
        if (fd < 0)
            return false; // another instance writes it
        const bool removed = QFile::remove(path);
        ::close(fd);
        dropped += removed ? 1 : 0;
        return removed;
    };
    for (const QString& day : LogFileReader::days(directory_)) {
        const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
        const bool expired = maxAgeDays_ > 0 && todayDate.isValid() && date.isValid() &&
                             date.daysTo(todayDate) > maxAgeDays_;
        for (const QString& path : LogFileReader::filesOfDay(directory_, day)) {
            if (expired && drop(path))
                continue;
            const qint64 size = QFileInfo(path).size();
            entries.push_back({path, size});
            total += size;
        }
    }
    for (const auto& e : entries) {
        if (maxBytes_ <= 0 || total <= maxBytes_)
            break;
        if (drop(e.path))
            total -= e.size;
    }
    if (dropped > 0 && !retentionWarned_) {
        retentionWarned_ = true;
        // Reported with the other store warnings, outside the lock.
        const QString what = QStringLiteral("event log folder over its bound (%1 days, %2 bytes): %3 oldest files dropped")
                                 .arg(maxAgeDays_).arg(maxBytes_).arg(dropped);
        if (warning_.isEmpty())
            warning_ = what;
        else
            warning_ += QStringLiteral("; ") + what;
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
