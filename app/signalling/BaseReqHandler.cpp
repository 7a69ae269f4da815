#include "signalling/BaseReqHandler.h"

#include "signalling/BaseRequest.h"

BaseReqHandler::BaseReqHandler(std::shared_ptr<BaseHandler> next, std::shared_ptr<SignalBackend> backend)
    : BaseHandler(std::move(next), std::move(backend)), tokenHandler(std::make_shared<TokenHandler>(backendPointer())),
      loginHandler(std::make_shared<LoginHandler>(backendPointer())),
      logoutHandler(std::make_shared<LogoutHandler>(backendPointer())),
      queryConfigHandler(std::make_shared<QueryConfigHandler>(backendPointer())),
      uploadVersionHandler(std::make_shared<UploadVersionHandler>(backendPointer()))
{
    tokenHandler->handler = loginHandler;
    loginHandler->handler = logoutHandler;
    logoutHandler->handler = queryConfigHandler;
    queryConfigHandler->handler = uploadVersionHandler;
}

bool BaseReqHandler::handlerReq(const BaseRequest& request)
{
    if (request.reqType == group)
        return tokenHandler->handlerReq(request);
    return passOn(request);
}
