/*
 * Turns stream records into comma-separated report lines and makes copies of them labelled for
 * display. Building a report formats each record once and appends the line to one of two texts, in
 * record order. Labelling is independent of that: it replaces number and nick name with those of
 * the own user or of a matching participant.
 */
#include "meeting_controller/StatsReportBuilder.h"

namespace {

// The %lld format needs long long, which std::int64_t is not on every platform.
long long statsInt(std::int64_t v)
{
    return static_cast<long long>(v);
}

} // namespace

// Field order depends on the type: the codec follows the loss rate for "0" but precedes it for
// "2". A type "0" record with number 1001, bps 32, loss 0, codec 1 and round trip 0.5 gives
// "0,1001,32,0,1,0.500000;".
QString StatsReportBuilder::line(const MediaInfo& m)
{
    // Each UTF-8 temporary lives until the whole asprintf expression ends, so its constData
    // pointer stays valid.
    const auto t = [](const QString& s) { return s.toUtf8(); };
    QString text;
    if (m.type == QLatin1String("0")) {
        text = QString::asprintf("%s,%s,%s,%s,%lld,%f", t(m.type).constData(), t(m.number).constData(),
                                 t(m.bps).constData(), t(m.packetLossRate).constData(), statsInt(m.codecType),
                                 m.roundTripTime);
    } else if (m.type == QLatin1String("1")) {
        text = QString::asprintf("%s,%s,%s,%s,%lld,%lld,%f", t(m.type).constData(), t(m.number).constData(),
                                 t(m.bps).constData(), t(m.packetLossRate).constData(),
                                 statsInt(m.jitterBufferCurrentDelayMs), statsInt(m.codecType), m.roundTripTime);
    } else if (m.type == QLatin1String("2")) {
        text = QString::asprintf("%s,%s,%s,%lld,%s,%s,%lld,%lld,%f,%s,%f,%f,%lld,%lld,%s", t(m.type).constData(),
                                 t(m.number).constData(), t(m.bps).constData(), statsInt(m.codecType),
                                 t(m.packetLossRate).constData(), t(m.resolution).constData(),
                                 statsInt(m.framesEncoded), statsInt(m.framesSent), m.roundTripTime,
                                 t(m.linkType).constData(), m.maxSendDelayMs, m.maxEncodeTimeMs,
                                 statsInt(m.targetTotalBitrateBps), statsInt(m.targetMediaBitrateBps),
                                 t(m.index).constData());
    } else {
        text = QString::asprintf("%s,%s,%s,%lld,%s,%s,%lld,%lld,%f,%s,%f,%lld,%lld,%lld", t(m.type).constData(),
                                 t(m.number).constData(), t(m.bps).constData(), statsInt(m.codecType),
                                 t(m.packetLossRate).constData(), t(m.resolution).constData(),
                                 statsInt(m.framesRecv), statsInt(m.framesDecode), m.roundTripTime,
                                 t(m.linkType).constData(), m.jitterBufferDelay, statsInt(m.maxDecodeTimeMs),
                                 statsInt(m.maxRenderTimeMs), statsInt(m.rrOrXrRoundTripTimeMs));
    }
    return text + QLatin1Char(';');
}

StatsReport StatsReportBuilder::build(const std::vector<MediaInfo>& records, const std::optional<QString>& shareNumber)
{
    StatsReport out;
    for (const MediaInfo& m : records) {
        // An absent or empty share number matches no record, so every line goes to report.
        if (!m.number.isEmpty() && shareNumber && m.number == *shareNumber)
            out.shareLines += line(m);
        else
            out.report += line(m);
    }
    return out;
}

MediaInfo StatsReportBuilder::displayCopy(const MediaInfo& info, const QString& ownNumber, const QString& ownNickName,
                                          const std::optional<std::vector<StatsParticipant>>& participants)
{
    MediaInfo copy = info;
    if (info.number.startsWith(ownNumber) || info.number.contains(QLatin1String("local"), Qt::CaseInsensitive)) {
        copy.number = ownNumber;
        copy.nickName = ownNickName;
        return copy;
    }
    if (!participants)
        return copy;
    const StatsParticipant* best = nullptr;
    // The longest prefix wins: for 1001-2, participant 1001 beats 100. Equal lengths keep the
    // earlier one, and empty numbers are skipped because they would match everything.
    for (const StatsParticipant& p : *participants)
        if (!p.number.isEmpty() && info.number.startsWith(p.number) && (!best || p.number.size() > best->number.size()))
            best = &p;
    // With no match the copy keeps the record's number and nick name.
    if (best) {
        copy.number = best->number;
        copy.nickName = best->nickName;
    }
    return copy;
}
