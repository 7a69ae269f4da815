/*
 * Checks the image helpers by looking at their output: encoded data is decoded again, and drawn
 * images are probed at chosen pixels. Points near the corners, the edges and the middle tell a
 * round or tinted shape from a filled rectangle. Two small helpers make single-colour sources and
 * find where white text was drawn.
 */
#include "kit/ImageDrawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSvgRenderer>

#include <cmath>

namespace {

QImage solidDrawingImage(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Bounds of the pixels close to white on a coloured fill.
QRect whiteInkBounds(const QImage& image)
{
    // Starts as a null rectangle, which a union ignores, so the first match sets the bounds. With
    // no match it stays invalid, and the caller tests for that.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The limit of 200 on all three channels rejects the avatar's blue, whose red is 1,
            // and the darker blends at the glyph edges.
            if (c.alpha() == 255 && c.red() > 200 && c.green() > 200 && c.blue() > 200)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

} // namespace

// Fractional sizes round up, so 0.4 becomes 1 pixel and 10.2 becomes 11. No size keeps the
// source's 40 x 20, and a zero or negative side gives no data.
TEST(ImageDrawing, ScaledImageDataRoundsSizesUpAndRefusesEmptyOnes)
{
    const QImage source = solidDrawingImage({40, 20}, QColor(10, 200, 30));
    const struct {
        std::optional<QSizeF> size;
        QSize pixels; // empty: no data
    } cases[] = {
        {std::nullopt, {40, 20}},
        {QSizeF(0.4, 0.4), {1, 1}},
        {QSizeF(10.2, 3.0), {11, 3}},
        {QSizeF(400, 400), {400, 400}},
        {QSizeF(0, 10), {}},
        {QSizeF(10, -1), {}},
    };
    for (const auto& c : cases) {
        const auto data = scaledImageData(source, "PNG", c.size, 1.0f);
        if (c.pixels.isEmpty()) {
            EXPECT_FALSE(data.has_value());
            continue;
        }
        ASSERT_TRUE(data.has_value());
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(*data, "PNG"));
        EXPECT_EQ(decoded.size(), c.pixels);
        // PNG is lossless and the source has one colour, so the middle pixel must match exactly
        // even when stretched to 400 x 400.
        EXPECT_EQ(decoded.pixelColor(decoded.width() / 2, decoded.height() / 2), QColor(10, 200, 30));
    }
    EXPECT_FALSE(scaledImageData(QImage(), "PNG", std::nullopt, 1.0f).has_value()) << "no size, no data";
    EXPECT_FALSE(scaledImageData(source, "no-such-format", std::nullopt, 1.0f).has_value());

    // Both results have the same pixel size, so a difference in bytes can come just from the last
    // argument.
    const auto small = scaledImageData(source, "JPEG", QSizeF(64, 64), 0.1f);
    const auto fine = scaledImageData(source, "JPEG", QSizeF(64, 64), 1.0f);
    ASSERT_TRUE(small && fine);
    EXPECT_LT(small->size(), fine->size()) << "the factor is the lossy quality";
}

// The size isn't square, so the shape must be an ellipse that follows both sides: opposite corners
// are clear, while (50, 2) near the top edge is opaque.
TEST(ImageDrawing, RoundImageClearsOutsideTheEllipse)
{
    const QImage round = roundImage(solidDrawingImage({100, 80}, Qt::red), {100, 80});
    EXPECT_EQ(round.size(), QSize(100, 80));
    EXPECT_EQ(round.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(round.pixelColor(98, 78).alpha(), 0);
    EXPECT_EQ(round.pixelColor(50, 40), QColor(Qt::red));
    EXPECT_EQ(round.pixelColor(50, 2).alpha(), 255) << "the ellipse reaches the edges";
}

TEST(ImageDrawing, TextAvatarIsRoundWithTextALittleBelowTheMiddle)
{
    const QColor blue(0x01, 0x7A, 0xFF);
    const QImage avatar = textAvatar(QStringLiteral("AB"), {100, 100}, blue);
    ASSERT_EQ(avatar.size(), QSize(100, 100));
    EXPECT_EQ(avatar.pixelColor(2, 2).alpha(), 0);
    // High enough to be above the text but inside the circle, so it shows the plain fill.
    EXPECT_EQ(avatar.pixelColor(50, 8), blue);
    const QRect ink = whiteInkBounds(avatar);
    ASSERT_TRUE(ink.isValid()) << "white text was drawn";
    EXPECT_NEAR(ink.center().x(), 50, 3);
    // The text must sit lower than the exact centre, yet end above row 85 so that it stays within
    // the circle.
    EXPECT_GT(ink.center().y(), 50) << "below the middle";
    EXPECT_LT(ink.bottom(), 85);

    QSvgRenderer header(QStringLiteral(":/images/home_default_header.svg"));
    ASSERT_TRUE(header.isValid());
    // An empty text yields the header image in its own default size; the requested 100 x 100 isn't
    // applied.
    const QImage fallback = textAvatar(QString(), {100, 100}, blue);
    EXPECT_EQ(fallback.size(), header.defaultSize()) << "the header image as it is, not redrawn";
    EXPECT_FALSE(fallback.isNull());
}

TEST(ImageDrawing, PaletteSymbolsAreTintedAndUnknownNamesEmpty)
{
    const QColor tint(0xCB, 0xCB, 0xCB);
    for (const char* name : {"chevron.backward", "chevron.forward", "chevron.down", "chevron.up",
                             "arrowtriangle.forward.fill", "arrowtriangle.down.fill"}) {
        const QPixmap symbol = paletteSymbol(QString::fromLatin1(name), tint, SymbolScale::Large);
        ASSERT_FALSE(symbol.isNull()) << name;
        const QImage image = symbol.toImage();
        int solid = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Just fully opaque pixels are compared, because partly covered edge pixels can
                // lose colour accuracy to rounding.
                if (c.alpha() == 255) {
                    ++solid;
                    EXPECT_EQ(c.rgb(), tint.rgb()) << name << " at " << x << "," << y;
                }
            }
        // Guards against an empty picture, for which the colour check above would pass without
        // comparing anything.
        EXPECT_GT(solid, 10) << name;
        EXPECT_LT(paletteSymbol(QString::fromLatin1(name), tint, SymbolScale::Small).width(), symbol.width());
    }
    const QPixmap filled = paletteSymbol(QStringLiteral("arrowtriangle.forward.fill"), Qt::black, SymbolScale::Large);
    const QImage filledImage = filled.toImage();
    // A filled triangle covers the middle of its picture but not the top right corner, so these
    // two points tell it from an outline or a solid box.
    EXPECT_EQ(filledImage.pixelColor(filledImage.width() / 2, filledImage.height() / 2), QColor(Qt::black));
    EXPECT_EQ(filledImage.pixelColor(filledImage.width() - 1, 0).alpha(), 0);

    // Names that aren't symbols give a null pixmap. The last one uses a relative path to the
    // header image loaded in the avatar test, so a name must not lead out of the symbol set.
    for (const char* name : {"no.such.symbol", "", "../images/home_default_header"})
        EXPECT_TRUE(paletteSymbol(QString::fromLatin1(name), tint, SymbolScale::Large).isNull()) << name;
}
