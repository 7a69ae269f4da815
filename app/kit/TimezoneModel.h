#pragma once

#include <QString>

#include <optional>

// One time zone of the list the booking screens pick from.
class TimezoneModel {
public:
    TimezoneModel() = default;
    TimezoneModel(std::optional<QString> label, std::optional<QString> identifier, float order = 0);

    // "(GMT+08:00) China Standard Time - Shanghai"
    std::optional<QString> timezoneString;
    // A time-zone database identifier such as "Asia/Shanghai".
    std::optional<QString> timezoneIdString;
    // The current offset written as hours.minutes (5:30 -> 5.3, -3:30 -> -3.3).
    float order = 0;
    bool isSelected = false;
};
