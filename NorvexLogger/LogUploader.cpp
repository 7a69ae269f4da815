#include "LogUploader.h"

#include "http/HttpExchange.h"
#include "http/HttpLimits.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace norvex {

namespace {

// A multipart/form-data body read from its fields and the files as it is
// sent: only the block on its way is in memory.
class UploadFormBody final : public QIODevice {
public:
    UploadFormBody()
    {
        const quint64 a = QRandomGenerator::system()->generate64();
        const quint64 b = QRandomGenerator::system()->generate64();
        boundary_ = "norvex-" + QByteArray::number(a, 16) + QByteArray::number(b, 16);
    }

    QByteArray contentType() const { return "multipart/form-data; boundary=\"" + boundary_ + '"'; }

    void addField(const char* name, const QString& value)
    {
        addText("--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                value.toUtf8() + "\r\n");
    }

    // False when the file cannot be read; `error` says why.
    bool addFile(const QString& path, QString& error)
    {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            error = file->errorString();
            return false;
        }
        addText("--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                QFileInfo(path).fileName().toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n");
        Segment segment;
        segment.length = file->size();
        segment.file = std::move(file);
        total_ += segment.length;
        segments_.push_back(std::move(segment));
        addText("\r\n");
        return true;
    }

    // Ends the form; the body is then `total()` bytes long.
    void finish()
    {
        addText("--" + boundary_ + "--\r\n");
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 total() const { return total_; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 done = 0;
        while (done < maxSize && current_ < segments_.size()) {
            Segment& segment = segments_[current_];
            if (segment.offset == segment.length) {
                ++current_;
                continue;
            }
            const qint64 want = std::min(maxSize - done, segment.length - segment.offset);
            qint64 got = 0;
            if (segment.file) {
                got = segment.file->read(data + done, want);
                // A file that shrank ends the body short: the exchange fails.
                if (got <= 0)
                    return done > 0 ? done : -1;
            } else {
                std::memcpy(data + done, segment.text.constData() + segment.offset, size_t(want));
                got = want;
            }
            segment.offset += got;
            done += got;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct Segment {
        QByteArray text;
        std::unique_ptr<QFile> file;
        qint64 length = 0;
        qint64 offset = 0;
    };

    void addText(const QByteArray& text)
    {
        if (!segments_.empty() && !segments_.back().file) {
            segments_.back().text += text;
            segments_.back().length += text.size();
        } else {
            Segment segment;
            segment.text = text;
            segment.length = text.size();
            segments_.push_back(std::move(segment));
        }
        total_ += text.size();
    }

    QByteArray boundary_;
    std::vector<Segment> segments_;
    std::size_t current_ = 0;
    qint64 total_ = 0;
};

} // namespace

LogUploader::LogUploader()
{
    thread_.setObjectName(QStringLiteral("NorvexUpload"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

LogUploader::~LogUploader()
{
    // Ends a running upload's wait as well; tasks not started are dropped.
    thread_.quit();
    thread_.wait();
}

void LogUploader::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    QMetaObject::invokeMethod(context_, [this] { drain(); }, Qt::QueuedConnection);
}

void LogUploader::drain()
{
    // An upload waits in a nested event loop; tasks posted meanwhile run after it.
    if (draining_)
        return;
    draining_ = true;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty())
                break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
    draining_ = false;
}

std::optional<QString> LogUploader::upload(const QString& url, const QString& day, const QString& appId,
                                           const QString& unionId, const QString& deviceId,
                                           const QStringList& files)
{
    const QUrl target(url);
    if (!target.isValid() || target.host().isEmpty() ||
        (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https")))
        return QStringLiteral("invalid upload address \"%1\"").arg(url);

    UploadFormBody body;
    body.addField("day", day);
    body.addField("appId", appId);
    body.addField("unionId", unionId);
    body.addField("deviceId", deviceId);
    for (const QString& path : files) {
        QString reason;
        if (!body.addFile(path, reason))
            return QStringLiteral("cannot read %1: %2").arg(path, reason);
    }
    body.finish();

    // On this thread: its event loop, run below, drives the exchange and its bounds.
    std::optional<HttpExchange::Outcome> outcome;
    QEventLoop loop;
    HttpExchange exchange(target, "POST", {{"Content-Type", body.contentType()}}, {},
                          http_limits::logUpload(body.total()), [&outcome, &loop](const HttpExchange::Outcome& o) {
                              outcome = o;
                              loop.quit();
                          });
    exchange.setBodyDevice(&body, body.total());
    exchange.start();
    if (!outcome)
        loop.exec();

    if (!outcome) {
        // The thread is ending.
        exchange.abort();
        return QStringLiteral("upload stopped");
    }
    if (outcome->failure != HttpExchange::Failure::none)
        return outcome->message;
    if (outcome->status < 200 || outcome->status > 299)
        return QStringLiteral("the log service answered %1").arg(outcome->status);
    return std::nullopt;
}

} // namespace norvex
