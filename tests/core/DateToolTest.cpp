#include "core/DateTool.h"
#include "l10n/Localizer.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

using testsupport::ScopedTimeZone;

namespace {

QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

QTimeZone zone(const char* id) { return QTimeZone(QByteArray(id)); }

} // namespace

TEST(DateTool, ParsesFixedPatternsInTheSystemZone)
{
    ScopedTimeZone tz("America/New_York");
    const struct {
        const char* text;
        const char* format;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"202412301000", "yyyyMMddHHmm", utc(2024, 12, 30, 15, 0)},
        {"202501010930", "yyyyMMddHHmm", utc(2025, 1, 1, 14, 30)},
        {"20240102030405", "yyyyMMddHHmmss", utc(2024, 1, 2, 8, 4, 5)},
        {"2024-07-01 08:15", "yyyy-MM-dd HH:mm", utc(2024, 7, 1, 12, 15)}, // summer time, UTC-4
        {"", "yyyyMMddHHmm", std::nullopt},
        {"2024123010", "yyyyMMddHHmm", std::nullopt},
        {"20240230 1000", "yyyyMMdd HHmm", std::nullopt},
        {"2024-12-30 10:00 extra", "yyyy-MM-dd HH:mm", std::nullopt},
        {"2024-03-10 02:30", "yyyy-MM-dd HH:mm", std::nullopt}, // skipped by the clock change
    };
    for (const auto& c : cases) {
        const auto got = DateTool::date(QString::fromUtf8(c.text), QString::fromLatin1(c.format));
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.text << " -> " << got->toUTC().toString(Qt::ISODate).toStdString();
        }
    }
}

TEST(DateTool, ConvertKeepsTheWallClockAcrossZones)
{
    ScopedTimeZone tz("Europe/Berlin");
    // 09:30:15 in UTC+8 read in UTC is the instant 09:30:15 UTC, eight hours later.
    const QDateTime shanghai(QDate(2024, 5, 6), QTime(9, 30, 15, 250), zone("Asia/Shanghai"));
    const auto moved = DateTool::convert(shanghai, zone("Asia/Shanghai"), zone("UTC"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, utc(2024, 5, 6, 9, 30, 15));
    EXPECT_EQ(shanghai.msecsTo(*moved), 8 * 3600 * 1000 - 250);

    // Same zone: the instant stays (fractions of a second dropped).
    const auto same = DateTool::convert(utc(2024, 1, 1, 0, 0, 7), zone("UTC"), zone("UTC"));
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, utc(2024, 1, 1, 0, 0, 7));

    // A wall-clock time that does not exist in the target zone gives nothing.
    EXPECT_FALSE(DateTool::convert(utc(2024, 3, 10, 2, 30), zone("UTC"), zone("America/New_York")));
    EXPECT_FALSE(DateTool::convert(QDateTime(), zone("UTC"), zone("UTC")));
}

TEST(DateTool, CalendarEdges)
{
    ScopedTimeZone tz("Asia/Tokyo");
    // Last day of a leap February and of a 31-day month, time of day kept.
    EXPECT_EQ(DateTool::endOfMonth(local(2024, 2, 15, 10, 0)), local(2024, 2, 29, 10, 0));
    EXPECT_EQ(DateTool::endOfMonth(local(2023, 2, 15, 10, 0)), local(2023, 2, 28, 10, 0));
    EXPECT_EQ(DateTool::endOfMonth(local(2024, 1, 31, 23, 59)), local(2024, 1, 31, 23, 59));
    EXPECT_EQ(DateTool::startOfMonth(local(2024, 12, 31, 7, 45)), local(2024, 12, 1, 7, 45));

    // Fields are read in the system zone: 2024-12-31 20:00 UTC is already 2025 in Tokyo.
    const QDateTime newYear = utc(2024, 12, 31, 20, 0);
    EXPECT_EQ(DateTool::year(newYear), 2025);
    EXPECT_EQ(DateTool::month(newYear), 1);
    EXPECT_EQ(DateTool::day(newYear), 1);
    EXPECT_EQ(DateTool::hour(newYear), 5);
    EXPECT_EQ(DateTool::minute(newYear), 0);
    EXPECT_EQ(DateTool::weekday(newYear), 4); // a Wednesday
    EXPECT_EQ(DateTool::weekday(local(2024, 6, 2, 12, 0)), 1); // Sunday
    EXPECT_EQ(DateTool::weekday(local(2024, 6, 8, 12, 0)), 7); // Saturday
}

TEST(DateTool, DifferencesTruncateTowardZero)
{
    ScopedTimeZone tz("America/New_York");
    const struct {
        QDateTime from;
        QDateTime to;
        qint64 hours;
        qint64 minutes;
        qint64 days;
    } cases[] = {
        {local(2024, 5, 1, 10, 0), local(2024, 5, 1, 12, 59), 2, 179, 0},
        {local(2024, 5, 1, 12, 59), local(2024, 5, 1, 10, 0), -2, -179, 0},
        {local(2024, 5, 1, 10, 0), local(2024, 5, 1, 10, 0, 59), 0, 0, 0},
        {local(2024, 5, 1, 10, 0), local(2024, 5, 3, 9, 59), 47, 2879, 1},
        {local(2024, 5, 3, 9, 59), local(2024, 5, 1, 10, 0), -47, -2879, -1},
        {local(2024, 5, 1, 10, 0), local(2024, 5, 3, 10, 0), 48, 2880, 2},
        // The spring-forward day has 23 hours but is still one calendar day.
        {local(2024, 3, 9, 12, 0), local(2024, 3, 10, 12, 0), 23, 1380, 1},
        {QDateTime(), local(2024, 3, 10, 12, 0), 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTool::hoursBetween(c.from, c.to), c.hours) << c.from.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(DateTool::minutesBetween(c.from, c.to), c.minutes) << c.from.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(DateTool::daysBetween(c.from, c.to), c.days) << c.from.toString(Qt::ISODate).toStdString();
    }
}

TEST(DateTool, WeekdayNames)
{
    ScopedTimeZone tz("UTC");
    EXPECT_EQ(DateTool::weekdayName(0, false), QString());
    EXPECT_EQ(DateTool::weekdayName(8, true), QString());
    EXPECT_EQ(DateTool::weekdayName(-1, false), QString());
    EXPECT_EQ(DateTool::weekdayName(1, false), l10n::text(QStringLiteral("week_sunday")));
    EXPECT_EQ(DateTool::weekdayName(7, true), l10n::text(QStringLiteral("week_saturday_full")));
    EXPECT_EQ(DateTool::weekdayName(local(2024, 6, 5, 9, 0), true), l10n::text(QStringLiteral("week_wednesday_full")));
    EXPECT_EQ(DateTool::weekdayName(QDateTime(), true), QString());

    // The shipped tables name every day in both languages.
    auto& localizer = l10n::Localizer::shared();
    const QString previous = localizer.language();
    for (const char* language : {"en", "zh-Hans"}) {
        localizer.setLanguage(QString::fromLatin1(language));
        for (int day = 1; day <= 7; ++day)
            for (bool full : {false, true})
                EXPECT_FALSE(DateTool::weekdayName(day, full).startsWith(QStringLiteral("week_")))
                    << language << " " << day << " " << full;
    }
    localizer.setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(DateTool::weekdayName(1, true), QStringLiteral("星期日"));
    localizer.setLanguage(previous);
}

TEST(DateTool, TimeZoneIdentifiers)
{
    const struct {
        const char* id;
        bool known;
    } cases[] = {
        {"Asia/Shanghai", true},
        {"America/Argentina/Buenos_Aires", true},
        {"Asia/Calcutta", true}, // an alias
        {"UTC", true},
        {"Etc/GMT+8", true},
        {"", false},
        {"Nowhere/City", false},
        {"../../../etc/passwd", false},
        {"/etc/localtime", false},
        {"Asia//Shanghai", false},
        {"Asia/Shang hai", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTool::timeZone(QString::fromUtf8(c.id)).has_value(), c.known) << c.id;
    EXPECT_EQ(DateTool::timeZone(QStringLiteral("Asia/Shanghai"))->id(), QByteArray("Asia/Shanghai"));
}
