/*
 * Links native code to an engine it does not own: outgoing calls are posted to the main loop,
 * incoming ones go straight to the handler.
 */
#include "whiteboard/MethodChannel.h"

#include "runtime/MainThread.h"
#include "whiteboard/WhiteboardEngine.h"

MethodChannel::MethodChannel(QString name, std::shared_ptr<WhiteboardEngine> engine)
    : name_(std::move(name)), engine_(engine), handler_(std::make_shared<MethodCallHandler>())
{
    if (engine)
        engine->attach(this);
}

MethodChannel::~MethodChannel()
{
    // The engine holds a plain pointer to this channel, so it must be cleared before the channel
    // goes.
    if (auto engine = engine_.lock())
        engine->detach(this);
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments)
{
    std::weak_ptr<WhiteboardEngine> weak = engine_;
    // Always queued, so commands reach the engine in the order they were sent.
    rt::postToMain([weak, method, arguments] {
        if (auto engine = weak.lock())
            engine->handleNative(method, arguments);
    });
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    *handler_ = std::move(handler);
}

void MethodChannel::deliverFromEngine(const MethodCall& call, const MethodResult& result)
{
    // This copy keeps the handler alive even if the call destroys the channel.
    const auto handler = handler_;
    if (*handler)
        (*handler)(call, result);
}
