#pragma once

#include "RecordingSignalBackend.h"

#include "signalling/BaseHandler.h"

#include <memory>

// The four groups in their order, all sending to one recorder.
struct RecordedChain {
    RecordedChain();

    std::shared_ptr<RecordingSignalBackend> backend;
    std::shared_ptr<BaseHandler> head;
};

// A handler that counts what reaches it and takes it.
class CountingHandler : public BaseHandler {
public:
    CountingHandler();
    bool handlerReq(const BaseRequest&) override;

    int seen = 0;
};
