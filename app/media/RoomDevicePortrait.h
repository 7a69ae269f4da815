#pragma once

#include <QRect>
#include <QSize>

#include <memory>
#include <optional>

namespace rtc {
class VideoFrameBuffer;
}

// The room-device camera delivers landscape pictures of a portrait video: a
// centred crop of the stored device video's shape, scaled to a portrait size.
class RoomDevicePortrait {
public:
    struct Geometry {
        QSize output;
        QRect crop;
    };

    // `stored`: the size of the device's current video (from the settings);
    // `target`: the wanted camera size. Nothing when the picture stays as it is.
    static std::optional<Geometry> geometry(QSize source, QSize stored, QSize target);
    // The stored size, when both values are present and positive.
    static std::optional<QSize> storedVideoSize();
    // The portrait form of `source`, or nullptr when it keeps its form.
    static std::shared_ptr<rtc::VideoFrameBuffer> convert(const rtc::VideoFrameBuffer& source, QSize target);
};
