#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

// Statistics row of one media stream. The update operations take the
// cumulative totals of a statistics report and keep per-interval values next
// to the previous totals; display values are stored as ready-made text.
struct MediaInfo {
    QString nickName;
    std::int64_t localIndex = 0;
    QString index;
    QString number;
    QString type; // "0" sent audio, "1" received audio, "2" sent video, "3" received video
    QString codeName;
    QString resolution;
    QString width;
    QString height;
    QString fps;
    QString bps;
    QString rtt;
    QString packetLossRate;
    std::int64_t frameSentCount = 0;
    std::int64_t framesEncodedCount = 0;
    std::int64_t framesRecvCount = 0;
    std::int64_t framesDecodeCount = 0;
    std::int64_t frameCount = 0;
    std::int64_t framesSent = 0;
    std::int64_t framesEncoded = 0;
    std::int64_t framesRecv = 0;
    std::int64_t framesDecode = 0;
    std::int64_t bytes = 0;
    std::int64_t packets = 0;
    std::int64_t packetsLost = 0;
    std::int64_t codecType = 0; // 0 H.264, 1 H.265, 2 Opus, 3 other
    double roundTripTime = 0.0;  // ms
    double jitterBufferDelay = 0.0;
    double maxEncodeTimeMs = 0.0;
    double maxSendDelayMs = 0.0;
    std::int64_t targetMediaBitrateBps = 0; // KiB/s
    std::int64_t targetTotalBitrateBps = 0; // KiB/s
    std::int64_t maxDecodeTimeMs = 0;
    std::int64_t maxRenderTimeMs = 0;
    std::int64_t rrOrXrRoundTripTimeMs = 0;
    QString linkType;
    std::int64_t linkTypeCode = 0;
    std::int64_t jitterBufferCurrentDelayMs = 0;

    MediaInfo() = default;
    explicit MediaInfo(QString number);

    // Interval values are the new total minus the previous one, unclamped:
    // a total that goes down gives a negative value.
    void updateFps(std::int64_t frameTotal);
    void updateBps(std::int64_t byteTotal);
    void updatePacketLossRate(std::int64_t packetTotal, std::int64_t lostTotal);
    void updateCodec(const QString& codec);
    void updateLinkType(const QString& candidateTypes);
    void updateFramesSent(std::int64_t frameTotal);
    void updateFramesEncoded(std::int64_t frameTotal);
    void updateFramesRecv(std::int64_t frameTotal);
    void updateFramesDecode(std::int64_t frameTotal);
    void updateRoundTripTime(double seconds);
    void updateMaxSendDelay(double value);
    void updateMaxEncodeTime(double value);
    void updateTargetMediaBitrate(std::int64_t bitsPerSecond);
    void updateTargetTotalBitrate(std::int64_t bitsPerSecond);

    // The 38 fields as members named after them, in field order.
    nlohmann::ordered_json toJson() const;
    // Every one of the 38 members must be present with the right kind;
    // other members are ignored.
    static std::optional<MediaInfo> fromJson(const nlohmann::json& object);
    static std::optional<MediaInfo> fromJson(const nlohmann::ordered_json& object);

    // Label key of a row kind ("audio_send" ...); empty for an unknown kind.
    static QString typeLabelKey(const QString& type);

    bool operator==(const MediaInfo&) const = default;
};
