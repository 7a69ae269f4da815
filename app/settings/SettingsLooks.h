#pragma once

// Colours, fonts and images of the settings windows.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include <functional>

class FlatButton;
class QObject;
class QWidget;

namespace settings_look {

inline const QColor blue{0x01, 0x7A, 0xFF};        // #017AFF links and enabled buttons
inline const QColor bluePressed{0x03, 0x64, 0xCF}; // #0364CF
inline const QColor blueHover{0x23, 0x8B, 0xFD};   // #238BFD
inline const QColor title{0x3B, 0x3B, 0x3B};       // #3B3B3B
inline const QColor line{0xCB, 0xCB, 0xCB};        // #CBCBCB lines and disabled buttons
inline const QColor error{0xFF, 0xBC, 0x76};       // #FFBC76
inline const QColor menuOn{0xEE, 0xEE, 0xEE};      // #EEEEEE
inline const QColor grey{0x7F, 0x7F, 0x7F};        // #7F7F7F
inline const QColor pressed{0xE5, 0xE5, 0xE5};     // #E5E5E5
inline const QColor subText{0x9C, 0x9C, 0x9C};     // #9C9C9C
inline const QColor systemRed{0xFF, 0x3B, 0x30};

// One of the settings images drawn at `size` points; empty for an unknown name.
QPixmap image(const QString& name, const QSize& size);

QFont regular(qreal points);
QFont medium(qreal points);
QFont semibold(qreal points);

// The localised text of `key`.
QString text(const char* key);
QString text(const QString& key);

// The widget's text colour (labels) and its filled background.
void setTextColor(QWidget* widget, const QColor& color);
void setFill(QWidget* widget, const QColor& color);

// A pop-up chooser: black text on white in a #CBCBCB outline, a chevron
// after the title, #EEEEEE while pressed; empty until its owner sets a title.
void stylePopUp(FlatButton* button);

// Runs `reload` after every language change while `owner` lives.
void onLanguageChange(QObject* owner, std::function<void()> reload);

} // namespace settings_look
