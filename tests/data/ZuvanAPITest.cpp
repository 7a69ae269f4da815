// Rules of the target set that do not need a server: parameter transforms,
// request identifiers, address fallbacks and settings, header fields, tasks
// and download destinations.

#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "data/AppDataCache.h"
#include "data/ZuvanAPI.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QRegularExpression>

using nlohmann::json;

namespace {

// The targets read their host, token, configuration and user from process-wide state, so the
// fixture puts that state into a known form before a test and clears it afterwards.
class ZuvanAPITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This host and token appear in the addresses and header fields that the tests expect.
        Settings::setServerUrl(QStringLiteral("rest.example"));
        Settings::setAuthToken(QStringLiteral("tok-1"));
        AppDataCache::shared().yoqConfig.reset();
        AppDataCache::shared().curUser.reset();
    }
    void TearDown() override
    {
        // Saved settings outlive a test; a scheme, web host or port left behind would change the
        // addresses of later ones.
        UserDefaults::remove(QString::fromLatin1(ZuvanAPI::schemeSetting));
        UserDefaults::remove(QString::fromLatin1(ZuvanAPI::publicWebHostSetting));
        UserDefaults::remove(QStringLiteral("RestApi.port"));
        AppDataCache::shared().yoqConfig.reset();
        AppDataCache::shared().curUser.reset();
    }

    // The pointer to member chooses which address is filled, so one helper serves them all. The
    // whole configuration is replaced, which leaves just that one address set.
    static void configure(std::optional<QString> SysConfig::*key, const QString& text)
    {
        YoqConfig config;
        config.sys_config = SysConfig{};
        (*config.sys_config).*key = text;
        AppDataCache::shared().yoqConfig = config;
    }
};

// Just the first character is looked at: "++1" becomes "+1", a lone "+" becomes empty, and a code
// without a plus is sent as it is.
TEST_F(ZuvanAPITest, AreaCodesLoseOneLeadingPlus)
{
    const std::pair<const char*, const char*> table[] = {{"+86", "86"}, {"86", "86"}, {"+", ""}, {"++1", "+1"}, {"", ""}};
    for (const auto& [given, sent] : table) {
        SCOPED_TRACE(given);
        EXPECT_EQ(ZuvanAPI(ZuvanAPI::authcode{"1", given, 1, "en"}).parameters()["areaCode"], sent);
        EXPECT_EQ(ZuvanAPI(ZuvanAPI::userRegist{"1", given, "p", {}, {}, "t", "en"}).parameters()["areaCode"], sent);
    }
    // The WeChat binding sends it as given.
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::wxBindPhone{"o", "t", "1", "+86", "c", "n", "a"}).parameters()["areaCode"], "+86");
}

TEST_F(ZuvanAPITest, ProfileChangesNestOneKeyUnderAFreshRequestId)
{
    // Each kind of change becomes a single key under either "info" or "room", next to the request
    // id.
    const std::pair<ModifyMyInfo, const char*> table[] = {
        {{ModifyMyInfo::avatar{"av"}}, R"({"info":{"avatar":"av"}})"},
        {{ModifyMyInfo::nickName{"Wei"}}, R"({"info":{"nickName":"Wei"}})"},
        {{ModifyMyInfo::joinPsw{"123"}}, R"({"room":{"joinPsw":"123"}})"},
        {{ModifyMyInfo::hostPsw{"456"}}, R"({"room":{"hostPsw":"456"}})"},
        {{ModifyMyInfo::syncHistoryConference{false}}, R"({"room":{"syncHistoryConference":false}})"},
    };
    // Upper-case hexadecimal in groups of 8-4-4-4-12, without the braces that QUuid adds by
    // default.
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const auto& [change, expected] : table) {
        json body = ZuvanAPI(ZuvanAPI::modifyMyInfo{change}).parameters();
        ASSERT_TRUE(body["reqId"].is_string());
        EXPECT_TRUE(uuid.match(QString::fromStdString(body["reqId"].get<std::string>())).hasMatch()) << body.dump();
        // The id differs from call to call, so it is removed before the rest is compared.
        body.erase("reqId");
        EXPECT_EQ(body, json::parse(expected));
    }
    const ZuvanAPI target = ZuvanAPI::modifyMyInfo{{ModifyMyInfo::nickName{"Wei"}}};
    // The id is made inside parameters(), not when the target is built, so two calls on one target
    // give two different bodies.
    EXPECT_NE(target.parameters()["reqId"], target.parameters()["reqId"]);
}

// Bookings carry the id as a JSON integer, unlike the text id of a profile change. It too is drawn
// anew on each call.
TEST_F(ZuvanAPITest, BookingsCarryARandomSixtyFourBitRequestId)
{
    const ZuvanAPI target = ZuvanAPI::bookMeeting{"s", "1", "2", "r", "", "", "0", "", "0", "", ""};
    const json a = target.parameters(), b = target.parameters();
    ASSERT_TRUE(a["reqId"].is_number_integer());
    EXPECT_NE(a["reqId"], b["reqId"]);
}

// Spellings differ between requests, "sessionkey" in one and "sessionId" in another, so they
// cannot be unified. A request without parameters gives an empty object, not null.
TEST_F(ZuvanAPITest, KeySpellingsFollowTheService)
{
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::getWxUserInfo{"sk"}).parameters(), json::parse(R"({"sessionkey":"sk"})"));
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::chatLog{"s", 1, 2}).parameters().count("sessionId"), 1u);
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::getWxCode{}).parameters(), json::object());
}

// Three outcomes: the address with a space in its host gives way to the default host, the empty
// one to the saved service host, and the valid one is used with the booking id appended to its
// path.
TEST_F(ZuvanAPITest, AConfiguredAddressThatDoesNotParseFallsBack)
{
    configure(&SysConfig::api_qry_cnf_details, QStringLiteral("http://bad host/x"));
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryHistoryMeetingDetail{"1", "s"}).url().toString(),
              "http://" + Settings::defaultServerHost() + "/restapi/conferenceLog/details");
    configure(&SysConfig::api_qry_scan_login_pc, QString());
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::getScanQRLoginPC{"u"}).url().toString(),
              QStringLiteral("http://rest.example/restapi/myinf/getScanQRLoginPC"));
    configure(&SysConfig::api_roombook_del, QStringLiteral("https://book.example/del"));
    // The fully encoded form is needed because the default toString() shows the space decoded; "b
    // 1" is sent as "b%201".
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::deleteBookMeeting{"b 1", "1", "n"}).url().toString(QUrl::FullyEncoded),
              QStringLiteral("https://book.example/del/b%201"));
}

// Host and path are joined without a scheme in this case, which the second check states
// explicitly.
TEST_F(ZuvanAPITest, ASavedHostThatIsNoAddressFallsBackToTheBareDefaultHost)
{
    Settings::setServerUrl(QStringLiteral("bad host"));
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryUserConfig{}).url().toString(), Settings::defaultServerHost() + "/restapi/myinf/get");
    EXPECT_TRUE(ZuvanAPI(ZuvanAPI::queryUserConfig{}).url().scheme().isEmpty());
}

TEST_F(ZuvanAPITest, SchemeAndPublicWebHostAreSettings)
{
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryUserConfig{}).url().toString(), QStringLiteral("http://rest.example/restapi/myinf/get"));
    // The setting is read without regard to case. A scheme other than http or https, such as ftp
    // below, counts as http.
    UserDefaults::set(QString::fromLatin1(ZuvanAPI::schemeSetting), QStringLiteral("HTTPS"));
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryUserConfig{}).url().toString(), QStringLiteral("https://rest.example/restapi/myinf/get"));
    UserDefaults::set(QString::fromLatin1(ZuvanAPI::schemeSetting), QStringLiteral("ftp"));
    EXPECT_EQ(ZuvanAPI::scheme(), QStringLiteral("http"));

    // The WeChat address does not use the saved service host: it takes the default host until a
    // public web host is set, and its scheme is https even though the setting now gives http.
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::getWxCode{}).url().host(), Settings::defaultServerHost());
    UserDefaults::set(QString::fromLatin1(ZuvanAPI::publicWebHostSetting), QStringLiteral("web.example"));
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::getWxCode{}).url().toString(), QStringLiteral("https://web.example/yoqnotify/wx/getCode"));
}

// Valid ports are 1 to 65535. 0 and 65536 lie just outside, "8o" ends in a letter, and each of
// these leaves the address without a port.
TEST_F(ZuvanAPITest, PortSettingAppliesToTheServiceHostOnly)
{
    const auto key = QStringLiteral("RestApi.port");
    for (const char* bad : {"0", "65536", "-1", "8o", ""}) {
        UserDefaults::set(key, QString::fromLatin1(bad));
        EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryUserConfig{}).url().toString(), QStringLiteral("http://rest.example/restapi/myinf/get"))
            << bad;
    }
    UserDefaults::set(key, QStringLiteral("18080"));
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryUserConfig{}).url().toString(),
              QStringLiteral("http://rest.example:18080/restapi/myinf/get"));
    // QUrl::port() returns -1 when the address names no port.
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::getWxCode{}).url().port(), -1);
}

// The jid comes from the current user and vwt from the saved token. Content-Type is added for
// targets that send a JSON body, such as accountDeactive.
TEST_F(ZuvanAPITest, HeaderFieldsByMethodAndDestination)
{
    using H = QMap<QString, QString>;
    // Before login both fields are sent empty.
    Settings::setAuthToken(std::nullopt);
    // The fields are present with empty values and not left out. Comparing maps makes the order
    // irrelevant.
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryUserConfig{}).headers(), (H{{"jid", ""}, {"vwt", ""}}));

    Settings::setAuthToken(QStringLiteral("tok-1"));
    auto user = std::make_shared<UserItem>();
    user->jid = QStringLiteral("7@z");
    AppDataCache::shared().curUser = user;
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryUserConfig{}).headers(), (H{{"jid", "7@z"}, {"vwt", "tok-1"}}));
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::accountDeactive{}).headers(),
              (H{{"Content-Type", "application/json"}, {"jid", "7@z"}, {"vwt", "tok-1"}}));
    // The token stays with the service's own hosts.
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::download{QUrl("http://files.example/a.txt"), {}}).headers(), (H{{"jid", "7@z"}}));
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::sendPlaySRSSdp{"srs", "1985", "1", "2", "Audio", 0, 0, "", "r", "v=0"}).headers(),
              (H{{"Content-Type", "application/json"}, {"jid", "7@z"}}));
}

// The two batch targets send a bare JSON array even for a single element. Of the others shown,
// accountDeactive sends an object body and queryUserConfig puts its parameters in the query.
TEST_F(ZuvanAPITest, TasksFollowTheCaseAndMethod)
{
    using T = ZuvanAPI::Task;
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryUserInfoBatch{{"1"}}).task(), T::jsonArrayBody);
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::deleteHistoryMeeting{{"s"}}).task(), T::jsonArrayBody);
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::download{QUrl("http://h/a"), {}}).task(), T::download);
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryUserConfig{}).task(), T::urlQuery);
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::accountDeactive{}).task(), T::jsonBody);
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryUserInfoBatch{{"1", "2"}}).parameters(), json::parse(R"(["1","2"])"));
}

// The last component of the given name is used, with slash and backslash both as separators, so
// "../../etc/passwd" becomes "passwd" inside the folder. ".." and "sub/" leave no usable file name
// and give no destination.
TEST_F(ZuvanAPITest, DownloadsLandInsideTheDownloadFolder)
{
    const QDir folder(ZuvanAPI::downloadFolder());
    const QUrl url(QStringLiteral("http://files.example/dir/report.pdf"));
    // An absent name falls back to the last part of the address, here report.pdf. A name that is
    // given but empty does not fall back.
    const std::tuple<QUrl, std::optional<QString>, std::optional<QString>> table[] = {
        {url, QStringLiteral("a.txt"), folder.filePath("a.txt")},
        {url, QStringLiteral("../../etc/passwd"), folder.filePath("passwd")},
        {url, QStringLiteral("..\\..\\win.ini"), folder.filePath("win.ini")},
        {url, std::nullopt, folder.filePath("report.pdf")},
        {url, QStringLiteral(".."), std::nullopt},
        {url, QStringLiteral("sub/"), std::nullopt},
        {url, QString(), std::nullopt},
        {QUrl(QStringLiteral("http://files.example/")), std::nullopt, std::nullopt},
    };
    for (const auto& [source, name, expected] : table) {
        SCOPED_TRACE(name.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(ZuvanAPI(ZuvanAPI::download{source, name}).downloadDestination(), expected);
    }
    EXPECT_EQ(ZuvanAPI(ZuvanAPI::queryUserConfig{}).downloadDestination(), std::nullopt);
}

} // namespace
