#pragma once

#include <memory>

class BaseRequest;
class SignalBackend;

// One link of a request handler chain. Group handlers route a request to the
// member chain of its group (reqType) or to the next group; member handlers
// take the requests of one kind (reqSubType, and a request class where the
// kind has one), send them through the backend and return its flag; every
// other request is passed on. A request nobody takes gives false.
class BaseHandler {
public:
    // `next`: the following handler of the same chain, or none. `backend`:
    // where members send; none means the signalling connection.
    explicit BaseHandler(std::shared_ptr<BaseHandler> next = nullptr, std::shared_ptr<SignalBackend> backend = nullptr);
    virtual ~BaseHandler();

    BaseHandler(const BaseHandler&) = delete;
    BaseHandler& operator=(const BaseHandler&) = delete;

    // True when the message made for the request was accepted for sending.
    // This base takes nothing.
    virtual bool handlerReq(const BaseRequest& request);

    // The next handler in the same chain.
    std::shared_ptr<BaseHandler> handler;

protected:
    // The next handler's result, or false at the end of the chain.
    bool passOn(const BaseRequest& request) const;
    SignalBackend& backend() const { return *backend_; }
    const std::shared_ptr<SignalBackend>& backendPointer() const { return backend_; }

private:
    std::shared_ptr<SignalBackend> backend_;
};
