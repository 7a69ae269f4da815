#pragma once

// Internal: a data channel over webrtcbin's GstWebRTCDataChannel.

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include "webrtc/DataChannel.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace rtc {

class GstDataChannel final : public DataChannel, public std::enable_shared_from_this<GstDataChannel> {
public:
    // Takes a new reference to `channel`.
    static std::shared_ptr<GstDataChannel> wrap(GstWebRTCDataChannel* channel);
    ~GstDataChannel() override;

    std::string label() const override;
    int channelId() const override;
    DataChannelState readyState() const override;
    std::uint64_t bufferedAmount() const override;
    void setObserver(std::weak_ptr<DataChannelObserver> observer) override;
    bool send(const DataBuffer& buffer) override;
    void close() override;

    // Stops every report (the connection is closing).
    void shutdown();

private:
    GstDataChannel() = default;
    void connectSignals();
    void post(std::function<void(GstDataChannel&)> fn);
    void deliverState();
    void deliverMessage(DataBuffer buffer);
    void drain();

    GstWebRTCDataChannel* channel_ = nullptr;
    std::vector<gulong> handlers_;
    std::atomic<bool> shutdown_{false};
    std::mutex mutex_;
    std::weak_ptr<DataChannelObserver> observer_;
    bool hasObserver_ = false;
    std::deque<DataBuffer> early_; // received, not yet delivered
    DataChannelState lastState_ = DataChannelState::Connecting;
};

} // namespace rtc
