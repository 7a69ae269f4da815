/*
 * Stores the look of a HUD and supplies a default one.
 */
#include "kit/ProgressHUDStyle.h"

#include "kit/KitFonts.h"

ProgressHUDStyle::ProgressHUDStyle(Mode mode, Position position, QColor backgroundColor, QColor textColor,
                                   QFont textFont, QColor indicatorColor)
    : mode(mode)
    , position(position)
    , backgroundColor(std::move(backgroundColor))
    , textColor(std::move(textColor))
    , textFont(std::move(textFont))
    , indicatorColor(std::move(indicatorColor))
{
}

// Each call makes a new object, so a caller that changes the style it got does not alter other
// HUDs.
std::shared_ptr<ProgressHUDStyle> ProgressHUDStyle::defaultStyle()
{
    return std::make_shared<ProgressHUDStyle>(Mode::default_, Position::center, QColor::fromRgbF(0, 0, 0, 0.75f),
                                              QColor(Qt::white), kitSystemFont(15), QColor(Qt::white));
}
