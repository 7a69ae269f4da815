#pragma once

// The day grid of the month date picker, free of widgets: six weeks of seven
// days, Monday first, with the flags each cell is painted by.

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

struct MonthCell {
    int day = 0;
    QDateTime date; // start of the day, device time zone
    bool inMonth = false;
    bool enabled = false; // in the shown month and today or later
    bool isToday = false;
    bool isSelected = false; // also when disabled
};

struct MonthGrid {
    std::vector<MonthCell> cells; // always 42, row by row
    int leading = 0;
    int trailing = 0;
};

inline constexpr int kMonthGridCells = 42;

// The grid of the month holding `cur`; `today` is the current moment and
// `sel` the owner's chosen date. An invalid `cur` gives an empty grid.
MonthGrid buildMonthGrid(const QDateTime& cur, const QDateTime& today, const std::optional<QDateTime>& sel);

// "yyyy年MM月" when `language` starts with "zh", else the localised month
// name, a space and the year.
QString monthHeader(const QDateTime& cur, const QString& language);

// `cur` moved by whole years and months, the day clamped to the new month.
QDateTime shiftMonth(const QDateTime& cur, int years, int months);
