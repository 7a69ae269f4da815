// The custom colour picker: colour texts, wheel and slider input, silent
// presets and the window's layout.

#include "whiteboard_tools/CircularColorPicker.h"
#include "whiteboard_tools/ColorPickerPanelController.h"
#include "whiteboard_tools/CompactColorPickerView.h"
#include "whiteboard_tools/OpacityGradientPicker.h"

#include "kit/base/Palette.h"

#include <gtest/gtest.h>

#include <QTest>

TEST(ColorPicker, TextMixesBlackTowardsTheBase)
{
    // Pure red keeps the sums readable: only the alpha and red pairs can differ from zero.
    const QColor red = QColor::fromRgbF(1, 0, 0);
    EXPECT_EQ(CompactColorPickerView::colorText(red, 1.0), QStringLiteral("#FF0000"));
    // The opacity counts twice, as the leading alpha pair and as the factor that darkens the
    // colour: 0.5 × 255 = 127.5 is cut to 7F in both. At 1.0 the alpha pair is left out.
    EXPECT_EQ(CompactColorPickerView::colorText(red, 0.5), QStringLiteral("#7F7F0000"));
    EXPECT_EQ(CompactColorPickerView::colorText(red, 0.0), QStringLiteral("#00000000"));
    // An invalid colour reads as opaque black instead of failing.
    EXPECT_EQ(CompactColorPickerView::colorText(QColor(), 1.0), QStringLiteral("#000000"));
}

TEST(ColorPicker, WheelAndSliderReportTheUsersChoice)
{
    CompactColorPickerView card;
    QStringList texts;
    card.colorDidChange = [&](const QString& t) { texts << t; };
    CircularColorPicker* wheel = card.circularPicker();
    OpacityGradientPicker* slider = card.opacityPicker();
    // Both controls are centred in a card 246 wide: 40 + 166 + 40 and 20 + 206 + 20.
    EXPECT_EQ(wheel->geometry(), QRect(40, 35, 166, 166));
    EXPECT_EQ(slider->geometry(), QRect(20, 231, 206, 24));
    EXPECT_EQ(card.colorText(), QStringLiteral("#FF0000"));
    EXPECT_TRUE(texts.isEmpty());

    // The centre is white at full brightness; a corner outside the circle is nothing.
    QTest::mouseClick(wheel, Qt::LeftButton, {}, QPoint(83, 83));
    // From the centre (83, 83) this point is about 115 away, beyond the radius of 83, so the list
    // below keeps a single entry.
    QTest::mouseClick(wheel, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(texts, QStringList{"#FFFFFF"});
    // Straight up is a quarter turn: hue 0.25 (yellow-green) at full saturation.
    wheel->updateColor(QPointF(83, 0));
    EXPECT_NEAR(wheel->currentHue, 0.25, 1e-9);
    EXPECT_NEAR(wheel->currentSaturation, 1.0, 1e-9);

    // The slider clamps at both ends.
    texts.clear();
    wheel->updateColor(QPointF(166, 83)); // red
    // 103 is half of the slider's 206, hence opacity 0.5. The moves to -40 and 400 end at 0 and 1,
    // and the release adds no fifth report.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(103, 12));
    QTest::mouseMove(slider, QPoint(-40, 12));
    QTest::mouseMove(slider, QPoint(400, 12));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(400, 12));
    EXPECT_EQ(texts, (QStringList{"#FF0000", "#7F7F0000", "#00000000", "#FF0000"}));
    // The argument is a position in pixels along the slider, not a fraction, so -1 lies just off
    // the left end.
    slider->setOpacity(-1);
    EXPECT_EQ(slider->opacity, 0.0);
}

TEST(ColorPicker, PresetIsSilentAndRoundTrips)
{
    CompactColorPickerView card;
    int reports = 0;
    card.colorDidChange = [&](const QString&) { ++reports; };
    // These texts hold channels that are already darkened. Mixing #80123456 once more would give
    // about 09 1A 2B, so the card has to find the undimmed base first. #00000000 has no base to
    // find and must still come back unchanged.
    for (const char* text : {"#7F7F0000", "#E62222", "#80123456", "#FFFFFF", "#000000", "#00000000", "#939699"}) {
        card.setColor(*Palette::fromHexString(QString::fromLatin1(text)));
        EXPECT_EQ(card.colorText(), QString::fromLatin1(text));
    }
    EXPECT_EQ(reports, 0);
    // A preset of half brightness stays in later wheel picks.
    card.setColor(QColor::fromHsvF(0.0f, 1.0f, 0.5f));
    card.circularPicker()->updateColor(QPointF(166, 83));
    EXPECT_NEAR(card.circularPicker()->currentBrightness, 0.5, 0.01);
    // Half of 255 is 127.5, so either rounding is accepted.
    EXPECT_TRUE(card.colorText() == QLatin1String("#800000") || card.colorText() == QLatin1String("#7F0000"))
        << card.colorText().toStdString();
}

TEST(ColorPicker, WheelImageRendersOncePerSize)
{
    CircularColorPicker wheel;
    wheel.resize(166, 166);
    const QImage first = wheel.grab().toImage();
    // A second paint at the same size must reuse the rendered image; only the resize further down
    // may raise the count.
    wheel.grab();
    EXPECT_EQ(wheel.renderCount(), 1);
    // Six pixels in from the edge is still inside the circle, at about 0.93 of the radius. The
    // saturation is therefore a little below full and green comes to about 17, which is why limits
    // are checked and not exact values.
    const QColor right = first.pixelColor(first.width() - 6, first.height() / 2);
    EXPECT_GT(right.red(), 200);
    EXPECT_LT(right.green(), 60);
    const QColor left = first.pixelColor(6, first.height() / 2); // cyan, opposite red
    EXPECT_LT(left.red(), 60);
    EXPECT_GT(left.blue(), 200);
    EXPECT_EQ(first.pixelColor(1, 1).alpha(), 0);
    wheel.resize(100, 100);
    wheel.grab();
    EXPECT_EQ(wheel.renderCount(), 2);
}

TEST(ColorPicker, WindowStandsBesideItsAnchor)
{
    ColorPickerPanelController picker;
    ASSERT_TRUE(picker.window());
    EXPECT_TRUE(picker.window()->windowFlags() & Qt::WindowStaysOnTopHint);
    // The card's contents give this size: the slider ends at 231 + 24 = 255, and 20 more below it
    // make 275.
    EXPECT_EQ(picker.window()->maximumSize(), QSize(246, 275));
    QStringList texts;
    picker.colorDidChange = [&](const QString& t) { texts << t; };
    // The panel passes on picks from its view even before its window has been shown.
    picker.colorPickerView()->circularPicker()->updateColor(QPointF(83, 83));
    EXPECT_EQ(texts, QStringList{"#FFFFFF"});

    QWidget host;
    host.setGeometry(200, 150, 300, 100);
    host.show();
    picker.show(&host);
    EXPECT_TRUE(picker.isShow);
    // The window's left edge is 20 to the right of the host's right edge, with the tops level.
    EXPECT_EQ(picker.window()->pos(), QPoint(200 + 300 + 20, 150));
    picker.hide();
    EXPECT_FALSE(picker.isShow);
    EXPECT_FALSE(picker.window()->isVisible());
    picker.show(nullptr); // centred
    EXPECT_TRUE(picker.window()->isVisible());
    picker.hide();
}
