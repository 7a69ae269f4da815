#pragma once

#include "data/NetworkResponse.h"
#include "runtime/Observable.h"

#include <QString>

#include <optional>

// Why a REST request failed. Status and JSON-mapping failures carry the reply;
// transport failures (including the time-out) and unbuildable requests do not.
struct NetworkError {
    enum class Kind {
        requestMapping, // the request could not be built; nothing was sent
        underlying,     // the transport failed: no reply
        statusCode,     // a reply with a status outside 200 to 299
        jsonMapping,    // a 2xx reply whose body is empty or not JSON
    };

    Kind kind = Kind::underlying;
    QString message;
    std::optional<NetworkResponse> response;
    // Transport failures only: no reply within the time-out.
    bool timedOut = false;

    static constexpr auto domain = "RestApi";

    QString localizedDescription() const { return message; }
    rx::Error toError() const;
    // The failure carried by `error`, when it is one of these.
    static const NetworkError* from(const rx::Error& error);
    // The message key that tells the user what went wrong: "req_error" when
    // the server answered (a refused status, a body that is not JSON),
    // "network_exception" when nothing came back.
    static QString messageKey(const rx::Error& error);
};
