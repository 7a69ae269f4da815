/*
 * Checks LogManagerHelper against the single norvex::LogManager that the whole process shares.
 * Tests call setup, then look either at the resulting config or at the records read back from the
 * manager's log directory. Configuration and stored records outlive a single test, so the code
 * compares with an earlier state or searches for its own records instead of expecting an empty
 * log.
 */
#include "core/Log.h"
#include "core/LogManagerHelper.h"

#include "NorvexLogger/LogFileReader.h"
#include "NorvexLogger/LogManager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Every record stored by the shared event log so far, parsed.
std::vector<json> storedRecords()
{
    auto& manager = norvex::LogManager::sharedManager();
    const auto config = manager.config();
    std::vector<json> out;
    // The key and IV needed to read the files come from the config, so without one the result is
    // empty.
    if (!config)
        return out;
    for (const auto& day : norvex::LogFileReader::days(manager.logDirectory())) {
        for (const auto& file : norvex::LogFileReader::filesOfDay(manager.logDirectory(), day)) {
            const auto result = norvex::LogFileReader::readFile(file, config->encryptionKey, config->encryptionIV);
            // Records without text are skipped. With exceptions off, text that isn't JSON becomes
            // a discarded value, for which contains() is false, so the searches below pass over
            // it.
            for (const auto& r : result.records)
                if (r.text)
                    out.push_back(json::parse(r.text->toStdString(), nullptr, false));
        }
    }
    return out;
}

} // namespace

TEST(EventLogGlue, WithoutAnApplicationIdentifierTheLogStaysUnconfigured)
{
    // Another test in this process may have configured the log already, so the check is that
    // nothing changed, not that no config exists.
    const auto before = norvex::LogManager::sharedManager().config().has_value();
    std::vector<QString> lines;
    auto d = Log::observeLines([&](int, const QString& line) { lines.push_back(line); });
    LogManagerHelper::setup(QString(), QStringLiteral("DEVICE"), std::nullopt);
    // Ended before the assertions: a failing ASSERT_EQ returns at once, and the observer refers to
    // the local vector.
    d.dispose();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("| Could not find the bundle identifier."))) << lines[0].toStdString();
    EXPECT_EQ(norvex::LogManager::sharedManager().config().has_value(), before);
}

TEST(EventLogGlue, SetupConfiguresTheSharedLog)
{
    const QString device = QStringLiteral("8F14E45F-CEEA-467A-9E0F-2D3B5C7A1B2C");
    LogManagerHelper::setup(QStringLiteral("com.yoq.zuvanortouch"), device, std::nullopt);
    auto config = norvex::LogManager::sharedManager().config();
    ASSERT_TRUE(config.has_value());
    // The library's own key and IV settings, which norvexlog-read uses too.
    EXPECT_EQ(config->encryptionKey, norvex::LogManager::defaultConfig().encryptionKey);
    EXPECT_EQ(config->encryptionIV, norvex::LogManager::defaultConfig().encryptionIV);
    // Equality with the defaults alone would also hold if both keys were empty.
    EXPECT_FALSE(config->encryptionKey.isEmpty());
    EXPECT_EQ(config->serverUrl, QStringLiteral("http://localhost:8989/log/upload"));
    // 5 * 1024 * 1024 bytes.
    EXPECT_EQ(config->logFileMaxSize, 5242880);
    EXPECT_EQ(config->appId, QStringLiteral("com.yoq.zuvanortouch"));
    EXPECT_EQ(config->deviceId, device);
    EXPECT_EQ(config->unionId, device); // no cached user

    // A second setup replaces the user: a given id becomes unionId, while a present but null
    // string falls back to the device, as nullopt does.
    LogManagerHelper::setup(QStringLiteral("com.yoq.zuvanortouch"), device, QStringLiteral("800123"));
    EXPECT_EQ(norvex::LogManager::sharedManager().config()->unionId, QStringLiteral("800123"));
    LogManagerHelper::setup(QStringLiteral("com.yoq.zuvanortouch"), device, QString());
    EXPECT_EQ(norvex::LogManager::sharedManager().config()->unionId, device);
}

TEST(EventLogGlue, ReportsAreStoredWithTypeLoginStateAndNetwork)
{
    LogManagerHelper::setup(QStringLiteral("com.yoq.zuvanortouch"), QStringLiteral("DEV"), std::nullopt);
    LogManagerHelper::setLoginStateProvider([] { return 3; });
    LogManagerHelper::reportEvent(json{{"pageName", "Application"}, {"action", "App_Start"}, {"extInfo", {{"psw", "hunter2"}}}});
    LogManagerHelper::reportRtcRecord(json::array({1, 2})); // not a dictionary: dropped
    LogManagerHelper::reportRtcRecord(json{{"sid", "abc"}});
    logWarning(QStringLiteral("slow reply"));
    // The provider is shared too; clearing it keeps the fixed state 3 from reaching later reports.
    LogManagerHelper::setLoginStateProvider({});

    const auto records = storedRecords();
    // These point into records, which must stay alive and unchanged until the last check.
    const json* appStart = nullptr;
    const json* rtc = nullptr;
    const json* warning = nullptr;
    int arrays = 0;
    for (const auto& r : records) {
        if (r.contains("event") && r["event"].value("action", "") == "App_Start")
            appStart = &r;
        // value() throws on anything but an object, so the type is tested first; an array here
        // must reach the count below instead.
        if (r.contains("xmpp_info") && r["xmpp_info"].is_object() && r["xmpp_info"].value("sid", "") == "abc")
            rtc = &r;
        if (r.contains("xmpp_info") && r["xmpp_info"].is_array())
            ++arrays;
        if (r.contains("http_request_info") && r["http_request_info"].value("message", "") == "slow reply")
            warning = &r;
    }
    ASSERT_NE(appStart, nullptr);
    EXPECT_EQ((*appStart)["loginstate"], 3);
    EXPECT_TRUE((*appStart)["network"].is_string());
    // The password is masked in the stored record, even though it sits nested inside extInfo.
    EXPECT_EQ((*appStart)["event"]["extInfo"]["psw"], "***");
    ASSERT_NE(rtc, nullptr);
    EXPECT_EQ(arrays, 0);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ((*warning)["http_request_info"]["level"], "warn");
}
