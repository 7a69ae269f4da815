#pragma once

// Guards an action that needs a live connection to the service: it runs
// only while logged in (or never logged in) with the network reachable;
// otherwise the user is told why, and may reconnect. Main thread.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class AppRtcPort;
class QWidget;

class ConnectionGuard {
public:
    struct Dependencies {
        std::shared_ptr<AppRtcPort> rtc;
        AlertPresenter* alerts = nullptr;
        // The latest reachability value; nothing before the first one.
        std::function<std::optional<bool>()> reachability;
    };

    // The shell installs the real ones at launch; tests install fakes.
    static void configure(Dependencies dependencies);

    // Runs `action` at once when the connection is usable; else shows why.
    // `view` is the calling screen's view: reconnecting is offered only
    // while it is in a shown window.
    static void checkConnection(QWidget* view, std::function<void()> action);
};
