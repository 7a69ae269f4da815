#include "kit/AboveFullScreen.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

constexpr const char* kKeeperName = "zt_above_full_screen_keeper";

// Does for a kept window what the window manager does for the windows it
// manages: raised when shown, focused when clicked (unless it never takes
// the focus).
class Keeper final : public QObject {
public:
    explicit Keeper(QWidget* window) : QObject(window), window_(window)
    {
        setObjectName(QString::fromLatin1(kKeeperName));
        window->installEventFilter(this);
    }

    // (No meta-object of its own: found by its name.)
    static QObject* of(const QWidget* window)
    {
        return window ? window->findChild<QObject*>(QString::fromLatin1(kKeeperName), Qt::FindDirectChildrenOnly)
                      : nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show) {
            if (QWindow* handle = window_->windowHandle(); handle && handle != handle_) {
                if (handle_)
                    handle_->removeEventFilter(this);
                handle_ = handle;
                handle->installEventFilter(this);
            }
            window_->raise();
        } else if (watched == handle_ && event->type() == QEvent::MouseButtonPress) {
            if (!(handle_->flags() & (Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)) &&
                QGuiApplication::focusWindow() != handle_)
                handle_->requestActivate();
        }
        return false;
    }

private:
    QWidget* window_;
    QPointer<QWindow> handle_;
};

// A move of a window outside the window manager: the window keeps its
// offset from the pointer until the left button is released.
class PointerMove final : public QObject {
public:
    explicit PointerMove(QWidget* window)
        : QObject(window), window_(window), from_(window->pos()), pointer_(QCursor::pos())
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            if (!(move->buttons() & Qt::LeftButton)) {
                deleteLater();
                return false;
            }
            if (window_ && window_->isVisible())
                window_->move(from_ + move->globalPosition().toPoint() - pointer_);
            return false;
        }
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            deleteLater();
        return false;
    }

private:
    QPointer<QWidget> window_;
    QPoint from_;
    QPoint pointer_;
};

} // namespace

namespace AboveFullScreen {

void setKept(QWidget* window, bool keep)
{
    if (!window || !window->isWindow() || isKept(window) == keep)
        return;
    if (keep)
        new Keeper(window);
    else
        delete Keeper::of(window);
    const Qt::WindowFlags flags = window->windowFlags();
    if (flags.testFlag(Qt::X11BypassWindowManagerHint) == keep)
        return;
    // Hides a shown window: the window system takes the change at its next
    // mapping.
    const bool shown = window->isVisible();
    window->setWindowFlags(keep ? flags | Qt::X11BypassWindowManagerHint : flags & ~Qt::X11BypassWindowManagerHint);
    if (shown)
        window->show();
}

bool isKept(const QWidget* window)
{
    return Keeper::of(window) != nullptr;
}

bool startMove(QWidget* window)
{
    if (!window || !window->isVisible() || !window->windowHandle())
        return false;
    if (!window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint))
        return window->windowHandle()->startSystemMove();
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return false;
    new PointerMove(window);
    return true;
}

} // namespace AboveFullScreen
