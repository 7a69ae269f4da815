#include "LogUploader.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace norvex {

namespace {

constexpr int kTransferTimeoutMs = 60'000;

QHttpPart fieldPart(const char* name, const QString& value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
    part.setBody(value.toUtf8());
    return part;
}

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

    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multi->append(fieldPart("day", day));
    multi->append(fieldPart("appId", appId));
    multi->append(fieldPart("unionId", unionId));
    multi->append(fieldPart("deviceId", deviceId));
    for (const QString& path : files) {
        auto* file = new QFile(path, multi);
        if (!file->open(QIODevice::ReadOnly)) {
            delete multi;
            return QStringLiteral("cannot read %1: %2").arg(path, file->errorString());
        }
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(QFileInfo(path).fileName()));
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        part.setBodyDevice(file);
        multi->append(part);
    }

    if (!network_)
        network_ = new QNetworkAccessManager(context_);
    QNetworkRequest request(target);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = network_->post(request, multi);
    multi->setParent(reply);

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    std::optional<QString> error;
    if (!reply->isFinished()) {
        reply->abort();
        error = QStringLiteral("upload stopped");
    } else if (reply->error() != QNetworkReply::NoError) {
        error = reply->errorString();
    } else {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299)
            error = QStringLiteral("the log service answered %1").arg(status);
    }
    delete reply;
    return error;
}

} // namespace norvex
