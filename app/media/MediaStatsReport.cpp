#include "media/MediaStatsReport.h"

#include <QStringList>

#include <charconv>

namespace mediastats {

namespace {

QString statsDecimal(double v) { return QString::asprintf("%f", v); }
QString statsInt(std::int64_t v) { return QString::number(v); }

} // namespace

QString streamLine(const MediaInfo& m)
{
    QStringList f;
    if (m.type == QLatin1String("0")) {
        f = {m.type, m.number, m.bps, m.packetLossRate, statsInt(m.codecType), statsDecimal(m.roundTripTime)};
    } else if (m.type == QLatin1String("1")) {
        f = {m.type,
             m.number,
             m.bps,
             m.packetLossRate,
             statsInt(m.jitterBufferCurrentDelayMs),
             statsInt(m.codecType),
             statsDecimal(m.roundTripTime)};
    } else if (m.type == QLatin1String("2")) {
        f = {m.type,
             m.number,
             m.bps,
             statsInt(m.codecType),
             m.packetLossRate,
             m.resolution,
             statsInt(m.framesEncoded),
             statsInt(m.framesSent),
             statsDecimal(m.roundTripTime),
             m.linkType,
             statsDecimal(m.maxSendDelayMs),
             statsDecimal(m.maxEncodeTimeMs),
             statsInt(m.targetTotalBitrateBps),
             statsInt(m.targetMediaBitrateBps),
             m.index};
    } else {
        f = {m.type,
             m.number,
             m.bps,
             statsInt(m.codecType),
             m.packetLossRate,
             m.resolution,
             statsInt(m.framesRecv),
             statsInt(m.framesDecode),
             statsDecimal(m.roundTripTime),
             m.linkType,
             statsDecimal(m.jitterBufferDelay),
             statsInt(m.maxDecodeTimeMs),
             statsInt(m.maxRenderTimeMs),
             statsInt(m.rrOrXrRoundTripTimeMs)};
    }
    return f.join(QLatin1Char(','));
}

QString reportContent(const std::vector<MediaInfo>& rows)
{
    QStringList lines;
    for (const MediaInfo& m : rows)
        lines << streamLine(m);
    return lines.join(QLatin1Char(';'));
}

QString createTimeText(double seconds)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

nlohmann::json reportBody(const std::vector<MediaInfo>& rows, const std::optional<QString>& sessionId,
                          double createTime)
{
    return nlohmann::json{{"content", reportContent(rows).toStdString()},
                          {"sessionid", sessionId.value_or(QString()).toStdString()},
                          {"createTime", createTimeText(createTime).toStdString()}};
}

} // namespace mediastats
