#pragma once

// The application's menu looks: white menus with a light grey shadow, small
// corners and black 12-pixel rows on a very light grey hover fill; choice
// menus mark the chosen row with a blue check mark. Computed values are read
// afresh each time, so they follow later changes of the fields.

#include "kit/MenuConfiguration.h"

class CommonMenuConfig : public MenuConfiguration {
public:
    qreal radius = 2;
    qreal presentXOffset = 0;
    qreal presentOffset = 0;
    QMarginsF edgeInsets{14, 2, 4, 2}; // left, top, right, bottom

    qreal cornerRadius() const override { return radius; }
    QColor backgroundColor() const override;
    QColor shadowColor() const override;
    std::optional<QFont> menuItemFont() const override;
    QColor menuItemTextColor() const override;
    QColor menuItemHoverTextColor() const override;
    QColor menuItemHoverBackgroundColor() const override;
    QMarginsF contentEdgeInsets() const override { return edgeInsets; }
    bool rememberSelection() const override { return false; }
    qreal presentingXOffset() const override { return presentXOffset; }
    qreal presentingOffset() const override { return presentOffset; }
};

// Rows with icons on the right, for menus that open sub-menus.
class SubMenuConfig : public CommonMenuConfig {
public:
    Alignment iconAlignment() const override { return Alignment::right; }
    std::optional<qreal> menuItemImageHeight() const override { return 12; }
};

// A menu with a title row.
class TitleMenuConfig : public CommonMenuConfig {
public:
    QColor titleColor() const override;
    std::optional<QFont> titleFont() const override;
    QMarginsF titleEdgeInsets() const override { return QMarginsF(8, 8, 8, 8); }
};

// A titled choice menu that marks the chosen row.
class SelectMenuConfig : public TitleMenuConfig {
public:
    bool shouldRememberSel = true;

    bool rememberSelection() const override { return shouldRememberSel; }
    QColor menuItemCheckmarkColor() const override;
    qreal menuItemCheckmarkHeight() const override { return 20; }
    qreal menuItemCheckmarkThikness() const override { return 2; }
    Alignment menuItemCheckmarkAligment() const override { return Alignment::left; }
    QMarginsF titleEdgeInsets() const override { return QMarginsF(36, 8, 8, 8); }
};

// A choice menu opened as a sub-menu beside its parent row.
class SelSubMenuConfig : public SelectMenuConfig {
public:
    qreal presentingXOffset() const override;
    qreal presentingOffset() const override;
    QColor menuItemCheckmarkColor() const override;
};

// The time-of-day list of the booking page.
class TimeSelConfig : public SelectMenuConfig {
public:
    // Always 332; setting it has no effect.
    std::optional<qreal> maximumContentHeight() const override { return 332; }
    bool appearsBelowSender() const override { return false; }
    std::optional<QFont> menuItemFont() const override;
    bool hasScroller() const override { return true; }
};

class StatusBarMenuConfig : public CommonMenuConfig {
public:
    Alignment iconAlignment() const override { return Alignment::left; }
    std::optional<qreal> menuItemImageHeight() const override { return 34; }
    qreal presentingOffset() const override { return -50; }
    QColor separatorColor() const override;
    Padding::Horizontal separatorHorizontalPadding() const override { return Padding::Horizontal::zero(); }
};
