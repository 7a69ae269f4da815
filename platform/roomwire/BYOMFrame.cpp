#include "roomwire/BYOMFrame.h"

#include "roomwire/RoomWireText.h"

#include <limits>

QByteArray BYOMFrame::encode(std::uint8_t type, QByteArrayView payload)
{
    if (std::uint64_t(payload.size()) > std::numeric_limits<std::uint32_t>::max())
        return {};
    const auto length = std::uint32_t(payload.size());
    QByteArray frame;
    frame.reserve(headerLength + payload.size());
    frame.append(char(tcpMagic & 0xFF));
    frame.append(char(tcpMagic >> 8));
    frame.append(char(type));
    for (int shift = 0; shift < 32; shift += 8)
        frame.append(char((length >> shift) & 0xFF));
    frame.append(payload);
    return frame;
}

void BYOMFrameReader::append(QByteArrayView bytes)
{
    // Drop what was consumed before growing, so the front never piles up.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

void BYOMFrameReader::clear()
{
    buffer_.clear();
    start_ = 0;
}

void BYOMFrameReader::consume(qsizetype count)
{
    start_ += count;
    if (start_ >= buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
}

std::optional<BYOMFrameReader::Item> BYOMFrameReader::next()
{
    const char magic[2] = {char(BYOMFrame::tcpMagic & 0xFF), char(BYOMFrame::tcpMagic >> 8)};
    while (buffered() >= BYOMFrame::headerLength) {
        const auto* head = reinterpret_cast<const unsigned char*>(buffer_.constData() + start_);
        if (char(head[0]) != magic[0] || char(head[1]) != magic[1]) {
            // Byte by byte, but in one step: up to the next magic, keeping
            // the last 6 bytes, which may yet begin a header.
            const qsizetype found = buffer_.indexOf(QByteArrayView(magic, 2), start_ + 1);
            const qsizetype limit = buffer_.size() - (BYOMFrame::headerLength - 1);
            const qsizetype to = found < 0 ? limit : std::min(found, limit);
            consume(std::max<qsizetype>(to - start_, 1));
            continue;
        }
        const std::uint8_t type = head[2];
        const std::uint32_t length = std::uint32_t(head[3]) | (std::uint32_t(head[4]) << 8) |
                                     (std::uint32_t(head[5]) << 16) | (std::uint32_t(head[6]) << 24);
        if (std::int64_t(length) > BYOMFrame::maximumPayloadLength) {
            consume(BYOMFrame::headerLength);
            return Oversized{length};
        }
        if (buffered() < BYOMFrame::headerLength + qsizetype(length))
            return std::nullopt;
        const QByteArrayView bytes(buffer_.constData() + start_ + BYOMFrame::headerLength, qsizetype(length));
        BYOMFrame frame;
        frame.type = type;
        frame.byteLength = qsizetype(length);
        frame.payload = strictUtf8(bytes).value_or(QString());
        consume(BYOMFrame::headerLength + qsizetype(length));
        return frame;
    }
    return std::nullopt;
}
