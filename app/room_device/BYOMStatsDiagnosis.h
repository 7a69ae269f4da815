#pragma once

// The running diagnosis of a room-device session's statistics: one summary
// line each for the incoming audio, the outgoing audio and the incoming
// video, written only when it changes. One per session, used on the
// session's queue.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace rtc {
class Statistics;
class StatisticsReport;
} // namespace rtc

class BYOMStatsDiagnosis {
public:
    enum class EntryClass { other, inboundAudio, outboundAudio, inboundVideo };

    // A value as text: a string unchanged, a number in decimal; none otherwise.
    static std::optional<QString> statValue(const rtc::Statistics& entry, const char* key);
    // Under bundling every entry may say "audio": an entry whose codec (in
    // the same report) runs at 90000 Hz is video.
    static EntryClass classify(const rtc::Statistics& entry, const rtc::StatisticsReport& report);
    static QString inboundAudioSummary(const rtc::Statistics& entry);
    static QString outboundAudioSummary(const rtc::Statistics& entry);
    static QString inboundVideoSummary(const rtc::Statistics& entry);

    // The lines a poll adds to the log. `playoutPackets` counts the playout
    // PCM packets seen so far; while none came, inbound audio brings a
    // warning, once per session.
    QStringList handleReport(const rtc::StatisticsReport& report, std::uint64_t playoutPackets);
    // A new session writes its first lines again.
    void reset();

private:
    std::optional<QString> lastInboundAudio_;
    std::optional<QString> lastOutboundAudio_;
    std::optional<QString> lastVideo_;
    bool warnedPlayout_ = false;
};
