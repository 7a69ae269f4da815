// Bytes a room device sends on the TCP link, cut into reads whose size the
// first byte chooses; every JSON frame goes through the message handling.
#include "room_device/BYOMTCPClientService.h"
#include "roomwire/BYOMFrame.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t step = 1 + data[0] % 61;
    BYOMFrameReader reader;
    for (std::size_t at = 1; at < size; at += step) {
        const std::size_t length = std::min(step, size - at);
        reader.append(QByteArrayView(reinterpret_cast<const char*>(data + at), qsizetype(length)));
        while (auto item = reader.next()) {
            if (const auto* frame = std::get_if<BYOMFrame>(&*item)) {
                if (frame->byteLength > BYOMFrame::maximumPayloadLength)
                    __builtin_trap();
                if (frame->type == BYOMFrame::jsonDataType)
                    BYOMTCPClientService::handleJSONMessage(frame->payload, nullptr);
            } else if (std::get<BYOMFrameReader::Oversized>(*item).length <= BYOMFrame::maximumPayloadLength) {
                __builtin_trap();
            }
        }
        // Never more than one partial frame besides the bytes just read.
        if (reader.buffered() > BYOMFrame::headerLength + BYOMFrame::maximumPayloadLength + qsizetype(step))
            __builtin_trap();
    }
    return 0;
}
