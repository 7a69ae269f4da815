/*
 * Lays a colour wheel over an opacity slider on a white card and joins their two values into one
 * colour text. A pick on the wheel stores the base colour, recolours the slider and reports; a
 * move of the slider stores the opacity and reports. A preset through setColor runs the other way:
 * it splits a mixed colour into base and opacity and hands them to both controls.
 */
#include "whiteboard_tools/CompactColorPickerView.h"

#include "kit/AboveFullScreen.h"

#include "whiteboard_tools/CircularColorPicker.h"
#include "whiteboard_tools/OpacityGradientPicker.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace {

// A component × 255, truncated; the small allowance keeps k/255 × 255 at k.
int byteOf(qreal value)
{
    // Truncation makes 0.5 give 127, not 128.
    return std::clamp(int(value * 255 + 1e-7), 0, 255);
}

} // namespace

CompactColorPickerView::CompactColorPickerView(QWidget* parent)
    : QWidget(parent), circularPicker_(new CircularColorPicker(this)), opacityPicker_(new OpacityGradientPicker(this))
{
    circularPicker_->setFixedSize(166, 166);
    opacityPicker_->setFixedSize(206, 24);
    setMinimumSize(246, 275);
    QPointer<CompactColorPickerView> self(this);
    circularPicker_->colorDidChange = [self](const QColor& color) {
        if (self)
            self->updateBaseColor(color);
    };
    opacityPicker_->opacityDidChange = [self](qreal opacity) {
        if (!self)
            return;
        self->currentOpacity_ = opacity;
        if (self->colorDidChange)
            self->colorDidChange(self->colorText());
    };
    circularPicker_->setColor(currentBaseColor());
    resize(246, 275);
    // The resize event of a hidden widget arrives only when it is shown, so the controls are
    // placed here too, with the numbers resizeEvent reaches: (246 - 166) / 2 = 40, (246 - 206) / 2
    // = 20 and 35 + 166 + 30 = 231.
    circularPicker_->move(40, 35);
    opacityPicker_->move(20, 231);
}

QColor CompactColorPickerView::currentBaseColor() const
{
    return QColor::fromRgbF(float(currentBaseColor_.red), float(currentBaseColor_.green),
                            float(currentBaseColor_.blue));
}

QString CompactColorPickerView::colorText(const QColor& base, qreal opacity)
{
    const QColor rgb = base.toRgb();
    if (!rgb.isValid())
        return QStringLiteral("#000000");
    return colorText(Rgb{rgb.redF(), rgb.greenF(), rgb.blueF()}, opacity);
}

// Red at opacity 0.5 gives r = 127 and alpha 127, so "#7F7F0000"; at opacity 1 it gives "#FF0000".
QString CompactColorPickerView::colorText(const Rgb& base, qreal opacity)
{
    const int r = byteOf(base.red * opacity);
    const int g = byteOf(base.green * opacity);
    const int b = byteOf(base.blue * opacity);
    if (opacity < 1)
        return QString::asprintf("#%02X%02X%02X%02X", byteOf(opacity), r, g, b);
    return QString::asprintf("#%02X%02X%02X", r, g, b);
}

QString CompactColorPickerView::colorText() const
{
    return colorText(currentBaseColor_, currentOpacity_);
}

void CompactColorPickerView::updateBaseColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    currentBaseColor_ = Rgb{rgb.redF(), rgb.greenF(), rgb.blueF()};
    opacityPicker_->baseColor = color;
    opacityPicker_->update();
    if (colorDidChange)
        colorDidChange(colorText());
}

void CompactColorPickerView::setColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    const qreal opacity = rgb.alpha() / 255.0;
    // Undoes the mixing: "#7F7F0000" has opacity 127/255, and its red 127/255 divided by that is 1
    // again. The limit of 1 catches components larger than the alpha. At opacity 0 the base cannot
    // be worked out, so the former one stays.
    if (opacity > 0) {
        const auto unmix = [opacity](int c) { return std::min(1.0, c / 255.0 / opacity); };
        currentBaseColor_ = Rgb{unmix(rgb.red()), unmix(rgb.green()), unmix(rgb.blue())};
    }
    currentOpacity_ = opacity;
    circularPicker_->setColor(currentBaseColor());
    // Written straight to the slider's fields, so opacityDidChange is not called from here.
    opacityPicker_->opacity = opacity;
    opacityPicker_->baseColor = currentBaseColor();
    opacityPicker_->update();
    // The slider's marker is drawn by the card, so the card has to repaint as well.
    update();
}

void CompactColorPickerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(card, Qt::white);
    // The slider's marker: a triangle above the bar pointing down at it.
    const QPointF tip = opacityPicker_->markerTip();
    QPainterPath marker;
    marker.moveTo(tip.x() - 9, tip.y() - 9);
    marker.lineTo(tip.x() + 9, tip.y() - 9);
    marker.lineTo(tip);
    marker.closeSubpath();
    painter.fillPath(marker, Qt::black);
}

void CompactColorPickerView::mousePressEvent(QMouseEvent* event)
{
    // The card's background moves the picker window.
    if (event->button() == Qt::LeftButton && window() != this)
        AboveFullScreen::startMove(window());
}

void CompactColorPickerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    circularPicker_->move((width() - circularPicker_->width()) / 2, 35);
    // bottom() is the last row inside the wheel, hence the 1 before the gap of 30.
    opacityPicker_->move((width() - opacityPicker_->width()) / 2, circularPicker_->geometry().bottom() + 1 + 30);
}
