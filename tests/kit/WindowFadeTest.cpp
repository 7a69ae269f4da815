#include "kit/WindowFade.h"

#include "KitAnimationSupport.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace WindowFade;

namespace {

class CountingCloseWindow : public QWidget {
public:
    int closeEvents = 0;
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeEvents;
        if (refuse)
            event->ignore();
    }
};

} // namespace

TEST(WindowFade, ShortFadeInShowsActivatesAndReachesFullOpacity)
{
    QWidget window;
    window.resize(200, 120);
    fadeIn(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_LT(window.windowOpacity(), 0.5);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.windowOpacity() >= 0.999; }, testsupport::waitBound(2000)));
}

TEST(WindowFade, FadeOutClosesAndRestoresTheFormerOpacityWhenAsked)
{
    QWidget window;
    window.resize(200, 120);
    window.show();
    window.setWindowOpacity(0.8);
    fadeOut(&window);
    EXPECT_TRUE(window.isVisible()) << "hidden only at the end";
    EXPECT_EQ(finishKitAnimations(&window), 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_NEAR(window.windowOpacity(), 0.8, 0.01);

    window.show();
    window.setWindowOpacity(0.8);
    int completions = 0;
    fadeOut(&window, nullptr, 0.5, TimingFunctions::easeOut(), 0.1, false, CloseFunction::orderOut,
            [&] { ++completions; });
    finishKitAnimations(&window);
    EXPECT_FALSE(window.isVisible());
    EXPECT_NEAR(window.windowOpacity(), 0.1, 0.01) << "no restore: the target stays";
    EXPECT_EQ(completions, 1);
}

TEST(WindowFade, NothingRunsOnceTheWindowIsGone)
{
    auto window = std::make_unique<QWidget>();
    window->show();
    int completions = 0;
    fadeOut(window.get(), nullptr, 0.3, std::nullopt, 0.0, true, CloseFunction::close, [&] { ++completions; });
    window.reset();
    QTest::qWait(400);
    EXPECT_EQ(completions, 0);
}

TEST(WindowFade, CloseFunctionsAndReplacedFades)
{
    CountingCloseWindow window;
    window.show();
    window.refuse = true;
    fadeOut(&window, nullptr, 0.1, std::nullopt, 0.0, true, CloseFunction::performClose);
    finishKitAnimations(&window);
    EXPECT_EQ(window.closeEvents, 1);
    EXPECT_TRUE(window.isVisible()) << "the window may refuse to close";
    window.refuse = false;
    fadeOut(&window, nullptr, 0.1, std::nullopt, 0.0, true, CloseFunction::close);
    finishKitAnimations(&window);
    EXPECT_EQ(window.closeEvents, 2);
    EXPECT_FALSE(window.isVisible());

    // A fade-in started while a fade-out runs wins: the window stays up.
    window.show();
    int outCompletions = 0, inCompletions = 0;
    fadeOut(&window, nullptr, 0.25, std::nullopt, 0.0, true, CloseFunction::orderOut, [&] { ++outCompletions; });
    fadeIn(&window, nullptr, 0.25, std::nullopt, 0.2, 0.9, PresentationFunction::orderFront,
           [&] { ++inCompletions; });
    EXPECT_EQ(finishKitAnimations(&window), 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_NEAR(window.windowOpacity(), 0.9, 0.01);
    EXPECT_EQ(outCompletions, 0);
    EXPECT_EQ(inCompletions, 1);

    QWidget hidden;
    run(PresentationFunction::makeKey, &hidden);
    EXPECT_FALSE(hidden.isVisible()) << "making key alone does not show";
    run(PresentationFunction::orderFrontRegardless, &hidden);
    EXPECT_TRUE(hidden.isVisible());
    run(CloseFunction::orderOut, &hidden);
    EXPECT_FALSE(hidden.isVisible());
}

TEST(WindowFade, SharedCurvesAreMadeOnce)
{
    EXPECT_EQ(&TimingFunctions::defaultCurve(), &TimingFunctions::defaultCurve());
    EXPECT_NEAR(TimingFunctions::linear().valueForProgress(0.3), 0.3, 1e-9);
    EXPECT_NEAR(TimingFunctions::easeInEaseOut().valueForProgress(0.5), 0.5, 0.01);
    EXPECT_LT(TimingFunctions::easeIn().valueForProgress(0.5), 0.4);
    EXPECT_GT(TimingFunctions::easeOut().valueForProgress(0.5), 0.6);
    EXPECT_NEAR(TimingFunctions::defaultCurve().valueForProgress(0.5), 0.80, 0.02);
    for (const auto* curve : {&TimingFunctions::defaultCurve(), &TimingFunctions::easeIn(),
                              &TimingFunctions::easeOut(), &TimingFunctions::easeInEaseOut()}) {
        EXPECT_NEAR(curve->valueForProgress(0), 0, 1e-6);
        EXPECT_NEAR(curve->valueForProgress(1), 1, 1e-6);
    }
}
