/*
 * Names the program's window group as what a window is transient for, at once if it is visible and
 * again after each show. A watch object owned by the window catches the shows.
 */
#include "kit/TransientForGroup.h"

#include "x11/WindowGroup.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

void applyTransientForGroup(QWidget* window)
{
    if (!window || !window->isWindow() || !window->windowHandle())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection())
        x11::setTransientForGroup(x11->connection(), std::uint32_t(window->winId()));
}

// Qt names the Qt parent's window as the one a tool window is transient for
// each time it shows: the group is named again after that.
class TransientForGroupWatch final : public QObject {
public:
    explicit TransientForGroupWatch(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            QPointer<QWidget> window(static_cast<QWidget*>(watched));
            // The filter runs before the window handles its own show, so the call waits for the
            // next event loop pass, when Qt has set its value.
            QTimer::singleShot(0, this, [window] { applyTransientForGroup(window); });
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void keepTransientForGroup(QWidget* window)
{
    static const char* const kept = "zt_transientForGroup";
    // The property marks a window that already has its watch, so repeated calls install no second
    // one.
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb") || window->property(kept).toBool())
        return;
    window->setProperty(kept, true);
    new TransientForGroupWatch(window);
    if (window->isVisible())
        applyTransientForGroup(window);
}
