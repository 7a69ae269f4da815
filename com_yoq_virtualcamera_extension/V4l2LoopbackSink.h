#pragma once

#include "com_yoq_virtualcamera_extension/FrameSink.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vcam {

// The system calls of the loopback sink, replaceable in tests.
class V4l2Io {
public:
    virtual ~V4l2Io();
    // Paths of the video device nodes, in order.
    virtual std::vector<std::string> deviceNodes() = 0;
    virtual int open(const std::string& path, int flags) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual ssize_t write(int fd, const void* data, std::size_t size) = 0;
    virtual int close(int fd) = 0;

    static V4l2Io& system();
};

// BT.601 limited-range YUYV of a BGRA picture: one Y per pixel, U and V from
// the mean of each pixel pair (an odd last pixel pairs with itself).
void convertBgraToYuyv(const std::uint8_t* bgra, int width, int height, std::size_t bgraBytesPerRow,
                       std::uint8_t* yuyv, std::size_t yuyvBytesPerRow);

// Writes frames to a v4l2loopback output device whose card label names the
// room-device camera ("BYOM"): the device that the camera detection of the
// application looks for. Each frame is one write() of YUYV at the frame's size.
class V4l2LoopbackSink final : public FrameSink {
public:
    static constexpr const char* kLoopbackDriver = "v4l2 loopback";
    static constexpr const char* kCardLabelMark = "BYOM";

    ~V4l2LoopbackSink() override;

    // Opens the first writable loopback device marked "BYOM"; null with the
    // reason in *error when there is none.
    static std::unique_ptr<V4l2LoopbackSink> open(V4l2Io& io, std::string* error);

    const std::string& devicePath() const { return path_; }
    void sendSampleBuffer(const SampleBuffer& sample) override;

private:
    V4l2LoopbackSink(V4l2Io& io, int fd, std::string path);
    bool setFormat(int width, int height);

    V4l2Io& io_;
    int fd_;
    std::string path_;
    int width_ = 0;
    int height_ = 0;
    std::size_t bytesPerLine_ = 0;
    std::size_t sizeImage_ = 0;
    std::vector<std::uint8_t> yuyv_;
    std::optional<std::pair<int, int>> refusedSize_;
    bool loggedWriteError_ = false;
};

} // namespace vcam
