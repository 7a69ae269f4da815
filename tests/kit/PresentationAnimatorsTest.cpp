#include "kit/PresentationAnimators.h"

#include "KitAnimationSupport.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QPointer>
#include <QTest>

#include <memory>

namespace {

struct PresentationHost {
    QWidget host;
    PresentationHost()
    {
        host.resize(400, 300);
        host.show();
    }
};

} // namespace

TEST(PresentationAnimators, SlideUpComesInFromTheRightAndFollowsTheHost)
{
    PresentationHost fixture;
    QPointer<QWidget> page = new QWidget;
    Presentation::present(&fixture.host, page, std::make_shared<SlideUpAnimator>());
    EXPECT_EQ(page->parentWidget(), &fixture.host);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->geometry(), QRect(400, 0, 400, 300));
    EXPECT_EQ(Presentation::presentedPages(&fixture.host), QList<QWidget*>{page});

    // Real time once: the slide takes 0.3 s.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto* a : page->findChildren<QAbstractAnimation*>())
                if (a->state() == QAbstractAnimation::Running)
                    return false;
            return true;
        },
        testsupport::waitBound(2000)));
    EXPECT_EQ(page->geometry(), QRect(0, 0, 400, 300));

    fixture.host.resize(500, 320);
    EXPECT_EQ(fixture.host.size(), QSize(500, 320));
    EXPECT_EQ(page->geometry(), QRect(0, 0, 500, 320));

    bool done = false;
    Presentation::dismiss(page, [&] { done = true; });
    EXPECT_TRUE(Presentation::presentedPages(&fixture.host).isEmpty()) << "gone from the list at once";
    EXPECT_EQ(page->parentWidget(), &fixture.host) << "still sliding out";
    EXPECT_EQ(finishKitAnimations(page), 1);
    EXPECT_EQ(page->geometry(), QRect(500, 0, 500, 320));
    ASSERT_FALSE(page.isNull()) << "detached, not deleted";
    EXPECT_EQ(page->parentWidget(), nullptr);
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(done);

    fixture.host.resize(400, 300);
    Presentation::present(&fixture.host, page, std::make_shared<SlideUpAnimator>());
    EXPECT_EQ(page->parentWidget(), &fixture.host) << "presenting again adds it anew";
    EXPECT_EQ(page->geometry(), QRect(400, 0, 400, 300));
    fixture.host.resize(600, 300); // during the slide
    finishKitAnimations(page);
    EXPECT_EQ(page->geometry(), QRect(0, 0, 600, 300));
}

TEST(PresentationAnimators, HostsKeepTheirPagesInOrder)
{
    PresentationHost fixture;
    auto* first = new QWidget;
    auto* second = new QWidget;
    auto animator = std::make_shared<SlideUpAnimator>();
    Presentation::present(&fixture.host, first, animator);
    Presentation::present(&fixture.host, second, animator);
    Presentation::present(&fixture.host, first, animator); // already presented: unchanged
    EXPECT_EQ(Presentation::presentedPages(&fixture.host), (QList<QWidget*>{first, second}));

    QWidget stranger;
    Presentation::dismiss(&stranger);
    Presentation::dismiss(nullptr);
    EXPECT_EQ(Presentation::presentedPages(&fixture.host).size(), 2);

    Presentation::dismiss(second);
    EXPECT_EQ(Presentation::presentedPages(&fixture.host), QList<QWidget*>{first});
    finishKitAnimations(&fixture.host);
    delete first;
    EXPECT_TRUE(Presentation::presentedPages(&fixture.host).isEmpty()) << "a deleted page drops out";
    delete second;

    // A completion that presents the page again runs safely.
    auto* page = new QWidget;
    Presentation::present(&fixture.host, page, animator);
    finishKitAnimations(page);
    Presentation::dismiss(page, [&] { Presentation::present(&fixture.host, page, animator); });
    finishKitAnimations(page);
    QCoreApplication::processEvents();
    EXPECT_EQ(Presentation::presentedPages(&fixture.host), QList<QWidget*>{page});
    EXPECT_EQ(page->parentWidget(), &fixture.host);
}

TEST(PresentationAnimators, FadeGoesFromInvisibleToOpaqueAndBack)
{
    PresentationHost fixture;
    QPointer<QWidget> page = new QWidget;
    Presentation::present(&fixture.host, page, std::make_shared<FadeAnimator>());
    EXPECT_EQ(page->geometry(), QRect(0, 0, 400, 300));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->opacity(), 0.0);
    const auto animations = page->findChildren<QPropertyAnimation*>();
    ASSERT_EQ(animations.size(), 1);
    EXPECT_EQ(animations.front()->duration(), 750);
    finishKitAnimations(page);
    EXPECT_EQ(page->graphicsEffect(), nullptr) << "fully opaque";

    Presentation::dismiss(page);
    effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    finishKitAnimations(page);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page->parentWidget(), nullptr);
    EXPECT_TRUE(Presentation::presentedPages(&fixture.host).isEmpty());
    delete page;
}
