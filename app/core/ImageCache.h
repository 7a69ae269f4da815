#pragma once

// Downloaded images: decoded ones in memory, limited by their total size in
// bytes, and the downloaded bytes on disk, dropped a fixed time after they
// were stored. Until configured nothing is kept. Main thread only.

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QString>

#include <chrono>
#include <optional>

class ImageCache {
public:
    // The cache of the process, on a folder in the user's cache location.
    static ImageCache& shared();
    static QString defaultDirectory();

    explicit ImageCache(QString diskDirectory);
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // Total cost (bytes of decoded pixels) kept in memory; 0 keeps nothing.
    void setMemoryCostLimit(qint64 bytes);
    qint64 memoryCostLimit() const { return memoryCostLimit_; }
    // How long stored bytes stay valid on disk; 0 keeps nothing.
    void setDiskExpiry(std::chrono::seconds expiry);
    std::chrono::seconds diskExpiry() const { return diskExpiry_; }

    std::optional<QImage> memoryImage(const QString& key);
    void storeMemoryImage(const QString& key, const QImage& image);
    qint64 memoryCost() const;

    // The stored bytes, or nothing when absent or expired (an expired entry is removed).
    std::optional<QByteArray> diskData(const QString& key);
    void storeDiskData(const QString& key, const QByteArray& data);
    // Removes every expired entry of the disk folder.
    void removeExpiredDiskData();
    QString diskDirectory() const { return directory_; }
    QString diskPath(const QString& key) const;

    void clearMemory();
    void clearDisk();

private:
    bool isExpired(const QString& path) const;

    QString directory_;
    qint64 memoryCostLimit_ = 0;
    std::chrono::seconds diskExpiry_{0};
    QCache<QString, QImage> memory_;
};
