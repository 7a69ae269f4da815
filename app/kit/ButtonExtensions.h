#pragma once

// Helpers every button of the application shares: the centred title, the
// click stream that safeTap, safeDrive and doubleTap read, and the style that
// draws no focus rings.

#include "runtime/Observable.h"

#include <QProxyStyle>

class QAbstractButton;
class QColor;
class QFont;
class QString;

// Title text, font and text colour (push and flat buttons draw it centred).
void setTitle(QAbstractButton* button, const QString& title, const QColor& color, const QFont& font);

// One element per click of the button; completes when the button is destroyed.
// safeTap(taps(button)), safeDrive(taps(button), ...) and doubleTap(taps(button))
// give the button's throttled and double-click streams.
rx::Observable<rx::Unit> taps(QAbstractButton* button);

// Draws everything as its base style does, except focus rectangles.
class NoFocusRingStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

// Puts NoFocusRingStyle over the application's current style (once).
void installNoFocusRingStyle();
