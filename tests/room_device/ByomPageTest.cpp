// The room-device page, its rows and its window on the model with fake
// services: the stop sequence of every load and disappearance, the search
// switch, the rows and their connected look, Connect and the call start that
// waits for the link, logout, the language and the rows' painted cards.

#include "ByomPageOnModel.h"
#include "DeviceSim.h"
#include "FakeByomServices.h"
#include "SurfaceTestFrames.h"
#include "VirtualAudioScope.h"

#include "kit/FlatButton.h"
#include "kit/QPSwitch.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "room_device/BYOMRepeatedLog.h"
#include "room_device/BYOMWebRTCClient.h"
#include "room_device/ByomController.h"
#include "room_device/ByomDeviceCell.h"
#include "room_device/ByomWindowController.h"
#include "room_device/ExtensionActivator.h"
#include "room_device/HostAppModel.h"
#include "runtime/NotificationCenter.h"
#include "support/AnimationWait.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"
#include "support/ProcessMemory.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace roomdevicetest;
using namespace std::chrono_literals;

namespace {

BYOMDiscoveredDevice pageRoom(const QString& name, const QString& ip, const QString& number = {})
{
    BYOMDiscoveredDevice d;
    d.deviceName = name;
    d.ip = ip;
    d.tcpPort = 9000;
    d.serviceName = QStringLiteral("SERVICE_TYPE_BYOM");
    d.yoqNum = number;
    return d;
}

const BYOMDiscoveredDevice kFirstRoom = pageRoom(QStringLiteral("Room A"), QStringLiteral("10.0.0.1"), QStringLiteral("880012345"));
const BYOMDiscoveredDevice kSecondRoom = pageRoom(QStringLiteral("Room B"), QStringLiteral("10.0.0.2"));

// Positions of the lines in `journal`, in the order given; -1 when missing.
std::vector<qsizetype> journalPositions(const QStringList& journal, const QStringList& lines)
{
    std::vector<qsizetype> at;
    for (const QString& line : lines)
        at.push_back(journal.indexOf(line));
    return at;
}

} // namespace

class ByomPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ByomServices services = fakeServices(hub);
        services.extensionActivator = activatorIn(extensions.path());
        model = std::make_shared<HostAppModel>(std::make_shared<testsupport::FakeRtcClient>(), services);
        runGuiLoop();
        hub->take();
    }
    void TearDown() override
    {
        window.reset();
        model.reset();
        runGuiLoop();
    }

    // A new page on the model in the window, shown, its load's switch report done.
    ByomController* open()
    {
        if (!window)
            window = std::make_unique<ByomWindowController>();
        ByomController* page = showPage(*window, model, [this](ByomController& p) {
            p.installVirtualAudioDriver = [this] { ++installs; };
            p.removeVirtualAudioDevices = [this] { ++removals; };
            p.didDisappear = [this] { ++disappearances; };
        });
        runGuiLoop();
        return page;
    }
    void settleSwitch()
    {
        EXPECT_TRUE(testsupport::waitForAnimations(window.get()));
        runGuiLoop();
    }
    void publish(const QList<BYOMDiscoveredDevice>& list)
    {
        hub->discoveryDevices(list);
        runGuiLoop();
    }
    int count(const QString& line) { return int(hub->lines().count(line)); }

    QTemporaryDir extensions;
    testsupport::ManualClock clock;
    std::shared_ptr<Hub> hub = std::make_shared<Hub>();
    std::shared_ptr<HostAppModel> model;
    std::unique_ptr<ByomWindowController> window;
    int installs = 0;
    int removals = 0;
    int disappearances = 0;
};

TEST_F(ByomPageTest, OpensStoppedThenSearchesListsAndStopsAgain)
{
    ByomController* page = open();
    const QList<QWidget*> stateViews{page->lblDeviceTitle, page->imgSeaching, page->lblSearching,
                                     page->imgEmpty,       page->lblEmpty,    page->deviceTable};
    for (QWidget* view : stateViews)
        EXPECT_FALSE(view->isVisible()) << view->objectName().toStdString();
    EXPECT_FALSE(page->swtStart->isOn());
    EXPECT_EQ(page->lblStartTitle->text(), l10n::text(QStringLiteral("start_byom")));
    EXPECT_EQ(page->lblSearching->text(), l10n::text(QStringLiteral("ifpd_searching")));
    // The load's switch report ran the stop sequence once, in its order.
    const QStringList journal = hub->take();
    EXPECT_EQ(journal.count(QStringLiteral("discovery stop")), 1) << journal.join('\n').toStdString();
    EXPECT_EQ(journal.count(QStringLiteral("discovery clear")), 1);
    const auto at = journalPositions(journal, {"writer stop clear", "rtc stop", "link disconnect", "discovery stop",
                                        "discovery clear"});
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.front() >= 0) << journal.join('\n').toStdString();
    EXPECT_TRUE(model->discoveredBYOMDevices.value().isEmpty());
    EXPECT_EQ(page->deviceTable->count(), 0);
    // The appearance: one activation request; the virtual microphone and
    // speaker come with the switch, and the load's stop removes them.
    EXPECT_EQ(installs, 0);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(model->activityLog.value().filter(QStringLiteral("正在提交激活请求")).size(), 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("BYOM"));

    page->swtStart->setOn(true);
    settleSwitch();
    EXPECT_TRUE(page->lblDeviceTitle->isVisible());
    EXPECT_TRUE(page->imgSeaching->isVisible());
    EXPECT_TRUE(page->lblSearching->isVisible());
    EXPECT_FALSE(page->deviceTable->isVisible());
    EXPECT_FALSE(page->imgEmpty->isVisible());
    EXPECT_EQ(model->byomDiscoveryStatus.value(), QStringLiteral("正在搜索局域网 BYOM 设备"));
    EXPECT_EQ(hub->take(), QStringList{QStringLiteral("discovery start")});
    EXPECT_EQ(installs, 1);

    publish({kFirstRoom, kSecondRoom});
    EXPECT_TRUE(page->deviceTable->isVisible());
    EXPECT_FALSE(page->imgSeaching->isVisible());
    EXPECT_FALSE(page->lblSearching->isVisible());
    ASSERT_EQ(page->deviceTable->count(), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(page->deviceTable->visualItemRect(page->deviceTable->item(row)).height(), 40);
    EXPECT_EQ(page->cellAt(0)->lblName->text(), QStringLiteral("Room A"));
    EXPECT_EQ(page->cellAt(0)->lblNumber->text(), QStringLiteral("(880 012 345)"));
    EXPECT_EQ(page->cellAt(1)->lblNumber->text(), QStringLiteral("()"));
    // Clicking a row selects nothing.
    QTest::mouseClick(page->deviceTable->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(page->deviceTable->selectedItems().isEmpty());

    // An empty list only empties the rows.
    publish({});
    EXPECT_EQ(page->deviceTable->count(), 0);
    EXPECT_TRUE(page->deviceTable->isVisible());

    publish({kFirstRoom});
    hub->take();
    page->swtStart->setOn(false);
    settleSwitch();
    for (QWidget* view : stateViews)
        EXPECT_FALSE(view->isVisible()) << view->objectName().toStdString();
    EXPECT_TRUE(page->swtStart->isVisible());
    EXPECT_EQ(hub->lines().count(QStringLiteral("discovery clear")), 1);
    EXPECT_TRUE(model->discoveredBYOMDevices.value().isEmpty());
    EXPECT_EQ(page->deviceTable->count(), 0);
}

// A row reads "connected" only while the link is up and the model's selected
// device is the row's; rows follow the call state, not the link alone.
TEST_F(ByomPageTest, ConnectedLookNeedsTheLinkUpAndTheRowsDevice)
{
    ByomController* page = open();
    struct Case {
        bool linkUp;
        std::optional<QString> selected;
        bool firstConnected;
    };
    const Case cases[] = {
        {true, kFirstRoom.id(), true},
        {false, kFirstRoom.id(), false},
        {true, kSecondRoom.id() + QStringLiteral("0"), false},
        {true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        model->isBYOMTCPConnected.accept(c.linkUp);
        model->selectedBYOMDeviceID.accept(c.selected);
        publish({kFirstRoom, kSecondRoom});
        ByomDeviceCell* first = page->cellAt(0);
        ByomDeviceCell* second = page->cellAt(1);
        EXPECT_EQ(first->btnConnect->title(), l10n::text(c.firstConnected ? QStringLiteral("connected")
                                                                          : QStringLiteral("connect")));
        EXPECT_EQ(first->btnConnect->textColor(),
                  c.firstConnected ? QColor(0x27, 0xC1, 0x29) : QColor(0x01, 0x7A, 0xFF));
        EXPECT_EQ(second->btnConnect->title(), l10n::text(QStringLiteral("connect")));
        EXPECT_EQ(second->btnConnect->width(), ByomDeviceCell::connectWidthFor(second->btnConnect->title()));
    }

    // Only a change of the call state rebuilds the rows.
    model->isBYOMTCPConnected.accept(false);
    model->selectedBYOMDeviceID.accept(kSecondRoom.id());
    publish({kFirstRoom, kSecondRoom});
    model->isBYOMTCPConnected.accept(true);
    runGuiLoop();
    EXPECT_EQ(page->cellAt(1)->btnConnect->title(), l10n::text(QStringLiteral("connect")));
    model->isBYOMRTCStarted.accept(true);
    runGuiLoop();
    EXPECT_EQ(page->cellAt(1)->btnConnect->title(), l10n::text(QStringLiteral("connected")));
    model->isBYOMRTCStarted.accept(false);
}

TEST(ByomDeviceCellTest, ConnectWidthIsTheTitlePlusTenUpTo75)
{
    const int shortWidth = ByomDeviceCell::connectWidthFor(QStringLiteral("Go"));
    EXPECT_GT(shortWidth, 10);
    EXPECT_LT(shortWidth, 75);
    EXPECT_EQ(ByomDeviceCell::connectWidthFor(QStringLiteral("A title far wider than the button")), 75);
}

// Connect selects and connects at once; the call starts when the link to that
// device is up, however long it takes, and never after a stop.
TEST_F(ByomPageTest, ConnectStartsTheCallWhenTheLinkIsUpAndClicksAreThrottled)
{
    ByomController* page = open();
    publish({kFirstRoom, kSecondRoom});
    hub->take();
    const QString connectA = QStringLiteral("link connect ") + kFirstRoom.id() + QStringLiteral(" Room A");

    page->cellAt(0)->btnConnect->click();
    page->cellAt(0)->btnConnect->click();
    EXPECT_EQ(count(connectA), 1);
    EXPECT_EQ(model->selectedBYOMDeviceID.value(), kFirstRoom.id());
    clock.advance(499ms);
    page->cellAt(0)->btnConnect->click();
    EXPECT_EQ(count(connectA), 1);
    clock.advance(2s);
    EXPECT_TRUE(page->hasPendingCallStart());
    EXPECT_EQ(count(QStringLiteral("link json StartRTCCall")), 0);

    hub->linkState(true, QStringLiteral("已连接 Room A"));
    runGuiLoop();
    EXPECT_EQ(count(QStringLiteral("link json StartRTCCall")), 1);
    EXPECT_FALSE(page->hasPendingCallStart());
    // The link coming back later starts nothing more.
    hub->linkState(false, QStringLiteral("连接失败 errno=111"));
    hub->linkState(true, QStringLiteral("已连接 Room A"));
    EXPECT_EQ(count(QStringLiteral("link json StartRTCCall")), 1);

    // The connected row ignores clicks.
    model->isBYOMRTCStarted.accept(true);
    runGuiLoop();
    ASSERT_TRUE(page->cellAt(0)->isConnectedRow());
    clock.advance(1s);
    page->cellAt(0)->btnConnect->click();
    EXPECT_EQ(count(connectA), 1);

    // A stop cancels the call start that waits for the link.
    clock.advance(1s);
    page->cellAt(1)->btnConnect->click();
    EXPECT_TRUE(page->hasPendingCallStart());
    page->stopByomSession();
    EXPECT_EQ(removals, 2);
    EXPECT_FALSE(page->hasPendingCallStart());
    hub->take();
    hub->linkState(true, QStringLiteral("已连接 Room B"));
    EXPECT_EQ(count(QStringLiteral("link json StartRTCCall")), 0);

    // The stop emptied the list. A reused cell no longer answers for its
    // previous device.
    EXPECT_EQ(page->deviceTable->count(), 0);
    publish({kFirstRoom, kSecondRoom});
    ByomDeviceCell* cell = page->cellAt(1);
    ASSERT_TRUE(cell);
    cell->prepareForReuse();
    clock.advance(1s);
    cell->btnConnect->click();
    EXPECT_EQ(count(QStringLiteral("link connect ") + kSecondRoom.id() + QStringLiteral(" Room B")), 0);
}

// Closing the window, and a posted "logout_notify", stop the session and tell
// the opener; the window's observer is installed once however often it opens.
TEST_F(ByomPageTest, LogoutClosesTheWindowAndEveryDisappearanceStops)
{
    open();
    window->close();
    EXPECT_EQ(disappearances, 1);
    open();
    ByomController* page = open();
    EXPECT_EQ(installs, 0);
    page->swtStart->setOn(true);
    settleSwitch();
    EXPECT_EQ(installs, 1);
    publish({kFirstRoom});
    page->cellAt(0)->btnConnect->click();
    hub->take();
    const auto observers = rt::NotificationCenter::defaultCenter().observerCount(k_Logout_Notify_Name);

    rt::NotificationCenter::defaultCenter().post(k_Logout_Notify_Name);
    runGuiLoop();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(disappearances, 2);
    EXPECT_FALSE(page->hasPendingCallStart());
    EXPECT_EQ(count(QStringLiteral("discovery stop")), 1);
    EXPECT_TRUE(model->discoveredBYOMDevices.value().isEmpty());
    EXPECT_TRUE(window->didBindCloseNotifications);
    // The window's one observer and the current page's.
    EXPECT_EQ(observers, 2u);
}

TEST_F(ByomPageTest, ALanguageChangeReappliesTheTexts)
{
    ByomController* page = open();
    publish({kFirstRoom});
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    runGuiLoop();
    EXPECT_EQ(page->lblStartTitle->text(), QStringLiteral("启用 BYOM"));
    EXPECT_EQ(page->lblEmpty->text(), l10n::text(QStringLiteral("ifpd_empty")));
    EXPECT_EQ(page->cellAt(0)->btnConnect->title(), QStringLiteral("连接"));
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    runGuiLoop();
    EXPECT_EQ(page->lblStartTitle->text(), l10n::text(QStringLiteral("start_byom")));
    EXPECT_EQ(page->cellAt(0)->btnConnect->title(), QStringLiteral("Connect"));
}

// Each row is a light-grey card with white below it and on its right.
TEST_F(ByomPageTest, RowsArePaintedAsGreyCardsWithAWhiteGap)
{
    ByomController* page = open();
    publish({kFirstRoom});
    runGuiLoop();
    const QRect row = page->deviceTable->visualItemRect(page->deviceTable->item(0));
    const QPoint origin = page->deviceTable->viewport()->mapTo(page, row.topLeft());
    const QImage shot = page->grab(QRect(origin, row.size())).toImage();
    const qreal ratio = shot.devicePixelRatio();
    const auto at = [&](int x, int y) { return QColor(shot.pixel(int(x * ratio), int(y * ratio))); };
    EXPECT_EQ(at(4, 15), QColor(0xF8, 0xF8, 0xF8));
    EXPECT_EQ(at(4, 35), QColor(Qt::white));
    EXPECT_EQ(at(row.width() - 4, 15), QColor(Qt::white));
}

namespace {

// The real link, media and outputs of a call over loopback; discovery stays
// the hub's, and the camera program's folder is `extensions`.
ByomServices loopbackServices(const std::shared_ptr<Hub>& hub, const QString& extensions)
{
    const ByomServices real = ByomServices::real();
    ByomServices services = fakeServices(hub);
    services.link = real.link;
    services.microphoneWriter = real.microphoneWriter;
    services.videoOutput = real.videoOutput;
    services.webRTC = [] {
        BYOMWebRTCClient::Options options;
        options.iceLoopbackOnly = true;
        return std::make_unique<BYOMWebRTCClient>(std::move(options));
    };
    services.extensionActivator = activatorIn(extensions);
    return services;
}

} // namespace

// The whole road from a click on loopback: the simulated device's row is
// clicked, the link comes up, the call starts, the device's picture reaches
// the shared surface and the statistics show its audio and video arriving.
TEST(ByomPageLoopbackTest, AClickOnConnectStartsTheCallAndItsMediaArrives)
{
    VirtualAudioScope scope;
    testsupport::ManualClock clock;
    QTemporaryDir extensions;
    auto hub = std::make_shared<Hub>();
    const ByomServices services = loopbackServices(hub, extensions.path());
    DeviceSim sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--no-udp"), QStringLiteral("--tcp-bind"), QStringLiteral("127.0.0.1")}));
    auto model = std::make_shared<HostAppModel>(std::make_shared<testsupport::FakeRtcClient>(), services);
    auto window = std::make_unique<ByomWindowController>();
    ByomController* page = showPage(*window, model);
    const auto waitFor = [](const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); };
    const auto logged = [&](const QString& text) { return !model->activityLog.value().filter(text).isEmpty(); };

    BYOMDiscoveredDevice device = pageRoom(QStringLiteral("Room Device"), QStringLiteral("127.0.0.1"));
    device.tcpPort = std::uint16_t(sim.tcpPort());
    hub->discoveryDevices({device});
    ASSERT_EQ(page->deviceTable->count(), 1);
    QTest::mouseClick(page->cellAt(0)->btnConnect, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return model->hasPendingWorkItem(HostAppModel::WorkItem::offer); }))
        << sim.output().toStdString();
    clock.advance(350ms);
    const auto surfaceID = [&] { return model->videoOutputService().surfaceID(); };
    ASSERT_TRUE(waitFor([&] { return surfaceID() != 0 && surfaceShowsDevice(surfaceID()); }))
        << sim.output().toStdString();

    // The statistics poll runs every 2 s of the clock.
    ASSERT_TRUE(waitFor([&] {
        clock.advance(500ms);
        return logged(QStringLiteral("WebRTC stats inbound audio：")) &&
               logged(QStringLiteral("WebRTC stats inbound video：id="));
    })) << model->activityLog.value().mid(0, 40).join('\n').toStdString();
    EXPECT_EQ(model->activityLog.value().filter(QStringLiteral("已启动 WebRTC stats 诊断。")).size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("WebRTC receiver 收到首个 RTP 包：receiver=")));

    window->close();
    EXPECT_FALSE(model->isBYOMTCPConnected.value());
    window.reset();
    model.reset();
    sim.stop();
}

// A call whose device never sends media (its answer withheld) is shown as
// failed when the bound passes: the row offers Connect again, the user is
// told why and nothing is retried behind their back. A device that answers
// passes the same bound untouched.
TEST(ByomPageLoopbackTest, ACallWithoutMediaFailsAtItsBoundWithANotice)
{
    struct Case {
        const char* mode;
        bool fails;
    };
    for (const Case c : {Case{"never-answer", true}, Case{"answer", false}}) {
        SCOPED_TRACE(c.mode);
        VirtualAudioScope scope;
        testsupport::ManualClock clock;
        testsupport::FakeAlertPresenter alerts;
        QTemporaryDir extensions;
        auto hub = std::make_shared<Hub>();
        const ByomServices services = loopbackServices(hub, extensions.path());
        DeviceSim sim;
        ASSERT_TRUE(sim.start({QStringLiteral("--no-udp"), QStringLiteral("--tcp-bind"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("--rtc-mode"), QString::fromLatin1(c.mode)}));
        auto model = std::make_shared<HostAppModel>(std::make_shared<testsupport::FakeRtcClient>(), services);
        auto window = std::make_unique<ByomWindowController>();
        ByomController* page = showPage(*window, model, [&](ByomController& p) { p.alerts = &alerts; });
        const auto waitFor = [](const std::function<bool()>& done) {
            return QTest::qWaitFor(done, testsupport::waitBound(20000));
        };
        const QString failed = l10n::text(QStringLiteral("byom_call_failed"));
        const auto told = [&] {
            const auto tips = alerts.tips();
            return std::count_if(tips.begin(), tips.end(), [&](const auto& t) { return t.info == failed; });
        };

        BYOMDiscoveredDevice device = pageRoom(QStringLiteral("Room Device"), QStringLiteral("127.0.0.1"));
        device.tcpPort = std::uint16_t(sim.tcpPort());
        hub->discoveryDevices({device});
        QTest::mouseClick(page->cellAt(0)->btnConnect, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return model->hasPendingWorkItem(HostAppModel::WorkItem::offer); }))
            << sim.output().toStdString();
        clock.advance(350ms);
        if (c.fails) {
            ASSERT_TRUE(sim.waitForEvent("answer_withheld")) << sim.output().toStdString();
        } else {
            const auto surfaceID = [&] { return model->videoOutputService().surfaceID(); };
            ASSERT_TRUE(waitFor([&] { return surfaceID() != 0 && surfaceShowsDevice(surfaceID()); }))
                << sim.output().toStdString();
            ASSERT_TRUE(waitFor([&] { return !model->hasPendingWorkItem(HostAppModel::WorkItem::mediaStart); }));
        }

        // Up to the bound the row reads Connected and nothing is said.
        clock.advance(29650ms - 1ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->cellAt(0)->btnConnect->title(), l10n::text(QStringLiteral("connected")));
        EXPECT_EQ(told(), 0);
        clock.advance(1ms);
        ASSERT_TRUE(waitFor([&] { return told() > 0 || !c.fails; }));
        QCoreApplication::processEvents();
        if (c.fails) {
            EXPECT_EQ(told(), 1);
            EXPECT_EQ(page->cellAt(0)->btnConnect->title(), l10n::text(QStringLiteral("connect")));
            EXPECT_FALSE(model->isBYOMTCPConnected.value());
            EXPECT_FALSE(model->hasPendingWorkItem(HostAppModel::WorkItem::reconnect));
            EXPECT_FALSE(model->hasPendingWorkItem(HostAppModel::WorkItem::rtcRestart));
            EXPECT_TRUE(sim.waitForEvent("tcp_closed")) << sim.output().toStdString();
            // Connect again clears the failure; the next call has its own bound.
            QTest::mouseClick(page->cellAt(0)->btnConnect, Qt::LeftButton);
            EXPECT_FALSE(model->hasBYOMCallFailed.value());
        } else {
            EXPECT_EQ(told(), 0);
            EXPECT_TRUE(model->isBYOMTCPConnected.value());
            EXPECT_EQ(page->cellAt(0)->btnConnect->title(), l10n::text(QStringLiteral("connected")));
        }
        window->close();
        window.reset();
        model.reset();
        sim.stop();
    }
}

// A device that sends 300 000 bad headers and as many frames of an unknown
// type: the page still answers a click at once, each fault is written once
// and then counted, and the process does not grow with the flood.
TEST(ByomPageLoopbackTest, ABadFrameFloodLeavesThePageAnsweringAndTheLogShort)
{
    VirtualAudioScope scope;
    testsupport::ManualClock clock;
    QTemporaryDir extensions;
    auto hub = std::make_shared<Hub>();
    ByomServices services = fakeServices(hub);
    services.link = ByomServices::real().link;
    services.extensionActivator = activatorIn(extensions.path());
    constexpr int flood = 300000;
    DeviceSim sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--no-udp"), QStringLiteral("--tcp-bind"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--tcp-fault"), QStringLiteral("oversize,unknown-type"),
                           QStringLiteral("--fault-repeat"), QString::number(flood)}));
    auto model = std::make_shared<HostAppModel>(std::make_shared<testsupport::FakeRtcClient>(), services);
    auto window = std::make_unique<ByomWindowController>();
    ByomController* page = showPage(*window, model);
    const auto lines = [&](const QString& text) { return model->activityLog.value().filter(text).size(); };
    const std::uint64_t before = testsupport::ownMemoryBytes();

    BYOMDiscoveredDevice device = pageRoom(QStringLiteral("Room Device"), QStringLiteral("127.0.0.1"));
    device.tcpPort = std::uint16_t(sim.tcpPort());
    hub->discoveryDevices({device});
    model->selectBYOMDevice(device);
    model->connectSelectedBYOMDevice();
    // The flood is under way once its first fault is in the log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines(QStringLiteral("收到异常 TCP 包，payload 过大：")) > 0; }, testsupport::waitBound(20000)))
        << sim.output().toStdString();

    // A click on the switch, queued behind whatever the GUI thread has yet
    // to do, is handled at once; so is any other event while the flood lasts.
    const auto queuedDelay = [page](const std::function<void()>& event) {
        QElapsedTimer waited;
        waited.start();
        bool handled = false;
        QTimer::singleShot(0, page, [&] {
            event();
            handled = true;
        });
        while (!handled && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return waited.elapsed();
    };
    qint64 worst = queuedDelay([page] { QTest::mouseClick(page->swtStart, Qt::LeftButton); });
    EXPECT_TRUE(page->swtStart->isOn());
    // The device's lists come after the flood.
    QElapsedTimer flooding;
    flooding.start();
    while (model->remoteBYOMCameras.value().isEmpty() && flooding.elapsed() < 120000) {
        worst = std::max(worst, queuedDelay([] {}));
        QTest::qWait(50);
    }
    ASSERT_FALSE(model->remoteBYOMCameras.value().isEmpty());
    EXPECT_LT(worst, testsupport::waitBound(1000));
    EXPECT_LT(testsupport::ownMemoryBytes(), before + (std::uint64_t(50) << 20));
    clock.advance(BYOMRepeatedLog::interval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines(QStringLiteral("又出现 ")) == 2; }, testsupport::waitBound(20000)))
        << model->activityLog.value().mid(0, 20).join('\n').toStdString();
    EXPECT_EQ(lines(QStringLiteral("收到异常 TCP 包，payload 过大：")), 2);
    EXPECT_EQ(lines(QStringLiteral("收到异常 TCP 包，payload 过大：又出现 %1 次。").arg(flood - 1)), 1);
    EXPECT_EQ(lines(QStringLiteral("收到未知 BYOM TCP 消息类型：")), 2);
    EXPECT_EQ(lines(QStringLiteral("收到未知 BYOM TCP 消息类型：又出现 %1 次。").arg(flood - 1)), 1);
    EXPECT_LT(model->activityLog.value().size(), 100);

    window->close();
    window.reset();
    model.reset();
    sim.stop();
}

// For a person to look at: the window stopped, searching and with a
// connected and an unconnected row, in English and Chinese; saved only when
// ZT_SCREENSHOT_DIR names a folder (run on a real display).
TEST_F(ByomPageTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ZT_SCREENSHOT_DIR is not set";
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh-Hans")}) {
        l10n::Localizer::shared().setLanguage(language);
        ByomController* page = open();
        const auto save = [&](const QString& name) {
            QTest::qWait(200);
            window->grab().save(dir + QStringLiteral("/byom-%1-%2.png").arg(language, name));
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                dir + QStringLiteral("/byom-%1-%2-screen.png").arg(language, name));
        };
        save(QStringLiteral("stopped"));
        page->swtStart->setOn(true);
        settleSwitch();
        model->isWaitingForCameraDevice.accept(true);
        save(QStringLiteral("searching"));
        model->isBYOMTCPConnected.accept(true);
        model->selectedBYOMDeviceID.accept(kFirstRoom.id());
        publish({kFirstRoom, kSecondRoom});
        save(QStringLiteral("list"));
        window->close();
        model->isBYOMTCPConnected.accept(false);
        model->isWaitingForCameraDevice.accept(false);
    }
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}
