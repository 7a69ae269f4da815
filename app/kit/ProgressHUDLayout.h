#pragma once

// Where a HUD's panel, spinner and label go, in the covered widget's
// coordinates (y down). Panel-relative rectangles for the spinner and label.

#include "kit/ProgressHUDStyle.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

inline constexpr qreal kHudMargin = 15;

struct ProgressHUDLayout {
    QRectF panel;
    std::optional<QRectF> spinner;
    std::optional<QRectF> label;
};

// The room a message may take: the covered size less 30 x 75 beside a
// spinner, less 30 x 30 in text mode.
QSizeF hudMessageBounds(const QSizeF& covered, ProgressHUDStyle::Mode mode);

// The size of `message` in `font`, wrapped within `bounds`, rounded up.
QSizeF hudMeasureMessage(const QString& message, const QFont& font, const QSizeF& bounds);

// `measured` is the message's size; nothing when there is no message.
ProgressHUDLayout hudLayout(const QSizeF& covered, ProgressHUDStyle::Mode mode,
                            ProgressHUDStyle::Position position, const std::optional<QSizeF>& measured);
