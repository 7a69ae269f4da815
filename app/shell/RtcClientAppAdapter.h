#pragma once

// The application's view of the real-time layer, bound to the shared
// RTCClient: its ten events are forwarded from the facade's listener set.
// The commands the facade does not offer yet are logged and dropped.

#include "rtc/AppRtcPort.h"

#include <memory>
#include <vector>

class RTCClient;
class RTCClientProtocol;

class RtcClientAppAdapter final : public AppRtcPort {
public:
    explicit RtcClientAppAdapter(std::shared_ptr<RTCClient> client);
    ~RtcClientAppAdapter() override;

    void setup(const QString& server, std::int32_t port, ReportCallback reportCallback) override;
    void addDelegate(const std::shared_ptr<AppRtcEvents>& delegate) override;
    void setDebugOSTag(bool tag) override;
    void login(const QString& account, const QString& password, RTCResourceType resource) override;
    void logout() override;
    RTCPresenceStatus presence() const override;
    void setPresence(RTCPresenceStatus presence, bool clear) override;
    void sendRoomCommand(const RTCRoomCommandType& command) override;
    void refuseDirectCall(const QString& number) override;
    void clearP2PResource() override;
    void startWirelessShare(const WirelessShare& share) override;

private:
    const std::shared_ptr<RTCClient> client_;
    // The forwarders registered with the facade (held weakly there).
    std::vector<std::shared_ptr<RTCClientProtocol>> forwarders_;
};
