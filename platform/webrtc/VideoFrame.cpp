#include "webrtc/VideoFrame.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <sys/mman.h>

#include <cstring>
#include <utility>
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

    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull() || !convertToBgrx(*buffer, w, h, image.bits(), int(image.bytesPerLine())))
        return {};
    return image;
}

namespace {

const libyuv::YuvConstants* yuvConstants(YuvMatrix matrix, int height)
{
    switch (matrix) {
    case YuvMatrix::Bt601: return &libyuv::kYuvI601Constants;
    case YuvMatrix::Bt601Full: return &libyuv::kYuvJPEGConstants;
    case YuvMatrix::Bt709: return &libyuv::kYuvH709Constants;
    case YuvMatrix::Bt709Full: return &libyuv::kYuvF709Constants;
    case YuvMatrix::Auto: break;
    }
    return height > 576 ? &libyuv::kYuvH709Constants : &libyuv::kYuvI601Constants;
}

// One source of BGRx (libyuv's ARGB) at the source's own size.
bool toBgrxUnscaled(const VideoFrameBuffer& in, const libyuv::YuvConstants* yuv, std::uint8_t* out, int outStride)
{
    const int w = in.width();
    const int h = in.height();
    switch (in.format()) {
    case PixelFormat::I420:
        return libyuv::I420ToARGBMatrix(in.plane(0), in.stride(0), in.plane(1), in.stride(1), in.plane(2),
                                        in.stride(2), out, outStride, yuv, w, h) == 0;
    case PixelFormat::NV12:
        return libyuv::NV12ToARGBMatrix(in.plane(0), in.stride(0), in.plane(1), in.stride(1), out, outStride, yuv, w,
                                        h) == 0;
    case PixelFormat::YUY2: return libyuv::YUY2ToARGB(in.plane(0), in.stride(0), out, outStride, w, h) == 0;
    case PixelFormat::BGRx:
    case PixelFormat::BGRA: return libyuv::ARGBCopy(in.plane(0), in.stride(0), out, outStride, w, h) == 0;
    case PixelFormat::RGBx:
    case PixelFormat::RGBA: return libyuv::ABGRToARGB(in.plane(0), in.stride(0), out, outStride, w, h) == 0;
    }
    return false;
}

// The size to shrink a `w` x `h` picture to for `width` x `height` when a
// quarter, a half or three quarters of it is at most 2 % larger: libyuv
// shrinks to those by fixed filters at a small part of the cost of its
// general bilinear path (640x360 to 320x180 against 316x178: about 50 times
// less; to 480x270 against 474x266 about 4 times), a quarter and a half by
// averaging boxes of pixels. False for none; `averaged` says which.
bool fixedShrinkSize(int w, int h, int width, int height, int& shrunkWidth, int& shrunkHeight, bool& averaged)
{
    struct Fraction {
        int num, den;
    };
    for (Fraction f : {Fraction{1, 4}, Fraction{1, 2}, Fraction{3, 4}}) {
        // Chroma planes shrink exactly too.
        if (w % (2 * f.den) != 0 || h % (2 * f.den) != 0)
            continue;
        const int sw = w / f.den * f.num;
        const int sh = h / f.den * f.num;
        if (sw >= width && sh >= height && (sw - width) * 50 <= sw && (sh - height) * 50 <= sh) {
            shrunkWidth = sw;
            shrunkHeight = sh;
            averaged = f.num == 1;
            return true;
        }
    }
    return false;
}

} // namespace

bool convertToBgrx(const VideoFrameBuffer& source, int width, int height, std::uint8_t* out, int outStride,
                   YuvMatrix matrix, std::vector<std::uint8_t>* scratch)
{
    const int w = source.width();
    const int h = source.height();
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0 || !out || outStride < width * 4)
        return false;
    for (int i = 0; i < source.planeCount(); ++i) {
        if (!source.plane(i))
            return false;
    }
    const libyuv::YuvConstants* yuv = yuvConstants(matrix, h);
    if (width == w && height == h)
        return toBgrxUnscaled(source, yuv, out, outStride);
    const PixelFormat format = source.format();
    if (format == PixelFormat::BGRx || format == PixelFormat::BGRA || format == PixelFormat::RGBx ||
        format == PixelFormat::RGBA) {
        // Pictures, not camera or decoder frames: Qt's smooth scaling keeps
        // flat colours exact (libyuv's packed scaler rounds 255 down to 253).
        const bool bgr = format == PixelFormat::BGRx || format == PixelFormat::BGRA;
        const QImage in(source.plane(0), w, h, source.stride(0), bgr ? QImage::Format_RGB32 : QImage::Format_RGBX8888);
        const QImage scaled =
            in.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
        if (scaled.isNull())
            return false;
        return libyuv::ARGBCopy(scaled.constBits(), int(scaled.bytesPerLine()), out, outStride, width, height) == 0;
    }
    // YUV is scaled as planes, which libyuv rounds exactly, and converted at
    // the new size: fewer pixels to convert when shrinking. A picture shrunk
    // by a fixed fraction a little larger than wanted loses the rows and
    // columns over evenly at its edges.
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t>& temp = scratch ? *scratch : local;
    int boxW = width;
    int boxH = height;
    bool box = false;
    fixedShrinkSize(w, h, width, height, boxW, boxH, box);
    const int cw = (boxW + 1) / 2;
    const int ch = (boxH + 1) / 2;
    const std::size_t scaledBytes = std::size_t(boxW) * boxH + 2 * std::size_t(cw) * ch;
    const int sw = (w + 1) / 2;
    const int sh = (h + 1) / 2;
    const std::size_t planarBytes = format == PixelFormat::I420 ? 0 : std::size_t(w) * h + 2 * std::size_t(sw) * sh;
    temp.resize(scaledBytes + planarBytes);
    const std::uint8_t* planes[3] = {source.plane(0), source.plane(1), source.plane(2)};
    int strides[3] = {source.stride(0), source.stride(1), source.stride(2)};
    if (format != PixelFormat::I420) {
        std::uint8_t* y = temp.data() + scaledBytes;
        std::uint8_t* u = y + std::size_t(w) * h;
        std::uint8_t* v = u + std::size_t(sw) * sh;
        const int done = format == PixelFormat::NV12
                             ? libyuv::NV12ToI420(source.plane(0), source.stride(0), source.plane(1), source.stride(1), y,
                                                  w, u, sw, v, sw, w, h)
                             : libyuv::YUY2ToI420(source.plane(0), source.stride(0), y, w, u, sw, v, sw, w, h);
        if (done != 0)
            return false;
        planes[0] = y;
        planes[1] = u;
        planes[2] = v;
        strides[0] = w;
        strides[1] = strides[2] = sw;
    }
    std::uint8_t* y = temp.data();
    std::uint8_t* u = y + std::size_t(boxW) * boxH;
    std::uint8_t* v = u + std::size_t(cw) * ch;
    if (libyuv::I420Scale(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2], w, h, y, boxW, u, cw,
                          v, cw, boxW, boxH, box ? libyuv::kFilterBox : libyuv::kFilterBilinear) != 0)
        return false;
    // Even offsets: a chroma sample stays with its two by two luma samples.
    const int x0 = (boxW - width) / 2 & ~1;
    const int y0 = (boxH - height) / 2 & ~1;
    const std::size_t lumaAt = std::size_t(y0) * boxW + x0;
    const std::size_t chromaAt = std::size_t(y0 / 2) * cw + x0 / 2;
    return libyuv::I420ToARGBMatrix(y + lumaAt, boxW, u + chromaAt, cw, v + chromaAt, cw, out, outStride, yuv, width,
                                    height) == 0;
}

// Pixels mapped from the system for themselves, not taken from malloc's
// heaps: a stream's pictures come and go in bursts (a late paint holds up to
// a second of them), and heap blocks freed between the small blocks that
// live on would stay with the process after the stream ends.
class MappedBlock {
public:
    MappedBlock() = default;
    explicit MappedBlock(std::size_t bytes)
    {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            data_ = static_cast<std::uint8_t*>(p);
            bytes_ = bytes;
        }
    }
    MappedBlock(MappedBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0))
    {
    }
    MappedBlock& operator=(MappedBlock&& other) noexcept
    {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }
    MappedBlock(const MappedBlock&) = delete;
    MappedBlock& operator=(const MappedBlock&) = delete;
    ~MappedBlock() { release(); }

    std::uint8_t* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void release()
    {
        if (data_)
            ::munmap(data_, bytes_);
        data_ = nullptr;
        bytes_ = 0;
    }

    std::uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
};

struct BgrxFramePool::Blocks {
    std::mutex mutex;
    std::size_t bytes = 0; // of every block kept
    std::vector<MappedBlock> free;
};

namespace {
// Pictures a stream has in flight: the sink's newest and the two waiting
// for their paint, the one painted and one converting.
constexpr std::size_t kKeptBlocks = 6;
} // namespace

// Pixels that go back to their pool when the last user lets go (on any
// thread): one object per picture, nothing else allocated.
class BgrxFramePool::Picture final : public VideoFrameBuffer {
public:
    Picture(MappedBlock block, std::size_t bytes, int width, int height,
            std::weak_ptr<Blocks> home)
        : block_(std::move(block)), bytes_(bytes), width_(width), height_(height), home_(std::move(home))
    {
    }
    ~Picture() override
    {
        if (auto blocks = home_.lock()) {
            std::lock_guard lock(blocks->mutex);
            if (blocks->bytes == bytes_ && blocks->free.size() < kKeptBlocks)
                blocks->free.push_back(std::move(block_));
        }
    }

    PixelFormat format() const override { return PixelFormat::BGRx; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int planeCount() const override { return 1; }
    const std::uint8_t* plane(int index) const override { return index == 0 ? block_.get() : nullptr; }
    int stride(int index) const override { return index == 0 ? width_ * 4 : 0; }

private:
    MappedBlock block_;
    std::size_t bytes_;
    int width_;
    int height_;
    std::weak_ptr<Blocks> home_;
};

BgrxFramePool::BgrxFramePool() : blocks_(std::make_shared<Blocks>()) {}

BgrxFramePool::~BgrxFramePool() = default;

std::shared_ptr<const VideoFrameBuffer> BgrxFramePool::convert(const VideoFrameBuffer& source, int width, int height,
                                                               YuvMatrix matrix)
{
    if (!validSize(width, height))
        return nullptr;
    const int stride = width * 4;
    const std::size_t bytes = std::size_t(stride) * std::size_t(height);
    MappedBlock block;
    {
        std::lock_guard lock(blocks_->mutex);
        if (blocks_->bytes != bytes) {
            blocks_->free.clear();
            blocks_->bytes = bytes;
        } else if (!blocks_->free.empty()) {
            block = std::move(blocks_->free.back());
            blocks_->free.pop_back();
        }
    }
    if (!block)
        block = MappedBlock(bytes);
    if (!block)
        return nullptr;
    if (!convertToBgrx(source, width, height, block.get(), stride, matrix, &scratch_))
        return nullptr;
    return std::make_shared<Picture>(std::move(block), bytes, width, height, blocks_);
}

} // namespace rtc
