#include "media/MouseDataHandler.h"

#include "media/MouseDataDelegate.h"
#include "media/MouseDataFormat.h"
#include "media/MouseDataReassembler.h"

#include "core/Log.h"
#include "webrtc/DataChannel.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <limits>

namespace {

std::int32_t readInt32(const std::uint8_t* p)
{
    return std::int32_t(mousedata::readBigEndian32(p));
}

std::int32_t clampToInt32(std::int64_t v)
{
    return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// Size of a PNG picture from its header, without decoding it.
QSize pngSize(const QByteArray& png)
{
    QBuffer device;
    device.setData(png);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "png");
    return reader.canRead() ? reader.size() : QSize();
}

bool pictureSizeAllowed(QSize size)
{
    return size.isValid() && size.width() > 0 && size.height() > 0 && size.width() <= mousedata::kMaxPictureSide &&
           size.height() <= mousedata::kMaxPictureSide;
}

} // namespace

std::shared_ptr<MouseDataHandler> MouseDataHandler::create()
{
    std::shared_ptr<MouseDataHandler> handler(new MouseDataHandler());
    std::weak_ptr<MouseDataHandler> weak = handler;
    handler->mouseDataReassembler_->setMouseDataCallback([weak](const std::vector<std::uint8_t>& message) {
        if (auto self = weak.lock())
            self->onMouseData(message);
    });
    return handler;
}

MouseDataHandler::MouseDataHandler() : mouseDataReassembler_(std::make_unique<MouseDataReassembler>()) {}

MouseDataHandler::~MouseDataHandler() = default;

void MouseDataHandler::setDelegate(std::weak_ptr<MouseDataDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<MouseDataDelegate> MouseDataHandler::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void MouseDataHandler::setDataChannel(std::shared_ptr<rtc::DataChannel> channel)
{
    std::lock_guard lock(mutex_);
    dataChannel_ = std::move(channel);
}

std::shared_ptr<rtc::DataChannel> MouseDataHandler::dataChannel() const
{
    std::lock_guard lock(mutex_);
    return dataChannel_;
}

void MouseDataHandler::didCaptureMouseData(const std::uint8_t* data, std::int32_t dataSize)
{
    if (!data || dataSize <= 0)
        return;
    const auto channel = dataChannel();
    if (!channel || channel->readyState() != rtc::DataChannelState::Open)
        return;
    channel->send(rtc::DataBuffer(std::vector<std::uint8_t>(data, data + dataSize), true));
}

void MouseDataHandler::dataChannelDidReceiveMessage(const rtc::DataChannel& channel, const rtc::DataBuffer& buffer)
{
    didReceiveMessage(channel.channelId(), buffer.data.data(), buffer.data.size());
}

void MouseDataHandler::didReceiveMessage(int channelId, const std::uint8_t* data, std::size_t size)
{
    if (channelId != mouseDataPeerId_) {
        mouseDataReassembler_->cleanupUnits();
        mouseDataPeerId_ = channelId;
    }
    mouseDataReassembler_->handleDataPacket(data, size);
}

void MouseDataHandler::flush()
{
    mouseDataReassembler_->flush();
}

void MouseDataHandler::onMouseData(const std::vector<std::uint8_t>& message)
{
    if (message.size() < mousedata::kRecordSize) {
        logDebug(QStringLiteral("Mouse data too small"));
        return;
    }
    const std::uint8_t* p = message.data();
    CursorRecord record;
    record.hasPicture = p[1];
    record.x = readInt32(p + 4);
    record.y = readInt32(p + 8);
    record.mappedWidth = readInt32(p + 12);
    record.mappedHeight = readInt32(p + 16);
    record.visible = p[20];
    if (!record.hasPicture) {
        updateCursorPosition(record);
        return;
    }
    if (message.size() < mousedata::kPictureHeaderEnd) {
        logDebug(QStringLiteral("Mouse image data incomplete"));
        return;
    }
    ImageInfo info;
    info.width = readInt32(p + 32);
    info.height = readInt32(p + 36);
    info.screenWidth = readInt32(p + 44);
    info.screenHeight = readInt32(p + 48);
    screenWidth_ = info.screenWidth;
    screenHeight_ = info.screenHeight;
    cursorHeight_ = info.height;
    if (message.size() == mousedata::kPictureHeaderEnd)
        return;
    const QByteArray png(reinterpret_cast<const char*>(p + mousedata::kPictureHeaderEnd),
                         qsizetype(message.size() - mousedata::kPictureHeaderEnd));
    updateCursorWithData(record, info, png);
}

bool MouseDataHandler::canReport(const CursorRecord& record) const
{
    return screenWidth_ > 0 && screenHeight_ > 0 && record.visible != 0;
}

std::pair<std::int32_t, std::int32_t> MouseDataHandler::pointOf(const CursorRecord& record) const
{
    return mapPosition(record.x, record.y, record.mappedWidth, record.mappedHeight, screenWidth_, screenHeight_,
                       cursorHeight_);
}

void MouseDataHandler::updateCursorWithData(const CursorRecord& record, const ImageInfo& imageInfo,
                                            const QByteArray& pngData)
{
    if (!canReport(record))
        return;
    if (!pictureSizeAllowed(pngSize(pngData))) {
        logDebug(QStringLiteral("Mouse image not a PNG of at most 512x512"));
        return;
    }
    const auto delegate = this->delegate();
    if (!delegate)
        return;
    const auto [x, y] = pointOf(record);
    delegate->updateCursorWithImageData(pngData, QPointF(x, y), QSizeF(imageInfo.width, imageInfo.height));
}

void MouseDataHandler::updateCursorPosition(const CursorRecord& record)
{
    if (!canReport(record))
        return;
    const auto delegate = this->delegate();
    if (!delegate)
        return;
    const auto [x, y] = pointOf(record);
    delegate->updateCursorWithPosition(QPointF(x, y));
}

std::pair<std::int32_t, std::int32_t> MouseDataHandler::mapPosition(std::int32_t x, std::int32_t y,
                                                                    std::int32_t mappedWidth, std::int32_t mappedHeight,
                                                                    std::int32_t screenWidth, std::int32_t screenHeight,
                                                                    std::int32_t cursorHeight)
{
    if (screenWidth == 0 || screenHeight == 0)
        return {0, 0};
    // Truncating divisions, as in 32 bits, but without overflow.
    const std::int64_t px = std::int64_t(x) * mappedWidth / screenWidth;
    const std::int64_t py = std::int64_t(mappedHeight) - std::int64_t(y) * mappedHeight / screenHeight - cursorHeight;
    return {clampToInt32(px), clampToInt32(py)};
}

QImage MouseDataHandler::cursorImage(const QByteArray& pngData)
{
    QBuffer device;
    device.setData(pngData);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "png");
    // The reader's allocation limit is process-wide, so the decoded size is
    // checked here from the header instead.
    if (!reader.canRead() || !pictureSizeAllowed(reader.size()))
        return {};
    const QImage::Format format = reader.imageFormat();
    const qint64 bitsPerPixel =
        std::max<qint64>(32, format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel());
    const qint64 maxBytes = qint64(mousedata::kMaxPictureMiB) * 1024 * 1024;
    if (qint64(reader.size().width()) * reader.size().height() * bitsPerPixel / 8 > maxBytes)
        return {};
    QImage image = reader.read();
    if (image.isNull() || !pictureSizeAllowed(image.size()) || image.sizeInBytes() > maxBytes)
        return {};
    return image;
}

std::uint16_t MouseDataHandler::readBigEndian16(const std::uint8_t* p)
{
    return mousedata::readBigEndian16(p);
}

std::uint32_t MouseDataHandler::readBigEndian32(const std::uint8_t* p)
{
    return mousedata::readBigEndian32(p);
}
