// Pure parts of the engine: ICE server URLs, SDP readers, audio levels,
// frames, the statistics adapter and the Opus state sizes.

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioLevel.h"
#include "webrtc/GstSendBranch.h"
#include "webrtc/GstSupport.h"
#include "webrtc/IceServerUrls.h"
#include "webrtc/OpusSizes.h"
#include "webrtc/SdpText.h"
#include "webrtc/SessionDescription.h"
#include "webrtc/StatsAdapter.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoSource.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

extern "C" int opus_decoder_get_size(int channels);
extern "C" int opus_encoder_get_size(int channels);

using namespace rtc;

namespace {

const char* kSdp = "v=0\r\n"
                   "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
                   "s=-\r\n"
                   "t=0 0\r\n"
                   "a=group:BUNDLE video0 audio1 application2\r\n"
                   "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                   "a=rtpmap:96 H264/90000\r\n"
                   "a=mid:video0\r\n"
                   "m=audio 0 UDP/TLS/RTP/SAVPF 111 0\r\n"
                   "a=rtpmap:111 OPUS/48000/2\r\n"
                   "a=rtpmap:0 PCMU/8000\r\n"
                   "a=mid:audio1\r\n"
                   "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\n"
                   "a=mid:application2\r\n";

} // namespace

// --- ICE server URLs ------------------------------------------------------------

struct IceCase {
    const char* name;
    std::vector<std::string> urls;
    std::string user;
    std::string credential;
    std::string stun;
    std::vector<std::string> turn;
    size_t skipped;
};

class IceServerUrlsTest : public ::testing::TestWithParam<IceCase> {};

TEST_P(IceServerUrlsTest, ConvertsToAgentUrls)
{
    const IceCase& c = GetParam();
    const auto r = IceServerUrls::convert({IceServer{c.urls, c.user, c.credential}});
    EXPECT_EQ(r.stunServer, c.stun);
    EXPECT_EQ(r.turnServers, c.turn);
    EXPECT_EQ(r.skipped.size(), c.skipped);
    // Nothing meant for logs carries the credential.
    if (!c.credential.empty()) {
        for (const auto& s : r.redactedTurnServers)
            EXPECT_EQ(s.find(IceServerUrls::percentEncode(c.credential)), std::string::npos) << s;
        for (const auto& s : r.skipped)
            EXPECT_EQ(s.find(c.credential), std::string::npos) << s;
        EXPECT_EQ(IceServerUrls::describe({c.urls, c.user, c.credential}).find(c.credential), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IceServerUrlsTest,
    ::testing::Values(
        IceCase{"stun_with_port", {"stun:stun.example.org:19302"}, "", "", "stun://stun.example.org:19302", {}, 0},
        IceCase{"stun_default_port", {"stun:10.0.0.1"}, "", "", "stun://10.0.0.1:3478", {}, 0},
        IceCase{"stun_ipv6", {"stun:[::1]:3478"}, "", "", "stun://[::1]:3478", {}, 0},
        IceCase{"first_stun_wins", {"stun:a.example:1", "stun:b.example:2"}, "", "", "stun://a.example:1", {}, 1},
        IceCase{"turn_credentials_encoded",
                {"turn:t.example:3478?transport=udp"},
                "u@x",
                "p:w/d%",
                "",
                {"turn://u%40x:p%3Aw%2Fd%25@t.example:3478?transport=udp"},
                0},
        IceCase{"turns",
                {"turns:t.example?transport=tcp"},
                "u",
                "pa55word",
                "",
                {"turns://u:pa55word@t.example:5349?transport=tcp"},
                0},
        IceCase{"stun_and_turn_in_one_server",
                {"stun:t.example:3478", "turn:t.example:3478"},
                "user",
                "secret",
                "stun://t.example:3478",
                {"turn://user:secret@t.example:3478"},
                0},
        IceCase{"turn_without_user", {"turn:t.example:3478"}, "", "", "", {}, 1},
        IceCase{"empty", {""}, "", "", "", {}, 1},
        IceCase{"other_scheme", {"http://t.example"}, "", "", "", {}, 1},
        IceCase{"bad_port", {"stun:t.example:99999"}, "", "", "", {}, 1},
        IceCase{"credentials_in_url", {"turn:u:pa55word@t.example:3478"}, "u", "pa55word", "", {}, 1},
        IceCase{"stun_over_tls", {"stuns:t.example"}, "", "", "", {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IceServerUrls, RedactedTurnUrlKeepsHostAndQuery)
{
    const auto r = IceServerUrls::convert({IceServer{{"turn:t.example:3478?transport=udp"}, "alice", "s3cret"}});
    ASSERT_EQ(r.redactedTurnServers.size(), 1u);
    EXPECT_EQ(r.redactedTurnServers[0], "turn://***:***@t.example:3478?transport=udp");
    // A token in the query never reaches a log line.
    const auto t = IceServerUrls::convert({IceServer{{"turn:t.example:3478?transport=udp&token=abc"}, "u", "c"}});
    ASSERT_EQ(t.redactedTurnServers.size(), 1u);
    EXPECT_EQ(t.redactedTurnServers[0], "turn://***:***@t.example:3478?transport=udp&token=***");
    EXPECT_EQ(IceServerUrls::redact("stun:s.example:3478?token=abc"), "stun:s.example:3478?token=***");
}

// --- SDP ----------------------------------------------------------------------

TEST(SdpText, ReadsSessionIdAndMediaLines)
{
    EXPECT_EQ(SdpText::sessionId(kSdp), "4611731400430051336");
    EXPECT_EQ(SdpText::sessionId("v=0\r\ns=-\r\n"), "");
    EXPECT_EQ(SdpText::sessionId("v=0\r\no=- abc 2 IN IP4 0.0.0.0\r\n"), "");
    EXPECT_EQ(SdpText::sessionId("v=0\r\no=- 12\r\n"), "");

    const auto media = SdpText::media(kSdp);
    ASSERT_EQ(media.size(), 3u);
    EXPECT_EQ(media[0].kind, "video");
    EXPECT_EQ(media[1].mid, "audio1");
    EXPECT_EQ(media[2].kind, "application");
}

TEST(SdpText, CandidateGoesToTheLineOfItsMid)
{
    struct Case {
        std::string mid;
        int index;
        int expected;
    };
    for (const auto& c : std::vector<Case>{{"video0", 5, 0},
                                           {"audio1", 0, 1},
                                           {"application2", 0, 2},
                                           {"", 2, 2},
                                           {"unknown", 1, 1}}) {
        EXPECT_EQ(SdpText::mlineForCandidate(kSdp, c.mid, c.index), c.expected) << c.mid;
    }
    EXPECT_EQ(SdpText::mlineForCandidate("", "audio1", 3), 3);
}

TEST(SdpText, TellsWhetherTheAuthorSendsMedia)
{
    struct Case {
        const char* sections;
        bool sends;
    };
    const std::string head = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    for (const auto& c : std::vector<Case>{
             {"m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=recvonly\r\n", false},
             {"m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=sendonly\r\n", true},
             {"m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n", true}, // no direction: sendrecv
             {"m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=inactive\r\n", false},
             {"m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=sendrecv\r\n", false}, // rejected section
             {"m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n", false},
             {"m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=recvonly\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=sendrecv\r\n",
              true},
             {"", false}}) {
        EXPECT_EQ(SdpText::authorSendsMedia(head + c.sections), c.sends) << c.sections;
    }
}

TEST(SdpText, FindsPayloadTypeOfACodec)
{
    EXPECT_EQ(SdpText::payloadType(kSdp, 0, "h264"), 96);
    EXPECT_EQ(SdpText::payloadType(kSdp, 1, "OPUS"), 111);
    EXPECT_EQ(SdpText::payloadType(kSdp, 1, "H264"), std::nullopt);
    EXPECT_EQ(SdpText::payloadType(kSdp, 7, "OPUS"), std::nullopt);
}

TEST(SessionDescription, TypesAndSessionId)
{
    for (auto t : {SdpType::Offer, SdpType::PrAnswer, SdpType::Answer, SdpType::Rollback})
        EXPECT_EQ(SessionDescription::typeForString(SessionDescription::stringForType(t)), t);
    EXPECT_EQ(SessionDescription::stringForType(SdpType::PrAnswer), "pranswer");
    EXPECT_EQ(SessionDescription::typeForString("Offer"), std::nullopt);
    EXPECT_EQ(SessionDescription::typeForString(""), std::nullopt);

    const SessionDescription d(SdpType::Answer, kSdp);
    EXPECT_EQ(d.sid(), "4611731400430051336");
    EXPECT_EQ(d.sdp(), kSdp);
    EXPECT_TRUE(SessionDescription(SdpType::Offer, "v=0\r\n").sid().empty());
}

// --- audio level -------------------------------------------------------------------

TEST(AudioLevel, MapsDecibelsOntoZeroToHundred)
{
    EXPECT_EQ(AudioLevel::fromRms(0), 0);
    EXPECT_EQ(AudioLevel::fromRms(32768.0 * std::pow(10.0, -60.0 / 20)), 0);
    EXPECT_EQ(AudioLevel::fromRms(32768.0 * std::pow(10.0, -30.0 / 20)), 50);
    EXPECT_EQ(AudioLevel::fromRms(32768.0), 100);
    EXPECT_EQ(AudioLevel::fromRms(1.0), 0);

    std::vector<std::int16_t> loud(960, 16384);
    AudioLevel meter(480);
    int level = -1;
    EXPECT_FALSE(meter.add(loud.data(), 100, level));
    EXPECT_TRUE(meter.add(loud.data() + 100, 860, level));
    EXPECT_EQ(level, AudioLevel::fromRms(16384));
}

// --- frames ----------------------------------------------------------------------

TEST(VideoFrame, ConvertsPlanarFramesToImages)
{
    const int w = 4, h = 2;
    std::vector<std::uint8_t> y(w * h, 81), u(w / 2 * h / 2, 90), v(w / 2 * h / 2, 240); // red in BT.601
    const std::uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {w, w / 2, w / 2};
    VideoFrame frame;
    frame.buffer = VideoFrameBuffer::copy(PixelFormat::I420, w, h, planes, strides);
    ASSERT_TRUE(frame.buffer);
    const QImage image = frame.toImage();
    ASSERT_EQ(image.size(), QSize(w, h));
    const QColor c = image.pixelColor(1, 1);
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.green(), 60);
    EXPECT_LT(c.blue(), 60);

    EXPECT_FALSE(VideoFrameBuffer::copy(PixelFormat::I420, 0, h, planes, strides));
    EXPECT_TRUE(VideoFrame{}.toImage().isNull());
}

TEST(VideoFrame, WrappedPixelsAreReleasedOnce)
{
    std::vector<std::uint8_t> pixels(8 * 2 * 4, 0x7f);
    int released = 0;
    {
        const std::uint8_t* planes[1] = {pixels.data()};
        const int strides[1] = {8 * 4};
        VideoFrame frame;
        frame.buffer = VideoFrameBuffer::wrap(PixelFormat::BGRx, 8, 2, planes, strides, [&] { ++released; });
        const QImage image = frame.toImage(); // shares the pixels
        EXPECT_EQ(image.constBits(), pixels.data());
        frame.buffer.reset();
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 1);
}

// A flat frame of `format`: white, or red as a camera's YUV gives it.
std::shared_ptr<VideoFrameBuffer> flatFrame(PixelFormat format, int w, int h, bool red)
{
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const std::uint8_t y = red ? 81 : 235, u = red ? 90 : 128, v = red ? 240 : 128; // BT.601
    std::vector<std::uint8_t> p0, p1, p2;
    int strides[3] = {};
    switch (format) {
    case PixelFormat::I420:
        p0.assign(std::size_t(w) * h, y), p1.assign(std::size_t(cw) * ch, u), p2.assign(std::size_t(cw) * ch, v);
        strides[0] = w, strides[1] = strides[2] = cw;
        break;
    case PixelFormat::NV12:
        p0.assign(std::size_t(w) * h, y);
        for (int i = 0; i < cw * ch; ++i)
            p1.push_back(u), p1.push_back(v);
        strides[0] = w, strides[1] = 2 * cw;
        break;
    case PixelFormat::YUY2:
        for (int i = 0; i < cw * h; ++i)
            p0.insert(p0.end(), {y, u, y, v});
        strides[0] = 4 * cw;
        break;
    default: { // 32-bit RGB: red is R first for RGBx, B first for BGRx
        const bool rgb = format == PixelFormat::RGBx || format == PixelFormat::RGBA;
        const std::uint8_t r = 255, gb = red ? 0 : 255;
        for (int i = 0; i < w * h; ++i)
            p0.insert(p0.end(), {rgb ? r : gb, gb, rgb ? gb : r, 255});
        strides[0] = 4 * w;
    }
    }
    const std::uint8_t* planes[3] = {p0.data(), p1.data(), p2.data()};
    return VideoFrameBuffer::copy(format, w, h, planes, strides);
}

// Every source format, kept, grown and shrunk (a little, and to a quarter
// or less, which takes another path): flat white stays exactly white and
// red stays red, edges included.
TEST(VideoFrame, ConvertsEveryFormatToPicturesOfAnySize)
{
    const PixelFormat formats[] = {PixelFormat::I420, PixelFormat::NV12, PixelFormat::YUY2, PixelFormat::BGRx,
                                   PixelFormat::RGBx};
    const QSize sizes[] = {{64, 36}, {160, 90}, {48, 26}, {16, 8}, {15, 9}};
    for (PixelFormat format : formats) {
        for (bool red : {false, true}) {
            VideoFrame frame;
            frame.buffer = flatFrame(format, 64, 36, red);
            ASSERT_TRUE(frame.buffer);
            for (QSize size : sizes) {
                const QImage image = frame.toImage(size);
                SCOPED_TRACE(testing::Message() << "format " << int(format) << (red ? " red " : " white ")
                                                << size.width() << "x" << size.height());
                ASSERT_EQ(image.size(), size);
                for (QPoint at : {QPoint(0, 0), QPoint(size.width() / 2, size.height() / 2),
                                  QPoint(size.width() - 1, size.height() - 1)}) {
                    const QRgb c = image.pixel(at);
                    EXPECT_EQ(qAlpha(c), 255);
                    if (red) {
                        EXPECT_GT(qRed(c), 230);
                        EXPECT_LT(qGreen(c), 30);
                        EXPECT_LT(qBlue(c), 30);
                    } else {
                        EXPECT_EQ(c, qRgb(255, 255, 255));
                    }
                }
            }
        }
    }
    std::vector<std::uint8_t> out(16 * 4);
    EXPECT_FALSE(convertToBgrx(*flatFrame(PixelFormat::I420, 64, 36, false), 0, 4, out.data(), 16));
    EXPECT_FALSE(convertToBgrx(*flatFrame(PixelFormat::I420, 64, 36, false), 8, 2, out.data(), 8)); // stride too short
}

// A grey I420 picture whose luma is `luma(x)` in every row.
std::shared_ptr<VideoFrameBuffer> columnsFrame(int w, int h, const std::function<int(int)>& luma)
{
    std::vector<std::uint8_t> y(std::size_t(w) * h), uv(std::size_t(w / 2) * (h / 2), 128);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            y[std::size_t(row) * w + x] = std::uint8_t(luma(x));
    const std::uint8_t* planes[3] = {y.data(), uv.data(), uv.data()};
    const int strides[3] = {w, w / 2, w / 2};
    return VideoFrameBuffer::copy(PixelFormat::I420, w, h, planes, strides);
}

// Shrinking a camera picture to a tile just under a half or a quarter of it
// (a gallery of three by three): one-pixel stripes average to a flat grey
// instead of beating into moire; there and just under three quarters (the
// one-member room's tile) flat white stays exactly white and a ramp lands
// where a plain scale puts it, within the few pixels cut off its edges.
TEST(VideoFrame, ShrinksToJustUnderAFixedFractionSmoothlyAndInPlace)
{
    struct Case {
        int w, h, width, height;
        bool boxed; // averaged by boxes: stripes come out flat
    };
    for (Case c : {Case{640, 360, 316, 178, true}, Case{640, 360, 320, 180, true}, Case{1280, 720, 316, 178, true},
                   Case{640, 360, 474, 266, false}, Case{640, 352, 476, 264, false},
                   Case{640, 360, 212, 120, false}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.width << "x" << c.height);
        if (c.boxed) {
            const QImage stripes =
                VideoFrame{columnsFrame(c.w, c.h, [](int x) { return x % 2 ? 235 : 16; })}.toImage({c.width, c.height});
            ASSERT_EQ(stripes.size(), QSize(c.width, c.height));
            int low = 255, high = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    low = std::min(low, qGreen(stripes.pixel(x, y)));
                    high = std::max(high, qGreen(stripes.pixel(x, y)));
                }
            EXPECT_LE(high - low, 2);
            EXPECT_NEAR(low, 128, 3);
        }
        const QImage white = VideoFrame{columnsFrame(c.w, c.h, [](int) { return 235; })}.toImage({c.width, c.height});
        ASSERT_EQ(white.size(), QSize(c.width, c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(white.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
        const QImage ramp =
            VideoFrame{columnsFrame(c.w, c.h, [&](int x) { return 16 + 219 * x / (c.w - 1); })}.toImage(
                {c.width, c.height});
        ASSERT_EQ(ramp.size(), QSize(c.width, c.height));
        for (int x = 0; x < c.width; ++x) {
            const double at = (x + 0.5) * c.w / c.width - 0.5;
            EXPECT_NEAR(qGreen(ramp.pixel(x, c.height / 2)), 255.0 * at / (c.w - 1), 4.0) << "column " << x;
        }
    }
}

// A stream's pictures reuse the memory of those let go of, never of one
// still held; a new size starts afresh, and pictures outlive their pool.
TEST(BgrxFramePool, ReusesTheMemoryOfReleasedPicturesOnly)
{
    const auto source = flatFrame(PixelFormat::I420, 64, 36, true);
    auto pool = std::make_unique<BgrxFramePool>();
    auto first = pool->convert(*source, 32, 18);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->format(), PixelFormat::BGRx);
    EXPECT_EQ(first->stride(0), 32 * 4);
    const std::uint8_t* firstPixels = first->plane(0);
    auto second = pool->convert(*source, 32, 18);
    EXPECT_NE(second->plane(0), firstPixels);
    first.reset();
    auto third = pool->convert(*source, 32, 18);
    EXPECT_EQ(third->plane(0), firstPixels);
    EXPECT_GT(qRed(VideoFrame{third}.toImage().pixel(5, 5)), 230);

    auto other = pool->convert(*source, 40, 22);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->width(), 40);
    EXPECT_FALSE(pool->convert(*source, 0, 22));
    pool.reset();
    EXPECT_GT(qRed(VideoFrame{other}.toImage().pixel(39, 21)), 230);
    other.reset();
    second.reset();
    third.reset();
}

// A stream's pictures are mapped memory of their own: a burst of them (a
// late paint) leaves no holes in malloc's heaps once they are let go of.
TEST(BgrxFramePool, TakesPicturesOutsideMallocsHeaps)
{
    const auto source = flatFrame(PixelFormat::I420, 64, 36, true);
    BgrxFramePool pool;
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    const auto first = pool.convert(*source, kWidth, kHeight); // and the pool's scaling scratch
    ASSERT_TRUE(first);
    const struct mallinfo2 before = mallinfo2();
    const auto second = pool.convert(*source, kWidth, kHeight);
    const struct mallinfo2 after = mallinfo2();
    ASSERT_TRUE(second);
    EXPECT_NE(second->plane(0), first->plane(0));
    EXPECT_GT(qRed(VideoFrame{second}.toImage().pixel(kWidth - 1, kHeight - 1)), 230);
    const double taken = double(after.uordblks + after.hblkhd) - double(before.uordblks + before.hblkhd);
    EXPECT_LT(taken, kWidth * kHeight * 4 / 4);
}

TEST(VideoSource, FansFramesOutToEverySink)
{
    VideoSource source;
    int a = 0, b = 0;
    const int ida = source.addSink([&](const VideoFrame&) { ++a; });
    source.addSink([&](const VideoFrame&) { ++b; });
    source.pushFrame({});
    source.removeSink(ida);
    source.pushFrame({});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(source.framesPushed(), 2);
}

// --- statistics adapter -----------------------------------------------------------------

namespace {

nlohmann::json rawEntry(const char* type, nlohmann::json values)
{
    return {{"type", type}, {"timestamp", 1000.0}, {"values", std::move(values)}};
}

// Shaped like the transport's own report under bundling: every stream labelled
// audio with the codec of one pad, candidate types swapped, no frame counters.
nlohmann::json bundledReport()
{
    nlohmann::json raw;
    raw["peer-connection-stats"] = rawEntry("peer-connection", {{"dataChannelsOpened", 1}});
    raw["codec-stats-sink_0"] = rawEntry("codec", {{"ssrc", 1111}, {"mimeType", "video/H264"}, {"payloadType", 96}});
    raw["codec-stats-sink_1"] = rawEntry("codec", {{"ssrc", 2222}, {"mimeType", "audio/OPUS"}, {"payloadType", 111}});
    raw["rtp-outbound-stream-stats_1111"] =
        rawEntry("outbound-rtp", {{"ssrc", 1111}, {"codecId", "codec-stats-sink_1"}, {"kind", "audio"}, {"bytesSent", 9000},
                                  {"packetsSent", 30}, {"transportId", "transport-stats_0"}});
    raw["rtp-outbound-stream-stats_2222"] =
        rawEntry("outbound-rtp", {{"ssrc", 2222}, {"codecId", "codec-stats-sink_1"}, {"kind", "audio"}, {"bytesSent", 800},
                                  {"packetsSent", 10}});
    raw["rtp-remote-inbound-stream-stats_2222"] =
        rawEntry("remote-inbound-rtp", {{"ssrc", 2222}, {"roundTripTime", 0.004}, {"kind", "audio"}});
    raw["rtp-inbound-stream-stats_3333"] =
        rawEntry("inbound-rtp", {{"ssrc", 3333}, {"codecId", "codec-stats-src_1"}, {"kind", "audio"},
                                 {"bytesReceived", 5000}, {"packetsReceived", 20}, {"packetsLost", 0}});
    raw["rtp-inbound-stream-stats_4444"] =
        rawEntry("inbound-rtp", {{"ssrc", 4444}, {"kind", "audio"}, {"packetsReceived", 0}});
    raw["ice-candidate-local_1_127.0.0.1_5000"] =
        rawEntry("remote-candidate", {{"candidateType", "host"}, {"address", "127.0.0.1"}});
    raw["ice-candidate-remote_1_127.0.0.1_6000"] =
        rawEntry("local-candidate", {{"candidateType", "host"}, {"address", "127.0.0.1"}});
    raw["ice-candidate-pair_0"] = rawEntry("candidate-pair", {{"localCandidateId", "ice-candidate-local_1_127.0.0.1_5000"},
                                                              {"remoteCandidateId", "ice-candidate-remote_1_127.0.0.1_6000"}});
    raw["transport-stats_0"] = rawEntry("transport", {{"selectedCandidatePairId", "ice-candidate-pair_0"}});
    return raw;
}

std::vector<StreamStatsInfo> ourStreams()
{
    StreamStatsInfo video;
    video.outbound = true;
    video.kind = MediaType::Video;
    video.padName = "sink_0";
    video.mimeType = "video/H264";
    video.payloadType = 96;
    video.clockRate = 90000;
    video.framesEncoded = 30;
    video.framesSent = 29;
    video.frameWidth = 320;
    video.frameHeight = 180;
    StreamStatsInfo audio;
    audio.outbound = true;
    audio.kind = MediaType::Audio;
    audio.padName = "sink_1";
    audio.mimeType = "audio/opus";
    audio.clockRate = 48000;
    audio.channels = 2;
    StreamStatsInfo remoteVideo;
    remoteVideo.outbound = false;
    remoteVideo.kind = MediaType::Video;
    remoteVideo.ssrc = 3333;
    remoteVideo.mimeType = "video/VP8";
    remoteVideo.framesReceived = 12;
    remoteVideo.framesDecoded = 11;
    remoteVideo.frameWidth = 640;
    remoteVideo.frameHeight = 360;
    return {video, audio, remoteVideo};
}

} // namespace

TEST(StatsAdapter, AttributesStreamsBySsrcAndAddsFrameCounters)
{
    const auto report = StatsAdapter::adapt(bundledReport(), ourStreams(), 5e6).toJson();

    const auto& video = report.at("rtp-outbound-stream-stats_1111");
    EXPECT_EQ(video["type"], "outbound-rtp");
    EXPECT_EQ(video["values"]["mediaType"], "video");
    EXPECT_EQ(video["values"]["kind"], "video");
    EXPECT_EQ(video["values"]["bytesSent"], 9000);
    EXPECT_EQ(video["values"]["framesEncoded"], 30);
    EXPECT_EQ(video["values"]["framesSent"], 29);
    EXPECT_EQ(video["values"]["frameWidth"], 320);
    EXPECT_EQ(video["values"]["frameHeight"], 180);
    EXPECT_EQ(video["values"]["transportId"], "transport-stats_0");
    const std::string videoCodec = video["values"]["codecId"];
    EXPECT_EQ(report.at(videoCodec)["values"]["mimeType"], "video/H264");

    const auto& audio = report.at("rtp-outbound-stream-stats_2222");
    EXPECT_EQ(audio["values"]["mediaType"], "audio");
    EXPECT_FALSE(audio["values"].contains("framesEncoded"));
    EXPECT_EQ(report.at(audio["values"]["codecId"].get<std::string>())["values"]["mimeType"], "audio/opus");

    const auto& inbound = report.at("rtp-inbound-stream-stats_3333");
    EXPECT_EQ(inbound["values"]["mediaType"], "video");
    EXPECT_EQ(inbound["values"]["framesReceived"], 12);
    EXPECT_EQ(inbound["values"]["framesDecoded"], 11);
    EXPECT_EQ(inbound["values"]["frameWidth"], 640);
    EXPECT_EQ(report.at(inbound["values"]["codecId"].get<std::string>())["values"]["mimeType"], "video/VP8");
}

TEST(StatsAdapter, DropsWhatTheConnectionDoesNotCarryAndMendsCandidates)
{
    const auto report = StatsAdapter::adapt(bundledReport(), ourStreams(), 5e6).toJson();
    EXPECT_FALSE(report.contains("rtp-inbound-stream-stats_4444")); // no such stream here
    EXPECT_FALSE(report.contains("peer-connection-stats"));
    EXPECT_FALSE(report.contains("codec-stats-sink_1")); // replaced by per-stream codecs

    EXPECT_EQ(report.at("ice-candidate-local_1_127.0.0.1_5000")["type"], "local-candidate");
    EXPECT_EQ(report.at("ice-candidate-remote_1_127.0.0.1_6000")["type"], "remote-candidate");
    const auto& pair = report.at("ice-candidate-pair_0");
    EXPECT_DOUBLE_EQ(pair["values"]["currentRoundTripTime"].get<double>(), 0.004);
    EXPECT_EQ(report.at("transport-stats_0")["values"]["selectedCandidatePairId"], "ice-candidate-pair_0");

    EXPECT_TRUE(StatsAdapter::adapt(nlohmann::json::array(), ourStreams(), 0).statistics().empty());
}

TEST(StatsAdapter, CamelCasesTransportKeys)
{
    EXPECT_EQ(StatsAdapter::camelCase("bytes-sent"), "bytesSent");
    EXPECT_EQ(StatsAdapter::camelCase("selected-candidate-pair-id"), "selectedCandidatePairId");
    EXPECT_EQ(StatsAdapter::camelCase("ssrc"), "ssrc");
    EXPECT_EQ(StatsAdapter::camelCase("gst-rtpsource-stats"), "gstRtpsourceStats");
}

TEST(SdpText, MalformedPeerInputNeverThrowsOrMisreads)
{
    const std::vector<std::string> corpus = {
        "",
        "\r\n\r\n",
        "o=",
        "o=- 99999999999999999999999999 1 IN IP4 0.0.0.0\r\n",
        "m=\r\na=mid:\r\n",
        "m=audio 99999999999 RTP/AVP 111\r\na=rtpmap:111\r\n",
        "m=video 9 X 96\r\na=rtpmap:9999999999 H264/90000\r\na=rtpmap:-1 VP8/90000\r\na=rtpmap:96\r\n",
        "a=mid:orphan\r\nm=video 9 X 96\r\n",
        std::string("m=video 9 X 96\r\na=mid:\0x\r\n", 24),
        std::string(100000, 'm'),
    };
    for (const auto& sdp : corpus) {
        EXPECT_NO_THROW({
            (void)SdpText::sessionId(sdp);
            for (const auto& m : SdpText::media(sdp))
                (void)m.kind;
            (void)SdpText::mlineForCandidate(sdp, "orphan", 0);
            (void)SdpText::payloadType(sdp, 0, "H264");
            (void)SessionDescription(SdpType::Offer, sdp).sid();
        }) << sdp.substr(0, 40);
    }
    EXPECT_EQ(SdpText::sessionId(corpus[3]), "");
    EXPECT_EQ(SdpText::mlineForCandidate(corpus[7], "orphan", 4), 4); // a mid before any m= belongs to none
    EXPECT_EQ(SdpText::payloadType(corpus[6], 0, "VP8"), std::nullopt);
}

// Offers ask for the default input every time: the lists come from one
// monitor kept running, not from a new probe per question.
TEST(AudioDeviceModule, DeviceListsAreReadOnceFromOneRunningMonitor)
{
    auto& adm = AudioDeviceModule::shared();
    const auto first = adm.captureDevices();
    const int reads = adm.deviceListReads();
    for (int i = 0; i < 50; ++i) {
        const auto again = adm.captureDevices();
        ASSERT_EQ(again.size(), first.size());
        for (std::size_t d = 0; d < again.size(); ++d)
            EXPECT_EQ(again[d].id, first[d].id);
        adm.playoutDevices();
        adm.defaultCaptureDevice();
    }
    // A provider may report its first devices late, once; the questions add nothing.
    EXPECT_LE(adm.deviceListReads(), reads + 1);
    for (const auto& d : first)
        EXPECT_EQ(adm.deviceDescription(d.id), d.description);
}

// --- Opus state sizes ------------------------------------------------------------

// libopus asks for its state sizes on every multistream call; this process
// answers (the executable exports the answers) with what the library itself
// says, and every frame still goes through.
TEST(OpusSizes, EncodingAndDecodingAskTheProcessAndGetTheLibrarysAnswers)
{
    gst::ensureInit();
    constexpr int kFrames = 50;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "audiotestsrc num-buffers=50 samplesperbuffer=960 wave=pink-noise ! audio/x-raw,rate=48000,channels=1 ! "
        "opusenc ! opusdec ! audio/x-raw,format=S16LE ! appsink name=sink sync=false",
        &error);
    ASSERT_TRUE(pipeline) << (error ? error->message : "");
    const long before = opusSizeAnswersCached();
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    std::size_t samples = 0;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        samples += gst_buffer_get_size(gst_sample_get_buffer(sample)) / 2;
        gst_sample_unref(sample);
    }
    const bool ended = gst_app_sink_is_eos(GST_APP_SINK(sink));
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    ASSERT_TRUE(ended);
    // The decoder may hold back its first few milliseconds (pre-skip).
    EXPECT_GE(samples, std::size_t(kFrames - 1) * 960);
    // Twice per encoded and per decoded frame, mono and stereo sizes.
    EXPECT_GE(opusSizeAnswersCached() - before, 2 * 2 * kFrames);

    void* library = dlopen("libopus.so.0", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_TRUE(library);
    auto* decoderSize = reinterpret_cast<int (*)(int)>(dlsym(library, "opus_decoder_get_size"));
    auto* encoderSize = reinterpret_cast<int (*)(int)>(dlsym(library, "opus_encoder_get_size"));
    ASSERT_TRUE(decoderSize && encoderSize);
    EXPECT_NE(decoderSize, &opus_decoder_get_size);
    for (int channels : {1, 2, 3, 0}) {
        EXPECT_EQ(opus_decoder_get_size(channels), decoderSize(channels)) << channels;
        EXPECT_EQ(opus_encoder_get_size(channels), encoderSize(channels)) << channels;
    }
    dlclose(library);
}

// --- Asked key frames ------------------------------------------------------------

// Frames are pushed one at a time at 30 a second of stream time (no waiting),
// key frames asked for before some of them: every ask within two seconds of
// the first asked key frame is served at once (a newcomer's stream, played by
// every member at once), later ones at most once a second.
TEST(AskedKeyFrames, ServedAtOnceAtTheStreamsStartThenAtMostOnceASecond)
{
    gst::ensureInit();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "appsrc name=src format=time caps=video/x-raw,format=I420,width=160,height=96,framerate=30/1 ! "
        "openh264enc name=enc gop-size=100000 scene-change-detection=false ! appsink name=sink sync=false",
        &error);
    ASSERT_TRUE(pipeline) << (error ? error->message : "");
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* enc = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    serveAskedKeyFrames(enc);
    GstPad* encoded = gst_element_get_static_pad(enc, "src");
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    const std::set<int> asks{10, 13, 40, 80, 85};
    std::vector<int> keys;
    constexpr int kFrames = 130;
    for (int i = 0; i < kFrames; ++i) {
        if (asks.count(i))
            gst_pad_send_event(encoded, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        GstBuffer* picture = gst_buffer_new_allocate(nullptr, 160 * 96 * 3 / 2, nullptr);
        gst_buffer_memset(picture, 0, guint8(i * 7), 160 * 96);
        gst_buffer_memset(picture, 160 * 96, 128, 160 * 96 / 2);
        GST_BUFFER_PTS(picture) = gst_util_uint64_scale(guint64(i), GST_SECOND, 30);
        GST_BUFFER_DURATION(picture) = gst_util_uint64_scale(1, GST_SECOND, 30);
        ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(src), picture), GST_FLOW_OK);
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
        ASSERT_TRUE(sample) << "frame " << i;
        if (!GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(sample), GST_BUFFER_FLAG_DELTA_UNIT))
            keys.push_back(i);
        gst_sample_unref(sample);
    }
    gst_object_unref(encoded);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(enc);
    gst_object_unref(src);
    gst_object_unref(pipeline);

    // The stream's own first, the three asks within two seconds of frame 10,
    // the one at 80 (over a second after 40), and the one at 85 held to a
    // second after 80.
    ASSERT_GE(keys.size(), 6u) << ::testing::PrintToString(keys);
    EXPECT_EQ(std::vector<int>(keys.begin(), keys.begin() + 5), (std::vector<int>{0, 10, 13, 40, 80}))
        << ::testing::PrintToString(keys);
    EXPECT_EQ(keys.size(), 6u) << ::testing::PrintToString(keys);
    EXPECT_GE(keys[5], 109) << ::testing::PrintToString(keys);
    EXPECT_LE(keys[5], 111) << ::testing::PrintToString(keys);
}
