#pragma once

#include "media/MouseReassemblyUnit.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace rt {
class SerialQueue;
}

// Joins the fragments of remote-cursor messages. Every packet is copied to a
// serial queue of its own ("com.webrtc.mousedata"), which alone touches the
// partial messages; complete messages are handed to the callback there.
class MouseDataReassembler {
public:
    using MessageCallback = std::function<void(const std::vector<std::uint8_t>& message)>;

    // Partial messages are swept when more than kSweepAboveUnits are open or
    // kSweepIntervalMs have passed; a sweep drops those idle for more than
    // kStaleAfterMs. Times come from the steady clock seam.
    static constexpr std::uint64_t kSweepIntervalMs = 5000;
    static constexpr std::uint64_t kStaleAfterMs = 30000;
    static constexpr std::size_t kSweepAboveUnits = 50;
    // Open messages beyond this are refused, bounding what a peer can make us hold.
    static constexpr std::size_t kMaxUnits = 1000;

    struct Header {
        std::uint8_t index = 0;
        std::uint8_t unread = 0;
        std::uint16_t totalSize = 0;
        std::uint32_t timestamp = 0;
    };

    MouseDataReassembler();
    ~MouseDataReassembler();
    MouseDataReassembler(const MouseDataReassembler&) = delete;
    MouseDataReassembler& operator=(const MouseDataReassembler&) = delete;

    // Queued: applies to messages completed after the packets queued before it.
    void setMouseDataCallback(MessageCallback callback);
    // Any thread: copies the packet and queues it.
    void handleDataPacket(const std::uint8_t* data, std::size_t size);
    // Queues the removal of every partial message.
    void cleanupUnits();

    // Waits until everything queued so far has run (not from the queue itself).
    void flush();
    // Partial messages open once the queue has caught up.
    std::size_t unitCount();

    // The steps below run on the queue; they are public for callers already
    // on it.
    struct Core;
    static bool parseHeader(const std::uint8_t* data, std::size_t size, Header& header);
    static std::uint8_t calculateTotalPackets(std::uint16_t totalSize);

private:
    std::shared_ptr<Core> core_;
    std::unique_ptr<rt::SerialQueue> queue_;
};
