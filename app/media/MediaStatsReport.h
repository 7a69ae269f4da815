#pragma once

// The statistics report of a call or a share as the service wants it: one
// text line per stream record, sent on the push socket.

#include "media/MediaInfo.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <vector>

namespace mediastats {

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

} // namespace mediastats
