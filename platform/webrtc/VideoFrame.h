#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace rtc {

enum class PixelFormat { I420 = 0, NV12 = 1, YUY2 = 2, BGRx = 3, RGBx = 4, BGRA = 5, RGBA = 6 };

// Pixels of one video frame. Planes follow the usual layouts: I420 has Y, U
// and V; NV12 has Y and interleaved UV; the packed formats have one plane.
class VideoFrameBuffer {
public:
    virtual ~VideoFrameBuffer();

    virtual PixelFormat format() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int planeCount() const = 0;
    virtual const std::uint8_t* plane(int index) const = 0;
    virtual int stride(int index) const = 0;

    // Bytes of plane `index` for a frame of this format and height.
    static std::size_t planeSize(PixelFormat format, int height, int index, int stride);
    static int planeCountOf(PixelFormat format);

    // A buffer owning a copy of the given planes.
    static std::shared_ptr<VideoFrameBuffer> copy(PixelFormat format, int width, int height,
                                                  const std::uint8_t* const planes[], const int strides[]);
    // A buffer that uses the caller's memory without copying; `release` runs
    // once when the last user lets go of it (on any thread).
    static std::shared_ptr<VideoFrameBuffer> wrap(PixelFormat format, int width, int height,
                                                  const std::uint8_t* const planes[], const int strides[],
                                                  std::function<void()> release);
    // A BGRx copy of an image.
    static std::shared_ptr<VideoFrameBuffer> fromImage(const QImage& image);
};

struct VideoFrame {
    std::shared_ptr<const VideoFrameBuffer> buffer;
    std::int64_t timestampNs = 0;
    int rotation = 0; // 0, 90, 180 or 270

    int width() const { return buffer ? buffer->width() : 0; }
    int height() const { return buffer ? buffer->height() : 0; }
    // The picture as a 32-bit RGB image (no copy for BGRx frames); a null
    // image when the frame is empty or cannot be converted. With a valid
    // `size`, converted and scaled to it in one pass (aspect not kept).
    QImage toImage(QSize size = QSize()) const;
};

// How YUV samples become RGB. Auto follows GStreamer's default for caps
// that name none: BT.709 above 576 lines, BT.601 below, limited range.
enum class YuvMatrix { Auto, Bt601, Bt601Full, Bt709, Bt709Full };

// Writes `source` as BGRx pixels of `width` x `height` (aspect not kept) to
// `out`, `outStride` bytes a row, with alpha 255 for YUV sources. `scratch`
// keeps an intermediate picture between calls when given. False for an empty
// source or size.
bool convertToBgrx(const VideoFrameBuffer& source, int width, int height, std::uint8_t* out, int outStride,
                   YuvMatrix matrix = YuvMatrix::Auto, std::vector<std::uint8_t>* scratch = nullptr);

// BGRx pictures made from frames of any format, on one thread at a time. The
// memory of pictures let go of (on any thread) is used again for the next
// ones of the same size, so a steady stream allocates no pixels per frame.
class BgrxFramePool {
public:
    BgrxFramePool();
    ~BgrxFramePool();
    BgrxFramePool(const BgrxFramePool&) = delete;
    BgrxFramePool& operator=(const BgrxFramePool&) = delete;

    // nullptr for an empty source or size.
    std::shared_ptr<const VideoFrameBuffer> convert(const VideoFrameBuffer& source, int width, int height,
                                                    YuvMatrix matrix = YuvMatrix::Auto);

private:
    struct Blocks;
    class Picture;
    std::shared_ptr<Blocks> blocks_;
    std::vector<std::uint8_t> scratch_;
};

} // namespace rtc
