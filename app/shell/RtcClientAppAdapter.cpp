/*
 * Joins the application to one RTCClient in both directions. Outgoing calls go through client(),
 * which fetches the facade from source_ on first use and keeps it. Incoming events reach an
 * AppEventsForwarder, which addDelegate() creates for each listener and which passes them on
 * unchanged. The adapter owns the forwarders, but neither it nor they own the listeners.
 */
#include "shell/RtcClientAppAdapter.h"

#include "rtc/RTCClient.h"
#include "rtc/RTCClientProtocol.h"

#include <nlohmann/json.hpp>

namespace {

// Each override locks the weak pointer for the length of the call. A listener that is gone simply
// misses the event, and one that is still there cannot be destroyed halfway through its handler.
class AppEventsForwarder final : public RTCClientProtocol {
public:
    explicit AppEventsForwarder(std::weak_ptr<AppRtcEvents> target) : target_(std::move(target)) {}

    void didLoginStatusChanged(RTCLoginStatus status, RTCLoginFailure error) override
    {
        if (auto t = target_.lock())
            t->didLoginStatusChanged(status, error);
    }
    void didLogOff() override
    {
        if (auto t = target_.lock())
            t->didLogOff();
    }
    void didUserInfoChanged(const RTCUserChangeType& type) override
    {
        if (auto t = target_.lock())
            t->didUserInfoChanged(type);
    }
    void didIncomingCall(const QString& remoteNum, const QString& nickName, const QString& avatarID,
                         bool hasVideo) override
    {
        if (auto t = target_.lock())
            t->didIncomingCall(remoteNum, nickName, avatarID, hasVideo);
    }
    void didP2PSynergy(std::optional<bool> accept) override
    {
        if (auto t = target_.lock())
            t->didP2PSynergy(accept);
    }
    void didHangupCall() override
    {
        if (auto t = target_.lock())
            t->didHangupCall();
    }
    void didRecvRoomCommand(const std::shared_ptr<XmppInviteRoomItem>& item) override
    {
        if (auto t = target_.lock())
            t->didRecvRoomCommand(item);
    }
    void didAcceptByOther() override
    {
        if (auto t = target_.lock())
            t->didAcceptByOther();
    }
    void didRefuseByOther() override
    {
        if (auto t = target_.lock())
            t->didRefuseByOther();
    }
    void didRoomBookChanged() override
    {
        if (auto t = target_.lock())
            t->didRoomBookChanged();
    }

private:
    // Weak, because the forwarder lives as long as the adapter and would otherwise keep the
    // listener alive just as long.
    std::weak_ptr<AppRtcEvents> target_;
};

} // namespace

// Only stores the source; calling it here would create the facade before the launch set-up has
// run.
RtcClientAppAdapter::RtcClientAppAdapter(ClientSource source) : source_(std::move(source)) {}

RTCClient& RtcClientAppAdapter::client() const
{
    // The source must return a non-null client, since the result is dereferenced at once. There is
    // no lock around the check, so the first use must not happen on two threads together.
    if (!client_)
        client_ = source_();
    return *client_;
}

RtcClientAppAdapter::~RtcClientAppAdapter() = default;

void RtcClientAppAdapter::setup(const QString& server, std::int32_t port, ReportCallback reportCallback)
{
    client().setup(server, port, std::move(reportCallback));
}

void RtcClientAppAdapter::addDelegate(const std::shared_ptr<AppRtcEvents>& delegate)
{
    auto forwarder = std::make_shared<AppEventsForwarder>(delegate);
    // The facade holds the forwarder weakly, so without this entry it would expire when the
    // function returns. Entries stay until the adapter is destroyed, and adding the same listener
    // twice registers two forwarders.
    forwarders_.push_back(forwarder);
    client().addDelegate(forwarder);
}

void RtcClientAppAdapter::setDebugOSTag(bool tag) { client().setDebugOSTag(tag); }

void RtcClientAppAdapter::login(const QString& account, const QString& password, RTCResourceType resource)
{
    // The outcome arrives as a login-status event.
    client().login(account, password, resource, [](bool, const std::optional<QString>&, const nlohmann::json&,
                                                   SignalErrorRef) {});
}

void RtcClientAppAdapter::logout() { client().logout(); }

// Even this read goes through client(), so it creates the facade if nothing has used it yet; that
// is why client_ is mutable.
RTCPresenceStatus RtcClientAppAdapter::presence() const { return client().presence(); }

void RtcClientAppAdapter::setPresence(RTCPresenceStatus presence, bool clear) { client().setPresence(presence, clear); }

void RtcClientAppAdapter::sendRoomCommand(const RTCRoomCommandType& command) { client().sendRoomCommand(command); }

void RtcClientAppAdapter::refuseDirectCall(const QString& number) { client().refuseDirectCall(number); }

void RtcClientAppAdapter::clearP2PResource() { client().clearP2PResource(); }

void RtcClientAppAdapter::shutdownMedia() { client().shutdownMedia(); }

void RtcClientAppAdapter::startWirelessShare(const WirelessShare& s)
{
    // The struct is unpacked into positional arguments. The five flags in a row have to keep the
    // order the facade expects: two swapped booleans would still compile.
    client().startWirelessShare(s.ownNumber, s.target, s.winID, s.pid, s.isScreen, s.isFluency, s.nickName, s.delegate,
                                s.flags.isCloseMic, s.flags.isCloseVideo, s.flags.isRecvAudio, s.flags.isMultiShare,
                                s.flags.isConnected);
}
