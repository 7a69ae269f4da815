#pragma once

#include "runtime/Clock.h"

#include <QRect>
#include <QSize>

#include <memory>
#include <mutex>
#include <optional>

namespace rtc {
class VideoFrameBuffer;
}

namespace gstvideo {
class CropScaler;
}

// The room-device camera delivers landscape pictures of a portrait video: a
// centred crop of the stored device video's shape, scaled to a portrait size.
// One instance serves one stream of frames: it keeps its converter while the
// geometry stays and reads the stored size at most every kStoredSizeRefresh.
class RoomDevicePortrait {
public:
    static constexpr rt::Millis kStoredSizeRefresh{1000};

    RoomDevicePortrait();
    ~RoomDevicePortrait();
    RoomDevicePortrait(const RoomDevicePortrait&) = delete;
    RoomDevicePortrait& operator=(const RoomDevicePortrait&) = delete;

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
    std::shared_ptr<rtc::VideoFrameBuffer> convert(const rtc::VideoFrameBuffer& source, QSize target);
    // The next frame reads the stored size again (a new camera start).
    void forgetStoredSize();
    // Converters made and stored-size reads so far.
    int convertersMade() const;
    int storedSizeReads() const;

private:
    std::optional<QSize> cachedStoredSize();

    mutable std::mutex mutex_;
    std::optional<rt::SteadyTime> storedReadAt_;
    std::optional<QSize> stored_;
    int storedReads_ = 0;
    std::unique_ptr<gstvideo::CropScaler> scaler_;
};
