#pragma once

// The meeting's statistics report: one line per stream record, the share
// stream's lines apart, and the display copies of the records.

#include "media/MediaInfo.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

struct StatsReport {
    // Lines of every stream but the share stream, each ending in ";".
    QString report;
    // Lines of the share stream's records (all of them), each ending in ";".
    QString shareLines;
};

struct StatsParticipant {
    QString number;
    QString nickName;
};

class StatsReportBuilder {
public:
    // One record's line by its type ("0", "1", "2", any other), ending in ";".
    static QString line(const MediaInfo& info);
    // Records whose non-empty number equals `shareNumber` go to shareLines.
    static StatsReport build(const std::vector<MediaInfo>& records, const std::optional<QString>& shareNumber);
    // A number starting with the own number (an empty own number starts every
    // number) or holding "local" in any case is the own stream; otherwise the
    // participant with the longest number the record's number starts with.
    // `participants` is absent without a room.
    static MediaInfo displayCopy(const MediaInfo& info, const QString& ownNumber, const QString& ownNickName,
                                 const std::optional<std::vector<StatsParticipant>>& participants);
};
