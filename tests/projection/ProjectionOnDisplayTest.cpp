// A projection from the home share to the simulated room device as the user
// sees it on a real display (run by run-on-xvfb.sh: Xvfb, openbox, the xcb
// platform): the home window, the share-to-device window, the picker, the
// bar, the border and the alert window are real windows; the device is
// scripted through its standard input, its touches reach the desktop through
// XTest, the shared window is followed through the screen recorder, and time
// moves by a manual clock. With ZT_SHOT_DIR set, screenshots of the desktop
// are written there.

#include "DeviceSim.h"
#include "HomeProjectionParts.h"
#include "PatternVideoSource.h"

#include "capture/ScreenRecorder.h"
#include "capture/X11WindowServer.h"
#include "kit/AlertWC.h"
#include "kit/FlatButton.h"
#include "kit/TipsAlertVC.h"
#include "kit/ViewGeometry.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "sharing/DesktopWindowOps.h"
#include "sharing/DesktopWindowService.h"
#include "sharing/FloatingWindows.h"
#include "sharing/ShareMenuWindowController.h"
#include "sharing/ShareScreenController.h"
#include "sharing/ShareScreenWindowController.h"
#include "sharing/SlideScriptRunner.h"
#include "sharing/TouchControlConsent.h"
#include "sharing/TouchControlMark.h"
#include "sharing/X11RemoteControlDesktop.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"
#include "support/XTestApp.h"
#include "x11/XTestInputInjector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <unistd.h>

using nlohmann::json;
using namespace std::chrono_literals;

namespace projectiondisplaytest {

using projectiontest::Hooks;
using projectiontest::Module;

// The application's main window as the share's notices move it: hidden
// while a share shows its bar; shown, raised and activated when it ends.
class MainWindow final : public QWidget {
public:
    MainWindow()
    {
        setWindowTitle(QStringLiteral("ZuvanorTouch"));
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0x2F, 0x6F, 0xB0));
        setPalette(p);
        setAutoFillBackground(true);
        auto& center = rt::NotificationCenter::defaultCenter();
        center.observe(kJoinRoomSuccessNotify, this, [this](const rt::Notification&) {
            hide();
            hiddenByShare_ = true;
        });
        center.observe(kExitRoomSuccessNotify, this, [this](const rt::Notification&) {
            if (hiddenByShare_) {
                show();
                raise();
            }
            hiddenByShare_ = false;
            activateWindow();
        });
    }

private:
    bool hiddenByShare_ = false;
};

// The home window as its share uses it; the picker is a window that opens
// in front and closes once something is picked.
class Host final : public HomeShareHost {
public:
    QWidget picker;
    PickCallback chosen;
    Host() { picker.setWindowTitle(QStringLiteral("Share")); }
    void toShareScreenWindowList(const ShareWindowViewModelPtr&, PickCallback callback) override
    {
        chosen = std::move(callback);
        presentWindowCentred(&picker, QSize(720, 480));
    }
    void hideShareWindow() override { picker.close(); }
    void toScreenOnlyMeeting(const QString&, bool, const QString&) override {}
    void setBorderWindow(QWidget*) override {}
    void updateWindowFrame(qreal, qreal, qreal, qreal) override {}
};

// Bringing the shared window's application to the front.
class AppActivation final : public DesktopWindowOps {
public:
    explicit AppActivation(testsupport::XTestApp& app) : app_(app) {}
    std::uint32_t window = 0;
    bool activateApplication(std::int32_t pid, std::int64_t) override
    {
        return pid == app_.pid() && window && app_.activate(window);
    }
    void setSticky(QWidget*) override {}

private:
    testsupport::XTestApp& app_;
};

QString touch(int action, double x, double y)
{
    return QString::fromStdString(json{{"Event", "TouchControl"},
                                       {"Content",
                                        {{"Action", action},
                                         {"Seq", 1},
                                         {"X", x * 1000},
                                         {"Y", y * 1000},
                                         {"Width", 1000},
                                         {"Height", 1000}}}}
                                      .dump());
}

void shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("ZT_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(200);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The label shows on the screen: what the root window shows at its place is
// what its own window draws there, so no window covers it.
bool shownOnScreen(QLabel* label)
{
    if (!label->isVisible() || label->width() < 4 || label->height() < 4)
        return false;
    QWidget* top = label->window();
    const QImage own =
        top->grab(QRect(label->mapTo(top, QPoint()), label->size())).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = label->mapToGlobal(QPoint());
    const QImage seen = QGuiApplication::primaryScreen()
                            ->grabWindow(0, at.x(), at.y(), label->width(), label->height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    if (own.size() != seen.size())
        return false;
    int differing = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            const QRgb a = own.pixel(x, y);
            const QRgb b = seen.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) > 48)
                ++differing;
        }
    return differing * 50 <= own.width() * own.height();
}

// A label of ours shows exactly `text`, wide enough for it, and can be seen
// on the screen.
bool textOnScreen(const QString& text)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QLabel* label : top->findChildren<QLabel*>())
            if (label->text() == text && (label->wordWrap() || QFontMetrics(label->font()).horizontalAdvance(text) <= label->width()) &&
                shownOnScreen(label))
                return true;
    return false;
}

template <typename T>
bool anyShown()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (dynamic_cast<T*>(top) && top->isVisible())
            return true;
    return false;
}

class ProjectionOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs on an X display (run-on-xvfb.sh)";
        l10n::Localizer::shared().setLanguage(qEnvironmentVariable("ZT_LANGUAGE", QStringLiteral("en")));
        display = qEnvironmentVariable("DISPLAY");
        screen = QGuiApplication::primaryScreen()->geometry();
        app = std::make_unique<testsupport::XTestApp>(display);
        activation = std::make_unique<AppActivation>(*app);

        // The device, scripted through a pipe on its standard input.
        ASSERT_TRUE(sim.startScripted({"--udp-bind", "127.255.255.255", "--udp-port", "0", "--tcp-bind", "127.0.0.1",
                                       "--projection-bind", "127.0.0.1", "--media-address", "127.0.0.1", "--name",
                                       "Room 7", "--number", "800777"}))
            << sim.output().toStdString();

        ScreenProjectionSettings settings;
        settings.discoveryTargets = {QStringLiteral("127.255.255.255")};
        settings.discoveryPort = std::uint16_t(sim.udpPort());
        settings.discoveryWindowMs = 300;
        settings.mediaAddresses = {QStringLiteral("127.0.0.1")};
        projection = std::make_unique<ScreenProjection>(settings,
                                                        std::make_shared<projectiontest::PatternVideoSource>());
        module = std::make_shared<Module>(*projection);

        TouchControlManager::Services rc;
        rc.injector = std::make_shared<x11::XTestInputInjector>(display);
        rc.desktop = std::make_shared<X11RemoteControlDesktop>(display, std::int32_t(::getpid()));
        rc.slideScripts = std::make_shared<DesktopSlideScriptRunner>();
        rc.isTrusted = [d = display] { return x11::InputInjectionAvailability::isTrusted(d); };
        remote = std::make_unique<RemoteControlService>(rc);
        TouchControlConsent::Services cs;
        cs.send = [m = module](const QString& message) { m->sendInfo(message); };
        cs.setControlGranted = [r = remote.get()](const QString& s, bool g) { r->setControlGranted(s, g); };
        cs.handleTouch = [r = remote.get()](const QString& text) { r->handleMessage(text); };
        cs.isTrusted = rc.isTrusted;
        consent = std::make_shared<TouchControlConsent>(cs);

        windows = std::make_shared<X11WindowServer>(display);
        desktop = std::make_unique<DesktopWindowService>(windows, std::int32_t(::getpid()));
        recorder = std::make_unique<ScreenRecorder>(ScreenRecorder::Dependencies{windows, {}, {}});
        hooks = std::make_shared<Hooks>(*module, *remote);

        presentWindowCentred(&mainWindow, QSize(420, 700));
        ASSERT_TRUE(activeSoon(&mainWindow));

        HomeShareServices hs;
        hs.alerts = &alerts;
        hs.hooks = hooks;
        hs.touchConsent = consent;
        hs.desktop = desktop.get();
        hs.desktopOps = activation.get();
        hs.mainScreen = [s = screen] { return QRectF(s); };
        hs.screens = [w = windows] { return w->screens(); };
        hs.windowList = [w = windows] { return w->windowList(); };
        hs.usesRecorderPath = [] { return true; };
        hs.startObservingSharedWindow = [r = recorder.get()](std::int32_t id, std::int32_t pid, const QString& title,
                                                            const QRectF& frame) {
            r->startObservingSharedWindow(id, pid, title, frame);
        };
        hs.stopObservingSharedWindow = [r = recorder.get()] { r->stopObservingSharedWindow(); };
        hs.sharedWindowState = [r = recorder.get()] { return r->sharedWindowState.value(); };
        hs.updateRemoteTarget = [r = remote.get()](const QRectF& rect, std::uint32_t window) {
            r->updateSharedWindow(window);
            r->updateTargetRect(rect);
        };
        home = std::make_unique<HomeShareController>(hs, host);
    }

    void TearDown() override
    {
        if (home)
            home->didEndShare();
        home.reset();
        delete pageWindow.data();
        if (projection)
            projection->uninit();
        sim.stop();
        mainWindow.close();
        host.picker.close();
        pass(1s);
    }

    // Time passes: the clock in small steps, the display's events between.
    void pass(rt::Millis span)
    {
        for (rt::Millis done{0}; done < span; done += 50ms) {
            clock.advance(50ms);
            QCoreApplication::processEvents();
        }
    }

    // Both the clock and the display: waits for `done`, the clock moving on
    // as real time does, slowed by the wait scale. The device, the display
    // and the media are real processes: a clock moving on a fixed step each
    // look ran several times faster than they do on a loaded machine, and
    // ran out the device's media time while it was still starting.
    template <typename F>
    bool passUntil(F done, int ms = 15000)
    {
        QElapsedTimer real;
        real.start();
        qint64 passed = 0;
        return QTest::qWaitFor(
            [&] {
                const qint64 now = real.elapsed() / testsupport::waitBound(1);
                clock.advance(rt::Millis(now - passed));
                passed = now;
                QCoreApplication::processEvents();
                return done();
            },
            testsupport::waitBound(ms));
    }

    bool activeSoon(QWidget* window)
    {
        return passUntil([window] { return QApplication::activeWindow() == window; }, 5000);
    }

    void deviceSays(const json& line) { ASSERT_TRUE(sim.say(line)); }

    bool deviceGot(const std::string& event)
    {
        return sim.waitFor([&](const std::vector<json>&) {
            for (const json& e : sim.events("projection_message"))
                if (e["message"].is_object() && e["message"].value("Event", std::string()) == event)
                    return true;
            return false;
        });
    }

    // The share-to-device window opens and lists the device.
    void openPage()
    {
        ShareScreenServices ss;
        ss.projection = module;
        ss.alerts = &alerts;
        ss.touchConsent = consent;
        pageWindow = new ShareScreenWindowController();
        page = new ShareScreenController(ss, home->listener());
        pageWindow->setContent(page);
        presentWindowCentred(pageWindow, QSize(375, 667));
        ASSERT_TRUE(activeSoon(pageWindow));
        ASSERT_TRUE(passUntil([&] { return page && !page->sinks.empty(); })) << sim.output().toStdString();
    }

    // The device row's share: the picker opens in front and `vm` is picked.
    void project(const ShareWindowViewModelPtr& vm)
    {
        home->showShareWindowList(QVariant::fromValue(page->sinks.front()));
        ASSERT_TRUE(host.chosen);
        ASSERT_TRUE(activeSoon(&host.picker));
        host.chosen(vm, false, false);
        pass(100ms);
    }

    // The projection runs with its bar, and the device controls the desktop.
    void projecting(const ShareWindowViewModelPtr& vm)
    {
        project(vm);
        ASSERT_TRUE(passUntil([&] { return bool(home->shareWinMenuVC); }, 20000)) << sim.output().toStdString();
        // The share-to-device window closes half a second later.
        pass(600ms);
        consent->answerRequest(consent->session(), true);
        ASSERT_TRUE(deviceGot("AcceptTouchControl"));
        ASSERT_TRUE(home->touchControlMark);
    }

    void switchTo(const ShareWindowViewModelPtr& vm)
    {
        home->didNewShare();
        ASSERT_TRUE(activeSoon(&host.picker));
        host.chosen(vm, false, false);
        pass(100ms);
    }

    // The device taps at (x, y), fractions of what it shows.
    void deviceTaps(double x, double y)
    {
        deviceSays(json::parse(touch(0, x, y).toStdString()));
        deviceSays(json::parse(touch(1, x, y).toStdString()));
    }

    // The real pointer ends at `at`.
    bool pointerAt(QPoint at)
    {
        return QTest::qWaitFor(
            [&] {
                remote->waitUntilIdle();
                return QCursor::pos() == at;
            },
            testsupport::waitBound(5000));
    }

    ShareWindowViewModelPtr screenModel() const
    {
        auto vm = std::make_shared<ShareWindowViewModel>();
        vm->winID = 1;
        vm->isScreen = true;
        vm->winFrame = screen;
        return vm;
    }

    // A window of another application, listed as the picker lists it.
    ShareWindowViewModelPtr windowModel(QRect geometry, std::uint32_t rgb, const QString& title)
    {
        const std::uint32_t id = app->createWindow(geometry, rgb, QStringLiteral("editor"), title);
        if (!id || !app->activate(id))
            return nullptr;
        activation->window = id;
        std::optional<WindowServerWindow> listed;
        (void)QTest::qWaitFor(
            [&] {
                if (const auto list = windows->windowList())
                    for (const auto& w : *list)
                        if (w.entry.windowID == std::int32_t(id) && w.entry.isOnScreen)
                            listed = w;
                return listed.has_value();
            },
            testsupport::waitBound(5000));
        if (!listed)
            return nullptr;
        auto vm = std::make_shared<ShareWindowViewModel>();
        vm->winID = std::int32_t(id);
        vm->pid = listed->ownerPID;
        vm->winName = listed->ownerName;
        vm->title = title;
        vm->winFrame = listed->entry.frame;
        return vm;
    }

    testsupport::ManualClock clock;
    QString display;
    QRect screen;
    std::unique_ptr<testsupport::XTestApp> app;
    std::unique_ptr<AppActivation> activation;
    roomdevicetest::DeviceSim sim;
    std::unique_ptr<ScreenProjection> projection;
    std::shared_ptr<Module> module;
    std::unique_ptr<RemoteControlService> remote;
    std::shared_ptr<TouchControlConsent> consent;
    std::shared_ptr<X11WindowServer> windows;
    std::unique_ptr<DesktopWindowService> desktop;
    std::unique_ptr<ScreenRecorder> recorder;
    std::shared_ptr<Hooks> hooks;
    AlertWC alerts;
    MainWindow mainWindow;
    Host host;
    std::unique_ptr<HomeShareController> home;
    QPointer<ShareScreenWindowController> pageWindow;
    QPointer<ShareScreenController> page;
};

} // namespace projectiondisplaytest

using namespace projectiondisplaytest;

// Window to screen to window: touch control, the ring and the watch follow
// each switch at once.
TEST_F(ProjectionOnDisplay, EverySwitchMovesTouchControlAndTheRing)
{
    const ShareWindowViewModelPtr notes = windowModel(QRect(260, 180, 640, 400), 0x3A6EA5, QStringLiteral("Notes"));
    ASSERT_TRUE(notes);
    openPage();
    projecting(notes);
    const QRect noteFrame = notes->winFrame.toRect();
    // The watch narrows touch control to the window and rings it.
    ASSERT_TRUE(passUntil([&] { return remote->targetRect() == notes->winFrame; }));
    ASSERT_TRUE(home->borderWinVC && home->borderWinVC->isVisible());
    EXPECT_EQ(home->borderWinVC->geometry(), BorderWindow::frameAround(notes->winFrame));
    shot(QStringLiteral("projection-window"));

    // To the whole screen: a tap at 90 % / 90 % lands at 90 % of the screen.
    switchTo(screenModel());
    deviceTaps(0.9, 0.9);
    EXPECT_TRUE(pointerAt(QPoint(screen.width() * 9 / 10, screen.height() * 9 / 10)))
        << QCursor::pos().x() << "," << QCursor::pos().y();
    // No ring is left on the old window, also once the watch has ticked.
    pass(2s);
    EXPECT_FALSE(anyShown<BorderWindow>());
    EXPECT_EQ(remote->targetRect(), QRectF(screen));
    shot(QStringLiteral("projection-switched-to-screen"));

    // Back to the window: taps land in it and the ring is around it at once.
    switchTo(notes);
    EXPECT_TRUE(home->borderWinVC && home->borderWinVC->isVisible());
    EXPECT_EQ(home->borderWinVC ? home->borderWinVC->geometry() : QRect(), BorderWindow::frameAround(notes->winFrame));
    deviceTaps(0.5, 0.5);
    EXPECT_TRUE(pointerAt(noteFrame.topLeft() + QPoint(noteFrame.width() / 2, noteFrame.height() / 2)))
        << QCursor::pos().x() << "," << QCursor::pos().y();
}

// The pointer arrives at the collapsed bar's arrow and clicks: the bar opens
// under it with its menu arrow there, never its pause button.
TEST_F(ProjectionOnDisplay, TheBarsArrowOpensItsMenuAndNeverPauses)
{
    openPage();
    // The bar shows away from the pointer, wherever an earlier test left it.
    x11::XTestInputInjector pointer(display);
    pointer.postMouse(x11::MouseEventType::moved, QPoint(10, screen.height() - 10));
    ASSERT_TRUE(passUntil([&] { return QCursor::pos() == QPoint(10, screen.height() - 10); }, 3000));
    projecting(screenModel());
    ShareMenuController* bar = home->shareWinMenuVC->contentViewController();
    ASSERT_TRUE(passUntil([&] { return !bar->isExpanded(); }, 3000));
    const QPoint arrow = bar->btnMenuSwt->mapToGlobal(bar->btnMenuSwt->rect().center());
    shot(QStringLiteral("projection-bar-strip"));
    pointer.postMouse(x11::MouseEventType::moved, arrow);
    // Pressed where the strip's arrow was once the row is open: on a busy
    // machine a press posted with the move may reach the bar before it opens.
    ASSERT_TRUE(passUntil([&] { return bar->isExpanded(); }, 3000));
    pointer.postMouse(x11::MouseEventType::leftDown, arrow);
    pointer.postMouse(x11::MouseEventType::leftUp, arrow);
    EXPECT_TRUE(passUntil([&] { return bar->popover() && bar->popover()->isVisible(); }, 5000));
    EXPECT_FALSE(home->shareViewModel->isPuase);
    shot(QStringLiteral("projection-bar-menu"));
}

// Every failure ends the projection, its bar and the control mark, and says
// why over the window in front.
TEST_F(ProjectionOnDisplay, EveryFailureEndsTheProjectionWithANoticeInFront)
{
    struct Case {
        const char* name;
        json before;
        bool runs;
        json fault;
        rt::Millis waits;
        const char* key;
        json after;
    };
    const Case cases[] = {
        {"busy", {{"Sim", "busy"}, {"On", true}}, false, {}, 0ms, "projection_busy", {{"Sim", "busy"}, {"On", false}}},
        {"no answer", {{"Sim", "answer"}, {"On", false}}, false, {}, 15s, "high_to_meeting",
         {{"Sim", "answer"}, {"On", true}}},
        {"bad answer", {{"Sim", "bad-answer"}, {"On", true}}, false, {}, 0ms, "share_failure",
         {{"Sim", "bad-answer"}, {"On", false}}},
        {"link lost", {}, true, {{"Sim", "close"}}, 0ms, "projection_lost", {}},
        {"media lost", {}, true, {{"Sim", "drop-media"}}, 31s, "projection_lost", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.is_null())
            deviceSays(c.before);
        openPage();
        if (c.runs)
            projecting(screenModel());
        else
            project(screenModel());
        if (!c.fault.is_null())
            deviceSays(c.fault);
        // A device that does not answer: the wait shows in front meanwhile.
        if (c.waits >= ScreenProjectionSettings().mediaTimeoutMs * 1ms && !c.runs) {
            EXPECT_TRUE(QTest::qWaitFor([] { return textOnScreen(l10n::text(QStringLiteral("connecting_tips1"))); },
                                        testsupport::waitBound(5000)));
            shot(QStringLiteral("projection-connecting"));
        }
        pass(c.waits);
        const QString message = l10n::text(QString::fromLatin1(c.key));
        EXPECT_TRUE(passUntil([&] { return textOnScreen(message); }, 20000)) << sim.output().toStdString();
        shot(QStringLiteral("projection-failed-") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        EXPECT_FALSE(home->shareHighWinVM);
        EXPECT_FALSE(home->shareWinMenuVC);
        EXPECT_FALSE(home->touchControlMark);
        EXPECT_FALSE(anyShown<ShareMenuWindowController>());
        EXPECT_FALSE(anyShown<TouchControlMark>());
        // Read and put away; what a fall-back started ends with it.
        if (alerts.tipsVC()->isVisible())
            alerts.tipsVC()->btnConfirm()->click();
        home->didEndShare();
        pass(500ms);
        delete pageWindow.data();
        if (!c.after.is_null())
            deviceSays(c.after);
        ASSERT_TRUE(passUntil([&] { return !alerts.window()->isVisible(); }, 5000));
    }
}
