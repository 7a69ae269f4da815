#pragma once

// Fonts of the kit. The looks name "PingFangSC-Regular", "-Medium" and
// "-Semibold"; those names are mapped once to an installed CJK font. Sizes
// are in device-independent pixels, as the screens are laid out in them.

#include <QFont>
#include <QString>

// Maps the "PingFangSC-*" names to the first installed CJK family. Safe to
// call more than once; needs a running QGuiApplication.
void installKitFontSubstitutions();

// The named font (e.g. "PingFangSC-Regular") at `pixels`, with the weight
// its name gives.
QFont kitFont(const QString& name, qreal pixels);

// The application's default family at `pixels` and `weight`.
QFont kitSystemFont(qreal pixels, QFont::Weight weight = QFont::Normal);
