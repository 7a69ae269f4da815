#pragma once

// One watch on the application's input. A local monitor sees each input
// event of the application once, at its window, before it is delivered, and
// decides whether it goes on; a global monitor is told when the application
// stops being the active one (a click in another application). Nothing is
// installed before start(); stop() and destruction remove it.

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

class QWindow;

class EventMonitor : public QObject {
    Q_OBJECT
public:
    enum class MonitorType { global, local };
    // The event types to watch; absent = every input event.
    using Mask = std::optional<QSet<QEvent::Type>>;
    using GlobalHandler = std::function<void()>;
    // Gets the window the event is aimed at and the event; returns whether
    // the event goes on.
    using LocalHandler = std::function<bool(QWindow* window, QEvent* event)>;

    EventMonitor(MonitorType monitorType, Mask mask, GlobalHandler globalHandler, LocalHandler localHandler,
                 QObject* parent = nullptr);
    ~EventMonitor() override;

    // Left, right and other mouse button down.
    static Mask mouseDownMask();
    static Mask allEventsMask() { return std::nullopt; }
    static bool isInputEvent(QEvent::Type type);
    static bool isMouseDown(QEvent::Type type);

    void start();
    void stop();
    bool isRunning() const { return running_; }
    MonitorType monitorType() const { return monitorType_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MonitorType monitorType_;
    Mask mask_;
    GlobalHandler globalHandler_;
    LocalHandler localHandler_;
    bool running_ = false;
    QMetaObject::Connection stateConnection_;
};

// State for following another application's window focus; nothing uses it yet.
struct WindowFocusMonitor {
    std::optional<qint64> targetPID;
    std::optional<quintptr> observedWindowID;
    bool isCurrentlyFocused = false;
};
