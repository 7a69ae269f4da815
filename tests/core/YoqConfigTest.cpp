/*
 * Tests decoding, encoding and use of a configuration document with three optional parts:
 * switches, system texts and server addresses. Decoding is strict about types but tolerates
 * missing, null and unknown members, and a single wrong type rejects the whole document. The reply
 * tests add the envelope whose "data" member holds the document and check when a failure is
 * logged. The remaining tests derive a push socket address and a share link from individual texts,
 * both of which may be absent.
 */
#include "core/Log.h"
#include "core/YoqConfig.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// These are the literal JSON member names, so their spelling and case must match the document. The
// fully populated test document is built from this list and the next one.
const char* const kSysConfigKeys[] = {
    "page_contact", "url_shared_list", "api_qry_roombook_schedule", "api_qry_roombook_schedule_v2",
    "company_website", "api_qry_device_roombook", "api_roombook_del", "api_exit_roombook", "default_coturn",
    "company_customer_phone", "url_protocol_privacy", "callstats_report_cycle", "url_protocol_agreement",
    "api_set_myIf", "api_qry_roombook", "ver", "api_qry_myIf", "default_kms", "api_qry_welcome_template",
    "url_app_down", "control_ps_p2p", "api_quit_addrbook", "api_roombook_set", "api_share_apply",
    "device_offline_monitor", "control_ps_confere", "callstats_report_level", "api_join_addrbook",
    "api_qry_myIfBatch", "url_room_share", "url_summary", "yoq_ntp_server", "app_resource", "api_get_addrbook",
    "api_qry_myIf_v2", "api_qry_avcfg", "api_qry_sync_cnf_log", "api_del_sync_cnf_log", "api_qry_cnf_details",
    "api_qry_scan_login_pc",
};

const char* const kServerUrlKeys[] = {
    "page_invoice_print", "url_data_report", "url_turn_report", "server_system_configure", "page_app_download",
    "url_delay_check", "url_upgrade", "url_turn_check", "url_delay_save", "page_pay_apply", "api_getGoods",
    "url_res_img", "server_common",
};

// A document with every key, each holding a text of its own.
json fullDocument()
{
    // Each value repeats its part and key, such as "sys:ver" or "srv:url_upgrade", so a member
    // filled from the wrong key or the wrong part shows up in a comparison.
    json sys = json::object();
    for (const char* key : kSysConfigKeys)
        sys[key] = std::string("sys:") + key;
    json server = json::object();
    for (const char* key : kServerUrlKeys)
        server[key] = std::string("srv:") + key;
    // One switch is true and the other false, so the round trip also shows that a false is written
    // out and not dropped as if it were absent.
    return json{{"bizSwitchCfg", {{"memberInfo", true}, {"callQuality", false}}},
                {"sys_config", sys},
                {"server_url", server}};
}

} // namespace

TEST(YoqConfig, EveryKeyRoundTripsUnderItsOwnName)
{
    // The counts are fixed at compile time, so a key added to or lost from a list stops the build
    // until the number here is changed too.
    static_assert(std::size(kSysConfigKeys) == 40);
    static_assert(std::size(kServerUrlKeys) == 13);
    const json doc = fullDocument();
    const auto config = YoqConfig::decode(doc);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->encode(), doc);
    // Two members swapped in both decoding and encoding would still round-trip, so some with
    // similar names are also checked directly.
    EXPECT_EQ(config->sys_config->control_ps_confere, QStringLiteral("sys:control_ps_confere"));
    EXPECT_EQ(config->sys_config->api_qry_avcfg, QStringLiteral("sys:api_qry_avcfg"));
    EXPECT_EQ(config->server_url->url_data_report, QStringLiteral("srv:url_data_report"));
    EXPECT_EQ(config->server_url->url_res_img, QStringLiteral("srv:url_res_img"));
    EXPECT_EQ(config->bizSwitchCfg->memberInfo, true);
    EXPECT_EQ(config->bizSwitchCfg->callQuality, false);
}

TEST(YoqConfig, DecodeTable)
{
    // A row that decodes may lack parts, hold nulls or carry unknown members. One value of the
    // wrong type is enough to refuse everything: the number 30 in sys_config fails the document
    // although "ver" beside it is fine.
    const struct {
        const char* name;
        json data;
        bool decodes;
    } cases[] = {
        {"empty document", json::object(), true},
        {"null parts", {{"sys_config", nullptr}, {"server_url", nullptr}, {"bizSwitchCfg", nullptr}}, true},
        {"null and empty values", {{"sys_config", {{"ver", nullptr}, {"url_room_share", ""}}}}, true},
        {"unknown members everywhere",
         {{"extra", 1}, {"bizSwitchCfg", {{"memberInfo", true}, {"newSwitch", "x"}}}, {"server_url", {{"other", 5}}}},
         true},
        {"number in sys_config", {{"sys_config", {{"ver", "1"}, {"callstats_report_cycle", 30}}}}, false},
        {"Boolean in server_url", {{"server_url", {{"url_data_report", true}}}}, false},
        {"text for a switch", {{"bizSwitchCfg", {{"callQuality", "true"}}}}, false},
        {"number for a switch", {{"bizSwitchCfg", {{"memberInfo", 1}}}}, false},
        {"array for a part", {{"server_url", json::array()}}, false},
        {"text for a part", {{"sys_config", "none"}}, false},
        {"object for a text", {{"sys_config", {{"ver", json::object()}}}}, false},
        {"not an object", json::array(), false},
    };
    for (const auto& c : cases) {
        // The text is new for each row because it has to be empty exactly when decoding succeeds;
        // a message left from an earlier row would spoil the check.
        QString error;
        const auto config = YoqConfig::decode(c.data, &error);
        EXPECT_EQ(config.has_value(), c.decodes) << c.name;
        EXPECT_EQ(error.isEmpty(), c.decodes) << c.name << ": " << error.toStdString();
    }

    // Null and missing are both absent; "" stays an empty text; encoding leaves absent keys out.
    const auto config = YoqConfig::decode(cases[2].data);
    ASSERT_TRUE(config);
    EXPECT_FALSE(config->sys_config->ver);
    // Comparing an optional with a plain QString succeeds only if a value is present, so this
    // separates an empty text from an absent one.
    EXPECT_EQ(config->sys_config->url_room_share, QString());
    EXPECT_FALSE(config->server_url);
    // The input also had "ver" as null. Encoding omits it, so a decoded document needn't encode
    // back to the same JSON.
    EXPECT_EQ(config->encode(), (json{{"sys_config", {{"url_room_share", ""}}}}));
    EXPECT_EQ(YoqConfig{}.encode(), json::object());
}

TEST(YoqConfig, ConfigReplyKeepsThePreviousDocumentUnlessDataDecodes)
{
    testsupport::LogLines lines;
    // A config comes back only if "data" is an object that decodes. A reply without such an object
    // is passed over quietly, while an object with a wrong type inside also gives nothing but is
    // logged as an error.
    const struct {
        const char* name;
        json reply;
        bool replaced;
        bool logged;
    } cases[] = {
        {"full", {{"code", 0}, {"data", fullDocument()}}, true, false},
        {"empty data", {{"data", json::object()}}, true, false},
        {"no data", {{"code", 0}}, false, false},
        {"data null", {{"data", nullptr}}, false, false},
        {"data is an array", {{"data", json::array({1})}}, false, false},
        {"reply is an array", json::array(), false, false},
        {"wrong type inside", {{"data", {{"sys_config", {{"callstats_report_cycle", 30}}}}}}, false, true},
    };
    for (const auto& c : cases) {
        // The collected lines are cleared for each row, so the expected count of 1 or 0 belongs to
        // that row alone.
        lines.clear();
        testing::internal::CaptureStdout();
        const auto config = YoqConfig::fromConfigReply(c.reply);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(config.has_value(), c.replaced) << c.name;
        EXPECT_EQ(lines.count(Log::error, QStringLiteral("YoqConfig配置信息获取失败")), c.logged ? 1 : 0) << c.name;
        if (c.logged) {
            // The output must name the offending key, so that the log tells which member had the
            // wrong type.
            EXPECT_NE(out.find("callstats_report_cycle"), std::string::npos) << out;
        }
    }
    // An empty "data" is a document with nothing in it: no push socket, no share link.
    const auto empty = YoqConfig::fromConfigReply(json{{"data", json::object()}});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, YoqConfig{});
    EXPECT_FALSE(empty->pushSocketAddress());
    EXPECT_FALSE(empty->shareLink(QStringLiteral("abc")));
}

TEST(YoqConfig, PushSocketAddress)
{
    const struct {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"push.example.test:8899", "push.example.test", 8899},
        {"10.0.0.5:1", "10.0.0.5", 1},
        {"10.0.0.5:65535", "10.0.0.5", 65535},
        {":host::7000:", "host", 7000}, // empty pieces dropped
        {"host:7000:tail", "host", 7000},
        {"host", nullptr, 0},
        {"host:", nullptr, 0},
        {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"host:99999999999999999999", nullptr, 0},
        {"host:80a", nullptr, 0},
        {"host:-80", nullptr, 0},
        {"host: 80", nullptr, 0},
        {"tcp://host:80", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto address = YoqConfig::parsePushSocketAddress(QString::fromUtf8(c.text));
        // A mismatch ends the test here, so a row with a null host does not go on to the
        // comparisons below.
        ASSERT_EQ(address.has_value(), c.host != nullptr) << c.text;
        if (address) {
            EXPECT_EQ(address->host, QString::fromUtf8(c.host)) << c.text;
            EXPECT_EQ(address->port, c.port) << c.text;
        }
    }

    testsupport::LogLines lines;
    YoqConfig config;
    EXPECT_FALSE(config.pushSocketAddress());
    // The part now exists but its address is still unset, which must be as quiet as a missing
    // part.
    config.server_url = ServerUrl{};
    EXPECT_FALSE(config.pushSocketAddress());
    EXPECT_TRUE(lines.empty()); // an absent key is not worth a line

    config.server_url->url_data_report = QStringLiteral("push.example.test");
    EXPECT_FALSE(config.pushSocketAddress());
    // A text that is present but has no port does produce one warning, and it contains the
    // rejected text.
    EXPECT_EQ(lines.count(Log::warning, QStringLiteral("push.example.test")), 1);

    config.server_url->url_data_report = QStringLiteral("push.example.test:8899");
    EXPECT_EQ(config.pushSocketAddress(), (YoqConfig::PushSocketAddress{QStringLiteral("push.example.test"), 8899}));
}

TEST(YoqConfig, ShareLink)
{
    // The link joins base and identifier with a slash unless the base already ends in one: both
    // ".../s" and ".../s/" give ".../s/ab12". A double slash at the end is kept as it is. An empty
    // base gives no link, the same as an absent one.
    const struct {
        std::optional<QString> base;
        const char* link;
    } cases[] = {
        {QStringLiteral("https://meet.example.test/s"), "https://meet.example.test/s/ab12"},
        {QStringLiteral("https://meet.example.test/s/"), "https://meet.example.test/s/ab12"},
        {QStringLiteral("https://meet.example.test/s//"), "https://meet.example.test/s//ab12"},
        {QString(), nullptr},
        {std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        YoqConfig config;
        config.sys_config = SysConfig{};
        config.sys_config->url_room_share = c.base;
        const auto link = config.shareLink(QStringLiteral("ab12"));
        ASSERT_EQ(link.has_value(), c.link != nullptr) << c.base.value_or(QStringLiteral("<none>")).toStdString();
        if (link) {
            EXPECT_EQ(*link, QString::fromUtf8(c.link));
        }
    }
    // Here sys_config itself is missing, unlike in the rows above, and asking for the base must
    // still give nothing.
    EXPECT_FALSE(YoqConfig{}.shareLinkBase());
}
