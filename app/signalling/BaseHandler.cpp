#include "signalling/BaseHandler.h"

#include "signalling/BaseRequest.h"
#include "signalling/XmppSignalBackend.h"

BaseHandler::BaseHandler(std::shared_ptr<BaseHandler> next, std::shared_ptr<SignalBackend> backend)
    : handler(std::move(next)), backend_(backend ? std::move(backend) : XmppSignalBackend::shared())
{
}

BaseHandler::~BaseHandler() = default;

bool BaseHandler::handlerReq(const BaseRequest&) { return false; }

bool BaseHandler::passOn(const BaseRequest& request) const { return handler ? handler->handlerReq(request) : false; }
