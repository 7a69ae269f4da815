#pragma once

#include "room_device/BYOMDiscoveredDevice.h"
#include "room_device/BYOMRemoteMediaDevice.h"
#include "room_device/ByomServices.h"
#include "roomwire/BYOMFrame.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The application's one TCP link to a meeting-room device: length-prefixed
// frames carrying JSON messages, the WebRTC offer and answer, and ICE
// candidates. It connects only when asked, never reconnects by itself, and
// reports everything on the main thread.
//
// The socket lives on the link's own thread; every operation is queued there
// in call order. A connect does not block it: sends asked for meanwhile go
// out after the connect in their order, while a disconnect or another connect
// ends the attempt at once. Outgoing bytes are buffered, so a slow reader
// never closes the link.
class BYOMTCPClientService final : public ByomLinkPort {
public:

    static constexpr std::uint8_t jsonDataType = BYOMFrame::jsonDataType;
    static constexpr std::uint8_t offerSDPDataType = BYOMFrame::offerSDPDataType;
    static constexpr std::uint8_t answerSDPDataType = BYOMFrame::answerSDPDataType;
    static constexpr std::uint8_t candidateDataType = BYOMFrame::candidateDataType;
    static constexpr std::uint16_t tcpMagic = BYOMFrame::tcpMagic;
    static constexpr std::int64_t maximumPayloadLength = BYOMFrame::maximumPayloadLength;
    // Used when the settings name no connect time-out.
    static constexpr int defaultConnectTimeoutMs = 10000;
    // Received JSON nested deeper than this is refused.
    static constexpr int maxNestingDepth = 64;
    // Bytes waiting to be sent beyond this close the link (a peer that has
    // stopped reading for good).
    static constexpr qint64 maximumPendingWriteBytes = 8 * 1024 * 1024;

    BYOMTCPClientService();
    // Closes the link without any report; never waits on its own thread.
    ~BYOMTCPClientService() override;
    BYOMTCPClientService(const BYOMTCPClientService&) = delete;
    BYOMTCPClientService& operator=(const BYOMTCPClientService&) = delete;

    // Set once, right after creation.
    void setOnConnectionStateChange(StateHandler handler) override;
    void setOnCapabilitiesChanged(CapabilitiesHandler handler) override;
    void setOnRTCStateChange(StateHandler handler) override;
    void setOnLog(TextHandler handler) override;
    void setOnOfferSDPReceived(TextHandler handler) override;
    void setOnAnswerSDPReceived(TextHandler handler) override;
    void setOnCandidateReceived(TextHandler handler) override;

    // Closes any earlier connection silently, then connects to the device's
    // dotted IPv4 address and TCP port.
    void connect(const BYOMDiscoveredDevice& device) override;
    void disconnect() override;
    // One JSON message as a type-1 frame.
    void sendJSON(const nlohmann::json& message) override;
    // An offer (100) or answer (101) SDP, or any other frame, as it is.
    void sendSignalling(std::uint8_t type, const QString& payload) override;
    // Reports the owner's RTC progress through the RTC callback, in order
    // with the link's own reports.
    void reportRTCState(bool running, const QString& message) override;

    // "ChangeDevice" with the members of each device given.
    void sendChangeDevice(const std::optional<BYOMRemoteMediaDevice>& camera,
                          const std::optional<BYOMRemoteMediaDevice>& microphone,
                          const std::optional<BYOMRemoteMediaDevice>& speaker) override;
    // A local ICE candidate as a type-102 frame; "mid" is "" when absent.
    void sendCandidate(const QString& sdp, const std::optional<QString>& mid, std::int32_t index) override;

    // The message rules, free of any socket.
    static nlohmann::json changeDeviceMessage(const std::optional<BYOMRemoteMediaDevice>& camera,
                                              const std::optional<BYOMRemoteMediaDevice>& microphone,
                                              const std::optional<BYOMRemoteMediaDevice>& speaker);
    // Handles the text of a received JSON frame: logs a parse failure or a
    // "Connect" event, and gives the device's lists when any is non-empty.
    // *unreadable tells whether the text was no JSON object or array.
    static std::optional<BYOMRemoteDeviceCapabilities> handleJSONMessage(const QString& text,
                                                                        const TextHandler& log,
                                                                        bool* unreadable = nullptr);
    static BYOMRemoteDeviceCapabilities parseRemoteCapabilities(const nlohmann::json& value);
    static QList<BYOMRemoteMediaDevice> collectRemoteDevices(const nlohmann::json& value, const QStringList& aliases,
                                                            const QString& kind);
    static QList<BYOMRemoteMediaDevice> parseRemoteDeviceList(const nlohmann::json& value, const QString& kind);
    // Lower case, letters and digits only: "Audio_Input-Devices" → "audioinputdevices".
    static QString normalizedCapabilityKey(const QString& key);
    // The first device of each id, in order.
    static QList<BYOMRemoteMediaDevice> uniqueRemoteDevices(const QList<BYOMRemoteMediaDevice>& devices);
    // The string member "Event" of an object.
    static std::optional<QString> eventName(const nlohmann::json& value);

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};
