/*
 * Builds the whole menu content once, in the constructor: an optional title, then one view per
 * item in a stack inside a scroll view whose height is fixed there. The look is read during that
 * build, so later changes to it do not rearrange the title, separators or heights. Afterwards the
 * rows report clicks and hovers to this object, which finds the matching item by position and
 * passes it to its own delegate. That lookup needs the view list and the item list to stay in
 * step.
 */
#include "kit/ContentViewController.h"

#include "kit/MenuScroller.h"
#include "kit/ScrollView.h"

#include <QBoxLayout>
#include <QLabel>

#include <cmath>

MenuContentHeights menuContentHeights(int itemCount, qreal itemHeight, std::optional<qreal> maximumContentHeight,
                                      bool hasScroller, const QMarginsF& contentEdgeInsets)
{
    MenuContentHeights heights;
    const qreal rows = itemCount * itemHeight;
    if (maximumContentHeight) {
        // The insets count here but not in the height test below. With a maximum of 332 and insets
        // of 2 and 2, 11 rows of 30 need 334 and show the scroller, although the rows alone (330)
        // keep their natural height.
        heights.showsScroller =
            hasScroller && *maximumContentHeight < rows + contentEdgeInsets.top() + contentEdgeInsets.bottom();
        // 12 rows of 30 make 360 and are held to 332. std::abs keeps a negative maximum from
        // becoming a negative height.
        if (rows > *maximumContentHeight)
            heights.fixedHeight = std::abs(*maximumContentHeight);
    }
    return heights;
}

ContentViewController::ContentViewController(std::optional<QString> titleString, std::vector<MenuItem> menuItems,
                                             std::optional<QUuid> selectedId,
                                             std::shared_ptr<Configuration> configuration, QWidget* parent)
    : QWidget(parent)
    , titleString_(std::move(titleString))
    , menuItems_(std::move(menuItems))
    , configuration_(std::move(configuration))
    , selectedId_(selectedId)
    , stackView_(new QWidget)
    , scrollView_(new ScrollView)
    , scroller_(new MenuScroller)
{
    const Configuration& look = *configuration_;
    // The three widgets are created without a parent. The scroll view takes the scroller here and
    // the stack in setWidget, and the layout gives the scroll view to this widget, so Qt's parent
    // chain deletes them.
    scrollView_->setVerticalScrollBar(scroller_);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setStyleSheet(QString());
    scrollView_->setAutoFillBackground(false);
    stackView_->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    const QMarginsF insets = look.contentEdgeInsets();
    layout->setContentsMargins(0, 0, 0, qRound(insets.bottom()));

    if (titleString_) {
        titleLabel_ = new QLabel;
        titleLabel_->setTextFormat(Qt::PlainText);
        titleLabel_->setText(*titleString_);
        // Ignored width: a long title is cut to the menu's width instead of widening the menu.
        titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        if (look.titleFont())
            titleLabel_->setFont(*look.titleFont());
        QPalette palette = titleLabel_->palette();
        palette.setColor(QPalette::WindowText, look.titleColor());
        titleLabel_->setPalette(palette);
        titleLabel_->setAlignment((look.textAlignment() == Alignment::right ? Qt::AlignRight : Qt::AlignLeft)
                                  | Qt::AlignVCenter);
        const QMarginsF title = look.titleEdgeInsets();
        layout->setContentsMargins(0, 0, 0, qRound(insets.bottom()));
        auto* titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(qRound(title.left()), qRound(title.top()), qRound(title.right()), 0);
        titleRow->addWidget(titleLabel_);
        layout->addLayout(titleRow);
        layout->addSpacing(qRound(look.titleBottomSpace()));
    } else {
        // Without a title the rows start below the content's top inset; with one, the title's own
        // top inset takes its place. The left and right content insets are not applied in this
        // layout.
        layout->setContentsMargins(0, qRound(insets.top()), 0, qRound(insets.bottom()));
    }

    // Without a maximum the scroll view is as tall as its rows, so there is nothing to scroll.
    scrollView_->isScrollingEnabled = look.maximumContentHeight().has_value();
    scrollView_->setMagnificationRange(1, 1);
    scrollView_->setWidgetResizable(true);

    auto* stack = new QVBoxLayout(stackView_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->setSizeConstraint(QLayout::SetMinAndMaxSize);

    heights_ = menuContentHeights(int(menuItems_.size()), look.menuItemHeight(), look.maximumContentHeight(),
                                  look.hasScroller(), insets);
    scrollView_->setVerticalScrollBarPolicy(heights_.showsScroller ? Qt::ScrollBarAlwaysOn
                                                                   : Qt::ScrollBarAlwaysOff);

    for (const MenuItem& item : menuItems_) {
        // Both branches append exactly one view, which keeps menuElements_ and menuItems_ at equal
        // positions.
        if (item.isSeparator)
            addSeparator();
        else
            addMenuElement(item, selectedId_ && *selectedId_ == item.id());
    }
    scrollView_->setWidget(stackView_);
    // setWidget turns the fill on; the rows sit on the window's own colour.
    stackView_->setAutoFillBackground(false);
    // Measured only after the last row is in the stack, because the result becomes a fixed height.
    const int rowsHeight = stackView_->sizeHint().height();
    scrollView_->setFixedHeight(heights_.fixedHeight ? qRound(*heights_.fixedHeight) : rowsHeight);
    // Not growing: a window sized to a growing child is made at least 100
    // high, which leaves a blank area under a short menu.
    scrollView_->setSizePolicy(scrollView_->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    layout->addWidget(scrollView_);
}

// A deleted view removes itself from stackView_, so the child cleanup in QWidget's destructor does
// not delete it a second time.
ContentViewController::~ContentViewController()
{
    // Rows hand custom views back to their screens before Qt deletes them.
    for (QWidget* view : menuElements_)
        delete view;
    menuElements_.clear();
}

void ContentViewController::addSeparator()
{
    const Configuration& look = *configuration_;
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    const auto horizontal = look.separatorHorizontalPadding();
    const auto vertical = look.separatorVerticlaPadding();
    layout->setContentsMargins(qRound(horizontal.left), qRound(vertical.top), qRound(horizontal.right),
                               qRound(vertical.bottom));
    layout->setSpacing(0);
    auto* line = new QWidget;
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, look.separatorColor());
    line->setPalette(palette);
    // At least one pixel: a thickness of 0.4 would round to 0 and the line would vanish.
    line->setFixedHeight(std::max(1, qRound(look.separatorThickness())));
    layout->addWidget(line);
    stackView_->layout()->addWidget(container);
    menuElements_.push_back(container);
}

MenuElement* ContentViewController::addMenuElement(const MenuItem& item, bool isSelected)
{
    auto* element = new MenuElement(item, isSelected, configuration_);
    element->delegate = this;
    // Ignored width keeps a row with long text from forcing the stack wider than the menu.
    element->setSizePolicy(QSizePolicy::Ignored, element->sizePolicy().verticalPolicy());
    stackView_->layout()->addWidget(element);
    menuElements_.push_back(element);
    return element;
}

// A position in menuElements_ is also the item's position, since separators take a place in both
// lists: for item, separator, item, the last row is 2. An unknown row gives -1, and both callers
// then drop the event.
int ContentViewController::indexOf(MenuElement* element) const
{
    for (std::size_t i = 0; i < menuElements_.size(); ++i)
        if (menuElements_[i] == element)
            return i < menuItems_.size() ? int(i) : -1;
    return -1;
}

void ContentViewController::menuElementDidClick(MenuElement* element)
{
    const int index = indexOf(element);
    // The delegate gets a reference into menuItems_, valid only as long as this object lives.
    if (index >= 0 && delegate)
        delegate->contentDidSelect(menuItems_[std::size_t(index)]);
}

void ContentViewController::menuElementDidHover(MenuElement* element, bool isHover)
{
    const int index = indexOf(element);
    // The full view list goes along, separators included, so the receiver can reach the other rows
    // and must not assume that each view is a MenuElement.
    if (index >= 0 && delegate)
        delegate->contentDidHover(element, menuItems_[std::size_t(index)], isHover, menuElements_);
}
