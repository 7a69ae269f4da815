#pragma once

#include <QString>

#include <vector>

// One frame-rate range a capture format supports.
struct FrameRateRange {
    double minFrameRate = 0.0;
    double maxFrameRate = 0.0;
};

// One way a camera can deliver pictures.
struct CaptureDeviceFormat {
    int width = 0;
    int height = 0;
    // Raw formats by their GStreamer names ("NV12", "YUY2", "I420", ...);
    // "MJPG" for motion JPEG.
    QString pixelFormat;
    std::vector<FrameRateRange> videoSupportedFrameRateRanges;

    bool operator==(const CaptureDeviceFormat& other) const
    {
        return width == other.width && height == other.height && pixelFormat == other.pixelFormat;
    }
};
