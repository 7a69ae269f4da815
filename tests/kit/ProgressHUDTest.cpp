#include "core/Log.h"
#include "kit/MaskView.h"
#include "kit/ProgressHUD.h"
#include "kit/ProgressHUDLayout.h"
#include "kit/ProgressIndicator.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace std::chrono_literals;
using HudMode = ProgressHUDStyle::Mode;
using HudPosition = ProgressHUDStyle::Position;

namespace {

// Darkness of a pixel of black ink, whether the background came out
// transparent or white.
double spinnerInk(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.alphaF() * (1.0 - c.valueF());
}

std::shared_ptr<ProgressHUDStyle> hudStyleOf(HudMode mode, HudPosition position = HudPosition::center)
{
    auto style = ProgressHUDStyle::defaultStyle();
    style->mode = mode;
    style->position = position;
    return style;
}

int hudCountOn(QWidget* w)
{
    return static_cast<int>(w->findChildren<ProgressHUD*>(Qt::FindDirectChildrenOnly).size());
}

} // namespace

TEST(ProgressIndicator, FinOpacitiesStepFadeAndRestart)
{
    EXPECT_DOUBLE_EQ(spinnerFinOpacity(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(spinnerFinOpacity(1, 0), 0.85);
    EXPECT_NEAR(spinnerFinOpacity(11, 0), 0.1673, 1e-4);
    EXPECT_DOUBLE_EQ(spinnerFinOpacity(11, 1), 1.0);
    EXPECT_DOUBLE_EQ(spinnerFadeFactor(0), 0.7);
    EXPECT_DOUBLE_EQ(spinnerFadeFactor(0.9), 0);

    testsupport::ManualClock clock;
    QWidget window;
    window.resize(60, 60);
    auto* spinner = new ProgressIndicator(&window);
    spinner->setGeometry(15, 15, 30, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    spinner->startAnimation();
    ASSERT_TRUE(spinner->isAnimating());
    clock.advance(0ms);
    EXPECT_NEAR(spinner->finColors()[0].alphaF(), 1.0, 1e-3);
    EXPECT_NEAR(spinner->finColors()[1].alphaF(), 0.85, 1e-3);
    EXPECT_NEAR(spinner->finColors()[11].alphaF(), 0.167, 1e-3);
    clock.advance(50ms);
    EXPECT_NEAR(spinner->finColors()[11].alphaF(), 1.0, 1e-3);
    EXPECT_NEAR(spinner->finColors()[0].alphaF(), 0.85, 1e-3);

    // The fade never drops below the stopped look and ends after 0.7 s.
    spinner->stopAnimation();
    const int position = spinner->currentPosition();
    for (int step = 0; step < 14; ++step) {
        clock.advance(50ms);
        for (const QColor& c : spinner->finColors())
            EXPECT_GE(c.alphaF(), 0.15 - 1e-3);
    }
    EXPECT_EQ(spinner->currentPosition(), position);
    EXPECT_TRUE(spinner->isAnimating());
    clock.advance(100ms);
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(clock.pendingCount(), 0);

    // Restarted during a fade: running again from phase 0.
    spinner->startAnimation();
    clock.advance(100ms);
    spinner->stopAnimation();
    clock.advance(100ms);
    spinner->startAnimation();
    EXPECT_FALSE(spinner->isFadingOut());
    EXPECT_EQ(spinner->currentPosition(), 0);
    clock.advance(0ms);
    EXPECT_NEAR(spinner->finColors()[0].alphaF(), 1.0, 1e-3);

    // Hidden: no steps; shown again: running.
    spinner->hide();
    EXPECT_EQ(clock.pendingCount(), 0);
    spinner->show();
    EXPECT_EQ(clock.pendingCount(), 1);
    EXPECT_TRUE(spinner->isAnimating());

    // Not displayed when stopped: hides at the end of the fade, fins reach 0.
    spinner->setIsDisplayedWhenStopped(false);
    spinner->stopAnimation();
    clock.advance(700ms);
    EXPECT_LT(spinner->finColors()[0].alphaF(), 0.15);
    clock.advance(100ms);
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isVisible());
    spinner->startAnimation();
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(clock.pendingCount(), 1);
}

TEST(ProgressIndicator, DrawsTheBrightestFinMovingClockwiseAndThePieFromTwelve)
{
    testsupport::ManualClock clock;
    QWidget window;
    window.resize(100, 60);
    auto* spinner = new ProgressIndicator(&window);
    spinner->setGeometry(0, 0, 30, 30);
    auto* pie = new ProgressIndicator(&window);
    pie->setGeometry(50, 0, 40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    spinner->startAnimation();
    clock.advance(0ms);
    QImage image = spinner->grab().toImage();
    // Fins run from 7.03 to 12.66 px off the centre (15, 15).
    const double top = spinnerInk(image, 15, 5);
    const double bottom = spinnerInk(image, 15, 25);
    EXPECT_GT(top, bottom + 0.3) << top << " " << bottom;

    // One step later the brightest fin is 30 degrees clockwise of the top.
    clock.advance(50ms);
    image = spinner->grab().toImage();
    const QPoint right(15 + std::lround(10 * std::sin(M_PI / 6)), 15 - std::lround(10 * std::cos(M_PI / 6)));
    const QPoint left(15 - std::lround(10 * std::sin(M_PI / 6)), 15 - std::lround(10 * std::cos(M_PI / 6)));
    EXPECT_GT(spinnerInk(image, right.x(), right.y()), spinnerInk(image, left.x(), left.y()) + 0.2);

    pie->setCurrentValue(25);
    EXPECT_FALSE(pie->isIndeterminate());
    image = pie->grab().toImage();
    EXPECT_GT(spinnerInk(image, 27, 13), 0.9); // upper right
    EXPECT_LT(spinnerInk(image, 13, 13), 0.1); // upper left
    EXPECT_LT(spinnerInk(image, 27, 27), 0.1); // lower right
    EXPECT_LT(spinnerInk(image, 13, 27), 0.1); // lower left
    // Starting a determinate spinner does nothing.
    pie->startAnimation();
    EXPECT_FALSE(pie->isAnimating());
}

TEST(ProgressHUDLayout, PanelSpinnerAndLabelInYDown)
{
    const QSizeF view(600, 400);
    ProgressHUDLayout toast = hudLayout(view, HudMode::text, HudPosition::center, QSizeF(200, 18));
    EXPECT_EQ(toast.panel, QRectF(185, 171, 230, 58));
    EXPECT_EQ(toast.label, QRectF(10, 15, 210, 28));
    EXPECT_FALSE(toast.spinner);

    ProgressHUDLayout withText = hudLayout(view, HudMode::default_, HudPosition::center, QSizeF(60, 18));
    EXPECT_EQ(withText.panel, QRectF(250, 150, 100, 100));
    EXPECT_EQ(withText.spinner, QRectF(35, 26, 30, 30));
    EXPECT_EQ(withText.label, QRectF(10, 71, 70, 18));

    // A long message widens and heightens the panel.
    ProgressHUDLayout wide = hudLayout(view, HudMode::default_, HudPosition::center, QSizeF(300, 40));
    EXPECT_EQ(wide.panel.size(), QSizeF(330, 115));
    EXPECT_EQ(wide.spinner, QRectF(150, 22.5, 30, 30));
    EXPECT_EQ(wide.label, QRectF(10, 67.5, 310, 40));

    for (HudMode mode : {HudMode::default_, HudMode::indicator}) {
        ProgressHUDLayout spin = hudLayout(view, mode, HudPosition::center, std::nullopt);
        EXPECT_EQ(spin.panel, QRectF(250, 150, 100, 100));
        EXPECT_EQ(spin.spinner, QRectF(35, 35, 30, 30));
        EXPECT_FALSE(spin.label);
    }

    struct Placement {
        HudPosition position;
        QPointF origin;
    };
    const Placement placements[] = {
        {HudPosition::top, {185, 15}},
        {HudPosition::bottom, {185, 400 - 58 - 15}},
        {HudPosition::left, {15, 171}},
        {HudPosition::right, {600 - 230 - 15, 171}},
    };
    for (const Placement& p : placements)
        EXPECT_EQ(hudLayout(view, HudMode::text, p.position, QSizeF(200, 18)).panel.topLeft(), p.origin);
}

class ProgressHUDTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        covered = std::make_unique<QWidget>();
        covered->resize(600, 400);
        button = new QPushButton(QStringLiteral("beneath"), covered.get());
        button->setGeometry(250, 180, 100, 40);
        covered->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(covered.get()));
    }

    testsupport::ManualClock clock;
    std::unique_ptr<QWidget> covered;
    QPushButton* button = nullptr;
};

TEST_F(ProgressHUDTest, ToastSwallowsClicksAndGoesAfterTwoSecondsWithEarlierHUDs)
{
    ProgressHUD::show(covered.get(), QStringLiteral("Spinning"), nullptr);
    ASSERT_EQ(hudCountOn(covered.get()), 1);
    // Spinner HUDs stay until asked to go.
    EXPECT_EQ(clock.pendingCount(), 0);
    ProgressHUD* spinnerHud = covered->findChild<ProgressHUD*>();
    ASSERT_TRUE(spinnerHud->indicatorActivity());
    EXPECT_TRUE(QTest::qWaitFor([&] { return spinnerHud->indicatorActivity()->isAnimating(); },
                                testsupport::waitBound(2000)));

    ProgressHUD::show(covered.get(), QStringLiteral("<b>Copied</b>"), hudStyleOf(HudMode::text));
    ASSERT_EQ(hudCountOn(covered.get()), 2);
    ProgressHUD* toast = covered->findChildren<ProgressHUD*>(Qt::FindDirectChildrenOnly).last();
    EXPECT_FALSE(toast->indicatorActivity());
    ASSERT_TRUE(toast->textLabel());
    EXPECT_EQ(toast->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(toast->maskView()->geometry(), QRect(0, 0, 600, 400));

    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(covered->windowHandle(), Qt::LeftButton, {}, QPoint(260, 190));
    QTest::mouseClick(covered->windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicked.count(), 0);

    // Both HUDs were on the view when the toast came: both go.
    const auto delays = clock.pendingDelays();
    EXPECT_EQ(std::count(delays.begin(), delays.end(), 2000ms), 2);
    clock.advance(1999ms);
    EXPECT_EQ(hudCountOn(covered.get()), 2);
    clock.advance(1ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hudCountOn(covered.get()) == 0; }, testsupport::waitBound(3000)));

    QTest::mouseClick(covered->windowHandle(), Qt::LeftButton, {}, QPoint(260, 190));
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ProgressHUDTest, MissingViewOrMessageShowsNothingAndNeverAborts)
{
    testsupport::LogLines log;
    ProgressHUD::show(nullptr, QStringLiteral("lost"), hudStyleOf(HudMode::text));
    ProgressHUD::dismiss(nullptr, 1.0);
    ProgressHUD::show(covered.get(), std::nullopt, hudStyleOf(HudMode::text));
    EXPECT_EQ(hudCountOn(covered.get()), 0);
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(log.count(Log::warning, QStringLiteral("without a message")), 1);

    // Indicator mode shows no label even with a message.
    ProgressHUD::show(covered.get(), QStringLiteral("ignored"), hudStyleOf(HudMode::indicator));
    ProgressHUD* hud = covered->findChild<ProgressHUD*>();
    ASSERT_TRUE(hud);
    EXPECT_FALSE(hud->textLabel());
    EXPECT_TRUE(hud->indicatorActivity());
}

TEST_F(ProgressHUDTest, CoveredWidgetDeletedBeforeTheDismissal)
{
    ProgressHUD::show(covered.get(), QStringLiteral("Bye"), hudStyleOf(HudMode::text));
    ASSERT_EQ(clock.pendingCount(), 1);
    covered.reset();
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(3s);
    QTest::qWait(10);
}

TEST_F(ProgressHUDTest, WindowResizeAnswersKeepAndRecentreThePanel)
{
    ProgressHUD hud(covered.get(), QStringLiteral("Top"), hudStyleOf(HudMode::text, HudPosition::top));
    const QSize panel = hud.contentView()->size();
    EXPECT_EQ(hud.contentView()->y(), 15);
    EXPECT_EQ(hud.windowWillResize(QSize(10, 1000)), QSize(panel.width() + 60, 1000));
    EXPECT_EQ(hud.windowWillResize(QSize(2000, 10)), QSize(2000, panel.height() + 60));

    covered->resize(800, 500);
    hud.windowDidResize();
    EXPECT_EQ(hud.geometry(), QRect(0, 0, 800, 500));
    EXPECT_EQ(hud.contentView()->geometry(),
              QRect((800 - panel.width()) / 2, (500 - panel.height()) / 2, panel.width(), panel.height()));
}
