#pragma once

// The facade over the real signalling client and the fake managers, signed
// in to a real XMPP server whose service address and domain the settings
// already name.

#include "FakeRtcManagers.h"

#include "rtc/RTCClient.h"
#include "rtc/XMPPClientAdapter.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>

namespace rtctest {

// Null when the login does not succeed within 10 s.
inline std::shared_ptr<RTCClient> signedInClient(const QString& host, quint16 port, const QString& account,
                                                 const QString& password)
{
    auto log = std::make_shared<testsupport::CallLog>();
    auto client = RTCClient::create({std::make_shared<FakeRtcManager>(log), std::make_shared<FakeRtcRoomManager>(log),
                                     std::make_shared<XMPPClientAdapter>(),
                                     [] { return std::optional<QString>("3.1.4"); }});
    client->setup(host, port, {});
    auto loggedIn = std::make_shared<std::promise<bool>>();
    client->login(account, password, RTCResourceType::macOS,
                  [loggedIn](bool status, const std::optional<QString>&, const nlohmann::json&, SignalErrorRef) {
                      loggedIn->set_value(status);
                  });
    auto result = loggedIn->get_future();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready || !result.get())
        return nullptr;
    return client;
}

} // namespace rtctest
