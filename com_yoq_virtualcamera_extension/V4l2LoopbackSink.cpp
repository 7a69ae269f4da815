/*
 * Finds a marked v4l2loopback output device and writes camera frames to it, converted from BGRA to
 * YUYV. open() probes the video nodes and hands the chosen descriptor to the sink, whose
 * destructor closes it. For each frame sendSampleBuffer() asks setFormat() for a new size when
 * needed, converts into the buffer that setFormat() sized, and writes that buffer whole. All
 * device calls go through V4l2Io, held by reference, so that object must outlive the sink.
 */
#include "com_yoq_virtualcamera_extension/V4l2LoopbackSink.h"

#include "com_yoq_virtualcamera_extension/CameraLog.h"
#include "com_yoq_virtualcamera_extension/PixelBuffer.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vcam {

namespace {

class SystemV4l2Io final : public V4l2Io {
public:
    std::vector<std::string> deviceNodes() override
    {
        std::vector<std::string> nodes;
        std::error_code ec;
        // With the error code, a /dev that cannot be opened gives an end iterator, so the list
        // comes back empty.
        for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
            const auto name = entry.path().filename().string();
            if (name.rfind("video", 0) == 0)
                nodes.push_back(entry.path().string());
        }
        // /dev/video2 before /dev/video10.
        std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return nodes;
    }
    int open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        int rc;
        // A signal can interrupt the call before it is done; only that case is repeated, other
        // errors go to the caller.
        do
            rc = ::ioctl(fd, request, argument);
        while (rc < 0 && errno == EINTR);
        return rc;
    }
    ssize_t write(int fd, const void* data, std::size_t size) override { return ::write(fd, data, size); }
    int close(int fd) override { return ::close(fd); }
};

std::string fixedText(const __u8* bytes, std::size_t size)
{
    const auto* chars = reinterpret_cast<const char*>(bytes);
    // strnlen stops at the field's size, so a field filled to its last byte without a terminator
    // is not read past its end.
    return std::string(chars, strnlen(chars, size));
}

std::uint8_t clampByte(int v) { return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

} // namespace

V4l2Io::~V4l2Io() = default;

V4l2Io& V4l2Io::system()
{
    // Built on the first call and kept until the program ends, so sinks may hold the reference.
    static SystemV4l2Io io;
    return io;
}

void convertBgraToYuyv(const std::uint8_t* bgra, int width, int height, std::size_t bgraBytesPerRow,
                       std::uint8_t* yuyv, std::size_t yuyvBytesPerRow)
{
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = bgra + std::size_t(y) * bgraBytesPerRow;
        std::uint8_t* out = yuyv + std::size_t(y) * yuyvBytesPerRow;
        for (int x = 0; x < width; x += 2) {
            const std::uint8_t* p0 = in + std::size_t(x) * 4;
            const std::uint8_t* p1 = x + 1 < width ? p0 + 4 : p0;
            const int b0 = p0[0], g0 = p0[1], r0 = p0[2];
            const int b1 = p1[0], g1 = p1[1], r1 = p1[2];
            // The added 1 rounds halves up: 10 and 11 give 11.
            const int r = (r0 + r1 + 1) / 2, g = (g0 + g1 + 1) / 2, b = (b0 + b1 + 1) / 2;
            // Fixed-point weights scaled by 256, with 128 added to round. White gives (220 * 255 +
            // 128) >> 8 = 219, plus 16 = 235; black gives 16.
            out[0] = clampByte(((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16);
            // The chroma weights sum to zero, so any grey lands on 128. Pure blue gives (112 * 255
            // + 128) >> 8 = 112, hence 240. Bytes go out as Y0, U, Y1, V.
            out[1] = clampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            out[2] = clampByte(((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16);
            out[3] = clampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
            out += 4;
        }
    }
}

V4l2LoopbackSink::V4l2LoopbackSink(V4l2Io& io, int fd, std::string path) : io_(io), fd_(fd), path_(std::move(path)) {}

V4l2LoopbackSink::~V4l2LoopbackSink() { io_.close(fd_); }

std::unique_ptr<V4l2LoopbackSink> V4l2LoopbackSink::open(V4l2Io& io, std::string* error)
{
    for (const auto& path : io.deviceNodes()) {
        const int fd = io.open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability cap{};
        // The tests stop at the first failure, so the text fields are read only after a successful
        // query.
        const bool ours = io.ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 &&
                          fixedText(cap.driver, sizeof cap.driver) == kLoopbackDriver &&
                          fixedText(cap.card, sizeof cap.card).find(kCardLabelMark) != std::string::npos;
        // device_caps describes this node alone, while capabilities covers the whole device; the
        // flag tells whether device_caps is filled in.
        const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (ours && (caps & V4L2_CAP_VIDEO_OUTPUT))
            return std::unique_ptr<V4l2LoopbackSink>(new V4l2LoopbackSink(io, fd, path));
        // Each node that was opened but not chosen is closed before the next is tried.
        io.close(fd);
    }
    if (error)
        *error = std::string("No writable v4l2loopback device with \"") + kCardLabelMark +
                 "\" in its card label was found.";
    return nullptr;
}

bool V4l2LoopbackSink::setFormat(int width, int height)
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    format.fmt.pix.width = __u32(width);
    format.fmt.pix.height = __u32(height);
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    format.fmt.pix.bytesperline = __u32(width * 2);
    format.fmt.pix.sizeimage = __u32(width * height * 2);
    format.fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
    // A driver may return success and still change the values, so the size and pixel format it
    // hands back are compared with those asked for.
    if (io_.ioctl(fd_, VIDIOC_S_FMT, &format) != 0 || format.fmt.pix.width != __u32(width) ||
        format.fmt.pix.height != __u32(height) || format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) {
        cameraLog().error("The camera device {} refused {}x{} YUYV.", path_, width, height);
        return false;
    }
    width_ = width;
    height_ = height;
    // The driver may ask for longer rows than the pixels need. At 1280x720 the least is 2560 bytes
    // a row and 1843200 a frame; a larger answer wins, a smaller one is raised.
    bytesPerLine_ = std::max<std::size_t>(format.fmt.pix.bytesperline, std::size_t(width) * 2);
    sizeImage_ = std::max<std::size_t>(format.fmt.pix.sizeimage, bytesPerLine_ * std::size_t(height));
    yuyv_.assign(sizeImage_, 0);
    return true;
}

void V4l2LoopbackSink::sendSampleBuffer(const SampleBuffer& sample)
{
    const PixelBuffer& pixels = *sample.pixels;
    // The stored size starts at 0x0, so the first real frame sets the format.
    if (pixels.width != width_ || pixels.height != height_) {
        // Sizes change only between streams; a refused one is not asked again.
        const std::pair<int, int> size{pixels.width, pixels.height};
        if (refusedSize_ == size)
            return;
        if (!setFormat(pixels.width, pixels.height)) {
            refusedSize_ = size;
            return;
        }
        // Once another size is accepted, the refused one may be tried again.
        refusedSize_.reset();
    }
    convertBgraToYuyv(pixels.baseAddress(), pixels.width, pixels.height, std::size_t(pixels.bytesPerRow),
                      yuyv_.data(), bytesPerLine_);
    const ssize_t written = io_.write(fd_, yuyv_.data(), yuyv_.size());
    // Only a complete write counts as success. The flag logs the first failure of a run, and the
    // next good write arms it again.
    if (written != ssize_t(yuyv_.size())) {
        if (!loggedWriteError_)
            cameraLog().error("Writing a frame to {} failed: {}", path_, written < 0 ? std::strerror(errno) : "short write");
        loggedWriteError_ = true;
    } else {
        loggedWriteError_ = false;
    }
}

} // namespace vcam
