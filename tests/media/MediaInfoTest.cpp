#include "media/MediaInfo.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <vector>

using nlohmann::json;

TEST(MediaInfo, NewRowHasOnlyItsNumber)
{
    const MediaInfo info(QStringLiteral("Local1"));
    MediaInfo expected;
    expected.number = QStringLiteral("Local1");
    EXPECT_EQ(info, expected);
    EXPECT_TRUE(info.type.isEmpty());
    EXPECT_TRUE(info.bps.isEmpty());
    EXPECT_EQ(info.codecType, 0);   // the H.264 class until a codec is reported
    EXPECT_EQ(info.linkTypeCode, 0); // the local-local cell until a pair is reported
}

TEST(MediaInfo, IntervalValuesFromTwoSamples)
{
    struct Sample {
        std::int64_t bytes, packets, lost, frames;
    };
    struct Case {
        const char* name;
        Sample first, second;
        const char* bps;
        const char* loss;
        const char* fps;
        std::int64_t frameDelta;
    };
    const Case cases[] = {
        {"steady traffic", {2048, 100, 0, 30}, {2048 + 10240, 195, 5, 55}, "10", "5.00%", "25", 25},
        {"no traffic", {4096, 50, 2, 10}, {4096, 50, 2, 10}, "0", "0.00%", "0", 0},
        {"only losses", {0, 10, 0, 0}, {1023, 10, 3, 0}, "0", "100.00%", "0", 0},
        {"just under 1 KiB back", {5000, 0, 0, 0}, {5000 - 1023, 0, 0, 0}, "0", "0.00%", "0", 0},
        // A total that goes down (a new stream) shows as a negative interval.
        {"counter reset", {10000, 200, 4, 90}, {10000 - 3072, 150, 4, 60}, "-3", "0.00%", "-30", -30},
        {"one third lost", {0, 0, 0, 0}, {0, 2, 1, 0}, "0", "33.33%", "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaInfo info("remote");
        const auto apply = [&info](const Sample& s) {
            info.updateBps(s.bytes);
            info.updatePacketLossRate(s.packets, s.lost);
            info.updateFramesRecv(s.frames);
            info.updateFps(s.frames);
        };
        apply(c.first);
        apply(c.second);
        EXPECT_EQ(info.bps, c.bps);
        EXPECT_EQ(info.packetLossRate, c.loss);
        EXPECT_EQ(info.fps, c.fps);
        EXPECT_EQ(info.framesRecv, c.frameDelta);
        // The totals are kept for the next interval.
        EXPECT_EQ(info.bytes, c.second.bytes);
        EXPECT_EQ(info.packets, c.second.packets);
        EXPECT_EQ(info.packetsLost, c.second.lost);
        EXPECT_EQ(info.frameCount, c.second.frames);
        EXPECT_EQ(info.framesRecvCount, c.second.frames);
    }
}

TEST(MediaInfo, FirstUpdateYieldsTheWholeTotal)
{
    MediaInfo info("LocalAudio");
    info.updateBps(2048);
    EXPECT_EQ(info.bps, "2");
    info.updatePacketLossRate(95, 5);
    EXPECT_EQ(info.packetLossRate, "5.00%");

    info.updateFramesSent(30);
    info.updateFramesEncoded(31);
    info.updateFramesDecode(29);
    info.updateFramesSent(55);
    info.updateFramesEncoded(50);
    info.updateFramesDecode(29);
    EXPECT_EQ(info.framesSent, 25);
    EXPECT_EQ(info.framesEncoded, 19);
    EXPECT_EQ(info.framesDecode, 0);
    EXPECT_EQ(info.frameSentCount, 55);
    EXPECT_EQ(info.framesEncodedCount, 50);
    EXPECT_EQ(info.framesDecodeCount, 29);
}

TEST(MediaInfo, ScaledValues)
{
    MediaInfo info("Local1");
    info.updateTargetMediaBitrate(1000000);
    info.updateTargetTotalBitrate(8191);
    info.updateRoundTripTime(0.0125);
    info.updateMaxSendDelay(0.25);
    info.updateMaxEncodeTime(0.004);
    EXPECT_EQ(info.targetMediaBitrateBps, 122);
    EXPECT_EQ(info.targetTotalBitrateBps, 0);
    EXPECT_DOUBLE_EQ(info.roundTripTime, 12.5);
    EXPECT_DOUBLE_EQ(info.maxSendDelayMs, 250.0);
    EXPECT_DOUBLE_EQ(info.maxEncodeTimeMs, 4.0);
}

TEST(MediaInfo, CodecClass)
{
    const std::pair<QString, std::int64_t> cases[] = {
        {"audio/opus", 2}, {"video/H264", 0},      {"video/H265", 1}, {"opus/H264", 2},
        {"video/h264", 3}, {"audio/OPUS", 3},      {"video/VP8", 3},  {"", 3},
    };
    for (const auto& [codec, expected] : cases) {
        MediaInfo info("x");
        info.updateCodec(codec);
        EXPECT_EQ(info.codecType, expected) << codec.toStdString();
        EXPECT_EQ(info.codeName, codec);
    }
}

TEST(MediaInfo, LinkTypeCell)
{
    const std::pair<QString, std::int64_t> cases[] = {
        {"local-local", 0}, {"local-stun", 1},  {"stun-local", 5},   {"srflx-srflx", 12},
        {"prflx-relay", 19}, {"relay-relay", 24}, {"relay-local", 20}, {"host-srflx", 25},
        {"local-host", 25},  {"", 25},            {"Local-local", 25}, {"local-local ", 25},
        {"local", 25},
    };
    for (const auto& [pair, expected] : cases) {
        MediaInfo info("x");
        info.updateLinkType(pair);
        EXPECT_EQ(info.linkTypeCode, expected) << pair.toStdString();
        EXPECT_EQ(info.linkType, pair);
    }
}

TEST(MediaInfo, JsonFormKeepsFieldOrder)
{
    MediaInfo info("1001:1");
    info.type = "3";
    info.updateBps(4096);
    info.updatePacketLossRate(99, 1);
    info.updateCodec("video/H264");
    info.updateLinkType("srflx-relay");
    info.updateRoundTripTime(0.0125);
    info.jitterBufferCurrentDelayMs = -7;

    const auto encoded = info.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : encoded.items())
        keys.push_back(key);
    const std::vector<std::string> expectedKeys = {
        "nickName", "localIndex", "index", "number", "type", "codeName", "resolution", "width", "height",
        "fps", "bps", "rtt", "packetLossRate", "frameSentCount", "framesEncodedCount", "framesRecvCount",
        "framesDecodeCount", "frameCount", "framesSent", "framesEncoded", "framesRecv", "framesDecode",
        "bytes", "packets", "packetsLost", "codecType", "roundTripTime", "jitterBufferDelay",
        "maxEncodeTimeMs", "maxSendDelayMs", "targetMediaBitrateBps", "targetTotalBitrateBps",
        "maxDecodeTimeMs", "maxRenderTimeMs", "rrOrXrRoundTripTimeMs", "linkType", "linkTypeCode",
        "jitterBufferCurrentDelayMs"};
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_EQ(encoded.at("packetLossRate"), "1.00%");
    EXPECT_TRUE(encoded.at("linkTypeCode").is_number_integer());
    EXPECT_TRUE(encoded.at("roundTripTime").is_number_float());

    EXPECT_EQ(MediaInfo::fromJson(encoded), info);
    EXPECT_EQ(MediaInfo::fromJson(json::parse(encoded.dump())), info);
}

TEST(MediaInfo, DecodingNeedsEveryMemberWithItsKind)
{
    const json full = json::parse(MediaInfo("Local1").toJson().dump());
    const auto changed = [&full](const std::function<void(json&)>& change) {
        json j = full;
        change(j);
        return j;
    };
    EXPECT_TRUE(MediaInfo::fromJson(changed([](json& j) { j["extra"] = 1; })).has_value());
    EXPECT_TRUE(MediaInfo::fromJson(changed([](json& j) { j["roundTripTime"] = 12; })).has_value());
    EXPECT_FALSE(MediaInfo::fromJson(changed([](json& j) { j.erase("linkTypeCode"); })).has_value());
    EXPECT_FALSE(MediaInfo::fromJson(changed([](json& j) { j.erase("nickName"); })).has_value());
    EXPECT_FALSE(MediaInfo::fromJson(changed([](json& j) { j["bps"] = 3; })).has_value());
    EXPECT_FALSE(MediaInfo::fromJson(changed([](json& j) { j["localIndex"] = 1.5; })).has_value());
    EXPECT_FALSE(MediaInfo::fromJson(changed([](json& j) { j["codecType"] = "0"; })).has_value());
    EXPECT_FALSE(MediaInfo::fromJson(changed([](json& j) { j["jitterBufferDelay"] = nullptr; })).has_value());
    EXPECT_FALSE(MediaInfo::fromJson(json::array()).has_value());
}

TEST(MediaInfo, RowKindLabels)
{
    EXPECT_EQ(MediaInfo::typeLabelKey("0"), "audio_send");
    EXPECT_EQ(MediaInfo::typeLabelKey("1"), "audio_receive");
    EXPECT_EQ(MediaInfo::typeLabelKey("2"), "video_send");
    EXPECT_EQ(MediaInfo::typeLabelKey("3"), "video_receive");
    EXPECT_EQ(MediaInfo::typeLabelKey("4"), "");
    EXPECT_EQ(MediaInfo::typeLabelKey(""), "");
}
