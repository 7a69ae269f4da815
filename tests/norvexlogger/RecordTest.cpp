#include "LoggerFixture.h"

#include "NorvexLogger/LogEvent.h"

#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

nlohmann::json parse(const norvex::LogFileReader::Record& r)
{
    if (!r.text)
        return nullptr;
    return nlohmann::json::parse(r.text->toStdString(), nullptr, false);
}

// Sets TZ for the scope, restoring the previous value afterwards.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz()
    {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

} // namespace

using RecordTest = LoggerFixture;

TEST_F(RecordTest, DetailsGoUnderTheKeyOfTheEventType)
{
    const std::pair<qint64, const char*> cases[] = {
        {-1, "event"}, {0, "event"}, {1, "event"}, {2, "event"}, {3, "code_log_info"}, {4, "http_request_info"},
        {5, "12358_info"}, {6, "xmpp_info"}, {7, "event"}, {1000, "event"},
    };
    manager_->initial(configWithKey(kKey));
    for (const auto& [type, key] : cases)
        log(type, {{"message", "type " + std::to_string(type)}, {"line", "42"}}, qint32(type) + 10);

    const auto records = readDay(QStringLiteral("2024-05-17"), kKey);
    ASSERT_EQ(records.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const auto& [type, key] = cases[i];
        SCOPED_TRACE(type);
        EXPECT_EQ(records[i].type, type);
        const auto record = parse(records[i]);
        ASSERT_TRUE(record.is_object());
        EXPECT_EQ(record.size(), 4u);
        EXPECT_EQ(record.at("timestamp"), "2024-05-17 10:00:00.000");
        EXPECT_EQ(record.at("network"), "Reachable via WiFi");
        ASSERT_TRUE(record.at("loginstate").is_number_integer());
        EXPECT_EQ(record.at("loginstate"), type + 10);
        ASSERT_TRUE(record.contains(key));
        EXPECT_EQ(record.at(key).at("message"), "type " + std::to_string(type));
    }
}

TEST_F(RecordTest, TimestampAndDayAreUtcPlus8WhateverTheZone)
{
    manager_->initial(configWithKey(kKey));
    // 2024-02-29 16:30:05.123 UTC is already 1 March in UTC+8.
    const qint64 ms = QDateTime(QDate(2024, 2, 29), QTime(16, 30, 5, 123), QTimeZone::utc()).toMSecsSinceEpoch();
    for (const char* tz : {"America/New_York", "Asia/Kolkata", "Pacific/Kiritimati", "UTC"}) {
        SCOPED_TRACE(tz);
        ScopedTz scoped(tz);
        // The clock may hand out local or UTC times.
        setNow(QDateTime::fromMSecsSinceEpoch(ms));
        log(2, {{"pageName", "home"}});
        setNow(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
        log(2, {{"pageName", "home"}});
    }

    EXPECT_TRUE(filesOfDay(QStringLiteral("2024-02-29")).isEmpty());
    const auto records = readDay(QStringLiteral("2024-03-01"), kKey);
    ASSERT_EQ(records.size(), 8);
    for (const auto& r : records)
        EXPECT_EQ(parse(r).at("timestamp"), "2024-03-01 00:30:05.123");
}

TEST_F(RecordTest, MultiLineRecordsReadBackWhole)
{
    manager_->initial(configWithKey(kKey));
    const nlohmann::json details = {
        {"message", "first line\nsecond line\r\n\tthird 第三行 \"quoted\" {}[]"},
        {"nested", {{"list", {1, 2.5, true, nullptr, "x"}}, {"empty", nlohmann::json::object()}}},
    };
    log(3, details);
    log(6, {{"message", ""}});

    const auto records = readDay(QStringLiteral("2024-05-17"), kKey);
    ASSERT_EQ(records.size(), 2);
    ASSERT_TRUE(records[0].text.has_value());
    EXPECT_GT(records[0].text->count('\n'), 3) << "records are pretty-printed";
    EXPECT_EQ(parse(records[0]).at("code_log_info"), details);
    EXPECT_EQ(parse(records[1]).at("xmpp_info").at("message"), "");
}

TEST_F(RecordTest, DetailsThatCannotBeWrittenGiveARecordWithoutText)
{
    manager_->initial(configWithKey(kKey));
    log(4, {{"url", "http://host/a"}});
    log(4, {{"response_body", std::string("\xff\xfe not utf-8")}});
    log(2, {{"after", true}});

    const auto records = readDay(QStringLiteral("2024-05-17"), kKey);
    ASSERT_EQ(records.size(), 3);
    EXPECT_TRUE(records[0].text.has_value());
    EXPECT_EQ(records[1].type, 4);
    EXPECT_FALSE(records[1].text.has_value());
    EXPECT_EQ(parse(records[2]).at("event").at("after"), true);
}
