#pragma once

// The header of one day in a list of meetings grouped by day.

#include <QDateTime>
#include <QString>

struct MeetingDateItem {
    QString day;   // day of the month, no leading zero
    QString month; // localised month name
    QString week;  // localised "today", "tomorrow" or full weekday name
    QString year;
    QDateTime date;
    bool isChecked = false;

    // The header of `date`, compared with the current time when made.
    static MeetingDateItem make(const QDateTime& date);
};
