#include "kit/TipsAlertLayout.h"

#include <algorithm>

TipsButtons tipsButtons(bool confirmBlank, bool cancelBlank, bool thirdBlank)
{
    if (!confirmBlank && cancelBlank && thirdBlank)
        return TipsButtons::one;
    if (!confirmBlank && !cancelBlank && thirdBlank)
        return TipsButtons::two;
    return TipsButtons::three;
}

QRectF TipsLayout::buttonRect(qreal x, const QSizeF& size) const
{
    return {size.width() / 2 + x, size.height() - kTipsButtonBottom - kTipsButtonHeight, buttonWidth,
            kTipsButtonHeight};
}

TipsLayout tipsLayout(TipsButtons buttons, qreal confirmTextWidth, qreal cancelTextWidth, qreal thirdTextWidth,
                      bool countdown)
{
    TipsLayout l;
    l.buttons = buttons;
    const qreal countRoom = countdown ? 10 : 0;
    switch (buttons) {
    case TipsButtons::one:
        l.buttonWidth = std::max(confirmTextWidth + 40 + countRoom, qreal(80));
        l.confirmX = -l.buttonWidth / 2;
        l.rowWidth = l.buttonWidth + 40;
        break;
    case TipsButtons::two: {
        const qreal w = std::max({confirmTextWidth + 40 + countRoom, cancelTextWidth + 40, qreal(80)});
        l.buttonWidth = w;
        l.confirmX = 10;
        l.cancelX = -10 - w;
        l.rowWidth = 2 * w + 75;
        if (2 * w + 75 > kTipsFullWidth) {
            l.infoWidth = 2 * w + 25;
            l.fullWidth = 2 * w + 75;
        }
        break;
    }
    case TipsButtons::three: {
        const qreal w = std::max({confirmTextWidth + 20 + countRoom, cancelTextWidth + 20, thirdTextWidth + 20});
        l.buttonWidth = w;
        l.thirdX = -w / 2;
        l.confirmX = w / 2 + 15;
        l.cancelX = -w / 2 - 15 - w;
        l.rowWidth = 3 * w + 90;
        if (3 * w + 90 > kTipsFullWidth) {
            l.infoWidth = 3 * w + 40;
            l.fullWidth = 3 * w + 90;
        }
        break;
    }
    }
    return l;
}

qreal tipsContentHeight(std::optional<qreal> titleHeight, std::optional<qreal> infoHeight)
{
    qreal h = 90;
    if (titleHeight)
        h += *titleHeight + 25;
    if (infoHeight)
        h += *infoHeight < 15 ? *infoHeight + 25 : *infoHeight + 5;
    return h;
}
