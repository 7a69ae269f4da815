#pragma once

// Geometry of the tips alert, free of widgets: which buttons show, their
// widths and places, and the size of the content. Widths of texts are
// measured by the caller (Medium 13 for buttons, Semibold 15 / Regular 13
// for the title and info at content width - 60).

#include <QRectF>
#include <QSizeF>

#include <optional>

inline constexpr qreal kTipsFullWidth = 400;
inline constexpr qreal kTipsInfoWidth = 350;
inline constexpr qreal kTipsButtonHeight = 30;
inline constexpr qreal kTipsButtonBottom = 15;
inline constexpr qreal kTipsTextInset = 60;

enum class TipsButtons { one, two, three };

// One button: a confirm text and neither cancel nor third; two: confirm and
// cancel without third; three in every other case (all blank included).
TipsButtons tipsButtons(bool confirmBlank, bool cancelBlank, bool thirdBlank);

struct TipsLayout {
    TipsButtons buttons = TipsButtons::one;
    qreal buttonWidth = 0;
    // Left edges, relative to the content's horizontal centre.
    qreal confirmX = 0;
    qreal cancelX = 0;
    qreal thirdX = 0;
    // What the content and its info label need: 400 and 350 unless the row
    // of buttons is wider.
    qreal fullWidth = kTipsFullWidth;
    qreal infoWidth = kTipsInfoWidth;
    // The narrowest content that still holds the row of buttons.
    qreal rowWidth = 0;

    // A button of this layout with its left edge at `x` from the centre, in
    // content of `size`: 15 above the bottom, 30 high.
    QRectF buttonRect(qreal x, const QSizeF& size) const;
};

// The widths are of the bare texts; the confirm text without its count.
TipsLayout tipsLayout(TipsButtons buttons, qreal confirmTextWidth, qreal cancelTextWidth, qreal thirdTextWidth,
                      bool countdown);

// Height of the content: 90, plus title height + 25 with a title, plus the
// info height + 25 for a single line (under 15) or + 5 for more.
qreal tipsContentHeight(std::optional<qreal> titleHeight, std::optional<qreal> infoHeight);
