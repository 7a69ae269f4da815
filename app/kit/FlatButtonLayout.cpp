/*
 * Places the icon and title of a button by plain arithmetic on sizes. The content rectangle and
 * the clipped title widths come first, then one case of the switch sets the positions. Overlay and
 * the single-item layouts follow the two alignments; the paired ones are centred as a block,
 * except imageLeft in aligned mode, which starts at the left edge.
 */
#include "kit/FlatButtonLayout.h"

#include <algorithm>

namespace {

qreal flatButtonPlace(ContentAlignment alignment, qreal minEdge, qreal mid, qreal maxEdge, qreal size)
{
    switch (alignment) {
    case ContentAlignment::leading:
        return minEdge;
    case ContentAlignment::center:
        return mid - size / 2;
    case ContentAlignment::trailing:
        return maxEdge - size;
    }
    return minEdge;
}

} // namespace

FlatButtonLayoutRects layoutRects(const FlatButtonLayoutInput& in)
{
    const QMarginsF& m = in.contentInsets;
    const qreal dx = m.left() + m.right();
    const qreal dy = m.top() + m.bottom();
    // Each side gives up both insets, so the rectangle stays centred: 100 x 40 with insets 4, 2,
    // 4, 2 gives 84 x 32 at (8, 4), and a left inset of 10 alone narrows both sides by 10.
    const QRectF r(dx, dy, in.bounds.width() - 2 * dx, in.bounds.height() - 2 * dy);

    const qreal tw = in.hasTitle ? in.titleSize.width() : 0;
    const qreal th = in.hasTitle ? in.titleSize.height() : 0;
    // The icon size counts even when hasIcon is false, so removing the image does not shift a
    // title beside it.
    const qreal iw = in.iconSize.width();
    const qreal ih = in.iconSize.height();
    const qreal spacing = in.imageTitleSpacing;
    // In a very small button r can have a negative width; the title then gets 0.
    const qreal cw = std::min(std::max(r.width(), qreal(0)), tw);

    FlatButtonLayoutRects out;
    out.titleVisible = in.hasTitle;
    out.iconVisible = in.hasIcon;
    out.icon = QRectF(QPointF(0, 0), in.iconSize);
    out.title = QRectF(0, 0, cw, th);

    const auto placeX = [&](qreal size) {
        return flatButtonPlace(in.horizontalAlignment, r.left(), r.center().x(), r.right(), size);
    };
    const auto placeY = [&](qreal size) {
        return flatButtonPlace(in.verticalAlignment, r.top(), r.center().y(), r.bottom(), size);
    };
    // Width of the title beside the icon, and of the whole group, when centred.
    const qreal sideTitleWidth = std::min(std::max(r.width() - iw - spacing, qreal(0)), tw);
    // With 84 units of content, an icon of 16 and spacing 6, a title of 80 is cut to 62 and the
    // group fills 84; a title of 30 stays whole and the group is 52.
    const qreal group = iw + spacing + sideTitleWidth;

    switch (in.imageTitleLayout) {
    case ImageTitleLayout::imageOnly:
        out.icon.moveTo(placeX(iw), placeY(ih));
        out.titleVisible = false;
        break;
    case ImageTitleLayout::titleOnly:
        out.title = QRectF(placeX(cw), placeY(th), cw, th);
        out.iconVisible = false;
        break;
    case ImageTitleLayout::overlay:
        out.icon.moveTo(placeX(iw), placeY(ih));
        out.title = QRectF(placeX(cw), placeY(th), cw, th);
        break;
    case ImageTitleLayout::imageTop:
    case ImageTitleLayout::imageBottom: {
        // The block's height is not limited: 16 + 6 + 14 around a centre of 20 starts at 2.
        const qreal y0 = r.center().y() - (th + ih + spacing) / 2;
        const qreal iconX = r.center().x() - iw / 2;
        const qreal titleX = r.center().x() - cw / 2;
        if (in.imageTitleLayout == ImageTitleLayout::imageTop) {
            out.icon.moveTo(iconX, y0);
            out.title = QRectF(titleX, y0 + ih + spacing, cw, th);
        } else {
            out.title = QRectF(titleX, y0, cw, th);
            out.icon.moveTo(iconX, y0 + th + spacing);
        }
        break;
    }
    case ImageTitleLayout::imageLeft:
        if (in.imageTextHorizontalMode == ImageTextHorizontalMode::aligned) {
            out.icon.moveTo(r.left(), r.center().y() - ih / 2);
            const qreal x = r.left() + iw + spacing;
            const qreal w = std::min(std::max(r.right() - x, qreal(0)), tw);
            out.title = QRectF(x, r.center().y() - th / 2, w, th);
        } else {
            const qreal x0 = r.center().x() - group / 2;
            out.icon.moveTo(x0, r.center().y() - ih / 2);
            out.title = QRectF(x0 + iw + spacing, r.center().y() - th / 2, sideTitleWidth, th);
        }
        break;
    case ImageTitleLayout::imageRight: {
        const qreal x0 = r.center().x() - group / 2;
        out.title = QRectF(x0, r.center().y() - th / 2, sideTitleWidth, th);
        out.icon.moveTo(x0 + sideTitleWidth + spacing, r.center().y() - ih / 2);
        break;
    }
    }
    return out;
}
