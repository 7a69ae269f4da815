#pragma once

// The content of the popup menu's window: an optional title over a list of
// rows (one view per item, separators included) in a scroll view that is
// either as tall as the rows or a fixed maximum with scrolling.

#include "kit/Configuration.h"
#include "kit/MenuElement.h"
#include "kit/MenuItem.h"

#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class ScrollView;
class MenuScroller;

class ContentViewControllerDelegate {
public:
    virtual ~ContentViewControllerDelegate() = default;
    virtual void contentDidSelect(const MenuItem& item) = 0;
    virtual void contentDidHover(MenuElement* element, const MenuItem& item, bool isHover,
                                 const std::vector<QWidget*>& elements) = 0;
};

// How the rows' scroll view is sized: n rows of `itemHeight` (separators
// count as full rows).
struct MenuContentHeights {
    std::optional<qreal> fixedHeight; // absent: as tall as the rows
    bool showsScroller = false;
};
MenuContentHeights menuContentHeights(int itemCount, qreal itemHeight, std::optional<qreal> maximumContentHeight,
                                      bool hasScroller, const QMarginsF& contentEdgeInsets);

class ContentViewController : public QWidget, public MenuElementDelegate {
    Q_OBJECT
public:
    ContentViewController(std::optional<QString> titleString, std::vector<MenuItem> menuItems,
                          std::optional<QUuid> selectedId, std::shared_ptr<Configuration> configuration,
                          QWidget* parent = nullptr);
    ~ContentViewController() override;

    ContentViewControllerDelegate* delegate = nullptr;

    const std::vector<QWidget*>& menuElements() const { return menuElements_; }
    const std::vector<MenuItem>& menuItems() const { return menuItems_; }
    ScrollView* scrollView() const { return scrollView_; }
    MenuScroller* scroller() const { return scroller_; }
    QWidget* stackView() const { return stackView_; }
    QLabel* titleLabel() const { return titleLabel_; }
    bool showsScroller() const { return heights_.showsScroller; }
    std::optional<qreal> fixedScrollHeight() const { return heights_.fixedHeight; }

    void menuElementDidClick(MenuElement* element) override;
    void menuElementDidHover(MenuElement* element, bool isHover) override;

private:
    void addSeparator();
    MenuElement* addMenuElement(const MenuItem& item, bool isSelected);
    int indexOf(MenuElement* element) const;

    std::optional<QString> titleString_;
    std::vector<MenuItem> menuItems_;
    std::shared_ptr<Configuration> configuration_;
    std::vector<QWidget*> menuElements_;
    std::optional<QUuid> selectedId_;
    QWidget* stackView_;
    ScrollView* scrollView_;
    MenuScroller* scroller_;
    QLabel* titleLabel_ = nullptr;
    MenuContentHeights heights_;
};
