/*
 * Turns WebRTC statistics reports into lines for the log. handleReport() sorts the entries of one
 * report by class, builds one line per class from summaries of its entries, and returns the lines
 * that differ from those it gave last. Those last lines are the state kept between reports, so a
 * report that changes nothing gives no lines until reset() clears them. Values are read through
 * one lookup that turns strings and numbers into text and leaves out the rest.
 */
#include "room_device/BYOMStatsDiagnosis.h"

#include "webrtc/Statistics.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace {

// RTP video codecs use a 90 kHz clock, while common audio codecs use other rates, such as 48000
// for Opus.
constexpr int kVideoClockRate = 90000;

std::optional<QString> mediaKind(const rtc::Statistics& entry)
{
    if (auto kind = BYOMStatsDiagnosis::statValue(entry, "kind"))
        return kind;
    // The older name for the same value, read only when `kind` is absent.
    return BYOMStatsDiagnosis::statValue(entry, "mediaType");
}

// Follows the entry's codecId to the codec entry of the same report and compares its clock rate. A
// missing id, codec entry or rate means no.
bool isVideoCodec(const rtc::Statistics& entry, const rtc::StatisticsReport& report)
{
    const auto codecId = BYOMStatsDiagnosis::statValue(entry, "codecId");
    if (!codecId)
        return false;
    const auto& all = report.statistics();
    const auto it = all.find(codecId->toStdString());
    if (it == all.end())
        return false;
    const auto rate = BYOMStatsDiagnosis::statValue(it->second, "clockRate");
    return rate && *rate == QString::number(kVideoClockRate);
}

// The dash marks a value the report does not hold, which differs from a counter that stands at 0.
QString valueOrDash(const rtc::Statistics& entry, const char* key)
{
    return BYOMStatsDiagnosis::statValue(entry, key).value_or(QStringLiteral("-"));
}

QString joined(const QString& head, const std::vector<const rtc::Statistics*>& entries,
               QString (*summary)(const rtc::Statistics&))
{
    QStringList parts;
    for (const auto* entry : entries)
        parts.append(summary(*entry));
    return head + parts.join(QStringLiteral("；"));
}

} // namespace

std::optional<QString> BYOMStatsDiagnosis::statValue(const rtc::Statistics& entry, const char* key)
{
    const auto& values = entry.values();
    if (!values.is_object())
        return std::nullopt;
    const auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Tested before is_number(), which is true for integers as well; whole counters thus keep all
    // their digits. Other numbers get up to 15 significant digits, so 0.25 reads \"0.25\".
    // Booleans, null and nested values count as absent.
    if (it->is_number_integer())
        return QString::number(it->get<std::int64_t>());
    if (it->is_number())
        return QString::number(it->get<double>(), 'g', 15);
    return std::nullopt;
}

BYOMStatsDiagnosis::EntryClass BYOMStatsDiagnosis::classify(const rtc::Statistics& entry,
                                                            const rtc::StatisticsReport& report)
{
    const bool inbound = entry.type() == "inbound-rtp";
    const bool outbound = entry.type() == "outbound-rtp";
    if (!inbound && !outbound)
        return EntryClass::other;
    const auto kind = mediaKind(entry);
    const QString id = QString::fromStdString(entry.id()).toLower();
    // Any one of the three signs is enough for video, and audio is considered only when none
    // applies. An absent kind equals neither text, so the lower-cased id and the codec then
    // decide.
    const bool video = kind == QStringLiteral("video") || id.contains(QStringLiteral("video")) ||
                       isVideoCodec(entry, report);
    const bool audio = !video && (kind == QStringLiteral("audio") || id.contains(QStringLiteral("audio")));
    if (inbound && video)
        return EntryClass::inboundVideo;
    if (audio)
        return inbound ? EntryClass::inboundAudio : EntryClass::outboundAudio;
    // Outbound video ends up here, as do RTP entries with no sign of either kind.
    return EntryClass::other;
}

QString BYOMStatsDiagnosis::inboundAudioSummary(const rtc::Statistics& entry)
{
    // Takes the total if there is one, then samplesReceived, then the dash.
    const QString samples = statValue(entry, "totalSamplesReceived")
                                .value_or(valueOrDash(entry, "samplesReceived"));
    return QStringLiteral("id=") + QString::fromStdString(entry.id()) + QStringLiteral("，packets=") +
           valueOrDash(entry, "packetsReceived") + QStringLiteral("，bytes=") + valueOrDash(entry, "bytesReceived") +
           QStringLiteral("，samples=") + samples + QStringLiteral("，level=") + valueOrDash(entry, "audioLevel");
}

QString BYOMStatsDiagnosis::outboundAudioSummary(const rtc::Statistics& entry)
{
    return QStringLiteral("id=") + QString::fromStdString(entry.id()) + QStringLiteral("，packets=") +
           valueOrDash(entry, "packetsSent") + QStringLiteral("，bytes=") + valueOrDash(entry, "bytesSent");
}

QString BYOMStatsDiagnosis::inboundVideoSummary(const rtc::Statistics& entry)
{
    return QStringLiteral("id=") + QString::fromStdString(entry.id()) + QStringLiteral("，packets=") +
           valueOrDash(entry, "packetsReceived") + QStringLiteral("，bytes=") + valueOrDash(entry, "bytesReceived") +
           QStringLiteral("，framesReceived=") + valueOrDash(entry, "framesReceived") +
           QStringLiteral("，framesDecoded=") + valueOrDash(entry, "framesDecoded") + QStringLiteral("，keyFrames=") +
           valueOrDash(entry, "keyFramesDecoded");
}

QStringList BYOMStatsDiagnosis::handleReport(const rtc::StatisticsReport& report, std::uint64_t playoutPackets)
{
    // The pointers refer to entries inside `report` and are used only during this call.
    std::vector<const rtc::Statistics*> inboundAudio, outboundAudio, inboundVideo;
    for (const auto& [id, entry] : report.statistics()) {
        switch (classify(entry, report)) {
        case EntryClass::inboundAudio:
            inboundAudio.push_back(&entry);
            break;
        case EntryClass::outboundAudio:
            outboundAudio.push_back(&entry);
            break;
        case EntryClass::inboundVideo:
            inboundVideo.push_back(&entry);
            break;
        case EntryClass::other:
            break;
        }
    }
    QStringList lines;
    const auto writeIfChanged = [&lines](std::optional<QString>& last, const QString& line) {
        // An empty `last` equals no line, so the first one is always written. Since the lines
        // carry counters, a stream that moves gives a new line with each report and a stalled one
        // falls silent.
        if (last == line)
            return;
        last = line;
        lines.append(line);
    };
    if (!inboundAudio.empty()) {
        writeIfChanged(lastInboundAudio_,
                       joined(QStringLiteral("WebRTC stats inbound audio："), inboundAudio, &inboundAudioSummary));
        // Packets arrive but nothing has been played out yet; this is told once until reset().
        if (playoutPackets == 0 && !warnedPlayout_) {
            warnedPlayout_ = true;
            lines.append(QStringLiteral("检测到 inbound audio RTP，但 ADM playout PCM 尚未回调；已禁用旧 track delegate "
                                        "兜底，仅保留诊断日志。"));
        }
    } else if (!lastInboundAudio_) {
        // Written only if no inbound audio line came before it, so audio that vanishes later is
        // not reported. Video differs: its missing line appears whenever it replaces another.
        writeIfChanged(lastInboundAudio_, QStringLiteral("WebRTC stats：未发现 inbound audio RTP。"));
    }
    if (!outboundAudio.empty())
        writeIfChanged(lastOutboundAudio_,
                       joined(QStringLiteral("WebRTC stats outbound audio："), outboundAudio, &outboundAudioSummary));
    writeIfChanged(lastVideo_, inboundVideo.empty()
                                   ? QStringLiteral("WebRTC stats：未发现 inbound video RTP。")
                                   : joined(QStringLiteral("WebRTC stats inbound video："), inboundVideo,
                                            &inboundVideoSummary));
    return lines;
}

// Makes the next report count as the first, so that even unchanged lines are written again and the
// playout warning may return.
void BYOMStatsDiagnosis::reset()
{
    lastInboundAudio_.reset();
    lastOutboundAudio_.reset();
    lastVideo_.reset();
    warnedPlayout_ = false;
}
