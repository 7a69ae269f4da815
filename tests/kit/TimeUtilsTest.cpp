/*
 * Checks how TimeUtils turns a zone identifier into a label, a sort order and a list for choosing
 * from. The results depend on state shared by the whole process: the wall time of the ManualClock,
 * the language in Settings and in the Localizer, and the default locales. The fixture therefore
 * pins the time and language before each test and puts the language and Qt locale back afterwards.
 * Tables cover single zones, and the later tests cover the full list, its sorting and the
 * insertion of a chosen zone.
 */
#include "kit/TimeUtils.h"
#include "kit/TimezoneModel.h"

#include "core/Settings.h"
#include "l10n/Localizer.h"
#include "support/ManualClock.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <clocale>
#include <string>

using testsupport::u;

namespace {

// The trailing Z in the strings makes Qt read them as UTC, so the instants do not depend on the
// zone of the machine running the tests.
QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// One instant on each side of the daylight-saving changes, so the same zone can be checked with
// both of its offsets.
const char* const kWinter = "2024-01-15T12:00:00Z";
const char* const kSummer = "2024-07-15T12:00:00Z";

class TimeUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.setWallTime(utc(kWinter));
        useLanguage("en");
    }
    void TearDown() override
    {
        useLanguage("en");
        // Must follow useLanguage, which writes a language into Settings; the other way round,
        // "en" would stay set for later tests.
        Settings::setCurrentLanguage(std::nullopt);
        QLocale::setDefault(QLocale::c());
    }
    static void useLanguage(const char* language)
    {
        // Both places are set because they can disagree: the setting may be absent while the
        // Localizer still has a language, a state one test below builds on purpose.
        Settings::setCurrentLanguage(QString::fromLatin1(language));
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
    }

    // TimeUtils is not handed this clock, yet its results follow the wall time set here, so the
    // clock acts on the whole process while the fixture lives.
    testsupport::ManualClock clock;
};

} // namespace

TEST_F(TimeUtilsTest, HeadsAndOrdersFollowTheOffset)
{
    // The order is the head read as hours.minutes and not as decimal hours: +05:30 gives 5.3 and
    // +05:45 gives 5.45. The sign covers the minutes too, so -03:30 gives -3.3. Minutes stay below
    // 60, so these numbers still sort as the offsets do. Chatham lies in the southern hemisphere
    // and has its daylight saving in January, hence 13:45.
    const struct {
        const char* id;
        const char* instant;
        const char* head;
        float order;
    } cases[] = {
        {"Asia/Shanghai", kWinter, "(GMT+08:00)", 8.0f},
        {"Asia/Kolkata", kWinter, "(GMT+05:30)", 5.3f},
        {"Asia/Kathmandu", kWinter, "(GMT+05:45)", 5.45f},
        {"Europe/London", kWinter, "(GMT+00:00)", 0.0f},
        {"Europe/Berlin", kWinter, "(GMT+01:00)", 1.0f},
        {"Europe/Berlin", kSummer, "(GMT+02:00)", 2.0f}, // daylight saving
        {"America/New_York", kWinter, "(GMT-05:00)", -5.0f}, // two-digit hours west of GMT too
        {"America/St_Johns", kWinter, "(GMT-03:30)", -3.3f},
        {"America/St_Johns", kSummer, "(GMT-02:30)", -2.3f},
        {"Pacific/Honolulu", kWinter, "(GMT-10:00)", -10.0f},
        {"Pacific/Chatham", kWinter, "(GMT+13:45)", 13.45f},
    };
    for (const auto& c : cases) {
        clock.setWallTime(utc(c.instant));
        const auto info = TimeUtils::timezoneInfo(QString::fromLatin1(c.id));
        // The added space makes sure that the head ends there and nothing more follows the offset.
        EXPECT_TRUE(info.label.startsWith(QString::fromLatin1(c.head) + QLatin1Char(' '))) << c.id << " " << c.instant
                                                                                         << ": " << info.label.toStdString();
        EXPECT_EQ(info.identifier, QString::fromLatin1(c.id));
        // An exact float comparison: the order must be the very float the literal gives, not the
        // result of a sum that is slightly off.
        EXPECT_EQ(info.order, c.order) << c.id << " " << c.instant;
    }
}

TEST_F(TimeUtilsTest, LabelsInTheDisplayLanguage)
{
    // A label is the offset head, the zone's name, a dash and the city. The offset follows the
    // instant while the name does not, so Berlin in July shows +02:00 beside a standard-time name.
    // In Etc/GMT-5 the sign is reversed by the tz database's convention, so that zone is five
    // hours ahead of GMT.
    const struct {
        const char* language;
        const char* id;
        const char* instant;
        const char* label;
    } cases[] = {
        {"en", "Asia/Shanghai", kWinter, "(GMT+08:00) China Standard Time - Shanghai"},
        // The standard-time name also in summer.
        {"en", "Europe/Berlin", kSummer, "(GMT+02:00) Central European Standard Time - Berlin"},
        {"en", "America/St_Johns", kWinter, "(GMT-03:30) Newfoundland Standard Time - St. John’s"},
        {"zh-Hans", "Asia/Shanghai", kWinter, "(GMT+08:00) 中国标准时间 - 上海"},
        {"zh-Hans", "Europe/Berlin", kWinter, "(GMT+01:00) 中欧标准时间 - 柏林"},
        // No proper name for the zone: the city and the word for time.
        {"en", "Asia/Amman", kWinter, "(GMT+03:00) Amman Time - Amman"},
        {"zh-Hans", "Asia/Urumqi", kWinter, "(GMT+06:00) 乌鲁木齐时间 - 乌鲁木齐"},
        // No city text either: the identifier stands for it.
        {"en", "Etc/GMT-5", kWinter, "(GMT+05:00) Etc/GMT-5 Time - Etc/GMT-5"},
        // The system zone of many machines, and an alias taking its zone's city.
        {"en", "Etc/UTC", kWinter, "(GMT+00:00) Coordinated Universal Time - UTC"},
        {"en", "Asia/Calcutta", kWinter, "(GMT+05:30) India Standard Time - Kolkata"},
    };
    for (const auto& c : cases) {
        useLanguage(c.language);
        clock.setWallTime(utc(c.instant));
        EXPECT_EQ(TimeUtils::timezoneInfo(QString::fromLatin1(c.id)).label, u(c.label)) << c.language << " " << c.id << " " << TimeUtils::timezoneInfo(QString::fromLatin1(c.id)).label.toStdString();
    }
}

TEST_F(TimeUtilsTest, ALabelNeverMixesTwoLanguages)
{
    // The language chosen on an earlier run, with no setting of this run:
    // names and cities both follow it.
    Settings::setCurrentLanguage(std::nullopt);
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(TimeUtils::timezoneInfo(u("Asia/Shanghai")).label, u("(GMT+08:00) 中国标准时间 - 上海"));

    // A language without city names gives an English label throughout.
    useLanguage("ja");
    EXPECT_EQ(TimeUtils::timezoneInfo(u("Asia/Tokyo")).label, u("(GMT+09:00) Japan Standard Time - Tokyo"));
    EXPECT_EQ(TimeUtils::timezoneInfo(u("Asia/Amman")).label, u("(GMT+03:00) Amman Time - Amman"));
}

TEST_F(TimeUtilsTest, UnknownOrAbsentIdentifierGivesTheDevicesZone)
{
    // Taken from the machine at run time, so the test holds wherever it runs. All three inputs
    // must report this identifier and not the one passed in.
    const QString system = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const auto expected = TimeUtils::timezoneInfo(system);
    for (const std::optional<QString>& id : {std::optional<QString>(), std::optional<QString>(QString()),
                                             std::optional<QString>(u("Mars/Olympus_Mons"))}) {
        const auto info = TimeUtils::timezoneInfo(id);
        EXPECT_EQ(info.identifier, system);
        EXPECT_EQ(info.label, expected.label);
        EXPECT_EQ(info.order, expected.order);
    }
}

TEST_F(TimeUtilsTest, AllTimezonesSortedByOffsetKeepingThePlatformOrder)
{
    const auto zones = TimeUtils::allTimezones();
    ASSERT_GT(zones.size(), 300);

    // Zones of equal order must keep the sequence in which Qt lists them, so positions in this
    // list settle the ties below.
    QStringList platform;
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds())
        platform << QString::fromUtf8(id);

    // Matches identifiers that are just an offset, such as UTC+05:30, which Qt can list beside the
    // real zones. Plain "UTC" does not match and may appear.
    static const QRegularExpression madeUp(QStringLiteral("^UTC[+-]\\d\\d:\\d\\d$"));
    qsizetype stJohns = -1, buenosAires = -1, kolkata = -1, kathmandu = -1;
    for (qsizetype i = 0; i < zones.size(); ++i) {
        const TimezoneModel& z = *zones[i];
        // Both are optional and are dereferenced below, so a missing one has to stop the test
        // here.
        ASSERT_TRUE(z.timezoneIdString && z.timezoneString);
        EXPECT_FALSE(z.isSelected);
        EXPECT_FALSE(madeUp.match(*z.timezoneIdString).hasMatch()) << z.timezoneIdString->toStdString();
        EXPECT_EQ(*z.timezoneString, TimeUtils::timezoneInfo(z.timezoneIdString).label);
        if (i > 0) {
            const TimezoneModel& before = *zones[i - 1];
            ASSERT_LE(before.order, z.order) << i;
            if (before.order == z.order) {
                // Holds only if the sort is stable, or breaks ties by the platform's position.
                EXPECT_LT(platform.indexOf(*before.timezoneIdString), platform.indexOf(*z.timezoneIdString));
            }
        }
        const QString& id = *z.timezoneIdString;
        if (id == u("America/St_Johns"))
            stJohns = i;
        else if (id == u("America/Argentina/Buenos_Aires"))
            buenosAires = i;
        else if (id == u("Asia/Kolkata"))
            kolkata = i;
        else if (id == u("Asia/Kathmandu"))
            kathmandu = i;
    }
    // -1 still means not found, and it would pass the comparisons below by being smaller.
    ASSERT_TRUE(stJohns >= 0 && buenosAires >= 0 && kolkata >= 0 && kathmandu >= 0);
    EXPECT_LT(stJohns, buenosAires);  // -3.3 before -3.0
    EXPECT_LT(kolkata, kathmandu);    // 5.3 before 5.45
}

TEST_F(TimeUtilsTest, OrdersDoNotDependOnTheUserLocale)
{
    const auto before = TimeUtils::allTimezones();
    // German writes a decimal comma. An order that went through text could then lose its fraction:
    // reading "5.45" under such a locale may stop at 5.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A null argument only asks for the current locale. The name is copied because a later
    // setlocale call may overwrite the returned text.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // when installed
    const auto after = TimeUtils::allTimezones();
    const float kathmandu = TimeUtils::timezoneInfo(u("Asia/Kathmandu")).order;
    // Restored before the first assertion, since a failed ASSERT leaves the test at once and
    // TearDown resets only the Qt locale.
    std::setlocale(LC_NUMERIC, previous.c_str());

    EXPECT_EQ(kathmandu, 5.45f);
    ASSERT_EQ(before.size(), after.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i]->timezoneIdString, after[i]->timezoneIdString);
        EXPECT_EQ(before[i]->order, after[i]->order);
    }
}

TEST_F(TimeUtilsTest, AliasesNameTheirZoneAndTheListAlwaysHoldsTheChosenOne)
{
    EXPECT_TRUE(TimeUtils::isSameZone(u("Etc/UTC"), u("UTC")));
    EXPECT_TRUE(TimeUtils::isSameZone(u("Asia/Calcutta"), u("Asia/Kolkata")));
    // An identifier that the database does not know still equals itself, whereas two absent ones
    // are not the same zone.
    EXPECT_TRUE(TimeUtils::isSameZone(u("Mars/Olympus_Mons"), u("Mars/Olympus_Mons")));
    EXPECT_FALSE(TimeUtils::isSameZone(u("Asia/Shanghai"), u("Asia/Tokyo")));
    EXPECT_FALSE(TimeUtils::isSameZone(std::nullopt, std::nullopt));
    EXPECT_FALSE(TimeUtils::isSameZone(QString(), QString()));

    const auto zones = TimeUtils::allTimezones();
    const auto model = [](const char* id) {
        // The order of 0 is deliberately wrong for Kolkata: withZone has to work out the place
        // from the zone's offset and not from this value.
        return std::make_shared<TimezoneModel>(u(id), u(id), 0);
    };
    const auto indexOf = [](const QList<std::shared_ptr<TimezoneModel>>& list, const char* id) {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i]->timezoneIdString == u(id))
                return i;
        // Typed as qsizetype because every return in a lambda without a declared return type must
        // have the same type.
        return qsizetype(-1);
    };
    // Listed under another of its names: the list stays as it is.
    EXPECT_EQ(TimeUtils::withZone(zones, model("Etc/UTC")).size(), zones.size());
    // Not listed under any name: put where its offset sorts it.
    QList<std::shared_ptr<TimezoneModel>> without;
    // Drops every alias too. If Asia/Calcutta stayed, withZone would count the zone as listed and
    // add nothing.
    for (const auto& z : zones)
        if (!TimeUtils::isSameZone(z->timezoneIdString, u("Asia/Kolkata")))
            without.append(z);
    const auto with = TimeUtils::withZone(without, model("Asia/Kolkata"));
    ASSERT_EQ(with.size(), without.size() + 1);
    const qsizetype at = indexOf(with, "Asia/Kolkata");
    // Rules out both -1 for not found and 0, so the neighbour at - 1 exists.
    ASSERT_GT(at, 0);
    // The new zone goes after those of equal order: the one before may also be 5.3, the one after
    // must be greater.
    EXPECT_LE(with[at - 1]->order, 5.3f);
    EXPECT_GT(with[at + 1]->order, 5.3f);
    // A zone the database does not know comes first.
    EXPECT_EQ(indexOf(TimeUtils::withZone(zones, model("Mars/Olympus_Mons")), "Mars/Olympus_Mons"), 0);
}
