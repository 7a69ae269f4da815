#include "ChainFixture.h"

#include "signalling/BaseReqHandler.h"
#include "signalling/ConversationReqHandler.h"
#include "signalling/P2PReqHandler.h"
#include "signalling/UserReqHandler.h"

RecordedChain::RecordedChain()
    : backend(std::make_shared<RecordingSignalBackend>()),
      head(std::make_shared<BaseReqHandler>(
          std::make_shared<UserReqHandler>(
              std::make_shared<ConversationReqHandler>(std::make_shared<P2PReqHandler>(nullptr, backend), backend),
              backend),
          backend))
{
}

CountingHandler::CountingHandler() : BaseHandler(nullptr, std::make_shared<RecordingSignalBackend>()) {}

bool CountingHandler::handlerReq(const BaseRequest&)
{
    ++seen;
    return true;
}
