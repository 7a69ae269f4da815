#pragma once

// The look of a popup menu, read by the menu, its window, its content, its
// rows, their check marks and hover controls. One instance is shared by all
// of them, so a change to a settable value is seen at the next read.

#include <QColor>
#include <QFont>
#include <QMarginsF>

#include <optional>

// Side of a menu's text, a row's icon or a row's check mark.
enum class Alignment { left, right };

// Where a menu opens relative to its sender.
enum class Position { leftBottom, leftTop, rightTop, rightBottom };

struct Padding {
    struct Horizontal {
        qreal left = 0;
        qreal right = 0;
        static Horizontal zero() { return {0, 0}; }
        bool operator==(const Horizontal&) const = default;
    };
    struct Vertical {
        qreal top = 0;
        qreal bottom = 0;
        static Vertical zero() { return {0, 0}; }
        bool operator==(const Vertical&) const = default;
    };
};

// Names are spelled as the rest of the application spells them
// (separatorVerticlaPadding, menuItemCheckmarkAligment, menuItemCheckmarkThikness).
// Insets are QMarginsF: left, top, right, bottom.
class Configuration {
public:
    virtual ~Configuration() = default;

    virtual qreal titleBottomSpace() const = 0;
    virtual std::optional<QFont> titleFont() const = 0;
    virtual QColor titleColor() const = 0;
    virtual QMarginsF titleEdgeInsets() const = 0;
    virtual QColor backgroundColor() const = 0;
    virtual qreal cornerRadius() const = 0;
    virtual QColor shadowColor() const = 0;
    virtual bool hasShadow() const = 0;
    virtual bool appearsBelowSender() const = 0;
    virtual Position appearancePosition() const = 0;
    virtual qreal presentingOffset() const = 0;
    virtual qreal presentingXOffset() const = 0;
    virtual double animationDuration() const = 0; // seconds
    virtual QMarginsF contentEdgeInsets() const = 0;
    virtual bool preventEvent() const = 0;
    virtual void setPreventEvent(bool prevent) = 0;
    virtual std::optional<qreal> maximumContentHeight() const = 0;
    virtual void setMaximumContentHeight(std::optional<qreal> height) = 0;
    virtual std::optional<qreal> contentWidth() const = 0;
    virtual void setContentWidth(std::optional<qreal> width) = 0;
    virtual std::optional<qreal> contentXOffset() const = 0;
    virtual void setContentXOffset(std::optional<qreal> offset) = 0;
    virtual std::optional<qreal> contentYOffset() const = 0;
    virtual void setContentYOffset(std::optional<qreal> offset) = 0;
    virtual qreal menuItemHeight() const = 0;
    virtual void setMenuItemHeight(qreal height) = 0;
    virtual bool hasScroller() const = 0;
    virtual QColor separatorColor() const = 0;
    virtual qreal separatorThickness() const = 0;
    virtual Padding::Horizontal separatorHorizontalPadding() const = 0;
    virtual Padding::Vertical separatorVerticlaPadding() const = 0;
    virtual bool rememberSelection() const = 0;
    virtual Alignment textAlignment() const = 0;
    virtual Alignment iconAlignment() const = 0;
    virtual std::optional<QFont> menuItemFont() const = 0;
    virtual QColor menuItemHoverBackgroundColor() const = 0;
    virtual QColor menuItemTextColor() const = 0;
    virtual QColor menuItemHoverTextColor() const = 0;
    virtual qreal menuItemHoverCornerRadius() const = 0;
    virtual QMarginsF menuItemHoverEdgeInsets() const = 0;
    virtual QColor menuItemCheckmarkColor() const = 0;
    virtual Alignment menuItemCheckmarkAligment() const = 0;
    virtual qreal menuItemCheckmarkHeight() const = 0;
    virtual qreal menuItemCheckmarkThikness() const = 0;
    virtual qreal menuItemHorizontalSpacing() const = 0;
    virtual std::optional<qreal> menuItemImageHeight() const = 0;
    virtual std::optional<QColor> menuItemImageTintColor() const = 0;
    virtual std::optional<QColor> menuItemHoverImageTintColor() const = 0;
    virtual bool rememberSelType() const = 0;
    virtual void setRememberSelType(bool remember) = 0;
    virtual QColor hoverSelBGColor() const = 0;
    virtual void setHoverSelBGColor(const QColor& color) = 0;
    virtual QColor hoverSelTitleColor() const = 0;
    virtual void setHoverSelTitleColor(const QColor& color) = 0;
};
