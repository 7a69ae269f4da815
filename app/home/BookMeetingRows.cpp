/*
 * Copies the shared pointers worth showing, sorts them by start and walks them once, putting a
 * date row wherever the local day changes.
 */
#include "home/BookMeetingRows.h"

#include <algorithm>

std::vector<BookMeetingRow> buildBookMeetingRows(const std::vector<std::shared_ptr<BookMeetingItem>>& list,
                                                 const QDateTime& now)
{
    // Ended meetings and meetings without an end or a start never show.
    std::vector<std::shared_ptr<BookMeetingItem>> kept;
    for (const auto& item : list)
        if (item && item->displayEndDate && *item->displayEndDate > now && item->displayStartDate)
            kept.push_back(item);
    // Both starts can be read because the filter dropped items without one; meetings with equal
    // starts keep their list order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return *a->displayStartDate < *b->displayStartDate; });
    std::vector<BookMeetingRow> rows;
    QDate previousDay;
    for (const auto& item : kept) {
        const QDate day = item->displayStartDate->toLocalTime().date();
        // Starts at 09:00, 14:00 and 10:00 the next day give date, meeting, meeting, date,
        // meeting.
        if (rows.empty() || day != previousDay)
            rows.push_back({MeetingDateItem::make(*item->displayStartDate), nullptr});
        previousDay = day;
        rows.push_back({std::nullopt, item});
    }
    return rows;
}
