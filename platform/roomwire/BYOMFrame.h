#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

// One frame of the room-device link. On the wire: the bytes 56 5A, the type
// (u8), the payload length (u32 little-endian) and the payload, UTF-8 text.
struct BYOMFrame {
    static constexpr std::uint8_t jsonDataType = 1;
    static constexpr std::uint8_t offerSDPDataType = 100;
    static constexpr std::uint8_t answerSDPDataType = 101;
    static constexpr std::uint8_t candidateDataType = 102;
    static constexpr std::uint16_t tcpMagic = 0x5A56;
    static constexpr qsizetype headerLength = 7;
    // Largest payload accepted on receipt; sending checks only the u32 field.
    static constexpr std::int64_t maximumPayloadLength = 1048576;

    std::uint8_t type = 0;
    // The payload as text; "" when its bytes are not valid UTF-8.
    QString payload;
    // The payload's length in bytes.
    qsizetype byteLength = 0;

    // The whole frame; empty when the payload does not fit the length field.
    static QByteArray encode(std::uint8_t type, QByteArrayView payload);
};

// Cuts a received byte stream into frames. Bytes that do not start with the
// magic are dropped one at a time; a header announcing more than the limit is
// reported and only its 7 bytes are dropped, so the stream resynchronises on
// the next magic. At most one partial frame is held besides fewer than 7
// loose bytes, so the buffer stays below the limit plus one append.
class BYOMFrameReader {
public:
    struct Oversized {
        std::uint32_t length = 0;
    };
    using Item = std::variant<BYOMFrame, Oversized>;

    void append(QByteArrayView bytes);
    // The next complete frame or oversize notice; nothing while more bytes are needed.
    std::optional<Item> next();
    qsizetype buffered() const { return buffer_.size() - start_; }
    void clear();

private:
    void consume(qsizetype count);

    QByteArray buffer_;
    qsizetype start_ = 0;
};
