#pragma once

// Colours, fonts and images of the home window.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QWidget;

namespace home_look {

inline const QColor tabNormal{0x33, 0x33, 0x33};   // #333333
inline const QColor blue{0x01, 0x7A, 0xFF};        // #017AFF
inline const QColor netTipFill{0xFB, 0xC0, 0xBF};  // #FBC0BF
inline const QColor dotRed{0xFF, 0x3E, 0x03};      // #FF3E03
inline const QColor historyActive{0xF6, 0xF8, 0xFB}; // #F6F8FB
inline const QColor historyBorder{0x98, 0x98, 0x98, 102}; // #989898 at 0.4

// One of the home images drawn at `size` points; empty for an unknown name.
QPixmap image(const QString& name, const QSize& size);

QFont regular(qreal points);
// The home windows' text toast: the localised text of `key` over `view`
// (black at alpha 0.75, white 15-point text, centred), gone after 2 s.
void showToast(QWidget* view, const QString& key);
QFont medium(qreal points);

} // namespace home_look
