// The room-device session's pure rules: candidate JSON, the audio direction
// of an SDP, the picture conversion, the microphone resampler, the speaker's
// integer conversion, and the switch between the two microphone sources.

#include "room_device/BYOMRemoteAudioPath.h"
#include "room_device/BYOMRemoteVideoConversion.h"
#include "room_device/BYOMStatsDiagnosis.h"
#include "room_device/BYOMWebRTCClient.h"
#include "runtime/SerialQueue.h"
#include "webrtc/IceCandidate.h"
#include "webrtc/Statistics.h"
#include "webrtc/VideoFrame.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <future>
#include <limits>
#include <vector>

namespace byomrtcpuretest {

// A row is accepted when some key gives a non-empty candidate line and some key gives a whole
// number within 32 bits. An alias is tried when the key before it is empty or unreadable: an empty
// "sdp" gives way to "candidate", and an index of "x" gives way to sdpMLineIndex 3. A missing mid
// still passes and compares equal to "".
TEST(BYOMWebRTCClientRules, CandidateJsonTakesAliasesAndSignedIndexesWithin32Bits)
{
    struct Case {
        const char* json;
        bool accepted;
        const char* sdp;
        const char* mid;
        int index;
    };
    // The index rows probe the edges: 2147483647 is taken, while 2147483648, as a number or as
    // text, and "-2147483649" are refused. Text has to be a number to its last character, so "1a"
    // and a lone "+" fail, whereas "+1", "-1" and the JSON number 1.0 pass.
    const Case cases[] = {
        {R"({"sdp":"candidate:1 1 udp 1 127.0.0.1 5000 typ host","mid":"0","index":0})", true,
         "candidate:1 1 udp 1 127.0.0.1 5000 typ host", "0", 0},
        {R"({"candidate":"c","sdpMid":"1","sdpMLineIndex":"1"})", true, "c", "1", 1},
        {R"({"candidate":"c","sdpmlineindex":"+1"})", true, "c", "", 1},
        {R"({"sdp":"c","index":"-1"})", true, "c", "", -1},
        {R"({"sdp":"","candidate":"line","index":2})", true, "line", "", 2},
        {R"({"sdp":"c","index":1.0})", true, "c", "", 1},
        {R"({"sdp":"c","index":"2147483647"})", true, "c", "", 2147483647},
        {R"({"sdp":"c","index":"x","sdpMLineIndex":3})", true, "c", "", 3},
        {R"({"sdp":"c","index":"2147483648"})", false, "", "", 0},
        {R"({"sdp":"c","index":2147483648})", false, "", "", 0},
        {R"({"sdp":"c","index":"-2147483649"})", false, "", "", 0},
        {R"({"sdp":"c","index":"1a"})", false, "", "", 0},
        {R"({"sdp":"c","index":"+"})", false, "", "", 0},
        {R"({"sdp":"c"})", false, "", "", 0},
        {R"({"index":0})", false, "", "", 0},
        {R"(["sdp","c"])", false, "", "", 0},
        {"not json", false, "", "", 0},
    };
    for (const Case& c : cases) {
        // Names the JSON in each failure message, since all rows share the same checks.
        SCOPED_TRACE(c.json);
        const auto candidate = BYOMWebRTCClient::parseRemoteCandidate(QString::fromUtf8(c.json));
        ASSERT_EQ(candidate.has_value(), c.accepted);
        // The assertion above ends the test on a mismatch, so this skips just the rows that expect
        // a refusal and have no fields to compare.
        if (!candidate)
            continue;
        EXPECT_EQ(candidate->sdp, c.sdp);
        EXPECT_EQ(candidate->sdpMid, c.mid);
        EXPECT_EQ(candidate->sdpMLineIndex, c.index);
    }
}

TEST(BYOMWebRTCClientRules, AudioDirectionComesFromTheAudioSectionOnly)
{
    // Row one puts a sendonly video section after the audio, row two puts it before; neither may
    // leak into the audio's answer. In row two the audio section declares nothing, so the text
    // says that it counts as sendrecv. In row three port 0 outranks a=inactive, and bare line
    // feeds work as line ends.
    const struct {
        const char* sdp;
        const char* direction;
    } cases[] = {
        {"v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=recvonly\r\nm=video 9 UDP 96\r\na=sendonly\r\n", "recvonly"},
        {"v=0\r\nm=video 9 UDP 96\r\na=sendonly\r\nm=audio 9 UDP 111\r\na=mid:0\r\n", "未声明（按 sendrecv 处理）"},
        {"v=0\nm=audio 0 UDP 111\na=inactive\n", "disabled(port=0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BYOMWebRTCClient::audioDirectionDescription(QString::fromUtf8(c.sdp)), QString::fromUtf8(c.direction));
}

namespace {

// The timestamp is 0 for each entry, so what the tests see depends on the id, the type and the
// values alone.
rtc::Statistics statsEntry(const char* id, const char* type, const nlohmann::json& values)
{
    return rtc::Statistics(id, type, 0, values);
}

rtc::StatisticsReport statsReport(const std::vector<rtc::Statistics>& entries)
{
    rtc::StatisticsReport r;
    for (const auto& e : entries)
        r.add(e);
    return r;
}

} // namespace

// Entries are sorted by kind, id or (under bundling, where every entry says
// audio) a 90000 Hz codec; a missing value reads "-".
TEST(BYOMStatsDiagnosisRules, EntriesAreClassifiedAndSummarised)
{
    using Class = BYOMStatsDiagnosis::EntryClass;
    // This codec is put into the report beside each entry, because an entry refers to its codec by
    // id and the classifier has to look it up there. Of the rows below just in-c names it, and its
    // 90000 clock outranks that row's kind "audio".
    const auto bundledCodec = statsEntry("codec-in-7", "codec", {{"clockRate", 90000}, {"mimeType", "video/VP8"}});
    // in-b shows two fallbacks: mediaType counts where kind is absent, and totalSamplesReceived
    // (960) is preferred to samplesReceived (1). The RTCInboundRTPVideoStream_1 row has neither
    // kind nor mediaType and is sorted by its id. The text "700" in out-a prints like a number.
    // Outbound video and the transport entry fall to other, even though the transport says audio.
    const struct {
        rtc::Statistics entry;
        Class expected;
        const char* summary;
    } cases[] = {
        {statsEntry("in-a", "inbound-rtp",
              {{"kind", "audio"}, {"packetsReceived", 10}, {"bytesReceived", 1200}, {"samplesReceived", 480},
               {"audioLevel", 0.25}}),
         Class::inboundAudio, "id=in-a，packets=10，bytes=1200，samples=480，level=0.25"},
        {statsEntry("in-b", "inbound-rtp", {{"mediaType", "audio"}, {"totalSamplesReceived", 960}, {"samplesReceived", 1}}),
         Class::inboundAudio, "id=in-b，packets=-，bytes=-，samples=960，level=-"},
        {statsEntry("RTCInboundRTPVideoStream_1", "inbound-rtp", {{"packetsReceived", 5}, {"framesDecoded", 3}}),
         Class::inboundVideo, "id=RTCInboundRTPVideoStream_1，packets=5，bytes=-，framesReceived=-，framesDecoded=3，keyFrames=-"},
        {statsEntry("in-c", "inbound-rtp", {{"kind", "audio"}, {"codecId", "codec-in-7"}, {"bytesReceived", 64}}),
         Class::inboundVideo, "id=in-c，packets=-，bytes=64，framesReceived=-，framesDecoded=-，keyFrames=-"},
        {statsEntry("out-a", "outbound-rtp", {{"kind", "audio"}, {"packetsSent", 7}, {"bytesSent", "700"}}),
         Class::outboundAudio, "id=out-a，packets=7，bytes=700"},
        {statsEntry("out-v", "outbound-rtp", {{"kind", "video"}}), Class::other, ""},
        {statsEntry("t-audio", "transport", {{"kind", "audio"}}), Class::other, ""},
    };
    for (const auto& c : cases) {
        const auto r = statsReport({c.entry, bundledCodec});
        EXPECT_EQ(BYOMStatsDiagnosis::classify(c.entry, r), c.expected) << c.entry.id();
        // Stays null for the class other. Qt treats a null and an empty QString as equal, so those
        // rows match their "" below.
        QString summary;
        if (c.expected == Class::inboundAudio)
            summary = BYOMStatsDiagnosis::inboundAudioSummary(c.entry);
        else if (c.expected == Class::outboundAudio)
            summary = BYOMStatsDiagnosis::outboundAudioSummary(c.entry);
        else if (c.expected == Class::inboundVideo)
            summary = BYOMStatsDiagnosis::inboundVideoSummary(c.entry);
        EXPECT_EQ(summary, QString::fromUtf8(c.summary));
    }
}

// Lines are written only when they change; "no inbound audio" once, and the
// playout warning once per session.
TEST(BYOMStatsDiagnosisRules, PollsWriteOnlyChangedLines)
{
    // The expected lines are compared whole, full-width punctuation included, so a change of
    // wording in the diagnosis has to be made here as well.
    const QString noAudio = QStringLiteral("WebRTC stats：未发现 inbound audio RTP。");
    const QString noVideo = QStringLiteral("WebRTC stats：未发现 inbound video RTP。");
    const QString warning = QStringLiteral(
        "检测到 inbound audio RTP，但 ADM playout PCM 尚未回调；已禁用旧 track delegate 兜底，仅保留诊断日志。");
    // One object serves the whole test because it remembers what it wrote last; each expectation
    // below depends on the reports handed in before it.
    BYOMStatsDiagnosis d;
    const auto empty = statsReport({});
    EXPECT_EQ(d.handleReport(empty, 0), (QStringList{noAudio, noVideo}));
    EXPECT_EQ(d.handleReport(empty, 0), QStringList{});

    const auto audio = [](int packets) {
        return statsEntry("in-a", "inbound-rtp", {{"kind", "audio"}, {"packetsReceived", packets}});
    };
    const auto video = statsEntry("in-v", "inbound-rtp", {{"kind", "video"}, {"packetsReceived", 9}});
    const auto out = statsEntry("out-a", "outbound-rtp", {{"kind", "audio"}, {"packetsSent", 4}});
    const QString audioLine = QStringLiteral("WebRTC stats inbound audio：id=in-a，packets=1，bytes=-，samples=-，level=-");
    const QString videoLine = QStringLiteral(
        "WebRTC stats inbound video：id=in-v，packets=9，bytes=-，framesReceived=-，framesDecoded=-，keyFrames=-");
    // The order of the lines is fixed by the diagnosis and not by the report: inbound audio, the
    // playout warning, outbound audio, inbound video, although video was added before out. The
    // warning comes because the second argument is still 0 while inbound audio exists.
    EXPECT_EQ(d.handleReport(statsReport({audio(1), video, out}), 0),
              (QStringList{audioLine, warning, QStringLiteral("WebRTC stats outbound audio：id=out-a，packets=4，bytes=-"),
                           videoLine}));
    EXPECT_EQ(d.handleReport(statsReport({audio(1), video, out}), 0), QStringList{});
    // Just the audio packet count moved, from 1 to 2, so one line is written. The warning stays
    // away although the second argument is still 0.
    EXPECT_EQ(d.handleReport(statsReport({audio(2), video, out}), 0).size(), 1);
    // Audio that goes after a summary writes nothing about it.
    EXPECT_EQ(d.handleReport(statsReport({video}), 5), QStringList{});

    // Two entries of a class share one line; a new session starts over.
    d.reset();
    const auto second = statsEntry("in-b", "inbound-rtp", {{"kind", "audio"}, {"packetsReceived", 2}});
    // audioLine is written again with the same text as before the reset, so the reset must have
    // cleared the remembered lines. The second argument is 3 here, which keeps the playout warning
    // out and leaves two lines.
    const QStringList lines = d.handleReport(statsReport({audio(1), second}), 3);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], audioLine + QStringLiteral("；id=in-b，packets=2，bytes=-，samples=-，level=-"));
    EXPECT_EQ(lines[1], noVideo);
}

namespace {

// Each chroma plane holds a quarter as many samples as the luma plane, so w and h must be even: 64
// by 48 gives 3072 luma bytes and 768 for each of u and v.
rtc::VideoFrame i420Frame(int w, int h, int rotation, std::uint8_t y, std::uint8_t u, std::uint8_t v)
{
    std::vector<std::uint8_t> yp(std::size_t(w * h), y), up(std::size_t((w / 2) * (h / 2)), u),
        vp(std::size_t((w / 2) * (h / 2)), v);
    // A mark in the top-left corner: luma 235 there, so turns can be followed.
    yp[0] = 235;
    const std::uint8_t* planes[] = {yp.data(), up.data(), vp.data()};
    const int strides[] = {w, w / 2, w / 2};
    rtc::VideoFrame f;
    // The plane vectors end with this function while the frame is read by the callers, so the
    // frame needs pixels of its own.
    f.buffer = rtc::VideoFrameBuffer::copy(rtc::PixelFormat::I420, w, h, planes, strides);
    f.rotation = rotation;
    // An arbitrary mark that the turning test looks for on the converted frame, to see that the
    // time is carried over.
    f.timestampNs = 7;
    return f;
}

rtc::VideoFrame bgrxFrame(int w, int h, int rotation)
{
    std::vector<std::uint8_t> px(std::size_t(w * h * 4), 10);
    const std::uint8_t* planes[] = {px.data()};
    const int strides[] = {w * 4};
    rtc::VideoFrame f;
    f.buffer = rtc::VideoFrameBuffer::copy(rtc::PixelFormat::BGRx, w, h, planes, strides);
    f.rotation = rotation;
    return f;
}

// Rows are found through the stride, which may be larger than the width times 4. It suits packed
// formats of 4 bytes a pixel and checks no bounds, so x and y must lie inside the picture. With a
// stride of 256, pixel (63, 47) starts at byte 47·256 + 252 = 12284.
std::array<std::uint8_t, 4> pixel(const rtc::VideoFrame& f, int x, int y)
{
    const std::uint8_t* p = f.buffer->plane(0) + y * f.buffer->stride(0) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

// Video range puts black at luma 16 and white at 235, and chroma 128 adds no colour: (235 −
// 16)·255/219 = 255. Luma 0 would come out near −19 and has to be clamped to 0 instead of wrapping
// to a bright value.
TEST(BYOMRemoteVideoConversion, Bt601VideoRangeEnds)
{
    EXPECT_EQ(BYOMRemoteVideoConversion::bt601ToBGRA(16, 128, 128), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(BYOMRemoteVideoConversion::bt601ToBGRA(235, 128, 128), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(BYOMRemoteVideoConversion::bt601ToBGRA(0, 128, 128), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(BYOMRemoteVideoConversion, PortraitPicturesAreNotTurnedAgain)
{
    // A turn of 90 or 270 is applied to landscape pictures, so 1280x720 at 90 becomes 720x1280. A
    // picture that is already portrait keeps its size despite the same rotation value, and 180
    // keeps the size of a landscape one. BGRx input reports the packed path, I420 input the i420
    // path.
    const struct {
        rtc::VideoFrame frame;
        int width, height;
        BYOMRemoteVideoConversion::Path path;
    } cases[] = {
        {bgrxFrame(1280, 720, 90), 720, 1280, BYOMRemoteVideoConversion::Path::packed},
        {bgrxFrame(720, 1280, 90), 720, 1280, BYOMRemoteVideoConversion::Path::packed},
        {bgrxFrame(64, 32, 270), 32, 64, BYOMRemoteVideoConversion::Path::packed},
        {i420Frame(640, 480, 270, 16, 128, 128), 480, 640, BYOMRemoteVideoConversion::Path::i420},
        {i420Frame(640, 480, 180, 16, 128, 128), 640, 480, BYOMRemoteVideoConversion::Path::i420},
        {i420Frame(480, 640, 270, 16, 128, 128), 480, 640, BYOMRemoteVideoConversion::Path::i420},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so a conversion that left it unset could not pass on the value of
        // the row before.
        BYOMRemoteVideoConversion::Path path{};
        const auto out = BYOMRemoteVideoConversion::toBGRA(c.frame, &path);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->buffer->format(), rtc::PixelFormat::BGRA);
        EXPECT_EQ(out->width(), c.width);
        EXPECT_EQ(out->height(), c.height);
        EXPECT_EQ(path, c.path);
    }
}

TEST(BYOMRemoteVideoConversion, I420MarkFollowsTheTurn)
{
    // Luma 235 and 16 with chroma 128 convert to exactly these two colours, so the pixels can be
    // compared without a tolerance.
    const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
    const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
    // The source's top-left mark: kept at (0,0) unturned, at the bottom right
    // after 180, at the bottom left after 270 (W-1-y = 0 at y = H'-1).
    const auto upright = BYOMRemoteVideoConversion::toBGRA(i420Frame(64, 48, 0, 16, 128, 128));
    EXPECT_EQ(pixel(*upright, 0, 0), white);
    EXPECT_EQ(pixel(*upright, 1, 0), black);
    EXPECT_EQ(upright->timestampNs, 7);
    const auto turned = BYOMRemoteVideoConversion::toBGRA(i420Frame(64, 48, 180, 16, 128, 128));
    EXPECT_EQ(pixel(*turned, 63, 47), white);
    EXPECT_EQ(pixel(*turned, 0, 0), black);
    const auto left = BYOMRemoteVideoConversion::toBGRA(i420Frame(64, 48, 270, 16, 128, 128));
    EXPECT_EQ(pixel(*left, 0, 63), white);
    const auto right = BYOMRemoteVideoConversion::toBGRA(i420Frame(64, 48, 90, 16, 128, 128));
    // The picture turned by 90 is 48 wide and 64 high, so the mark at the top right has x = 47.
    EXPECT_EQ(pixel(*right, 47, 0), white);

    // No buffer is set, and the conversion must answer with nothing instead of reading planes.
    rtc::VideoFrame empty;
    EXPECT_FALSE(BYOMRemoteVideoConversion::toBGRA(empty));
}

namespace {

// Both channels carry the same value, so their average is that value again and the mono result can
// be checked against the ramp. The remainder of 30000 keeps it within 16 bits.
std::vector<std::int16_t> stereoBlock(int frames, std::int64_t first)
{
    // A slow ramp, so interpolated values can be checked against the position.
    std::vector<std::int16_t> out;
    for (int f = 0; f < frames; ++f) {
        const auto v = std::int16_t((first + f) % 30000);
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

} // namespace

TEST(BYOMRemoteAudioResampler, BlocksOf441FramesResampleContinuously)
{
    BYOMRemoteAudioResampler resampler;
    std::vector<float> all;
    std::int64_t first = 0;
    // 60 blocks of 441 make 26460 frames, less than 30000, so the ramp does not wrap in this run
    // and has no jump that interpolation would smear.
    for (int block = 0; block < 60; ++block) {
        const auto pcm = stereoBlock(441, first);
        first += 441;
        const auto out =
            resampler.convertToMono48kHz(reinterpret_cast<const std::uint8_t*>(pcm.data()), 16, 44100, 2, 441);
        ASSERT_TRUE(out);
        // 441 frames at 44100 Hz are exactly 480 samples at 48 kHz. The last of them, number 479,
        // lies at input position 440.08, between frame 440 and the next block's first frame, so it
        // can have to wait for that block.
        EXPECT_TRUE(out->size() == 479 || out->size() == 480) << out->size();
        all.insert(all.end(), out->begin(), out->end());
    }
    EXPECT_NEAR(double(all.size()), 60 * 480.0, 2);
    // Output n lies at input position n·44100/48000, across block borders.
    for (std::size_t n = 0; n < all.size(); n += 37) {
        // Sample 480 lies at position 441, the first frame of the second block; a resampler that
        // started afresh with each block would drift from this line. Steps of 37 land at changing
        // places within the blocks.
        const double position = double(n) * 44100.0 / 48000.0;
        const double expected = std::fmod(position, 30000.0) / 32768.0;
        ASSERT_NEAR(all[n], expected, 1e-6) << n;
    }
}

TEST(BYOMRemoteAudioResampler, FortyEightKilohertzIsAveragedAndCleaned)
{
    BYOMRemoteAudioResampler resampler;
    std::vector<std::int16_t> pcm;
    // Left and right differ in sign and size, so taking one channel alone or adding them without
    // halving would show. At frame 100 they are 1000 and −200, which average to 400.
    for (int f = 0; f < 480; ++f) {
        pcm.push_back(std::int16_t(f * 10));
        pcm.push_back(std::int16_t(-f * 2));
    }
    pcm[0] = pcm[1] = 32767; // full scale
    pcm[2] = 0;              // silence
    pcm[3] = 0;
    const auto out = resampler.convertToMono48kHz(reinterpret_cast<const std::uint8_t*>(pcm.data()), 16, 48000, 2, 480);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 480u);
    // Full scale would be 32767/32768, about 0.99997; the output is limited to 0.995 on both
    // sides, as the 32-bit minimum below shows for the negative one.
    EXPECT_FLOAT_EQ((*out)[0], 0.995f);
    EXPECT_EQ((*out)[1], 0.0f);
    EXPECT_FLOAT_EQ((*out)[100], float((1000 - 200) / 2 / 32768.0));

    // Other widths: 8-bit, 24-bit (3 bytes) and 32-bit; 12-bit gives nothing.
    const std::int8_t eight[] = {64, 64};
    EXPECT_FLOAT_EQ(resampler.convertToMono48kHz(reinterpret_cast<const std::uint8_t*>(eight), 8, 48000, 2, 1)->at(0),
                    0.5f);
    // Little-endian bytes: 0xC00000 read as a signed 24-bit number is −4194304, and divided by
    // 8388608 that is −0.5. Without the sign extension it would come out positive.
    const std::uint8_t twentyFour[] = {0x00, 0x00, 0xC0}; // −0.5
    EXPECT_FLOAT_EQ(resampler.convertToMono48kHz(twentyFour, 24, 48000, 1, 1)->at(0), -0.5f);
    const std::int32_t big[] = {std::numeric_limits<std::int32_t>::min()};
    EXPECT_FLOAT_EQ(resampler.convertToMono48kHz(reinterpret_cast<const std::uint8_t*>(big), 32, 48000, 1, 1)->at(0),
                    -0.995f);
    EXPECT_FALSE(resampler.convertToMono48kHz(twentyFour, 12, 48000, 1, 1));
}

TEST(BYOMSpeakerConversion, ClampsRoundsAndReportsThePeak)
{
    const float in[] = {1.5f, -1.5f, std::nanf(""), 0.5f, -0.25f, 1.0f, -1.0f, -0.5f};
    std::int16_t out[8]{};
    // The peak is taken after clamping, so an input of 1.5 reports 1.0.
    EXPECT_EQ(speakerSamplesToInt16(in, 2, out), 1.0f);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
    EXPECT_EQ(speakerSamplesToInt16(in + 3, 2, out + 3), 0.5f);
    speakerSamplesToInt16(in, 8, out);
    // NaN comes out at the positive limit, so the integer conversion is not handed a value it has
    // no defined result for.
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[3], 16384); // 16383.5 rounds away from zero
    EXPECT_EQ(out[4], -8192); // −8191.75
    EXPECT_EQ(out[5], 32767);
    EXPECT_EQ(out[6], -32767);
    EXPECT_EQ(out[7], -16384); // halves away from zero on both sides
    // Widened to double, 0.1f is 0.10000000149…; the text must be the shortest one that still
    // reads back as the same float.
    EXPECT_EQ(shortestFloatText(0.1f), QStringLiteral("0.1"));
}

// Both microphone sources through the path, with a real decode queue.
struct PathRecord {
    std::mutex mutex;
    std::vector<std::vector<float>> blocks;
    QStringList log;
    // Declared last, so the path is destroyed first, while the mutex and the lists its callbacks
    // use are still alive. Both callbacks lock, since blocks can come from the decode queue as
    // well as from the test's thread.
    BYOMRemoteAudioPath path{[this](const std::vector<float>& s, int rate) {
                                 std::lock_guard lock(mutex);
                                 EXPECT_EQ(rate, 48000);
                                 blocks.push_back(s);
                             },
                             [this](const QString& line) {
                                 std::lock_guard lock(mutex);
                                 log << line;
                             }};
    // Takes the mutex itself, so it must not be called by code that already holds it; std::mutex
    // cannot be locked twice by one thread.
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return blocks.size();
    }
};

TEST(BYOMRemoteAudioPath, DecodedTrackTakesOverAndResetDropsQueuedBlocks)
{
    PathRecord r;
    const std::vector<std::int16_t> pcm(480, 1000);
    // Playout counts only while active.
    r.path.handlePlayoutPCM(pcm.data(), 480, 1, 48000);
    EXPECT_EQ(r.count(), 0u);
    r.path.activatePlayout();
    r.path.handlePlayoutPCM(pcm.data(), 480, 1, 48000);
    EXPECT_EQ(r.count(), 1u);
    // One and not two: the block handed over before the activation is not counted either.
    EXPECT_EQ(r.path.playoutPacketCount(), 1u);

    r.path.deliverTrackPCM(pcm.data(), 16, 48000, 1, 480);
    // The queue runs its jobs one after another, so once this empty job has returned, the block
    // queued before it has been handled.
    r.path.decodeQueue().sync([] {});
    EXPECT_TRUE(r.path.hasTrackPCM());
    EXPECT_EQ(r.count(), 2u);
    // The track has taken over: playout gives nothing more.
    r.path.handlePlayoutPCM(pcm.data(), 480, 1, 48000);
    EXPECT_EQ(r.count(), 2u);

    // A block queued before the reset is dropped when it runs after it.
    std::promise<void> release;
    // A shared future can be copied into the job. The waiting job blocks the queue, which pins the
    // order: the block is queued, the reset happens, and then the block gets its turn.
    auto hold = release.get_future().share();
    r.path.decodeQueue().async([hold] { hold.wait(); });
    r.path.deliverTrackPCM(pcm.data(), 16, 48000, 1, 480);
    r.path.reset();
    release.set_value();
    r.path.decodeQueue().sync([] {});
    EXPECT_EQ(r.count(), 2u);
    EXPECT_FALSE(r.path.hasTrackPCM());
    // After the reset the playout source counts again.
    r.path.handlePlayoutPCM(pcm.data(), 480, 1, 48000);
    // No second activatePlayout() was needed: the reset ends the track's takeover but leaves
    // playout active.
    EXPECT_EQ(r.count(), 3u);
    std::lock_guard lock(r.mutex);
    EXPECT_EQ(r.log.filter(QStringLiteral("远端音频 PCM 来源已切换")).size(), 1);
}

// The engine hands each decoded block to the track and then to playout; while
// the decode queue lags, every block still reaches the microphone once, in order.
TEST(BYOMRemoteAudioPath, EachBlockArrivesOnceWhenTheTrackTakesOverBehindASlowQueue)
{
    PathRecord r;
    r.path.activatePlayout();
    const auto block = [](std::int16_t value) { return std::vector<std::int16_t>(480, value); };
    // These two come through playout, before any track block exists, and are the first two of the
    // five expected below.
    for (std::int16_t v : {1000, 2000})
        r.path.handlePlayoutPCM(block(v).data(), 480, 1, 48000);
    std::promise<void> release;
    auto hold = release.get_future().share();
    r.path.decodeQueue().async([hold] { hold.wait(); });
    for (std::int16_t v : {3000, 4000, 5000}) {
        // The vector is a temporary that ends with this statement, while the queue is still held,
        // so the path has to copy the samples before it returns.
        r.path.deliverTrackPCM(block(v).data(), 16, 48000, 1, 480);
        r.path.handlePlayoutPCM(block(v).data(), 480, 1, 48000);
    }
    release.set_value();
    r.path.decodeQueue().sync([] {});
    std::lock_guard lock(r.mutex);
    // Eight hand-overs were made, two through playout alone and three values through both routes,
    // yet five blocks may arrive.
    ASSERT_EQ(r.blocks.size(), 5u);
    // Each value tells its place: index 2 must hold 3000/32768. A lost, doubled or swapped block
    // shows at the index where it happens.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(r.blocks[i].front(), float(1000 * (i + 1)) / 32768.0f) << i;
    EXPECT_EQ(r.log.filter(QStringLiteral("远端音频 PCM 来源已切换")).size(), 1);
}

} // namespace byomrtcpuretest
