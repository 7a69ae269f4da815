#include "data/RestApi.h"

#include "core/ReachabilityManager.h"
#include "core/UserDefaults.h"
#include "data/NetworkLogReportPlugin.h"
#include "data/NetworkLoggerPlugin.h"

#include <nlohmann/json.hpp>

std::shared_ptr<RestApi> RestApi::make(Options options)
{
    std::vector<std::shared_ptr<NetworkPlugin>> plugins;
    // The console logger prints every request: debug builds, a setting, or a
    // caller that takes the lines itself.
#ifndef NDEBUG
    const bool console = true;
#else
    const bool console = options.consoleOutput || UserDefaults::boolean(QString::fromLatin1(consoleLogSetting));
#endif
    if (console)
        plugins.push_back(std::make_shared<NetworkLoggerPlugin>(std::move(options.consoleOutput)));
    plugins.push_back(std::make_shared<NetworkLogReportPlugin>());
    for (auto& p : options.extraPlugins)
        plugins.push_back(std::move(p));
    auto transport = std::make_shared<ZuvanProvider>(std::move(plugins), options.transferTimeoutMs, options.deadlineMs,
                                                     options.maxReplyBytes);
    auto online = options.online ? *options.online : ReachabilityManager::shared().reachSubject.asObservable();
    return std::make_shared<RestApi>(std::make_shared<OnlineProvider>(std::move(online), std::move(transport)));
}

RestApi::RestApi(std::shared_ptr<OnlineProvider> zuvanProvider) : zuvanProvider(std::move(zuvanProvider)) {}

std::variant<nlohmann::json, NetworkError> RestApi::mapReply(const NetworkResponse& response)
{
    NetworkError error;
    error.response = response;
    if (response.statusCode < 200 || response.statusCode > 299) {
        error.kind = NetworkError::Kind::statusCode;
        error.message = QStringLiteral("Status code didn't fall within the given range: %1.").arg(response.statusCode);
        return error;
    }
    if (!response.filePath.isEmpty())
        return nlohmann::json{{"path", response.filePath.toStdString()}};
    // The reading the request log made already.
    if (const nlohmann::json* value = response.json())
        return *value;
    error.kind = NetworkError::Kind::jsonMapping;
    error.message = response.data.isEmpty() ? QStringLiteral("Failed to map data to JSON: the reply is empty.")
                                            : QStringLiteral("Failed to map data to JSON.");
    return error;
}

rx::Single<nlohmann::json> RestApi::request(const ZuvanAPI& target) const
{
    auto sending = zuvanProvider->request(target);
    return rx::Single<nlohmann::json>::create([sending](const rx::SingleObserver<nlohmann::json>& o) {
               return sending.subscribe(
                   [o](const NetworkResponse& response) {
                       auto mapped = mapReply(response);
                       if (auto* value = std::get_if<nlohmann::json>(&mapped))
                           o.onSuccess(*value);
                       else
                           o.onFailure(std::get<NetworkError>(mapped).toError());
                   },
                   o.onFailure);
           })
        .observeOnMain();
}
