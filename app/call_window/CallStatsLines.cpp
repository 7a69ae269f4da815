/*
 * Rewrites number and nickname in copies of the statistics rows, keeping their order and count and
 * leaving the input untouched.
 */
#include "call_window/CallStatsLines.h"

namespace callstats {

std::vector<MediaInfo> relabel(const std::vector<MediaInfo>& rows, const QString& ownNumber,
                               const QString& ownNickName, const std::optional<ContactItem>& contact)
{
    std::vector<MediaInfo> out;
    out.reserve(rows.size());
    for (MediaInfo m : rows) {
        const bool own = (!ownNumber.isEmpty() && m.number.startsWith(ownNumber)) ||
                         m.number.contains(QLatin1String("local"), Qt::CaseInsensitive);
        if (own) {
            m.number = ownNumber;
            m.nickName = ownNickName;
        } else {
            // Without a contact, or with its field unset, the peer's row gets empty text instead
            // of keeping the raw stream number.
            m.number = contact ? contact->num.value_or(QString()) : QString();
            m.nickName = contact ? contact->name.value_or(QString()) : QString();
        }
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace callstats
