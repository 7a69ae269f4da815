#include "meeting/SrsHttpSender.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

SrsHttpSender::~SrsHttpSender() = default;

QtSrsHttpSender::QtSrsHttpSender() = default;
QtSrsHttpSender::~QtSrsHttpSender() = default;

void QtSrsHttpSender::post(const QUrl& url, const Headers& headers, const QByteArray& body, int timeoutMs,
                           Completion done)
{
    if (!manager_)
        manager_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager_->post(request, body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        Reply r;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        r.hasResponse = status.isValid();
        r.status = status.toInt();
        // An HTTP error status still carries a body that decides; only a
        // failure without any response is a transport error.
        if (!r.hasResponse && reply->error() != QNetworkReply::NoError)
            r.error = reply->errorString();
        else
            r.body = reply->readAll();
        reply->deleteLater();
        if (done)
            done(r);
    });
}
