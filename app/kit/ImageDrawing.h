#pragma once

// Image helpers that several screens share: encoding at a chosen size,
// clipping to a circle, round text avatars and one-colour symbols.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

// The image drawn to fill a bitmap of `size` (its own size in points when not
// given; each side rounded up to whole pixels) and encoded as `format` ("PNG",
// "JPEG", ...). `quality` (0 to 1) is the lossy formats' quality. Nothing when
// a side is 0 or less or the encoding fails.
std::optional<QByteArray> scaledImageData(const QImage& image, const QByteArray& format,
                                          std::optional<QSizeF> size, float quality);

// A copy of `image` clipped to the ellipse that fills (0, 0, size); outside it
// the copy is transparent.
QImage roundImage(const QImage& image, const QSize& size);

// A round avatar of `size` filled with `color`, `text` in white in the text
// avatar font, centred across and a little below the middle. Empty text gives
// the default header image as it is.
QImage textAvatar(const QString& text, const QSize& size, const QColor& color);

// The SVG resource at `path` drawn to fill `size` points at the screen's
// pixel ratio, antialiased, on a clear ground; an empty pixmap when the file
// does not exist.
QPixmap svgPixmap(const QString& path, const QSize& size);

// Symbol scales, with the values callers pass.
enum class SymbolScale { Small = 1, Medium = 2, Large = 3 };

// The symbol of `name` ("chevron.forward", "arrowtriangle.down.fill", ...) in
// one colour at its natural size for the scale; an empty pixmap for a name
// that is not in the set.
QPixmap paletteSymbol(const QString& name, const QColor& color, SymbolScale scale = SymbolScale::Medium);
