#pragma once

// Frame helpers over GStreamer for this folder's capture code. Pulls in
// GStreamer headers: include from sources only.

#include "webrtc/VideoFrame.h"

#include <QRect>
#include <QSize>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>

namespace gstvideo {

bool toGstFormat(rtc::PixelFormat format, GstVideoFormat& out);
bool fromGstFormat(GstVideoFormat format, rtc::PixelFormat& out);

// The pixels of a sample, without copying; the sample's buffer stays alive
// as long as the result. nullptr for formats frames cannot carry.
std::shared_ptr<rtc::VideoFrameBuffer> wrapSample(GstSample* sample);

// `crop` of `source` scaled to `size`, in the source's pixel format; nullptr
// when the rectangle does not lie in the source or the conversion fails.
std::shared_ptr<rtc::VideoFrameBuffer> cropAndScale(const rtc::VideoFrameBuffer& source, QRect crop, QSize size);

// cropAndScale for a stream of frames: the converter is kept while the
// format, sizes, strides and crop stay the same. Thread-safe.
class CropScaler {
public:
    CropScaler();
    ~CropScaler();
    CropScaler(const CropScaler&) = delete;
    CropScaler& operator=(const CropScaler&) = delete;

    std::shared_ptr<rtc::VideoFrameBuffer> convert(const rtc::VideoFrameBuffer& source, QRect crop, QSize size);
    // Converters made so far.
    int convertersMade() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace gstvideo
