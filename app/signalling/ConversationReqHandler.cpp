#include "signalling/ConversationReqHandler.h"

#include "signalling/BaseRequest.h"

ConversationReqHandler::ConversationReqHandler(std::shared_ptr<BaseHandler> next,
                                               std::shared_ptr<SignalBackend> backend)
    : BaseHandler(std::move(next), std::move(backend))
{
}

bool ConversationReqHandler::handlerReq(const BaseRequest& request)
{
    if (request.reqType == group)
        return firstMember ? firstMember->handlerReq(request) : false;
    return passOn(request);
}
