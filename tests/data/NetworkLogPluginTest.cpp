// The request log: event records and console lines of real requests, with
// their timing and with every secret replaced.

#include "RestTestFixture.h"

#include "data/NetworkLogReportPlugin.h"
#include "data/NetworkLoggerPlugin.h"
#include "data/OnlineProvider.h"
#include "data/RequestLogText.h"
#include "data/ZuvanAPI.h"
#include "data/ZuvanProvider.h"
#include "support/ManualClock.h"

using nlohmann::json;
using testsupport::StubResponse;

namespace {

// Moves the manual clock while a request is on its way.
class AdvancingPlugin final : public NetworkPlugin {
public:
    explicit AdvancingPlugin(testsupport::ManualClock& clock, rt::Millis by) : clock_(clock), by_(by) {}
    void willSend(const NetworkRequest&, const ZuvanAPI&) override { clock_.advance(by_); }
    void didReceive(const NetworkRequest&, const Result&, const ZuvanAPI&) override {}

private:
    testsupport::ManualClock& clock_;
    rt::Millis by_;
};

class NetworkLogTest : public RestTest {
protected:
    testsupport::ManualClock clock;

    void SetUp() override
    {
        RestTest::SetUp();
        api = makeApi(5000, {std::make_shared<AdvancingPlugin>(clock, rt::Millis(1500))});
    }

    std::string allLogged() const
    {
        std::string out;
        for (const auto& r : codeRecords)
            out += r.dump() + "\n";
        for (const auto& line : console)
            out += line.toStdString() + "\n";
        return out;
    }
};

TEST_F(NetworkLogTest, ARequestAndItsReplyAreRecordedWithSecretsReplaced)
{
    stub->setDefaultResponse(StubResponse::json(
        200, R"({"code":200,"data":{"password":"enc-pw","number":1001,"token":"srv-tok"}})"));
    ASSERT_TRUE(await(api->request(ZuvanAPI::checkWxUser{"open-1", "wx-secret"})).value);
    ASSERT_EQ(codeRecords.size(), 2u);

    const json& request = codeRecords[0];
    const QString url = stub->baseUrl() + "/restapi/account/bindcheck";
    EXPECT_EQ(request["url"], url.toStdString());
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["request_headers"]["vwt"], "***");
    EXPECT_EQ(request["request_headers"]["jid"], "1001@zuvanor");
    EXPECT_EQ(request["request_headers"]["Content-Type"], "application/json");
    EXPECT_EQ(json::parse(request["request_body"].get<std::string>()), json::parse(R"({"openid":"***","token":"***"})"));

    const json& response = codeRecords[1];
    EXPECT_EQ(response["url"], url.toStdString());
    EXPECT_EQ(response["method"], "POST");
    EXPECT_EQ(response["status_code"], 200);
    EXPECT_DOUBLE_EQ(response["response_time"].get<double>(), 1.5);
    EXPECT_EQ(response["request_headers"], request["request_headers"]);
    EXPECT_EQ(response["response_headers"]["Content-Type"], "application/json");
    EXPECT_EQ(response["request_body"], request["request_body"]);
    EXPECT_EQ(json::parse(response["response_body"].get<std::string>()),
              json::parse(R"({"code":200,"data":{"password":"***","number":1001,"token":"***"}})"));

    const std::string logged = allLogged();
    for (const char* secret : {"tok-123", "wx-secret", "open-1", "enc-pw", "srv-tok"})
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    EXPECT_FALSE(console.empty());
}

TEST_F(NetworkLogTest, MeetingPasswordsAreReplacedInBodiesBothWays)
{
    // Room and booking passwords travel in requests and replies under their own names.
    loadConfig();
    stub->setDefaultResponse(StubResponse::json(
        200, R"({"code":200,"data":{"room":{"roomId":"r-1","joinPsw":"join-777","hostPsw":"host-888"}}})"));
    ASSERT_TRUE(await(api->request(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::joinPsw{"join-555"}}})).value);
    ASSERT_TRUE(await(api->request(ZuvanAPI::bookMeetingShareCode{"r-1", "room-666", "Weekly", "", "", "", ""})).value);
    ASSERT_EQ(codeRecords.size(), 4u);

    EXPECT_EQ(json::parse(codeRecords[0]["request_body"].get<std::string>())["room"]["joinPsw"], "***");
    const json reply = json::parse(codeRecords[1]["response_body"].get<std::string>());
    EXPECT_EQ(reply["data"]["room"]["joinPsw"], "***");
    EXPECT_EQ(reply["data"]["room"]["hostPsw"], "***");
    EXPECT_EQ(reply["data"]["room"]["roomId"], "r-1");
    EXPECT_EQ(json::parse(codeRecords[2]["request_body"].get<std::string>())["roomPwd"], "***");

    const std::string logged = allLogged();
    for (const char* secret : {"join-555", "join-777", "host-888", "room-666"})
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
}

TEST_F(NetworkLogTest, SecretsInTheQueryAreReplaced)
{
    ASSERT_TRUE(await(api->request(ZuvanAPI::authcodeCheck{"138", 10, "5678"})).value);
    ASSERT_EQ(codeRecords.size(), 2u);
    const std::string url = codeRecords[0]["url"];
    EXPECT_NE(url.find("authCode=***"), std::string::npos) << url;
    EXPECT_NE(url.find("phone=138"), std::string::npos) << url;
    EXPECT_EQ(allLogged().find("5678"), std::string::npos);
    EXPECT_EQ(stub->requests().first().query, "authCode=5678&phone=138&type=10");
}

TEST_F(NetworkLogTest, AServerErrorIsAResponseRecord)
{
    stub->setDefaultResponse(StubResponse::json(500, R"({"message":"down","errors":[]})"));
    EXPECT_FALSE(await(api->request(ZuvanAPI::queryUserConfig{})).value);
    ASSERT_EQ(codeRecords.size(), 2u);
    EXPECT_EQ(codeRecords[0]["request_body"], ""); // a GET has no body
    EXPECT_EQ(codeRecords[1]["status_code"], 500);
    EXPECT_FALSE(codeRecords[1].contains("error"));
    EXPECT_EQ(json::parse(codeRecords[1]["response_body"].get<std::string>())["message"], "down");
}

TEST_F(NetworkLogTest, ABodyThatIsNotJsonIsRecordedAsItsSizeAndTypeOnly)
{
    struct Case {
        const char* name;
        StubResponse reply;
        const char* expected;
    };
    StubResponse html = StubResponse::json(502, "<html><body>bad token vwt=tok-secret-123</body></html>");
    html.headers = {{"Content-Type", "text/html"}};
    const Case cases[] = {
        {"binary", StubResponse::json(200, QByteArray("\x89PNG\r\n\x1a\n\xff\xfe", 10)), "<10 bytes, application/json>"},
        {"html error page", html, "<54 bytes, text/html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codeRecords.clear();
        stub->setDefaultResponse(c.reply);
        EXPECT_FALSE(await(api->request(ZuvanAPI::queryUserConfig{})).value);
        ASSERT_EQ(codeRecords.size(), 2u);
        EXPECT_EQ(codeRecords[1]["response_body"], c.expected);
    }
    EXPECT_EQ(allLogged().find("tok-secret-123"), std::string::npos);
}

TEST_F(NetworkLogTest, ATransportFailureIsAnErrorRecordWithoutAddress)
{
    quint16 closedPort;
    {
        testsupport::HttpStub gone;
        closedPort = gone.port();
    }
    Settings::setServerUrl(QStringLiteral("127.0.0.1:%1").arg(closedPort));
    EXPECT_FALSE(await(api->request(ZuvanAPI::queryUserConfig{})).value);
    ASSERT_EQ(codeRecords.size(), 2u);
    EXPECT_EQ(codeRecords[1]["url"], "");
    EXPECT_FALSE(codeRecords[1]["error"].get<std::string>().empty());
    EXPECT_EQ(codeRecords[1].size(), 2u);
}

TEST_F(NetworkLogTest, LongBodiesAreCut)
{
    QStringList numbers;
    for (int i = 0; i < 3000; ++i)
        numbers << QString::number(100000 + i);
    ASSERT_TRUE(await(api->request(ZuvanAPI::queryUserInfoBatch{numbers})).value);
    ASSERT_GT(stub->requests().first().body.size(), RequestLogText::maxBodyLength);
    const std::string body = codeRecords[0]["request_body"];
    EXPECT_LE(QString::fromStdString(body).size(), RequestLogText::maxBodyLength + 20);
}

// Marks the reply's value the first time anybody sees it.
class MarkingPlugin final : public NetworkPlugin {
public:
    void willSend(const NetworkRequest&, const ZuvanAPI&) override {}
    void didReceive(const NetworkRequest&, const Result& result, const ZuvanAPI&) override
    {
        if (const auto* response = std::get_if<NetworkResponse>(&result))
            if (const json* value = response->json())
                const_cast<json&>(*value)["markedBy"] = "the first plugin";
    }
};

TEST_F(NetworkLogTest, AReplyIsReadOnceForBothLogsAndTheCaller)
{
    stub->setDefaultResponse(StubResponse::json(200, R"({"status":true,"data":[1,2,3]})"));
    // The mark put into the first reading shows everywhere: nobody after it
    // read the body again.
    std::vector<std::shared_ptr<NetworkPlugin>> plugins = {
        std::make_shared<MarkingPlugin>(),
        std::make_shared<NetworkLoggerPlugin>([this](const QString& line) { console.push_back(line); }),
        std::make_shared<NetworkLogReportPlugin>()};
    online.onNext(true);
    api = std::make_shared<RestApi>(std::make_shared<OnlineProvider>(
        online.asObservable(), std::make_shared<ZuvanProvider>(std::move(plugins), 5000)));
    console.clear();

    const RestOutcome outcome = await(api->request(ZuvanAPI::queryUserConfig{}));
    ASSERT_TRUE(outcome.value);
    const json marked = json::parse(R"({"status":true,"data":[1,2,3],"markedBy":"the first plugin"})");
    EXPECT_EQ(*outcome.value, marked);
    ASSERT_EQ(codeRecords.size(), 2u);
    EXPECT_EQ(json::parse(codeRecords[1]["response_body"].get<std::string>()), marked);
    ASSERT_EQ(console.size(), 2u);
    EXPECT_TRUE(console[1].contains(QStringLiteral("the first plugin"))) << console[1].toStdString();
}

TEST(NetworkResponseTest, CopiesShareOneReadingUntilABodyChanges)
{
    NetworkResponse response;
    response.data = R"({"a":1})";
    const NetworkResponse copy = response;
    ASSERT_NE(copy.json(), nullptr);
    EXPECT_EQ(response.json(), copy.json());

    NetworkResponse changed = copy;
    changed.data = R"({"a":2})";
    ASSERT_NE(changed.json(), nullptr);
    EXPECT_EQ((*changed.json())["a"], 2);
    EXPECT_EQ((*copy.json())["a"], 1); // the others keep theirs
    EXPECT_EQ((*response.json())["a"], 1);

    changed.data = "not json";
    EXPECT_EQ(changed.json(), nullptr);
    EXPECT_EQ(NetworkResponse().json(), nullptr);
}

TEST(NetworkLogReportPluginTest, EachRequestKeepsItsOwnStartTime)
{
    testsupport::ManualClock clock;
    std::vector<json> records;
    auto handle = LogManagerHelper::observeRecords([&](int type, const json& r) {
        if (type == LogManagerHelper::codeEventType)
            records.push_back(r);
    });
    NetworkLogReportPlugin plugin;
    const ZuvanAPI target = ZuvanAPI::queryUserConfig{};
    NetworkRequest first{1, QUrl("http://h/restapi/myinf/get"), "GET", {}, {}};
    NetworkRequest second = first;
    second.id = 2;
    NetworkRequest failed = first;
    failed.id = 3;

    plugin.willSend(first, target);
    clock.advance(rt::Millis(1000));
    plugin.willSend(second, target);
    plugin.willSend(failed, target);
    clock.advance(rt::Millis(1000));
    NetworkResponse reply;
    reply.statusCode = 200;
    plugin.didReceive(first, reply, target);
    clock.advance(rt::Millis(500));
    plugin.didReceive(second, reply, target);
    NetworkError error;
    error.message = "The request timed out.";
    plugin.didReceive(failed, error, target);

    ASSERT_EQ(records.size(), 6u);
    EXPECT_DOUBLE_EQ(records[3]["response_time"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(records[4]["response_time"].get<double>(), 1.5);
    EXPECT_EQ(records[5], json::parse(R"({"url":"","error":"The request timed out."})"));
    // A failed request leaves nothing behind to skew later timings.
    EXPECT_EQ(plugin.pendingCount(), 0u);

    // A reply without a known start time reports 0.
    plugin.didReceive(first, reply, target);
    handle.dispose();
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[6]["response_time"], 0.0);
}

} // namespace
