#pragma once

// One REST request of a model at a time: sending abandons the request sent
// before, whose reply and failure are then dropped. The callbacks run on
// the main thread while `owner` lives.

#include "data/ZuvanAPI.h"
#include "runtime/Disposable.h"
#include "runtime/Observable.h"

#include <nlohmann/json_fwd.hpp>

#include <QPointer>

#include <functional>

class ZuvanorAPIProtocol;

class LatestRequest {
public:
    LatestRequest() = default;
    LatestRequest(const LatestRequest&) = delete;
    LatestRequest& operator=(const LatestRequest&) = delete;
    ~LatestRequest();

    void send(const ZuvanorAPIProtocol& provider, const ZuvanAPI& target, QObject* owner,
              std::function<void(const nlohmann::json&)> onReply, std::function<void(const rx::Error&)> onFailure);

private:
    quint64 generation_ = 0;
    rx::Disposable current_;
};
