// The view-model base: REST failures with a readable error body become
// ApiError values and one error line; everything else is skipped; the end of
// a view model's life is logged with its class name.

#include "base/ViewModel.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/NetworkError.h"
#include "data/RestApi.h"
#include "support/HttpStub.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {

// Q_OBJECT gives the class a meta-object name of its own, which the logging test expects. As the
// class is defined in a source file, the moc output has to be included at the end.
class HomeViewModel : public ViewModel {
    Q_OBJECT
};

// Create it before the action under test, so that the log lines of that action are there to be
// read. The two accessors pick out lines by their log flag.
struct Captured {
    std::vector<ApiError> parsed;
    testsupport::LogLines log;
    QStringList errorLines() const { return log.withFlag(Log::error); }
    QStringList debugLines() const { return log.withFlag(Log::debug); }
};

// Builds the error for a reply that did arrive. A status from 200 to 299 becomes a JSON mapping
// failure, as the transfer itself succeeded, and another status becomes a status code failure: 200
// with an empty body is the first kind, 502 the second.
rx::Error replyFailure(int status, const QByteArray& body)
{
    NetworkError e;
    e.kind = status >= 200 && status <= 299 ? NetworkError::Kind::jsonMapping : NetworkError::Kind::statusCode;
    e.message = QStringLiteral("failed");
    NetworkResponse r;
    r.statusCode = status;
    r.data = body;
    e.response = r;
    return e.toError();
}

struct FailureCase {
    const char* name;
    rx::Error error;
    bool parsed;
    // Whether a reading or decoding failure is written to standard output.
    bool printed;
};

class ViewModelFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ViewModelFailureTest, OnlyReadableErrorBodiesArePublished)
{
    const auto& c = GetParam();
    HomeViewModel vm;
    Captured captured;
    auto handle = vm.parsedError.subscribe([&](const ApiError& e) { captured.parsed.push_back(e); });

    // The capture surrounds just the onNext call, so the pipeline has to do its work synchronously
    // to be seen here.
    testing::internal::CaptureStdout();
    vm.serverError.onNext(c.error);
    const std::string out = testing::internal::GetCapturedStdout();
    handle.dispose();

    EXPECT_EQ(captured.parsed.size(), c.parsed ? 1u : 0u);
    EXPECT_EQ(captured.errorLines().size(), c.parsed ? 1u : 0u);
    EXPECT_EQ(!out.empty(), c.printed) << out;
}

// Leaves the response unset, so there is no body to read, unlike a reply that came back empty.
NetworkError transportFailure()
{
    NetworkError e;
    e.message = QStringLiteral("Could not connect to the server.");
    return e;
}

// The errors list decides: an empty list is accepted and message may be missing, but a body
// without the list is not published. Three cases are skipped without any output: a JSON array, a
// failure with no response and an error that is no NetworkError. The case names become part of the
// test names, where googletest allows no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Failures, ViewModelFailureTest,
    ::testing::Values(
        FailureCase{"messageAndEmptyErrors", replyFailure(500, R"({"message":"Room is closed","errors":[]})"), true, false},
        FailureCase{"fullBody", replyFailure(422, R"({"errors":[{"code":"E1","field":"f"}],"documentationUrl":null})"), true, false},
        FailureCase{"emptyReplyOfSuccess", replyFailure(200, ""), false, true},
        FailureCase{"arrayBody", replyFailure(500, R"([{"errors":[]}])"), false, false},
        FailureCase{"withoutErrors", replyFailure(500, R"({"message":"no list"})"), false, true},
        FailureCase{"errorsOfWrongKind", replyFailure(500, R"({"errors":[{"code":7}]})"), false, true},
        FailureCase{"notJson", replyFailure(502, "<html>Bad Gateway</html>"), false, true},
        FailureCase{"noReply", transportFailure().toError(), false, false},
        FailureCase{"otherError", rx::Error{QStringLiteral("other"), 1, QStringLiteral("x"), {}}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewModelTest, AParsedErrorCarriesTheBodyAndIsLoggedOnce)
{
    HomeViewModel vm;
    Captured captured;
    auto handle = vm.parsedError.subscribe([&](const ApiError& e) { captured.parsed.push_back(e); });
    vm.serverError.onNext(replyFailure(500, R"({"message":"Room is closed","errors":[]})"));
    handle.dispose();
    ASSERT_EQ(captured.parsed.size(), 1u);
    // An empty list and an absent documentationUrl are kept apart: the first is an empty vector,
    // the second nullopt, logged as nil.
    EXPECT_EQ(captured.parsed[0], ApiError::serverError(ErrorResponse{QStringLiteral("Room is closed"), {}, std::nullopt}));
    ASSERT_EQ(captured.errorLines().size(), 1u);
    EXPECT_TRUE(captured.errorLines()[0].contains(
        QStringLiteral(R"(serverError(response: ErrorResponse(message: Optional("Room is closed"), errors: [], documentationUrl: nil)))")))
        << captured.errorLines()[0].toStdString();
}

TEST(ViewModelTest, AServerErrorFromTheServiceBecomesOneApiError)
{
    testsupport::HttpStub stub;
    // Set as the default response, so the test does not depend on the path the request uses.
    stub.setDefaultResponse(testsupport::StubResponse::json(
        500, R"({"message":"failed","errors":[{"code":"E42","message":"bad","field":"qpNumber","resource":"room"}]})"));
    Settings::setServerUrl(QStringLiteral("127.0.0.1:%1").arg(stub.port()));
    // A replay subject hands its stored value to later subscribers, so the client sees true even
    // though it was sent before the client existed.
    rx::ReplaySubject<bool> online;
    online.onNext(true);
    RestApi::Options options;
    options.online = online.asObservable();
    options.consoleOutput = [](const QString&) {};
    auto api = RestApi::make(std::move(options));

    HomeViewModel vm;
    std::vector<ApiError> parsed;
    auto parsedHandle = vm.parsedError.subscribe([&](const ApiError& e) { parsed.push_back(e); });
    bool failed = false;
    auto request = api->request(ZuvanAPI::queryUserConfig{}).subscribe([](const nlohmann::json&) {},
                                                                       [&](const rx::Error& e) {
                                                                           // Set in the same callback that feeds the view
                                                                           // model, so when the loop below ends the error has
                                                                           // already gone through the pipeline.
                                                                           failed = true;
                                                                           vm.serverError.onNext(e);
                                                                       });
    // The reply arrives through the event loop, which no one else runs here. The loop pumps it for
    // at most five seconds, so a lost reply fails the test and does not hang it.
    QDeadlineTimer deadline(5000);
    while (!failed && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    ASSERT_TRUE(failed);
    ASSERT_EQ(parsed.size(), 1u);
    ASSERT_EQ(parsed[0].response.errors.size(), 1u);
    EXPECT_EQ(parsed[0].response.errors[0], (ErrorModel{QStringLiteral("E42"), QStringLiteral("bad"),
                                                        QStringLiteral("qpNumber"), QStringLiteral("room")}));
    parsedHandle.dispose();
    request.dispose();
}

TEST(ViewModelTest, FreeingAViewModelLogsItsQualifiedName)
{
    Captured captured;
    // make() needs no turn of the event loop before the name is known, so this one can be freed at
    // once.
    auto made = ViewModel::make<HomeViewModel>();
    made.reset();
    // A view model made directly takes its name once the event loop has run.
    auto* direct = new HomeViewModel;
    QCoreApplication::processEvents();
    delete direct;

    // Other debug lines may be present, so only those with the ending are counted: one for each of
    // the two view models.
    std::vector<QString> deinited;
    for (const auto& line : captured.debugLines())
        if (line.endsWith(QStringLiteral(": Deinited")))
            deinited.push_back(line);
    ASSERT_EQ(deinited.size(), 2u);
    for (const auto& line : deinited)
        EXPECT_TRUE(line.endsWith(QStringLiteral("ZuvanorTouch.HomeViewModel: Deinited"))) << line.toStdString();
}

TEST(ViewModelTest, TheErrorPipelineEndsWithTheViewModel)
{
    auto vm = ViewModel::make<HomeViewModel>();
    // These copies outlive the view model and still refer to its subjects. A count that falls from
    // 1 to 0 therefore shows that the view model ended its own subscriptions, not merely that the
    // subjects went away.
    const auto serverError = vm->serverError; // shares the subject
    const auto parsedError = vm->parsedError;
    EXPECT_EQ(serverError.observerCount(), 1u);
    EXPECT_EQ(parsedError.observerCount(), 1u);
    vm.reset();
    EXPECT_EQ(serverError.observerCount(), 0u);
    EXPECT_EQ(parsedError.observerCount(), 0u);
}

} // namespace

#include "ViewModelTest.moc"
