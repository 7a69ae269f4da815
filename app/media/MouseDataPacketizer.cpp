#include "media/MouseDataPacketizer.h"

#include "media/MouseDataFormat.h"

#include <algorithm>
#include <cstring>

using namespace mousedata;

std::vector<std::uint8_t> MouseDataPacketizer::message(const Cursor& cursor, const Picture* picture)
{
    const std::size_t size = picture ? kPictureHeaderEnd + std::size_t(picture->png.size()) : kRecordSize;
    std::vector<std::uint8_t> out(size, 0);
    std::uint8_t* p = out.data();
    p[0] = 1;
    p[1] = picture ? 1 : 0;
    writeBigEndian32(p + 4, std::uint32_t(cursor.x));
    writeBigEndian32(p + 8, std::uint32_t(cursor.y));
    writeBigEndian32(p + 12, std::uint32_t(cursor.mappedWidth));
    writeBigEndian32(p + 16, std::uint32_t(cursor.mappedHeight));
    p[20] = cursor.visible ? 1 : 0;
    if (picture) {
        writeBigEndian32(p + 24, std::uint32_t(picture->hotspotX));
        writeBigEndian32(p + 28, std::uint32_t(picture->hotspotY));
        writeBigEndian32(p + 32, std::uint32_t(picture->width));
        writeBigEndian32(p + 36, std::uint32_t(picture->height));
        writeBigEndian32(p + 40, picture->serial);
        writeBigEndian32(p + 44, std::uint32_t(picture->screenWidth));
        writeBigEndian32(p + 48, std::uint32_t(picture->screenHeight));
        if (!picture->png.isEmpty())
            std::memcpy(p + kPictureHeaderEnd, picture->png.constData(), std::size_t(picture->png.size()));
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> MouseDataPacketizer::packets(std::uint32_t timestamp,
                                                                    const std::vector<std::uint8_t>& message)
{
    std::vector<std::vector<std::uint8_t>> out;
    if (message.empty() || message.size() > kMaxMessageSize)
        return out;
    const std::size_t count = (message.size() + kFragmentSize - 1) / kFragmentSize;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = i * kFragmentSize;
        const std::size_t length = std::min(kFragmentSize, message.size() - offset);
        std::vector<std::uint8_t> packet(kHeaderSize + length);
        packet[0] = std::uint8_t(i);
        packet[1] = std::uint8_t(count);
        writeBigEndian16(packet.data() + 2, std::uint16_t(message.size()));
        writeBigEndian32(packet.data() + 4, timestamp);
        std::memcpy(packet.data() + kHeaderSize, message.data() + offset, length);
        out.push_back(std::move(packet));
    }
    return out;
}
