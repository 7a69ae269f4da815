#pragma once

#include "signalling/BaseHandler.h"

// Sends the configuration query ("get_info", "qry_config_info").
class QueryConfigHandler : public BaseHandler {
public:
    explicit QueryConfigHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};
