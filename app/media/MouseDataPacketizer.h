#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// Writes remote-cursor messages and cuts them into data-channel packets.
class MouseDataPacketizer {
public:
    struct Cursor {
        std::int32_t x = 0; // top-left of the cursor picture within the shared area
        std::int32_t y = 0;
        std::int32_t mappedWidth = 0; // size of the picture the shared area is sent as
        std::int32_t mappedHeight = 0;
        bool visible = false;
    };
    struct Picture {
        std::int32_t hotspotX = 0;
        std::int32_t hotspotY = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint32_t serial = 0;
        std::int32_t screenWidth = 0; // size of the shared area
        std::int32_t screenHeight = 0;
        QByteArray png;
    };

    // A position message, or a picture message when `picture` is given.
    static std::vector<std::uint8_t> message(const Cursor& cursor, const Picture* picture = nullptr);
    // The packets of one message; none when it is empty or larger than a
    // message may be.
    static std::vector<std::vector<std::uint8_t>> packets(std::uint32_t timestamp,
                                                          const std::vector<std::uint8_t>& message);
};
