#pragma once

#include "webrtc/RtcTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rtc {

struct DataBuffer {
    std::vector<std::uint8_t> data;
    bool isBinary = true;

    DataBuffer() = default;
    DataBuffer(std::vector<std::uint8_t> bytes, bool binary) : data(std::move(bytes)), isBinary(binary) {}
    static DataBuffer text(const std::string& s) { return DataBuffer({s.begin(), s.end()}, false); }
};

struct DataChannelConfiguration {
    bool ordered = true;
    int maxRetransmits = -1;    // -1: reliable
    int maxPacketLifeTime = -1; // milliseconds; -1: none
    std::string protocol;
    bool negotiated = false;
    int channelId = -1;
};

// Observer of a data channel; called on the engine's signaling thread.
class DataChannelObserver {
public:
    virtual ~DataChannelObserver() = default;
    virtual void onStateChange(DataChannelState) {}
    virtual void onMessage(const DataBuffer&) {}
};

class DataChannel {
public:
    // Messages are not sent while more than this many bytes wait to go out.
    static constexpr std::uint64_t kMaxBufferedAmount = 256 * 1024;

    virtual ~DataChannel() = default;

    virtual std::string label() const = 0;
    // -1 until the transport has assigned one.
    virtual int channelId() const = 0;
    virtual DataChannelState readyState() const = 0;
    virtual std::uint64_t bufferedAmount() const = 0;

    // Held weakly. Of the messages that arrive before an observer is set, the
    // last 256 are kept and delivered to it in order.
    virtual void setObserver(std::weak_ptr<DataChannelObserver> observer) = 0;

    // False (and nothing sent) unless the channel is open and its buffer is
    // below kMaxBufferedAmount.
    virtual bool send(const DataBuffer& buffer) = 0;
    virtual void close() = 0;
};

} // namespace rtc
