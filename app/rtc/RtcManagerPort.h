#pragma once

#include "rtc/RtcMediaManagerPort.h"

#include "media/CallCodes.h"

#include <memory>

class XmppSDPItem;
class XmppUserItem;

// The direct-call manager as the facade drives it.
class RtcManagerPort : public RtcMediaManagerPort {
public:
    ~RtcManagerPort() override;

    // The received call offer not yet answered.
    virtual std::shared_ptr<XmppSDPItem> recvSDP() const = 0;
    // The logged-in user's record.
    virtual void setCurUser(std::shared_ptr<XmppUserItem> user) = 0;
    // Drops the statistics, peers, connections and call state.
    virtual void clearResource() = 0;
    // Forgets the identifier of the current call (the default does nothing).
    virtual void clearSid();

    // Direct-call commands; results come through the listeners (a dial) or
    // the completion (an answer).
    virtual void call(const QString& number, CallMediaMode mode) = 0;
    virtual void hangup() = 0;
    virtual void accept(CallMediaMode mode, CallResultHandler complete) = 0;
    virtual void refuse() = 0;
};
