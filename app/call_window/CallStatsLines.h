#pragma once

// The call's statistics rows as the service's report wants them (one text
// line per stream) and as the tables show them (named after the parties).

#include "data/ContactItem.h"
#include "media/MediaInfo.h"
#include "media/MediaStatsReport.h"

#include <QString>

#include <optional>
#include <vector>

namespace callstats {

using mediastats::createTimeText;
using mediastats::reportBody;
using mediastats::reportContent;
using mediastats::reportDataType;
using mediastats::streamLine;

// Copies for the tables: rows whose number begins with the own number (an
// empty own number matches nothing) or holds "local" in any case are the
// user's, the others the peer's.
std::vector<MediaInfo> relabel(const std::vector<MediaInfo>& rows, const QString& ownNumber,
                               const QString& ownNickName, const std::optional<ContactItem>& contact);

} // namespace callstats
