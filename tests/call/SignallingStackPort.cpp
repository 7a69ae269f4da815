/*
 * Passes requests and callback registrations on to one signalling stack. Requests leave through
 * the stack itself, while registrations and removals go to its respHandler. The version check
 * alone needs no stack: it asks a static function of RTCZuvanirXmpp.
 */
#include "SignallingStackPort.h"

#include "xmpp/RTCZuvanirXmpp.h"

bool SignallingStackPort::sendRequest(const BaseRequest& request) { return stack_->sendRequest(request); }

bool SignallingStackPort::sendRequest(const BaseRequest& request, XmppResponseCallback callback)
{
    // The callback is registered before the request goes out, so a reply that comes at once
    // already finds it. A false result from sendRequest does not take the registration back.
    stack_->respHandler->addCallbackForReq(request, std::move(callback));
    return stack_->sendRequest(request);
}

void SignallingStackPort::addCallback(const QString& owner, const QString& type, XmppResponseCallback callback)
{
    stack_->respHandler->addCallback(owner, type, std::move(callback));
}

void SignallingStackPort::addP2PSDPCallback(const QString& owner, const QString& type, XmppSDPItemCallback callback)
{
    stack_->respHandler->addP2PSDPCallback(owner, type, std::move(callback));
}

void SignallingStackPort::addUsersCallback(const QString& owner, const QString& type, XmppUserItemsCallback callback)
{
    stack_->respHandler->addUsersCallback(owner, type, std::move(callback));
}

void SignallingStackPort::removeCallbackFor(const QString& owner, const QString& type)
{
    stack_->respHandler->removeCallbackFor(owner, type);
}

void SignallingStackPort::removeCallbackFor(const QString& owner) { stack_->respHandler->removeCallbackFor(owner); }

std::int32_t SignallingStackPort::checkVerIsSupport(const QString& version)
{
    return RTCZuvanirXmpp::IsSupportCall(version);
}
