#pragma once

// The application's popup menu: rows of MenuItems in a borderless window
// beside a view of a screen, as tall as its rows. It closes on a chosen row,
// a click elsewhere, Escape or its screen's window losing focus, and tells
// its owner whether the click hit the toggle view. A row may carry a sub-menu opened while it is hovered.

#include "kit/Configuration.h"
#include "kit/ContentViewController.h"
#include "kit/MenuItem.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EventMonitor;
class QWindow;
class Window;

// Everything the placement of a menu window reads, in global coordinates
// with y growing downwards.
struct MenuPlacementInput {
    QRectF target;          // the target view
    QSizeF window;          // the menu window before placement
    QRectF screen;          // geometry of the target's screen
    QRectF available;       // its available geometry
    QRectF owner;           // the window the menu is for; empty for none
    Position position = Position::rightBottom;
    bool appearsBelowSender = true;
    qreal presentingOffset = 0;
    qreal presentingXOffset = 0;
    std::optional<qreal> contentWidth;
    std::optional<qreal> contentXOffset; // from the screen's left
    std::optional<qreal> contentYOffset; // the menu's top, from the screen's bottom
    qreal menuItemHeight = 32;
};
// Bottom positions hang the menu below the target's top edge plus the offset
// (plus the target's height when below the sender); top positions stand it
// above the target's bottom edge the same way. The result stays inside the
// owner window where it fits there, and inside the available geometry on all
// four edges (popupFrame).
QRectF placeMenu(const MenuPlacementInput& input);

class Menu : public QObject, public ContentViewControllerDelegate {
    Q_OBJECT
public:
    using DismissCallback = std::function<void(bool isClickParent)>;

    Menu();
    Menu(std::optional<QString> title, std::vector<MenuItem> items, std::optional<QUuid> selectedId,
         std::shared_ptr<Configuration> configuration, DismissCallback dismissCallback = {});
    ~Menu() override;

    void show(QWidget* from, QWidget* parentV = nullptr, bool animated = true,
              std::optional<QUuid> defaultTop = std::nullopt);
    void dismiss(bool animated, bool isClickParent);

    bool isOpen() const { return !window_.isNull(); }
    Window* window() const { return window_; }
    ContentViewController* content() const;

    const std::vector<MenuItem>& items() const { return items_; }
    int numberOfItems() const { return int(items_.size()); }
    std::optional<MenuItem> selectedItem() const;
    std::optional<QUuid> selectedId() const { return selectedId_; }
    std::optional<MenuItem> item(int index) const;
    std::optional<MenuItem> item(const QString& title) const;
    void selectItem(int index, bool shouldCallback);
    void selectItem(const QString& title);
    // An index outside 0...numberOfItems is ignored.
    void insertItem(const MenuItem& item, int index);
    void addItem(const MenuItem& item);
    void addItems(const std::vector<MenuItem>& items);
    void removeItem(int index);
    void removeItem(const MenuItem& item);
    void removeAllItems();
    void disableAllItems();
    void enableAllItems();

    const std::shared_ptr<Configuration>& configuration() const { return configuration_; }
    QWidget* targetView() const { return targetView_; }
    QWidget* parentView() const { return parentView_; }

    bool isSubMenuShow = false;
    DismissCallback dismissCallback;

    void contentDidSelect(const MenuItem& item) override;
    void contentDidHover(MenuElement* element, const MenuItem& item, bool isHover,
                         const std::vector<QWidget*>& elements) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(QWidget* target, std::optional<QUuid> defaultTop, bool animated);
    void place();
    void installMonitors(QWidget* parentWindow);
    void removeMonitors();
    void closeWindow();
    QRectF parentRect(QWidget* parentWindow) const;
    bool mouseDownRule(QWindow* window, QEvent* event, bool prevent);
    bool preventRule(QWindow* window, QEvent* event);

    std::vector<MenuItem> items_;
    QPointer<Window> window_;
    QPointer<QWidget> observedParent_;
    std::unique_ptr<EventMonitor> localMonitor_;
    std::unique_ptr<EventMonitor> preventMonitor_;
    std::unique_ptr<EventMonitor> preventGMonitor_;
    std::unique_ptr<EventMonitor> escapeMonitor_;
    std::shared_ptr<Configuration> configuration_;
    std::optional<QUuid> selectedId_;
    std::optional<QString> title_;
    QPointer<QWidget> targetView_;
    QPointer<QWidget> parentView_;
    bool closing_ = false;
    QMetaObject::Connection focusConnection_;
};
