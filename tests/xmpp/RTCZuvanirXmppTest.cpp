// The signalling connection against a real XMPP server on loopback.

#include "RecordingDelegate.h"
#include "support/WaitBound.h"
#include "service-sim/SimXmppClient.h"

#include "xmpp/RTCZuvanirXmpp.h"
#include "xmpp/XmppStanza.h"

#include "support/FreePort.h"
#include "support/ManualClock.h"
#include "support/EjabberdServer.h"
#include "support/ProsodyServer.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMap>
#include <QRegularExpression>

#include <netdb.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

using testsupport::EjabberdServer;
using testsupport::ProsodyServer;
using namespace std::chrono_literals;

using testsupport::q;

namespace {

const QString kServiceJid = QStringLiteral("svc@localhost/sim");
const QString kAppVersion = QStringLiteral("3.1.4");

// Every line the connection logs.
class LogLines {
public:
    void add(const QString& line)
    {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        }
        changed_.notify_all();
    }
    bool waitFor(const std::function<bool(const QString&)>& match, int count = 1, int timeoutMs = 5000)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            int n = 0;
            for (const auto& l : lines_)
                n += match(l) ? 1 : 0;
            return n >= count;
        });
    }
    // A copy of its own: a list sharing lines_ would be read here while add()
    // appends in place once the count drops.
    QStringList all() const
    {
        std::lock_guard lock(mutex_);
        return QStringList(lines_.cbegin(), lines_.cend());
    }
    int count(const std::function<bool(const QString&)>& match) const
    {
        int n = 0;
        for (const auto& l : all())
            n += match(l) ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QStringList lines_;
};

// What the kernel counts for the connection thread: how often it went to
// sleep and how long it ran.
class ConnectionThreadUse {
public:
    struct Sample {
        long long sleeps = 0;
        std::chrono::nanoseconds cpu{0};
    };

    // Asks the thread who it is (which wakes it once).
    bool attach()
    {
        std::promise<std::pair<pid_t, pthread_t>> who;
        auto answer = who.get_future();
        if (!RTCZuvanirXmpp::runOnConnectionThread([&] { who.set_value({::gettid(), ::pthread_self()}); }))
            return false;
        if (answer.wait_for(5s) != std::future_status::ready)
            return false;
        const auto [tid, handle] = answer.get();
        tid_ = tid;
        return ::pthread_getcpuclockid(handle, &clock_) == 0;
    }

    Sample sample() const
    {
        Sample s;
        std::ifstream status("/proc/self/task/" + std::to_string(tid_) + "/status");
        for (std::string key; status >> key;) {
            if (key == "voluntary_ctxt_switches:")
                status >> s.sleeps;
            else
                status.ignore(1 << 16, '\n');
        }
        timespec t{};
        ::clock_gettime(clock_, &t);
        s.cpu = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
        return s;
    }

    // What the thread did over a second in which nothing was asked of it.
    Sample idleSecond() const
    {
        const Sample before = sample();
        std::this_thread::sleep_for(1s);
        const Sample after = sample();
        return {after.sleeps - before.sleeps, after.cpu - before.cpu};
    }

private:
    pid_t tid_ = 0;
    clockid_t clock_{};
};

} // namespace

// A real server the suite runs against, offering TLS.
class TestServer {
public:
    virtual ~TestServer() = default;
    virtual bool start() = 0;
    virtual QString addAccount(const QString& user) = 0;
    // Closes the stream of a client's session from the server.
    virtual bool closeStream(const QString& user, const QString& resource) = 0;
    virtual bool pause() = 0;
    virtual bool resume() = 0;
    virtual bool isRunning() = 0;
    virtual QString host() const = 0;
    virtual quint16 port() const = 0;
    virtual QString certificateFile() const = 0;
    virtual QString errorText() const = 0;
};

template <class Server>
class TestServerOf final : public TestServer {
public:
    bool start() override { return server_.start(/*tls=*/true); }
    QString addAccount(const QString& user) override { return server_.addAccount(user); }
    bool closeStream(const QString& user, const QString& resource) override
    {
        if constexpr (std::is_same_v<Server, ProsodyServer>)
            return server_.shell(QStringLiteral("c2s:close('%1@localhost/%2')").arg(user, resource));
        else
            return server_.kickSession(user, resource);
    }
    bool pause() override { return server_.pause(); }
    bool resume() override { return server_.resume(); }
    bool isRunning() override { return server_.isRunning(); }
    QString host() const override { return server_.host(); }
    quint16 port() const override { return server_.port(); }
    QString certificateFile() const override { return server_.certificateFile(); }
    QString errorText() const override { return server_.errorText(); }

private:
    Server server_;
};

struct ServerKind {
    const char* name;
    std::function<std::unique_ptr<TestServer>()> make;
    // How a stream that the server closes on its own is reported.
    int closedFailure;
};

void PrintTo(const ServerKind& kind, std::ostream* os) { *os << kind.name; }

// Thaws a paused server when the test ends, however it ends.
struct ThawOnExit {
    TestServer* server;
    ~ThawOnExit() { server->resume(); }
};

// Prosody closes the stream; ejabberd's administrator kick is a conflict
// stream error.
const ServerKind kProsody{"Prosody", [] { return std::make_unique<TestServerOf<ProsodyServer>>(); }, 9};
const ServerKind kEjabberd{"Ejabberd", [] { return std::make_unique<TestServerOf<EjabberdServer>>(); }, 13};

class SignallingConnection : public ::testing::TestWithParam<ServerKind> {
protected:
    static void TearDownTestSuite()
    {
        server_.reset();
        kind_.clear();
        passwords_.clear();
    }

    // The server of this run's kind, started once for all its tests.
    static void startServer(const ServerKind& kind)
    {
        if (kind_ == kind.name)
            return;
        server_ = kind.make();
        kind_ = kind.name;
        passwords_.clear();
        error_.clear();
        if (!server_->start()) {
            error_ = server_->errorText();
            return;
        }
        for (const char* user : {"alice", "bob", "svc", "mallory"})
            passwords_[q(user)] = server_->addAccount(q(user));
        // The first TLS login of a server just started is slow (an Erlang
        // node loads its TLS code then): done here, not in a test.
        SimXmppClient warmUp(kServiceJid, passwords_.value(q("svc")));
        warmUp.setCaFile(server_->certificateFile());
        warmUp.connect(server_->host(), server_->port(), 30000);
    }

    void SetUp() override
    {
        startServer(GetParam());
        ASSERT_TRUE(server_ && server_->isRunning()) << error_.toStdString();
        for (auto it = passwords_.cbegin(); it != passwords_.cend(); ++it)
            ASSERT_FALSE(it.value().isEmpty()) << "no account " << it.key().toStdString() << ": "
                                               << server_->errorText().toStdString();
        RTCZuvanirXmpp::setLogHandler([this](XmppLogLevel, const QString& line) { log_.add(line); });
        RTCZuvanirXmpp::setConfiguration(baseConfig());
        delegate_ = std::make_shared<RecordingDelegate>();
        RTCZuvanirXmpp::xmppInitSDK(delegate_);
    }

    void TearDown() override
    {
        RTCZuvanirXmpp::xmppUninitSDK();
        RTCZuvanirXmpp::setLogHandler({});
        RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
        for (const QString& line : log_.all())
            for (const QString& password : passwords_)
                EXPECT_FALSE(line.contains(password)) << "a password reached the log: " << line.toStdString();
    }

    // The server offers TLS, which the client then uses, loopback or not.
    static XmppConfiguration baseConfig()
    {
        XmppConfiguration c;
        c.domain = QStringLiteral("localhost");
        c.serviceJid = kServiceJid;
        c.allowPlainOnLoopback = true;
        c.caFile = server_->certificateFile();
        // A login takes several times longer in a sanitizer build.
        c.connectTimeoutMs = testsupport::waitBound(c.connectTimeoutMs);
        return c;
    }

    static bool login(const QString& user, std::int32_t source = 0)
    {
        return RTCZuvanirXmpp::Login(server_->host(), server_->port(), user, passwords_.value(user), source,
                                     kAppVersion);
    }

    void loginOpen(const QString& user)
    {
        ASSERT_TRUE(login(user));
        // As long as a login may take (a loaded machine, a server just started).
        ASSERT_TRUE(delegate_->waitForLogin(3, std::nullopt, 15000))
            << "login of " << user.toStdString() << " did not open";
    }

    static std::unique_ptr<SimXmppClient> client(const QString& fullJid)
    {
        auto c = std::make_unique<SimXmppClient>(fullJid, passwords_.value(fullJid.section(QChar('@'), 0, 0)));
        c->setCaFile(server_->certificateFile());
        EXPECT_TRUE(c->connect(server_->host(), server_->port())) << fullJid.toStdString();
        return c;
    }

    // Two queued sends confirmed: the loop has checked its deadlines since
    // anything done before. With `bounced`, also their bounces from the
    // server (the service is offline here): what it sent before is in.
    void settleLoop(bool bounced = false)
    {
        for (int i = 0; i < 2; ++i) {
            const QString action = QStringLiteral("settle%1").arg(++settle_);
            ASSERT_TRUE(RTCZuvanirXmpp::SendUserInfo(action, QString()));
            ASSERT_TRUE(delegate_->waitFor([&](const RecordingDelegate::Event& e) {
                return e.op == QLatin1String(bounced ? "error" : "success") && e.args[0] == action;
            }));
        }
    }

    // The same while no session is open: two refused sends are reported in
    // order, so the loop has run in between.
    void settleLoopWhileClosed()
    {
        for (int i = 0; i < 2; ++i) {
            const QString action = QStringLiteral("settle\n%1").arg(++settle_);
            ASSERT_FALSE(RTCZuvanirXmpp::SendUserInfo(action, QString()));
            ASSERT_TRUE(delegate_->waitFor([&](const RecordingDelegate::Event& e) {
                return e.op == QLatin1String("error") && e.args[0] == action;
            }));
        }
    }

    static std::unique_ptr<TestServer> server_;
    static std::string kind_;
    static QString error_;
    static QMap<QString, QString> passwords_;

    std::shared_ptr<RecordingDelegate> delegate_;
    LogLines log_;
    int settle_ = 0;
};

std::unique_ptr<TestServer> SignallingConnection::server_;
std::string SignallingConnection::kind_;
QString SignallingConnection::error_;
QMap<QString, QString> SignallingConnection::passwords_;

TEST_P(SignallingConnection, LoginGoesThroughStartOpeningOpenAndLogoutClosesWithoutFailure)
{
    auto service = client(kServiceJid);
    loginOpen(q("alice"));
    EXPECT_EQ(delegate_->logins(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}}));

    // The service learns the client kind and versions from the presence.
    const auto presence = service->waitFor([](const SimXmppClient::Stanza& s) {
        return s.name == QLatin1String("presence") && s.from == QLatin1String("alice@localhost/MAC")
               && s.sigAttributes.value(QStringLiteral("kind")) == QLatin1String("presence");
    });
    ASSERT_TRUE(presence);
    EXPECT_EQ(presence->sigAttributes.value(QStringLiteral("value")), q("0"));
    EXPECT_EQ(presence->sigAttributes.value(QStringLiteral("source")), q("0"));
    EXPECT_EQ(presence->sigAttributes.value(QStringLiteral("appver")), kAppVersion);
    EXPECT_EQ(presence->sigAttributes.value(QStringLiteral("sigver")), q("1.0"));

    ASSERT_TRUE(RTCZuvanirXmpp::SetPresence(1));
    EXPECT_TRUE(service->waitFor([](const SimXmppClient::Stanza& s) {
        return s.name == QLatin1String("presence") && s.sigAttributes.value(QStringLiteral("value")) == q("1");
    }));

    ASSERT_TRUE(RTCZuvanirXmpp::Logout());
    const auto closed = delegate_->waitForLogin(4);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->args[1], q("0"));
    EXPECT_EQ(closed->args[2], q("logout"));
    EXPECT_FALSE(RTCZuvanirXmpp::Logout());
    EXPECT_TRUE(service->waitFor([](const SimXmppClient::Stanza& s) {
        return s.name == QLatin1String("presence") && s.type == QLatin1String("unavailable")
               && s.from == QLatin1String("alice@localhost/MAC");
    }));

    // One connection thread, never the caller's.
    const auto events = delegate_->events();
    ASSERT_FALSE(events.empty());
    for (const auto& e : events) {
        EXPECT_EQ(e.thread, events.front().thread);
        EXPECT_NE(e.thread, std::this_thread::get_id());
    }
}

TEST_P(SignallingConnection, FailedLoginsReportClosedWithTheirFailure)
{
    struct Case {
        const char* name;
        QString user;
        QString password;
        int port;
        bool plainAllowed;
        int refusal; // refused before anything happens, with this failure
        std::vector<std::pair<int, int>> reports;
    };
    const int closedPort = testsupport::freeLoopbackPort();
    const std::vector<Case> cases = {
        {"wrong password", q("alice"), q("not-the-password"), server_->port(), true, 0, {{1, 0}, {2, 0}, {4, 4}}},
        {"closed port", q("alice"), passwords_.value(q("alice")), closedPort, true, 0, {{1, 0}, {4, 10}}},
        {"untrusted certificate", q("alice"), passwords_.value(q("alice")), server_->port(), false, 0,
         {{1, 0}, {2, 0}, {4, 5}}},
        {"untrusted certificate offered on loopback", q("alice"), passwords_.value(q("alice")), server_->port(),
         true, 0, {{1, 0}, {2, 0}, {4, 5}}},
        {"no account", q(""), q("x"), server_->port(), true, 12, {}},
        {"blank account", q("  "), q("x"), server_->port(), true, 12, {}},
        {"port out of range", q("alice"), q("x"), 70000, true, 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmppConfiguration config = baseConfig();
        config.allowPlainOnLoopback = c.plainAllowed;
        if (QByteArray(c.name).startsWith("untrusted"))
            config.caFile.clear();
        RTCZuvanirXmpp::setConfiguration(config);
        delegate_->clear();

        EXPECT_EQ(RTCZuvanirXmpp::Login(server_->host(), c.port, c.user, c.password, 0, kAppVersion), c.refusal == 0);
        if (c.refusal) {
            // Nothing reported: the caller has the reason at once.
            const auto refusal = RTCZuvanirXmpp::takeLoginRefusal();
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->failure, c.refusal);
            EXPECT_FALSE(refusal->reason.isEmpty());
            settleLoopWhileClosed();
            EXPECT_EQ(delegate_->logins(), c.reports);
            continue;
        }
        EXPECT_FALSE(RTCZuvanirXmpp::takeLoginRefusal());
        const auto closed = delegate_->waitForLogin(4);
        ASSERT_TRUE(closed);
        EXPECT_EQ(delegate_->logins(), c.reports);
        EXPECT_FALSE(closed->args[2].isEmpty());
    }
}

TEST_P(SignallingConnection, ANameWhoseFirstAddressRefusesIsReachedAtTheNext)
{
    // The server listens on 127.0.0.1 alone. xmpp_tests_localhost_both runs
    // this where "localhost" names ::1 first, as a stock /etc/hosts does.
    std::vector<std::string> addresses;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &list) == 0) {
        for (const addrinfo* a = list; a; a = a->ai_next) {
            char text[NI_MAXHOST];
            if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
                addresses.emplace_back(text);
        }
        ::freeaddrinfo(list);
    }
    if (addresses.empty() || addresses.front() != "::1"
        || std::find(addresses.begin(), addresses.end(), "127.0.0.1") == addresses.end())
        GTEST_SKIP() << "needs \"localhost\" to name ::1 before 127.0.0.1 (xmpp_tests_localhost_both)";

    ASSERT_TRUE(RTCZuvanirXmpp::Login(q("localhost"), server_->port(), q("alice"), passwords_.value(q("alice")), 0,
                                      kAppVersion));
    ASSERT_TRUE(delegate_->waitForLogin(3, std::nullopt, 15000)) << "the login did not open at the second address";
    EXPECT_EQ(delegate_->logins(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_TRUE(log_.waitFor(
        [](const QString& l) { return l.contains(q("at ::1")) && l.contains(q("trying 127.0.0.1")); }));
    ASSERT_TRUE(RTCZuvanirXmpp::Logout());
    EXPECT_TRUE(delegate_->waitForLogin(4));
}

TEST_P(SignallingConnection, TlsLoginOpensWhenTheServerCertificateIsTrusted)
{
    XmppConfiguration config = baseConfig();
    config.allowPlainOnLoopback = false;
    config.caFile = server_->certificateFile();
    RTCZuvanirXmpp::setConfiguration(config);
    loginOpen(q("alice"));
    EXPECT_EQ(delegate_->logins(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_TRUE(log_.waitFor([](const QString& l) { return l.contains(q("open over TLS")); }));
}

// Plain text on loopback is allowed, not forced: a server that offers TLS
// (or requires it) gets it.
TEST_P(SignallingConnection, TlsIsUsedWhenOfferedEvenWherePlainTextIsAllowed)
{
    loginOpen(q("alice"));
    EXPECT_TRUE(log_.waitFor([](const QString& l) { return l.contains(q("open over TLS")); }));
    EXPECT_EQ(log_.count([](const QString& l) { return l.contains(q("without TLS")); }), 0);
}

TEST_P(SignallingConnection, TheStanzaTraceIsForwardedOnlyOnRequestAndWithoutSasl)
{
    loginOpen(q("alice"));
    ASSERT_TRUE(RTCZuvanirXmpp::Logout());
    ASSERT_TRUE(delegate_->waitForLogin(4));
    EXPECT_EQ(log_.count([](const QString& l) { return l.contains(q("SENT:")) || l.contains(q("RECV:")); }), 0);

    XmppConfiguration config = baseConfig();
    config.traceStanzas = true;
    RTCZuvanirXmpp::setConfiguration(config);
    delegate_->clear();
    loginOpen(q("alice"));
    EXPECT_TRUE(log_.waitFor([](const QString& l) { return l.contains(q("SENT: <auth")); }));
    for (const QString& line : log_.all()) {
        for (const char* element : {"<auth", "<response", "<challenge", "<success"}) {
            if (line.contains(q(element)) && !line.contains(q(element) + q("/>"))) {
                EXPECT_TRUE(line.contains(q("[redacted]"))) << line.toStdString();
            }
        }
    }
}

TEST_P(SignallingConnection, ASecondLoginOfTheSameAccountAndKindEndsTheFirstWithConflict)
{
    loginOpen(q("alice"));
    auto second = client(q("alice@localhost/MAC"));
    const auto closed = delegate_->waitForLogin(4);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->args[1], q("13"));
    EXPECT_TRUE(second->isConnected());
}

TEST_P(SignallingConnection, ALoginReplacesTheOldSessionWithoutAReport)
{
    // Open: every report after the call is the new login's.
    loginOpen(q("alice"));
    delegate_->clear();
    ASSERT_TRUE(login(q("bob")));
    ASSERT_TRUE(delegate_->waitForLogin(3));
    EXPECT_EQ(delegate_->logins(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}}));

    // Still connecting, and a log-out queued in between: the older ones end
    // silently, the last login opens. The first report holds the connection
    // thread until all three are asked for, so the log-out cannot run (and
    // rightly report) before the second login is known.
    delegate_->clear();
    std::promise<void> asked;
    const std::shared_future<void> allAsked = asked.get_future().share();
    auto held = std::make_shared<std::once_flag>();
    delegate_->setOnLogin([allAsked, held](int) {
        std::call_once(*held, [&] { allAsked.wait_for(std::chrono::seconds(10)); });
    });
    ASSERT_TRUE(login(q("alice")));
    ASSERT_TRUE(RTCZuvanirXmpp::Logout());
    ASSERT_TRUE(login(q("bob")));
    asked.set_value();
    ASSERT_TRUE(delegate_->waitForLogin(3));
    delegate_->setOnLogin(nullptr);
    // Each settling send's bounce comes after its success: wait for both, so
    // nothing of these sends can still arrive when the reports are read.
    settleLoop(/*bounced=*/true);
    const auto reports = delegate_->logins();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (std::pair<int, int>{3, 0}));
    for (const auto& [state, failure] : reports)
        EXPECT_NE(state, 4) << "failure " << failure;
    // Bob's session carried the settling sends (written, then bounced by the
    // server), and nothing of the replaced sessions was reported besides.
    QStringList sends;
    for (const auto& e : delegate_->events())
        if (e.op != QLatin1String("login"))
            sends << (e.op + QChar(' ') + e.args.join(QChar(' '))).section(QChar(':'), 0, 0); // without the server's text
    EXPECT_EQ(sends, (QStringList{q("success settle1"), q("error settle1 service-unavailable"), q("success settle2"),
                                  q("error settle2 service-unavailable")}))
        << sends.join(QChar('|')).toStdString();
}

TEST_P(SignallingConnection, AServerThatStopsAnsweringPingsEndsTheSession)
{
    testsupport::ManualClock clock;
    XmppConfiguration config = baseConfig();
    config.pingIntervalMs = 30000;
    config.pingTimeoutMs = 10000;
    config.traceStanzas = true;
    RTCZuvanirXmpp::setConfiguration(config);
    loginOpen(q("alice"));
    // Any traffic is life and postpones the ping: let all of it arrive
    // before time moves.
    settleLoop(/*bounced=*/true);

    const auto pingSent = [](const QString& l) {
        return l.contains(q("SENT: <iq")) && l.contains(q(XmppStanza::pingNamespace));
    };
    // An answered ping keeps the session, however long the next one is away.
    clock.advance(30s);
    ASSERT_TRUE(log_.waitFor([](const QString& l) {
        return l.contains(q("RECV:")) && l.contains(q("ping")) && l.contains(q("result"));
    }));
    settleLoop(/*bounced=*/true); // the answer is handled, not just received
    clock.advance(29s);
    settleLoop(/*bounced=*/true);
    EXPECT_EQ(delegate_->logins().back(), (std::pair<int, int>{3, 0}));

    ThawOnExit thaw{server_.get()};
    ASSERT_TRUE(server_->pause());
    // Traffic counts as life: the settling sends' bounces came last, so the
    // next ping is due a whole interval after them.
    clock.advance(29s);
    settleLoop();
    EXPECT_EQ(log_.count(pingSent), 1);
    clock.advance(1s);
    ASSERT_TRUE(log_.waitFor(pingSent, 2));
    settleLoop(); // the ping is written before time moves on
    clock.advance(9s);
    settleLoop();
    EXPECT_EQ(delegate_->logins().back(), (std::pair<int, int>{3, 0}));
    clock.advance(1s);
    const auto closed = delegate_->waitForLogin(4);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->args[1], q("15"));
    EXPECT_FALSE(RTCZuvanirXmpp::SendUserInfo(q("after"), QString()));
}

// A ping queued behind our own output counts only from its write to the
// socket; a server that takes none of that output for the whole time-out
// still ends the session, and the reason says so.
TEST_P(SignallingConnection, APingHeldBehindOutputNobodyReadsEndsTheSessionAfterTheTimeOut)
{
    testsupport::ManualClock clock;
    XmppConfiguration config = baseConfig();
    config.pingIntervalMs = 30000;
    config.pingTimeoutMs = 10000;
    RTCZuvanirXmpp::setConfiguration(config);
    loginOpen(q("alice"));
    settleLoop(/*bounced=*/true);

    ThawOnExit thaw{server_.get()};
    ASSERT_TRUE(server_->pause());
    // Far more than the socket buffers of a server that does not read.
    const QString bulk = q("\"") + QString(200000, QChar('x')) + q("\"");
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(RTCZuvanirXmpp::SendUserInfo(q("bulk"), bulk));
    settleLoop();
    clock.advance(30s); // the ping is due and queued behind the bulk
    settleLoop();
    clock.advance(9s);
    settleLoop();
    EXPECT_EQ(delegate_->logins().back(), (std::pair<int, int>{3, 0}));
    // What the socket still took after the ping was queued (late on a loaded
    // machine) counts as progress; with nothing read the queue soon stands.
    std::optional<RecordingDelegate::Event> closed;
    for (int i = 0; i < 6 && !closed; ++i) {
        clock.advance(i == 0 ? 1s : 10s);
        closed = delegate_->waitForLogin(4, std::nullopt, 2000);
    }
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->args[1], q("15"));
    EXPECT_TRUE(closed->args[2].contains(q("stopped reading"))) << closed->args[2].toStdString();
}

TEST_P(SignallingConnection, ALoginTheServerNeverAnswersTimesOutOrCanBeCancelled)
{
    testsupport::ManualClock clock;
    ThawOnExit thaw{server_.get()};
    ASSERT_TRUE(server_->pause()); // the kernel still accepts the connection

    // The bound is stretched in sanitizer builds (baseConfig).
    const std::chrono::milliseconds timeout(baseConfig().connectTimeoutMs);
    ASSERT_TRUE(login(q("alice")));
    ASSERT_TRUE(delegate_->waitForLogin(2));
    clock.advance(timeout - 1s);
    settleLoopWhileClosed();
    EXPECT_EQ(delegate_->logins().back(), (std::pair<int, int>{2, 0}));
    clock.advance(1s);
    const auto timedOut = delegate_->waitForLogin(4);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->args[1], q("11"));

    delegate_->clear();
    ASSERT_TRUE(login(q("alice")));
    ASSERT_TRUE(delegate_->waitForLogin(2));
    ASSERT_TRUE(RTCZuvanirXmpp::Logout());
    ASSERT_TRUE(delegate_->waitForLogin(4));
    EXPECT_EQ(delegate_->logins(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {4, 0}}));
}

TEST_P(SignallingConnection, FieldsAndContentTravelUnchangedBothWays)
{
    auto service = client(kServiceJid);
    auto bob = client(q("bob@localhost/MAC"));
    loginOpen(q("alice"));
    const QString alice = q("alice@localhost/MAC");

    QString sdp = q("v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n");
    while (sdp.size() < 20000)
        sdp += q("a=candidate:1 1 udp 2122260223 192.168.1.2 54321 typ host generation 0\r\n");
    const QString contents[] = {
        q("{\"roomId\":\"123\",\"text\":\"<&> \\\"quoted\\\" 'single' a\\/b 中文 😀\"}"),
        q("{\"sdp\":\"") + sdp + q("\"}"),
        q("raw\r\nline\rends\tand   spaces  "),
        q(""),
    };
    int n = 0;
    for (const QString& content : contents) {
        SCOPED_TRACE(n);
        const QString tag = QString::number(++n);
        const QString room = q("房间 <&> \"") + tag;

        // Client to service and peer.
        ASSERT_TRUE(RTCZuvanirXmpp::SendUserInfo(q("query_user") + tag, content));
        ASSERT_TRUE(RTCZuvanirXmpp::SendServerInfo(q("get_info") + tag, content));
        ASSERT_TRUE(RTCZuvanirXmpp::SendConfInfo(q("act_join_srs_room") + tag, room, q("8001"), content));
        ASSERT_TRUE(RTCZuvanirXmpp::SendCallInfo(q("session-initiate"), bob->jid(), q("sid-") + tag, q("2.0"),
                                                 content));
        const auto user = service->waitForSignal(q("query_user") + tag);
        ASSERT_TRUE(user);
        EXPECT_EQ(user->kind, q("user"));
        EXPECT_EQ(user->content, content);
        EXPECT_EQ(user->from, alice);
        const auto server = service->waitForSignal(q("get_info") + tag);
        ASSERT_TRUE(server);
        EXPECT_EQ(server->kind, q("server"));
        EXPECT_EQ(server->content, content);
        const auto conf = service->waitForSignal(q("act_join_srs_room") + tag);
        ASSERT_TRUE(conf);
        EXPECT_EQ(conf->room, room);
        EXPECT_EQ(conf->number, q("8001"));
        EXPECT_EQ(conf->content, content);
        const auto call = bob->waitFor([&](const SimXmppClient::Stanza& s) {
            return s.signal && s.signal->sid == q("sid-") + tag;
        });
        ASSERT_TRUE(call);
        EXPECT_EQ(call->signal->kind, q("call"));
        EXPECT_EQ(call->signal->action, q("session-initiate"));
        EXPECT_EQ(call->signal->ver, q("1.0"));
        EXPECT_EQ(call->signal->peerVer, q("2.0"));
        EXPECT_EQ(call->signal->content, content);

        // Service and peer to client.
        XmppSignal s;
        s.content = content;
        s.kind = q("user");
        s.action = q("get-webtoken") + tag;
        service->sendSignal(s, alice);
        s.kind = q("server");
        s.action = q("notice_config_info") + tag;
        service->sendSignal(s, alice);
        s.kind = q("conf");
        s.action = q("msg_room_srs_status") + tag;
        s.room = room;
        service->sendSignal(s, alice);
        XmppSignal offer;
        offer.kind = q("call");
        offer.action = q("session-accept");
        offer.sid = q("sid-") + tag;
        offer.ver = q("1.1");
        offer.peerVer = q("1.0");
        offer.content = content;
        bob->sendSignal(offer, alice);

        const auto has = [&](const char* op, const QStringList& args) {
            return bool(delegate_->waitFor([&](const RecordingDelegate::Event& e) {
                return e.op == QLatin1String(op) && e.args == args;
            }));
        };
        EXPECT_TRUE(has("user", {q("get-webtoken") + tag, content}));
        EXPECT_TRUE(has("server", {q("notice_config_info") + tag, content}));
        EXPECT_TRUE(has("conf", {q("msg_room_srs_status") + tag, room, content}));
        EXPECT_TRUE(has("call", {q("session-accept"), bob->jid(), q("sid-") + tag, q("1.1"), content}));
        EXPECT_TRUE(has("success", {q("act_join_srs_room") + tag}));
    }
}

TEST_P(SignallingConnection, ServiceMessagesFromAnyoneButTheServiceAreDropped)
{
    auto mallory = client(q("mallory@localhost/MAC"));
    auto service = client(kServiceJid);
    loginOpen(q("alice"));
    const QString alice = q("alice@localhost/MAC");

    const struct {
        const char* kind;
        const char* action;
    } forged[] = {
        {"conf", "cmd_leave_srs_room"},
        {"conf", "msg_warn_srs_roomclose"},
        {"user", "query_user"},
        {"server", "notice_config_info"},
        {"call", "synergy"},
    };
    for (const auto& f : forged) {
        XmppSignal s;
        s.kind = q(f.kind);
        s.action = q(f.action);
        s.room = q("123");
        s.content = q("{}");
        mallory->sendSignal(s, alice);
    }
    // A peer's call action from a user is fine.
    XmppSignal peer;
    peer.kind = q("call");
    peer.action = q("session-terminate");
    peer.sid = q("s1");
    mallory->sendSignal(peer, alice);

    const auto dropped = [](const QString& l) { return l.startsWith(q("dropped")); };
    ASSERT_TRUE(log_.waitFor(dropped, int(std::size(forged))));
    ASSERT_TRUE(delegate_->waitFor(
        [](const RecordingDelegate::Event& e) { return e.op == q("call") && e.args[0] == q("session-terminate"); }));

    // The same actions from the service arrive.
    XmppSignal real;
    real.kind = q("conf");
    real.action = q("msg_warn_srs_roomclose");
    real.room = q("123");
    service->sendSignal(real, alice);
    ASSERT_TRUE(delegate_->waitFor(
        [](const RecordingDelegate::Event& e) { return e.op == q("conf") && e.args[0] == q("msg_warn_srs_roomclose"); }));

    EXPECT_EQ(log_.count(dropped), int(std::size(forged)));

    // What the server kept while the client was offline comes with a delay
    // stamp: too old, it is dropped; recent, it arrives.
    const auto stored = [&](const char* action, const QDateTime& stamp) {
        XmppSignal s;
        s.kind = q("conf");
        s.action = q(action);
        s.room = q("123");
        QByteArray xml = XmppStanza::message(s, alice, q(action));
        xml.replace("</message>", "<delay xmlns=\"urn:xmpp:delay\" stamp=\""
                                      + stamp.toUTC().toString(Qt::ISODate).toUtf8() + "\"/></message>");
        service->sendRaw(xml);
    };
    stored("cmd_leave_srs_room", QDateTime::currentDateTimeUtc().addSecs(-3600));
    stored("msg_room_srs_status", QDateTime::currentDateTimeUtc().addSecs(-5));
    ASSERT_TRUE(delegate_->waitFor(
        [](const RecordingDelegate::Event& e) { return e.op == q("conf") && e.args[0] == q("msg_room_srs_status"); }));
    EXPECT_EQ(log_.count([](const QString& l) { return l.contains(q("too old to act on")); }), 1);
    for (const auto& e : delegate_->events()) {
        if (e.op == q("login") || e.op == q("success"))
            continue;
        EXPECT_TRUE(e.args[0] == q("session-terminate") || e.args[0] == q("msg_warn_srs_roomclose")
                    || e.args[0] == q("msg_room_srs_status"))
            << e.op.toStdString() << " " << e.args[0].toStdString();
    }
}

TEST_P(SignallingConnection, SendsThatCannotGoAreRefused)
{
    EXPECT_FALSE(RTCZuvanirXmpp::SendUserInfo(q("get-webtoken"), QString()));
    EXPECT_FALSE(RTCZuvanirXmpp::SendServerInfo(q("get_info"), q("{}")));
    EXPECT_FALSE(RTCZuvanirXmpp::SendConfInfo(q("act_leave_srs_room"), q("1"), q("8001"), QString()));
    EXPECT_FALSE(RTCZuvanirXmpp::SendCallInfo(q("session-initiate"), q("bob@localhost/MAC"), q("s"), q("1.0"), {}));
    EXPECT_FALSE(RTCZuvanirXmpp::SetPresence(0));
    EXPECT_FALSE(RTCZuvanirXmpp::Logout());

    loginOpen(q("alice"));
    const auto refused = [&](const char* message) {
        return bool(delegate_->waitFor([&](const RecordingDelegate::Event& e) {
            return e.op == q("error") && e.args[0] == q(message);
        }));
    };
    EXPECT_FALSE(RTCZuvanirXmpp::SendUserInfo(QString(), q("{}")));
    EXPECT_TRUE(refused(""));
    EXPECT_FALSE(RTCZuvanirXmpp::SendConfInfo(q("act_bad_content"), q("1"), q("8001"), q("a\x01" "b")));
    EXPECT_TRUE(refused("act_bad_content"));
    EXPECT_FALSE(RTCZuvanirXmpp::SendCallInfo(q("act_bad_peer"), q("not a jid"), q("s"), q("1.0"), {}));
    EXPECT_TRUE(refused("act_bad_peer"));
    EXPECT_FALSE(RTCZuvanirXmpp::SendUserInfo(q("act_lone_surrogate"), QString(QChar(0xD800))));
    EXPECT_TRUE(refused("act_lone_surrogate"));

    EXPECT_FALSE(RTCZuvanirXmpp::SendConfInfo(q("act_line_break_in_room"), q("1\n2"), q("8001"), {}));
    EXPECT_TRUE(refused("act_line_break_in_room"));

    // A message to a peer that is not logged in comes back as an error.
    ASSERT_TRUE(RTCZuvanirXmpp::SendCallInfo(q("session-initiate"), q("bob@localhost/MAC"), q("s"), q("1.0"),
                                             q("{}")));
    EXPECT_TRUE(refused("session-initiate"));

    // Over the size limit the server would close the stream: refused here,
    // and the session stays.
    const QString large = q("{\"sdp\":\"") + QString(250 * 1024, QChar('v')) + q("\"}");
    EXPECT_FALSE(RTCZuvanirXmpp::SendUserInfo(q("act_too_large"), large));
    const auto tooLarge = delegate_->waitFor([](const RecordingDelegate::Event& e) {
        return e.op == q("error") && e.args[0] == q("act_too_large");
    });
    ASSERT_TRUE(tooLarge);
    EXPECT_TRUE(tooLarge->args[1].contains(q("too large"))) << tooLarge->args[1].toStdString();
    auto bob = client(q("bob@localhost/raw"));
    const QString big = q("{\"sdp\":\"") + QString(200 * 1024, QChar('v')) + q("\"}");
    ASSERT_TRUE(RTCZuvanirXmpp::SendCallInfo(q("session-initiate"), q("bob@localhost/raw"), q("s"), q("1.0"), big));
    const auto arrived = bob->waitForSignal(q("session-initiate"));
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->content, big);
    settleLoop();
    EXPECT_EQ(delegate_->logins().back(), (std::pair<int, int>{3, 0}));

    ASSERT_TRUE(RTCZuvanirXmpp::Logout());
    ASSERT_TRUE(delegate_->waitForLogin(4));
    EXPECT_FALSE(RTCZuvanirXmpp::SendUserInfo(q("get-webtoken"), QString()));
    EXPECT_FALSE(RTCZuvanirXmpp::SetPresence(0));
}

TEST_P(SignallingConnection, DelegateCallsMayCallBackIntoTheConnection)
{
    auto service = client(kServiceJid);
    delegate_->setOnLogin([](int state) {
        if (state == 3)
            RTCZuvanirXmpp::SendUserInfo(QStringLiteral("from_callback"), QStringLiteral("{}"));
    });
    loginOpen(q("alice"));
    EXPECT_TRUE(service->waitForSignal(q("from_callback")));

    // Even the tear-down may come from inside a report.
    delegate_->setOnLogin([](int state) {
        if (state == 4)
            RTCZuvanirXmpp::xmppUninitSDK();
    });
    ASSERT_TRUE(RTCZuvanirXmpp::Logout());
    ASSERT_TRUE(delegate_->waitForLogin(4));
    EXPECT_FALSE(RTCZuvanirXmpp::Login(server_->host(), server_->port(), q("alice"), q("x"), 0, kAppVersion));
    RTCZuvanirXmpp::xmppInitSDK(delegate_);
    delegate_->setOnLogin(nullptr);
    delegate_->clear();
    loginOpen(q("alice"));
}

TEST_P(SignallingConnection, UninitIsHarmlessTwiceAndInitStartsAfresh)
{
    auto service = client(kServiceJid);
    loginOpen(q("alice"));
    RTCZuvanirXmpp::xmppUninitSDK();
    RTCZuvanirXmpp::xmppUninitSDK();
    EXPECT_FALSE(RTCZuvanirXmpp::Login(server_->host(), server_->port(), q("alice"), q("x"), 0, kAppVersion));
    EXPECT_FALSE(RTCZuvanirXmpp::SendUserInfo(q("get-webtoken"), QString()));
    EXPECT_FALSE(RTCZuvanirXmpp::Logout());
    // The session is gone for the server too.
    EXPECT_TRUE(service->waitFor([](const SimXmppClient::Stanza& s) {
        return s.name == QLatin1String("presence") && s.type == QLatin1String("unavailable")
               && s.from == QLatin1String("alice@localhost/MAC");
    }));
    EXPECT_EQ(delegate_->logins().back(), (std::pair<int, int>{3, 0}));

    auto fresh = std::make_shared<RecordingDelegate>();
    RTCZuvanirXmpp::xmppInitSDK(fresh);
    ASSERT_TRUE(login(q("alice")));
    EXPECT_TRUE(fresh->waitForLogin(3));
}

TEST_P(SignallingConnection, SendsAcceptedBeforeUninitStillLeave)
{
    auto service = client(kServiceJid);
    loginOpen(q("alice"));
    constexpr int kLast = 20;
    // The last is larger than a TLS record: it takes several writes.
    const QString large = q("{\"sdp\":\"") + QString(60 * 1024, QChar('s')) + q("\"}");
    for (int i = 0; i < kLast; ++i)
        ASSERT_TRUE(RTCZuvanirXmpp::SendUserInfo(QStringLiteral("last%1").arg(i), i + 1 < kLast ? q("{}") : large));
    RTCZuvanirXmpp::xmppUninitSDK();
    // They leave in order: once the last is in, the others must be too.
    const auto last = service->waitForSignal(QStringLiteral("last%1").arg(kLast - 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->content, large);
    for (int i = 0; i < kLast - 1; ++i)
        EXPECT_TRUE(service->waitForSignal(QStringLiteral("last%1").arg(i), 0)) << i;
    // Then the session ends, without a report.
    EXPECT_TRUE(service->waitFor([](const SimXmppClient::Stanza& s) {
        return s.name == QLatin1String("presence") && s.type == QLatin1String("unavailable")
               && s.from == QLatin1String("alice@localhost/MAC");
    }));
    EXPECT_EQ(delegate_->logins().back(), (std::pair<int, int>{3, 0}));
}

// The connection thread sleeps until it has something to do. Without pings
// an open session has no deadline, so only the wake-up of a queued command
// or the socket can start a pass; with pings the deadline is looked at once
// a second. Stanzas larger than a TLS record take several passes both ways,
// with no event of their own: the library writes a record a pass, and keeps
// the rest of a record it read decrypted.
TEST_P(SignallingConnection, TheConnectionThreadSleepsUntilSomethingHappens)
{
    const struct {
        const char* name;
        int pingIntervalMs;
        long long maxSleepsPerIdleSecond;
    } cases[] = {
        {"no pings", 0, 2},
        {"pings", 30000, 4},
    };
    const QString large = q("{\"sdp\":\"") + QString(100 * 1024, QChar('s')) + q("\"}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmppConfiguration config = baseConfig();
        config.pingIntervalMs = c.pingIntervalMs;
        RTCZuvanirXmpp::setConfiguration(config);
        delegate_->clear();
        auto service = client(kServiceJid);
        loginOpen(q("alice"));
        settleLoop();
        ASSERT_TRUE(service->waitForSignal(QStringLiteral("settle%1").arg(settle_)));
        ConnectionThreadUse thread;
        ASSERT_TRUE(thread.attach());

        const auto expectIdle = [&] {
            const ConnectionThreadUse::Sample idle = thread.idleSecond();
            EXPECT_LE(idle.sleeps, c.maxSleepsPerIdleSecond);
            EXPECT_LT(idle.cpu, 100ms) << "busy while idle";
        };
        expectIdle();

        ASSERT_TRUE(RTCZuvanirXmpp::SendUserInfo(q("large_while_asleep"), large));
        const auto sent = service->waitForSignal(q("large_while_asleep"));
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->content, large);

        // Sizes whose last TLS record differs by a few KiB: one of them ends
        // in more than the passes an input starts anyway.
        for (const int kib : {100, 105, 110}) {
            XmppSignal incoming;
            incoming.kind = q("user");
            incoming.action = QStringLiteral("large_while_asleep_%1").arg(kib);
            incoming.content = q("{\"sdp\":\"") + QString(kib * 1024, QChar('r')) + q("\"}");
            service->sendSignal(incoming, q("alice@localhost/MAC"));
            const auto arrived = delegate_->waitFor([&](const RecordingDelegate::Event& e) {
                return e.op == q("user") && e.args[0] == incoming.action;
            });
            ASSERT_TRUE(arrived) << kib << " KiB";
            EXPECT_EQ(arrived->args[1], incoming.content);
        }
        // The passes that follow TLS input end.
        expectIdle();

        ASSERT_TRUE(RTCZuvanirXmpp::Logout());
        ASSERT_TRUE(delegate_->waitForLogin(4));
    }
}

TEST_P(SignallingConnection, AStreamClosedByTheServerEndsTheSessionWithoutReconnecting)
{
    loginOpen(q("alice"));
    ASSERT_TRUE(server_->closeStream(q("alice"), q("MAC"))) << server_->errorText().toStdString();
    const auto closed = delegate_->waitForLogin(4);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->args[1], QString::number(GetParam().closedFailure));
    // No automatic reconnect.
    EXPECT_EQ(delegate_->logins().back(), (std::pair<int, int>{4, GetParam().closedFailure}));
    EXPECT_FALSE(RTCZuvanirXmpp::SendUserInfo(q("after"), QString()));
}

INSTANTIATE_TEST_SUITE_P(Prosody, SignallingConnection, ::testing::Values(kProsody),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Ejabberd, SignallingConnection, ::testing::Values(kEjabberd),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that dies drops the connection without closing the stream.
TEST(SignallingConnectionLoss, AServerThatDiesEndsTheSessionAsConnectionClosed)
{
    ProsodyServer server;
    const QString password = server.addAccount(q("dave"));
    ASSERT_FALSE(password.isEmpty()) << server.errorText().toStdString();
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();

    XmppConfiguration config;
    config.domain = server.domain();
    config.allowPlainOnLoopback = true;
    RTCZuvanirXmpp::setConfiguration(config);
    auto delegate = std::make_shared<RecordingDelegate>();
    RTCZuvanirXmpp::xmppInitSDK(delegate);
    ASSERT_TRUE(RTCZuvanirXmpp::Login(server.host(), server.port(), q("dave"), password, 0, kAppVersion));
    ASSERT_TRUE(delegate->waitForLogin(3));
    server.kill();
    // Writes to the dead connection fail quietly (no SIGPIPE ends the process).
    for (int i = 0; i < 200 && RTCZuvanirXmpp::SendUserInfo(q("into_the_void"), q("{}")); ++i)
        ;
    const auto closed = delegate->waitForLogin(4);
    RTCZuvanirXmpp::xmppUninitSDK();
    RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->args[1], q("8"));
}


// ejabberd with its packaged shaper reads a client at 3,000 B/s: 64 KB of
// call offers queued just before a ping take it about three times the ping's
// time-out to read, and the server's system takes them all at once. The
// session holds while the server reads them, and a server that stops is
// still found by the ping rule. The clock runs as fast as real time while
// the server reads: its rate is what the test is about.
TEST(SlowServer, ASessionHoldsWhileTheServerReadsABacklogAndEndsOnceItStops)
{
    EjabberdServer server;
    ASSERT_TRUE(server.start(/*tls=*/true, EjabberdServer::packagedShaperBytesPerSecond))
        << server.errorText().toStdString();
    const QString alicePassword = server.addAccount(q("alice"));
    const QString bobPassword = server.addAccount(q("bob"));
    ASSERT_FALSE(alicePassword.isEmpty() || bobPassword.isEmpty()) << server.errorText().toStdString();
    struct Thaw {
        EjabberdServer& server;
        ~Thaw() { server.resume(); }
    } thaw{server};
    SimXmppClient bob(q("bob@localhost/MAC"), bobPassword);
    bob.setCaFile(server.certificateFile());
    ASSERT_TRUE(bob.connect(server.host(), server.port(), 60000));

    testsupport::ManualClock clock;
    XmppConfiguration config;
    config.domain = server.domain();
    config.serviceJid = kServiceJid;
    config.allowPlainOnLoopback = true;
    config.caFile = server.certificateFile();
    config.pingIntervalMs = 30000;
    config.pingTimeoutMs = 10000;
    config.traceStanzas = true;
    RTCZuvanirXmpp::setConfiguration(config);
    LogLines log;
    RTCZuvanirXmpp::setLogHandler([&log](XmppLogLevel, const QString& line) { log.add(line); });
    auto delegate = std::make_shared<RecordingDelegate>();
    RTCZuvanirXmpp::xmppInitSDK(delegate);
    struct Uninit {
        ~Uninit()
        {
            RTCZuvanirXmpp::xmppUninitSDK();
            RTCZuvanirXmpp::setLogHandler({});
            RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
        }
    } uninit;
    ASSERT_TRUE(RTCZuvanirXmpp::Login(server.host(), server.port(), q("alice"), alicePassword, 0, kAppVersion));
    ASSERT_TRUE(delegate->waitForLogin(3, std::nullopt, 60000));

    const QRegularExpression regularPing(q("id=[\"']ping\\d+[\"']"));
    const auto pingSent = [&](const QString& l) { return l.contains(q("SENT: <iq")) && l.contains(regularPing); };
    const auto pingAnswered = [&](const QString& l) {
        return l.contains(q("RECV:")) && l.contains(q("result")) && l.contains(regularPing);
    };
    const QString content = q("{\"sdp\":\"") + QString(4000, QChar('a')) + q("\"}");
    // Sixteen offers of 4 KB, all in the send queue before the ping is due.
    const auto queueOffers = [&](int batch) {
        const auto queued = [&] {
            const auto events = delegate->events();
            return std::count_if(events.begin(), events.end(), [](const RecordingDelegate::Event& e) {
                return e.op == q("success") && e.args.value(0) == q("session-initiate");
            });
        };
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(RTCZuvanirXmpp::SendCallInfo(q("session-initiate"), bob.jid(), q("sid-%1-%2").arg(batch).arg(i),
                                                     q("2.0"), content));
        const QDeadlineTimer deadline(testsupport::waitBound(10000));
        while (queued() < 16 * batch && !deadline.hasExpired())
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(queued(), 16 * batch);
    };
    const auto offersArrived = [&](int batch) {
        int n = 0;
        for (int i = 0; i < 16; ++i)
            n += bob.waitFor([&](const SimXmppClient::Stanza& st) {
                     return st.signal && st.signal->sid == q("sid-%1-%2").arg(batch).arg(i);
                 }, 0) ? 1 : 0;
        return n;
    };
    // The clock follows real time while the server reads, never ahead of it.
    const auto runClockUntil = [&](const std::function<bool()>& done, int maxSeconds) {
        for (int step = 0; step < maxSeconds * 4 && !done() && delegate->logins().back().first != 4; ++step) {
            std::this_thread::sleep_for(250ms);
            clock.advance(250ms);
        }
        return done();
    };

    // What the server wrote so far is taken in by the session.
    const auto settle = [&](const QString& action) {
        return RTCZuvanirXmpp::SendUserInfo(action, QString()) &&
               delegate->waitFor([&](const RecordingDelegate::Event& e) {
                   return e.op == q("success") && e.args.value(0) == action;
               });
    };
    // The ping falls due after a silent interval. The server's answers to
    // what it has read put it off, and on a starved machine one came before
    // the session looked at the advanced clock, every time: the server holds
    // still while the ping falls due, then reads on.
    const auto pingBehind = [&](int n) {
        if (!server.pause() || !settle(q("quiet%1a").arg(n)) || !settle(q("quiet%1b").arg(n)))
            return false;
        for (int i = 0; i < 5 && log.count(pingSent) < n; ++i) {
            clock.advance(30s);
            log.waitFor(pingSent, n, testsupport::waitBound(500));
        }
        // The session's thread may run late on a starved machine: a ping
        // that fell due still comes, with the clock standing.
        log.waitFor(pingSent, n, testsupport::waitBound(10000));
        return server.resume() && log.count(pingSent) == n;
    };

    queueOffers(1);
    ASSERT_TRUE(pingBehind(1));
    EXPECT_LT(offersArrived(1), 16);
    EXPECT_TRUE(runClockUntil([&] { return offersArrived(1) == 16 && log.count(pingAnswered) == 1; }, 90))
        << offersArrived(1) << " offers arrived";
    EXPECT_EQ(delegate->logins().back(), (std::pair<int, int>{3, 0}));

    // The server stops while it reads the next backlog.
    queueOffers(2);
    ASSERT_TRUE(pingBehind(2));
    ASSERT_TRUE(runClockUntil([&] { return offersArrived(2) >= 2; }, 30));
    ASSERT_EQ(delegate->logins().back(), (std::pair<int, int>{3, 0}));
    ASSERT_TRUE(server.pause());
    // What the server wrote before it stopped is taken in before time moves.
    for (const QString& action : {q("settle1"), q("settle2")})
        ASSERT_TRUE(settle(action));
    clock.advance(11s);
    const auto closed = delegate->waitForLogin(4);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->args[1], q("15"));
}
