// The REST provider against the loopback stub: reachability wait, cold
// requests, status and body mapping, time-out, cookies, unbuildable requests,
// values that must stay in their own segment, delivery thread, cancellation.

#include "RestTestFixture.h"

#include "data/DBProvider.h"

#include "core/Log.h"
#include "data/ErrorResponse.h"
#include "data/ReplyJson.h"
#include "data/ZuvanAPI.h"
#include "data/ZuvanProvider.h"
#include "secrets/SecretStore.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessMemory.h"
#include "support/WaitBound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <atomic>
#include <thread>

using nlohmann::json;
using testsupport::StubResponse;

namespace {

struct ReplyCase {
    const char* name;
    int status;
    QByteArray body;
    // Empty: success with this JSON; otherwise the kind of failure.
    const char* value;
    NetworkError::Kind kind;
};

class ReplyMappingTest : public RestTest, public ::testing::WithParamInterface<ReplyCase> {};

std::string nestedArrays(int depth) { return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'); }
const std::string kDeepest = nestedArrays(ReplyJson::maxNestingDepth);
const std::string kTooDeep = nestedArrays(ReplyJson::maxNestingDepth + 1);
const std::string kTooDeepInObject = R"({"data":)" + nestedArrays(ReplyJson::maxNestingDepth) + "}";

TEST_P(ReplyMappingTest, OnlySuccessStatusesWithJsonBodiesSucceed)
{
    const auto& c = GetParam();
    stub->setDefaultResponse(StubResponse::json(c.status, c.body));
    const RestOutcome outcome = await(api->request(ZuvanAPI::queryUserConfig{}));
    ASSERT_TRUE(outcome.done);
    EXPECT_TRUE(outcome.onMain);
    if (c.value) {
        ASSERT_TRUE(outcome.value) << outcome.error->message.toStdString();
        EXPECT_EQ(*outcome.value, json::parse(c.value));
        return;
    }
    ASSERT_FALSE(outcome.value);
    const NetworkError* error = outcome.networkError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, c.kind);
    // Status and JSON failures carry the reply.
    ASSERT_TRUE(error->response);
    EXPECT_EQ(error->response->statusCode, c.status);
    EXPECT_EQ(error->response->data, c.body);
    EXPECT_EQ(stub->requestCount(), 1); // never retried
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyMappingTest,
    ::testing::Values(
        ReplyCase{"object", 200, R"({"code":200,"data":{"a":1}})", R"({"code":200,"data":{"a":1}})", {}},
        ReplyCase{"array", 200, "[1,2]", "[1,2]", {}},
        ReplyCase{"created", 201, "{}", "{}", {}},
        ReplyCase{"emptyBody", 200, "", nullptr, NetworkError::Kind::jsonMapping},
        ReplyCase{"noContent", 204, "", nullptr, NetworkError::Kind::jsonMapping},
        ReplyCase{"notJson", 200, "<html>ok</html>", nullptr, NetworkError::Kind::jsonMapping},
        ReplyCase{"bareNumber", 200, "42", nullptr, NetworkError::Kind::jsonMapping},
        ReplyCase{"trailingText", 200, R"({"a":1} {"b":2})", nullptr, NetworkError::Kind::jsonMapping},
        ReplyCase{"duplicateKey", 200, R"({"a":1,"a":2})", R"({"a":2})", {}},
        ReplyCase{"deepest", 200, QByteArray::fromStdString(kDeepest), kDeepest.c_str(), {}},
        ReplyCase{"tooDeep", 200, QByteArray::fromStdString(kTooDeep), nullptr, NetworkError::Kind::jsonMapping},
        ReplyCase{"tooDeepInObject", 200, QByteArray::fromStdString(kTooDeepInObject), nullptr,
                  NetworkError::Kind::jsonMapping},
        ReplyCase{"unauthorized", 401, R"({"message":"no"})", nullptr, NetworkError::Kind::statusCode},
        ReplyCase{"notFound", 404, "", nullptr, NetworkError::Kind::statusCode},
        ReplyCase{"serverError", 500, R"({"message":"boom","errors":[{"code":"E1"}]})", nullptr,
                  NetworkError::Kind::statusCode}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestTest, ServerErrorCarriesAReplyWithOneReadableErrorBody)
{
    stub->setDefaultResponse(StubResponse::json(
        500, R"({"message":"failed","errors":[{"code":"E42","message":"bad","field":"qpNumber","resource":"room"}],"documentationUrl":"http://docs"})"));
    const RestOutcome outcome = await(api->request(ZuvanAPI::queryUserConfig{}));
    const NetworkError* error = outcome.networkError();
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(error->response);
    QString failure;
    const auto body = ErrorResponse::fromReplyBody(error->response->data, &failure);
    ASSERT_TRUE(body) << failure.toStdString();
    EXPECT_EQ(body->message, QStringLiteral("failed"));
    ASSERT_EQ(body->errors.size(), 1u);
    EXPECT_EQ(body->errors[0].code, QStringLiteral("E42"));
    EXPECT_EQ(body->errors[0].field, QStringLiteral("qpNumber"));
    EXPECT_EQ(body->documentationUrl, QStringLiteral("http://docs"));
}

TEST_F(RestTest, WaitsForTheFirstReachabilityValueThenSendsEvenWhenUnreachable)
{
    rx::ReplaySubject<bool> reach;
    RestApi::Options options;
    options.online = reach.asObservable();
    options.consoleOutput = [](const QString&) {};
    auto waiting = RestApi::make(std::move(options));

    RestOutcome outcome;
    auto handle = waiting->request(ZuvanAPI::queryUserConfig{}).subscribe(
        [&](const json& v) {
            outcome.value = v;
            outcome.done = true;
        },
        [&](const rx::Error& e) {
            outcome.error = e;
            outcome.done = true;
        });
    spinFor(150);
    EXPECT_EQ(stub->requestCount(), 0);
    EXPECT_FALSE(outcome.done);

    reach.onNext(false);
    ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
    EXPECT_TRUE(outcome.value);
    reach.onNext(true); // later values send nothing more
    spinFor(50);
    EXPECT_EQ(stub->requestCount(), 1);
    handle.dispose();
}

TEST_F(RestTest, EachSubscriptionSendsTheRequestAgain)
{
    const auto single = api->request(ZuvanAPI::queryUserConfig{});
    spinFor(30);
    EXPECT_EQ(stub->requestCount(), 0); // nothing before a subscription
    EXPECT_TRUE(await(single).value);
    EXPECT_TRUE(await(single).value);
    EXPECT_EQ(stub->requestCount(), 2);
}

TEST_F(RestTest, NoReplyWithinTheTransferTimeOutFailsWithoutAReply)
{
    api = makeApi(150);
    StubResponse slow = StubResponse::json(200, "{}");
    slow.delayMs = 3000;
    stub->setDefaultResponse(slow);
    const RestOutcome outcome = await(api->request(ZuvanAPI::queryUserConfig{}), 2500);
    ASSERT_TRUE(outcome.done);
    const NetworkError* error = outcome.networkError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, NetworkError::Kind::underlying);
    EXPECT_TRUE(error->timedOut);
    EXPECT_FALSE(error->response);
    EXPECT_EQ(stub->requestCount(), 1);
}

// A reply without end, fast or one byte at a time, or a header without end,
// is cut at its size bound or the whole request's deadline and fails; the
// connection is closed, so nothing more of it is read, and memory stays flat.
TEST_F(RestTest, AnEndlessOrCrawlingReplyFailsWithinItsBoundsAndIsClosed)
{
    constexpr qint64 kMaxBytes = 256 * 1024;
    struct Case {
        const char* name;
        QByteArray chunk;
        bool endlessHeader;
        int repeatMs;
        int deadlineMs; // the fast replies meet their size bound long before the deadline, even under load
        bool timedOut;
        const char* message;
    };
    const Case cases[] = {
        {"endless", QByteArray(64 * 1024, ' '), false, 0, testsupport::waitBound(5000), false, "larger than 262144 bytes"},
        {"a byte at a time", QByteArray(" "), false, 100, 800, true, "timed out"},
        {"a header line without end", "X-Filler: " + QByteArray(64 * 1024, 'a'), true, 0, testsupport::waitBound(5000),
         false, "header is larger than"},
        {"header lines without end", QByteArray("X-Filler: a\r\n").repeated(4096), true, 0,
         testsupport::waitBound(5000), false, "header is larger than"},
        {"a header crawling a byte at a time", QByteArray("a"), true, 100, 800, true, "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api = makeApi(5000, {}, [&c](RestApi::Options& o) {
            o.deadlineMs = c.deadlineMs;
            o.maxReplyBytes = kMaxBytes;
        });
        StubResponse reply = StubResponse::json(200, c.chunk);
        reply.endless = true;
        reply.endlessHeader = c.endlessHeader;
        reply.repeatMs = c.repeatMs;
        stub->setDefaultResponse(reply);
        const qint64 writtenBefore = stub->endlessBytesWritten();
        const std::uint64_t memoryBefore = testsupport::ownMemoryBytes();
        const RestOutcome outcome = await(api->request(ZuvanAPI::queryUserConfig{}), testsupport::waitBound(15000));
        ASSERT_TRUE(outcome.done);
        const NetworkError* error = outcome.networkError();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind, NetworkError::Kind::underlying);
        EXPECT_EQ(error->timedOut, c.timedOut) << error->message.toStdString();
        EXPECT_TRUE(error->message.contains(QLatin1String(c.message))) << error->message.toStdString();
        EXPECT_FALSE(error->response);
        EXPECT_TRUE(spinUntil([] { return stub->openEndlessReplies() == 0; }, testsupport::waitBound(5000)))
            << "the reply is still open";
        // Only what the socket buffers hold beyond the bound was ever sent.
        EXPECT_LT(stub->endlessBytesWritten() - writtenBefore, kMaxBytes + (32 << 20));
        EXPECT_LT(testsupport::ownMemoryBytes(), memoryBefore + (32 << 20));
        // The next request is not held up behind it.
        stub->setDefaultResponse(StubResponse::json(200, "{}"));
        EXPECT_TRUE(await(api->request(ZuvanAPI::queryUserConfig{})).value);
    }
}

TEST_F(RestTest, TheApplicationProviderWaitsFifteenSeconds)
{
    EXPECT_EQ(RestApi::make(RestApi::Options{online.asObservable()})->zuvanProvider->provider->transferTimeoutMs(),
              15000);
}

TEST_F(RestTest, ARefusedConnectionIsATransportFailure)
{
    quint16 closedPort;
    {
        testsupport::HttpStub gone;
        closedPort = gone.port();
    }
    Settings::setServerUrl(QStringLiteral("127.0.0.1:%1").arg(closedPort));
    const RestOutcome outcome = await(api->request(ZuvanAPI::queryUserConfig{}));
    const NetworkError* error = outcome.networkError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, NetworkError::Kind::underlying);
    EXPECT_FALSE(error->timedOut);
    EXPECT_FALSE(error->response);
}

TEST_F(RestTest, CookiesOfARepliesAreNeitherKeptNorSent)
{
    StubResponse withCookie = StubResponse::json(200, "{}");
    withCookie.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session=abc123; Path=/")));
    stub->enqueue(withCookie);
    EXPECT_TRUE(await(api->request(ZuvanAPI::queryUserConfig{})).value);
    EXPECT_TRUE(await(api->request(ZuvanAPI::queryUserConfig{})).value);
    ASSERT_EQ(stub->requestCount(), 2);
    EXPECT_FALSE(stub->requests()[1].headers.contains("cookie"));
}

TEST_F(RestTest, AConfiguredAddressWithoutDocumentEndsAsATransportFailure)
{
    // Before a configuration document the booking address is the bare default host.
    const RestOutcome outcome = await(api->request(ZuvanAPI::bookMeetingList{1, 50}));
    const NetworkError* error = outcome.networkError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, NetworkError::Kind::underlying);
    EXPECT_EQ(stub->requestCount(), 0);

    loadConfig();
    EXPECT_TRUE(await(api->request(ZuvanAPI::bookMeetingList{1, 50})).value);
    EXPECT_EQ(stub->requestCount(), 1);
}

TEST_F(RestTest, ARequestThatCannotBeBuiltFailsAtOnceWithAnErrorLine)
{
    loadConfig();
    struct Case {
        const char* name;
        ZuvanAPI target;
    };
    const Case unbuildable[] = {
        {"dot-dot segment", ZuvanAPI::quitCompany{".."}},
        {"dot segment", ZuvanAPI::getCompanyBook{"."}},
        {"download without a file name", ZuvanAPI::download{QUrl(stub->baseUrl() + "/"), std::nullopt}},
        {"download named ..", ZuvanAPI::download{QUrl(stub->baseUrl() + "/x"), QStringLiteral("a/..")}},
    };
    for (const auto& c : unbuildable) {
        SCOPED_TRACE(c.name);
        std::vector<QString> errors;
        auto lines = Log::observeLines([&](int flag, const QString& line) {
            if (flag == Log::error)
                errors.push_back(line);
        });
        const RestOutcome outcome = await(api->request(c.target), 1000);
        lines.dispose();
        ASSERT_TRUE(outcome.done);
        const NetworkError* error = outcome.networkError();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind, NetworkError::Kind::requestMapping);
        EXPECT_EQ(errors.size(), 1u);
    }
    EXPECT_EQ(stub->requestCount(), 0);
}

TEST_F(RestTest, ValuesStayInsideTheirOwnSegmentOrQueryItem)
{
    loadConfig();
    const QString hostile = QStringLiteral("12/../34?x=1&y#z %+");
    ASSERT_TRUE(await(api->request(ZuvanAPI::queryConfInfo{hostile})).value);
    ASSERT_TRUE(await(api->request(ZuvanAPI::quitCompany{hostile})).value);
    ASSERT_TRUE(await(api->request(ZuvanAPI::deleteBookMeeting{hostile, "2", "1001&bookId=evil"})).value);
    ASSERT_TRUE(await(api->request(ZuvanAPI::authcode{hostile, "86", 1, "en"})).value);
    const auto requests = stub->requests();
    ASSERT_EQ(requests.size(), 4);

    const QByteArray encoded = "12%2F..%2F34%3Fx%3D1%26y%23z%20%25%2B";
    EXPECT_EQ(requests[0].path, "/restapi/getYoqCfg/" + encoded);
    EXPECT_TRUE(requests[0].query.isEmpty());
    EXPECT_EQ(requests[1].path, "/cfg/api_quit_addrbook/" + encoded);
    EXPECT_TRUE(requests[1].query.isEmpty());

    auto items = [](const QByteArray& query) {
        QList<QPair<QString, QString>> out;
        for (const auto& [k, v] : QUrlQuery(QString::fromLatin1(query)).queryItems(QUrl::FullyDecoded))
            out.append({k, v});
        return out;
    };
    EXPECT_EQ(requests[2].path, "/cfg/api_exit_roombook");
    const QList<QPair<QString, QString>> exitItems{{"bookId", hostile}, {"number", "1001&bookId=evil"}};
    EXPECT_EQ(items(requests[2].query), exitItems);
    const QList<QPair<QString, QString>> codeItems{
        {"areaCode", "86"}, {"language", "en"}, {"phone", hostile}, {"type", "1"}};
    EXPECT_EQ(items(requests[3].query), codeItems);
}

TEST_F(RestTest, ADownloadKeepsTheBaseNameInsideItsFolderAndReplacesAnOldFile)
{
    const QString folder = ZuvanAPI::downloadFolder();
    EXPECT_NE(QFileInfo(folder).canonicalFilePath(),
              QFileInfo(QFileInfo(DBProvider::defaultPath()).absolutePath()).canonicalFilePath())
        << "a download named like the database must not replace it";
    QFile old(QDir(folder).filePath("notes.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer");
    old.close();

    stub->setDefaultResponse(StubResponse::json(200, "new contents"));
    const RestOutcome outcome = await(api->request(
        ZuvanAPI::download{QUrl(stub->baseUrl() + "/files/x"), QStringLiteral("../../elsewhere/notes.txt")}));
    ASSERT_TRUE(outcome.value) << outcome.error->message.toStdString();
    const QString path = QString::fromStdString(outcome.value->at("path").get<std::string>());
    EXPECT_EQ(path, QDir(folder).filePath("notes.txt"));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("new contents"));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("../elsewhere/notes.txt")));

    // A failed download leaves the file as it was.
    stub->setDefaultResponse(StubResponse::json(404, "missing"));
    const RestOutcome failed =
        await(api->request(ZuvanAPI::download{QUrl(stub->baseUrl() + "/files/notes.txt"), std::nullopt}));
    ASSERT_NE(failed.networkError(), nullptr);
    EXPECT_EQ(failed.networkError()->kind, NetworkError::Kind::statusCode);
    saved.seek(0);
    EXPECT_EQ(saved.readAll(), QByteArray("new contents"));
}

TEST_F(RestTest, ResultsOfRequestsStartedOnAnotherThreadArriveOnTheMainThread)
{
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{false};
    rx::Disposable handle;
    std::thread worker([&] {
        handle = api->request(ZuvanAPI::queryUserConfig{}).subscribe([&](const json&) {
            onMain = rt::isMainThread();
            done = true;
        });
    });
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain);
    handle.dispose();
}

TEST_F(RestTest, DisposingOfTheSubscriptionCancelsTheRequest)
{
    StubResponse slow = StubResponse::json(200, "{}");
    slow.delayMs = 2000;
    stub->setDefaultResponse(slow);
    bool called = false;
    auto handle = api->request(ZuvanAPI::queryUserConfig{}).subscribe([&](const json&) { called = true; },
                                                                      [&](const rx::Error&) { called = true; });
    ASSERT_TRUE(stub->waitForRequests(1));
    handle.dispose();
    spinFor(100);
    EXPECT_FALSE(called);
    // The log plugins saw the request end.
    ASSERT_FALSE(codeRecords.empty());
    EXPECT_TRUE(codeRecords.back().contains("error"));
}

TEST_F(RestTest, TheTokenDoesNotFollowARedirectToAnotherHost)
{
    testsupport::HttpStub other;
    StubResponse redirect;
    redirect.status = 302;
    redirect.headers.append(qMakePair(QByteArray("Location"), (other.baseUrl() + "/stolen").toUtf8()));
    stub->setDefaultResponse(redirect);
    const RestOutcome outcome = await(api->request(ZuvanAPI::queryUserConfig{}));
    ASSERT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.value);
    EXPECT_EQ(other.requestCount(), 0);
}

} // namespace

namespace {

// Counts what the provider says it sends.
class SendCountingPlugin final : public NetworkPlugin {
public:
    std::atomic<int> sent{0};
    void willSend(const NetworkRequest&, const ZuvanAPI&) override { ++sent; }
    void didReceive(const NetworkRequest&, const Result&, const ZuvanAPI&) override {}
};

} // namespace

// Runs in a child with a keyring on its session bus (RestSessionBus below):
// the first token read then waits on the keyring inside the request's build.
// The bus is taken before the fixture stores the token.
class RestOnPrivateBus : public RestTest {
protected:
    void SetUp() override
    {
        if (!testsupport::PrivateSessionBus::adoptInChild())
            GTEST_SKIP() << "runs in a child of RestSessionBus";
        RestTest::SetUp();
    }
};

TEST_F(RestOnPrivateBus, ARequestDisposedWhileItIsBuiltIsNotSent)
{
    // Once the keyring answered its check, reads wait on it.
    ASSERT_TRUE(spinUntil([] { return secrets::SecretStore::shared().isOpen(); }, 20000));
    ASSERT_EQ(secrets::SecretStore::shared().backend(), secrets::SecretStore::Backend::Keychain);
    Settings::setAuthToken(QStringLiteral("tok-keyring"));
    Settings::forgetCachedAuthToken();

    auto counter = std::make_shared<SendCountingPlugin>();
    ZuvanProvider provider({counter}, 5000);
    std::atomic<bool> answered{false};
    rx::Disposable handle;
    // Subscribed off the main thread, the build is queued to it; the dispose
    // queued after it runs while the build waits on the keyring.
    std::thread([&] {
        handle = provider.request(ZuvanAPI::queryUserConfig{})
                     .subscribe([&](const NetworkResponse&) { answered = true; },
                                [&](const rx::Error&) { answered = true; });
        rt::postToMain([&handle] { handle.dispose(); });
    }).join();
    spinFor(300);
    EXPECT_EQ(counter->sent.load(), 0) << "a disposed request is not sent";
    EXPECT_EQ(stub->requestCount(), 0);
    EXPECT_FALSE(answered.load());

    // The token was read from the keyring once; the next request carries it.
    bool done = false;
    auto next = provider.request(ZuvanAPI::queryUserConfig{})
                    .subscribe([&](const NetworkResponse&) { done = true; }, [&](const rx::Error&) { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    ASSERT_EQ(stub->requestCount(), 1);
    EXPECT_EQ(stub->requests().first().header("vwt"), "tok-keyring");
    EXPECT_EQ(counter->sent.load(), 1);
    next.dispose();
}

TEST(RestSessionBus, ADisposedRequestIsNotSentWhileTheTokenComesFromTheKeyring)
{
    QString report;
    EXPECT_TRUE(testsupport::PrivateSessionBus::runOneTestOn(testsupport::PrivateSessionBus::Secrets::keyringOnDemand,
                                                             QStringLiteral("RestOnPrivateBus.*"), &report))
        << report.toStdString();
}
