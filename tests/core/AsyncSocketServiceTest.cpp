/*
 * Checks a line-based JSON client in two ways: over real loopback connections, and by handing
 * bytes straight to receive() with no network at all. In the connection tests PushServer records
 * what the client sends and SocketReceiver records what the client delivers, both on the test's
 * own thread. Nothing moves there until a wait runs the event loop, so each step is followed by a
 * wait for its visible effect. The usual order is configure, which opens the connection, then the
 * registration line, then the records. The parsing tests compare delivered messages and captured
 * log lines for good, broken and oddly split input.
 */
#include "core/AsyncSocketService.h"
#include "core/Log.h"
#include "core/QtJson.h"
#include "support/FreePort.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <map>
#include <random>
#include <thread>

using nlohmann::json;

namespace {

// An upper limit and not a delay: the waits return as soon as their condition holds.
constexpr int kSocketWaitMs = 5000;

// A push server on loopback that keeps everything each client wrote.
class PushServer {
public:
    PushServer()
    {
        // Port 0 lets the system pick a free port, so several servers can exist at once; address()
        // reads back the one chosen.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One signal can stand for several waiting connections, so the loop takes them all.
            while (QTcpSocket* client = server.nextPendingConnection()) {
                // The index is fixed before the push and copied into the handler. It stays valid
                // when the vectors grow and move their elements, which a reference into received
                // would not.
                const std::size_t index = clients.size();
                clients.push_back(client);
                received.emplace_back();
                QObject::connect(client, &QTcpSocket::readyRead, client,
                                 [this, client, index] { received[index] += client->readAll(); });
            }
        });
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }
    // Counts connections accepted so far. Closed ones stay in the list, so after a reconnect the
    // new connection has the next index.
    bool waitForClients(std::size_t n) { return QTest::qWaitFor([&] { return clients.size() >= n; }, kSocketWaitMs); }
    bool waitForLines(std::size_t client, int n)
    {
        // The size check comes first because the entry does not exist until the client has been
        // accepted.
        return QTest::qWaitFor([&] { return received.size() > client && received[client].count("\r\n") >= n; },
                               kSocketWaitMs);
    }
    // Splits at the line feed, so each line keeps its CR: "a\r\nb\r\n" gives "a\r", "b\r" and an
    // empty rest, which is dropped. An unfinished last line would be dropped the same way.
    QList<QByteArray> lines(std::size_t client) const
    {
        QList<QByteArray> all = received[client].split('\n');
        all.removeLast(); // after the last line end
        return all;
    }
    void write(std::size_t client, const QByteArray& bytes)
    {
        clients[client]->write(bytes);
        // Pushes the bytes out now instead of at the next turn of the event loop, so that two
        // calls with a wait between them arrive as separate reads.
        clients[client]->flush();
    }

    QTcpServer server;
    // The sockets belong to the server object, which deletes them with itself; these are plain
    // pointers to them.
    std::vector<QTcpSocket*> clients;
    std::vector<QByteArray> received;
};

// Keeps what the service delivers and then runs an optional hook. Recording comes first, so a hook
// that changes the delegate table cannot lose the message that triggered it.
class SocketReceiver final : public SocketServiceDelegate {
public:
    void didReceiveMessage(const json& message) override
    {
        messages.push_back(message);
        if (onMessage)
            onMessage();
    }
    void didDisconnect() override
    {
        ++disconnects;
        if (onDisconnect)
            onDisconnect();
    }

    std::vector<json> messages;
    int disconnects = 0;
    std::function<void()> onMessage;
    std::function<void()> onDisconnect;
};

// State changes after the initial call arrive through the event loop, so a plain loop over
// connetState() would not see them.
bool waitForSocketState(const AsyncSocketService& service, int state)
{
    return QTest::qWaitFor([&] { return service.connetState() == state; }, kSocketWaitMs);
}

// The exact bytes of the line for number 8001, uneven spaces included, because the tests compare
// bytes and not parsed JSON.
const QByteArray registration8001 =
    R"({"body": {}, "head": { "dataType": "conn_reg", "number": "8001", "source": "MAC", "reqId":"aabbcc1234" } } )"
    "\r\n";

} // namespace

TEST(AsyncSocketService, RegistrationLineKeepsTheFixedTextAndEscapesTheNumber)
{
    // Quote, backslash and line feed must be escaped, while the Chinese characters go out as plain
    // UTF-8. Without escaping, the fourth number would close the head object and add a key of its
    // own.
    const struct {
        QString number;
        QByteArray inserted;
    } cases[] = {
        {QStringLiteral("8001"), "8001"},
        {QString(), ""},
        {QStringLiteral("12\"3\\4"), "12\\\"3\\\\4"},
        {QStringLiteral("a\"}, \"x\": {\""), "a\\\"}, \\\"x\\\": {\\\""},
        {QStringLiteral("号码\n"), "号码\\n"},
    };
    for (const auto& c : cases) {
        const QByteArray line = AsyncSocketService::registrationLine(c.number);
        EXPECT_EQ(line, QByteArray(R"({"body": {}, "head": { "dataType": "conn_reg", "number": ")") + c.inserted +
                            R"(", "source": "MAC", "reqId":"aabbcc1234" } } )" + "\r\n")
            << c.number.toStdString();
        // Reading the line back must give the original number, so the escaping loses nothing.
        const json parsed = json::parse(line.constData());
        EXPECT_EQ(parsed["head"]["number"], c.number.toStdString());
    }
}

TEST(AsyncSocketService, AddressParsing)
{
    using Parsed = std::optional<std::pair<QString, int>>;
    const std::pair<const char*, Parsed> cases[] = {
        {"stat.example.net:9000", std::make_pair(QStringLiteral("stat.example.net"), 9000)},
        {"10.0.0.1:+80", std::make_pair(QStringLiteral("10.0.0.1"), 80)},
        {"10.0.0.1::80", std::make_pair(QStringLiteral("10.0.0.1"), 80)},
        {"10.0.0.1:1:junk", std::make_pair(QStringLiteral("10.0.0.1"), 1)},
        {"10.0.0.1:65535", std::make_pair(QStringLiteral("10.0.0.1"), 65535)},
        {"", std::nullopt},
        {"10.0.0.1", std::nullopt},
        {"10.0.0.1:", std::nullopt},
        {":8080", std::nullopt},
        {"10.0.0.1:0", std::nullopt},
        {"10.0.0.1:65536", std::nullopt},
        {"10.0.0.1:-5", std::nullopt},
        {"10.0.0.1:80a", std::nullopt},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(AsyncSocketService::parseAddress(QString::fromUtf8(address)), expected) << address;
}

TEST(AsyncSocketService, ConnectsOnlyOnceConfiguredAndRegistersFirst)
{
    PushServer server;
    AsyncSocketService service;

    // Without an address, connecting has no effect and the state stays as it was.
    service.connect();
    EXPECT_EQ(service.connetState(), AsyncSocketService::notConfigured);

    service.configure(server.address(), QStringLiteral("8001"));
    // configure() starts the connection itself, and the state changes before the event loop has
    // run.
    EXPECT_EQ(service.connetState(), AsyncSocketService::connecting);
    ASSERT_TRUE(waitForSocketState(service, AsyncSocketService::connected));
    EXPECT_TRUE(service.isConnect());
    ASSERT_TRUE(server.waitForLines(0, 1));
    // Compares all bytes received so far, so the registration must be the first and only thing
    // sent.
    EXPECT_EQ(server.received[0], registration8001);

    // A new address while connected is kept for later but does not reconnect.
    PushServer other;
    service.configure(other.address(), QStringLiteral("8001"));
    EXPECT_EQ(service.connetState(), AsyncSocketService::connected);
    // port() already reports the new address although the open connection still runs to the old
    // server.
    EXPECT_EQ(service.port(), int(other.server.serverPort()));
    // Gives a mistaken reconnect time to show up before the checks that there was none.
    QTest::qWait(50);
    EXPECT_TRUE(other.clients.empty());
    EXPECT_EQ(server.clients.size(), 1u);
}

TEST(AsyncSocketService, InvalidAddressesAreLoggedAndNeverConnect)
{
    const char* addresses[] = {"", "127.0.0.1", "127.0.0.1:", ":8080", "127.0.0.1:0", "127.0.0.1:65536",
                               "127.0.0.1:abc"};
    for (const char* address : addresses) {
        // Made anew for each address, so the single error counted below belongs to this address
        // alone.
        testsupport::LogLines lines;
        AsyncSocketService service;
        service.configure(QString::fromUtf8(address), QStringLiteral("8001"));
        EXPECT_EQ(service.connetState(), AsyncSocketService::notConfigured) << address;
        // A refused address leaves no half-set host behind, yet the number given with it is kept.
        EXPECT_TRUE(service.host().isEmpty()) << address;
        EXPECT_EQ(service.number(), QStringLiteral("8001"));
        EXPECT_EQ(lines.messages(Log::error).size(), 1u) << address;
    }
    AsyncSocketService service;
    // The form with a separate port refuses 0 as well, and a record sent afterwards does not open
    // a connection either.
    service.configure(QStringLiteral("127.0.0.1"), 0, QStringLiteral("8001"));
    service.send(QStringLiteral("data_12358"), json::object());
    EXPECT_EQ(service.connetState(), AsyncSocketService::notConfigured);
}

TEST(AsyncSocketService, RecordsCarryTheirHeadAndFollowTheRegistration)
{
    PushServer server;
    AsyncSocketService service;
    service.configure(server.address(), QStringLiteral("8001"));
    // Sent while the connection opens: it must still come after the registration.
    const json body{{"content", "音频 丢包 0%"}, {"sessionid", ""}, {"createTime", "1767000000.250"}, {"roomsId", "r1"}};
    service.send(QStringLiteral("data_12358"), body);
    // Two lines are expected: the registration, then the record that had to wait for the
    // connection.
    ASSERT_TRUE(server.waitForLines(0, 2));
    // Changes the number for later records without registering again; the total of three lines
    // below shows that no second registration went out.
    service.setNumber(QStringLiteral("8002"));
    service.send(QStringLiteral("data_1"), json{{"k", 1}});
    ASSERT_TRUE(server.waitForLines(0, 3));

    const QList<QByteArray> lines = server.lines(0);
    ASSERT_EQ(lines.size(), 3);
    // The split took the line feed away, so it is put back for the comparison.
    EXPECT_EQ(lines[0] + '\n', registration8001);
    for (const QByteArray& line : lines)
        EXPECT_TRUE(line.endsWith('\r'));

    const json first = json::parse(lines[1].constData());
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(first["body"], body);
    // The data type appears twice in the head: as the value of dataType, and as a key of its own
    // with the value "111".
    EXPECT_EQ(first["head"], (json{{"dataType", "data_12358"},
                                   {"number", "8001"},
                                   {"source", "MAC"},
                                   {"data_12358", "111"},
                                   {"ver", "3"}}));
    const json second = json::parse(lines[2].constData());
    EXPECT_EQ(second["head"]["number"], "8002");
    EXPECT_EQ(second["head"]["data_1"], "111");
    EXPECT_EQ(second["body"], (json{{"k", 1}}));
}

TEST(AsyncSocketService, ARecordMayCarryItsOwnHeadNumber)
{
    PushServer server;
    AsyncSocketService service;
    service.configure(server.address(), QStringLiteral("8001"));
    // The third argument replaces the number in the head of this one record; the service's own
    // number stays 8001.
    service.send(QStringLiteral("data_12358"), json{{"k", 1}}, QStringLiteral("1098001"));
    // Another thread's record in between keeps the account number.
    std::thread other([&] { service.send(QStringLiteral("data_1"), json{{"k", 2}}); });
    other.join();
    ASSERT_TRUE(server.waitForLines(0, 3));
    const QList<QByteArray> lines = server.lines(0);
    EXPECT_EQ(json::parse(lines[1].constData())["head"]["number"], "1098001");
    EXPECT_EQ(json::parse(lines[2].constData())["head"]["number"], "8001");
    EXPECT_EQ(service.number(), QStringLiteral("8001"));
}

TEST(AsyncSocketService, RoutesWholeLinesHoweverTheyArrive)
{
    PushServer server;
    AsyncSocketService service;
    auto meeting = std::make_shared<SocketReceiver>();
    auto account = std::make_shared<SocketReceiver>();
    service.addSocketServiceDelegate(QStringLiteral("meeting"), meeting);
    service.addSocketServiceDelegate(QStringLiteral("account"), account);
    service.configure(server.address(), QStringLiteral("8001"));
    // Both ends are awaited: the test writes through the server's first client, which exists only
    // once the server has accepted it.
    ASSERT_TRUE(server.waitForClients(1));
    ASSERT_TRUE(waitForSocketState(service, AsyncSocketService::connected));

    // Two messages in one write.
    server.write(0, "{\"dataType\":\"meeting\",\"n\":1}\r\n{\"dataType\":\"account\",\"n\":2}\r\n");
    // The account message is second in the stream, so once it is here the meeting message must
    // have been delivered too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return account->messages.size() == 1; }, kSocketWaitMs));
    ASSERT_EQ(meeting->messages.size(), 1u);
    EXPECT_EQ(meeting->messages[0], (json{{"dataType", "meeting"}, {"n", 1}}));

    // One message over two writes.
    server.write(0, "{\"dataType\":\"meeting\",\"text\":\"一半");
    // Lets the first half arrive alone. It ends inside a JSON text and has no line end, so the
    // count must not change.
    QTest::qWait(50);
    EXPECT_EQ(meeting->messages.size(), 1u);
    server.write(0, "另一半\"}\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return meeting->messages.size() == 2; }, kSocketWaitMs));
    EXPECT_EQ(meeting->messages[1]["text"], "一半另一半");

    // A type nobody receives is logged and dropped.
    testsupport::LogLines lines;
    // The account line serves as a marker: when it arrives, the unknown type before it has already
    // been dealt with.
    server.write(0, "{\"dataType\":\"nobody\",\"password\":\"s3cret\"}\r\n{\"dataType\":\"account\"}\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return account->messages.size() == 2; }, kSocketWaitMs));
    EXPECT_EQ(meeting->messages.size(), 2u);
    const auto debug = lines.messages(Log::debug);
    ASSERT_GE(debug.size(), 1u);
    EXPECT_TRUE(debug[0].startsWith(QStringLiteral("json内容 -> "))) << debug[0].toStdString();
    EXPECT_TRUE(debug[0].contains(QStringLiteral("nobody")));
    // The dropped message is logged, but the value of its password key must not be in the text.
    EXPECT_FALSE(debug[0].contains(QStringLiteral("s3cret")));
}

TEST(AsyncSocketService, MalformedLinesAreLoggedAndDropped)
{
    // Three kinds of bad line. Text that does not parse logs an error, and so does valid JSON that
    // is not an object, such as [1,2]. Bytes that are not UTF-8 log only their length, 17 here
    // without the line end. An object whose dataType is missing or not a text, and a blank line,
    // are dropped without an error. The 5000 nested arrays are well-formed but still refused.
    const struct {
        QByteArray bytes;
        QString error; // empty: dropped without an error
    } cases[] = {
        {"{\"dataType\":\"a\"}{\"dataType\":\"a\"}\r\n",
         QStringLiteral("json解析出错 json字符串是 -> {\"dataType\":\"a\"}{\"dataType\":\"a\"}")},
        {"not json\r\n", QStringLiteral("json解析出错")},
        {"{\"dataType\":\"a\"\r\n", QStringLiteral("json解析出错")},
        {"[1,2]\r\n", QStringLiteral("json解析出错 json字符串是 -> [1,2]")},
        {"\"dataType\"\r\n", QStringLiteral("json解析出错 json字符串是 -> \"dataType\"")},
        {"{\"dataType\":\"a\xff\"}\r\n",
         QStringLiteral("json解析出错 连json字符串都没有解析出来 可能data就是空 lenght : 17")},
        {"{\"dataType\":\"a\",\"x\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}\r\n",
         QStringLiteral("json解析出错")},
        {"{\"x\":1}\r\n", QString()},
        {"{\"dataType\":5}\r\n", QString()},
        {"\r\n\n  \r\n", QString()},
    };
    for (const auto& c : cases) {
        AsyncSocketService service;
        auto receiver = std::make_shared<SocketReceiver>();
        service.addSocketServiceDelegate(QStringLiteral("a"), receiver);
        testsupport::LogLines lines;
        // Goes straight into the parser, so no connection or event loop is needed and the result
        // is there on return.
        service.receive(c.bytes);
        EXPECT_TRUE(receiver->messages.empty()) << c.bytes.left(60).toStdString();
        const auto errors = lines.messages(Log::error);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(errors.empty()) << c.bytes.left(60).toStdString();
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.bytes.left(60).toStdString();
            // Compares the whole message, so the expected text also fixes which cases repeat the
            // line and which do not.
            EXPECT_EQ(errors[0].toStdString(), c.error.toStdString());
        }
        // The stream goes on after a bad line.
        service.receive("{\"dataType\":\"a\"}\r\n");
        EXPECT_EQ(receiver->messages.size(), 1u) << c.bytes.left(60).toStdString();
    }
}

TEST(AsyncSocketService, LineBufferEdges)
{
    AsyncSocketService service;
    auto receiver = std::make_shared<SocketReceiver>();
    service.addSocketServiceDelegate(QStringLiteral("a"), receiver);

    // A whole object waits for its line end.
    service.receive("{\"dataType\":\"a\",\"n\":1}");
    EXPECT_TRUE(receiver->messages.empty());
    service.receive("\r\n");
    ASSERT_EQ(receiver->messages.size(), 1u);

    // Byte by byte.
    for (const char c : QByteArray("{\"dataType\":\"a\",\"n\":2}\r\n"))
        service.receive(QByteArray(1, c));
    ASSERT_EQ(receiver->messages.size(), 2u);
    EXPECT_EQ(receiver->messages[1]["n"], 2);

    // An over-long line is dropped whole, the next one is read.
    testsupport::LogLines lines;
    const QByteArray chunk(64 * 1024, 'x');
    // Runs until the bytes sent exceed the cap, with no line end among them. The next call adds
    // the rest of the same line, its end and a good line.
    for (qsizetype sent = 0; sent <= AsyncSocketService::maxLineLength; sent += chunk.size())
        service.receive(chunk);
    service.receive(chunk + "\r\n{\"dataType\":\"a\",\"n\":3}\r\n");
    // One error for the whole long line, however many reads it took.
    EXPECT_EQ(lines.messages(Log::error).size(), 1u);
    ASSERT_EQ(receiver->messages.size(), 3u);
    EXPECT_EQ(receiver->messages[2]["n"], 3);
}

namespace {

// What the service made of a byte stream: the messages it delivered and the
// error lines it logged.
struct SplitOutcome {
    std::vector<json> messages;
    std::vector<std::string> errors;
    // Compares both lists element by element, so order counts as well as content.
    bool operator==(const SplitOutcome&) const = default;
};

// Feeds the bytes to a fresh service in pieces. The cuts are rising offsets: {3, 5} on 8 bytes
// gives reads of 3, 2 and 3 bytes, and an empty list gives a single read.
SplitOutcome feed(const QByteArray& bytes, const std::vector<qsizetype>& cuts)
{
    AsyncSocketService service;
    auto receiver = std::make_shared<SocketReceiver>();
    service.addSocketServiceDelegate(QStringLiteral("a"), receiver);
    testsupport::LogLines lines;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        service.receive(bytes.mid(from, cut - from));
        from = cut;
    }
    // The rest after the last cut, or the whole input when there are no cuts.
    service.receive(bytes.mid(from));
    SplitOutcome outcome{receiver->messages, {}};
    for (const QString& error : lines.messages(Log::error))
        outcome.errors.push_back(error.toStdString());
    return outcome;
}

} // namespace

TEST(AsyncSocketService, EverySplitOfTheSameBytesGivesTheSameMessages)
{
    // Longer than the cap by 23 bytes: 21 before the filler and 2 after it, not counting the line
    // end.
    const QByteArray overLong = "{\"dataType\":\"a\",\"x\":\"" +
                                QByteArray(AsyncSocketService::maxLineLength, 'x') + "\"}\r\n";
    // Each row gives the number of messages and errors expected. Two objects on one line are
    // refused together, so neither is delivered. A bare LF ends a line as CR LF does, and an
    // object without a line end is not delivered yet.
    const struct {
        const char* what;
        QByteArray bytes;
        std::size_t messages;
        std::size_t errors;
    } cases[] = {
        {"two lines", "{\"dataType\":\"a\",\"n\":1}\r\n{\"dataType\":\"a\",\"n\":2}\n", 2, 0},
        {"two objects on one line", "{\"dataType\":\"a\",\"n\":1}{\"dataType\":\"a\",\"n\":2}\r\n", 0, 1},
        {"two objects and a space", "{\"dataType\":\"a\"} {\"dataType\":\"a\"}\r\n{\"dataType\":\"a\"}\r\n", 1, 1},
        {"no line end yet", "{\"dataType\":\"a\",\"n\":1}\r\n{\"dataType\":\"a\",\"n\":2}", 1, 0},
        {"text split inside a character", "{\"dataType\":\"a\",\"t\":\"一半\"}\r\n", 1, 0},
        {"blank lines", "\r\n\n{\"dataType\":\"a\"}\r\n\r\n", 1, 0},
        {"CR alone inside a line", "{\"dataType\":\"a\",\r\"n\":1}\r\n", 1, 0},
    };
    for (const auto& c : cases) {
        // The uncut result is checked against the fixed numbers first; otherwise every split could
        // agree on the same wrong outcome.
        const SplitOutcome whole = feed(c.bytes, {});
        EXPECT_EQ(whole.messages.size(), c.messages) << c.what;
        EXPECT_EQ(whole.errors.size(), c.errors) << c.what;
        // One cut anywhere, and reads of every size from 1 to 17 bytes.
        for (qsizetype cut = 1; cut < c.bytes.size(); ++cut)
            EXPECT_EQ(feed(c.bytes, {cut}), whole) << c.what << " cut at " << cut;
        // Step 5 on 12 bytes, for example, cuts at 5 and 10 and gives reads of 5, 5 and 2 bytes.
        for (qsizetype step = 1; step <= 17; ++step) {
            std::vector<qsizetype> cuts;
            for (qsizetype at = step; at < c.bytes.size(); at += step)
                cuts.push_back(at);
            EXPECT_EQ(feed(c.bytes, cuts), whole) << c.what << " in reads of " << step;
        }
    }

    // The cap holds for a line that came in one read as for one that came in
    // many; the log never holds the line itself.
    for (const qsizetype step : {qsizetype(0), qsizetype(4096), qsizetype(17 * 1024)}) {
        std::vector<qsizetype> cuts;
        // Step 0 stands for a single read; without the step > 0 test the loop would stay at offset
        // 0 forever.
        for (qsizetype at = step; step > 0 && at < overLong.size(); at += step)
            cuts.push_back(at);
        // The good line behind the long one shows that reading resumes at the next line end.
        const SplitOutcome outcome = feed(overLong + "{\"dataType\":\"a\",\"n\":9}\r\n", cuts);
        ASSERT_EQ(outcome.messages.size(), 1u) << step;
        EXPECT_EQ(outcome.messages[0]["n"], 9);
        ASSERT_EQ(outcome.errors.size(), 1u) << step;
        EXPECT_LT(outcome.errors[0].size(), 200u);
    }
    // A line of exactly the cap is still read.
    const QByteArray head = "{\"dataType\":\"a\",\"x\":\"";
    // The filler leaves room for the closing quote and brace: 21 + (cap - 23) + 2 gives exactly
    // the cap. The line end comes on top and does not count.
    const QByteArray atCap = head + QByteArray(AsyncSocketService::maxLineLength - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(atCap.size(), AsyncSocketService::maxLineLength);
    EXPECT_EQ(feed(atCap + "\r\n", {}).messages.size(), 1u);
    EXPECT_EQ(feed(atCap + "y\r\n", {}).errors.size(), 1u);
}

TEST(AsyncSocketService, ALongLineInSmallReadsIsScannedOnce)
{
    // 512 KiB in 17-byte reads: every read only looks at its own bytes (a
    // rescan of the unfinished line per read would take minutes here).
    const QByteArray line = "{\"dataType\":\"a\",\"x\":\"" + QByteArray(512 * 1024, 'x') + "\"}\r\n";
    AsyncSocketService service;
    auto receiver = std::make_shared<SocketReceiver>();
    service.addSocketServiceDelegate(QStringLiteral("a"), receiver);
    // The line has 524313 bytes with its line end, which makes 30842 reads, the last one 16 bytes
    // long.
    for (qsizetype at = 0; at < line.size(); at += 17)
        service.receive(line.mid(at, 17));
    ASSERT_EQ(receiver->messages.size(), 1u);
    EXPECT_EQ(receiver->messages[0]["x"].get<std::string>().size(), 512u * 1024u);
}

TEST(AsyncSocketService, LoggedTextIsCut)
{
    testsupport::LogLines lines;
    AsyncSocketService service;
    // Valid JSON but an array, so it is refused and its text goes to the log.
    const QByteArray big = "[\"" + QByteArray(100000, 'y') + "\"]\r\n";
    service.receive(big);
    const auto errors = lines.messages(Log::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("json解析出错 json字符串是 -> [\"yyy")));
    // The extra 100 leaves room for the words before the cut text and the note after it.
    EXPECT_LT(errors[0].size(), AsyncSocketService::maxLoggedLength + 100);
    // The note gives the full length of the line without its line end: 2 + 100000 + 2 = 100004.
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("... (100004 characters)"))) << errors[0].right(40).toStdString();
}

TEST(AsyncSocketService, RandomBytesNeverStopTheStream)
{
    // JSON-like noise in random chunks, then one good line.
    const QByteArray pieces[] = {"{", "}", "[", "]", "\"", ":", ",", "\\", "\r", "\n", "dataType", "a",
                                 "1e999", "-", "null", "\xff", "\xe4\xb8", QByteArray(1, '\0'), "}{", "\"dataType\":\"a\""};
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(11);
    AsyncSocketService service;
    auto receiver = std::make_shared<SocketReceiver>();
    service.addSocketServiceDelegate(QStringLiteral("a"), receiver);
    for (int round = 0; round < 2000; ++round) {
        QByteArray chunk;
        // Counts down to 0 inclusive, so a chunk has 1 to 12 pieces.
        for (int i = int(random() % 12); i >= 0; --i)
            chunk += pieces[random() % std::size(pieces)];
        service.receive(chunk);
    }
    // The noise may form a valid message by chance, so the check is relative to the count so far.
    const std::size_t before = receiver->messages.size();
    // The leading line feed ends whatever unfinished line the noise left; without it the good line
    // would be joined to that rest.
    service.receive("\n{\"dataType\":\"a\",\"last\":true}\r\n");
    ASSERT_EQ(receiver->messages.size(), before + 1);
    EXPECT_EQ(receiver->messages.back()["last"], true);
}

TEST(AsyncSocketService, ReceiversMayChangeTheTableFromTheirCallbacks)
{
    AsyncSocketService service;
    auto first = std::make_shared<SocketReceiver>();
    auto second = std::make_shared<SocketReceiver>();
    // Runs while the first of two lines from one read is being delivered. The second line must
    // already reach the new receiver, so the table has to be looked up again for each line.
    first->onMessage = [&] {
        service.removeSocketServiceDelegate(QStringLiteral("a"));
        service.addSocketServiceDelegate(QStringLiteral("a"), second);
    };
    service.addSocketServiceDelegate(QStringLiteral("a"), first);
    service.receive("{\"dataType\":\"a\"}\r\n{\"dataType\":\"a\"}\r\n");
    EXPECT_EQ(first->messages.size(), 1u);
    EXPECT_EQ(second->messages.size(), 1u);
}

TEST(AsyncSocketService, DisconnectForgetsTheAddressAndSendDoesNotReconnect)
{
    PushServer server;
    AsyncSocketService service;
    auto receiver = std::make_shared<SocketReceiver>();
    // Removes the receiver from the table while the service is still notifying it of the
    // disconnect.
    receiver->onDisconnect = [&] { service.removeSocketServiceDelegate(QStringLiteral("a")); };
    service.addSocketServiceDelegate(QStringLiteral("a"), receiver);
    service.configure(server.address(), QStringLiteral("8001"));
    ASSERT_TRUE(waitForSocketState(service, AsyncSocketService::connected));

    // The address is cleared at once, but the closing itself takes a turn of the event loop, hence
    // the wait for idle.
    service.disconnect();
    EXPECT_TRUE(service.host().isEmpty());
    EXPECT_EQ(service.port(), 0);
    ASSERT_TRUE(waitForSocketState(service, AsyncSocketService::idle));
    EXPECT_FALSE(service.isConnect());
    EXPECT_EQ(receiver->disconnects, 1);

    service.send(QStringLiteral("data_12358"), json{{"content", "x"}});
    // With the address gone, the record has nowhere to go and the state stays idle.
    EXPECT_EQ(service.connetState(), AsyncSocketService::idle);
    QTest::qWait(50);
    EXPECT_EQ(server.clients.size(), 1u);

    // The next configuration connects and registers again.
    service.configure(server.address(), QStringLiteral("8001"));
    ASSERT_TRUE(server.waitForLines(1, 1));
    // Index 1 is the second connection. Its bytes so far are just the registration, so the record
    // sent while idle did not come along.
    EXPECT_EQ(server.received[1], registration8001);
}

TEST(AsyncSocketService, DisconnectWhileConnectingSendsNothing)
{
    PushServer server;
    AsyncSocketService service;
    auto receiver = std::make_shared<SocketReceiver>();
    service.addSocketServiceDelegate(QStringLiteral("a"), receiver);
    service.configure(server.address(), QStringLiteral("8001"));
    // The event loop has not run since configure(), so the connection cannot have been reported as
    // open yet.
    ASSERT_EQ(service.connetState(), AsyncSocketService::connecting);

    // Logged out before the connection is up: nothing of this session may
    // reach the server, neither the registration nor a later record.
    service.disconnect();
    service.send(QStringLiteral("data_12358"), json{{"content", "x"}});
    ASSERT_TRUE(waitForSocketState(service, AsyncSocketService::idle));
    EXPECT_FALSE(service.isConnect());
    // Giving up an attempt that never opened still tells the receiver once.
    EXPECT_EQ(receiver->disconnects, 1);
    QTest::qWait(100);
    // The server may or may not have accepted the abandoned connection; no entry and an empty
    // entry both pass.
    for (const QByteArray& bytes : server.received)
        EXPECT_TRUE(bytes.isEmpty()) << bytes.toStdString();
    EXPECT_EQ(service.connetState(), AsyncSocketService::idle);

    // The next configuration connects and registers as usual.
    service.configure(server.address(), QStringLiteral("8002"));
    // Searches all connections, because the abandoned attempt may have taken the first index.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const QByteArray& bytes : server.received)
            if (bytes.contains("\"8002\""))
                return true;
        return false;
    }, kSocketWaitMs));
}

TEST(AsyncSocketService, ALostConnectionIsReopenedByTheNextSend)
{
    PushServer server;
    AsyncSocketService service;
    auto receiver = std::make_shared<SocketReceiver>();
    service.addSocketServiceDelegate(QStringLiteral("a"), receiver);
    service.configure(server.address(), QStringLiteral("8001"));
    ASSERT_TRUE(server.waitForClients(1));
    ASSERT_TRUE(waitForSocketState(service, AsyncSocketService::connected));

    // Starts after the connection is up, so the exact log checks below see only what the loss
    // produces.
    testsupport::LogLines lines;
    server.clients[0]->close();
    ASSERT_TRUE(waitForSocketState(service, AsyncSocketService::idle));
    EXPECT_EQ(receiver->disconnects, 1);
    EXPECT_EQ(lines.messages(Log::info), QStringList{QStringLiteral("socketDidDisconnect")});
    const auto errors = lines.messages(Log::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("error -> ")));

    // No timer reconnects; the next record does.
    QTest::qWait(50);
    EXPECT_EQ(server.clients.size(), 1u);
    // The address outlives a connection closed by the server, unlike one ended with disconnect(),
    // so this record can open a new one.
    service.send(QStringLiteral("data_12358"), json{{"content", "x"}});
    // Two lines on the new connection: the registration again, then the record that caused it.
    ASSERT_TRUE(server.waitForLines(1, 2));
    EXPECT_EQ(server.lines(1)[0] + '\n', registration8001);
}

TEST(AsyncSocketService, ARefusedConnectionReturnsToIdle)
{
    // Nothing may listen on this port yet; the test depends on the first attempt being refused.
    const quint16 port = testsupport::freeLoopbackPort();
    AsyncSocketService service;
    auto receiver = std::make_shared<SocketReceiver>();
    service.addSocketServiceDelegate(QStringLiteral("a"), receiver);
    testsupport::LogLines lines;
    service.configure(QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("8001"));
    EXPECT_EQ(service.connetState(), AsyncSocketService::connecting);
    ASSERT_TRUE(waitForSocketState(service, AsyncSocketService::idle));
    // A refused attempt reaches the receiver as a disconnect, although there was no connection
    // before it.
    EXPECT_EQ(receiver->disconnects, 1);
    EXPECT_EQ(lines.messages(Log::error), QStringList{QStringLiteral("error -> Connection refused")});

    // Once the server is there, the next record gets through.
    QTcpServer late;
    // Listens on the very same port, since the service still holds that address and is not
    // configured again.
    ASSERT_TRUE(late.listen(QHostAddress::LocalHost, port));
    service.send(QStringLiteral("data_12358"), json{{"content", "x"}});
    EXPECT_EQ(service.connetState(), AsyncSocketService::connecting);
    ASSERT_TRUE(waitForSocketState(service, AsyncSocketService::connected));
}

TEST(AsyncSocketService, CallsFromAnotherThreadRunOnTheGuiThread)
{
    PushServer server;
    AsyncSocketService service;
    std::thread worker([&] {
        service.configure(server.address(), QStringLiteral("8001"));
        service.send(QStringLiteral("data_12358"), json{{"content", "x"}});
    });
    // Joins before any wait, so both calls are finished here while this thread has not yet run its
    // event loop.
    worker.join();
    // The wait runs the calls in the order they were made. The other way round, the record would
    // find no address to connect to.
    ASSERT_TRUE(server.waitForLines(0, 2));
    EXPECT_EQ(server.lines(0)[0] + '\n', registration8001);
}
