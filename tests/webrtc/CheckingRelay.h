#pragma once

// A UDP path to one peer's candidates that judges connectivity checks as a
// browser does: it relays every packet both ways, except binding requests
// towards the peer whose user name is not the one the current descriptions
// make ("<peer's ufrag>:<sender's ufrag>"). The peer sees the sender at the
// relay's own addresses, as behind a NAT.

#include "webrtc/IceCandidate.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace webrtctest {

class CheckingRelay {
public:
    // `checked`: binding requests pass only with the expected user name;
    // otherwise every request passes.
    explicit CheckingRelay(bool checked);
    ~CheckingRelay();
    CheckingRelay(const CheckingRelay&) = delete;
    CheckingRelay& operator=(const CheckingRelay&) = delete;

    // `candidate` of the peer behind the relay, rewritten to reach it through
    // the relay; a UDP candidate over IPv4 only, others come back unreachable.
    rtc::IceCandidate route(const rtc::IceCandidate& candidate);
    // The user name binding requests must carry from now on.
    void expectUsername(const std::string& username);
    // The path breaks: nothing passes any more.
    void cut();
    // Binding requests dropped for their user name so far.
    int refusedChecks() const { return refused_.load(); }

private:
    struct Front {
        int socket = -1;
        std::uint32_t targetAddress = 0; // network order
        std::uint16_t targetPort = 0;    // network order
    };
    struct Back {
        int socket = -1;
        std::size_t front = 0;
        std::uint32_t clientAddress = 0;
        std::uint16_t clientPort = 0;
    };
    void run();
    bool passes(const unsigned char* packet, std::size_t size);
    std::size_t backFor(std::size_t front, std::uint32_t address, std::uint16_t port);

    const bool checked_;
    std::mutex mutex_;
    std::vector<Front> fronts_;
    std::vector<Back> backs_;
    std::string username_;
    std::atomic<bool> cut_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> refused_{0};
    std::thread thread_;
};

// A candidate no packet reaches (its port changed to one nothing listens on).
rtc::IceCandidate unreachable(const rtc::IceCandidate& candidate);

} // namespace webrtctest
