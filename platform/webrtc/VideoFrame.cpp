#include "webrtc/VideoFrame.h"

#include "webrtc/GstSupport.h"

#include <cstring>
#include <vector>

namespace rtc {

namespace {

class OwnedBuffer final : public VideoFrameBuffer {
public:
    OwnedBuffer(PixelFormat format, int width, int height) : format_(format), width_(width), height_(height) {}

    PixelFormat format() const override { return format_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int planeCount() const override { return planeCountOf(format_); }
    const std::uint8_t* plane(int index) const override
    {
        return index >= 0 && index < planeCount() ? planes_[size_t(index)].data() : nullptr;
    }
    int stride(int index) const override { return index >= 0 && index < planeCount() ? strides_[size_t(index)] : 0; }

    std::vector<std::uint8_t> planes_[3];
    int strides_[3] = {};

private:
    PixelFormat format_;
    int width_;
    int height_;
};

class WrappedBuffer final : public VideoFrameBuffer {
public:
    WrappedBuffer(PixelFormat format, int width, int height, std::function<void()> release)
        : format_(format), width_(width), height_(height), release_(std::move(release))
    {
    }
    ~WrappedBuffer() override
    {
        if (release_)
            release_();
    }

    PixelFormat format() const override { return format_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int planeCount() const override { return planeCountOf(format_); }
    const std::uint8_t* plane(int index) const override
    {
        return index >= 0 && index < planeCount() ? planes_[index] : nullptr;
    }
    int stride(int index) const override { return index >= 0 && index < planeCount() ? strides_[index] : 0; }

    const std::uint8_t* planes_[3] = {};
    int strides_[3] = {};

private:
    PixelFormat format_;
    int width_;
    int height_;
    std::function<void()> release_;
};

bool validSize(int width, int height)
{
    return width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

} // namespace

VideoFrameBuffer::~VideoFrameBuffer() = default;

int VideoFrameBuffer::planeCountOf(PixelFormat format)
{
    switch (format) {
    case PixelFormat::I420: return 3;
    case PixelFormat::NV12: return 2;
    default: return 1;
    }
}

std::size_t VideoFrameBuffer::planeSize(PixelFormat format, int height, int index, int stride)
{
    const bool chroma = index > 0 && (format == PixelFormat::I420 || format == PixelFormat::NV12);
    const int rows = chroma ? (height + 1) / 2 : height;
    return std::size_t(rows) * std::size_t(stride);
}

std::shared_ptr<VideoFrameBuffer> VideoFrameBuffer::copy(PixelFormat format, int width, int height,
                                                         const std::uint8_t* const planes[], const int strides[])
{
    if (!validSize(width, height))
        return nullptr;
    auto out = std::make_shared<OwnedBuffer>(format, width, height);
    for (int i = 0; i < planeCountOf(format); ++i) {
        if (!planes[i] || strides[i] <= 0)
            return nullptr;
        const std::size_t size = planeSize(format, height, i, strides[i]);
        out->planes_[i].assign(planes[i], planes[i] + size);
        out->strides_[i] = strides[i];
    }
    return out;
}

std::shared_ptr<VideoFrameBuffer> VideoFrameBuffer::wrap(PixelFormat format, int width, int height,
                                                         const std::uint8_t* const planes[], const int strides[],
                                                         std::function<void()> release)
{
    if (!validSize(width, height)) {
        if (release)
            release();
        return nullptr;
    }
    auto out = std::make_shared<WrappedBuffer>(format, width, height, std::move(release));
    for (int i = 0; i < planeCountOf(format); ++i) {
        out->planes_[i] = planes[i];
        out->strides_[i] = strides[i];
    }
    return out;
}

std::shared_ptr<VideoFrameBuffer> VideoFrameBuffer::fromImage(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const std::uint8_t* planes[1] = {rgb.constBits()};
    const int strides[1] = {int(rgb.bytesPerLine())};
    return copy(PixelFormat::BGRx, rgb.width(), rgb.height(), planes, strides);
}

QImage VideoFrame::toImage(QSize size) const
{
    if (!buffer || buffer->width() <= 0 || buffer->height() <= 0)
        return {};
    const bool scaled = size.isValid() && !size.isEmpty() && size != QSize(buffer->width(), buffer->height());
    const int w = scaled ? size.width() : buffer->width();
    const int h = scaled ? size.height() : buffer->height();
    const PixelFormat f = buffer->format();
    if (!scaled && (f == PixelFormat::BGRx || f == PixelFormat::BGRA)) {
        // Little-endian BGRx is Qt's RGB32: share the pixels.
        auto* keep = new std::shared_ptr<const VideoFrameBuffer>(buffer);
        return QImage(buffer->plane(0), w, h, buffer->stride(0), QImage::Format_RGB32,
                      [](void* p) { delete static_cast<std::shared_ptr<const VideoFrameBuffer>*>(p); }, keep);
    }
    if (!scaled && (f == PixelFormat::RGBx || f == PixelFormat::RGBA)) {
        return QImage(buffer->plane(0), w, h, buffer->stride(0), QImage::Format_RGBX8888)
            .convertToFormat(QImage::Format_RGB32);
    }

    gst::ensureInit();
    GstVideoInfo in;
    GstBuffer* src = gst::bufferForFrame(*this, in);
    if (!src)
        return {};
    GstVideoInfo out;
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, guint(w), guint(h));
    QImage image(w, h, QImage::Format_RGB32);
    GstVideoFrame inFrame;
    if (!gst_video_frame_map(&inFrame, &in, src, GST_MAP_READ)) {
        gst_buffer_unref(src);
        return {};
    }
    GstBuffer* dst = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_NO_SHARE, image.bits(), image.sizeInBytes(), 0,
                                                 image.sizeInBytes(), nullptr, nullptr);
    out.stride[0] = int(image.bytesPerLine());
    out.size = gsize(image.sizeInBytes());
    GstVideoFrame outFrame;
    bool ok = gst_video_frame_map(&outFrame, &out, dst, GST_MAP_WRITE);
    if (ok) {
        GstVideoConverter* conv = gst_video_converter_new(&in, &out, nullptr);
        ok = conv != nullptr;
        if (conv) {
            gst_video_converter_frame(conv, &inFrame, &outFrame);
            gst_video_converter_free(conv);
        }
        gst_video_frame_unmap(&outFrame);
    }
    gst_video_frame_unmap(&inFrame);
    gst_buffer_unref(dst);
    gst_buffer_unref(src);
    return ok ? image : QImage();
}

} // namespace rtc
