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
        QString label;      // "(GMT+08:00) China Standard Time - Shanghai", "(GMT-04:00) ..."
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

    // Whether two identifiers name one zone: equal, or aliases of the same
    // database zone ("Etc/UTC" and "UTC"). Absent identifiers name no zone.
    static bool isSameZone(const std::optional<QString>& a, const std::optional<QString>& b);
    // `zones` (by offset) holding `zone`: unchanged when one of them is the
    // same zone, else with `zone` put among them by its offset (first when
    // its identifier names no known zone).
    static QList<std::shared_ptr<TimezoneModel>> withZone(QList<std::shared_ptr<TimezoneModel>> zones,
                                                          const std::shared_ptr<TimezoneModel>& zone);
};
