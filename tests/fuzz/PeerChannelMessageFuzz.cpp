// A data-channel message from a peer as the peer connection client reads it:
// the optional first-frame time stamp. Each input is delivered as a text and
// as a binary message on a fresh channel.
#include "media/RtcPeerConnectionClient.h"

#include "webrtc/DataChannel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

class PeerChannelFuzzChannel final : public rtc::DataChannel {
public:
    std::string label() const override { return "data-channel"; }
    int channelId() const override { return 1; }
    rtc::DataChannelState readyState() const override { return rtc::DataChannelState::Open; }
    std::uint64_t bufferedAmount() const override { return 0; }
    void setObserver(std::weak_ptr<rtc::DataChannelObserver>) override {}
    bool send(const rtc::DataBuffer&) override { return false; }
    void close() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto client = RtcPeerConnectionClient::create({}, 19, nullptr);
    static PeerChannelFuzzChannel channel;
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto view = client->remoteVideoView();
    if (!view)
        __builtin_trap();
    for (bool binary : {false, true}) {
        client->createDataChannel(); // no connection: only lets the next time stamp count
        client->dataChannelDidReceiveMessage(channel, rtc::DataBuffer(bytes, binary));
        if (client->isSettedTS()) {
            // Only the first time stamp of a channel counts.
            const std::uint32_t first = view->minFrameTimeStamp();
            client->dataChannelDidReceiveMessage(channel, rtc::DataBuffer::text(R"({"ts":7})"));
            if (view->minFrameTimeStamp() != first)
                __builtin_trap();
        }
    }
    return 0;
}
