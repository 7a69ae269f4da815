// The HTTP client at the bounds of each kind of request the program makes,
// against a server that never ends its reply.

#include "http/HttpExchange.h"
#include "http/HttpLimits.h"

#include "support/HttpStub.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QTest>

#include <optional>

using testsupport::StubResponse;

namespace {

struct Caller {
    const char* name;
    HttpExchange::Limits limits;
};

struct Hostile {
    const char* name;
    StubResponse reply;
    HttpExchange::Failure failure;
    // The bound named in the failure's text.
    qint64 HttpExchange::Limits::*bound;
    // One byte every few milliseconds: only the whole exchange's deadline ends it.
    bool drip;
};

StubResponse endless(const QByteArray& chunk, bool header, int repeatMs, const QByteArray& rawStart = {})
{
    StubResponse r;
    r.endless = true;
    r.endlessHeader = header;
    r.body = chunk;
    r.repeatMs = repeatMs;
    r.rawStart = rawStart;
    return r;
}

} // namespace

// Every bound ends the exchange where it should, on the exchange's clock
// (never the silence bound after a refusal that was due at once), and the
// connection is closed: the server writes nothing more.
TEST(HttpExchangeBounds, EachCallersBoundsEndAHostileReplyAndCloseIt)
{
    const Caller callers[] = {
        {"media server publish", http_limits::mediaServer(15000)},
        {"media server play", http_limits::mediaServer(60000)},
        {"media configuration", http_limits::mediaConfiguration(15000)},
        {"picture", http_limits::image(15000)},
        {"avatar", http_limits::avatar()},
        {"QR page", http_limits::qrPage()},
        {"log upload", http_limits::logUpload(0)},
    };
    const Hostile hostile[] = {
        {"endless header", endless(QByteArray("X-Filler: a\r\n").repeated(512), true, 0),
         HttpExchange::Failure::headTooLarge, &HttpExchange::Limits::maxHeadBytes, false},
        {"endless body", endless(QByteArray(256 * 1024, ' '), false, 0), HttpExchange::Failure::bodyTooLarge,
         &HttpExchange::Limits::maxBodyBytes, false},
        {"drip", endless(QByteArray(" "), false, 5), HttpExchange::Failure::deadline, nullptr, true},
        {"oversized chunk after a first chunk",
         endless({}, false, 1000,
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7fffffffffffffff\r\n"),
         HttpExchange::Failure::bodyTooLarge, &HttpExchange::Limits::maxBodyBytes, false},
    };
    testsupport::ManualClock clock;
    testsupport::HttpStub server;
    for (const Caller& caller : callers) {
        for (const Hostile& h : hostile) {
            SCOPED_TRACE(std::string(caller.name) + ", " + h.name);
            server.setDefaultResponse(h.reply);
            std::optional<HttpExchange::Outcome> outcome;
            HttpExchange exchange(QUrl(server.baseUrl() + QStringLiteral("/x")), "GET", {}, {}, caller.limits,
                                  [&outcome](const HttpExchange::Outcome& o) { outcome = o; });
            exchange.setClock(clock);
            const auto started = clock.steadyNow();
            exchange.start();
            if (h.drip) {
                // A byte comes in every step, so the silence bound never ends it.
                const rt::Millis step(std::min(1000, caller.limits.silenceMs / 5));
                while (!outcome && clock.steadyNow() - started < rt::Millis(2 * caller.limits.deadlineMs)) {
                    const qint64 sent = server.endlessBytesWritten();
                    QTest::qWaitFor([&] { return server.endlessBytesWritten() > sent; }, testsupport::waitBound(1000));
                    // The byte is in the client's socket: a few turns of the
                    // loop read it, however slow the machine.
                    for (int turn = 0; turn < 3; ++turn)
                        QCoreApplication::processEvents();
                    clock.advance(step);
                }
            } else {
                QTest::qWaitFor([&outcome] { return outcome.has_value(); }, testsupport::waitBound(5000));
            }
            ASSERT_TRUE(outcome) << "never ended";
            EXPECT_EQ(int(outcome->failure), int(h.failure)) << outcome->message.toStdString();
            if (h.bound)
                EXPECT_TRUE(outcome->message.contains(QString::number(caller.limits.*h.bound)))
                    << outcome->message.toStdString();
            if (h.drip) {
                const auto took = clock.steadyNow() - started;
                EXPECT_GE(took, rt::Millis(caller.limits.deadlineMs));
                EXPECT_LT(took, rt::Millis(caller.limits.deadlineMs + 1000));
            } else {
                EXPECT_EQ(clock.steadyNow(), started) << "ended by the clock, not at once";
            }
            EXPECT_EQ(outcome->status, 0);
            EXPECT_TRUE(outcome->body.isEmpty());
            EXPECT_TRUE(QTest::qWaitFor([&server] { return server.openEndlessReplies() == 0; },
                                        testsupport::waitBound(5000)))
                << "the connection is still open";
        }
    }
}
