// The shared fixtures themselves: later suites rely on them.

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/HttpStub.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTest>

#include <QFile>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QNetworkReply* waitFor(QNetworkReply* reply)
{
    EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000));
    return reply;
}

} // namespace

TEST(TestSupport, EveryProcessHasAPrivateHome)
{
    const QString home = QDir::homePath();
    EXPECT_TRUE(home.contains(QStringLiteral("zt-test-"))) << home.toStdString();
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation).startsWith(home.section('/', 0, -2)));
    EXPECT_TRUE(qEnvironmentVariable("XDG_RUNTIME_DIR").contains(QStringLiteral("zt-test-")));
}

TEST(TestSupport, HttpStubRecordsRequestsAndAnswersFromItsScript)
{
    testsupport::HttpStub stub;
    ASSERT_NE(stub.port(), 0);
    stub.setRoute("GET", "/route", testsupport::StubResponse::json(201, R"({"r":1})"));
    stub.enqueue(testsupport::StubResponse::json(500, R"({"error":"x"})"));

    QNetworkAccessManager nam;
    QNetworkRequest post(QUrl(stub.baseUrl() + QStringLiteral("/a/b?x=1")));
    post.setRawHeader("vwt", "token");
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    auto* r1 = waitFor(nam.post(post, QByteArray(R"({"k":"v"})")));
    EXPECT_EQ(r1->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);
    EXPECT_EQ(r1->readAll(), QByteArray(R"({"error":"x"})"));

    auto* r2 = waitFor(nam.get(QNetworkRequest(QUrl(stub.baseUrl() + QStringLiteral("/route")))));
    EXPECT_EQ(r2->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    auto* r3 = waitFor(nam.get(QNetworkRequest(QUrl(stub.baseUrl() + QStringLiteral("/other")))));
    EXPECT_EQ(r3->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);

    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].path, QByteArray("/a/b"));
    EXPECT_EQ(requests[0].query, QByteArray("x=1"));
    EXPECT_EQ(requests[0].header("VWT"), QByteArray("token"));
    EXPECT_EQ(requests[0].body, QByteArray(R"({"k":"v"})"));
    EXPECT_EQ(requests[1].path, QByteArray("/route"));
}

TEST(TestSupport, HttpStubCanDelayAndDrop)
{
    testsupport::HttpStub stub;
    testsupport::StubResponse dropped;
    dropped.dropConnection = true;
    stub.setRoute("GET", "/x", dropped); // every attempt, the client's retry too
    QNetworkAccessManager nam;
    auto* reply = waitFor(nam.get(QNetworkRequest(QUrl(stub.baseUrl() + QStringLiteral("/x")))));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);

    testsupport::StubResponse slow = testsupport::StubResponse::json(200, "{}");
    slow.delayMs = 2000;
    stub.enqueue(slow);
    QNetworkRequest request(QUrl(stub.baseUrl() + QStringLiteral("/slow")));
    request.setTransferTimeout(100);
    auto* timedOut = waitFor(nam.get(request));
    EXPECT_EQ(timedOut->error(), QNetworkReply::OperationCanceledError);
}

TEST(TestSupport, ChildProcessIsStoppedByItsProcessId)
{
    const quint16 port = testsupport::freeLoopbackPort();
    ASSERT_NE(port, 0);
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start(QStringLiteral("sleep"), {QStringLiteral("30")}));
    EXPECT_GT(child.pid(), 0);
    EXPECT_TRUE(child.isRunning());
    // Paused: stopped by the time pause() returns.
    ASSERT_TRUE(child.pause());
    QFile stat(QStringLiteral("/proc/%1/stat").arg(child.pid()));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(stat.readAll()).section(QChar(')'), 1).trimmed().left(1), QStringLiteral("T"));
    child.stop(2000); // a paused child still stops
    EXPECT_FALSE(child.isRunning());
    EXPECT_EQ(child.pid(), -1);

    testsupport::ChildProcess missing;
    EXPECT_FALSE(missing.start(QStringLiteral("/nonexistent/program"), {}));
}

// A test process that dies without stopping its servers takes them along.
TEST(TestSupport, ChildProcessDiesWithTheProcessThatStartedIt)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t crashing = ::fork();
    ASSERT_GE(crashing, 0);
    if (crashing == 0) {
        ::close(fds[0]);
        testsupport::ChildProcess server;
        pid_t pid = server.start(QStringLiteral("sleep"), {QStringLiteral("60")}) ? server.pid() : -1;
        (void)!::write(fds[1], &pid, sizeof pid);
        ::_exit(0); // no destructor runs, as in a crash
    }
    ::close(fds[1]);
    pid_t server = -1;
    ASSERT_EQ(::read(fds[0], &server, sizeof server), ssize_t(sizeof server));
    ::close(fds[0]);
    ::waitpid(crashing, nullptr, 0);
    ASSERT_GT(server, 0);

    // Gone, or a zombie waiting for whoever adopted it.
    const auto ended = [server] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(server));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && line.mid(close + 2, 1) == "Z";
    };
    EXPECT_TRUE(QTest::qWaitFor(ended, 5000));
    if (!ended())
        ::kill(server, SIGKILL);
}
