#pragma once

// Colours, images and the toast of the sign-in pages.

#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>

class AlertPresenter;
class FlatButton;
class QWidget;

namespace signin_look {

inline const QColor blue{0x01, 0x7A, 0xFF};        // #017AFF
inline const QColor bluePressed{0x03, 0x64, 0xCF}; // #0364CF
inline const QColor blueHover{0x23, 0x8B, 0xFD};   // #238BFD
inline const QColor line{0xCB, 0xCB, 0xCB};        // #CBCBCB
inline const QColor borderHover{0x7F, 0x7F, 0x7F}; // #7F7F7F
inline const QColor pressedFill{0xE5, 0xE5, 0xE5}; // #E5E5E5
inline const QColor badge{0xD9, 0xCE, 0x2D};       // #D9CE2D

// One of the sign-in images drawn at `size` points; empty for an unknown name.
QPixmap image(const QString& name, const QSize& size);

// A text toast over `view` for 2 seconds: centred, black at 0.75, white
// system font 15.
void showToast(QWidget* view, const QString& text);

// A sheet page's ground: white, over a mask that keeps clicks from the
// pages beneath.
void prepareSheet(QWidget* page);
// The back arrow of the sheet pages: "GoBack", clear, #E5E5E5 under the
// mouse and #7F7F7F pressed.
void styleBackButton(FlatButton* button);
// The primary button of the sheet pages: white Medium 15 on #017AFF, radius
// 4, #238BFD under the mouse and #0364CF pressed while enabled; starts
// disabled.
void stylePrimaryButton(FlatButton* button);
// Enables or disables a primary button: #017AFF at full or half opacity.
void setPrimaryEnabled(FlatButton* button, bool enabled);
// The small black switch at a sheet title's right: Regular 11, #7F7F7F
// under the mouse, #9C9C9C pressed.
void styleSwitchButton(FlatButton* button);
// An error text of a page's model: always logged, shown in the tips alert
// (know_title, 3 s count-down, width 400) unless blank.
void showErrorTips(AlertPresenter* alerts, const std::optional<QString>& error);

} // namespace signin_look
