/*
 * Keeps the process-wide policy and turns a change of it into window manager requests about the
 * application's windows. handleActivationPolicyChange is the entry for a share's start and end: it
 * compares the wanted policy with the stored one, calls setPolicy, and after a share schedules
 * activate. setPolicy hands the change on to setSkipHints, where accessory means add and the other
 * values mean remove.
 */
#include "sharing/ActivationPolicy.h"

#include "capture/XcbSupport.h"
#include "core/Log.h"
#include "runtime/Clock.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

constexpr std::uint32_t kNetWmStateRemove = 0;
constexpr std::uint32_t kNetWmStateAdd = 1;

// Adds or removes the two skip hints on every shown top-level of the process.
void setSkipHints(bool skip)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcbsupport::Connection x(QString{});
    if (!x.isOpen())
        return;
    const std::uint32_t state = x.atom("_NET_WM_STATE");
    const std::uint32_t taskbar = x.atom("_NET_WM_STATE_SKIP_TASKBAR");
    const std::uint32_t pager = x.atom("_NET_WM_STATE_SKIP_PAGER");
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // A hidden window is passed over, and so is one without a platform handle, for which
        // winId() would first create a native window.
        if (!window->handle() || !window->isVisible())
            continue;
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = std::uint32_t(window->winId());
        ev.type = state;
        ev.data.data32[0] = skip ? kNetWmStateAdd : kNetWmStateRemove;
        ev.data.data32[1] = taskbar;
        ev.data.data32[2] = pager;
        ev.data.data32[3] = 1; // normal application
        // The request goes to the root window with both substructure masks because that is where
        // an EWMH window manager listens; one message carries both hints.
        xcb_send_event(x.get(), 0, x.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    }
    // xcb buffers events, so they are pushed out before the local connection goes out of scope.
    x.sync();
}

} // namespace

ActivationPolicy::~ActivationPolicy() = default;

ActivationPolicy& ActivationPolicy::shared()
{
    static X11ActivationPolicy policy;
    return policy;
}

std::shared_ptr<ActivationPolicy> ActivationPolicy::sharedPtr()
{
    // The empty deleter keeps the last shared pointer from deleting a static object that shared()
    // owns.
    static const std::shared_ptr<ActivationPolicy> process(&shared(), [](ActivationPolicy*) {});
    return process;
}

void X11ActivationPolicy::setPolicy(Policy policy)
{
    if (policy == policy_)
        return;
    policy_ = policy;
    setSkipHints(policy == Policy::accessory);
}

void X11ActivationPolicy::activate()
{
    QWidget* target = QApplication::activeWindow();
    if (!target)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow()) {
                target = w;
                break;
            }
    if (!target)
        return;
    target->raise();
    target->activateWindow();
}

void handleActivationPolicyChange(const std::shared_ptr<ActivationPolicy>& policy, bool isShare)
{
    if (!policy)
        return;
    if (isShare) {
        if (policy->policy() != ActivationPolicy::Policy::accessory) {
            policy->setPolicy(ActivationPolicy::Policy::accessory);
            logDebug(QStringLiteral("✅ 窗口投屏，切换为 .accessory（隐藏 Dock）"));
        }
        return;
    }
    if (policy->policy() == ActivationPolicy::Policy::regular)
        return;
    policy->setPolicy(ActivationPolicy::Policy::regular);
    logDebug(QStringLiteral("⬅️ 退出窗口投屏，恢复 .regular（显示 Dock）"));
    // The lambda holds its own copy of the pointer, so the policy is still there when the timer
    // fires.
    rt::after(rt::Millis(200), nullptr, [policy] { policy->activate(); });
}
