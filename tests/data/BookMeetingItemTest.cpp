#include "core/Default.h"
#include "data/BookMeetingItem.h"
#include "data/MeetingDateItem.h"
#include "l10n/Localizer.h"
#include "support/ManualClock.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;
using testsupport::ScopedTimeZone;

namespace {

json bookingJson()
{
    return json{{"roomSubject", "Weekly review"}, {"startT", "202412301000"}, {"endT", "202412301130"},
                {"roomId", "81234567"},           {"joinPsw", ""},               {"hostPsw", "9999"},
                {"bookId", "b-1"},                {"type", "0"},                 {"deviceNumbers", ""},
                {"operateType", "1"}};
}

QDateTime utc(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); }

QString iso(const std::optional<QDateTime>& d)
{
    return d ? d->toUTC().toString(Qt::ISODate) : QStringLiteral("<none>");
}

} // namespace

TEST(BookMeetingItem, DecodeTable)
{
    auto with = [](const char* key, json value) {
        json j = bookingJson();
        j[key] = std::move(value);
        return j;
    };
    auto without = [](const char* key) {
        json j = bookingJson();
        j.erase(key);
        return j;
    };
    const struct {
        const char* name;
        json value;
        bool decodes;
    } cases[] = {
        {"required keys only", bookingJson(), true},
        {"optionals null", with("timeZoneId", nullptr), true},
        {"unknown key", with("extra", json::array()), true},
        {"optional text", with("welcomeText", "Hello"), true},
        {"date number", with("startDate", 756900000.5), true},
        {"no bookId", without("bookId"), false},
        {"no deviceNumbers", without("deviceNumbers"), false},
        {"no operateType", without("operateType"), false},
        {"required null", with("roomId", nullptr), false},
        {"required as number", with("roomId", 81234567), false},
        {"optional as number", with("timeZone", 8), false},
        {"date as text", with("startDate", "2024-12-30"), false},
        {"not an object", json::array(), false},
    };
    for (const auto& c : cases) {
        QString error;
        const auto item = BookMeetingItem::decode(c.value, &error);
        EXPECT_EQ(item != nullptr, c.decodes) << c.name << ": " << error.toStdString();
        EXPECT_EQ(error.isEmpty(), c.decodes) << c.name;
    }
}

TEST(BookMeetingItem, EncodeLeavesAbsentOptionalsOut)
{
    ScopedTimeZone tz("UTC");
    auto item = BookMeetingItem::decode(bookingJson());
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->startDate); // decoding derives nothing
    EXPECT_EQ(item->encode(), bookingJson());

    item->welcomeText = QStringLiteral("Hi");
    item->resolveDates();
    const json encoded = item->encode();
    EXPECT_EQ(encoded.at("welcomeText"), "Hi");
    EXPECT_FALSE(encoded.contains("timeZoneId"));
    // Dates go out as seconds since 2001-01-01 UTC and come back as the same instants.
    EXPECT_DOUBLE_EQ(encoded.at("startDate").get<double>(), double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)
                                                                       .secsTo(utc(2024, 12, 30, 10, 0))));
    const auto again = BookMeetingItem::decode(encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->startDate, item->startDate);
    EXPECT_EQ(again->displayEndDate, item->displayEndDate);
}

TEST(BookMeetingItem, ResolveDatesAtTheTurnOfTheYear)
{
    ScopedTimeZone tz("Asia/Shanghai");
    const struct {
        const char* startT;
        QDateTime start;
    } cases[] = {
        {"202412301000", utc(2024, 12, 30, 2, 0)},
        {"202412310800", utc(2024, 12, 31, 0, 0)},
        {"202501010900", utc(2025, 1, 1, 1, 0)},
        {"202312311000", utc(2023, 12, 31, 2, 0)},
    };
    for (const auto& c : cases) {
        auto item = BookMeetingItem::decode(bookingJson());
        item->startT = QString::fromLatin1(c.startT);
        item->resolveDates();
        EXPECT_EQ(iso(item->startDate), iso(c.start)) << c.startT;
        EXPECT_EQ(iso(item->displayStartDate), iso(c.start)) << c.startT; // no zone: same instant
    }
}

TEST(BookMeetingItem, ResolveDatesInTheBookingsZone)
{
    // The machine runs eight hours behind the booking's zone.
    ScopedTimeZone tz("UTC");
    const struct {
        const char* name;
        std::optional<QString> zoneId;
        QDateTime displayStart;
    } cases[] = {
        {"Shanghai", QStringLiteral("Asia/Shanghai"), utc(2024, 12, 30, 2, 0)},
        {"New York", QStringLiteral("America/New_York"), utc(2024, 12, 30, 15, 0)},
        {"unknown zone", QStringLiteral("Nowhere/City"), utc(2024, 12, 30, 10, 0)},
        {"malformed zone", QStringLiteral("../../../etc/passwd"), utc(2024, 12, 30, 10, 0)},
        {"empty zone", QString(), utc(2024, 12, 30, 10, 0)},
        {"no zone", std::nullopt, utc(2024, 12, 30, 10, 0)},
    };
    for (const auto& c : cases) {
        auto item = BookMeetingItem::decode(bookingJson());
        item->timeZoneId = c.zoneId;
        item->resolveDates();
        EXPECT_EQ(iso(item->startDate), iso(utc(2024, 12, 30, 10, 0))) << c.name;
        EXPECT_EQ(iso(item->displayStartDate), iso(c.displayStart)) << c.name;
        EXPECT_EQ(iso(item->endDate), iso(utc(2024, 12, 30, 11, 30))) << c.name;
        EXPECT_EQ(iso(item->displayEndDate), iso(c.displayStart.addSecs(90 * 60))) << c.name;
    }
}

TEST(BookMeetingItem, UnparsableTimeLeavesItsDatesAlone)
{
    ScopedTimeZone tz("UTC");
    auto item = BookMeetingItem::decode(bookingJson());
    const QDateTime earlier = utc(2020, 1, 1, 0, 0);
    item->startDate = earlier;
    item->displayStartDate = earlier;
    item->startT = QString();
    item->resolveDates();
    EXPECT_EQ(item->startDate, earlier);
    EXPECT_EQ(item->displayStartDate, earlier);
    EXPECT_EQ(iso(item->endDate), iso(utc(2024, 12, 30, 11, 30)));
}

TEST(MeetingDateItem, HeadersAgainstTheClock)
{
    ScopedTimeZone tz("Europe/Berlin");
    testsupport::ManualClock clock;
    clock.setWallTime(QDateTime(QDate(2024, 6, 5), QTime(9, 0), Qt::LocalTime)); // a Wednesday

    const struct {
        QDateTime date;
        const char* day;
        const char* monthKey;
        const char* weekKey;
        const char* year;
    } cases[] = {
        {QDateTime(QDate(2024, 6, 5), QTime(23, 0), Qt::LocalTime), "5", "month_jun", "week_today", "2024"},
        {QDateTime(QDate(2024, 6, 5), QTime(0, 5), Qt::LocalTime), "5", "month_jun", "week_today", "2024"},
        {QDateTime(QDate(2024, 6, 6), QTime(23, 59), Qt::LocalTime), "6", "month_jun", "week_tomorrow", "2024"},
        {QDateTime(QDate(2024, 6, 7), QTime(0, 0), Qt::LocalTime), "7", "month_jun", "week_friday_full", "2024"},
        {QDateTime(QDate(2024, 6, 4), QTime(12, 0), Qt::LocalTime), "4", "month_jun", "week_tuesday_full", "2024"},
        {QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::LocalTime), "1", "month_jan", "week_wednesday_full", "2025"},
        {QDateTime(QDate(2023, 12, 31), QTime(8, 0), Qt::LocalTime), "31", "month_dec", "week_sunday_full", "2023"},
    };
    for (const auto& c : cases) {
        const auto item = MeetingDateItem::make(c.date);
        const std::string at = c.date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(item.day, QString::fromLatin1(c.day)) << at;
        EXPECT_EQ(item.month, l10n::text(QString::fromLatin1(c.monthKey))) << at;
        EXPECT_EQ(item.week, l10n::text(QString::fromLatin1(c.weekKey))) << at;
        EXPECT_EQ(item.year, QString::fromLatin1(c.year)) << at;
        EXPECT_EQ(item.date, c.date) << at;
        EXPECT_FALSE(item.isChecked);
    }

    // The header is fixed when made: a day later it still says "today".
    const auto made = MeetingDateItem::make(clock.wallNow());
    clock.advanceSeconds(86400);
    EXPECT_EQ(made.week, l10n::text(QStringLiteral("week_today")));
    EXPECT_EQ(MeetingDateItem::make(made.date).week, l10n::text(QStringLiteral("week_wednesday_full")));
}

TEST(MeetingDateItem, ShippedTextsCoverEveryMonthInBothLanguages)
{
    ScopedTimeZone tz("UTC");
    testsupport::ManualClock clock;
    clock.setWallTime(QDateTime(QDate(2030, 1, 1), QTime(9, 0), Qt::UTC));
    auto& localizer = l10n::Localizer::shared();
    const QString previous = localizer.language();
    for (const char* language : {"en", "zh-Hans"}) {
        localizer.setLanguage(QString::fromLatin1(language));
        for (int month = 1; month <= 12; ++month) {
            const auto item = MeetingDateItem::make(QDateTime(QDate(2024, month, 10), QTime(12, 0), Qt::UTC));
            EXPECT_FALSE(item.month.isEmpty() || item.month.startsWith(QStringLiteral("month_"))) << language << month;
            EXPECT_FALSE(item.week.startsWith(QStringLiteral("week_"))) << language << month;
        }
        EXPECT_FALSE(l10n::text(QStringLiteral("week_today")).startsWith(QStringLiteral("week_")));
        EXPECT_FALSE(l10n::text(QStringLiteral("week_tomorrow")).startsWith(QStringLiteral("week_")));
    }
    localizer.setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(MeetingDateItem::make(QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC)).month, QStringLiteral("3月"));
    localizer.setLanguage(previous);
}
