// The date and time rules of the cloud-meeting form: the default span of a
// new booking, typing into an "HH:mm" field and the time checks of the submit.

#include "booking/BookTime.h"

#include "l10n/Localizer.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

// Gives a Shanghai time with its zone attached, so the instant is the same whatever zone the
// machine is in.
QDateTime shanghaiAt(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone("Asia/Shanghai"));
}

} // namespace

// The start is the first full or half hour strictly after now, and the end is 30 minutes later. A
// time already on the half hour moves on: 10:30 gives 11:00 to 11:30.
TEST(BookTime, DefaultSpanIsTheNextHalfHour)
{
    testsupport::ScopedTimeZone zone("Asia/Shanghai");
    const QDate today(2026, 3, 9);
    const QDate tomorrow(2026, 3, 10);
    struct Case {
        int h, m;
        const char* start;
        const char* end;
        QDate startDate, endDate;
    };
    // The last rows cross midnight, where each date has to follow its own time. 23:10 gives 23:30
    // today to 00:00 tomorrow, while 23:30 moves both ends to tomorrow.
    const Case cases[] = {
        {10, 10, "10:30", "11:00", today, today},     {10, 30, "11:00", "11:30", today, today},
        {10, 45, "11:00", "11:30", today, today},     {9, 5, "09:30", "10:00", today, today},
        {0, 0, "00:30", "01:00", today, today},       {22, 40, "23:00", "23:30", today, today},
        {23, 10, "23:30", "00:00", today, tomorrow},  {23, 30, "00:00", "00:30", tomorrow, tomorrow},
        {23, 45, "00:00", "00:30", tomorrow, tomorrow},
    };
    for (const Case& c : cases) {
        const auto span = book_time::defaultSpan(shanghaiAt(2026, 3, 9, c.h, c.m));
        EXPECT_EQ(span.startTime, QLatin1String(c.start)) << c.h << ":" << c.m;
        EXPECT_EQ(span.endTime, QLatin1String(c.end)) << c.h << ":" << c.m;
        EXPECT_EQ(span.startDate, c.startDate) << c.h << ":" << c.m;
        EXPECT_EQ(span.endDate, c.endDate) << c.h << ":" << c.m;
    }
}

TEST(BookTime, NextDayIsACalendarDayAcrossDaylightSaving)
{
    // 27 October 2024 in Berlin has 25 hours: 86400 s after its midnight is
    // still the same day.
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    // 23:40 rounds up to 00:00, so the span starts on the 27th, the long day itself. Stepping on
    // from there has to reach the 28th.
    const auto span = book_time::defaultSpan(QDateTime(QDate(2024, 10, 26), QTime(23, 40)));
    EXPECT_EQ(span.startDate, QDate(2024, 10, 27));
    EXPECT_EQ(book_time::nextDay(QDate(2024, 10, 27)), QDate(2024, 10, 28));
}

TEST(BookTime, DateTextHasTheWeekday)
{
    // The language is shared by the process, so it is set here and not taken from whichever test
    // ran before.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    // Monday and Sunday are the two ends of Qt's week, days 1 and 7, where a lookup that is off by
    // one would show. The expected name comes from the localizer, so rewording a translation
    // doesn't break the test.
    EXPECT_EQ(book_time::dateText(QDate(2024, 12, 30)),
              QStringLiteral("2024-12-30 ") + l10n::text(QStringLiteral("week_monday")));
    EXPECT_EQ(book_time::dateText(QDate(2024, 12, 29)),
              QStringLiteral("2024-12-29 ") + l10n::text(QStringLiteral("week_sunday")));
}

TEST(BookTime, TypingFollowsTheFieldRules)
{
    // Location and length give the range being replaced, as in a text field's edit callback. An
    // expected text of nullopt means that the field keeps its text, and a caret of nullopt that
    // the caret isn't moved either.
    struct Case {
        const char* text;
        int location, length;
        std::optional<QString> replacement;
        std::optional<QString> expected;
        std::optional<int> caret;
    };
    // An empty replacement deletes the range. It differs from a missing one, nullopt, which is
    // refused.
    const QString none;
    // An edit stays within its own pair, which keeps two digits. Typing 9 after 47 drops the 4 and
    // makes 79, so 00; typing 7 after 40 makes 07. Deleting the 7 of 47 leaves 4, padded to 04.
    // For hours, 5 after 12 makes 25, so 00, while 3 makes 23.
    const Case cases[] = {
        // Minutes: the typed digit follows the last one; above 59 is 00.
        {"10:47", 5, 0, QStringLiteral("9"), QStringLiteral("10:00"), 5},
        {"10:40", 5, 0, QStringLiteral("7"), QStringLiteral("10:07"), 5},
        {"10:40", 4, 0, QStringLiteral("3"), QStringLiteral("10:30"), 5},
        {"10:47", 4, 1, none, QStringLiteral("10:04"), 5},
        {"10:47", 3, 1, none, QStringLiteral("10:07"), 4},
        // Hours: above 23 is 00.
        {"12:00", 2, 0, QStringLiteral("5"), QStringLiteral("00:00"), 2},
        {"12:00", 2, 0, QStringLiteral("3"), QStringLiteral("23:00"), 2},
        {"12:30", 1, 1, none, QStringLiteral("01:30"), 2},
        {"12:30", 0, 1, none, QStringLiteral("02:30"), 1},
        {"12:30", 1, 0, QStringLiteral("0"), QStringLiteral("02:30"), 2},
        // Moves only.
        {"12:30", 0, 2, QStringLiteral("5"), std::nullopt, 5},
        {"12:30", 0, 5, none, std::nullopt, 5},
        {"12:30", 3, 0, QStringLiteral("5"), std::nullopt, 5},
        {"12:30", 2, 1, none, std::nullopt, 5},
        {"12:30", 0, 0, QStringLiteral("5"), std::nullopt, 2},
        // Refused.
        {"12:30", 5, 0, QStringLiteral("a"), std::nullopt, std::nullopt},
        {"12:30", 5, 0, std::nullopt, std::nullopt, std::nullopt},
        {"12:30", 5, 0, QStringLiteral("12"), std::nullopt, std::nullopt},
        {"12:30", 4, 1, QStringLiteral("x"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto edit = book_time::applyTimeEdit(QLatin1String(c.text), c.location, c.length, c.replacement);
        // Text and caret are compared as optionals, so a row that expects no change fails if the
        // same text is handed back as an edit.
        EXPECT_EQ(edit.text, c.expected) << c.text << " at " << c.location << "," << c.length;
        EXPECT_EQ(edit.caret, c.caret) << c.text << " at " << c.location << "," << c.length;
    }
}

TEST(BookTime, SpanChecksInOrder)
{
    testsupport::ScopedTimeZone zone("Asia/Shanghai");
    // The current time is passed into the check, so the results don't depend on the day of the
    // run.
    const QDateTime now = shanghaiAt(2026, 3, 9, 10, 0);
    const QDate day(2026, 3, 10);
    const QDate next(2026, 3, 11);
    struct Case {
        QDate startDate;
        const char* startTime;
        QDate endDate;
        const char* endTime;
        const char* zone;
        // The name of the message for a refused span, or an empty text when it is accepted.
        const char* error;
    };
    // A span has to be shorter than 24 hours: ending at 09:59 the next day passes and at 10:00
    // gives date_tips1, as do unreadable times. An end not after the start gives date_tips2. A
    // start not after now gives date_tips3, and exactly 10:00 is already too late. An unknown zone
    // name isn't refused in itself.
    const Case cases[] = {
        {day, "10:00", day, "11:00", "Asia/Shanghai", ""},
        {day, "10:00", next, "09:59", "Asia/Shanghai", ""},
        {day, "10:00", next, "10:00", "Asia/Shanghai", "date_tips1"},
        {day, "1x:00", day, "11:00", "Asia/Shanghai", "date_tips1"},
        {day, "10:00", day, "", "Asia/Shanghai", "date_tips1"},
        {day, "10:00", day, "10:00", "Asia/Shanghai", "date_tips2"},
        {day, "11:00", day, "10:30", "Asia/Shanghai", "date_tips2"},
        // 10:30 today is half an hour ahead here but half an hour past in Tokyo.
        {QDate(2026, 3, 9), "10:30", QDate(2026, 3, 9), "11:00", "Asia/Shanghai", ""},
        {QDate(2026, 3, 9), "10:30", QDate(2026, 3, 9), "11:00", "Asia/Tokyo", "date_tips3"},
        {QDate(2026, 3, 9), "10:00", QDate(2026, 3, 9), "11:00", "", "date_tips3"},
        {QDate(2026, 3, 9), "10:30", QDate(2026, 3, 9), "11:00", "Not/AZone", ""},
    };
    for (const Case& c : cases) {
        const auto check = book_time::checkSpan(c.startDate, QLatin1String(c.startTime), c.endDate,
                                                QLatin1String(c.endTime), QLatin1String(c.zone), now);
        EXPECT_EQ(check.error, QLatin1String(c.error)) << c.startTime << "-" << c.endTime << " " << c.zone;
    }
    // An accepted span also carries both ends as year, month, day, hour and minute without
    // separators, so 14:30 on 9 March becomes 202603091430.
    const auto accepted = book_time::checkSpan(QDate(2026, 3, 9), QStringLiteral("14:30"), QDate(2026, 3, 9),
                                               QStringLiteral("15:00"), QStringLiteral("Asia/Shanghai"), now);
    EXPECT_EQ(accepted.startT, QStringLiteral("202603091430"));
    EXPECT_EQ(accepted.endT, QStringLiteral("202603091500"));
}
