#pragma once

// Labels and order of time zones for the booking screens.

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class TimezoneModel;

class TimeUtils {
public:
    struct TimezoneInfo {
        QString label;      // "(GMT+08:00) China Standard Time - Shanghai"
        QString identifier; // the zone the label is for
        float order = 0;    // the offset as hours.minutes: 8.0, 5.3, 5.45, -3.3
    };

    // The zone of `identifier`, or the device's zone when it is absent or
    // names no known zone, at the current instant (daylight saving included).
    // Zone names (ICU) and city names (the "Localizable_Timezone" texts of
    // the localiser) are both in the interface language, or both in English
    // when that language ships no city names.
    static TimezoneInfo timezoneInfo(const std::optional<QString>& identifier);

    // Every known time-zone database zone, by offset; zones with equal
    // offsets keep the platform's order.
    static QList<std::shared_ptr<TimezoneModel>> allTimezones();
};
