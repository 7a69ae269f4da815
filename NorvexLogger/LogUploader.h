#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

class QObject;

namespace norvex {

// Sends log files to the log service from a thread of its own, one task at a
// time; each request lives on that thread, bounded like every other.
class LogUploader {
public:
    LogUploader();
    ~LogUploader();
    LogUploader(const LogUploader&) = delete;
    LogUploader& operator=(const LogUploader&) = delete;

    // Runs `task` on the upload thread after the tasks posted before it.
    void post(std::function<void()> task);

    // On the upload thread: one multipart POST of a day's files with the
    // identifiers. Nothing on success (a 2xx reply), else the error's text.
    std::optional<QString> upload(const QString& url, const QString& day, const QString& appId,
                                  const QString& unionId, const QString& deviceId, const QStringList& files);

private:
    void drain();

    QThread thread_;
    QObject* context_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool draining_ = false; // upload thread only
};

} // namespace norvex
