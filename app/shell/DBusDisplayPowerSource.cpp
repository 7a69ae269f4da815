/*
 * Turns the system's sleep signal into two callbacks. observe() stores the handlers and subscribes
 * setAsleep(), which compares each report with asleep_ and runs the matching handler on a change.
 */
#include "shell/DBusDisplayPowerSource.h"

#include "core/Log.h"

#include <QDBusConnection>

DBusDisplayPowerSource::DBusDisplayPowerSource(QObject* parent) : QObject(parent) {}

void DBusDisplayPowerSource::observe(std::function<void()> didSleep, std::function<void()> didWake)
{
    didSleep_ = std::move(didSleep);
    didWake_ = std::move(didWake);
    // The screen saver is not a sleep: a meeting runs on under it.
    QDBusConnection system = QDBusConnection::systemBus();
    // The slot is found by its text at run time, so renaming setAsleep or changing its parameter
    // still compiles but breaks the subscription.
    const bool any = system.isConnected()
        && system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                          SLOT(setAsleep(bool)));
    if (!any)
        logInfo(QStringLiteral("显示器睡眠/唤醒：没有可用的 D-Bus，不做监听"));
}

void DBusDisplayPowerSource::setAsleep(bool asleep)
{
    if (asleep == asleep_)
        return;
    asleep_ = asleep;
    const auto& handler = asleep ? didSleep_ : didWake_;
    if (handler)
        handler();
}
