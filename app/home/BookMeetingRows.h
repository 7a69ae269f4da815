#pragma once

// The rows of the home page's booked-meeting list: meetings still running
// or ahead at `now`, in start order, each day opened by its date row.

#include "data/BookMeetingItem.h"
#include "data/MeetingDateItem.h"

#include <QDateTime>

#include <memory>
#include <optional>
#include <vector>

struct BookMeetingRow {
    // Exactly one is set.
    std::optional<MeetingDateItem> date;
    std::shared_ptr<BookMeetingItem> meeting;

    bool isDate() const { return date.has_value(); }
};

std::vector<BookMeetingRow> buildBookMeetingRows(const std::vector<std::shared_ptr<BookMeetingItem>>& list,
                                                 const QDateTime& now);
