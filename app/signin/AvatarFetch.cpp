#include "signin/AvatarFetch.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace avatar_fetch {

void fetch(const QString& address, QObject* context, std::function<void(const QString&)> done)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        QPointer<QObject> guard(context);
        QTimer::singleShot(0, context, [guard, done] {
            if (guard)
                done(QString());
        });
        return;
    }
    auto* manager = new QNetworkAccessManager(context);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager->get(request);
    auto finished = std::make_shared<bool>(false);
    auto finish = [manager, done, finished](const QString& result) {
        if (*finished)
            return;
        *finished = true;
        manager->deleteLater();
        done(result);
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, manager, [reply, finish] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            finish(QString());
            return;
        }
        const QByteArray bytes = reply->read(maxBytes + 1);
        QImage image;
        if (bytes.size() > maxBytes || !image.loadFromData(bytes)) {
            finish(QString());
            return;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            finish(QString());
            return;
        }
        finish(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
    });
}

} // namespace avatar_fetch
