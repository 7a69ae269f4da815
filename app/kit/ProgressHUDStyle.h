#pragma once

// The look of a progress HUD: what it shows, where its panel sits and its
// colours and font. Shared by reference between the caller and its HUDs.

#include <QColor>
#include <QFont>

#include <cstdint>
#include <memory>

class ProgressHUDStyle {
public:
    // default_: spinner, with the message below it when one is given;
    // text: message only; indicator: spinner only.
    enum class Mode : std::uint8_t { default_, text, indicator };
    enum class Position : std::uint8_t { center, top, bottom, left, right };

    ProgressHUDStyle(Mode mode, Position position, QColor backgroundColor, QColor textColor, QFont textFont,
                     QColor indicatorColor);

    // Spinner mode, centred, black at 0.75, white text and spinner, 15 px
    // system font: the look of a HUD created without a style.
    static std::shared_ptr<ProgressHUDStyle> defaultStyle();

    Mode mode;
    Position position;
    QColor backgroundColor;
    QColor textColor;
    QFont textFont;
    QColor indicatorColor;
};
