#pragma once

// The one road of every REST request: waits for the first reachability
// report, sends the target, accepts only statuses from 200 to 299 with a JSON
// body, and delivers the value or the failure on the main thread. A failure
// carries a NetworkError (NetworkError::from); status and JSON failures keep
// the reply, whose body may hold an ErrorResponse. Nothing is retried.

#include "data/NetworkError.h"
#include "data/NetworkPlugin.h"
#include "data/OnlineProvider.h"
#include "data/ZuvanorAPIProtocol.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <variant>

class RestApi final : public ZuvanorAPIProtocol {
public:
    // Prints requests and replies (redacted) on the console in a release build.
    static constexpr auto consoleLogSetting = "RestApi.consoleLog";

    struct Options {
        // Reachability; the shared manager's stream when not set.
        std::optional<rx::Observable<bool>> online;
        int transferTimeoutMs = ZuvanProvider::defaultTransferTimeoutMs;
        int deadlineMs = ZuvanProvider::defaultDeadlineMs;
        qint64 maxReplyBytes = ZuvanProvider::defaultMaxReplyBytes;
        // Where the console logger writes; the debug message handler when not
        // set. Given, it turns the console logger on in a release build too.
        std::function<void(const QString&)> consoleOutput;
        // Appended after the two log plugins.
        std::vector<std::shared_ptr<NetworkPlugin>> extraPlugins;
    };

    // The provider chain of the application: the console logger and the
    // event-record plugin, the HTTP transport, the reachability wait. Made on
    // the main thread, once.
    static std::shared_ptr<RestApi> make(Options options);
    static std::shared_ptr<RestApi> make() { return make(Options{}); }

    explicit RestApi(std::shared_ptr<OnlineProvider> zuvanProvider);

    const std::shared_ptr<OnlineProvider> zuvanProvider;

    rx::Single<nlohmann::json> request(const ZuvanAPI& target) const override;

    // The value of a reply: its JSON (or, for a saved download, {"path": file}),
    // or the status or JSON-mapping failure carrying the reply.
    static std::variant<nlohmann::json, NetworkError> mapReply(const NetworkResponse& response);
};
