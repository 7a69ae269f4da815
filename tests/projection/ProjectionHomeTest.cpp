// A projection from the home share to the simulated room device, end to end
// on a private X server: the device list, the pick of a screen, the bar once
// the device shows it, the device's touch-control request answered by the
// user, a tap that clicks a window of another application, the withdrawal
// that stops the taps, and the stop the device sees.

#include "DeviceSim.h"
#include "HomeProjectionParts.h"
#include "PatternVideoSource.h"

#include "base/ProjectionModule.h"
#include "projection/ProjectionVideoSource.h"
#include "projection/ScreenProjection.h"
#include "sharing/HomeShareController.h"
#include "sharing/HomeShareHost.h"
#include "sharing/HomeShareListener.h"
#include "sharing/ShareMenuWindowController.h"
#include "sharing/RemoteControlService.h"
#include "sharing/ShareScreenController.h"
#include "sharing/SlideScriptRunner.h"
#include "sharing/TouchControlConsent.h"
#include "sharing/TouchControlMark.h"
#include "sharing/X11RemoteControlDesktop.h"
#include "support/FakeAlertPresenter.h"
#include "support/XTestApp.h"
#include "support/XvfbServer.h"
#include "x11/XTestInputInjector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include <mutex>
#include <unistd.h>

using nlohmann::json;
using roomdevicetest::DeviceSim;

namespace projectionhometest {

using projectiontest::Hooks;
using projectiontest::Module;

class Host final : public HomeShareHost {
public:
    // Empty until the controller asks for the picker; the test then calls it in place of a user
    // choosing a window.
    PickCallback chosen;
    void toShareScreenWindowList(const ShareWindowViewModelPtr&, PickCallback callback) override
    {
        chosen = std::move(callback);
    }
    void hideShareWindow() override {}
    void toScreenOnlyMeeting(const QString&, bool, const QString&) override {}
    void setBorderWindow(QWidget*) override {}
    void updateWindowFrame(qreal, qreal, qreal, qreal) override {}
};

// Builds one touch message as the device would send it. A full tap needs two, action 0 and then
// action 1. Width and Height equal the test's screen size, so with the whole screen shared a point
// maps to itself: x 620 of 1280 lands on pixel 620.
QString tap(int action, QPoint p)
{
    return QString::fromStdString(
        json{{"Event", "TouchControl"},
             {"Content", {{"Action", action}, {"Seq", 1}, {"X", p.x()}, {"Y", p.y()}, {"Width", 1280}, {"Height", 800}}}}
            .dump());
}

// Counts the button presses the test window reports within the wait. A line that is not a JSON
// object parses to an empty object, has no type and is not counted.
int buttonPresses(testsupport::XTestApp& app, int waitMs)
{
    int presses = 0;
    for (const QString& line : app.takeEvents(1, waitMs))
        if (QJsonDocument::fromJson(line.toUtf8()).object()[QStringLiteral("type")].toString() ==
            QLatin1String("ButtonPress"))
            ++presses;
    return presses;
}

} // namespace projectionhometest

using namespace projectionhometest;

// The steps build on each other: each one uses the state the previous one left, such as the
// granted control or the mark, so they cannot be reordered. Objects captured by reference are
// declared before those that use them and so are destroyed after them.
TEST(ProjectionHome, PickConsentTapWithdrawAndStop)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb or openbox is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.start(QStringLiteral("1280x800x24"))) << server.failure().toStdString();
    const QString display = server.name();
    testsupport::XTestApp app(display);
    const std::uint32_t win = app.createWindow(QRect(300, 200, 640, 400), 0x3060A0, QStringLiteral("Editor"),
                                               QStringLiteral("Notes"));
    // The window must be recorded before any tap, because the recorded events are the evidence for
    // clicks and for their absence.
    ASSERT_TRUE(win && app.activate(win) && app.record(win));

    // The device, scripted through a pipe on its standard input.
    DeviceSim sim;
    // UDP port 0 lets the system choose a free port, so parallel runs do not collide. The chosen
    // port is read back from sim.udpPort() for the discovery settings, which therefore have to be
    // filled in after this start.
    ASSERT_TRUE(sim.startScripted({"--udp-bind", "127.255.255.255", "--udp-port", "0", "--tcp-bind", "127.0.0.1",
                                   "--projection-bind", "127.0.0.1", "--media-address", "127.0.0.1", "--name",
                                   "Room 7", "--number", "800777"}))
        << sim.output().toStdString();
    auto deviceSays = [&](const json& line) { ASSERT_TRUE(sim.say(line)); };
    // Waits until the device has reported at least count messages with this event name. The tally
    // restarts at zero on every look, so a message is not counted twice. The is_object check comes
    // first because value() throws on anything but an object.
    auto deviceGot = [&](const std::string& event, std::size_t count = 1) {
        return sim.waitFor([&](const std::vector<json>&) {
            std::size_t n = 0;
            for (const json& e : sim.events("projection_message"))
                n += e["message"].is_object() && e["message"].value("Event", std::string()) == event ? 1 : 0;
            return n >= count;
        });
    };

    ScreenProjectionSettings settings;
    settings.discoveryTargets = {QStringLiteral("127.255.255.255")};
    settings.discoveryPort = std::uint16_t(sim.udpPort());
    settings.discoveryWindowMs = 300;
    settings.mediaAddresses = {QStringLiteral("127.0.0.1")};
    ScreenProjection projection(settings, std::make_shared<projectiontest::PatternVideoSource>());
    auto module = std::make_shared<Module>(projection);

    TouchControlManager::Services rc;
    rc.injector = std::make_shared<x11::XTestInputInjector>(display);
    rc.desktop = std::make_shared<X11RemoteControlDesktop>(display, std::int32_t(::getpid()));
    rc.slideScripts = std::make_shared<DesktopSlideScriptRunner>();
    // The display name is captured by value, since this function is copied into both the control
    // service and the consent.
    rc.isTrusted = [display] { return x11::InputInjectionAvailability::isTrusted(display); };
    RemoteControlService remote(rc);

    TouchControlConsent::Services cs;
    // Holding the shared pointer keeps the module alive as long as the consent, but the module
    // still only refers to the projection.
    cs.send = [module](const QString& m) { module->sendInfo(m); };
    // The consent reaches the control service through these two functions: one switches the grant,
    // the other passes on touch text.
    cs.setControlGranted = [&remote](const QString& s, bool g) { remote.setControlGranted(s, g); };
    cs.handleTouch = [&remote](const QString& t) { remote.handleMessage(t); };
    cs.isTrusted = rc.isTrusted;
    auto consent = std::make_shared<TouchControlConsent>(cs);

    testsupport::FakeAlertPresenter alerts;
    Host host;
    // Kept in a local variable as well, so that captureStops can be read at the end.
    auto hooks = std::make_shared<Hooks>(*module, remote);
    HomeShareServices hs;
    hs.alerts = &alerts;
    hs.hooks = hooks;
    hs.touchConsent = consent;
    // Must agree with the size given to server.start and with Width and Height in tap; otherwise
    // the taps would land elsewhere.
    hs.mainScreen = [] { return QRectF(0, 0, 1280, 800); };
    hs.updateRemoteTarget = [&remote](const QRectF& r, std::uint32_t w) {
        remote.updateSharedWindow(w);
        remote.updateTargetRect(r);
    };
    auto home = std::make_unique<HomeShareController>(hs, host);

    ShareScreenServices ss;
    ss.projection = module;
    ss.alerts = &alerts;
    // This has to be the same consent object as in the home services: the request arriving through
    // the projection and the mark's stop button must act on one grant.
    ss.touchConsent = consent;
    auto page = std::make_unique<ShareScreenController>(ss, home->listener());

    // The device is listed; its share button opens the picker; a screen is picked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->sinks.empty(); }, 10000));
    // A copy, so later changes to the page's list do not affect it.
    const ShareScreenDevice device = page->sinks.front();
    EXPECT_EQ(device.ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(device.nick, QStringLiteral("Room 7"));
    home->showShareWindowList(QVariant::fromValue(device));
    // Checked before use, because calling an empty std::function throws.
    ASSERT_TRUE(host.chosen);
    auto screen = std::make_shared<ShareWindowViewModel>();
    screen->winID = 1;
    screen->isScreen = true;
    screen->winFrame = QRectF(0, 0, 1280, 800);
    host.chosen(screen, false, false);
    ASSERT_TRUE(deviceGot("StartScreenShare"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(home->shareWinMenuVC); }, 15000)) << sim.output().toStdString();
    EXPECT_TRUE(page->isSharing);

    // A tap before any consent clicks nothing.
    const QPoint centre(620, 400);
    // Handed straight to the control service, past the consent, to show that the service itself
    // refuses without a grant. The next two messages take the full way through the device.
    remote.handleMessage(tap(0, centre));
    deviceSays(json::parse(tap(0, centre).toStdString()));
    deviceSays(json::parse(tap(1, centre).toStdString()));
    // A click that should not happen gives nothing to wait for. The fixed delay lets the messages
    // arrive, waitUntilIdle lets the service finish with them, and the count then allows 300 ms
    // for window events.
    QTest::qWait(500);
    remote.waitUntilIdle();
    EXPECT_EQ(buttonPresses(app, 300), 0);

    // The device asks; the user confirms.
    deviceSays({{"Event", "RequestTouchControl"}});
    // The tip shows that the request has crossed from the device to the user; answering earlier
    // would find no alert.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.tips().empty(); }, 5000));
    ASSERT_TRUE(alerts.answer(AlertClickType::confirm));
    ASSERT_TRUE(deviceGot("AcceptTouchControl"));
    // The mark's button is pressed further down, so a missing mark has to end the test here.
    ASSERT_TRUE(home->touchControlMark);

    deviceSays(json::parse(tap(0, centre).toStdString()));
    deviceSays(json::parse(tap(1, centre).toStdString()));
    // Polls in short looks of 50 ms and ends at the first press, so a fast machine does not wait
    // the full five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        remote.waitUntilIdle();
        return buttonPresses(app, 50) > 0;
    }, 5000));

    // Taken back from the mark: the device is told and its taps click nothing.
    home->touchControlMark->btnStop->click();
    // Waiting for the device's report first makes sure the next taps are sent after the withdrawal
    // took effect.
    ASSERT_TRUE(deviceGot("RejectTouchControl"));
    EXPECT_FALSE(consent->isGranted());
    deviceSays(json::parse(tap(0, centre).toStdString()));
    deviceSays(json::parse(tap(1, centre).toStdString()));
    QTest::qWait(500);
    remote.waitUntilIdle();
    // Expecting zero here relies on the presses of the accepted tap having been taken out by the
    // earlier polling.
    EXPECT_EQ(buttonPresses(app, 300), 0);

    // The user stops: the device sees the stop and the capture ends.
    home->didEndShare();
    EXPECT_TRUE(deviceGot("StopScreenShare"));
    // Exactly one: withdrawing touch control did not stop the capture, and ending the share did
    // not stop it twice.
    EXPECT_EQ(hooks->captureStops, 1);
    EXPECT_FALSE(home->shareWinMenuVC);

    // The page goes first because it was built on the home controller's listener. The projection
    // closes after both, while the device is still running, and the device stops last.
    page.reset();
    home.reset();
    projection.uninit();
    sim.stop();
}
