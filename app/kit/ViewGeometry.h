#pragma once

// Frame arithmetic and small queries on widgets, for screens laid out by hand.
// Frames are geometries in the parent widget (y grows downwards); halves round
// away from zero.

#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

class QScreen;
class QWidget;
struct QMetaObject;

// Makes `view` a child of `parent` at `index` in its stacking order (0 is the
// bottom-most); an index at or past the end puts it on top. The view is shown
// unless it was hidden on purpose.
void insertSubview(QWidget* parent, QWidget* view, int index);

// Makes `view` a child of `host` that fills it, pinned to its four edges:
// it follows every resize of the host, also one still pending.
void pinToEdges(QWidget* host, QWidget* view);

// Hit-testing of some lists lets pointer queries pass through such a view.
bool isEventLess(const QWidget* view);
void setEventLess(QWidget* view, bool eventLess);
inline bool isHoverTarget(const QWidget* view) { return isEventLess(view); }
inline void setHoverTarget(QWidget* view, bool hoverTarget) { setEventLess(view, hoverTarget); }

// What the view draws over its own rectangle; an empty pixmap when it cannot.
QPixmap snapshot(QWidget* view);

// Sums over the direct child widgets: (widths, heights), and (widths, tallest).
QSize subviewsSize(const QWidget* view);
QSize subviewsWidthSize(const QWidget* view);

// True when the view or one of its ancestors is a `cls` (or derives from it).
bool isInSuperclassView(const QWidget* view, const QMetaObject& cls);

// Horizontal centring against `reference` (the parent when null): x = addition
// + round((reference width - width) / 2), or addition alone without a
// reference; y = `y` when given, else unchanged.
void centerX(QWidget* view, QWidget* reference = nullptr, std::optional<int> y = {}, int addition = 0);
QRect centerFrameX(const QWidget* view, std::optional<int> y = {}, int addition = 0);
void centerY(QWidget* view, QWidget* reference = nullptr, std::optional<int> x = {}, int addition = 0);
QRect centerFrameY(const QWidget* view, std::optional<int> x = {}, int addition = 0);

// Centres the view in `reference` (the parent when null); at (0, 0) without one.
void center(QWidget* view, QWidget* reference = nullptr);
QPoint centerPoint(const QWidget* view);
QRect centerFrame(const QWidget* view);

// A rectangle of `size` centred in the view, or in its area inside `inset`.
QRect focus(const QWidget* view, const QSize& size);
QRect focus(const QWidget* view, const QSize& size, const QMargins& inset);

// Top-level windows. The screen that holds the centre of `window` (its own
// screen, else the primary one, when none does; null without screens), and
// that screen's available area (empty without screens).
QScreen* windowScreen(const QWidget* window);
QRect availableScreenArea(const QWidget* window);
// `frame` moved, and shrunk where it is larger, to lie inside `area`.
QRect keptInside(const QRect& frame, const QRect& area);
// The screen (of `screens`, areas in global coordinates) that `frame` lies
// most on, else the nearest; -1 without screens.
int nearestScreen(const QRect& frame, const std::vector<QRect>& screens);
// `frame` wholly on one of `screens`: as it is when one holds it, else kept
// inside the nearest (nearestScreen); as it is without screens. Every window
// of the program ends so after a change of the screens (AboveFullScreen).
QRect onAScreen(const QRect& frame, const std::vector<QRect>& screens);
// The available areas of the screens as they are now.
std::vector<QRect> availableScreenAreas();
// Where a popup (menu, picker, confirmation) of `frame` opens for the window
// whose geometry is `owner`: on each axis where it fits, inside the owner;
// in any case inside `area`, the available area of the owner's screen.
// Global coordinates; an empty owner only keeps it inside `area`.
QRect popupFrame(const QRect& frame, const QRect& owner, const QRect& area);
// The same for a popup of `window`: its geometry and its screen's area.
QRect popupFrame(const QRect& frame, const QWidget* window);
// The decoration the window manager puts round `window`; round `reference`
// while `window` has none yet (not yet shown).
QMargins windowFrameMargins(const QWidget* window, const QWidget* reference = nullptr);
// Its outer frame on the screen, decoration included, as the window manager
// has it now.
QRect windowOuterFrame(const QWidget* window);

// Whether the pointer is over this view: the widget under the pointer is the
// view itself or lies inside it (event-less widgets and list cells count as
// described in the source).
bool mouseInside(const QWidget* view);

// Shows the top-level `window` at `contentSize`, centred in the available
// geometry of its screen (else the primary screen) and moved by `offset`
// (a positive y moves it up); that size becomes its minimum unless
// `fixMinimum` is false. It is raised and activated 10 ms later. Without any
// screen nothing is shown; returns whether it was.
bool presentWindowCentred(QWidget* window, const QSize& contentSize, const QPoint& offset = {},
                          bool fixMinimum = true);

// Shows the top-level `window` and brings it to the front without taking
// the focus; later shows of it activate it as before.
void orderFrontWithoutActivating(QWidget* window);

// How a top-level window is shown: full screen, maximised or neither, and
// its frame when neither (invalid when not known).
struct WindowPlacement {
    bool fullScreen = false;
    bool maximized = false;
    QRect normal;
};
WindowPlacement placementOf(const QWidget* window);
// Shows `window` again as `placement` says (as it is, without one), in
// front and active; a frame the screens no longer hold comes back wholly on
// one of them.
void showAs(QWidget* window, const std::optional<WindowPlacement>& placement);

// Closes the window of `page` while the page still exists.
void closeViewWindow(const QPointer<QWidget>& page);

// Makes `page` the one page of `host`, whose layout holds it: the page in
// `current` leaves the layout, hides and is deleted later; `page` (null
// leaves the host empty) is parented, added and shown, and becomes `current`.
void replaceContent(QWidget* host, QPointer<QWidget>& current, QWidget* page);
