#include "kit/PopViewSupport.h"

#include "core/DateTool.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/Palette.h"
#include "l10n/Localizer.h"

#include <QLabel>
#include <QPointer>

namespace {

QString popClock(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString popRangeLine(const QDateTime& start, const QDateTime& end, qint64 minutes)
{
    return popClock(start) + QLatin1Char('~') + popClock(end) + QLatin1Char(' ') + QString::number(minutes)
        + l10n::text(QStringLiteral("minute"));
}

bool popDatesPresent(const OptionalDate& a, const OptionalDate& b)
{
    return a && b && a->isValid() && b->isValid();
}

} // namespace

std::optional<std::pair<QDateTime, QDateTime>> timeRange(const OptionalDate& firstL, const OptionalDate& firstR,
                                                         const OptionalDate& endL, const OptionalDate& endR)
{
    if (!popDatesPresent(firstL, firstR) || !popDatesPresent(endL, endR))
        return std::nullopt;
    if (*endL > *firstL)
        return std::make_pair(*firstL, *endR);
    if (*endL < *firstL)
        return std::make_pair(*endL, *firstR);
    return std::make_pair(*firstL, *firstR);
}

QString rangeText(const OptionalDate& firstL, const OptionalDate& firstR, const OptionalDate& endL,
                  const OptionalDate& endR)
{
    const auto range = timeRange(firstL, firstR, endL, endR);
    if (!range)
        return {};
    if (*endL == *firstL)
        return popRangeLine(range->first, range->second, 30);
    return popRangeLine(range->first, range->second, DateTool::minutesBetween(range->first, range->second));
}

QString firstSlotText(const OptionalDate& firstL, const OptionalDate& firstR)
{
    if (!popDatesPresent(firstL, firstR))
        return {};
    return popRangeLine(*firstL, *firstR, 30);
}

void configurePopConfirmButton(FlatButton* button)
{
    button->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 12));
    button->setTextColor(Qt::white);
    button->setActiveTextColor(Qt::white);
    button->setButtonColor(Palette::fromRGB(0x017AFF));
    button->setActiveButtonColor(Palette::fromRGB(0x0364CF));
    button->setCornerRadius_cus(4);
}

void configurePopCancelButton(FlatButton* button)
{
    const QColor grey = Palette::fromRGB(0xCBCBCB);
    button->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 12));
    button->setTextColor(grey);
    button->setActiveTextColor(grey);
    button->setBorderColor_cus(grey);
    button->setButtonColor(Qt::white);
    button->setActiveButtonColor(grey);
    button->setBorderWidth_cus(1);
    button->setCornerRadius_cus(4);
    QPointer<FlatButton> weak(button);
    button->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        QRgb rgb = 0xCBCBCB;
        if (type == MouseType::enter || type == MouseType::up)
            rgb = 0xE5E5E5;
        else if (type == MouseType::down)
            rgb = 0x7F7F7F;
        // Pressed, the button paints its active border: keep both alike.
        weak->setBorderColor_cus(Palette::fromRGB(rgb));
        weak->setActiveBorderColor(Palette::fromRGB(rgb));
    });
}

void applyPopConfirmHover(FlatButton* button, int mouseType)
{
    switch (MouseType(mouseType)) {
    case MouseType::enter:
    case MouseType::up:
        button->setButtonColor(Palette::fromRGB(0x238BFD));
        break;
    case MouseType::down:
        button->setButtonColor(Palette::fromRGB(0x0364CF));
        break;
    case MouseType::exit:
        button->setButtonColor(Palette::fromRGB(0x017AFF));
        break;
    }
}

void configurePopTimeLabel(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 14));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
}
