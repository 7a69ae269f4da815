#pragma once

#include "signalling/BaseHandler.h"

// Reports the codec capability.
class ReportVNumReqHandler : public BaseHandler {
public:
    explicit ReportVNumReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};
