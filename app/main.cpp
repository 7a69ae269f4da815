#include "core/AsyncSocketService.h"
#include "core/ReachabilityManager.h"
#include "data/DBSecrets.h"
#include "data/RestApi.h"
#include "kit/AlertWC.h"
#include "kit/ButtonExtensions.h"
#include "kit/TableSelection.h"
#include "kit/base/VersionInfo.h"
#include "NorvexLogger/LogManager.h"
#include "rtc/RTCClient.h"
#include "runtime/IdleMemory.h"
#include "runtime/ProcessExit.h"
#include "runtime/SmallBlocks.h"
#include "base/ConnectionGuard.h"
#include "shell/AppDelegate.h"
#include "shell/Application.h"
#include "shell/DBusDisplayPowerSource.h"
#include "shell/DisplayLoss.h"
#include "shell/LibsManager.h"
#include "shell/RtcClientAppAdapter.h"
#include "shell/SingleInstance.h"
#include "shell/TerminationSignals.h"
#include "shell/wiring/AppProjection.h"
#include "shell/wiring/AppWiring.h"
#include "shell/ToolsPermissionService.h"
#include "webrtc/EngineWarmUp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <malloc.h>

namespace {

// Work held until its moment comes, then run in the order it was added;
// work added after runs at once.
class HeldWork : public QObject {
public:
    void add(std::function<void()> work)
    {
        if (released_)
            work();
        else
            waiting_.push_back(std::move(work));
    }

protected:
    void release()
    {
        if (std::exchange(released_, true))
            return;
        for (auto& work : std::exchange(waiting_, {}))
            work();
    }

private:
    bool released_ = false;
    std::vector<std::function<void()>> waiting_;
};

// Runs work after the application's first window is on screen and painted
// (at once once it is): work started earlier would hold up the first picture.
// A window that is not shown (on another desktop) holds it up two seconds
// at most.
class AfterFirstPaint final : public HeldWork {
public:
    AfterFirstPaint()
    {
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(kLongestWait, this, [this] { painted(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType() &&
            static_cast<QWindow*>(watched)->isExposed()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Queued: the window paints while it handles the expose.
            QTimer::singleShot(0, this, [this] { painted(); });
        }
        return false;
    }

private:
    static constexpr int kLongestWait = 2000; // ms

    void painted()
    {
        QCoreApplication::instance()->removeEventFilter(this);
        release();
    }
};

// Runs work on the main thread once the media engine's warm-up has loaded the
// media framework: work that touches it on the main thread (the device
// lists) would otherwise read the plugin registry there, or build it on a
// fresh profile, while the window does not answer.
class AfterMediaFramework final : public HeldWork {
public:
    // Safe from any thread; the work runs on this object's.
    void loaded()
    {
        QMetaObject::invokeMethod(this, [this] { release(); }, Qt::QueuedConnection);
    }
};

// Ten seconds after the last input or newly shown widget, hands back the
// heap's free pages that the work before left: start-up's, a sign-in's, a
// left room's.
class ReleaseWhenSettled final : public QObject {
public:
    ReleaseWhenSettled()
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { check(); });
        sinceActivity_.start();
        timer_.start(kSettle);
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            sinceActivity_.restart();
            if (!timer_.isActive())
                timer_.start(kSettle);
            break;
        default:
            break;
        }
        return false;
    }

private:
    static constexpr int kSettle = 10000; // ms

    void check()
    {
        const qint64 quiet = sinceActivity_.elapsed();
        if (quiet < kSettle) {
            timer_.start(int(kSettle - quiet));
            return;
        }
        rt::releaseIdleMemory();
    }

    QTimer timer_;
    QElapsedTimer sinceActivity_;
};

// Small blocks come from malloc (see runtime/SmallBlocks.h).
[[gnu::used, gnu::section(".preinit_array")]] void (*preinitSmallBlocks)(int, char**, char**) =
    &rt::takeSmallBlocksFromMalloc;

} // namespace

int main(int argc, char** argv)
{
    rt::keepTlsStateAtExit();
    // Every media thread would get a malloc arena of its own, and the freed
    // memory of ended meetings stays spread over them. One heap for every
    // thread: the holes a meeting, share or call leaves are filled by the
    // next one's blocks, where a second arena grew by 2 to 3 MiB a step
    // (+11.6 MiB at home after rooms, a share and twenty calls; +6.6 with
    // one, at the same CPU).
    mallopt(M_ARENA_MAX, 1);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QCoreApplication app(argc, argv);
            QTextStream(stdout) << "ZuvanorTouch " << versionString() << '\n';
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZuvanorTouch"));

    // A second launch hands its arguments (meeting links) to the running one,
    // which takes them at once and acts on them once its launch has reached
    // the event loop.
    SingleInstance instance;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    switch (instance.start(arguments, 10000)) {
    case SingleInstance::Role::Primary:
        break;
    case SingleInstance::Role::Secondary:
        return 0;
    case SingleInstance::Role::Failed:
        QTextStream(stderr) << "ZuvanorTouch is already running but did not answer\n";
        return 1;
    }
    installNoFocusRingStyle();
    installGroupRowMenuFilter(&app);

    AfterFirstPaint afterFirstPaint;
    // The system's network information loads once the first window is up.
    ReachabilityManager::setSharedStartGate(
        [&afterFirstPaint](std::function<void()> work) { afterFirstPaint.add(std::move(work)); });

    auto projection = wiring::makeProjectionModule();
    wiring::bindRealtimeCollaborators();
    Application::Services services;
    services.rtc = std::make_shared<RtcClientAppAdapter>([] { return RTCClient::shared(); });
    services.alerts = &AlertWC::shared();
    services.provider = RestApi::make();
    wiring::bindScreens(services);
    services.setupLibs = [] { LibsManager::shared().setupLibs(); };
    // After the event log knows the device (the secret store, see LibsManager).
    services.uploadLogs = [] {
        DBSecrets::whenReady(nullptr, [] { norvex::LogManager::sharedManager().uploadLogs(); });
    };
    services.disconnectPushSocket = [] { AsyncSocketService::shared().disconnect(); };
    services.reachability = [] { return ReachabilityManager::shared().reachSubject.latest(); };
    services.permissions = std::make_shared<ToolsPermissionService>();
    services.displayPower = std::make_shared<DBusDisplayPowerSource>();
    AfterMediaFramework afterMediaFramework;
    services.afterMediaFramework = [&afterMediaFramework](std::function<void()> work) {
        afterMediaFramework.add(std::move(work));
    };
    ConnectionGuard::configure({services.rtc, services.alerts, services.reachability});

    Application application(std::move(services));
    application.start();
    AppDelegate delegate(application, projection);
    delegate.setup();
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate,
                     [&delegate](const QStringList& later) { delegate.handleArguments(later); });
    if (!arguments.isEmpty())
        delegate.handleArguments(arguments);
    TerminationSignals endSignals([&delegate](int signal) { delegate.endOnSignal(signal); });
    DisplayLoss displayLoss([&delegate] { delegate.endWithoutDisplay(); });
    // The media framework and the DTLS certificate are made once the first
    // window is up, so that the first meeting or call does not wait for
    // them; the connections' plugins load where a meeting is about to start
    // (see PeerConnectionFactory::prepareReceiving). Destroyed first on the
    // way out: the process never ends while it still runs.
    std::optional<rtc::EngineWarmUp> mediaWarmUp;
    afterFirstPaint.add([&mediaWarmUp, &afterMediaFramework] {
        mediaWarmUp.emplace(rtc::VideoCodec::H264, [&afterMediaFramework] { afterMediaFramework.loaded(); });
    });
    ReleaseWhenSettled releaseWhenSettled;
    return app.exec();
}
