// Discovery of room devices: the rules for received datagrams on their own,
// then the service against the simulated device, on a loopback broadcast
// address or in a private network namespace. Nothing here sends into the
// build machine's own network.

#include "DeviceSim.h"

#include "room_device/BYOMDeviceDiscoveryService.h"
#include "room_device/BYOMDiscoveryState.h"
#include "room_device/BYOMTCPClientService.h"
#include "roomwire/BYOMDiscoveryDatagram.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <memory>
#include <mutex>

using roomdevicetest::DeviceSim;

namespace {

// The service type searched for; replies that name another one are not devices.
const QString kService = QStringLiteral("SERVICE_TYPE_BYOM");
// A fixed moment at noon UTC. Tests add seconds to it, so order and lastSeen can be checked
// exactly.
const QDateTime kNoon = QDateTime::fromSecsSinceEpoch(1714564800, Qt::UTC);

// Builds a reply in the long form: 7 header bytes, the port, three lengths, then three strings.
// "Room", "1" and an 18-byte service name make 12 + 5 + 2 + 19 = 38 bytes, the length the log test
// expects.
QByteArray replyBytes(const QByteArray& name, const QByteArray& number, const QByteArray& service, int port = 9000)
{
    QByteArray out = QByteArray::fromHex("4D4F5942DCFF02");
    // Low byte first: 9000 is 0x2328 and goes out as 28 23.
    out.append(char(port & 0xFF));
    out.append(char(port >> 8));
    // Each length is a single byte and leaves out the zero byte that ends the string, so strings
    // must stay below 256 bytes.
    out.append(char(name.size()));
    out.append(char(number.size()));
    out.append(char(service.size()));
    out += name + '\0' + number + '\0' + service + '\0';
    return out;
}

} // namespace

// Runs the rules without sockets or threads: the test supplies sender, time and log. Each test
// gets a new state, so sequence numbers and the log budget start afresh.
class BYOMDiscoveryStateTest : public ::testing::Test {
protected:
    BYOMDiscoveryStateTest() { state.setLocalAddresses({{QStringLiteral("192.168.1.7"), 24, false}}); }

    // True when the datagram was accepted as a device. The Chinese label names the listening
    // socket and shows up in the logged lines.
    bool receive(const QByteArray& datagram, const QString& sender, const QDateTime& at = kNoon)
    {
        return state.receive(datagram, sender, QStringLiteral("随机源端口"), at,
                             [this](const QString& line) { lines << line; });
    }

    BYOMDiscoveryState state{kService};
    QStringList lines;
};

TEST_F(BYOMDiscoveryStateTest, QueriesCarryTheSequenceFrom65500AndWrap)
{
    std::vector<QByteArray> queries;
    for (int i = 0; i < 37; ++i)
        queries.push_back(state.nextQuery());
    // The sequence sits in bytes 4 and 5, low byte first: 65500 is 0xFFDC, so DC FF.
    EXPECT_EQ(queries[0].mid(4, 2), QByteArray::fromHex("DCFF"));
    // 65500 + 35 = 65535, the largest 16-bit value; the next query starts again at 0.
    EXPECT_EQ(queries[35].mid(4, 2), QByteArray::fromHex("FFFF"));
    EXPECT_EQ(queries[36].mid(4, 2), QByteArray::fromHex("0000"));
}

TEST_F(BYOMDiscoveryStateTest, QueriesAndUnrecognisedDatagramsShareASixLineBudget)
{
    // Our own query (as it comes back from a broadcast) is never a device.
    const QByteArray ownQuery = state.nextQuery();
    // Three echoes leave only two lines, so echoes alone cannot use up the budget.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(receive(ownQuery, QStringLiteral("192.168.1.7")));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("已忽略查询广播回环：来自 192.168.1.7，监听=随机源端口，长度 26。"),
                                  QStringLiteral("已忽略查询广播回环：来自 192.168.1.7，监听=随机源端口，长度 26。")}));
    lines.clear();

    const QByteArray otherService = replyBytes("Room", "1", "SERVICE_TYPE_OTHER");
    // Two of the six lines went to the echoes, so six unknown datagrams get the remaining four.
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(receive(otherService, QStringLiteral("192.168.1.9")));
    ASSERT_EQ(lines.size(), 4);
    // The length is that of the whole datagram, while the prefix stops after 24 bytes, here in the
    // middle of the service name.
    EXPECT_EQ(lines[0], QStringLiteral("收到但未识别的 UDP 包：来自 192.168.1.9，长度 38，前缀 4D 4F 59 42 DC FF 02 "
                                       "28 23 04 01 12 52 6F 6F 6D 00 31 00 53 45 52 56 49。"));
    lines.clear();
    EXPECT_FALSE(receive(ownQuery, QStringLiteral("192.168.1.7")));
    EXPECT_TRUE(lines.isEmpty()) << "the budget is spent for the service's life";
    EXPECT_TRUE(state.devices().isEmpty());
}

// The state is keyed by more than the name: a changed name at a known number and address updates
// the row, while another port at the same address is a new one.
TEST_F(BYOMDiscoveryStateTest, ADeviceSeenAgainIsReplacedWithoutANewLineAndTheNewestComesFirst)
{
    ASSERT_TRUE(receive(replyBytes("Room \"A\"\n", "800100", "SERVICE_TYPE_BYOM"), QStringLiteral("192.168.1.20")));
    // The network's values stay inside their JSON strings.
    EXPECT_EQ(lines, QStringList{QStringLiteral(R"({"Event":"AddServiceInfo", "Type":"ZUVANORBYOM", )"
                                                R"("DeviceName":"Room \"A\"\n", "Yoq_num":"800100", )"
                                                R"("IP":"192.168.1.20:9000"})")});
    // Same address, other port and no number: a second device.
    ASSERT_TRUE(receive(replyBytes("Room B", "", "SERVICE_TYPE_BYOM", 9001), QStringLiteral("192.168.1.20"),
                        kNoon.addSecs(1)));
    // Drops the two announcements, so that a line found below can only come from the repeated
    // sighting.
    lines.clear();
    ASSERT_TRUE(receive(replyBytes("Room A2", "800100", "SERVICE_TYPE_BYOM"), QStringLiteral("192.168.1.20"),
                        kNoon.addSecs(2)));
    EXPECT_TRUE(lines.isEmpty());

    const QList<BYOMDiscoveredDevice> devices = state.devices();
    ASSERT_EQ(devices.size(), 2);
    // Room A2 was seen at noon + 2 s and Room B at + 1 s, so the device found first moves back to
    // the top.
    EXPECT_EQ(devices[0].id(), QStringLiteral("192.168.1.20:9000"));
    EXPECT_EQ(devices[0].deviceName, QStringLiteral("Room A2"));
    EXPECT_EQ(devices[0].lastSeen, kNoon.addSecs(2));
    EXPECT_EQ(devices[1].id(), QStringLiteral("192.168.1.20:9001"));
    // A reply without a number is still a device; its number is just empty.
    EXPECT_EQ(devices[1].yoqNum, QString());

    state.clear();
    EXPECT_TRUE(state.devices().isEmpty());
}

TEST_F(BYOMDiscoveryStateTest, ADeviceAnsweringFromTwoAddressesIsOneRowAndPortZeroIsNone)
{
    // The call replaces the whole list, so the first network is given again beside the new one.
    state.setLocalAddresses({{QStringLiteral("192.168.1.7"), 24, false}, {QStringLiteral("10.77.0.1"), 24, false}});
    // The same reply from both of the device's addresses: one row, at the
    // address it answered from last, announced once.
    const QByteArray reply = replyBytes("Room A", "800100", "SERVICE_TYPE_BYOM");
    ASSERT_TRUE(receive(reply, QStringLiteral("192.168.1.20")));
    ASSERT_TRUE(receive(reply, QStringLiteral("10.77.0.2"), kNoon.addSecs(1)));
    QList<BYOMDiscoveredDevice> devices = state.devices();
    // The shared number 800100 joins the two sightings into one row.
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].id(), QStringLiteral("10.77.0.2:9000"));
    EXPECT_EQ(lines.filter(QStringLiteral("AddServiceInfo")).size(), 1);

    // Without a number nothing tells two devices apart but their addresses.
    const QByteArray unnumbered = replyBytes("Room B", "", "SERVICE_TYPE_BYOM", 9001);
    ASSERT_TRUE(receive(unnumbered, QStringLiteral("192.168.1.30"), kNoon.addSecs(2)));
    ASSERT_TRUE(receive(unnumbered, QStringLiteral("10.77.0.3"), kNoon.addSecs(3)));
    // One numbered device and two without a number, although these two sent identical bytes.
    EXPECT_EQ(state.devices().size(), 3);
    // An address that now answers for a numbered device keeps one row.
    ASSERT_TRUE(receive(replyBytes("Room B", "800200", "SERVICE_TYPE_BYOM", 9001), QStringLiteral("10.77.0.3"),
                        kNoon.addSecs(4)));
    devices = state.devices();
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[0].id(), QStringLiteral("10.77.0.3:9001"));
    EXPECT_EQ(devices[0].yoqNum, QStringLiteral("800200"));

    // A device that cannot be connected to is not listed.
    lines.clear();
    // Everything but the port is valid. The reply goes the way of an unrecognised datagram, log
    // line included.
    EXPECT_FALSE(receive(replyBytes("Room Z", "800300", "SERVICE_TYPE_BYOM", 0), QStringLiteral("192.168.1.40")));
    EXPECT_EQ(state.devices().size(), 3);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("收到但未识别的 UDP 包：来自 192.168.1.40，"))) << lines[0].toStdString();
}

TEST_F(BYOMDiscoveryStateTest, RepliesFromOutsideTheLocalNetworksAreNotDevices)
{
    // Layout and service are right, so the sender's address alone causes the refusal.
    EXPECT_FALSE(receive(replyBytes("Room", "1", "SERVICE_TYPE_BYOM"), QStringLiteral("203.0.113.9")));
    EXPECT_TRUE(state.devices().isEmpty());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("收到但未识别的 UDP 包：来自 203.0.113.9，")));
}

namespace {

// What the service reported, in order. Log lines come on its own thread.
// Made before the service and attached to it, so that the service (and
// its thread, which logs until it ends) goes first.
struct DiscoveryRecord {
    // Only log lines need the lock, as they come from the service's thread. States and lists go
    // into order without one and are read there by the test while its event loop runs.
    void attach(BYOMDeviceDiscoveryService& service)
    {
        service.setOnStateChange([this](bool searching, const QString& text) {
            order << (QStringLiteral("state ") + (searching ? QStringLiteral("on ") : QStringLiteral("off ")) + text);
        });
        service.setOnDevicesChanged([this](const QList<BYOMDiscoveredDevice>& list) {
            QStringList ids;
            for (const auto& device : list)
                ids << device.id();
            // Ids are joined by commas. An empty list leaves "devices " with its trailing space,
            // which is the entry to wait for after clearing.
            order << QStringLiteral("devices ") + ids.join(QLatin1Char(','));
            devices = list;
        });
        service.setOnLog([this](const QString& line) {
            std::lock_guard lock(mutex);
            logLines << line;
        });
    }
    // Returns a copy, so callers can go through the lines while the service keeps logging.
    QStringList log() const
    {
        std::lock_guard lock(mutex);
        return logLines;
    }
    // Counts lines by how they begin, which lets a test leave out the parts that vary.
    int logCount(const QString& start) const
    {
        int n = 0;
        for (const QString& line : log())
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }
    // Counts equal entries since the record was made. A second search therefore has to wait for a
    // count of 2, as the first one's entry is still there.
    bool waitForOrder(const QString& entry, int count = 1, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return order.count(entry) >= count; }, testsupport::waitBound(timeoutMs));
    }

    QStringList order;
    QList<BYOMDiscoveredDevice> devices;
    // Mutable because log() is const and still has to lock.
    mutable std::mutex mutex;
    QStringList logLines;
};

// Whole entries as attach() writes them: "state", on or off, then the service's text.
const QString kSearching = QStringLiteral("state on 正在搜索局域网 BYOM 设备");
const QString kStopped = QStringLiteral("state off 已停止搜索 BYOM 设备");

BYOMDeviceDiscoveryService::Options loopbackOptions(int port)
{
    BYOMDeviceDiscoveryService::Options options;
    options.broadcastPort = std::uint16_t(port);
    options.targets = {QStringLiteral("127.255.255.255")};
    return options;
}

} // namespace

// Each case starts its own simulator and checks the complete sequence of notifications, not just
// the device found.
TEST(BYOMDiscoveryLoopbackTest, FindsTheDeviceInEveryReplyLayoutAndStopsAfterListingIt)
{
    // The arguments shape the simulator's reply, the other fields say what must be read from it.
    // The short form brings no number. Port 1024 is 04 00 in big-endian order and would be 4 if
    // read low byte first, so a wrong order cannot pass unnoticed.
    const struct {
        const char* what;
        QStringList args;
        QString name;
        QString number;
        int advertised; // 0: the simulator's own TCP port
    } cases[] = {
        {"long form", {}, QStringLiteral("Room Device"), QStringLiteral("800100"), 0},
        {"short form, big-endian magic",
         {QStringLiteral("--form"), QStringLiteral("short"), QStringLiteral("--magic"), QStringLiteral("be"),
          QStringLiteral("--name"), QStringLiteral("会议室 B")},
         QStringLiteral("会议室 B"),
         QString(),
         0},
        {"port written big-endian",
         {QStringLiteral("--port-order"), QStringLiteral("be"), QStringLiteral("--advertise-port"),
          QStringLiteral("1024")},
         QStringLiteral("Room Device"),
         QStringLiteral("800100"),
         1024},
    };
    // One query per search: the once-a-second one waits for this clock.
    testsupport::ManualClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceSim sim;
        // Port 0 makes the simulator take a free one; the service can be set up only after the
        // start, when udpPort() is known.
        ASSERT_TRUE(sim.start(QStringList{QStringLiteral("--udp-bind"), QStringLiteral("127.255.255.255"),
                                          QStringLiteral("--udp-port"), QStringLiteral("0"), QStringLiteral("--tcp-bind"),
                                          QStringLiteral("127.0.0.1")} +
                              c.args));
        DiscoveryRecord record;
        BYOMDeviceDiscoveryService service(loopbackOptions(sim.udpPort()));
        record.attach(service);
        service.start();
        // Nobody calls stop() here: the search ends by itself once it has listed a device.
        ASSERT_TRUE(record.waitForOrder(kStopped)) << sim.output().toStdString();

        const int port = c.advertised ? c.advertised : sim.tcpPort();
        const QString id = QStringLiteral("127.0.0.1:") + QString::number(port);
        // Comparing the whole record shows that there was one list, between the start and the
        // stop.
        EXPECT_EQ(record.order, (QStringList{kSearching, QStringLiteral("devices ") + id, kStopped}));
        ASSERT_EQ(record.devices.size(), 1);
        EXPECT_EQ(record.devices[0].deviceName, c.name);
        EXPECT_EQ(record.devices[0].yoqNum, c.number);
        EXPECT_EQ(record.devices[0].serviceName, kService);
        // The clock never moves, so the query sent by start() is the only one.
        EXPECT_EQ(record.logCount(QStringLiteral("已发送 BYOM 查询广播：127.255.255.255，目标端口=") +
                                  QString::number(sim.udpPort()) + QStringLiteral("，ServiceType=SERVICE_TYPE_BYOM。")),
                  1);
        EXPECT_EQ(record.logCount(QStringLiteral(R"({"Event":"AddServiceInfo")")), 1);
        EXPECT_TRUE(record.log().contains(QStringLiteral("已停止 BYOM UDP 发现。")));
        // The simulator logs the query after it answers: the list can stop first.
        ASSERT_TRUE(sim.waitForEvent("query")) << sim.output().toStdString();
        // A new service starts its sequence at 65500, as the state does on its own.
        EXPECT_EQ(sim.events("query")[0].value("sequence", 0), 65500);
    }
}

// Each case breaks one property of the reply, so each exercises a separate reason for refusing it.
TEST(BYOMDiscoveryLoopbackTest, MalformedRepliesListNothingAndAreLoggedWithinTheBudget)
{
    const struct {
        const char* what;
        QStringList args;
    } cases[] = {
        {"another service", {QStringLiteral("--reply-service"), QStringLiteral("SERVICE_TYPE_OTHER")}},
        {"too short", {QStringLiteral("--udp-fault"), QStringLiteral("too-short")}},
        {"invalid UTF-8", {QStringLiteral("--udp-fault"), QStringLiteral("bad-utf8")}},
        {"short form without a trailing byte", {QStringLiteral("--udp-fault"), QStringLiteral("exact-length")}},
    };
    // One query per search: the once-a-second one waits for this clock.
    testsupport::ManualClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceSim sim;
        // Runs without TCP: nothing gets listed, so nothing would connect.
        ASSERT_TRUE(sim.start(QStringList{QStringLiteral("--udp-bind"), QStringLiteral("127.255.255.255"),
                                          QStringLiteral("--udp-port"), QStringLiteral("0"), QStringLiteral("--no-tcp")} +
                              c.args));
        DiscoveryRecord record;
        BYOMDeviceDiscoveryService service(loopbackOptions(sim.udpPort()));
        record.attach(service);
        service.start();
        // A refused reply shows only in the log, so the test waits there. One query brings one
        // reply and so one line.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return record.logCount(QStringLiteral("收到但未识别的 UDP 包：来自 127.0.0.1，")) == 1; }, 10000));
        // Needed here, because a search that lists nothing does not end by itself.
        service.stop();
        ASSERT_TRUE(record.waitForOrder(kStopped));
        EXPECT_EQ(record.order, (QStringList{kSearching, kStopped})) << "no list was ever delivered";
    }
}

TEST(BYOMDiscoveryLoopbackTest, AStartWhileSearchingQueriesOnceMoreAndTheTimerKeepsQuerying)
{
    testsupport::ManualClock clock;
    // Stands where a device would, counting the queries that reach it.
    QUdpSocket listener;
    // Bound to the broadcast address itself, the socket receives what the service sends there;
    // port 0 picks a free port.
    ASSERT_TRUE(listener.bind(QHostAddress(QStringLiteral("127.255.255.255")), 0));
    DiscoveryRecord record;
    BYOMDeviceDiscoveryService service(loopbackOptions(listener.localPort()));
    record.attach(service);
    std::vector<int> sequences;
    // Empties the socket at each poll and keeps adding to sequences, so count is the total since
    // the test began and not the number of new queries.
    const auto waitForQueries = [&](std::size_t count) {
        return QTest::qWaitFor(
            [&] {
                while (listener.hasPendingDatagrams()) {
                    const QByteArray query = listener.receiveDatagram().data();
                    EXPECT_TRUE(BYOMDiscoveryDatagram::isQueryPacket(query, kService));
                    // Low byte first: DC and FF give 220 + 255 * 256 = 65500. Without the cast a
                    // char above 7F could be negative and spoil the sum.
                    sequences.push_back(std::uint8_t(query[4]) | (std::uint8_t(query[5]) << 8));
                }
                return sequences.size() >= count;
            },
            10000);
    };

    service.start();
    ASSERT_TRUE(waitForQueries(1));
    // A second start sends a query at once, without waiting for the clock, and reports no new
    // state.
    service.start();
    ASSERT_TRUE(waitForQueries(2));
    // Moves the clock by exactly one query interval, which brings one more query.
    clock.advance(rt::Millis(1000));
    ASSERT_TRUE(waitForQueries(3));
    EXPECT_EQ(sequences, (std::vector<int>{65500, 65501, 65502}));
    EXPECT_EQ(record.order, QStringList{kSearching}) << "one start notification";

    // Clearing works after the stop as well: the empty list is reported even though no device was
    // ever found.
    service.stop();
    service.clearDevices();
    ASSERT_TRUE(record.waitForOrder(QStringLiteral("devices ")));
    EXPECT_EQ(record.order, (QStringList{kSearching, kStopped, QStringLiteral("devices ")}));
    // Three intervals pass, enough for three more queries if the timer were still running.
    clock.advance(rt::Millis(3000));
    QCoreApplication::processEvents();
    // The wait is in real time and returns false when nothing arrives within 100 ms.
    EXPECT_FALSE(listener.waitForReadyRead(100)) << "no query after the stop";
    EXPECT_TRUE(record.log().contains(QStringLiteral("已清空 BYOM 设备列表。")));
}

TEST(BYOMDiscoveryLoopbackTest, TheServiceCanBeReleasedFromItsOwnLogCallback)
{
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress(QStringLiteral("127.255.255.255")), 0));
    // Held by a plain pointer because the callback deletes it, in the middle of the service's own
    // call.
    auto* service = new BYOMDeviceDiscoveryService(loopbackOptions(listener.localPort()));
    // The exchange hands the pointer out once, so lines logged during the teardown cannot delete
    // the service again.
    std::atomic<BYOMDeviceDiscoveryService*> owned{service};
    std::atomic<bool> released{false};
    service->setOnLog([&](const QString& line) {
        // Lets other lines pass and acts on the first sent query, when the search is under way.
        if (!line.startsWith(QStringLiteral("已发送 BYOM 查询广播")))
            return;
        // Runs on the service's thread: the teardown must not wait on it.
        if (auto* last = owned.exchange(nullptr)) {
            delete last;
            // Set after the delete has returned, so the wait below also shows that the teardown
            // does not hang.
            released = true;
        }
    });
    service->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return released.load(); }, testsupport::waitBound(10000)));
    // Runs deletions posted to this thread now, while the locals that the callback refers to still
    // exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Two network namespaces joined by a veth pair: the service's own broadcast
// rule runs here, where the only networks are 10.77.0.0/24 and loopback.
TEST(BYOMDiscoveryNamespaceTest, FindsTheDeviceOnAPrivateVethNetwork)
{
    // A trial run with a harmless command. It fails both when unshare is missing and when it is
    // not permitted.
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "network namespaces are not available (unshare -n refused)";
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tells the inner test that it is in the namespace; in an ordinary run it skips itself for
    // lack of this.
    env.insert(QStringLiteral("ZT_BYOM_IN_NETNS"), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    // One stream for results and errors, so a failure message below shows both.
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("--"),
                                             QCoreApplication::applicationFilePath(),
                                             QStringLiteral("--gtest_filter=BYOMDiscoveryInNamespace.*")});
    ASSERT_TRUE(inner.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(inner.readAll());
    EXPECT_EQ(inner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
    // A skipped test also ends with exit code 0, so only this line proves that the inner test
    // really ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

namespace {

// True only when the program ended normally with code 0 within ten seconds. Otherwise it records a
// failure with the command and its output, and the caller's assertion ends the test.
bool run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    const bool ok = process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << program.toStdString() << " " << args.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAll().toStdString();
    return ok;
}

} // namespace

TEST(BYOMDiscoveryInNamespace, ListsTheDeviceSearchesAgainAndConnects)
{
    if (!qEnvironmentVariableIsSet("ZT_BYOM_IN_NETNS"))
        GTEST_SKIP() << "runs inside the namespace that BYOMDiscoveryNamespaceTest makes";

    // The device in a namespace of its own, on the standard port.
    DeviceSim sim;
    // The second list is put in front of the simulator's command and gives it a network namespace
    // of its own.
    ASSERT_TRUE(sim.start({QStringLiteral("--name"), QStringLiteral("Room 77"), QStringLiteral("--number"),
                           QStringLiteral("770001")},
                          {QStringLiteral("unshare"), QStringLiteral("-n"), QStringLiteral("--")}));
    // Names the device's namespace in the commands below; unshare without forking becomes the
    // simulator, so the process id stays the same.
    const QString pid = QString::number(sim.pid());
    // Arguments for nsenter that run ip within the device's network namespace.
    const QStringList inDevice = {QStringLiteral("-t"), pid, QStringLiteral("-n"), QStringLiteral("ip")};
    // In a new namespace even the loopback interface is down.
    ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                                           QStringLiteral("up")}));
    // Creates both ends of the link in one step, with v1 placed directly in the device's
    // namespace.
    ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("v0"),
                                           QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                                           QStringLiteral("name"), QStringLiteral("v1"), QStringLiteral("netns"), pid}));
    ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.77.0.1/24"),
                                           QStringLiteral("brd"), QStringLiteral("+"), QStringLiteral("dev"),
                                           QStringLiteral("v0")}));
    ASSERT_TRUE(run(QStringLiteral("ip"),
                    {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("v0"), QStringLiteral("up")}));
    ASSERT_TRUE(run(QStringLiteral("nsenter"), inDevice + QStringList{QStringLiteral("addr"), QStringLiteral("add"),
                                                                      QStringLiteral("10.77.0.2/24"),
                                                                      QStringLiteral("brd"), QStringLiteral("+"),
                                                                      QStringLiteral("dev"), QStringLiteral("v1")}));
    ASSERT_TRUE(run(QStringLiteral("nsenter"), inDevice + QStringList{QStringLiteral("link"), QStringLiteral("set"),
                                                                      QStringLiteral("v1"), QStringLiteral("up")}));

    // The search's once-a-second query runs on this clock: a device slow to
    // answer on a starved machine meets one query, as it would on any.
    testsupport::ManualClock clock;
    DiscoveryRecord record;
    // Default options: here the service finds its networks itself and uses the standard port,
    // unlike in the loopback tests.
    BYOMDeviceDiscoveryService service;
    record.attach(service);
    const QString id = QStringLiteral("10.77.0.2:") + QString::number(sim.tcpPort());
    // Both ends of the link must be up by now, because the clock stands still and a lost query
    // would not be repeated.
    service.start();
    ASSERT_TRUE(record.waitForOrder(kStopped)) << sim.output().toStdString();
    EXPECT_EQ(record.order, (QStringList{kSearching, QStringLiteral("devices ") + id, kStopped}));
    // Exactly one broadcast on the veth network, to its own broadcast address.
    EXPECT_EQ(record.logCount(QStringLiteral("已发送 BYOM 查询广播：10.77.0.255，目标端口=54301，")), 1);
    ASSERT_EQ(record.devices.size(), 1);
    // A copy, since the next search replaces the recorded list.
    const BYOMDiscoveredDevice first = record.devices[0];
    EXPECT_EQ(first.deviceName, QStringLiteral("Room 77"));
    EXPECT_EQ(first.yoqNum, QStringLiteral("770001"));

    // Searching again keeps the device; its new sighting replaces the old
    // one without a second new-device line.
    service.start();
    ASSERT_TRUE(record.waitForOrder(kStopped, 2));
    // The first three entries belong to the first search. The second one reports the same three
    // again, so a known device also ends the search.
    EXPECT_EQ(record.order.mid(3), (QStringList{kSearching, QStringLiteral("devices ") + id, kStopped}));
    ASSERT_EQ(record.devices.size(), 1);
    // Equal times are allowed, as the two sightings can fall on the same instant.
    EXPECT_GE(record.devices[0].lastSeen, first.lastSeen);
    EXPECT_EQ(record.logCount(QStringLiteral(R"({"Event":"AddServiceInfo")")), 1);

    // The listed device takes the link.
    BYOMTCPClientService link;
    std::optional<BYOMRemoteDeviceCapabilities> lists;
    link.setOnCapabilitiesChanged([&](const BYOMRemoteDeviceCapabilities& c) { lists = c; });
    // Takes the record as discovery delivered it, so the address and port it carries must be
    // enough to connect.
    link.connect(record.devices[0]);
    // The lists come from the device itself, so their arrival shows a working exchange and not
    // just an open connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists.has_value(); }, testsupport::waitBound(10000)))
        << sim.output().toStdString();
    // value(0) gives an empty entry if there are no cameras, so the check fails instead of reading
    // past the end.
    EXPECT_EQ(lists->cameras.value(0).name, QStringLiteral("Cam A"));
}
