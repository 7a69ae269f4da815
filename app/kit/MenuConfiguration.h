/*
 * Declares a look in two halves: constant answers that derived looks override, and plain stored
 * values that a caller can set on a single object. Menus and rows hold the configuration through a
 * shared pointer, so a setter called on it is seen by everything that shares the object. When the
 * change shows depends on the reader: a value used while a row is built does not alter rows that
 * already exist, while one read on hover appears at the next hover.
 */
#pragma once

// The plain menu look: a green menu with light system fonts. The concrete
// looks of the application derive from it (CommonMenuConfig.h).

#include "kit/Configuration.h"

class MenuConfiguration : public Configuration {
public:
    MenuConfiguration();

    qreal titleBottomSpace() const override;
    std::optional<QFont> titleFont() const override;
    QColor titleColor() const override;
    QMarginsF titleEdgeInsets() const override;
    QColor backgroundColor() const override;
    qreal cornerRadius() const override;
    bool hasShadow() const override;
    QColor shadowColor() const override;
    bool appearsBelowSender() const override;
    Position appearancePosition() const override;
    qreal presentingOffset() const override;
    qreal presentingXOffset() const override;
    double animationDuration() const override;
    qreal menuItemHeight() const override { return menuItemHeight_; }
    // A row with a title rounds this height and fixes it at construction, so set it before the
    // rows are made.
    void setMenuItemHeight(qreal height) override { menuItemHeight_ = height; }
    std::optional<qreal> contentWidth() const override { return contentWidth_; }
    void setContentWidth(std::optional<qreal> width) override { contentWidth_ = width; }
    // Counted from the screen's left edge, while contentYOffset() runs from the screen's bottom up
    // to the menu's top.
    std::optional<qreal> contentXOffset() const override { return contentXOffset_; }
    void setContentXOffset(std::optional<qreal> offset) override { contentXOffset_ = offset; }
    std::optional<qreal> contentYOffset() const override { return contentYOffset_; }
    void setContentYOffset(std::optional<qreal> offset) override { contentYOffset_ = offset; }
    QMarginsF contentEdgeInsets() const override;
    std::optional<qreal> maximumContentHeight() const override { return maximumContentHeight_; }
    void setMaximumContentHeight(std::optional<qreal> height) override { maximumContentHeight_ = height; }
    bool hasScroller() const override;
    bool preventEvent() const override { return preventEvent_; }
    void setPreventEvent(bool prevent) override { preventEvent_ = prevent; }
    QColor separatorColor() const override;
    qreal separatorThickness() const override;
    Padding::Horizontal separatorHorizontalPadding() const override;
    Padding::Vertical separatorVerticlaPadding() const override;
    bool rememberSelection() const override;
    Alignment textAlignment() const override;
    std::optional<QFont> menuItemFont() const override;
    QColor menuItemHoverBackgroundColor() const override;
    QColor menuItemHoverTextColor() const override;
    QMarginsF menuItemHoverEdgeInsets() const override;
    qreal menuItemHoverCornerRadius() const override;
    QColor menuItemTextColor() const override;
    qreal menuItemHorizontalSpacing() const override;
    QColor menuItemCheckmarkColor() const override;
    qreal menuItemCheckmarkHeight() const override;
    qreal menuItemCheckmarkThikness() const override;
    Alignment menuItemCheckmarkAligment() const override;
    Alignment iconAlignment() const override;
    std::optional<qreal> menuItemImageHeight() const override;
    std::optional<QColor> menuItemImageTintColor() const override;
    std::optional<QColor> menuItemHoverImageTintColor() const override;
    // Selects the hoverSel colours for the selected row. MenuElement checks it when building the
    // row and on every hover, where it takes precedence over the item's own title colour.
    bool rememberSelType() const override { return rememberSelType_; }
    void setRememberSelType(bool remember) override { rememberSelType_ = remember; }
    QColor hoverSelBGColor() const override { return hoverSelBGColor_; }
    void setHoverSelBGColor(const QColor& color) override { hoverSelBGColor_ = color; }
    QColor hoverSelTitleColor() const override { return hoverSelTitleColor_; }
    void setHoverSelTitleColor(const QColor& color) override { hoverSelTitleColor_ = color; }

private:
    // The same default as menuItemHeight in MenuPlacementInput.
    qreal menuItemHeight_ = 32;
    // An empty optional means that no explicit value was given, which is different from a width or
    // offset of 0.
    std::optional<qreal> contentWidth_;
    std::optional<qreal> contentXOffset_;
    std::optional<qreal> contentYOffset_;
    std::optional<qreal> maximumContentHeight_;
    bool preventEvent_ = false;
    bool rememberSelType_ = false;
    // The constructor has to fill both colours, because a default QColor is invalid.
    QColor hoverSelBGColor_;
    QColor hoverSelTitleColor_;
};
