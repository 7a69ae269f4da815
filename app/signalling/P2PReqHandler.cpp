#include "signalling/P2PReqHandler.h"

#include "signalling/BaseRequest.h"

P2PReqHandler::P2PReqHandler(std::shared_ptr<BaseHandler> next, std::shared_ptr<SignalBackend> backend)
    : BaseHandler(std::move(next), std::move(backend)),
      callSDPReqHandler(std::make_shared<CallSDPReqHandler>(backendPointer())),
      acceptSDPReqHandler(std::make_shared<AcceptSDPReqHandler>(backendPointer())),
      candidateReqHandler(std::make_shared<CandidateReqHandler>(backendPointer())),
      streamToAudioReqHandler(std::make_shared<StreamToAudioReqHandler>(backendPointer())),
      deviceStatusReqHandler(std::make_shared<DeviceStatusReqHandler>(backendPointer())),
      screenStatusReqHandler(std::make_shared<ScreenStatusReqHandler>(backendPointer())),
      terminateReqHandler(std::make_shared<TerminateReqHandler>(backendPointer()))
{
    callSDPReqHandler->handler = acceptSDPReqHandler;
    acceptSDPReqHandler->handler = candidateReqHandler;
    candidateReqHandler->handler = streamToAudioReqHandler;
    streamToAudioReqHandler->handler = deviceStatusReqHandler;
    deviceStatusReqHandler->handler = screenStatusReqHandler;
    screenStatusReqHandler->handler = terminateReqHandler;
}

bool P2PReqHandler::handlerReq(const BaseRequest& request)
{
    if (request.reqType == group)
        return callSDPReqHandler->handlerReq(request);
    return passOn(request);
}
