#include "data/NetworkLoggerPlugin.h"

#include "data/RequestLogText.h"
#include "data/ZuvanAPI.h"

#include <nlohmann/json.hpp>

#include <QDebug>

namespace {

QString headerText(const QList<QPair<QString, QString>>& headers)
{
    return QString::fromStdString(RequestLogText::headers(headers).dump());
}

} // namespace

NetworkLoggerPlugin::NetworkLoggerPlugin(Output output) : output_(std::move(output))
{
    if (!output_)
        output_ = [](const QString& line) { qDebug().noquote() << line; };
}

void NetworkLoggerPlugin::willSend(const NetworkRequest& request, const ZuvanAPI& target)
{
    QString line = QStringLiteral("Network Request [%1]: %2 %3\nHeaders: %4")
                       .arg(target.name(), request.method, RequestLogText::url(request.url), headerText(request.headers));
    if (!request.body.isEmpty())
        line += QStringLiteral("\nBody: ") + RequestLogText::body(request.body, true, RequestLogText::contentType(request.headers));
    output_(line);
}

void NetworkLoggerPlugin::didReceive(const NetworkRequest& request, const Result& result, const ZuvanAPI& target)
{
    if (const auto* response = std::get_if<NetworkResponse>(&result)) {
        const bool ok = response->statusCode >= 200 && response->statusCode <= 299;
        output_(QStringLiteral("Network Response [%1]: %2 %3 %4\nHeaders: %5\n%6: %7")
                    .arg(target.name(), QString::number(response->statusCode), request.method,
                         RequestLogText::url(request.url), headerText(response->headers),
                         ok ? QStringLiteral("Body") : QStringLiteral("Error Body"),
                         RequestLogText::body(*response)));
        return;
    }
    output_(QStringLiteral("Network Failure [%1]: %2 %3 %4")
                .arg(target.name(), request.method, RequestLogText::url(request.url),
                     std::get<NetworkError>(result).localizedDescription()));
}
