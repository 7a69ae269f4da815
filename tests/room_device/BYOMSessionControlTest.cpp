// Session control of the room-device model on fake services and a manual
// clock: choosing a device, the link and its reconnect ladder, starting and
// stopping the call with its offer and answer timers, and bringing the call
// back after a lost link or a failed connection.

#include "DeviceSim.h"
#include "FakeByomServices.h"
#include "SurfaceTestFrames.h"
#include "VirtualAudioScope.h"

#include "room_device/BYOMWebRTCClient.h"
#include "room_device/ExternalVideoOutputService.h"
#include "room_device/HostAppModel.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <thread>

using namespace roomdevicetest;
using namespace std::chrono_literals;

namespace {

// The default port makes the endpoint of most devices here end in ":9000", which the status texts
// and the "link connect" steps repeat. Tests need a different port only to tell two devices apart
// or to reach a real listener.
BYOMDiscoveredDevice device(const QString& name, const QString& ip, std::uint16_t port = 9000)
{
    BYOMDiscoveredDevice d;
    d.deviceName = name;
    d.ip = ip;
    d.tcpPort = port;
    d.serviceName = QStringLiteral("SERVICE_TYPE_BYOM");
    return d;
}

// Each name is its id in upper case, "c1" becoming "C1", so a recorded step that shows "c1" proves
// the id was sent and not the name.
QList<BYOMRemoteMediaDevice> remote(const QString& kind, const QStringList& ids)
{
    QList<BYOMRemoteMediaDevice> list;
    for (const QString& id : ids)
        list.append({id, id.toUpper(), kind});
    return list;
}

// An empty list stands for a device without that kind of media. Nothing can be selected for it
// then, and the "link change" step shows "-" in its place.
BYOMRemoteDeviceCapabilities lists(const QStringList& cameras, const QStringList& microphones,
                                   const QStringList& speakers)
{
    return {remote("camera", cameras), remote("microphone", microphones), remote("speaker", speakers)};
}

// The two rooms differ in both address and port, so a step or status that mixes them up cannot
// match by accident.
const BYOMDiscoveredDevice kRoomA = device(QStringLiteral("Room A"), QStringLiteral("10.0.0.1"));
const BYOMDiscoveredDevice kRoomB = device(QStringLiteral("Room B"), QStringLiteral("10.0.0.2"), 9100);

// These two steps close each start of a call, whether by the user or by a restore. Tests append
// them to the steps that vary, such as the device choice.
const QStringList kStartSteps{"link json StartRTCCall", "link rtc on 已发送建立 RTC 连接请求"};
const QString kAnswerTimeoutLine = QStringLiteral(
    "已等待 5 秒仍未收到远端 Answer SDP。请确认设备端是否接受当前 WebRTC Offer，或设备端是否返回了错误 JSON。");

} // namespace

// The fixture drives the model from both ends: tests call the model as the page would, and call
// the hub as the link, discovery and WebRTC would. The hub also records the steps the model asks
// of its services, and take() returns them and empties the record, so each check covers just the
// steps since the last take().
class BYOMSessionControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.setWallTime(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9), Qt::UTC));
        model = std::make_unique<HostAppModel>(rtc, fakeServices(hub));
        runGuiLoop();
        // Steps recorded while the model was being built are dropped, so a test's first take()
        // holds its own steps alone.
        hub->take();
    }

    // The log lines with `text`, whatever their time.
    int logged(const QString& text) const
    {
        // Matching the end of the line with the "] " in front skips the time stamp and still
        // compares the whole message, so a text that is merely the tail of a longer message does
        // not count.
        int n = 0;
        for (const QString& line : model->activityLog.value())
            n += line.endsWith(QStringLiteral("] ") + text);
        return n;
    }
    QString newestLog() const
    {
        // The newest line is at index 0. With an empty log value(0) gives an empty string, and so
        // does this method.
        const QString line = model->activityLog.value().value(0);
        return line.mid(line.indexOf(QStringLiteral("] ")) + 2);
    }

    // `d` listed, selected, connected and reported up.
    void connectTo(const BYOMDiscoveredDevice& d)
    {
        // A list with one device is enough to select it, so no selectBYOMDevice() is needed. The
        // final take() hides the connect step from the caller.
        hub->discoveryDevices({d});
        model->connectSelectedBYOMDevice();
        hub->linkState(true, QStringLiteral("已连接 ") + d.deviceName);
        hub->take();
    }
    // Connected with lists and a running call whose offer was answered.
    void runCall()
    {
        // The order follows a real call: the lists must arrive before the start so that ids are
        // selected, the 350 ms let the offer timer fire, and the answer ends the answer wait.
        // Sound comes last and marks the media as running, so long clock advances afterwards do
        // not meet the call's media bound.
        connectTo(kRoomA);
        hub->linkCapabilities(lists({"c1", "c2"}, {"m1"}, {"s1"}));
        model->startBYOMRTC();
        clock.advance(350ms);
        hub->localOffer(QStringLiteral("v=0 offer"));
        hub->linkAnswer(QStringLiteral("v=0 answer"));
        hub->rtcState(true, QStringLiteral("WebRTC ICE 已连接"));
        deviceSounds();
        hub->take();
    }
    // The device's sound reaches us: the call's media runs.
    void deviceSounds()
    {
        // The sound is handed over through the GUI thread's queue, so the loop has to run before
        // the model counts the media as running.
        hub->audio(std::vector<float>(480), HostAppModel::remoteAudioSampleRate);
        runGuiLoop();
    }
    // The link fails, as a refused connect or a dropped link reports it.
    void linkFails() { hub->linkState(false, QStringLiteral("连接失败 errno=111")); }

    // Members are destroyed in reverse order, so the model goes first, while the hub, the client
    // and the clock its timers run on still exist. Keep the model last.
    testsupport::ManualClock clock;
    std::shared_ptr<Hub> hub = std::make_shared<Hub>();
    std::shared_ptr<testsupport::FakeRtcClient> rtc = std::make_shared<testsupport::FakeRtcClient>();
    std::unique_ptr<HostAppModel> model;
};

TEST_F(BYOMSessionControlTest, DeviceListsKeepTheSelectionWhileListedAndLogOnlyCountChanges)
{
    hub->discoveryDevices({kRoomA, kRoomB});
    // Nothing was selected before, so the first device of the list is taken without a call to
    // selectBYOMDevice().
    EXPECT_EQ(model->selectedBYOMDeviceID.value(), kRoomA.id());
    EXPECT_EQ(model->selectedBYOMDevice(), kRoomA);
    EXPECT_EQ(model->byomDiscoveryStatus.value(), QStringLiteral("已发现 2 台 BYOM 设备，已选择 Room A（10.0.0.1:9000）"));
    EXPECT_EQ(newestLog(), QStringLiteral("BYOM 设备列表已刷新：2 台。"));

    model->selectBYOMDevice(kRoomB);
    EXPECT_EQ(model->byomDiscoveryStatus.value(), QStringLiteral("已选择 Room B（10.0.0.2:9100）"));
    EXPECT_EQ(newestLog(), QStringLiteral("已选择 BYOM 设备：Room B，地址 10.0.0.2:9100。"));

    // Same count: no new line; the selection stays.
    hub->discoveryDevices({kRoomA, kRoomB});
    // The wording differs from the first refresh: there the model had just picked a device, here
    // it kept the one chosen by the user.
    EXPECT_EQ(model->byomDiscoveryStatus.value(), QStringLiteral("已发现 2 台 BYOM 设备，当前选择 10.0.0.2:9100"));
    EXPECT_EQ(logged(QStringLiteral("BYOM 设备列表已刷新：2 台。")), 1);

    // The selected device is gone: the first one is taken.
    hub->discoveryDevices({kRoomA});
    EXPECT_EQ(model->selectedBYOMDeviceID.value(), kRoomA.id());
    EXPECT_EQ(newestLog(), QStringLiteral("BYOM 设备列表已刷新：1 台。"));

    // An empty list clears the selection but leaves a connected link alone.
    model->connectSelectedBYOMDevice();
    hub->linkState(true, QStringLiteral("已连接 Room A"));
    // Dropping the connect step here lets the later check for an empty record prove that the empty
    // list caused no disconnect.
    hub->take();
    hub->discoveryDevices({});
    EXPECT_EQ(model->selectedBYOMDeviceID.value(), std::nullopt);
    EXPECT_EQ(model->selectedBYOMDevice(), std::nullopt);
    EXPECT_EQ(model->byomDiscoveryStatus.value(), QStringLiteral("暂未发现 BYOM 设备"));
    EXPECT_EQ(newestLog(), QStringLiteral("BYOM 设备列表已刷新：0 台。"));
    EXPECT_TRUE(model->isBYOMTCPConnected.value());
    EXPECT_TRUE(hub->take().isEmpty());

    // Without a selection there is nothing to connect to.
    model->connectSelectedBYOMDevice();
    EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("请先在左侧选择一个 BYOM 设备"));
    EXPECT_EQ(newestLog(), QStringLiteral("未选择 BYOM 设备，无法建立 TCP 连接。"));
    EXPECT_TRUE(hub->take().isEmpty());
}

// Only a different device breaks a link that is up or on its way. Choosing the same device again
// must leave it alone, including its right to reconnect after a loss.
TEST_F(BYOMSessionControlTest, SelectingAnotherDeviceWhileLinkedDisconnectsFirst)
{
    enum class Link { idle, connecting, connected };
    struct Case {
        Link link;
        BYOMDiscoveredDevice chosen;
        bool disconnects;
    };
    const Case cases[] = {
        {Link::idle, kRoomB, false},      {Link::connecting, kRoomA, false}, {Link::connecting, kRoomB, true},
        {Link::connected, kRoomA, false}, {Link::connected, kRoomB, true},
    };
    for (const Case& c : cases) {
        // The trace number holds the link state in the tens and the choice in the units: 21 is a
        // connected link with Room B chosen.
        SCOPED_TRACE(int(c.link) * 10 + (c.chosen == kRoomB));
        // The new model is built before the old one is destroyed, both on the same hub. Steps left
        // by that handover are dropped by the take() before the choice.
        model = std::make_unique<HostAppModel>(rtc, fakeServices(hub));
        hub->discoveryDevices({kRoomA, kRoomB});
        if (c.link != Link::idle)
            model->connectSelectedBYOMDevice();
        if (c.link == Link::connected)
            hub->linkState(true, QStringLiteral("已连接 Room A"));
        hub->take();

        model->selectBYOMDevice(c.chosen);
        EXPECT_EQ(hub->take().contains("link disconnect"), c.disconnects);
        EXPECT_EQ(model->selectedBYOMDeviceID.value(), c.chosen.id());
        // The loss that follows a switch never reconnects.
        hub->linkState(false, QStringLiteral("已断开 TCP 连接"));
        clock.advance(60s);
        // Both directions are checked. For a connected link with Room A chosen again, the right
        // side is false, so a reconnect must have been recorded; 60 s is well past the first wait
        // of 5 s. The filter does not catch "link disconnect", which does not contain "link
        // connect".
        EXPECT_EQ(hub->take().filter("link connect").isEmpty(), c.disconnects || c.link == Link::idle);
    }
}

TEST_F(BYOMSessionControlTest, TheOldLinksLossReportDoesNotDisturbTheConnectToTheNextDevice)
{
    hub->discoveryDevices({kRoomA, kRoomB});
    model->connectSelectedBYOMDevice();
    hub->linkState(true, QStringLiteral("已连接 Room A"));
    hub->take();
    // The page's click on another device: select, then connect at once.
    model->selectBYOMDevice(kRoomB);
    model->connectSelectedBYOMDevice();
    EXPECT_EQ(hub->take().filter("link "), (QStringList{"link disconnect", "link connect 10.0.0.2:9100 Room B"}));
    // This report belongs to Room A's link but arrives when the connect to Room B is already under
    // way. Taken for Room B's, it would end the connecting state and set a reconnect timer, which
    // the next three checks rule out.
    hub->linkState(false, QStringLiteral("已断开 TCP 连接"));
    EXPECT_TRUE(model->isConnectingBYOMTCP.value());
    EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("正在连接 10.0.0.2:9100"));
    EXPECT_EQ(clock.pendingCount(), 0);

    // The new device's own failure is retried as usual.
    linkFails();
    EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("TCP 已断开，5 秒后自动重连 10.0.0.2:9100"));
    clock.advance(5s);
    EXPECT_EQ(hub->take().filter("link connect"), QStringList{"link connect 10.0.0.2:9100 Room B"});
}

// The wait grows with each failure in a row and stays at 30 s from the fourth on. A link that
// comes up resets it.
TEST_F(BYOMSessionControlTest, ALostLinkIsRetriedAfter5102030And30SecondsThenFrom5Again)
{
    hub->discoveryDevices({kRoomA});
    model->connectSelectedBYOMDevice();
    EXPECT_TRUE(model->isConnectingBYOMTCP.value());
    EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("正在连接 10.0.0.1:9000"));
    EXPECT_EQ(hub->take(), QStringList{"link connect 10.0.0.1:9000 Room A"});

    // A connect that fails at once is retried after 5 s.
    linkFails();
    EXPECT_FALSE(model->isConnectingBYOMTCP.value());
    EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("TCP 已断开，5 秒后自动重连 10.0.0.1:9000"));
    EXPECT_EQ(newestLog(), QStringLiteral("BYOM TCP 异常断开：连接失败 errno=111。5 秒后自动重连 10.0.0.1:9000。"));

    // The discovery table learns a new name meanwhile; the retry uses it.
    BYOMDiscoveredDevice renamed = kRoomA;
    // Address and port stay the same, so the device keeps its id and its selection, and the
    // pending retry still finds it in the table.
    renamed.deviceName = QStringLiteral("Room A2");
    hub->discoveryDevices({renamed});
    // Each round expects a wait to be pending already and ends with a failure that sets the next
    // one. For 5 s it advances 4999 ms, sees no connect, then adds 1 ms and sees exactly one.
    const auto ladder = [&](std::initializer_list<int> seconds, const QString& name) {
        for (int s : seconds) {
            SCOPED_TRACE(s);
            hub->take();
            clock.advance(std::chrono::seconds(s) - 1ms);
            EXPECT_TRUE(hub->take().filter("link connect").isEmpty());
            clock.advance(1ms);
            EXPECT_EQ(hub->take().filter("link connect"), QStringList{"link connect 10.0.0.1:9000 " + name});
            EXPECT_TRUE(model->isConnectingBYOMTCP.value());
            EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("正在自动重连 10.0.0.1:9000"));
            EXPECT_EQ(newestLog(), QStringLiteral("正在自动重连 BYOM TCP：10.0.0.1:9000。"));
            linkFails();
        }
    };
    ladder({5, 10, 20, 30, 30}, QStringLiteral("Room A2"));
    // The last failure inside the ladder left a sixth wait, again of 30 s. The advance below lets
    // it run out, so that the link coming up answers a real attempt.
    EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("TCP 已断开，30 秒后自动重连 10.0.0.1:9000"));

    // A successful connect starts the ladder again at 5 s.
    clock.advance(30s);
    hub->linkState(true, QStringLiteral("已连接 Room A2"));
    EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("已连接 Room A2"));
    // No timer may outlive the successful connect, or it would dial again over a working link.
    EXPECT_EQ(clock.pendingCount(), 0);
    // The ladder needs a pending wait to start from, so the first loss is reported here and not
    // inside it.
    linkFails();
    ladder({5, 10}, QStringLiteral("Room A2"));
}

// A disconnect asked for by the user ends the wish to be connected, so no later loss report may
// set a reconnect timer.
TEST_F(BYOMSessionControlTest, TheUsersDisconnectTearsDownInOrderAndNeverReconnects)
{
    runCall();
    model->disconnectBYOMTCP();
    // The call is taken down before the link. Unlike stopBYOMRTC(), this path sends no StopRTCCall
    // to the device.
    EXPECT_EQ(hub->take(), (QStringList{"rtc stop", "output stop BYOM WebRTC 已断开", "writer stop clear",
                                        "link disconnect"}));
    EXPECT_FALSE(model->isBYOMTCPConnected.value() || model->isConnectingBYOMTCP.value() ||
                 model->isBYOMRTCStarted.value());
    EXPECT_EQ(model->byomRTCStatus.value(), QStringLiteral("RTC 尚未建立"));
    EXPECT_EQ(model->virtualAudioStatus.value(), QStringLiteral("BYOM WebRTC 已断开，虚拟麦克风已停止"));
    EXPECT_TRUE(model->remoteBYOMCameras.value().isEmpty());
    EXPECT_EQ(model->selectedRemoteBYOMCameraID.value(), std::nullopt);

    // The link's report of the loss leaves it idle; a later loss too.
    hub->linkState(false, QStringLiteral("已断开 TCP 连接"));
    EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("已断开 TCP 连接"));
    hub->linkState(false, QStringLiteral("远端已关闭 TCP 连接"));
    // Far longer than the longest wait of 30 s, so a retry at any rung of the ladder would have
    // shown up.
    clock.advance(120s);
    EXPECT_TRUE(hub->take().filter("link connect").isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0);

    // Clearing the list is a disconnect as well, then the table is forgotten.
    connectTo(kRoomA);
    model->clearBYOMDevices();
    const QStringList steps = hub->take();
    // Just the last two steps are compared, as their order is the point: the link is closed before
    // discovery forgets the device.
    EXPECT_EQ(steps.mid(steps.size() - 2), (QStringList{"link disconnect", "discovery clear"}));
    EXPECT_EQ(model->byomDiscoveryStatus.value(), QStringLiteral("已清空 BYOM 设备列表"));
    EXPECT_TRUE(model->discoveredBYOMDevices.value().isEmpty());
    linkFails();
    clock.advance(60s);
    EXPECT_TRUE(hub->take().filter("link connect").isEmpty());
}

TEST_F(BYOMSessionControlTest, StartingSendsTheChoiceStartsMediaAndOffersAfter350ms)
{
    // Without a link nothing is sent.
    model->startBYOMRTC();
    model->sendRemoteBYOMDeviceSelection();
    EXPECT_EQ(model->byomRTCStatus.value(), QStringLiteral("请先建立 TCP 连接"));
    EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("请先建立 TCP 连接"));
    clock.advance(1s);
    EXPECT_TRUE(hub->take().isEmpty());

    connectTo(kRoomA);
    // The empty microphone list is on purpose: the start must still go through, with "-" where the
    // microphone id would be.
    hub->linkCapabilities(lists({"c1", "c2"}, {}, {"s1"}));
    EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("已获取远端设备列表：摄像头 2，麦克风 0，扬声器 1"));
    model->selectedRemoteBYOMCameraID.accept(QStringLiteral("c2"));
    model->startBYOMRTC();
    // The device learns which camera and speaker to use before it is told to start, and the local
    // output and writer are ready before StartRTCCall can bring media.
    EXPECT_EQ(hub->take(), QStringList({"link change c2 - s1", "output start 正在接收 BYOM WebRTC 视频流",
                                        "writer start"}) +
                               kStartSteps);
    EXPECT_EQ(model->byomTCPStatus.value(), QStringLiteral("已发送远端设备切换指令"));
    EXPECT_EQ(model->byomRTCStatus.value(), QStringLiteral("已通知远端开始 RTC，正在准备 WebRTC Offer"));

    clock.advance(349ms);
    EXPECT_TRUE(hub->take().isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(hub->take(), QStringList{"rtc offer"});
    EXPECT_EQ(model->byomRTCStatus.value(), QStringLiteral("正在创建 WebRTC Offer"));

    // The link's own report of the start lands on the published state.
    hub->linkRTCState(true, QStringLiteral("已发送建立 RTC 连接请求"));
    EXPECT_TRUE(model->isBYOMRTCStarted.value());

    // The offer timer finds the link gone: no offer.
    model->startBYOMRTC();
    hub->take();
    // The published state is changed directly, with no loss report from the link, so the model
    // does not tear the call down and the timer stays set. The timer must check the link itself
    // when it fires.
    model->isBYOMTCPConnected.accept(false);
    clock.advance(350ms);
    EXPECT_TRUE(hub->take().isEmpty());
    EXPECT_EQ(model->byomRTCStatus.value(), QStringLiteral("TCP 已断开，无法创建 WebRTC Offer"));
}

TEST_F(BYOMSessionControlTest, ADeviceOfferBeforeOurOfferTimerSuppressesOurOffer)
{
    connectTo(kRoomA);
    model->startBYOMRTC();
    clock.advance(200ms);
    hub->take();
    hub->linkOffer(QStringLiteral("v=0 device offer"));
    EXPECT_EQ(hub->take(), QStringList{"rtc remote offer"});
    EXPECT_EQ(logged(QStringLiteral("TCP 收到远端 Offer SDP，交给 WebRTC 生成 Answer。")), 1);
    // The line is already there at 200 ms, so the decision is made when the device's offer arrives
    // and not when the 350 ms run out.
    EXPECT_EQ(logged(QStringLiteral("已收到远端 Offer，跳过本地 Offer 创建。")), 1);
    // Ten seconds cover the remaining 150 ms of the offer timer as well as a 5 s answer wait,
    // which must not have been started.
    clock.advance(10s);
    EXPECT_TRUE(hub->take().isEmpty());

    // Our answer goes to the device as type 101.
    std::thread([&] { hub->localAnswer(QStringLiteral("v=0 answer")); }).join();
    runGuiLoop();
    EXPECT_EQ(hub->take(), QStringList{"link signalling 101 v=0 answer"});
    EXPECT_EQ(logged(kAnswerTimeoutLine), 0);
}

// An answer or an offer from the device ends the wait. A second offer of ours does not end it, but
// it must not add a second timeout line either.
TEST_F(BYOMSessionControlTest, TheAnswerWaitEndsOnceWithOneLineUnlessTheDeviceReplies)
{
    enum class Reply { none, answer, deviceOffer, secondOffer };
    struct Case {
        Reply reply;
        int timeouts;
    };
    for (const Case& c : {Case{Reply::none, 1}, Case{Reply::answer, 0}, Case{Reply::deviceOffer, 0},
                          Case{Reply::secondOffer, 1}}) {
        SCOPED_TRACE(int(c.reply));
        model = std::make_unique<HostAppModel>(rtc, fakeServices(hub));
        connectTo(kRoomA);
        model->startBYOMRTC();
        clock.advance(350ms);
        hub->take();
        // The offer comes from the WebRTC client's thread; the wait starts
        // once the GUI thread has handed it to the link.
        std::thread([&] { hub->localOffer(QStringLiteral("v=0 offer")); }).join();
        // The offer has left the WebRTC thread but is still queued for the GUI thread, so the wait
        // must not be pending yet.
        EXPECT_FALSE(model->hasPendingWorkItem(HostAppModel::WorkItem::answerTimeout));
        runGuiLoop();
        EXPECT_EQ(hub->take(), QStringList{"link signalling 100 v=0 offer"});
        // The reply comes 100 ms before the 5 s wait would end, the latest point at which it still
        // has to count.
        clock.advance(4900ms);
        if (c.reply == Reply::answer)
            hub->linkAnswer(QStringLiteral("v=0 answer"));
        if (c.reply == Reply::deviceOffer)
            hub->linkOffer(QStringLiteral("v=0 device offer"));
        if (c.reply == Reply::secondOffer)
            hub->localOffer(QStringLiteral("v=0 offer 2"));
        // Up to the call's media bound, 30 s after the start.
        clock.advance(30s - 350ms - 4900ms - 1ms);
        EXPECT_EQ(logged(kAnswerTimeoutLine), c.timeouts);
        EXPECT_EQ(model->byomRTCStatus.value() == QStringLiteral("未收到远端 Answer SDP"), c.timeouts == 1);
        // Nothing is torn down and no new offer is made.
        EXPECT_TRUE(hub->take().filter(QRegularExpression("^rtc (stop|offer)")).isEmpty());
    }
}

// The stop comes before the 350 ms are over, so the offer timer is still set and has to be
// cancelled along with the call.
TEST_F(BYOMSessionControlTest, StoppingTheCallRunsItsStepsInOrderAndCancelsTheOffer)
{
    connectTo(kRoomA);
    model->startBYOMRTC();
    hub->take();
    model->stopBYOMRTC();
    // While the link is up the device is told to stop, right after the local WebRTC stop and
    // before the output and the writer are shut down.
    EXPECT_EQ(hub->take(),
              (QStringList{"rtc stop", "link json StopRTCCall", "link rtc off 已发送停止 RTC 请求",
                           "output stop BYOM WebRTC 已停止", "writer stop clear"}));
    EXPECT_FALSE(model->isBYOMRTCStarted.value());
    EXPECT_EQ(model->byomRTCStatus.value(), QStringLiteral("BYOM WebRTC 已停止"));
    EXPECT_EQ(model->virtualAudioStatus.value(), QStringLiteral("BYOM WebRTC 已停止，虚拟麦克风已停止"));
    clock.advance(10s);
    EXPECT_TRUE(hub->take().isEmpty());
}

// Whether the call comes back depends on the reported text and on whether the call was still meant
// to run: the last row has a text of the failing sort, but the user had stopped the call first.
TEST_F(BYOMSessionControlTest, AFailureTextRestoresTheCallTwoSecondsLaterAndOtherTextsDoNot)
{
    struct Case {
        QString text;
        bool stopFirst;
        bool restores;
    };
    const Case cases[] = {
        {QStringLiteral("WebRTC ICE 连接失败"), false, true},
        {QStringLiteral("WebRTC PeerConnection 已断开"), false, true},
        {QStringLiteral("WebRTC 已停止"), false, false},
        {QStringLiteral("WebRTC 已关闭"), false, false},
        {QStringLiteral("WebRTC ICE 已断开"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        model = std::make_unique<HostAppModel>(rtc, fakeServices(hub));
        runCall();
        if (c.stopFirst)
            model->stopBYOMRTC();
        hub->take();
        std::thread([&] { hub->rtcState(false, c.text); }).join();
        runGuiLoop();
        EXPECT_FALSE(model->isBYOMRTCStarted.value());
        if (!c.restores) {
            EXPECT_EQ(model->byomRTCStatus.value(), c.text);
            clock.advance(10s);
            EXPECT_TRUE(hub->take().isEmpty());
            continue;
        }
        // At the failure itself just the writer is stopped. The failed connection is dropped
        // later, as the first step of the restore.
        EXPECT_EQ(hub->take(), QStringList{"writer stop clear"});
        EXPECT_EQ(model->virtualAudioStatus.value(), QStringLiteral("WebRTC 异常断开，等待自动恢复虚拟麦克风"));
        EXPECT_EQ(model->byomRTCStatus.value(), QStringLiteral("RTC 已断开，准备自动恢复"));
        EXPECT_EQ(newestLog(), QStringLiteral("BYOM RTC 需要自动恢复：") + c.text + QStringLiteral("。"));
        clock.advance(1999ms);
        EXPECT_TRUE(hub->take().isEmpty());
        clock.advance(1ms);
        // After "rtc stop" the restore follows the path of a normal start with the same device
        // choice, so its offer again waits 350 ms, 2.35 s after the failure.
        EXPECT_EQ(hub->take(), QStringList({"rtc stop", "link change c1 m1 s1",
                                            "output start 正在接收 BYOM WebRTC 视频流", "writer start"}) +
                                   kStartSteps);
        EXPECT_EQ(logged(QStringLiteral("正在自动恢复 BYOM RTC。")), 1);
        clock.advance(350ms);
        EXPECT_EQ(hub->take(), QStringList{"rtc offer"});
    }
}

TEST_F(BYOMSessionControlTest, ALostLinkBringsTheCallBackWithTheRememberedDevicesOnce)
{
    runCall();
    // This choice has not been sent to the device yet. It must be remembered all the same when the
    // lost link clears the selection.
    model->selectedRemoteBYOMCameraID.accept(QStringLiteral("c2"));
    hub->linkState(false, QStringLiteral("远端已关闭 TCP 连接"));
    // No StopRTCCall is recorded, as there is no link left to carry it.
    EXPECT_EQ(hub->take(), (QStringList{"rtc stop", "output stop BYOM TCP 已断开，RTC 已停止", "writer stop clear"}));
    EXPECT_EQ(model->virtualAudioStatus.value(), QStringLiteral("BYOM TCP 已断开，虚拟麦克风已停止"));
    EXPECT_FALSE(model->isBYOMRTCStarted.value());
    EXPECT_TRUE(model->remoteBYOMCameras.value().isEmpty());
    EXPECT_EQ(model->selectedRemoteBYOMCameraID.value(), std::nullopt);

    // A WebRTC failure while the link is down restores nothing.
    hub->rtcState(false, QStringLiteral("WebRTC ICE 连接失败"));
    runGuiLoop();
    EXPECT_TRUE(hub->take().isEmpty());

    clock.advance(5s);
    EXPECT_EQ(hub->take(), QStringList{"link connect 10.0.0.1:9000 Room A"});
    hub->linkState(true, QStringLiteral("已连接 Room A"));
    // The link alone is not enough: the call waits for the lists, without which the remembered ids
    // cannot be checked.
    EXPECT_TRUE(hub->take().isEmpty());
    // The camera chosen before is listed again; the microphone is not, so
    // the first one is taken.
    hub->linkCapabilities(lists({"c1", "c2"}, {"m7", "m8"}, {"s0", "s1"}));
    EXPECT_EQ(model->selectedRemoteBYOMCameraID.value(), QStringLiteral("c2"));
    EXPECT_EQ(model->selectedRemoteBYOMMicrophoneID.value(), QStringLiteral("m7"));
    // "s1" is second in the new list, so falling back to the first entry would have given "s0".
    // This shows that the speaker was remembered too.
    EXPECT_EQ(model->selectedRemoteBYOMSpeakerID.value(), QStringLiteral("s1"));
    EXPECT_EQ(newestLog(), QStringLiteral("BYOM RTC 需要自动恢复：TCP 重连后恢复 RTC。"));
    EXPECT_EQ(logged(QStringLiteral("TCP 已恢复，准备自动恢复 BYOM WebRTC。")), 1);
    clock.advance(2s);
    EXPECT_EQ(hub->take(), QStringList({"rtc stop", "link change c2 m7 s1", "output start 正在接收 BYOM WebRTC 视频流",
                                        "writer start"}) +
                               kStartSteps);

    // The device answers the choice with its lists again: the call that now
    // runs is not restarted.
    hub->linkCapabilities(lists({"c1", "c2"}, {"m7", "m8"}, {"s0", "s1"}));
    clock.advance(350ms);
    // Sound is needed before the 60 s advance, which goes beyond the 30 s a call has for its media
    // to arrive.
    deviceSounds();
    hub->take();
    clock.advance(60s);
    EXPECT_TRUE(hub->take().isEmpty());
    EXPECT_EQ(logged(QStringLiteral("正在自动恢复 BYOM RTC。")), 1);
}

// A device answers each choice with its lists. If lists alone could trigger a restore, every
// choice made during a call would restart it.
TEST_F(BYOMSessionControlTest, DeviceListsDuringARunningCallRestartNothing)
{
    runCall();
    for (int i = 0; i < 3; ++i) {
        model->sendRemoteBYOMDeviceSelection();
        hub->linkCapabilities(lists({"c1", "c2"}, {"m1"}, {"s1"}));
        clock.advance(5s);
    }
    const QStringList sent = hub->take();
    EXPECT_EQ(sent.filter("link change").size(), 3);
    EXPECT_TRUE(sent.filter(QRegularExpression("^(rtc stop|link json)")).isEmpty());
    EXPECT_EQ(logged(QStringLiteral("TCP 已恢复，准备自动恢复 BYOM WebRTC。")), 0);
}

// Two reasons to restore overlap here, the failed connection and the lost link, yet they must lead
// to a single StartRTCCall.
TEST_F(BYOMSessionControlTest, AFailureThenALostLinkRestoresOnceAfterTheReconnect)
{
    runCall();
    hub->rtcState(false, QStringLiteral("WebRTC PeerConnection 失败"));
    runGuiLoop();
    // The link goes before the restore runs: the restore is dropped with it.
    linkFails();
    hub->take();
    // This is when the restore set by the failure would have run. The reconnect is due 3 s later,
    // 5 s after the loss, so nothing at all may happen now.
    clock.advance(2s);
    EXPECT_TRUE(hub->take().isEmpty());
    clock.advance(3s);
    hub->linkState(true, QStringLiteral("已连接 Room A"));
    hub->linkCapabilities(lists({"c1"}, {"m1"}, {"s1"}));
    clock.advance(2s);
    EXPECT_EQ(hub->take().filter("link json StartRTCCall").size(), 1);
    EXPECT_EQ(logged(QStringLiteral("正在自动恢复 BYOM RTC。")), 1);
}

namespace {

// The real video output, counting the frames that reach it.
class CountingOutput final : public ByomVideoOutputPort {
public:
    explicit CountingOutput(std::shared_ptr<std::atomic<int>> frames)
        : output_(HostAppModel::videoOutputFrameRate), frames_(std::move(frames))
    {
    }
    void setOnLog(LogHandler handler) override { output_.setOnLog(std::move(handler)); }
    void startOutput(const QString& message) override { output_.startOutput(message); }
    void write(const rtc::VideoFrame& frame, std::uint64_t timestampNs) override
    {
        // The frame is counted after the real output has taken it, so a count of 10 means that ten
        // writes have returned.
        output_.write(frame, timestampNs);
        ++*frames_;
    }
    void stopOutput(const QString& message) override { output_.stopOutput(message); }
    bool hasSurfacePublisher() const override { return output_.hasSurfacePublisher(); }
    std::uint32_t surfaceID() const override { return output_.surfaceID(); }
    void clearSurface() override { output_.clearSurface(); }

private:
    ExternalVideoOutputService output_;
    // Shared with the test, which reads the count while the model owns the output, and atomic so
    // that writes and reads may come from different threads.
    std::shared_ptr<std::atomic<int>> frames_;
};

std::vector<std::string> frameNames(const DeviceSim& sim)
{
    std::vector<std::string> names;
    // A frame without a name is listed by its type number as text, which is how the offer shows up
    // as "100". One with neither becomes "0".
    for (const auto& frame : sim.frames())
        names.push_back(frame.value("name", std::to_string(frame.value("type", 0))));
    return names;
}

} // namespace

// The whole road on loopback: the simulated device is chosen and connected,
// its lists arrive, the call runs and its picture reaches the shared surface;
// the device goes away and comes back, the link returns 5 s later and the call
// 2 s after its lists, with the picture again.
TEST(BYOMSessionControlLoopbackTest, ALostDeviceIsReconnectedAndItsCallRestored)
{
    VirtualAudioScope scope;
    testsupport::ManualClock clock;
    auto hub = std::make_shared<Hub>();
    auto frames = std::make_shared<std::atomic<int>>(0);
    const ByomServices real = ByomServices::real();
    // The link, the microphone writer, WebRTC and the video output are replaced by working ones.
    // Discovery stays on the hub, so the test itself hands in the device list.
    ByomServices services = fakeServices(hub);
    services.link = real.link;
    services.microphoneWriter = real.microphoneWriter;
    services.webRTC = [] {
        BYOMWebRTCClient::Options options;
        options.iceLoopbackOnly = true;
        return std::make_unique<BYOMWebRTCClient>(std::move(options));
    };
    services.videoOutput = [frames](qint64) { return std::make_unique<CountingOutput>(frames); };

    DeviceSim sim;
    const QStringList simArgs{QStringLiteral("--no-udp"), QStringLiteral("--tcp-bind"), QStringLiteral("127.0.0.1")};
    ASSERT_TRUE(sim.start(simArgs));
    auto model = std::make_unique<HostAppModel>(std::make_shared<testsupport::FakeRtcClient>(), services);
    // A new frame size brings a new surface.
    const auto surfaceID = [&] { return model->videoOutputService().surfaceID(); };
    ASSERT_NE(surfaceID(), 0u);
    // Sockets and WebRTC run in real time, so these waits process events for up to 20 s, while the
    // model's own timers move only with the manual clock.
    const auto waitFor = [](const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); };

    BYOMDiscoveredDevice room = device(QStringLiteral("Room Device"), QStringLiteral("127.0.0.1"),
                                       std::uint16_t(sim.tcpPort()));
    hub->discoveryDevices({room});
    model->selectBYOMDevice(room);
    model->connectSelectedBYOMDevice();
    ASSERT_TRUE(waitFor([&] { return !model->remoteBYOMCameras.value().isEmpty(); })) << sim.output().toStdString();
    EXPECT_EQ(model->selectedRemoteBYOMCameraID.value(), QStringLiteral("c1"));
    model->startBYOMRTC();
    clock.advance(350ms);
    ASSERT_TRUE(waitFor([&] { return *frames >= 10 && surfaceShowsDevice(surfaceID()); })) << sim.output().toStdString();
    EXPECT_EQ(model->byomRTCStatus.value().contains(QStringLiteral("失败")), false);

    // The device goes away: the call and its picture go with the link.
    sim.stop();
    const QString waiting = QStringLiteral("TCP 已断开，5 秒后自动重连 ") + room.id();
    ASSERT_TRUE(waitFor([&] { return model->byomTCPStatus.value() == waiting; }));
    EXPECT_FALSE(model->isBYOMRTCStarted.value());
    EXPECT_TRUE(surfaceIsZero(surfaceID()));

    DeviceSim back;
    // The second simulator takes the port of the first, since the model reconnects to the endpoint
    // it remembers.
    ASSERT_TRUE(back.start(simArgs + QStringList{QStringLiteral("--tcp-port"), QString::number(room.tcpPort)}));
    clock.advance(4999ms);
    EXPECT_FALSE(model->isConnectingBYOMTCP.value());
    clock.advance(1ms);
    // The clock may move on only once the restart is pending. Advancing the 2 s before the lists
    // have arrived would pass with no timer to fire.
    ASSERT_TRUE(waitFor([&] { return model->hasPendingWorkItem(HostAppModel::WorkItem::rtcRestart); }))
        << back.output().toStdString();
    EXPECT_FALSE(model->remoteBYOMCameras.value().isEmpty());
    EXPECT_TRUE(model->isBYOMTCPConnected.value());
    // The counter runs on across both calls, so the restored picture is measured from here and not
    // from zero.
    const int before = *frames;
    // The first advance starts the call, which sets the offer timer; the second lets that timer
    // fire.
    clock.advance(2s);
    clock.advance(350ms);
    ASSERT_TRUE(waitFor([&] { return *frames >= before + 10 && surfaceShowsDevice(surfaceID()); }))
        << back.output().toStdString();
    const auto names = frameNames(back);
    // The size is asserted first because the comparison below forms an iterator three places in,
    // which a shorter list does not have.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"QueryDeviceList", "ChangeDevice", "StartRTCCall"}));
    EXPECT_NE(std::find(names.begin(), names.end(), "100"), names.end());

    // The model is closed and released while the simulator still runs, so the device's exit cannot
    // reach it as another lost link.
    model->stopBYOMRTC();
    model->disconnectBYOMTCP();
    model.reset();
    back.stop();
}
