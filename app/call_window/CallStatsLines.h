#pragma once

// The call's statistics rows as the service's report wants them (one text
// line per stream) and as the tables show them (named after the parties).

#include "data/ContactItem.h"
#include "media/MediaInfo.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <vector>

namespace callstats {

// The report's data type on the push socket.
inline constexpr const char* reportDataType = "data_12358";

// One stream by its type: "0" sent audio, "1" received audio, "2" sent
// video, anything else received video.
QString streamLine(const MediaInfo& info);
// Every stream line, in order, joined by ";".
QString reportContent(const std::vector<MediaInfo>& rows);
// Seconds since 1970 as the shortest text that reads back the same, always
// with a point: 1700000000 gives "1700000000.0".
QString createTimeText(double seconds);
// {"content", "sessionid", "createTime"}.
nlohmann::json reportBody(const std::vector<MediaInfo>& rows, const std::optional<QString>& sessionId,
                          double createTime);

// Copies for the tables: rows whose number begins with the own number (an
// empty own number matches nothing) or holds "local" in any case are the
// user's, the others the peer's.
std::vector<MediaInfo> relabel(const std::vector<MediaInfo>& rows, const QString& ownNumber,
                               const QString& ownNickName, const std::optional<ContactItem>& contact);

} // namespace callstats
