// The loopback camera sink over a fake of its system calls: which device it
// takes, the format it sets, what each write carries.

#include "CameraLogLines.h"

#include "com_yoq_virtualcamera_extension/PixelBuffer.h"
#include "com_yoq_virtualcamera_extension/V4l2LoopbackSink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>
#include <map>
#include <array>
#include <set>

using vcam::V4l2LoopbackSink;

namespace {

// Tests the loopback sink without a kernel device. The fake keeps a table of devices by path,
// answers the sink's calls from it and records open descriptors, requested formats and written
// bytes. The fixture fills the table, the tests open a sink and send it frames, and the records
// then show what it did. The fake belongs to the fixture and so outlives each sink, which still
// closes its descriptor through it when destroyed. The pixel conversion is tested directly, with
// no device involved.
struct FakeDevice {
    std::string driver;
    std::string card;
    std::uint32_t caps = V4L2_CAP_VIDEO_OUTPUT;
    bool openable = true;
    int widthAdjust = 0; // the driver answers S_FMT with another width
};

class FakeV4l2Io final : public vcam::V4l2Io {
public:
    // The map iterates in key order, so the nodes come out sorted by path and the first match is
    // the same on each run.
    std::vector<std::string> deviceNodes() override
    {
        std::vector<std::string> out;
        for (const auto& [path, d] : devices)
            out.push_back(path);
        return out;
    }
    // Unknown and unopenable paths both fail with EACCES. Descriptors count up from 100 and are
    // not reused, so a stale one cannot name a newer device.
    int open(const std::string& path, int) override
    {
        auto it = devices.find(path);
        if (it == devices.end() || !it->second.openable) {
            errno = EACCES;
            return -1;
        }
        const int fd = nextFd++;
        openFds[fd] = path;
        return fd;
    }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        // Both lookups throw for a descriptor that is not open, so a call after close fails the
        // test.
        const FakeDevice& d = devices.at(openFds.at(fd));
        if (request == VIDIOC_QUERYCAP) {
            auto* cap = static_cast<v4l2_capability*>(argument);
            std::memset(cap, 0, sizeof *cap);
            std::strncpy(reinterpret_cast<char*>(cap->driver), d.driver.c_str(), sizeof cap->driver);
            std::strncpy(reinterpret_cast<char*>(cap->card), d.card.c_str(), sizeof cap->card);
            // V4L2_CAP_DEVICE_CAPS marks device_caps as valid; both fields carry the same set
            // here, so either way of reading them gives one answer.
            cap->capabilities = d.caps | V4L2_CAP_DEVICE_CAPS;
            cap->device_caps = d.caps;
            return 0;
        }
        if (request == VIDIOC_S_FMT) {
            auto* format = static_cast<v4l2_format*>(argument);
            // Recorded before the width is changed: the tests see what was asked, the caller sees
            // the driver's answer. A driver may alter a format and still return 0, so the caller
            // has to compare the result.
            formats.push_back(*format);
            format->fmt.pix.width += __u32(d.widthAdjust);
            return 0;
        }
        // ENOTTY is the usual answer to a request that a device does not support.
        errno = ENOTTY;
        return -1;
    }
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        // Copies the bytes, so the record stays valid when the caller reuses its buffer. The full
        // size is reported as accepted; partial writes are not simulated.
        writes.push_back({openFds.at(fd), std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(data),
                                                                    static_cast<const std::uint8_t*>(data) + size)});
        return ssize_t(size);
    }
    // Closing a descriptor twice returns -1, since the second erase removes nothing.
    int close(int fd) override { return openFds.erase(fd) ? 0 : -1; }

    std::map<std::string, FakeDevice> devices;
    std::map<int, std::string> openFds;
    std::vector<v4l2_format> formats;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> writes;
    int nextFd = 100;
};

// Fills each pixel with the same word. In little-endian memory 0xFFFF0000 lies as blue 0, green 0,
// red 255, alpha 255, which is BGRA order.
vcam::SampleBuffer solidSample(int width, int height, std::uint32_t bgra)
{
    auto pixels = std::make_shared<vcam::PixelBuffer>(width, height);
    for (std::size_t i = 0; i < pixels->dataSize(); i += 4)
        std::memcpy(pixels->bytes.data() + i, &bgra, 4);
    return {pixels, 1};
}

TEST(YuyvConversion, Bt601LimitedRange)
{
    struct Case {
        std::uint32_t left, right; // BGRA
        std::array<std::uint8_t, 4> yuyv;
    };
    // For red, luma is 16 + 65.5 = 81.5, rounded to 82, U is 128 - 37.8 = 90.2 and V is 128 + 112
    // = 240. In the mixed pair each pixel keeps its own luma, while U is the mean of 90.2 and 240,
    // about 165.
    const Case cases[] = {
        {0xFF000000u, 0xFF000000u, {16, 128, 16, 128}},   // black
        {0xFFFFFFFFu, 0xFFFFFFFFu, {235, 128, 235, 128}}, // white
        {0xFFFF0000u, 0xFFFF0000u, {82, 90, 82, 240}},    // red
        {0xFF00FF00u, 0xFF00FF00u, {144, 54, 144, 34}},   // green
        {0xFF0000FFu, 0xFF0000FFu, {41, 240, 41, 110}},   // blue
        {0x00FF0000u, 0x000000FFu, {82, 165, 41, 175}},   // red beside blue: chroma of their mean, alpha ignored
    };
    for (const auto& c : cases) {
        const std::uint32_t pixels[2] = {c.left, c.right};
        std::uint8_t out[4] = {};
        vcam::convertBgraToYuyv(reinterpret_cast<const std::uint8_t*>(pixels), 2, 1, 8, out, 4);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), std::vector<std::uint8_t>(c.yuyv.begin(), c.yuyv.end()))
            << std::hex << c.left << " " << c.right;
    }
    // An odd last pixel pairs with itself.
    const std::uint32_t three[3] = {0xFF000000u, 0xFF000000u, 0xFFFF0000u};
    std::uint8_t out[8] = {};
    // Three pixels need two groups of four bytes, so 12 bytes go in and 8 come out; the second
    // group holds the third pixel alone.
    vcam::convertBgraToYuyv(reinterpret_cast<const std::uint8_t*>(three), 3, 1, 12, out, 8);
    EXPECT_EQ(std::vector<std::uint8_t>(out + 4, out + 8), (std::vector<std::uint8_t>{82, 90, 82, 240}));
}

class V4l2LoopbackSinkTest : public ::testing::Test {
protected:
    // The nodes before video4 each fail a condition: video0 is no loopback device, video1 lacks
    // the label, video2 cannot be opened and video3 offers no output. Video5 matches video4, so
    // only the order decides between them.
    V4l2LoopbackSinkTest()
    {
        io.devices["/dev/video0"] = {"uvcvideo", "Integrated Camera", V4L2_CAP_VIDEO_CAPTURE};
        io.devices["/dev/video1"] = {"v4l2 loopback", "Dummy video device"};
        io.devices["/dev/video2"] = {"v4l2 loopback", "ZUVANOR BYOM Camera", V4L2_CAP_VIDEO_OUTPUT, false};
        // Taken by another writer: it offers capture only.
        io.devices["/dev/video3"] = {"v4l2 loopback", "ZUVANOR BYOM Camera", V4L2_CAP_VIDEO_CAPTURE};
        io.devices["/dev/video4"] = {"v4l2 loopback", "ZUVANOR BYOM Camera"};
        io.devices["/dev/video5"] = {"v4l2 loopback", "ZUVANOR BYOM Camera"};
    }

    FakeV4l2Io io;
    vcamtest::CameraLogLines log;
};

TEST_F(V4l2LoopbackSinkTest, TakesTheFirstWritableLoopbackMarkedForTheRoomDevice)
{
    std::string error;
    auto sink = V4l2LoopbackSink::open(io, &error);
    ASSERT_TRUE(sink) << error;
    EXPECT_EQ(sink->devicePath(), "/dev/video4");
    ASSERT_EQ(io.openFds.size(), 1u) << "every other device is closed again";
    sink.reset();
    EXPECT_TRUE(io.openFds.empty());

    // With both usable nodes gone, the four left cover the rejections, and the descriptor table
    // must be empty again afterwards.
    io.devices.erase("/dev/video4");
    io.devices.erase("/dev/video5");
    EXPECT_FALSE(V4l2LoopbackSink::open(io, &error));
    EXPECT_EQ(error, "No writable v4l2loopback device with \"BYOM\" in its card label was found.");
    EXPECT_TRUE(io.openFds.empty());
}

TEST_F(V4l2LoopbackSinkTest, SetsYuyvAtTheFrameSizeAndWritesOneFramePerWrite)
{
    auto sink = V4l2LoopbackSink::open(io, nullptr);
    ASSERT_TRUE(sink);
    sink->sendSampleBuffer(solidSample(1920, 1080, 0xFFFF0000u));
    sink->sendSampleBuffer(solidSample(1920, 1080, 0xFF0000FFu));
    // Two frames of one size share a single format request, made no later than the first write.
    ASSERT_EQ(io.formats.size(), 1u);
    const auto& pix = io.formats[0].fmt.pix;
    EXPECT_EQ(io.formats[0].type, V4L2_BUF_TYPE_VIDEO_OUTPUT);
    EXPECT_EQ(pix.width, 1920u);
    EXPECT_EQ(pix.height, 1080u);
    EXPECT_EQ(pix.pixelformat, V4L2_PIX_FMT_YUYV);
    EXPECT_EQ(pix.field, V4L2_FIELD_NONE);
    EXPECT_EQ(pix.bytesperline, 3840u);
    EXPECT_EQ(pix.sizeimage, 1920u * 1080u * 2u);
    EXPECT_EQ(pix.colorspace, V4L2_COLORSPACE_SMPTE170M);

    ASSERT_EQ(io.writes.size(), 2u);
    for (const auto& [path, bytes] : io.writes) {
        EXPECT_EQ(path, "/dev/video4");
        EXPECT_EQ(bytes.size(), 1920u * 1080u * 2u);
    }
    const auto& red = io.writes[0].second;
    // The last pixel pair of one frame and the first pair of the other are compared, so both ends
    // of a written buffer are covered.
    EXPECT_EQ(std::vector<std::uint8_t>(red.end() - 4, red.end()), (std::vector<std::uint8_t>{82, 90, 82, 240}));
    const auto& blue = io.writes[1].second;
    EXPECT_EQ(std::vector<std::uint8_t>(blue.begin(), blue.begin() + 4), (std::vector<std::uint8_t>{41, 240, 41, 110}));

    // Another size (a new stream): a new format first.
    sink->sendSampleBuffer(solidSample(640, 360, 0xFFFF0000u));
    ASSERT_EQ(io.formats.size(), 2u);
    EXPECT_EQ(io.formats[1].fmt.pix.width, 640u);
    EXPECT_EQ(io.writes.back().second.size(), 640u * 360u * 2u);
}

TEST_F(V4l2LoopbackSinkTest, ARefusedFormatWritesNothingAndIsNotAskedAgain)
{
    // The driver will answer 1288 when asked for 1280. The sink must take that as a refusal and
    // remember it: three frames lead to one request, one log line and no write.
    io.devices["/dev/video4"].widthAdjust = 8;
    auto sink = V4l2LoopbackSink::open(io, nullptr);
    ASSERT_TRUE(sink);
    for (int i = 0; i < 3; ++i)
        sink->sendSampleBuffer(solidSample(1280, 720, 0xFFFF0000u));
    EXPECT_EQ(io.formats.size(), 1u);
    EXPECT_TRUE(io.writes.empty());
    EXPECT_EQ(log.count("The camera device /dev/video4 refused 1280x720 YUYV."), 1);
}

} // namespace
