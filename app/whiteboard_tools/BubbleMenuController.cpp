/*
 * Shows one popup at a time beside an anchor widget and closes it when the user presses elsewhere.
 * Its whole state sits in a single static record that the free functions and the static methods
 * share. A call to show first dismisses what is there, stores view, panel and callbacks, starts a
 * local and a global press monitor, then places the window. Both monitor paths end in
 * dismiss(true), which tears everything down before it runs the close handler.
 */
#include "whiteboard_tools/BubbleMenuController.h"

#include "kit/AboveFullScreen.h"
#include "kit/EventMonitor.h"
#include "x11/GlobalPointerMonitor.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWindow>

namespace {

// The object pointers are guarded: each turns null by itself if its object is deleted elsewhere. A
// set window is what the other functions take as "a bubble exists".
struct BubbleState {
    QPointer<ToolBubbleView> window;
    QPointer<QWidget> content;
    std::function<void()> closeHandler;
    BubbleMenuController::OutsideClickFilter filter;
    QPointer<EventMonitor> localMonitor;
    QPointer<QObject> globalMonitor;
};

BubbleState& bubbleState()
{
    static BubbleState state;
    return state;
}

// Tests the whole rectangle of the view, so a press in the clear strip beside the arrow still
// counts as inside. False when there is no bubble.
bool outsideBubble(const QPoint& globalPosition)
{
    const BubbleState& state = bubbleState();
    return state.window && !state.window->frameGeometry().contains(globalPosition);
}

// Presses sent to this application: passed on; one outside the bubble that
// the filter does not keep closes it.
bool localPress(QWindow* window, QEvent* event)
{
    BubbleState& state = bubbleState();
    if (!state.window || window == state.window->windowHandle())
        return true;
    // The cast relies on the monitor's mask, which asks for mouse presses only.
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton && press->button() != Qt::RightButton)
        return true;
    // The filter is asked before the position is looked at, so it also hears of a press in another
    // window that lies under the bubble's rectangle.
    if (state.filter && state.filter(window))
        return true;
    if (outsideBubble(press->globalPosition().toPoint()))
        BubbleMenuController::dismiss(true);
    return true;
}

// A press in another application closes the bubble; the filter then only
// hears of it (its answer cannot keep the bubble).
void globalPress(const QPoint& globalPosition, bool knownPosition)
{
    BubbleState& state = bubbleState();
    // With an unknown position the press counts as outside, whatever the point says.
    if (!state.window || (knownPosition && !outsideBubble(globalPosition)))
        return;
    // Copied first, because dismiss clears the stored filter; the copy is called once the bubble
    // is gone.
    auto filter = state.filter;
    BubbleMenuController::dismiss(true);
    if (filter)
        filter(nullptr);
}

// Compares top-levels as the monitor resolves them, since an X window manager may put a window
// inside a frame of its own and winId alone would then not match. Presses in our own windows are
// left to localPress, where the filter can still keep the bubble.
bool pressInOwnWindow(const x11::GlobalPointerMonitor& monitor, std::uint32_t topLevel)
{
    if (!topLevel)
        return false;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && monitor.topLevelOf(std::uint32_t(window->winId())) == topLevel)
            return true;
    return false;
}

// Returns a monitor without a parent; the caller owns it and gives it up through removeMonitor.
QObject* makeGlobalMonitor()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto monitor = x11::GlobalPointerMonitor::create()) {
            // The callback is held by the monitor it points to, so a plain pointer lasts long
            // enough and makes no ownership cycle.
            x11::GlobalPointerMonitor* raw = monitor.get();
            raw->onPress = [raw](const x11::GlobalPointerMonitor::Press& press) {
                    // X numbers the left button 1 and the right button 3.
                    if ((press.button == 1 || press.button == 3) && !pressInOwnWindow(*raw, press.topLevel))
                        globalPress(press.rootPosition, true);
                };
            return monitor.release();
        }
    }
    // Without XInput 2: leaving the application stands for a press elsewhere.
    auto* monitor = new EventMonitor(EventMonitor::MonitorType::global, EventMonitor::mouseDownMask(),
                                     [] { globalPress(QPoint(), false); }, nullptr);
    monitor->start();
    return monitor;
}

void removeMonitor(QPointer<QObject>& monitor)
{
    // Only an EventMonitor has to be stopped; for the X monitor the cast gives null and it is just
    // deleted.
    if (auto* events = qobject_cast<EventMonitor*>(monitor.data()))
        events->stop();
    // The monitors may be inside their own handler here.
    if (monitor)
        monitor->deleteLater();
    // deleteLater keeps the object alive until the event loop runs, so the guarded pointer would
    // not clear itself yet and a second dismiss would find it again.
    monitor = nullptr;
}

} // namespace

ToolBubbleView::ToolBubbleView(const QSize& size, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(size);
}

// For a panel of 100 × 60 the view is 120 × 96 and the body 96 - 10 - 8 = 78 high. Pointing up,
// the body spans 0 to 78 and the tip is at 88; pointing down, the tip is at 8 and the body spans
// 18 to 96.
QPainterPath ToolBubbleView::shape() const
{
    const qreal w = width();
    const qreal bodyHeight = height() - arrowHeight - spacing;
    const bool up = arrowDirection == ArrowDirection::up;
    // Top-left coordinates: above the anchor the arrow hangs under the body.
    const qreal bodyTop = up ? 0 : arrowHeight + spacing;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, bodyTop, w, bodyHeight), radius, radius);
    const qreal mid = w / 2;
    const qreal base = up ? bodyHeight : bodyTop;
    const qreal tip = up ? bodyHeight + arrowHeight : spacing;
    QPainterPath arrow;
    arrow.moveTo(mid - arrowWidth / 2.0, base);
    arrow.lineTo(mid, tip);
    arrow.lineTo(mid + arrowWidth / 2.0, base);
    arrow.closeSubpath();
    // Uniting the two leaves one outline, so no line is drawn between body and arrow.
    return path.united(arrow);
}

void ToolBubbleView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = shape();
    painter.fillPath(path, Qt::white);
    // The outline a window shadow would give.
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    painter.drawPath(path);
}

void ToolBubbleView::enterEvent(QEnterEvent* event)
{
    if (mouseEnterHandler)
        mouseEnterHandler(event);
    QWidget::enterEvent(event);
}

void ToolBubbleView::leaveEvent(QEvent* event)
{
    if (mouseExitHandler)
        mouseExitHandler(event);
    QWidget::leaveEvent(event);
}

QSize BubbleMenuController::bubbleSize(const QSize& content)
{
    return {content.width() + 20, content.height() + 36};
}

// Example: an anchor at (100, 50) of 40 × 40 and a bubble of 120 × 96 give x = 100 + 20 - 60 = 60.
// Above would be 50 - 8 - 96 = -54, past a frame top of 0, so the bubble goes below at y = 50 + 40
// + 8 = 98.
BubbleMenuController::Placement BubbleMenuController::place(const QRect& anchor, const QSize& bubble,
                                                            const QRect& visibleFrame)
{
    const int x = anchor.x() + anchor.width() / 2 - bubble.width() / 2;
    const int above = anchor.y() - ToolBubbleView::spacing - bubble.height();
    if (above < visibleFrame.y())
        return {QPoint(x, anchor.y() + anchor.height() + ToolBubbleView::spacing),
                ToolBubbleView::ArrowDirection::down};
    return {QPoint(x, above), ToolBubbleView::ArrowDirection::up};
}

// Both origins leave 10 at the sides. Pointing up, the panel starts 8 into the body; pointing
// down, 28 is the 18 of gap and arrow plus 10.
QPoint BubbleMenuController::contentOrigin(ToolBubbleView::ArrowDirection direction)
{
    return direction == ToolBubbleView::ArrowDirection::up ? QPoint(10, 8) : QPoint(10, 28);
}

void BubbleMenuController::show(QWidget* anchor, QWidget* content, std::function<void(QEvent*)> mouseEnterHandler,
                                std::function<void(QEvent*)> mouseExitHandler, std::function<void()> closeHandler,
                                OutsideClickFilter outsideClickFilter)
{
    // Must come before the new state is stored, since dismiss clears the same record. It also
    // detaches a panel that is being shown again from the old view.
    dismiss(false);
    if (!content)
        return;
    auto* view = new ToolBubbleView(bubbleSize(content->size()));
    view->mouseEnterHandler = std::move(mouseEnterHandler);
    view->mouseExitHandler = std::move(mouseExitHandler);
    BubbleState& state = bubbleState();
    state.window = view;
    state.content = content;
    state.closeHandler = std::move(closeHandler);
    state.filter = std::move(outsideClickFilter);

    state.globalMonitor = makeGlobalMonitor();
    auto* local = new EventMonitor(EventMonitor::MonitorType::local, EventMonitor::mouseDownMask(), nullptr,
                                   &localPress);
    local->start();
    state.localMonitor = local;

    QWidget* anchorWindow = anchor ? anchor->window() : nullptr;
    if (!anchorWindow || !anchorWindow->isVisible() || !anchorWindow->windowHandle()
        || !anchorWindow->windowHandle()->screen())
        return;
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QRect visible = anchorWindow->windowHandle()->screen()->availableGeometry();
    const Placement placement = place(anchorRect, view->size(), visible);
    view->arrowDirection = placement.direction;
    content->setParent(view);
    content->move(contentOrigin(placement.direction));
    // setParent hides a widget, so the panel needs its own show.
    content->show();
    // shape() depends on arrowDirection, so the mask is made after the direction is set.
    view->setMask(QRegion(view->shape().toFillPolygon().toPolygon()));
    view->move(placement.origin);
    // With a tool bar kept above a full-screen window.
    AboveFullScreen::setKept(view, AboveFullScreen::isKept(anchorWindow));
    AboveFullScreen::keepBeside(view, anchorWindow);
    // Forces the native window into being; before that windowHandle() is null and no transient
    // parent could be set ahead of show.
    view->winId();
    view->windowHandle()->setTransientParent(anchorWindow->windowHandle());
    view->show();
    view->raise();
}

void BubbleMenuController::dismiss(bool notify)
{
    BubbleState& state = bubbleState();
    if (state.localMonitor) {
        state.localMonitor->stop();
        state.localMonitor->deleteLater();
        state.localMonitor = nullptr;
    }
    removeMonitor(state.globalMonitor);
    if (state.window) {
        ToolBubbleView* view = state.window;
        // Cleared before the delete, so bubbleWindow() gives nothing while the view is being
        // destroyed.
        state.window = nullptr;
        // The panel belongs to the tool bar and outlives the bubble.
        if (state.content && state.content->parentWidget() == view) {
            state.content->hide();
            // Deleting the view would delete its children with it. A panel that has moved to
            // another parent meanwhile is left alone.
            state.content->setParent(nullptr);
        }
        delete view;
    }
    state.content = nullptr;
    state.filter = nullptr;
    // Taken out of the record and run last, so the handler may itself call show, which stores a
    // new handler, and a nested dismiss cannot run this one twice.
    auto handler = std::move(state.closeHandler);
    state.closeHandler = nullptr;
    if (notify && handler)
        handler();
}

QWidget* BubbleMenuController::bubbleWindow()
{
    return bubbleState().window;
}

ToolBubbleView* BubbleMenuController::bubbleView()
{
    return bubbleState().window;
}
