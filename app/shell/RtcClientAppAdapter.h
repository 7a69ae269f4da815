#pragma once

// The application's view of the real-time layer, bound to the shared
// RTCClient: its ten events are forwarded from the facade's listener set.
// The facade is made on first use, after the launch-time library set-up.

#include "rtc/AppRtcPort.h"

#include <functional>
#include <memory>
#include <vector>

class RTCClient;
class RTCClientProtocol;

class RtcClientAppAdapter final : public AppRtcPort {
public:
    using ClientSource = std::function<std::shared_ptr<RTCClient>()>;
    explicit RtcClientAppAdapter(ClientSource source);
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
    void shutdownMedia() override;

private:
    RTCClient& client() const;

    ClientSource source_;
    mutable std::shared_ptr<RTCClient> client_;
    // The forwarders registered with the facade (held weakly there).
    std::vector<std::shared_ptr<RTCClientProtocol>> forwarders_;
};
