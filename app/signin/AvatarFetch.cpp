#include "signin/AvatarFetch.h"

#include "core/Log.h"
#include "http/HttpExchange.h"
#include "http/HttpLimits.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace avatar_fetch {

void fetch(const QString& address, QObject* context, std::function<void(const QString&)> done)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    QPointer<QObject> guard(context);
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        QTimer::singleShot(0, context, [guard, done] {
            if (guard)
                done(QString());
        });
        return;
    }
    // Ends, unreported, when the context goes.
    HttpExchange::send(context, url, "GET", {}, {}, http_limits::avatar(),
                       [guard, done, host = url.host()](const HttpExchange::Outcome& outcome) {
                           if (!guard)
                               return;
                           QImage image;
                           if (outcome.failure != HttpExchange::Failure::none)
                               logWarning(QStringLiteral("Avatar from %1 not taken: %2").arg(host, outcome.message));
                           else if (outcome.status >= 200 && outcome.status < 300)
                               image.loadFromData(outcome.body);
                           QByteArray png;
                           QBuffer buffer(&png);
                           buffer.open(QIODevice::WriteOnly);
                           if (image.isNull() || !image.save(&buffer, "PNG")) {
                               done(QString());
                               return;
                           }
                           done(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
                       });
}

} // namespace avatar_fetch
