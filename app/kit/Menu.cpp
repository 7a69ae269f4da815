/*
 * Shows a list of items in a window of its own next to a target widget. show keeps the anchor
 * widgets and open builds the window, has place compute its frame and starts the watches that
 * notice clicks, Escape and lost focus. Those watches and a selection lead to dismiss, which
 * closes the sub-menus, tells the owner and ends in closeWindow, at once or after a fade. window_
 * is set while the window exists, closing_ while it fades out. The content reports selection and
 * hovering back through its delegate, and hovering opens and closes sub-menus, which are menus
 * themselves.
 */
#include "kit/Menu.h"

#include "kit/Control.h"
#include "kit/EventMonitor.h"
#include "kit/MenuElement.h"
#include "kit/MenuConfiguration.h"
#include "kit/ScrollView.h"
#include "kit/ViewGeometry.h"
#include "kit/Window.h"
#include "kit/WindowFade.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>

namespace {

constexpr rt::Millis kSubMenuHoverDelay{100};

} // namespace

// Works on its input alone, in global coordinates with y growing downwards, so it can be checked
// without a window. A content offset, measured from the screen, takes the place of the target's
// edge on its axis; the x offset for presenting is added in either case.
QRectF placeMenu(const MenuPlacementInput& in)
{
    // Distance from the target's near edge. With a target from 300 to 330, an offset of 4 and
    // appearsBelowSender, d is 34: a bottom menu starts at 334, and a top menu 200 high starts at
    // 330 - 34 - 200 = 96 and so ends at 296, 4 above the target.
    const qreal d = (in.appearsBelowSender ? in.target.height() : 0) + in.presentingOffset;
    // Even a menu without rows is one row high.
    const qreal h = std::max(in.window.height(), in.menuItemHeight);
    const qreal w = in.contentWidth.value_or(in.target.width());
    const bool left = in.position == Position::leftBottom || in.position == Position::leftTop;
    const bool bottom = in.position == Position::leftBottom || in.position == Position::rightBottom;

    qreal x = in.contentXOffset ? in.screen.left() + *in.contentXOffset
                                : (left ? in.target.left() - in.window.width() + w : in.target.left());
    x += in.presentingXOffset;
    qreal y = 0;
    // Counted upwards from the screen's bottom edge: on a screen from 0 to 1080 an offset of 800
    // puts the menu's top at 280.
    if (in.contentYOffset)
        y = in.screen.top() + in.screen.height() - *in.contentYOffset;
    else if (bottom)
        y = in.target.top() + d;
    else
        y = in.target.bottom() - d - h;

    return QRectF(popupFrame(QRectF(x, y, w, h).toRect(), in.owner.toRect(), in.available.toRect()));
}

Menu::Menu() : Menu(std::nullopt, {}, std::nullopt, std::make_shared<MenuConfiguration>()) {}

// A null configuration is replaced by a default one, because the methods below use configuration_
// without checking it.
Menu::Menu(std::optional<QString> title, std::vector<MenuItem> items, std::optional<QUuid> selectedId,
           std::shared_ptr<Configuration> configuration, DismissCallback callback)
    : dismissCallback(std::move(callback))
    , items_(std::move(items))
    , configuration_(configuration ? std::move(configuration) : std::make_shared<MenuConfiguration>())
    , selectedId_(selectedId)
    , title_(std::move(title))
{
}

Menu::~Menu()
{
    // A menu that goes away takes its window and watches with it; the owner
    // is being torn down, so it is not called back.
    closeWindow();
}

ContentViewController* Menu::content() const
{
    return window_ ? qobject_cast<ContentViewController*>(window_->contentView()) : nullptr;
}

// The anchors are stored before opening, since place reads targetView_. A press on `parentV` later
// counts as a click on the parent.
void Menu::show(QWidget* from, QWidget* parentV, bool animated, std::optional<QUuid> defaultTop)
{
    parentView_ = parentV;
    targetView_ = from;
    open(from, defaultTop, animated);
}

void Menu::open(QWidget* target, std::optional<QUuid> defaultTop, bool animated)
{
    // Also refuses while an old window is still fading out, as window_ is cleared only by
    // closeWindow.
    if (window_ || !target)
        return;
    QWidget* parentWindow = target->window();
    // The mouse and focus rules compare window handles, and a parent window that was not created
    // natively yet has none.
    if (!parentWindow || !parentWindow->windowHandle())
        return;

    auto* content = new ContentViewController(title_, items_, selectedId_, configuration_);
    content->delegate = this;
    auto* window = new Window(configuration_, parentWindow);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->setContentView(content);
    window_ = window;
    // The window must already hold its content, which place measures, and it gets its frame before
    // it is shown, so it does not appear elsewhere first.
    place();
    installMonitors(parentWindow);

    if (animated) {
        WindowFade::fadeIn(window, this, configuration_->animationDuration(), TimingFunctions::easeIn(), 0, 1,
                           WindowFade::PresentationFunction::orderFront);
    } else {
        window->setWindowOpacity(1);
        window->show();
        window->raise();
    }

    // Rows are taken as equally high: the item at index 3 with a row height of 30 gives a scroll
    // value of 90, limited by the bar's range. An id that is not in the list leaves the scroll
    // position alone.
    if (defaultTop) {
        const auto found = std::find_if(items_.begin(), items_.end(),
                                        [&](const MenuItem& item) { return item.id() == *defaultTop; });
        if (found != items_.end()) {
            const int index = int(found - items_.begin());
            content->scrollView()->verticalScrollBar()->setValue(
                qRound(configuration_->menuItemHeight() * index));
        }
    }
}

// Computes the whole frame anew from the current target, so it serves both the first opening and
// each move of the parent window.
void Menu::place()
{
    QWidget* target = targetView_;
    if (!window_ || !target || !target->window())
        return;
    // A sub-menu stands beside its menu's window, not inside it.
    QWidget* owner = qobject_cast<Window*>(target->window()) ? nullptr : target->window();
    QScreen* screen = owner ? windowScreen(owner) : target->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Sizes the window to its content before the size is read below.
    window_->adjustSize();
    MenuPlacementInput in;
    in.target = QRectF(QPointF(target->mapToGlobal(QPoint(0, 0))), QSizeF(target->size()));
    in.window = QSizeF(window_->size());
    in.screen = screen->geometry();
    in.available = screen->availableGeometry();
    if (owner)
        in.owner = owner->geometry();
    in.position = configuration_->appearancePosition();
    in.appearsBelowSender = configuration_->appearsBelowSender();
    in.presentingOffset = configuration_->presentingOffset();
    in.presentingXOffset = configuration_->presentingXOffset();
    in.contentWidth = configuration_->contentWidth();
    const QMarginsF insets = configuration_->contentEdgeInsets();
    // A view 260 wide with insets of 8 on each side asks for 260 + 2 * 16 = 292. Without a
    // configured width this step is skipped and the target's width is the base.
    if (in.contentWidth) {
        // Never narrower than a row's own view (a fixed-size calendar, say)
        // with the window's and the row's side insets.
        for (const MenuItem& item : items_)
            if (item.customView)
                in.contentWidth = std::max(*in.contentWidth, item.customView->minimumWidth() +
                                                                 2 * (insets.left() + insets.right()));
    }
    // Wide enough for every row's whole text, as far as the screen allows.
    qreal widest = 0;
    if (const ContentViewController* rows = content())
        for (QWidget* row : rows->menuElements())
            if (const auto* element = qobject_cast<const MenuElement*>(row))
                widest = std::max<qreal>(widest, element->naturalWidth() + insets.left() + insets.right());
    const qreal asked = in.contentWidth.value_or(in.target.width());
    // With 120 asked for, a widest row of 1500 and 1366 available, the menu becomes 1366 wide. An
    // empty available area sets no limit.
    if (widest > asked)
        in.contentWidth = in.available.isEmpty() ? widest : std::min(widest, in.available.width());
    in.contentXOffset = configuration_->contentXOffset();
    in.contentYOffset = configuration_->contentYOffset();
    in.menuItemHeight = configuration_->menuItemHeight();
    window_->setGeometry(placeMenu(in).toRect());
}

// The parent view's area in the window's coordinates. Without a parent view it is empty and
// contains no point, so no press counts as a click on the parent.
QRectF Menu::parentRect(QWidget* parentWindow) const
{
    if (!parentView_ || !parentWindow)
        return {};
    QRectF r(QPointF(parentView_->mapTo(parentWindow, QPoint(0, 0))), QSizeF(parentView_->size()));
    // Stretches the area over equal margins on both sides: x = 20 and width 200 become x = 0 and
    // width 240.
    if (r.x() != 0) {
        r.setWidth(r.width() + 2 * r.x());
        r.moveLeft(0);
    }
    return r;
}

// Starts what closes the open menu; removeMonitors must undo each part. The watches return true to
// let an event go on and false to stop it.
void Menu::installMonitors(QWidget* parentWindow)
{
    observedParent_ = parentWindow;
    parentWindow->installEventFilter(this);
    // Focus moving to a window that is neither the screen's nor a menu's
    // also means the screen lost it (some platforms focus the menu window).
    focusConnection_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
        if (!window_ || !focus || !observedParent_ || focus == observedParent_->windowHandle())
            return;
        for (QWidget* menuWindow : QApplication::topLevelWidgets())
            if (qobject_cast<Window*>(menuWindow) && menuWindow->windowHandle() == focus)
                return;
        dismiss(false, false);
    });
    // The watches hold a guarded pointer, so a callback that runs after the menu is gone does
    // nothing.
    QPointer<Menu> self(this);
    localMonitor_ = std::make_unique<EventMonitor>(
        EventMonitor::MonitorType::local, EventMonitor::mouseDownMask(), nullptr,
        [self](QWindow* window, QEvent* event) { return self ? self->mouseDownRule(window, event, false) : true; });
    localMonitor_->start();
    // Whatever this watch reports closes the menu, without a look at the position.
    preventGMonitor_ = std::make_unique<EventMonitor>(
        EventMonitor::MonitorType::global, EventMonitor::allEventsMask(),
        [self] {
            if (self)
                self->dismiss(true, false);
        },
        nullptr);
    preventGMonitor_->start();
    if (configuration_->preventEvent()) {
        preventMonitor_ = std::make_unique<EventMonitor>(
            EventMonitor::MonitorType::local, EventMonitor::allEventsMask(), nullptr,
            [self](QWindow* window, QEvent* event) { return self ? self->preventRule(window, event) : true; });
        preventMonitor_->start();
    }
    // Escape closes the menu. The newest watch sees a key first, so an open
    // sub-menu goes before its menu; one already fading lets the key on.
    escapeMonitor_ = std::make_unique<EventMonitor>(
        EventMonitor::MonitorType::local, EventMonitor::Mask(QSet<QEvent::Type>{QEvent::KeyPress}), nullptr,
        [self](QWindow*, QEvent* event) {
            if (!self || !self->window_ || self->closing_ || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
                return true;
            self->dismiss(true, false);
            return false;
        });
    escapeMonitor_->start();
}

// Decides about a press: true lets it go on. Presses in the menu's own window, or in a window
// other than the observed parent, such as a sub-menu's, pass without closing anything. One on the
// parent view closes the menu with isClickParent set and is stopped, so the view does not react to
// it as well. Elsewhere in the parent window the menu closes, and `prevent` decides whether the
// press goes on.
bool Menu::mouseDownRule(QWindow* window, QEvent* event, bool prevent)
{
    QWidget* parentWindow = observedParent_;
    if (window_ && window && window == window_->windowHandle())
        return true;
    if (!window || !parentWindow || window != parentWindow->windowHandle())
        return true;
    const QPointF q = static_cast<QMouseEvent*>(event)->position();
    if (parentRect(parentWindow).contains(q)) {
        dismiss(true, true);
        return false;
    }
    // While events are held back, the target is the one place in the parent window whose presses
    // still pass, and this rule leaves the menu open for them.
    if (prevent) {
        QWidget* target = targetView_;
        if (target && QRectF(QPointF(target->mapTo(parentWindow, QPoint(0, 0))), QSizeF(target->size())).contains(q))
            return true;
        dismiss(true, false);
        return false;
    }
    dismiss(true, false);
    return true;
}

bool Menu::preventRule(QWindow* window, QEvent* event)
{
    if (EventMonitor::isMouseDown(event->type()))
        return mouseDownRule(window, event, true);
    // Events other than presses get through only to the menu's own window.
    return window_ && window && window == window_->windowHandle();
}

bool Menu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == observedParent_ && window_) {
        // Closed without a fade, since the screen has already lost the focus.
        if (event->type() == QEvent::WindowDeactivate) {
            // A window manager may hand focus to a menu window itself; that
            // is not the screen losing focus.
            if (!qobject_cast<Window*>(QApplication::activeWindow()))
                dismiss(false, false);
        } else if (event->type() == QEvent::Move && !closing_) {
            place();
        }
    }
    return QObject::eventFilter(watched, event);
}

// Sub-menus close first, then the owner is told, then the window goes. The callback comes before
// the window check, so it also runs for a menu that is not open and again for one already fading;
// hovering dismisses sub-menus this way, so a callback must bear repeated calls.
void Menu::dismiss(bool animated, bool isClickParent)
{
    for (const MenuItem& item : items_)
        if (item.subMenu)
            item.subMenu->dismiss(true, false);
    if (dismissCallback)
        dismissCallback(isClickParent);
    // Checked after the callback, which may itself have closed the menu.
    if (!window_)
        return;
    if (animated) {
        // A second animated call leaves the running fade alone; one without animation cuts it
        // short by closing at once.
        if (closing_)
            return;
        closing_ = true;
        QPointer<Menu> self(this);
        WindowFade::fadeOut(window_, this, configuration_->animationDuration(), TimingFunctions::easeOut(), 0,
                            false, WindowFade::CloseFunction::orderOut, [self] {
                                if (self)
                                    self->closeWindow();
                            });
    } else {
        closeWindow();
    }
}

// Does nothing harmful when no window is open, so the destructor and the end of a fade can both
// call it.
void Menu::closeWindow()
{
    closing_ = false;
    if (Window* window = window_) {
        // Cleared before hiding: hiding can change focus and activation, and the handlers for
        // those return early once window_ is null.
        window_ = nullptr;
        window->hide();
        // Not deleted directly, because the call may come from an event the window is still
        // handling, such as a click on a row.
        window->deleteLater();
    }
    removeMonitors();
}

void Menu::removeMonitors()
{
    disconnect(focusConnection_);
    localMonitor_.reset();
    preventMonitor_.reset();
    preventGMonitor_.reset();
    escapeMonitor_.reset();
    if (observedParent_)
        observedParent_->removeEventFilter(this);
    observedParent_ = nullptr;
}

// Records the choice and closes; unlike selectItem it does not run the item's action.
void Menu::contentDidSelect(const MenuItem& item)
{
    selectedId_ = item.id();
    dismiss(true, false);
}

// Rows with a sub-menu react after kSubMenuHoverDelay, other rows at once.
void Menu::contentDidHover(MenuElement* element, const MenuItem& item, bool isHover,
                           const std::vector<QWidget*>& elements)
{
    if (const std::shared_ptr<Menu> sub = item.subMenu) {
        // The row may be destroyed during the delay and is therefore guarded; the shared pointer
        // keeps the sub-menu alive, and the id is copied because the item reference may not last.
        QPointer<MenuElement> row(element);
        const QUuid id = item.id();
        rt::after(kSubMenuHoverDelay, this, [this, row, sub, id, isHover] {
            if (!row)
                return;
            if (!isHover) {
                // The row stays highlighted while its sub-menu is marked as shown, since the
                // pointer may have left the row for the sub-menu; otherwise the highlight is
                // cleared.
                if (Control* control = row->control())
                    control->setHoverFillColor(sub->isSubMenuShow && control->configuration()
                                                   ? control->configuration()->menuItemHoverBackgroundColor()
                                                   : QColor(Qt::transparent));
                return;
            }
            // At most one sub-menu should stay open, so the others are unmarked and dismissed
            // before this one opens.
            for (const MenuItem& other : items_) {
                if (other.id() != id && other.subMenu) {
                    other.subMenu->isSubMenuShow = false;
                    other.subMenu->dismiss(true, false);
                }
            }
            sub->isSubMenuShow = true;
            if (sub->isOpen())
                return;
            // Without a parent view parentRect is empty, so a sub-menu does not report clicks on a
            // parent. The row becomes the target it is placed against.
            sub->parentView_ = nullptr;
            sub->targetView_ = row.data();
            sub->open(row, std::nullopt, true);
        });
        return;
    }
    if (!isHover) {
        if (Control* control = element->control())
            control->setHoverFillColor(Qt::transparent);
        return;
    }
    // Entering a row without a sub-menu closes the open ones and clears the other rows, including
    // a highlight kept for a sub-menu.
    for (const MenuItem& other : items_) {
        if (other.subMenu) {
            other.subMenu->isSubMenuShow = false;
            other.subMenu->dismiss(true, false);
        }
    }
    for (QWidget* view : elements) {
        auto* other = qobject_cast<MenuElement*>(view);
        if (other && other != element && other->control())
            other->control()->setHoverFillColor(Qt::transparent);
    }
}

// Looks the id up each time; an id that matches no item, such as an unknown one given at
// construction, yields nothing.
std::optional<MenuItem> Menu::selectedItem() const
{
    if (!selectedId_)
        return std::nullopt;
    for (const MenuItem& item : items_)
        if (item.id() == *selectedId_)
            return item;
    return std::nullopt;
}

std::optional<MenuItem> Menu::item(int index) const
{
    if (index < 0 || index >= numberOfItems())
        return std::nullopt;
    return items_[std::size_t(index)];
}

// With equal titles the first item wins.
std::optional<MenuItem> Menu::item(const QString& title) const
{
    for (const MenuItem& item : items_)
        if (item.title() == title)
            return item;
    return std::nullopt;
}

// An index out of range changes nothing, not even the selection. The action runs after the
// selection is stored, so it can already read the new one.
void Menu::selectItem(int index, bool shouldCallback)
{
    if (index < 0 || index >= numberOfItems())
        return;
    const MenuItem& item = items_[std::size_t(index)];
    selectedId_ = item.id();
    if (shouldCallback && item.action())
        item.action()(item.id());
}

// Selects the first item with this title and, unlike the call by index, runs its action whenever
// there is one. An unknown title keeps the old selection.
void Menu::selectItem(const QString& title)
{
    for (const MenuItem& item : items_) {
        if (item.title() == title) {
            selectedId_ = item.id();
            if (item.action())
                item.action()(item.id());
            return;
        }
    }
}

void Menu::insertItem(const MenuItem& item, int index)
{
    // The index may equal the count: with three items, 3 appends and 4 is ignored.
    if (index < 0 || index > numberOfItems())
        return;
    items_.insert(items_.begin() + index, item);
}

void Menu::addItem(const MenuItem& item)
{
    items_.push_back(item);
}

void Menu::addItems(const std::vector<MenuItem>& items)
{
    items_.insert(items_.end(), items.begin(), items.end());
}

void Menu::removeItem(int index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    // Compared before erasing, while the item still exists, so that the selection does not name a
    // removed item.
    if (selectedId_ && items_[std::size_t(index)].id() == *selectedId_)
        selectedId_.reset();
    items_.erase(items_.begin() + index);
}

void Menu::removeItem(const MenuItem& item)
{
    // The id is copied first, because `item` may refer to an element of items_ that the erasing
    // overwrites. Each item with this id goes, not just the first.
    const QUuid id = item.id();
    std::erase_if(items_, [&](const MenuItem& i) { return i.id() == id; });
    if (selectedId_ && *selectedId_ == id)
        selectedId_.reset();
}

void Menu::removeAllItems()
{
    items_.clear();
    selectedId_.reset();
}

// Affects the items present now; ones added later keep their own state.
void Menu::disableAllItems()
{
    for (MenuItem& item : items_)
        item.isEnabled = false;
}

void Menu::enableAllItems()
{
    for (MenuItem& item : items_)
        item.isEnabled = true;
}
