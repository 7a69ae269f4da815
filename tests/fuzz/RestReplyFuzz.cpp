// Reply bodies of the REST service: the JSON value of a reply, its error body
// and the text the request log keeps of it.
#include "data/ErrorResponse.h"
#include "data/RequestLogText.h"
#include "data/RestApi.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    NetworkResponse response;
    response.data = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int status : {200, 500}) {
        response.statusCode = status;
        const auto mapped = RestApi::mapReply(response);
        if (const auto* value = std::get_if<nlohmann::json>(&mapped))
            (void)value->dump();
    }
    QString error;
    if (const auto body = ErrorResponse::fromReplyBody(response.data, &error))
        (void)body->description();
    (void)RequestLogText::body(response.data, true);
    (void)RequestLogText::body(response.data, false);
    return 0;
}
