#pragma once

// The meeting page's seams bound to the real subsystems: chat, room
// commands and controls through the shared facade, the member panel's room,
// the REST provider, permissions, the URL opener, the toast, the activator
// of a shared application, the local share and the desktop it shares.
// Main thread.

#include <functional>
#include <memory>

class ConferenceController;
class RTCClient;
class ZuvanorAPIProtocol;

namespace wiring {

class MeetingServices {
public:
    using ClientSource = std::function<std::shared_ptr<RTCClient>()>;
    // `api` null: the running application's REST provider.
    explicit MeetingServices(ClientSource source, std::shared_ptr<ZuvanorAPIProtocol> api = nullptr);
    ~MeetingServices();
    MeetingServices(const MeetingServices&) = delete;
    MeetingServices& operator=(const MeetingServices&) = delete;

    // Binds a new page before it loads. The services outlive every page bound
    // with them (panels the page leaves behind still reach the room).
    void bind(ConferenceController& page);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace wiring
