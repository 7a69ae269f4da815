#pragma once

// One booked meeting as the service lists it and the booking screens edit
// it. Shared by reference (std::shared_ptr) between a list and its screens.

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class BookMeetingItem {
public:
    // Pattern of startT and endT: calendar year, month, day, hour, minute.
    static constexpr auto timeTextFormat = "yyyyMMddHHmm";

    std::optional<QString> roomName;
    QString roomSubject;
    QString startT;
    // The start read as local time, and read in the booking's zone.
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> displayStartDate;
    QString endT;
    std::optional<QDateTime> endDate;
    std::optional<QDateTime> displayEndDate;
    QString roomId;
    QString joinPsw;
    QString hostPsw;
    QString bookId;
    QString type;
    QString deviceNumbers;
    std::optional<QString> welcomeText;
    std::optional<QString> welcomeTextSub;
    std::optional<QString> welcomePic;
    QString operateType;
    std::optional<QString> timeZone;
    std::optional<QString> timeZoneId;

    // Nothing (and `error` set) when a required key is missing or any member
    // has the wrong JSON type. The dates are not derived here: call resolveDates().
    static std::shared_ptr<BookMeetingItem> decode(const nlohmann::json& value, QString* error = nullptr);
    // Every field under its key, absent optionals left out; dates as seconds
    // since 2001-01-01 00:00:00 UTC.
    nlohmann::json encode() const;

    // Sets the four dates from startT, endT and timeZoneId (the system zone
    // when the identifier is absent or unknown). A time text that does not
    // parse leaves its two dates as they were.
    void resolveDates();
};
