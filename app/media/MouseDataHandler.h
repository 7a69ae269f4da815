#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class MouseDataDelegate;
class MouseDataReassembler;

namespace rtc {
class DataChannel;
struct DataBuffer;
} // namespace rtc

// Both ends of the remote cursor on the data channel: on the sharing side it
// sends the cursor capturer's ready packets; on the viewing side it joins the
// received fragments, parses each message and reports the cursor to its
// delegate.
class MouseDataHandler : public std::enable_shared_from_this<MouseDataHandler> {
public:
    // The fields of a message that the viewer reads.
    struct CursorRecord {
        std::uint8_t hasPicture = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t mappedWidth = 0;
        std::int32_t mappedHeight = 0;
        std::uint8_t visible = 0;
    };
    struct ImageInfo {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t screenWidth = 0;
        std::int32_t screenHeight = 0;
    };

    static std::shared_ptr<MouseDataHandler> create();
    ~MouseDataHandler();

    // Held weakly. Any thread.
    void setDelegate(std::weak_ptr<MouseDataDelegate> delegate);
    std::shared_ptr<MouseDataDelegate> delegate() const;
    // The channel the captured packets are sent on. Any thread.
    void setDataChannel(std::shared_ptr<rtc::DataChannel> channel);
    std::shared_ptr<rtc::DataChannel> dataChannel() const;

    // One ready packet from the cursor capturer: sent while the channel is open,
    // dropped otherwise.
    void didCaptureMouseData(const std::uint8_t* data, std::int32_t dataSize);
    // One packet received on `channel` (the engine's data-channel thread). A
    // packet from another channel than the last discards the partial messages.
    void dataChannelDidReceiveMessage(const rtc::DataChannel& channel, const rtc::DataBuffer& buffer);
    // The same with the channel given by its identifier.
    void didReceiveMessage(int channelId, const std::uint8_t* data, std::size_t size);

    // Parsing and delivery of one joined message; runs on the handler's queue.
    void onMouseData(const std::vector<std::uint8_t>& message);

    // Waits until the packets received so far have been handled.
    void flush();
    MouseDataReassembler& mouseDataReassembler() { return *mouseDataReassembler_; }

    // A cursor picture decoded with its size bounded; a null image for
    // anything else.
    static QImage cursorImage(const QByteArray& pngData);
    // The shared picture's point of a cursor position, computed in 64 bits and
    // clamped to 32 (y growing upward, see MouseDataDelegate).
    static std::pair<std::int32_t, std::int32_t> mapPosition(std::int32_t x, std::int32_t y, std::int32_t mappedWidth,
                                                             std::int32_t mappedHeight, std::int32_t screenWidth,
                                                             std::int32_t screenHeight, std::int32_t cursorHeight);

    static std::uint16_t readBigEndian16(const std::uint8_t* p);
    static std::uint32_t readBigEndian32(const std::uint8_t* p);

private:
    MouseDataHandler();
    void updateCursorWithData(const CursorRecord& record, const ImageInfo& imageInfo, const QByteArray& pngData);
    void updateCursorPosition(const CursorRecord& record);
    bool canReport(const CursorRecord& record) const;
    std::pair<std::int32_t, std::int32_t> pointOf(const CursorRecord& record) const;

    // The data-channel thread only.
    std::int32_t mouseDataPeerId_ = 0;
    // The queue only.
    std::int32_t screenWidth_ = 0;
    std::int32_t screenHeight_ = 0;
    std::int32_t cursorHeight_ = 0;
    std::unique_ptr<MouseDataReassembler> mouseDataReassembler_;

    mutable std::mutex mutex_;
    std::weak_ptr<MouseDataDelegate> delegate_;
    std::shared_ptr<rtc::DataChannel> dataChannel_;
};
