// The framed TCP link against the simulated room device (or a bare server
// playing one) on loopback: what the device receives, what the owner is told
// and in which order.

#include "DeviceSim.h"

#include "core/Settings.h"
#include "room_device/BYOMRepeatedLog.h"
#include "room_device/BYOMTCPClientService.h"
#include "roomwire/BYOMFrame.h"
#include "support/FreePort.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using nlohmann::json;
using roomdevicetest::DeviceSim;

namespace byomlinktest {

// Everything the link reported, in arrival order (all on the main thread).
struct LinkRecord {
    // The callbacks hold this, so a record must stay at the address where it was built. Build it
    // before connect(), or early reports are missed.
    explicit LinkRecord(BYOMTCPClientService& link)
    {
        // Link and RTC reports go into one list with a prefix, so that a test can check the order
        // between the two kinds and not just within each.
        link.setOnConnectionStateChange([this](bool up, const QString& text) {
            reports << QStringLiteral("link ") + (up ? QStringLiteral("up ") : QStringLiteral("down ")) + text;
        });
        link.setOnRTCStateChange([this](bool up, const QString& text) {
            reports << QStringLiteral("rtc ") + (up ? QStringLiteral("up ") : QStringLiteral("down ")) + text;
        });
        link.setOnCapabilitiesChanged([this](const BYOMRemoteDeviceCapabilities& c) { capabilities.push_back(c); });
        link.setOnLog([this](const QString& line) { log << line; });
        link.setOnOfferSDPReceived([this](const QString& sdp) { received << QStringLiteral("offer ") + sdp; });
        link.setOnAnswerSDPReceived([this](const QString& sdp) { received << QStringLiteral("answer ") + sdp; });
        link.setOnCandidateReceived([this](const QString& c) { received << QStringLiteral("candidate ") + c; });
    }
    // qWaitFor runs the event loop, which is what lets the callbacks arrive. It returns once there
    // are at least count reports, so tests compare the whole list afterwards to catch extra ones.
    bool waitForReports(int count) { return QTest::qWaitFor([&] { return reports.size() >= count; }, 10000); }
    // Matches the start of a line, and a line logged before the call counts too. To wait for
    // something new, the text has to be unique.
    bool waitForLog(const QString& start)
    {
        return QTest::qWaitFor(
            [&] { return std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(start); }); },
            10000);
    }
    // Used to show that a line came exactly once, which waitForLog cannot tell.
    int logCount(const QString& start) const
    {
        return int(std::count_if(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(start); }));
    }

    QStringList reports;
    std::vector<BYOMRemoteDeviceCapabilities> capabilities;
    QStringList log;
    QStringList received;
};

QStringList names(const QList<BYOMRemoteMediaDevice>& devices)
{
    // Keeps the order in which the link delivered the devices.
    QStringList out;
    for (const auto& d : devices)
        out << d.id + QLatin1Char('/') + d.name;
    return out;
}

BYOMDiscoveredDevice loopbackDevice(int port, const QString& ip = QStringLiteral("127.0.0.1"))
{
    // The name and address set here reappear in connectedReport(), so the two have to change
    // together.
    BYOMDiscoveredDevice device;
    device.deviceName = QStringLiteral("Room Device");
    device.ip = ip;
    device.tcpPort = std::uint16_t(port);
    device.serviceName = QStringLiteral("SERVICE_TYPE_BYOM");
    return device;
}

QString connectedReport(int port)
{
    return QStringLiteral("link up 已连接 Room Device（127.0.0.1:%1）").arg(port);
}

// Follows a "link down" report when an established link ends or when the owner disconnects. A
// connect attempt that fails gives no RTC report.
const QString kRtcDown = QStringLiteral("rtc down RTC 未连接");

bool startSim(DeviceSim& sim, const QStringList& extra = {})
{
    // Loopback only and without UDP, so a test needs nothing but the TCP port that the simulator
    // reports. Extra options come last.
    return sim.start(QStringList{QStringLiteral("--no-udp"), QStringLiteral("--tcp-bind"), QStringLiteral("127.0.0.1")} +
                     extra);
}

// Every report made before this returns has arrived: the link handles the
// ping after all earlier work and logs its send.
void settle(BYOMTCPClientService& link, LinkRecord& record)
{
    // The counter runs across all tests in the process, so each ping has its own text and
    // waitForLog cannot be satisfied by an earlier one.
    static int n = 0;
    const QString ping = QStringLiteral("Ping%1").arg(++n);
    link.sendJSON({{"Event", ping.toStdString()}});
    // An ASSERT in a helper returns from the helper only: the test is marked failed but its
    // following lines still run.
    ASSERT_TRUE(record.waitForLog(QStringLiteral(R"(已发送 BYOM TCP 消息：type=1，payload={"Event":")") + ping));
}

} // namespace byomlinktest

using namespace byomlinktest;

TEST(BYOMTCPClientTest, ConnectSendsOneQueryFrameAndDeliversTheLists)
{
    DeviceSim sim;
    ASSERT_TRUE(startSim(sim));
    BYOMTCPClientService link;
    LinkRecord record(link);
    link.connect(loopbackDevice(sim.tcpPort()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !record.capabilities.empty(); }, 10000)) << sim.output().toStdString();

    // Comparing the whole list shows that connecting gives one report and no RTC report beside it.
    EXPECT_EQ(record.reports, QStringList{connectedReport(sim.tcpPort())});
    const QString endpoint = QStringLiteral("127.0.0.1:") + QString::number(sim.tcpPort());
    // The exact text is expected, including the spaces after the commas, which json::dump() would
    // not write.
    EXPECT_TRUE(record.log.contains(QStringLiteral(R"({"Event":"Connect", "Type":"ZUVANORBYOM", "Success":true, )"
                                                   R"("Reason":"Connect TCP Server", "IP":")") +
                                    endpoint + QStringLiteral("\"}")));
    EXPECT_TRUE(record.log.contains(QStringLiteral(R"(已发送 BYOM TCP 消息：type=1，payload={"Event":"QueryDeviceList"})")));

    const auto frames = sim.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["type"], 1);
    // The length counts the payload only: 10 characters up to the opening quote of the value, 15
    // for QueryDeviceList and 2 to close make 27. The frame header is not included.
    EXPECT_EQ(frames[0]["length"], 27);
    EXPECT_EQ(frames[0]["payload"], R"({"Event":"QueryDeviceList"})");

    ASSERT_EQ(record.capabilities.size(), 1u);
    EXPECT_EQ(names(record.capabilities[0].cameras), QStringList{"c1/Cam A"});
    EXPECT_EQ(names(record.capabilities[0].microphones), QStringList{"m1/Mic A"});
    EXPECT_EQ(names(record.capabilities[0].speakers), QStringList{"s1/Speaker A"});
    // The kind is not in what the device sends; the link adds it.
    EXPECT_EQ(record.capabilities[0].microphones[0].kind, QStringLiteral("microphone"));
}

TEST(BYOMTCPClientTest, ListsSurviveLayoutsAndABrokenStream)
{
    // What the simulator's usual lists give. The faults below disturb the stream around the lists,
    // so these must come out unchanged.
    const QStringList standard[3] = {{"c1/Cam A"}, {"m1/Mic A"}, {"s1/Speaker A"}};
    // An empty logLine means that the log is not checked for that case. The size 1048577 is one
    // byte more than 1 MiB (1048576), and the reader has to find the next frame after such a
    // header. The last case combines the faults but checks only the oversize line.
    const struct {
        const char* what;
        QStringList args;
        QStringList cameras, microphones, speakers;
        QString logLine;
    } cases[] = {
        {"nested layout",
         {QStringLiteral("--list-layout"), QStringLiteral("nested")},
         {"/dev/video0/Cam A"},
         {"3/Mic A"},
         {"s1/Speaker A"},
         {}},
        {"plain texts",
         {QStringLiteral("--list-layout"), QStringLiteral("strings")},
         {"Cam A/Cam A"},
         {"Mic A/Mic A"},
         {"Speaker A/Speaker A"},
         {}},
        {"garbage before the frames", {QStringLiteral("--tcp-fault"), QStringLiteral("garbage")}, standard[0],
         standard[1], standard[2], {}},
        {"frames in small pieces", {QStringLiteral("--tcp-fault"), QStringLiteral("split")}, standard[0], standard[1],
         standard[2], {}},
        {"a header over the limit", {QStringLiteral("--tcp-fault"), QStringLiteral("oversize")}, standard[0],
         standard[1], standard[2], QStringLiteral("收到异常 TCP 包，payload 过大：1048577。")},
        {"an unknown frame type", {QStringLiteral("--tcp-fault"), QStringLiteral("unknown-type")}, standard[0],
         standard[1], standard[2], QStringLiteral("收到未知 BYOM TCP 消息类型：2，内容长度 5。")},
        {"an error message and broken JSON", {QStringLiteral("--tcp-fault"), QStringLiteral("error-json")},
         standard[0], standard[1], standard[2], QStringLiteral("BYOM TCP JSON 解析失败：")},
        {"everything at once, in pieces",
         {QStringLiteral("--tcp-fault"), QStringLiteral("garbage,oversize,unknown-type,error-json,split")},
         standard[0],
         standard[1],
         standard[2],
         QStringLiteral("收到异常 TCP 包，payload 过大：1048577。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own simulator and link, so no half-read frame or log line carries
        // over from the case before.
        DeviceSim sim;
        ASSERT_TRUE(startSim(sim, c.args));
        BYOMTCPClientService link;
        LinkRecord record(link);
        link.connect(loopbackDevice(sim.tcpPort()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !record.capabilities.empty(); }, 10000))
            << sim.output().toStdString();
        // Without this, a second delivery or a late drop of the link could arrive after the checks
        // and go unnoticed.
        settle(link, record);
        EXPECT_EQ(record.reports, QStringList{connectedReport(sim.tcpPort())}) << "the link stays up";
        ASSERT_EQ(record.capabilities.size(), 1u);
        EXPECT_EQ(names(record.capabilities[0].cameras), c.cameras);
        EXPECT_EQ(names(record.capabilities[0].microphones), c.microphones);
        EXPECT_EQ(names(record.capabilities[0].speakers), c.speakers);
        if (!c.logLine.isEmpty()) {
            // Once, not just at least once: resynchronising must not report the same bad header
            // again at later positions.
            EXPECT_EQ(record.logCount(c.logLine), 1) << record.log.join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST(BYOMTCPClientTest, MessagesWithoutListsAreNotReported)
{
    // Both layouts must give silence: no callback at all, rather than a callback with three empty
    // lists.
    for (const char* layout : {"empty", "none"}) {
        SCOPED_TRACE(layout);
        DeviceSim sim;
        ASSERT_TRUE(startSim(sim, {QStringLiteral("--list-layout"), QString::fromLatin1(layout)}));
        BYOMTCPClientService link;
        LinkRecord record(link);
        link.connect(loopbackDevice(sim.tcpPort()));
        // The receipt has to be seen first. Otherwise the empty capabilities below could simply
        // mean that the message had not arrived yet.
        ASSERT_TRUE(record.waitForLog(QStringLiteral(R"(收到 BYOM TCP JSON：{"Event":"DeviceList")")));
        settle(link, record);
        EXPECT_TRUE(record.capabilities.empty());
    }
}

TEST(BYOMTCPClientTest, SendsMadeWhileConnectingFollowTheQueryInOrderAndLogNoSecrets)
{
    DeviceSim sim;
    ASSERT_TRUE(startSim(sim));
    BYOMTCPClientService link;
    LinkRecord record(link);
    // The password in the offer and the port in the candidate are markers: the log is searched for
    // both at the end.
    const QString offer = QStringLiteral("v=0\r\na=ice-ufrag:abcd\r\na=ice-pwd:s3cretpassword0123456789\r\n");
    const QString candidate = QStringLiteral("candidate:1 1 UDP 2122252543 127.0.0.1 50000 typ host");
    const BYOMRemoteMediaDevice mic{QStringLiteral("m1"), QStringLiteral("Mic A"), QStringLiteral("microphone")};

    // Nothing waits for the connection here, so the four sends are made while it may still be in
    // progress. They must be held back and must not overtake the query that the link itself sends
    // first.
    link.connect(loopbackDevice(sim.tcpPort()));
    link.sendJSON({{"Event", "StartRTCCall"}});
    link.sendSignalling(BYOMTCPClientService::offerSDPDataType, offer);
    link.sendCandidate(candidate, std::nullopt, 0);
    link.sendChangeDevice(std::nullopt, mic, std::nullopt);
    // Five frames are the link's own query plus the four sends above.
    ASSERT_TRUE(sim.waitFor([](const auto& events) {
        return std::count_if(events.begin(), events.end(), [](const json& e) { return e["event"] == "frame"; }) >= 5;
    })) << sim.output().toStdString();

    const auto frames = sim.frames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0]["name"], "QueryDeviceList");
    EXPECT_EQ(frames[1]["payload"], R"({"Event":"StartRTCCall"})");
    // Signalling of type 100 carries the SDP as it is, with its line breaks and no JSON around it.
    EXPECT_EQ(frames[2]["type"], 100);
    EXPECT_EQ(frames[2]["payload"], offer.toStdString());
    EXPECT_EQ(frames[3]["type"], 102);
    // Parsed before comparing, so the order of the members does not matter. The missing mid is
    // written as an empty string, not left out.
    EXPECT_EQ(json::parse(frames[3]["payload"].get<std::string>()),
              json({{"sdp", candidate.toStdString()}, {"mid", ""}, {"index", 0}}));
    EXPECT_EQ(json::parse(frames[4]["payload"].get<std::string>()),
              json({{"Event", "ChangeDevice"}, {"Microphone", "m1"}, {"MicrophoneName", "Mic A"},
                    {"AudioInputDevice", "m1"}}));

    settle(link, record);
    EXPECT_EQ(record.reports.first(), connectedReport(sim.tcpPort()));
    // The offer is plain ASCII, so its QString size equals the number of bytes sent.
    EXPECT_EQ(record.logCount(QStringLiteral("已发送 BYOM TCP 消息：type=100，长度 ") + QString::number(offer.size())), 1);
    EXPECT_EQ(record.logCount(QStringLiteral("已发送 BYOM TCP 消息：type=102，candidate 类型 host，长度 ")), 1);
    // Checks every line of the log, not only those about the sends, since a secret could also slip
    // out through a line on another subject.
    for (const QString& line : record.log) {
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("50000"))) << line.toStdString();
    }
}

// A bare server playing the device, connected to a fresh link: the test
// writes the frames and reads what the link sends.
class BYOMBareDeviceTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free one. waitForNewConnection blocks without running this
    // thread's event loop, so the link has to connect without its help. Waiting for the first
    // report means that each test starts with exactly one, the connected report.
    void SetUp() override
    {
        ASSERT_TRUE(device.listen(QHostAddress::LocalHost, 0));
        link.connect(loopbackDevice(device.serverPort()));
        ASSERT_TRUE(device.waitForNewConnection(10000));
        peer = device.nextPendingConnection();
        ASSERT_TRUE(record.waitForReports(1));
    }

    QTcpServer device;
    BYOMTCPClientService link;
    LinkRecord record{link};
    // Owned by the server, as nextPendingConnection() makes the socket its child, so tests must
    // not delete it.
    QTcpSocket* peer = nullptr;
};

TEST_F(BYOMBareDeviceTest, ReceivedSignallingReachesItsCallbacks)
{
    const QString candidate = QStringLiteral(R"({"candidate":"candidate:2 1 udp 1 10.0.0.9 4000 typ srflx","sdpMid":"0","sdpMLineIndex":0})");
    // One write carries four frames, so the link has to split them itself. The offer ends in the
    // byte 0xFF, which is not valid UTF-8. The empty JSON frame comes last because its parse
    // failure in the log shows that the frames before it have been handled.
    peer->write(BYOMFrame::encode(100, QByteArrayView("v=0\xFF", 4)) +
                BYOMFrame::encode(101, QByteArrayView("v=0\r\na=ice-pwd:hidden\r\n")) +
                BYOMFrame::encode(102, candidate.toUtf8()) + BYOMFrame::encode(1, QByteArray()));
    peer->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.received.size() >= 3; }, 10000));
    ASSERT_TRUE(record.waitForLog(QStringLiteral("BYOM TCP JSON 解析失败：")));

    // The invalid offer still reaches its callback, as an empty text. The candidate is passed on
    // as the device's raw JSON, not unpacked.
    EXPECT_EQ(record.received, (QStringList{QStringLiteral("offer "),
                                            QStringLiteral("answer v=0\r\na=ice-pwd:hidden\r\n"),
                                            QStringLiteral("candidate ") + candidate}));
    EXPECT_EQ(record.logCount(QStringLiteral("收到远端 Offer SDP，长度 0。")), 1);
    // 5 bytes for "v=0" and its line break, 16 for the password line and 2 for the final break
    // make 23.
    EXPECT_EQ(record.logCount(QStringLiteral("收到远端 Answer SDP，长度 23。")), 1);
    EXPECT_EQ(record.logCount(QStringLiteral("收到远端 ICE Candidate：candidate 类型 srflx，长度 ")), 1);
    // The callbacks above got the password and the address in full; the log may show only types
    // and lengths.
    for (const QString& line : record.log)
        EXPECT_FALSE(line.contains(QStringLiteral("hidden")) || line.contains(QStringLiteral("10.0.0.9")))
            << line.toStdString();
    EXPECT_EQ(record.reports, QStringList{connectedReport(device.serverPort())});
}

TEST(BYOMTCPClientTest, APeerCloseReportsTheLinkThenRTC)
{
    DeviceSim sim;
    ASSERT_TRUE(startSim(sim, {QStringLiteral("--tcp-fault"), QStringLiteral("close")}));
    BYOMTCPClientService link;
    LinkRecord record(link);
    link.connect(loopbackDevice(sim.tcpPort()));
    // Three reports: the link coming up, the link going down, and RTC going down after it.
    ASSERT_TRUE(record.waitForReports(3)) << sim.output().toStdString();
    EXPECT_EQ(record.reports, (QStringList{connectedReport(sim.tcpPort()),
                                           QStringLiteral("link down 远端已关闭 TCP 连接"), kRtcDown}));
    EXPECT_EQ(record.capabilities.size(), 1u) << "the lists sent before the close still count";
}

TEST(BYOMTCPClientTest, FailedConnectsReportOnlyTheConnection)
{
    // A port that was free a moment ago, so the connect is refused at once. On Linux errno 111 is
    // ECONNREFUSED.
    const quint16 closedPort = testsupport::freeLoopbackPort();
    const struct {
        const char* what;
        QString ip;
        int port;
        QString report;
        QString logLine;
    } cases[] = {
        {"nothing listens", QStringLiteral("127.0.0.1"), closedPort, QStringLiteral("link down 连接失败 errno=111"),
         QStringLiteral("连接 BYOM TCP 失败：127.0.0.1:%1，errno=111。").arg(closedPort)},
        {"a host name", QStringLiteral("localhost"), 9000, QStringLiteral("link down 无效 TCP 地址：localhost"), {}},
        {"not dotted IPv4", QStringLiteral("127.1"), 9000, QStringLiteral("link down 无效 TCP 地址：127.1"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BYOMTCPClientService link;
        LinkRecord record(link);
        link.connect(loopbackDevice(c.port, c.ip));
        ASSERT_TRUE(record.waitForReports(1));
        // A send after the failure finds the link closed.
        link.sendJSON({{"Event", "StartRTCCall"}});
        ASSERT_TRUE(record.waitForReports(2));
        // Two reports and no RTC line, since the link was never up. The refused send repeats
        // neither the cause nor the address.
        EXPECT_EQ(record.reports, (QStringList{c.report, QStringLiteral("link down TCP 尚未连接")}));
        if (!c.logLine.isEmpty()) {
            EXPECT_EQ(record.logCount(c.logLine), 1) << record.log.join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST(BYOMTCPClientTest, DisconnectDeliversWhatWasSentAndReportsEvenWhenClosed)
{
    DeviceSim sim;
    ASSERT_TRUE(startSim(sim));
    BYOMTCPClientService link;
    LinkRecord record(link);
    link.connect(loopbackDevice(sim.tcpPort()));
    ASSERT_TRUE(record.waitForReports(1));
    // Disconnecting straight after the send must not discard the frame: it has to be written
    // before the socket closes.
    link.sendJSON({{"Event", "StopRTCCall"}});
    link.disconnect();
    ASSERT_TRUE(record.waitForReports(3));
    // Once the device has seen the close no more frames can come, so the count below is final.
    ASSERT_TRUE(sim.waitForEvent("tcp_closed"));
    const auto frames = sim.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1]["payload"], R"({"Event":"StopRTCCall"})");

    // Disconnecting a closed link still gives both reports, and each refused send gives one. With
    // the three from before that makes 3 + 2 + 1 + 1 = 7.
    link.disconnect();
    link.sendJSON({{"Event", "StartRTCCall"}});
    link.sendSignalling(BYOMTCPClientService::answerSDPDataType, QStringLiteral("v=0"));
    ASSERT_TRUE(record.waitForReports(7));
    const QString closed = QStringLiteral("link down 已断开 TCP 连接");
    EXPECT_EQ(record.reports,
              (QStringList{connectedReport(sim.tcpPort()), closed, kRtcDown, closed, kRtcDown,
                           QStringLiteral("link down TCP 尚未连接"), QStringLiteral("link down TCP 尚未连接")}));
    // The two kinds of refused send are logged differently: JSON with its text, signalling with
    // its type only, because SDP holds credentials.
    EXPECT_EQ(record.logCount(QStringLiteral(R"(TCP 尚未连接，无法发送：{"Event":"StartRTCCall"})")), 1);
    EXPECT_EQ(record.logCount(QStringLiteral("TCP 尚未连接，无法发送 WebRTC 信令：type=101。")), 1);
}

TEST(BYOMTCPClientTest, ASecondConnectClosesTheFirstWithoutAReport)
{
    DeviceSim first;
    DeviceSim second;
    ASSERT_TRUE(startSim(first));
    ASSERT_TRUE(startSim(second));
    BYOMTCPClientService link;
    LinkRecord record(link);
    link.connect(loopbackDevice(first.tcpPort()));
    ASSERT_TRUE(record.waitForReports(1));
    // No disconnect() in between: connecting again has to close the old socket itself.
    link.connect(loopbackDevice(second.tcpPort()));
    ASSERT_TRUE(record.waitForReports(2));
    // Seen from the device's side, because the owner is told nothing about this close.
    ASSERT_TRUE(first.waitForEvent("tcp_closed"));
    ASSERT_TRUE(second.waitForEvent("frame"));
    settle(link, record);
    // Two "up" reports in a row, with no "down" for the link or for RTC between them.
    EXPECT_EQ(record.reports, (QStringList{connectedReport(first.tcpPort()), connectedReport(second.tcpPort())}));
}

namespace {

// A listener whose accept queue is full: a further connect hangs in SYN_SENT.
struct StalledListener {
    // On Linux a backlog of 0 still admits one finished connection. The filler takes that place
    // and is never accepted, so the next connect gets no answer.
    StalledListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address was bound with port 0, so getsockname is needed to learn the port chosen. On
        // a failure port stays 0, which the test checks before going on.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 0) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        filler.connectToHost(QHostAddress::LocalHost, port);
        filler.waitForConnected(5000);
    }
    ~StalledListener() { ::close(fd); }

    int fd = -1;
    int port = 0;
    // Has to stay open as long as the listener is used, since its waiting connection is what keeps
    // the queue full.
    QTcpSocket filler;
};

} // namespace

TEST(BYOMTCPClientTest, AConnectThatHangsEndsAtTheTimeOutFromTheSettings)
{
    StalledListener listener;
    ASSERT_GT(listener.port, 0);
    // Time passes only through advance(), so the test covers a ten-second wait without taking ten
    // seconds.
    testsupport::ManualClock clock;
    // First with no setting, where the default of 10000 ms applies, then with 2500 ms.
    for (const std::optional<int> setting : {std::optional<int>(), std::optional<int>(2500)}) {
        Settings::setByomTcpConnectTimeoutMs(setting);
        BYOMTCPClientService link;
        LinkRecord record(link);
        link.connect(loopbackDevice(listener.port));
        link.sendJSON({{"Event", "StartRTCCall"}});
        // The timer is not necessarily set when connect() returns, so wait for it. Advancing the
        // clock earlier could miss it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingCount() == 1; }, 10000));
        EXPECT_EQ(clock.pendingDelays(), std::vector<rt::Millis>{rt::Millis(setting.value_or(10000))});
        // The send made above is still held back: neither refused nor reported while the connect
        // is pending.
        EXPECT_TRUE(record.reports.isEmpty());
        // Moves the clock by exactly the time-out, so a longer timer would not fire and the wait
        // below would fail.
        clock.advance(rt::Millis(setting.value_or(10000)));
        ASSERT_TRUE(record.waitForReports(2));
        // Errno 110 is ETIMEDOUT on Linux. The held send is refused only after the failure itself
        // has been reported.
        EXPECT_EQ(record.reports,
                  (QStringList{QStringLiteral("link down 连接失败 errno=110"), QStringLiteral("link down TCP 尚未连接")}));
        EXPECT_EQ(record.logCount(QStringLiteral("连接 BYOM TCP 失败：127.0.0.1:%1，errno=110。").arg(listener.port)), 1);
    }
    // The setting outlives this test, so it is cleared for those that follow.
    Settings::setByomTcpConnectTimeoutMs(std::nullopt);
}

TEST_F(BYOMBareDeviceTest, ADeviceThatReadsSlowlyGetsEverythingAndNeverDropsTheLink)
{
    // Far more than the socket buffers hold, while the device reads nothing.
    constexpr int frames = 24;
    // 24 frames of 256 KiB each make 6 MiB.
    const QString sdp(256 * 1024, QLatin1Char('s'));
    for (int i = 0; i < frames; ++i)
        link.sendSignalling(BYOMTCPClientService::offerSDPDataType, sdp);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return record.logCount(QStringLiteral("已发送 BYOM TCP 消息：type=100，")) == frames; }, 20000));

    BYOMFrameReader reader;
    int offers = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // A read may end in the middle of a frame; the reader keeps the rest until the next
            // append. The inner loop then takes out each whole frame, as one read can hold
            // several.
            reader.append(peer->readAll());
            while (auto item = reader.next())
                offers += std::get<BYOMFrame>(*item).payload == sdp ? 1 : 0;
            // The link's first frame is its query, whose payload differs from sdp and so adds
            // nothing to the count.
            return offers == frames;
        },
        20000));
    // Still the single connected report: a slow device alone is no reason to end the link.
    EXPECT_EQ(record.reports, QStringList{connectedReport(device.serverPort())});

    // One frame beyond what the link keeps waiting for the device ends it.
    link.sendSignalling(BYOMTCPClientService::offerSDPDataType,
                        QString(int(BYOMTCPClientService::maximumPendingWriteBytes), QLatin1Char('s')));
    ASSERT_TRUE(record.waitForReports(3));
    // Errno 105 is ENOBUFS on Linux. mid(1) skips the connected report, already checked above.
    EXPECT_EQ(record.reports.mid(1), (QStringList{QStringLiteral("link down TCP 发送失败 errno=105"), kRtcDown}));
    EXPECT_EQ(record.logCount(QStringLiteral("发送 BYOM TCP 消息失败：type=100，errno=105。")), 1);
}

// A device that floods valid frames (its lists, over and over) as fast as it
// can is let go within a tenth of a second of the user switching it off.
TEST(BYOMTCPClientTest, ADeviceFloodingFramesIsDisconnectedWithinATenthOfASecond)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);

    BYOMTCPClientService link;
    LinkRecord record(link);
    link.connect(loopbackDevice(ntohs(address.sin_port)));
    // The listening socket is blocking, so this waits for the link; SOCK_NONBLOCK applies only to
    // the accepted socket. The main thread runs no events meanwhile.
    const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ::close(server);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(record.waitForReports(1));

    const json lists = {{"Event", "DeviceList"},
                        {"Video_Devices", {{{"Name", "Cam A"}, {"ID", "c1"}}}},
                        {"Mics", {{{"name", "Mic A"}, {"id", "m1"}}}},
                        {"AudioOutput", {{{"DeviceName", "Speaker A"}, {"UniqueID", "s1"}}}}};
    // 512 whole frames in one block, so that the sender can start again from the beginning and
    // still write a valid stream.
    const QByteArray burst = BYOMFrame::encode(1, QByteArray::fromStdString(lists.dump())).repeated(512);
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> closedAtNs{0};
    std::thread flood([&] {
        std::size_t at = 0;
        while (!stop.load()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
            // SIGPIPE would end the whole test program.
            const ssize_t n = ::send(peer, burst.constData() + at, std::size_t(burst.size()) - at, MSG_NOSIGNAL);
            if (n > 0) {
                // A send may take only part of the block. The position moves on by what was taken
                // and wraps at the end, so no frame is cut: at 90 of 100 bytes, a send of 10 leads
                // back to 0.
                at = (at + std::size_t(n)) % std::size_t(burst.size());
                continue;
            }
            // A full socket buffer is normal here and only means waiting up to 2 ms. If poll
            // reports an error or hang-up, control falls through and the connection counts as
            // closed.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{peer, POLLOUT, 0};
                ::poll(&p, 1, 2);
                if (!(p.revents & (POLLERR | POLLHUP)))
                    continue;
            }
            // The time is taken on the device's side when it notices the close. A value other than
            // 0 also tells the main thread to stop waiting.
            closedAtNs = std::chrono::steady_clock::now().time_since_epoch().count();
            return;
        }
    });

    // The flood fills every buffer on the way, and the lists keep coming.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !record.capabilities.empty(); }, 10000));
    // Runs the main thread's events in short slices, so the flood of callbacks is really handled,
    // and returns early once the device has seen the close.
    const auto pump = [&](int ms) {
        QElapsedTimer span;
        span.start();
        while (span.elapsed() < ms && closedAtNs.load() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    // Half a second under full load first, so that the disconnect meets buffers that are already
    // full.
    pump(500);
    EXPECT_EQ(closedAtNs.load(), 0) << "the link dropped the device by itself";

    // Taken before the call, so time spent inside disconnect() counts as well.
    const std::int64_t offNs = std::chrono::steady_clock::now().time_since_epoch().count();
    link.disconnect();
    pump(testsupport::waitBound(10000));
    // Needed when the link did not close: without it the thread would go on sending and join()
    // would not return. The socket is closed only after the join, as the thread uses it until
    // then.
    stop = true;
    flood.join();
    ::close(peer);
    ASSERT_NE(closedAtNs.load(), 0) << "the link never closed";
    // Nanoseconds divided by 1000000 give milliseconds. waitBound sets the limit from the 100 ms
    // named above.
    EXPECT_LT((closedAtNs.load() - offNs) / 1000000, testsupport::waitBound(100));
    // The device can see the close before the owner's report has been delivered, so the report
    // gets a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.reports.contains(QStringLiteral("link down 已断开 TCP 连接")); },
                                10000));
}

TEST(BYOMRepeatedLogTest, EachCauseIsWrittenOnceThenCountedPerInterval)
{
    QStringList written;
    std::vector<rt::Millis> scheduled;
    // The scheduler passed in only notes the delay. Nothing flushes by itself, and the test calls
    // flush() where the interval would end.
    BYOMRepeatedLog repeated([&scheduled](rt::Millis delay) { scheduled.push_back(delay); });
    const auto write = [&written](const QString& line) { written << line; };

    // The first report of a cause writes all its lines, the detail included.
    repeated.report(QStringLiteral("A"), {QStringLiteral("A: 1"), QStringLiteral("A detail")}, write);
    for (int i = 2; i <= 4; ++i)
        repeated.report(QStringLiteral("A"), {QStringLiteral("A: %1").arg(i)}, write);
    // Another cause is written at once, although A is being counted. It shares the flush already
    // asked for.
    repeated.report(QStringLiteral("B"), {QStringLiteral("B: 1")}, write);
    EXPECT_EQ(written, (QStringList{"A: 1", "A detail", "B: 1"}));
    // One flush asked for per interval, however many reports.
    EXPECT_EQ(scheduled, std::vector<rt::Millis>{BYOMRepeatedLog::interval});

    written.clear();
    repeated.flush(write);
    // Reports 2 to 4 of A were held back, which makes 3. B came only once, so it gets no line.
    EXPECT_EQ(written, QStringList{QStringLiteral("A：又出现 3 次。")});

    // After the interval both are new again.
    written.clear();
    repeated.report(QStringLiteral("B"), {QStringLiteral("B: 2")}, write);
    repeated.report(QStringLiteral("A"), {QStringLiteral("A: 5")}, write);
    EXPECT_EQ(written, (QStringList{"B: 2", "A: 5"}));
    // The flush ended the first interval, so the first report after it asks for a second one, and
    // the report of A that follows adds none.
    EXPECT_EQ(scheduled.size(), 2u);
}
