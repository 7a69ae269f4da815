/*
 * Works out which part of an overlay is covered, hides that part of its shape, and gives the rest
 * to the pointer catcher while the user draws. Show, hide and a change of drawing mode refresh at
 * once; moves, resizes and stacking changes go through a short timer. The stacking watch and the
 * catcher use root pixels while the shape uses overlay coordinates, and refresh converts between
 * them. Caught pointer input comes back through deliver, which sends it to the target as Qt mouse
 * events.
 */
#include "meeting_window/OverlayGuard.h"

#include "kit/DrawnShape.h"
#include "x11/InputCatcher.h"
#include "x11/StackingWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

// X state bits.
constexpr unsigned kShift = 1u << 0;
constexpr unsigned kControl = 1u << 2;
constexpr unsigned kAlt = 1u << 3;
constexpr unsigned kButton1 = 1u << 8;
constexpr unsigned kButton2 = 1u << 9;
constexpr unsigned kButton3 = 1u << 10;

Qt::MouseButton qtButton(int button)
{
    switch (button) {
    case 1:
        return Qt::LeftButton;
    case 2:
        return Qt::MiddleButton;
    case 3:
        return Qt::RightButton;
    default:
        return Qt::NoButton;
    }
}

Qt::MouseButtons qtButtons(unsigned state)
{
    Qt::MouseButtons buttons;
    if (state & kButton1)
        buttons |= Qt::LeftButton;
    if (state & kButton2)
        buttons |= Qt::MiddleButton;
    if (state & kButton3)
        buttons |= Qt::RightButton;
    return buttons;
}

Qt::KeyboardModifiers qtModifiers(unsigned state)
{
    Qt::KeyboardModifiers modifiers;
    if (state & kShift)
        modifiers |= Qt::ShiftModifier;
    if (state & kControl)
        modifiers |= Qt::ControlModifier;
    if (state & kAlt)
        modifiers |= Qt::AltModifier;
    return modifiers;
}

QRegion scaledRegion(const QRegion& region, qreal factor)
{
    if (factor == 1.0)
        return region;
    // Edges are rounded outwards so that scaling never uncovers a strip: at factor 0.5, pixels 3
    // to 5 span 1.5 to 3 and become pixels 1 to 2.
    QRegion out;
    for (const QRect& r : region)
        out += QRect(QPoint(int(std::floor(r.x() * factor)), int(std::floor(r.y() * factor))),
                     QPoint(int(std::ceil((r.right() + 1) * factor)) - 1, int(std::ceil((r.bottom() + 1) * factor)) - 1));
    return out;
}

} // namespace

OverlayGuard::OverlayGuard(QWidget* overlay, QWidget* meetingWindow, QWidget* target)
    : OverlayGuard(overlay, meetingWindow, target, new DrawnShape(overlay, overlay), false)
{
}

OverlayGuard::OverlayGuard(QWidget* overlay, DrawnShape* shape) : OverlayGuard(overlay, nullptr, nullptr, shape, true)
{
}

OverlayGuard::OverlayGuard(QWidget* overlay, QWidget* meetingWindow, QWidget* target, DrawnShape* shape,
                           bool ownShare)
    : QObject(overlay), overlay_(overlay), meeting_(meetingWindow), ownShare_(ownShare), target_(target),
      shape_(shape)
{
    // Each further change restarts the 30 ms wait, so a burst of moves or restacking ends in one
    // refresh.
    settle_.setSingleShot(true);
    settle_.setInterval(30);
    connect(&settle_, &QTimer::timeout, this, [this] { refresh(); });
    // On other platforms both helpers stay null, as they may here if create fails. Cover is then
    // empty without the watch, and no pointer is taken without the catcher.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        watch_ = x11::StackingWatch::create();
        if (watch_)
            watch_->onChange = [this] { settle_.start(); };
        catcher_ = x11::InputCatcher::create();
        if (catcher_)
            catcher_->onPointer = [this](const x11::InputCatcher::Pointer& p) {
                deliver(int(p.kind), p.rootX, p.rootY, p.button, p.state);
            };
    }
    overlay_->installEventFilter(this);
}

// Defined here because the unique_ptr members need the complete x11 types, which the header only
// declares.
OverlayGuard::~OverlayGuard() = default;

OverlayGuard* OverlayGuard::of(const QWidget* overlay)
{
    // Works because the constructor makes the guard a direct child of its overlay; guards of
    // nested widgets are not picked up.
    return overlay ? overlay->findChild<OverlayGuard*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void OverlayGuard::setTarget(QWidget* target)
{
    target_ = target;
}

void OverlayGuard::setDrawing(bool drawing)
{
    if (drawing_ == drawing)
        return;
    drawing_ = drawing;
    refresh();
}

QRegion OverlayGuard::shown() const
{
    return shape_->region();
}

QRegion OverlayGuard::catching() const
{
    return catcher_ ? catcher_->region() : QRegion();
}

bool OverlayGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == overlay_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
            refresh();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            settle_.start();
            break;
        default:
            break;
        }
    }
    // The filter only observes; the overlay still handles its events itself.
    return false;
}

void OverlayGuard::refresh()
{
    // This pass reads the current state, so a pending delayed one is no longer needed.
    settle_.stop();
    const qreal ratio = overlay_->devicePixelRatioF();
    // The overlay's rectangle in root pixels: at ratio 2, position (100, 50) and size 400 x 300
    // become (200, 100) and 800 x 600.
    const QRect native(QPoint(int(std::lround(overlay_->x() * ratio)), int(std::lround(overlay_->y() * ratio))),
                       overlay_->size() * ratio);
    const QRegion cover = coverInFront() & native;
    // Moved to the overlay's own origin before scaling down, since the shape and covered() use
    // overlay coordinates.
    covered_ = scaledRegion(cover.translated(-native.topLeft()), 1.0 / ratio);
    shape_->setHidden(covered_);
    if (!catcher_)
        return;
    // Over a watched share the catcher must let go when the meeting window is hidden, minimised or
    // deleted, even if the overlay is still visible.
    const bool shown =
        overlay_->isVisible() && (ownShare_ || (meeting_ && meeting_->isVisible() && !meeting_->isMinimized()));
    catcher_->take(drawing_ && shown ? QRegion(native) - cover : QRegion());
}

QRegion OverlayGuard::coverInFront() const
{
    const std::uint32_t self = DrawnShape::nativeId(overlay_);
    if (!watch_ || !self)
        return {};
    // The overlay and its catcher must not count as windows in front, or they would cover the
    // overlay themselves.
    std::vector<std::uint32_t> ignored{self};
    if (catcher_)
        ignored.push_back(catcher_->window());
    if (!ownShare_) {
        const std::uint32_t meeting = DrawnShape::nativeId(meeting_);
        return meeting ? watch_->coverAbove(meeting, ignored) : QRegion();
    }
    // Our own windows stay usable wherever they are stacked; those that let
    // the pointer through (the share's border) cover nothing.
    std::vector<std::uint32_t> own;
    // handle() is tested before winId(), because winId() would create a native window for one that
    // has none yet.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->handle() && window->winId() != self &&
            !(window->flags() & Qt::WindowTransparentForInput))
            own.push_back(std::uint32_t(window->winId()));
    return watch_->coverAbove(self, ignored) + watch_->areaOf(own);
}

void OverlayGuard::deliver(int kind, int rootX, int rootY, int button, unsigned state)
{
    QWidget* target = target_;
    if (!target)
        return;
    using Kind = x11::InputCatcher::Pointer::Kind;
    const qreal ratio = overlay_->devicePixelRatioF();
    const QPointF global(rootX / ratio, rootY / ratio);
    const QPointF local = target->mapFromGlobal(global);
    // X reports the buttons as they were before the event, whereas Qt expects the state after it.
    // A left press arrives with no button set and must add Left; its release arrives with Left set
    // and must remove it.
    const Qt::MouseButtons before = qtButtons(state);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton changed = Qt::NoButton;
    Qt::MouseButtons after = before;
    if (Kind(kind) != Kind::Move) {
        changed = qtButton(button);
        // Wheel clicks (buttons 4 to 7) are not the pen's.
        if (changed == Qt::NoButton)
            return;
        type = Kind(kind) == Kind::Press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease;
        after = type == QEvent::MouseButtonPress ? before | changed : before & ~changed;
    }
    QMouseEvent event(type, local, global, changed, after, qtModifiers(state));
    // Delivered synchronously, so the event can live on the stack.
    QCoreApplication::sendEvent(target, &event);
}
