#include "core/ImageCache.h"

#include "runtime/Clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr auto kFileSuffix = ".img";

} // namespace

ImageCache& ImageCache::shared()
{
    static ImageCache* const cache = new ImageCache(defaultDirectory());
    return *cache;
}

QString ImageCache::defaultDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache/ZuvanorTouch");
    return base + QStringLiteral("/images");
}

ImageCache::ImageCache(QString diskDirectory) : directory_(std::move(diskDirectory)) { memory_.setMaxCost(0); }

void ImageCache::setMemoryCostLimit(qint64 bytes)
{
    memoryCostLimit_ = std::max<qint64>(0, bytes);
    memory_.setMaxCost(qsizetype(memoryCostLimit_));
}

void ImageCache::setDiskExpiry(std::chrono::seconds expiry) { diskExpiry_ = std::max(expiry, std::chrono::seconds(0)); }

std::optional<QImage> ImageCache::memoryImage(const QString& key)
{
    if (const QImage* image = memory_.object(key))
        return *image;
    return std::nullopt;
}

void ImageCache::storeMemoryImage(const QString& key, const QImage& image)
{
    const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes());
    if (image.isNull() || cost > memory_.maxCost())
        return;
    memory_.insert(key, new QImage(image), cost);
}

qint64 ImageCache::memoryCost() const { return memory_.totalCost(); }

QString ImageCache::diskPath(const QString& key) const
{
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return directory_ + QLatin1Char('/') + QString::fromLatin1(hash) + QLatin1String(kFileSuffix);
}

bool ImageCache::isExpired(const QString& path) const
{
    const QDateTime stored = QFileInfo(path).lastModified();
    return !stored.isValid() || stored.addSecs(diskExpiry_.count()) <= rt::now();
}

std::optional<QByteArray> ImageCache::diskData(const QString& key)
{
    const QString path = diskPath(key);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    if (isExpired(path)) {
        QFile::remove(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

void ImageCache::storeDiskData(const QString& key, const QByteArray& data)
{
    if (diskExpiry_.count() <= 0 || !QDir().mkpath(directory_))
        return;
    const QString path = diskPath(key);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(data);
    if (!file.commit())
        return;
    // The entry's age counts from now on the application's clock.
    QFile stamped(path);
    if (stamped.open(QIODevice::ReadWrite))
        stamped.setFileTime(rt::now(), QFileDevice::FileModificationTime);
}

void ImageCache::removeExpiredDiskData()
{
    QDir dir(directory_);
    const auto entries = dir.entryList({QStringLiteral("*") + QLatin1String(kFileSuffix)}, QDir::Files);
    for (const auto& name : entries) {
        const QString path = dir.filePath(name);
        if (isExpired(path))
            QFile::remove(path);
    }
}

void ImageCache::clearMemory() { memory_.clear(); }

void ImageCache::clearDisk()
{
    QDir dir(directory_);
    const auto entries = dir.entryList({QStringLiteral("*") + QLatin1String(kFileSuffix)}, QDir::Files);
    for (const auto& name : entries)
        QFile::remove(dir.filePath(name));
}
