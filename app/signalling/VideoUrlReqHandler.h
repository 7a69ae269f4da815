#pragma once

#include "signalling/BaseHandler.h"

// Asks for the media-server addresses of remote streams; a request naming no stream is refused.
class VideoUrlReqHandler : public BaseHandler {
public:
    explicit VideoUrlReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};
