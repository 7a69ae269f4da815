#include "data/NetworkLogReportPlugin.h"

#include "core/LogManagerHelper.h"
#include "data/RequestLogText.h"

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

std::string text(const QString& s) { return s.toStdString(); }

} // namespace

void NetworkLogReportPlugin::willSend(const NetworkRequest& request, const ZuvanAPI&)
{
    startTimes[request.id] = rt::monotonicNow();
    LogManagerHelper::reportCodeEvent(json{
        {"url", text(request.url.isEmpty() ? QString() : RequestLogText::url(request.url))},
        {"method", text(request.method)},
        {"request_headers", RequestLogText::headers(request.headers)},
        {"request_body", text(RequestLogText::body(request.body, true, RequestLogText::contentType(request.headers)))},
    });
}

void NetworkLogReportPlugin::didReceive(const NetworkRequest& request, const Result& result, const ZuvanAPI&)
{
    double elapsed = 0;
    if (auto it = startTimes.find(request.id); it != startTimes.end()) {
        elapsed = std::chrono::duration<double>(rt::monotonicNow() - it->second).count();
        startTimes.erase(it);
    }
    if (const auto* response = std::get_if<NetworkResponse>(&result)) {
        LogManagerHelper::reportCodeEvent(json{
            {"url", text(request.url.isEmpty() ? QString() : RequestLogText::url(request.url))},
            {"method", text(request.method)},
            {"status_code", response->statusCode},
            {"response_time", elapsed},
            {"request_headers", RequestLogText::headers(request.headers)},
            {"response_headers", RequestLogText::headers(response->headers)},
            {"request_body", text(RequestLogText::body(request.body, true, RequestLogText::contentType(request.headers)))},
            {"response_body", text(RequestLogText::body(*response))},
        });
        return;
    }
    const auto& error = std::get<NetworkError>(result);
    LogManagerHelper::reportCodeEvent(json{
        {"url", text(error.response ? RequestLogText::url(error.response->request.url) : QString())},
        {"error", text(error.localizedDescription())},
    });
}
