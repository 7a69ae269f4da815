/*
 * Checks how the client posts for its media configuration over HTTP and what it does with the
 * reply. Requests go to a stub server, where a test reads what arrived and queues the answers,
 * while the addressee and the credentials come from values on the fixture and its fake room.
 * Requests run in the background, so a test polls the client's state for an expected change and
 * waits a fixed time where nothing may change.
 */
#include "RtcFixture.h"

#include "support/HttpStub.h"
#include "support/WaitBound.h"

#include <QTest>
#include <QUrl>

using namespace rtctest;
using testsupport::HttpStub;
using testsupport::StubResponse;

namespace {

class RTCClientMediaConfigTest : public RtcFixture {
protected:
    void SetUp() override
    {
        // Short enough for the silent-server test to outlast it with a 700 ms wait, yet far below
        // the 2000 ms delay of that test's stub reply.
        mediaConfigTimeout = std::chrono::milliseconds(300);
        makeClient();
        setUpWithLog();
        room->jidValue = QStringLiteral("8001@zt.example/ZT");
    }

    QUrl stubUrl() const { return QUrl(stub.baseUrl() + QStringLiteral("/api/avcfg")); }

    HttpStub stub;
};

// Puts a video object into the reply's envelope: "{}" gives {"data":[{"content":{"video":{}}}]}.
// The text goes in unchecked, so it must itself be valid JSON.
QByteArray mediaReply(const char* video)
{
    return QByteArray(R"({"data":[{"content":{"video":)") + video + "}}]}";
}

} // namespace

TEST_F(RTCClientMediaConfigTest, RequestCarriesTheExactBodyAndHeaders)
{
    stub.setDefaultResponse(StubResponse::json(200, "{}"));
    client->requestMediaConfiguration(stubUrl(), RTCResourceType::macOS);
    // Set between the two calls: the first request must still carry the empty token, so the
    // headers are fixed when the request is made, not when it arrives.
    room->tokenValue = QStringLiteral("tok-1");
    client->requestMediaConfiguration(stubUrl(), RTCResourceType::iOS);
    ASSERT_TRUE(stub.waitForRequests(2));
    // Two independent requests: they may arrive in either order.
    auto requests = stub.requests();
    if (requests[0].body.contains("IOS"))
        std::swap(requests[0], requests[1]);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/avcfg");
    EXPECT_EQ(requests[0].body, R"({"mainboard":"MAC"})");
    // Compact JSON: 2 braces, 11 characters of quoted key, a colon and 5 of quoted value make 19.
    EXPECT_EQ(requests[0].body.size(), 19);
    EXPECT_EQ(requests[0].header("Content-Length"), "19");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("jid"), "8001@zt.example/ZT");
    EXPECT_TRUE(requests[0].headers.contains("vwt")) << "sent even when empty";
    EXPECT_EQ(requests[0].header("vwt"), "");
    EXPECT_EQ(requests[1].body, R"({"mainboard":"IOS"})");
    EXPECT_EQ(requests[1].header("vwt"), "tok-1");
}

TEST_F(RTCClientMediaConfigTest, CredentialsGoOnlyToHttpsOrTheConfiguredHost)
{
    struct Case {
        const char* url;
        std::optional<QString> service;
        bool allowed;
    };
    // With https the host does not matter. With http the host must equal the configured one,
    // ignoring case and the ports on both sides, so ZT.example:8080 matches zt.example:443. A
    // longer name that merely begins with the host is refused, as are http without a configured
    // host, another scheme and a relative address.
    const Case cases[] = {
        {"https://cdn.other.example/avcfg", QStringLiteral("zt.example"), true},
        {"http://zt.example/avcfg", QStringLiteral("zt.example"), true},
        {"http://ZT.example:8080/avcfg", QStringLiteral("zt.example:443"), true},
        {"http://evil.example/avcfg", QStringLiteral("zt.example"), false},
        {"http://zt.example.evil.example/avcfg", QStringLiteral("zt.example"), false},
        {"http://zt.example/avcfg", std::nullopt, false},
        {"ftp://zt.example/avcfg", QStringLiteral("zt.example"), false},
        {"avcfg", QStringLiteral("zt.example"), false},
    };
    for (const Case& c : cases) {
        serviceHost = c.service;
        EXPECT_EQ(client->mayCarryCredentials(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
    }

    // A foreign plain-http address gets nothing; one line says why.
    serviceHost = QStringLiteral("zt.example");
    // Drops the earlier records, so that the count of 1 below belongs to this request alone.
    records.clear();
    client->requestMediaConfiguration(stubUrl(), RTCResourceType::macOS);
    // A request that must not be sent cannot be waited for; the pause gives a wrongly sent one
    // time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(stub.requestCount(), 0);
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].value("host", ""), "127.0.0.1");
}

TEST_F(RTCClientMediaConfigTest, ReplyIsSwappedInWholeAndLaterRepliesBuildOnIt)
{
    stub.enqueue(StubResponse::json(
        200, mediaReply(R"({"conference":{"render":{"num":"4","n1":"a","n2":"b"}},
                             "p2p":{"collect":{"camera":{}}}})")));
    // The status is not examined: a 500 with a usable body applies too.
    stub.enqueue(StubResponse::json(
        500, mediaReply(R"({"conference":{"render":{"num":"16","n1":"c","n2":"d"},
                                           "collect":{"notEnlarge":{"frame":12}}}})")));
    client->requestMediaConfiguration(stubUrl(), RTCResourceType::macOS);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->acvConference().render.num == 4; }, testsupport::waitBound(3000)));
    EXPECT_EQ(client->acvP2P().colCamera, AcvValue(1280, 720, 720, 25, ""));
    client->requestMediaConfiguration(stubUrl(), RTCResourceType::macOS);
    // Waits on n1 because num never becomes 16: "c" shows that the second reply has been applied.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->acvConference().render.n1 == "c"; }, testsupport::waitBound(3000)));
    // The reply's 16 ends as 9; it neither goes through nor leaves the earlier 4 in place.
    EXPECT_EQ(client->acvConference().render.num, 9) << "16 tiles are not a layout";
    EXPECT_EQ(client->acvConference().colNotEnlarge.frame, 12);
    // The second reply has no p2p part, so the values set by the first must survive it.
    EXPECT_EQ(client->acvP2P().colCamera, AcvValue(1280, 720, 720, 25, "")) << "the earlier reply stays";
}

TEST_F(RTCClientMediaConfigTest, SilentOrBrokenServersChangeNothing)
{
    const AcvConference before = client->acvConference();
    // The body is usable and would set num to 3, so applying it would show in the comparison with
    // the earlier state.
    StubResponse silent = StubResponse::json(200, mediaReply(R"({"conference":{"render":{"num":"3","n1":"a","n2":"b"}}})"));
    silent.delayMs = 2000;
    stub.enqueue(silent);
    StubResponse dropped;
    dropped.dropConnection = true;
    stub.enqueue(dropped);
    stub.enqueue(StubResponse::json(200, "not json"));
    for (int i = 0; i < 3; ++i)
        client->requestMediaConfiguration(stubUrl(), RTCResourceType::macOS);
    ASSERT_TRUE(stub.waitForRequests(3));
    QTest::qWait(700); // past the 300 ms transfer time-out
    EXPECT_EQ(client->acvConference(), before);
    EXPECT_EQ(client->acvP2P(), AcvP2P());
}
