/*
 * Draws one row of a dark option list from a few stored values. Each setter stores its value and
 * calls update(), so several changes made together end in one repaint. paintEvent works out both
 * rectangles and the cut title from the current size and font, so nothing has to be refreshed on a
 * resize. The tick is loaded at construction but stays hidden until setIconVisible(true).
 */
#include "kit/MenuCell.h"

#include "kit/KitFonts.h"
#include "kit/base/Palette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QImage menuCellTickImage()
{
    QImage image(MenuCell::iconSide * 2, MenuCell::iconSide * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/images/icon_sel_white.svg"));
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    // The drawing above fills all 50 by 50 pixels while the ratio is still 1; a ratio of 2 then
    // makes the image 25 units wide, the size of iconRect().
    image.setDevicePixelRatio(2);
    return image;
}

} // namespace

MenuCell::MenuCell(QWidget* parent)
    : QWidget(parent), titleColor_(Palette::blackBGColor()), icon_(menuCellTickImage())
{
    setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 12));
}

void MenuCell::setTitle(const QString& title)
{
    title_ = title;
    update();
}

void MenuCell::setTitleColor(const QColor& color)
{
    titleColor_ = color;
    update();
}

void MenuCell::setLineVisible(bool visible)
{
    lineVisible_ = visible;
    update();
}

void MenuCell::setIconVisible(bool visible)
{
    iconVisible_ = visible;
    update();
}

void MenuCell::setIcon(const QImage& image)
{
    icon_ = image;
    update();
}

QRect MenuCell::iconRect() const
{
    return QRect(width() - iconRight - iconSide, (height() - iconSide) / 2, iconSide, iconSide);
}

// At a width of 200 the right limit is 200 - 3 - 25 - 10 = 162, which leaves 150 for the title.
// Below a width of 50 the result stays at 0 instead of going negative.
QRect MenuCell::titleRect() const
{
    const int right = width() - iconRight - iconSide - titleToIcon;
    return QRect(titleLeft, 0, std::max(0, right - titleLeft), height());
}

QString MenuCell::shownTitle() const
{
    // One line: line breaks in the title are shown as spaces.
    QString line = title_;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFontMetrics(font()).elidedText(line, Qt::ElideRight, titleRect().width());
}

void MenuCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (lineVisible_)
        painter.fillRect(QRect(0, 0, width(), 1), Palette::hoverBGColor());
    if (iconVisible_ && !icon_.isNull())
        painter.drawImage(QRectF(iconRect()), icon_);
    painter.setPen(titleColor_);
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
}
