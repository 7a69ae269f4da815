/*
 * Sends synthetic clicks to button widgets and checks what reaches the click streams, then checks
 * the title helper and the focus ring style. Time comes from a manual clock, so the tap rules are
 * tested at exact moments without sleeping. The stream tests compare what subscribers recorded,
 * while the style test renders single elements into an image and looks for painted pixels.
 */
#include "kit/ButtonExtensions.h"

#include "kit/base/TapStreams.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionFocusRect>
#include <QTest>

#include <vector>

// The gaps between clicks are 200, 400, 100 and 400 ms. The safe stream passes 0, drops 200,
// passes 600, drops 700 and passes 1100. The double stream fires on the second click of a close
// pair, at 200 and 700; a gap of 400 ms is too long to make a pair.
TEST(ButtonExtensions, ClickStreamsFeedTheTapRules)
{
    testsupport::ManualClock clock;
    QPushButton button(QStringLiteral("Join"));
    button.resize(80, 30);
    std::vector<int> safe, doubles;
    int now = 0;
    auto d1 = safeTap(taps(&button)).subscribe([&](const rx::Unit&) { safe.push_back(now); });
    auto d2 = doubleTap(taps(&button)).subscribe([&](const rx::Unit&) { doubles.push_back(now); });
    int driven = 0;
    auto d3 = safeDrive(taps(&button), [&] { ++driven; });
    for (int at : {0, 200, 600, 700, 1100}) {
        // The clock moves by differences, so it must advance before now is overwritten. The
        // callbacks then record the moment of the click that caused them.
        clock.advance(rt::Millis(at - now));
        now = at;
        QTest::mouseClick(&button, Qt::LeftButton);
    }
    EXPECT_EQ(safe, (std::vector<int>{0, 600, 1100}));
    EXPECT_EQ(doubles, (std::vector<int>{200, 700}));
    EXPECT_EQ(driven, 3);

    d1.dispose();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(safe.size(), 3u) << "a disposed subscription hears nothing more";
}

TEST(ButtonExtensions, TapsCompleteWhenTheButtonGoes)
{
    auto* button = new QPushButton;
    int clicks = 0;
    bool completed = false;
    auto stream = taps(button);
    auto d = stream.subscribe([&](const rx::Unit&) { ++clicks; }, {}, [&] { completed = true; });
    button->click();
    delete button;
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(completed);

    bool lateCompleted = false;
    // Completion has to run inside subscribe itself, since no event loop turns before the check.
    stream.subscribe([](const rx::Unit&) {}, {}, [&] { lateCompleted = true; });
    EXPECT_TRUE(lateCompleted) << "subscribing after the button is gone completes at once";
}

TEST(ButtonExtensions, SetTitleAppliesTextFontAndColour)
{
    QPushButton button;
    QFont font = button.font();
    font.setPixelSize(17);
    setTitle(&button, QStringLiteral("Start"), QColor(0x01, 0x7A, 0xFF), font);
    EXPECT_EQ(button.text(), QStringLiteral("Start"));
    EXPECT_EQ(button.font().pixelSize(), 17);
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(0x01, 0x7A, 0xFF));
}

TEST(ButtonExtensions, NoFocusRingStyleDropsOnlyFocusRects)
{
    auto drawn = [](const QStyle& style, QStyle::PrimitiveElement element) {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOptionFocusRect option;
        option.rect = QRect(4, 4, 32, 32);
        // Fusion paints the ring only when the keyboard focus flag is set.
        option.state = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange | QStyle::State_Enabled;
        option.palette = QApplication::palette();
        style.drawPrimitive(element, &option, &painter);
        painter.end();
        return image != [] {
            QImage blank(40, 40, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }();
    };
    std::unique_ptr<QStyle> base(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(base);
    // Without this check, the expectation of a blank image below would also pass if the option
    // drew nothing under any style.
    ASSERT_TRUE(drawn(*base, QStyle::PE_FrameFocusRect)) << "the base style draws a ring";
    NoFocusRingStyle style(QStringLiteral("Fusion"));
    EXPECT_FALSE(drawn(style, QStyle::PE_FrameFocusRect));
    EXPECT_TRUE(drawn(style, QStyle::PE_PanelButtonCommand)) << "other elements still draw";

    installNoFocusRingStyle();
    auto* installed = qobject_cast<NoFocusRingStyle*>(QApplication::style());
    ASSERT_NE(installed, nullptr);
    installNoFocusRingStyle();
    EXPECT_EQ(QApplication::style(), installed) << "installed once";
}
