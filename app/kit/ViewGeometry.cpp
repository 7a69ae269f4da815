/*
 * Places, stacks and hit-tests widgets, and keeps top-level windows and popups on the screens. The
 * centring functions share one rounding helper and differ in whether they move the view or return
 * the frame. The screen functions build on each other: nearestScreen picks an area, keptInside
 * fits a frame into it, and onAScreen, popupFrame and showAs rely on them. Those work on plain
 * rectangles in global coordinates, so decoration has to be added before fitting and taken off
 * afterwards, as showAs does.
 */
#include "kit/ViewGeometry.h"

#include "runtime/Clock.h"
#include "x11/FrameExtents.h"
#include "x11/XcbDisplay.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr char kEventLessProperty[] = "isEventLess";

// Half of the free space, rounded half away from zero.
int geometryHalfOffset(int outer, int inner)
{
    return int(std::round((outer - inner) / 2.0));
}

// Qt keeps children in stacking order, bottom-most first, which insertSubview relies on for its
// index. Dialogs and other windows parented to the view are left out; hidden children are
// included.
QList<QWidget*> geometryChildWidgets(const QWidget* view)
{
    QList<QWidget*> result;
    for (QObject* child : view->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow())
            result.append(w);
    }
    return result;
}

} // namespace

void pinToEdges(QWidget* host, QWidget* view)
{
    if (!host || !view)
        return;
    auto* layout = qobject_cast<QVBoxLayout*>(host->layout());
    if (!layout) {
        // Qt refuses a second layout on a widget that has one, so a layout of another kind has to
        // go first; its widgets survive. An existing QVBoxLayout is reused with the margins and
        // spacing it has.
        delete host->layout();
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(view);
    // The layout places the view only when it is next activated; this gives it the host's size
    // right away.
    view->setGeometry(host->rect());
}

void insertSubview(QWidget* parent, QWidget* view, int index)
{
    if (!parent || !view)
        return;
    // Must be read before setParent(), which hides a visible widget when it changes the parent;
    // afterwards the two cases could not be told apart.
    const bool hiddenOnPurpose = view->testAttribute(Qt::WA_WState_ExplicitShowHide) && view->isHidden();
    view->setParent(parent);
    auto siblings = geometryChildWidgets(parent);
    // The index counts the other children only. With A and B beside the view, index 1 puts it
    // under B, giving A, view, B; index 2 or a negative one raises it to the top.
    siblings.removeAll(view);
    if (index >= 0 && index < siblings.size())
        view->stackUnder(siblings.at(index));
    else
        view->raise();
    if (!hiddenOnPurpose)
        view->show();
}

bool isEventLess(const QWidget* view)
{
    return view && view->property(kEventLessProperty).toBool();
}

void setEventLess(QWidget* view, bool eventLess)
{
    if (view)
        view->setProperty(kEventLessProperty, eventLess);
}

QPixmap snapshot(QWidget* view)
{
    if (!view || view->size().isEmpty())
        return {};
    return view->grab();
}

// Both axes are added up: children of 10x20 and 30x5 give 40x25, where subviewsWidthSize gives
// 40x20. Hidden children count in both, and the view must not be null.
QSize subviewsSize(const QWidget* view)
{
    QSize total(0, 0);
    for (const QWidget* w : geometryChildWidgets(view))
        total += w->size();
    return total;
}

QSize subviewsWidthSize(const QWidget* view)
{
    int width = 0;
    int height = 0;
    for (const QWidget* w : geometryChildWidgets(view)) {
        width += w->width();
        height = std::max(height, w->height());
    }
    return {width, height};
}

bool isInSuperclassView(const QWidget* view, const QMetaObject& cls)
{
    // The walk does not stop at a window: a dialog's Qt parent and that one's ancestors are tested
    // too.
    for (const QWidget* w = view; w; w = w->parentWidget())
        if (w->metaObject()->inherits(&cls))
            return true;
    return false;
}

QRect centerFrameX(const QWidget* view, std::optional<int> y, int addition)
{
    const QWidget* ref = view->parentWidget();
    const int offset = ref ? geometryHalfOffset(ref->width(), view->width()) : 0;
    return {QPoint(addition + offset, y.value_or(view->y())), view->size()};
}

// Only the size of the reference is used, not its position, so the result is right in the parent's
// coordinates when the reference starts at the parent's origin.
void centerX(QWidget* view, QWidget* reference, std::optional<int> y, int addition)
{
    const QWidget* ref = reference ? reference : view->parentWidget();
    const int offset = ref ? geometryHalfOffset(ref->width(), view->width()) : 0;
    view->move(addition + offset, y.value_or(view->y()));
}

QRect centerFrameY(const QWidget* view, std::optional<int> x, int addition)
{
    const QWidget* ref = view->parentWidget();
    const int offset = ref ? geometryHalfOffset(ref->height(), view->height()) : 0;
    return {QPoint(x.value_or(view->x()), addition + offset), view->size()};
}

void centerY(QWidget* view, QWidget* reference, std::optional<int> x, int addition)
{
    const QWidget* ref = reference ? reference : view->parentWidget();
    const int offset = ref ? geometryHalfOffset(ref->height(), view->height()) : 0;
    view->move(x.value_or(view->x()), addition + offset);
}

void center(QWidget* view, QWidget* reference)
{
    const QWidget* ref = reference ? reference : view->parentWidget();
    if (!ref) {
        view->move(0, 0);
        return;
    }
    view->move(geometryHalfOffset(ref->width(), view->width()), geometryHalfOffset(ref->height(), view->height()));
}

QPoint centerPoint(const QWidget* view)
{
    const QWidget* ref = view->parentWidget();
    if (!ref)
        return {0, 0};
    return {geometryHalfOffset(ref->width(), view->width()), geometryHalfOffset(ref->height(), view->height())};
}

QRect centerFrame(const QWidget* view)
{
    return {centerPoint(view), view->size()};
}

QRect focus(const QWidget* view, const QSize& size)
{
    return {geometryHalfOffset(view->width(), size.width()), geometryHalfOffset(view->height(), size.height()),
            size.width(), size.height()};
}

QRect focus(const QWidget* view, const QSize& size, const QMargins& inset)
{
    // Equals left + (width - left - right - size) / 2, rounded once. In a view 200 wide with a
    // left inset of 20, a size of 50 lands at (200 - 50 + 20) / 2 = 85.
    const int x = int(std::round((view->width() - size.width() + inset.left() - inset.right()) / 2.0));
    const int y = int(std::round((view->height() - size.height() + inset.top() - inset.bottom()) / 2.0));
    return {x, y, size.width(), size.height()};
}

bool mouseInside(const QWidget* view)
{
    if (!view || !view->window() || !view->isVisible())
        return false;
    const QWidget* window = view->window();
    const QPoint global = QCursor::pos();
    const bool inBounds = view->rect().contains(view->mapFromGlobal(global));

    const QPoint inWindow = window->mapFromGlobal(global);
    const QWidget* hit = window->childAt(inWindow);
    // childAt() returns null over the window's own bare area, so the window itself counts as hit
    // there; outside the window nothing is.
    if (!hit && window->rect().contains(inWindow))
        hit = window;
    if (!hit)
        return false;

    // An event-less widget on top does not block the view below it: the view's own rectangle then
    // decides alone.
    if (hit == view || isEventLess(hit))
        return inBounds;

    // Over an item view: the cell widget of the row under the pointer decides.
    const QAbstractItemView* list = qobject_cast<const QAbstractItemView*>(hit);
    // What childAt() finds over a list is usually its viewport, whose parent is the list.
    if (!list && hit->parentWidget())
        list = qobject_cast<const QAbstractItemView*>(hit->parentWidget());
    if (list && (hit == list || hit == list->viewport())) {
        const QPoint inViewport = list->viewport()->mapFromGlobal(global);
        const QModelIndex index = list->indexAt(inViewport);
        if (!index.isValid())
            return false;
        const QWidget* cell = list->indexWidget(index);
        if (!cell)
            return false;
        const QPoint inCell = cell->mapFromGlobal(global);
        const QWidget* cellHit = cell->childAt(inCell);
        if (!cellHit && cell->rect().contains(inCell))
            cellHit = cell;
        // Here the match is exact, unlike the ancestor walk below: the view must be the deepest
        // widget of the cell under the pointer, or the cell itself where no child lies there.
        return cellHit == view;
    }

    // The pointer is over something nested in the view, such as a label on a button, when the view
    // is among the ancestors of the hit widget.
    for (const QWidget* w = hit->parentWidget(); w; w = w->parentWidget())
        if (w == view)
            return inBounds;
    return false;
}

bool presentWindowCentred(QWidget* window, const QSize& contentSize, const QPoint& offset, bool fixMinimum)
{
    if (!window)
        return false;
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect visible = screen->availableGeometry();
    // In an area of 1920x1040 at (0, 0), a content of 400x300 with offset (0, 50) goes to x = 760
    // and y = 370 - 50 = 320.
    const int x = visible.x() + (visible.width() - contentSize.width()) / 2 + offset.x();
    // Up on screen is a smaller y here.
    const int y = visible.y() + (visible.height() - contentSize.height()) / 2 - offset.y();
    window->resize(contentSize);
    window->move(x, y);
    if (fixMinimum)
        window->setMinimumSize(contentSize);
    window->show();
    // The window may be closed and destroyed within the 10 ms, so the callback holds it weakly.
    QPointer<QWidget> weak(window);
    rt::after(rt::Millis(10), window, [weak] {
        if (!weak)
            return;
        weak->raise();
        weak->activateWindow();
    });
    return true;
}

void closeViewWindow(const QPointer<QWidget>& page)
{
    if (page)
        page->window()->close();
}

void replaceContent(QWidget* host, QPointer<QWidget>& current, QWidget* page)
{
    // Without this test, passing the page already shown would schedule it for deletion and then
    // show it again.
    if (!host || current == page)
        return;
    if (current) {
        if (host->layout())
            host->layout()->removeWidget(current);
        current->hide();
        // Deferred deletion lets a handler of the old page that asked for the change return before
        // the page is destroyed.
        current->deleteLater();
    }
    // The old page still exists at this point, so the pointer would not clear itself; a null page
    // has to be stored as well.
    current = page;
    if (page) {
        page->setParent(host);
        if (host->layout())
            host->layout()->addWidget(page);
        page->show();
    }
}

QScreen* windowScreen(const QWidget* window)
{
    // screenAt() finds nothing when the centre lies off every screen, for instance on a window
    // dragged mostly outside; the fallbacks cover that.
    QScreen* screen = window ? QGuiApplication::screenAt(window->frameGeometry().center()) : nullptr;
    if (!screen && window)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen;
}

QRect availableScreenArea(const QWidget* window)
{
    QScreen* screen = windowScreen(window);
    return screen ? screen->availableGeometry() : QRect();
}

void orderFrontWithoutActivating(QWidget* window)
{
    if (!window)
        return;
    // A window that already carried the attribute keeps it; only one set here for this show is
    // taken back.
    const bool kept = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    window->raise();
    if (kept)
        return;
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    // The native window keeps the request of the show as a property of its own.
    if (QWindow* handle = window->windowHandle())
        handle->setProperty("_q_showWithoutActivating", QVariant());
}

WindowPlacement placementOf(const QWidget* window)
{
    if (!window)
        return {};
    return {window->isFullScreen(), window->isMaximized(), window->normalGeometry()};
}

void showAs(QWidget* window, const std::optional<WindowPlacement>& placement)
{
    if (!window)
        return;
    if (!placement) {
        window->show();
    } else {
        // The frame first: a full-screen or maximised window fills the
        // screen it lies on, and goes back to that frame when the user
        // leaves the state.
        if (placement->normal.isValid() && !window->isFullScreen() && !window->isMaximized()) {
            // The screens may have changed while it was hidden.
            const QRect outer = window->frameGeometry(), inner = window->geometry();
            const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                                 outer.bottom() - inner.bottom());
            // The fit is made with the decoration on, so the title bar stays reachable. With a top
            // border of 30 and an area 1040 high, content at y = 1000 and 600 high has an outer
            // frame of 970 to 1600; it moves up to 410 and the content lands at 440.
            QRect to = onAScreen(placement->normal.marginsAdded(frame), availableScreenAreas()).marginsRemoved(frame);
            if (placement->fullScreen || placement->maximized) {
                // Only the screen it lies on counts: its frame stays for a restore.
                to.setSize(placement->normal.size());
            } else if (to.size() != placement->normal.size() && window->minimumSize() != window->maximumSize()) {
                // A window larger than its screen is of no use: it may shrink.
                window->setMinimumSize(window->minimumSize().boundedTo(to.size()));
            }
            window->setGeometry(to);
        }
        if (placement->fullScreen)
            window->showFullScreen();
        else if (placement->maximized)
            window->showMaximized();
        else
            window->showNormal();
    }
    window->raise();
    window->activateWindow();
}

QRect keptInside(const QRect& frame, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    // Shrinking comes first: it guarantees that the upper bounds below are not less than the lower
    // ones, which std::clamp requires.
    QRect r(frame.topLeft(), frame.size().boundedTo(area.size()));
    // QRect::right() is left + width - 1, hence the + 1. In an area of 1000x800 at (0, 0), a frame
    // of 300x200 at (900, -20) ends at (700, 0).
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
    return r;
}

int nearestScreen(const QRect& frame, const std::vector<QRect>& screens)
{
    // The area is computed in 64 bits, so large rectangles cannot overflow an int.
    const auto overlap = [](const QRect& a, const QRect& b) {
        const QRect common = a.intersected(b);
        return common.isEmpty() ? qint64(0) : qint64(common.width()) * common.height();
    };
    // Adds the horizontal and vertical gaps; an axis on which the two overlap contributes 0.
    const auto distance = [](const QRect& window, const QRect& screen) {
        const int dx = std::max({0, screen.left() - window.right(), window.left() - screen.right()});
        const int dy = std::max({0, screen.top() - window.bottom(), window.top() - screen.bottom()});
        return dx + dy;
    };
    int best = -1;
    for (int i = 0; i < int(screens.size()); ++i) {
        if (best < 0) {
            best = i;
            continue;
        }
        const qint64 here = overlap(frame, screens[std::size_t(i)]), there = overlap(frame, screens[std::size_t(best)]);
        // Any overlap beats none, and distance is compared only while neither screen overlaps the
        // frame. On a tie the earlier screen stays, so the order of the list matters.
        if (here > there ||
            (here == 0 && there == 0 && distance(frame, screens[std::size_t(i)]) < distance(frame, screens[std::size_t(best)])))
            best = i;
    }
    return best;
}

QRect onAScreen(const QRect& frame, const std::vector<QRect>& screens)
{
    // A frame that straddles two screens is held by neither, so it is moved wholly onto the one
    // with the larger share.
    if (std::any_of(screens.begin(), screens.end(), [&](const QRect& s) { return s.contains(frame); }))
        return frame;
    const int nearest = nearestScreen(frame, screens);
    return nearest < 0 ? frame : keptInside(frame, screens[std::size_t(nearest)]);
}

std::vector<QRect> availableScreenAreas()
{
    std::vector<QRect> out;
    for (QScreen* s : QGuiApplication::screens())
        out.push_back(s->availableGeometry());
    return out;
}

QRect popupFrame(const QRect& frame, const QRect& owner, const QRect& area)
{
    QRect r = frame;
    if (!owner.isEmpty()) {
        // Each axis is handled alone, and the screen area comes last so that it wins. For an owner
        // of 400x300 at (100, 100), a popup of 200x500 at (450, 150) moves left to 300 and, too
        // tall for the owner, keeps its top; an area 600 high then lifts it to 100.
        if (r.width() <= owner.width())
            r.moveLeft(std::clamp(r.left(), owner.left(), owner.right() + 1 - r.width()));
        if (r.height() <= owner.height())
            r.moveTop(std::clamp(r.top(), owner.top(), owner.bottom() + 1 - r.height()));
    }
    return keptInside(r, area);
}

QRect popupFrame(const QRect& frame, const QWidget* window)
{
    return popupFrame(frame, window ? window->geometry() : QRect(), availableScreenArea(window));
}

QMargins windowFrameMargins(const QWidget* window, const QWidget* reference)
{
    const auto margins = [](const QWidget* w) {
        const QRect outer = w->frameGeometry();
        const QRect inner = w->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    };
    // Qt reads the frame once per configure of the window: the frame a
    // window manager changes afterwards (borders back on a restore) stays
    // stale in frameGeometry() until the window next moves.
    const auto current = [&margins](const QWidget* w) {
        // Only a top-level window has a frame to ask for; when no extents come back, Qt's own
        // difference of frame and geometry serves.
        if (w->isWindow())
            if (const auto e = x11::frameExtents(x11::applicationConnection(), std::uint32_t(w->winId())))
                return QMargins(e->left, e->top, e->right, e->bottom);
        return margins(w);
    };
    // winId() creates the native window when there is none, so an uncreated or hidden window is
    // not asked; the visible reference stands in, else the margins are zero.
    if (window && window->testAttribute(Qt::WA_WState_Created) && window->isVisible())
        return current(window);
    return reference && reference->isVisible() ? current(reference) : QMargins();
}

QRect windowOuterFrame(const QWidget* window)
{
    if (!window)
        return {};
    // No reference is passed, so a window not yet shown yields its bare geometry.
    return window->geometry().marginsAdded(windowFrameMargins(window));
}
