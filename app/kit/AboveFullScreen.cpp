#include "kit/AboveFullScreen.h"

#include "kit/ViewGeometry.h"
#include "x11/InputFocus.h"
#include "x11/XcbDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr const char* kKeeperName = "zt_above_full_screen_keeper";

// The controls of `window` that Tab goes through, in its focus chain.
QList<QWidget*> tabChain(QWidget* window)
{
    QList<QWidget*> chain;
    for (QWidget* w = window->nextInFocusChain(); w && w != window && chain.size() < 1000; w = w->nextInFocusChain())
        if (w->window() == window && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    return chain;
}

bool hasButtons(const QList<QWidget*>& chain)
{
    return std::any_of(chain.begin(), chain.end(), [](QWidget* w) { return qobject_cast<QAbstractButton*>(w); });
}

// Does for a kept window what the window manager does for the windows it
// manages: raised when shown, focused when clicked (unless it never takes
// the focus). One with buttons (a bar, not an overlay) holds the keyboard
// only while the user works in it: the pointer leaving it, or Esc, gives the
// keyboard back to the window manager, which gives it to the window the user
// was in (the presentation). While it holds the keyboard, Tab goes through
// its buttons and on to those of the other kept windows with buttons (the
// share bar, the tool bar), also one that never takes the focus from a
// click; no button waits unseen for a key before the first Tab.
class Keeper final : public QObject {
public:
    explicit Keeper(QWidget* window) : QObject(window), window_(window)
    {
        setObjectName(QString::fromLatin1(kKeeperName));
        window->installEventFilter(this);
    }

    // (No meta-object of its own: found by its name.)
    static Keeper* of(const QWidget* window)
    {
        return window ? static_cast<Keeper*>(window->findChild<QObject*>(QString::fromLatin1(kKeeperName),
                                                                         Qt::FindDirectChildrenOnly))
                      : nullptr;
    }

    // On a change of the screens: moves with this window, or is left alone.
    QPointer<QWidget> anchor;
    bool ownerPlaces = false;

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
            return false;
        }
        if (watched != handle_)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (!(handle_->flags() & (Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)) &&
                QGuiApplication::focusWindow() != handle_)
                handle_->requestActivate();
            break;
        case QEvent::FocusIn:
            focusGained();
            break;
        case QEvent::FocusOut:
            focusLost();
            break;
        case QEvent::Leave:
            if (QGuiApplication::focusWindow() == handle_ && hasButtons(tabChain(window_)))
                giveKeyboardBackSoon();
            break;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier) &&
                hasButtons(tabChain(window_))) {
                giveKeyboardBack();
                return true;
            }
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                return tabOn(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    // Reached from another kept window by Tab: takes the keyboard (also one
    // that never takes it from a click) with `control` focused.
    void takeKeyboardFor(QWidget* control, Qt::FocusReason reason)
    {
        pendingFocus_ = control;
        pendingReason_ = reason;
        if (QWindow* handle = window_->windowHandle(); handle && (handle->flags() & Qt::WindowDoesNotAcceptFocus)) {
            handle->setFlags(handle->flags() & ~Qt::WindowDoesNotAcceptFocus);
            lentFlag_ = true;
        }
        window_->activateWindow();
    }

    void focusGained()
    {
        QPointer<Keeper> self(this);
        // After the application has focused a control of its choice.
        QTimer::singleShot(0, this, [self] {
            if (!self || QGuiApplication::focusWindow() != self->handle_)
                return;
            if (QWidget* control = self->pendingFocus_) {
                // Focused by the activation already: again, as by the key.
                if (control->hasFocus())
                    control->clearFocus();
                control->setFocus(self->pendingReason_);
            } else if (QWidget* focused = self->window_->focusWidget();
                       focused && focused != self->window_ && qobject_cast<QAbstractButton*>(focused)) {
                // Taken by the pointer or by its owner: no button waits
                // unseen for a key (Tab shows the first).
                focused->clearFocus();
            }
            self->pendingFocus_ = nullptr;
        });
    }

    void focusLost()
    {
        pendingFocus_ = nullptr;
        if (lentFlag_ && handle_) {
            handle_->setFlags(handle_->flags() | Qt::WindowDoesNotAcceptFocus);
            lentFlag_ = false;
        }
    }

    // Once the owner's own handling of the pointer is done (it may have
    // given the keyboard to another window of ours meanwhile).
    void giveKeyboardBackSoon()
    {
        QPointer<Keeper> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->giveKeyboardBack();
        });
    }

    void giveKeyboardBack()
    {
        xcb_connection_t* c = x11::applicationConnection();
        if (!c || !handle_ || x11::inputFocus(c) != std::uint32_t(handle_->winId()))
            return;
        x11::focusPointerRoot(c);
    }

    // Tab past the last button (Shift+Tab before the first) goes on to the
    // next kept window with buttons, top to bottom, left to right.
    bool tabOn(bool back)
    {
        const QList<QWidget*> chain = tabChain(window_);
        const qsizetype at = chain.indexOf(QApplication::focusWidget());
        if (!chain.isEmpty() && (at < 0 || (back ? at > 0 : at < chain.size() - 1)))
            return false;
        std::vector<QWidget*> ring;
        for (QWidget* w : QApplication::topLevelWidgets())
            if ((w == window_ || (of(w) && w->isVisible() && !(w->windowFlags() & Qt::WindowTransparentForInput))) &&
                hasButtons(tabChain(w)))
                ring.push_back(w);
        if (ring.size() < 2 || std::find(ring.begin(), ring.end(), window_) == ring.end())
            return false;
        std::sort(ring.begin(), ring.end(), [](const QWidget* a, const QWidget* b) {
            return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
        });
        const auto here = std::size_t(std::find(ring.begin(), ring.end(), window_) - ring.begin());
        QWidget* next = ring[(here + (back ? ring.size() - 1 : 1)) % ring.size()];
        const QList<QWidget*> nextChain = tabChain(next);
        of(next)->takeKeyboardFor(back ? nextChain.last() : nextChain.first(),
                                  back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }

    QWidget* window_;
    QPointer<QWindow> handle_;
    QPointer<QWidget> pendingFocus_;
    Qt::FocusReason pendingReason_ = Qt::TabFocusReason;
    // The window never takes the focus from a click: Tab lent it the focus.
    bool lentFlag_ = false;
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

// A screen as it was at the last look.
struct ScreenFrame {
    QPointer<QScreen> screen;
    QRect geometry;
    QRect available;
};

std::vector<QRect> geometries(const std::vector<ScreenFrame>& screens)
{
    std::vector<QRect> out;
    for (const ScreenFrame& s : screens)
        out.push_back(s.geometry);
    return out;
}

// The screen `window` lies most on, else the nearest; none without screens.
const ScreenFrame* screenOf(const QRect& window, const std::vector<ScreenFrame>& screens)
{
    const int nearest = nearestScreen(window, geometries(screens));
    return nearest < 0 ? nullptr : &screens[std::size_t(nearest)];
}

// One axis of a window's place on a screen that changed: centred stays
// centred (within the rounding of a centring), else it keeps its distance
// from the nearer edge.
int followAxis(int start, int length, int oldStart, int oldLength, int newStart, int newLength)
{
    const int before = start - oldStart;
    const int after = oldStart + oldLength - (start + length);
    if (std::abs(before - after) <= 2)
        return newStart + (newLength - length) / 2;
    return before <= after ? newStart + before : newStart + newLength - after - length;
}

QRect onSomeScreen(const QRect& window, const std::vector<ScreenFrame>& screens)
{
    return onAScreen(window, geometries(screens));
}

// Where `window` goes when the screens change from `before` to `after`: on
// its screen as it is now (one that went: the primary), at the same place
// and wholly on a screen. With `ownPlaceOnly` (its owner places it) only a
// window over the whole of its screen moves: over the whole of it again.
QRect followScreens(const QRect& window, const std::vector<ScreenFrame>& before,
                    const std::vector<ScreenFrame>& after, const QScreen* primary, bool ownPlaceOnly)
{
    const ScreenFrame* was = screenOf(window, before);
    const ScreenFrame* now = nullptr;
    for (const ScreenFrame& s : after)
        if (was && s.screen && s.screen == was->screen)
            now = &s;
    if (!now)
        for (const ScreenFrame& s : after)
            if (s.screen == primary)
                now = &s;
    if (was && now && window == was->geometry)
        return now->geometry;
    if (ownPlaceOnly)
        return window;
    if (!was || !now)
        return onSomeScreen(window, after);
    if (window == was->available)
        return now->available;
    const QRect from = was->geometry, to = now->geometry;
    const QRect moved(followAxis(window.x(), window.width(), from.x(), from.width(), to.x(), to.width()),
                      followAxis(window.y(), window.height(), from.y(), from.height(), to.y(), to.height()),
                      window.width(), window.height());
    return onSomeScreen(keptInside(moved, to), after);
}

std::vector<ScreenFrame> currentScreens()
{
    std::vector<ScreenFrame> out;
    for (QScreen* s : QGuiApplication::screens())
        out.push_back({s, s->geometry(), s->availableGeometry()});
    return out;
}

// Follows the screens for every kept window: each change (of a screen's
// geometry or free part, a screen added or removed, another primary) is
// looked at once the burst of them is over, against the screens as they
// were before it.
class ScreenFollower final : public QObject {
public:
    static ScreenFollower* ensure()
    {
        static QPointer<ScreenFollower> follower;
        if (!follower && qApp)
            follower = new ScreenFollower;
        return follower;
    }

private:
    ScreenFollower() : QObject(qApp), screens_(currentScreens())
    {
        pending_.setSingleShot(true);
        pending_.setInterval(0);
        connect(&pending_, &QTimer::timeout, this, [this] { follow(); });
        for (QScreen* s : QGuiApplication::screens())
            watch(s);
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
            watch(s);
            pending_.start();
        });
        connect(qApp, &QGuiApplication::screenRemoved, this, [this] { pending_.start(); });
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] { pending_.start(); });
    }

    void watch(QScreen* screen)
    {
        connect(screen, &QScreen::geometryChanged, this, [this] { pending_.start(); });
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { pending_.start(); });
    }

    void follow()
    {
        const std::vector<ScreenFrame> before = std::move(screens_);
        screens_ = currentScreens();
        if (screens_.empty())
            return;
        QScreen* primary = QGuiApplication::primaryScreen();
        std::vector<QWidget*> own, beside;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (const Keeper* keeper = Keeper::of(w))
                (keeper->anchor ? beside : own).push_back(w);
        // Those beside another window after it, by as much as it moved.
        std::map<QWidget*, QPoint> moves;
        for (QWidget* w : own) {
            const QRect from = w->geometry();
            const QRect to = followScreens(from, before, screens_, primary, Keeper::of(w)->ownerPlaces);
            moves[w] = to.topLeft() - from.topLeft();
            place(w, to);
        }
        for (QWidget* w : beside) {
            const auto moved = moves.find(Keeper::of(w)->anchor.data());
            const QRect from = w->geometry();
            place(w, moved != moves.end() ? onSomeScreen(from.translated(moved->second), screens_)
                                          : followScreens(from, before, screens_, primary, false));
        }
        if (!everyWindow)
            return;
        // The windows the window manager places, by their outer frames and
        // on the screens' free parts: one no longer wholly on a screen goes
        // back on one as a kept window does.
        std::vector<QRect> areas;
        for (const ScreenFrame& s : screens_)
            areas.push_back(s.available);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (Keeper::of(w) || !isPlacedByManager(w))
                continue;
            const QMargins frame = windowFrameMargins(w);
            const QRect outer = w->geometry().marginsAdded(frame);
            if (std::any_of(areas.begin(), areas.end(), [&](const QRect& a) { return a.contains(outer); }))
                continue;
            const QRect to = onAScreen(followScreens(outer, before, screens_, primary, false), areas);
            const QSize inner = to.marginsRemoved(frame).size();
            // A window larger than every screen is of no use: it may shrink.
            if (inner != w->size() && w->minimumSize() != w->maximumSize()) {
                w->setMinimumSize(w->minimumSize().boundedTo(inner));
                w->resize(inner);
            }
            // A managed window's place is its outer frame's.
            w->move(to.topLeft());
        }
    }

public:
    // Also the windows that are not kept (once asked: the program's start).
    bool everyWindow = false;

private:
    static bool isPlacedByManager(const QWidget* w)
    {
        const Qt::WindowType type = w->windowType();
        return w->isVisible() && !w->isMinimized() && !w->isMaximized() && !w->isFullScreen() &&
               (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool) &&
               !w->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
    }

    static void place(QWidget* window, const QRect& to)
    {
        if (to == window->geometry())
            return;
        if (to.size() != window->size()) {
            // A fixed size follows its screen's.
            if (window->minimumSize() == window->maximumSize())
                window->setFixedSize(to.size());
            window->setGeometry(to);
        } else {
            window->move(to.topLeft());
        }
    }

    std::vector<ScreenFrame> screens_;
    QTimer pending_;
};

} // namespace

namespace AboveFullScreen {

void setKept(QWidget* window, bool keep)
{
    if (!window || !window->isWindow() || isKept(window) == keep)
        return;
    if (keep) {
        ScreenFollower::ensure();
        new Keeper(window);
    } else {
        delete Keeper::of(window);
    }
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

void keepEveryWindowOnScreen()
{
    if (ScreenFollower* follower = ScreenFollower::ensure())
        follower->everyWindow = true;
}

bool isKept(const QWidget* window)
{
    return Keeper::of(window) != nullptr;
}

void keepBeside(QWidget* window, QWidget* anchor)
{
    if (Keeper* keeper = Keeper::of(window))
        keeper->anchor = anchor ? anchor->window() : nullptr;
}

void leavePlacementToOwner(QWidget* window)
{
    if (Keeper* keeper = Keeper::of(window))
        keeper->ownerPlaces = true;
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
