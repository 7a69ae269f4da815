#include "kit/CommonMenuConfig.h"
#include "kit/ContentViewController.h"
#include "kit/Menu.h"
#include "kit/MenuConfiguration.h"
#include "kit/MenuElement.h"
#include "kit/MenuScroller.h"
#include "kit/RoundedRectangleView.h"
#include "kit/Window.h"
#include "l10n/Localizer.h"

#include <gtest/gtest.h>

#include <QLayout>
#include <QPointer>
#include <QTest>

namespace {

class NoShadowLook : public MenuConfiguration {
public:
    bool hasShadow() const override { return false; }
};

} // namespace

TEST(MenuWindow, ContentSitsInsideTheInsetsOfOneLastingBackground)
{
    Window window(std::make_shared<MenuConfiguration>());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    window.setContentView(nullptr);
    EXPECT_EQ(window.backgroundView(), nullptr) << "no view, nothing built";

    auto* first = new QWidget;
    first->resize(200, 100);
    window.setContentView(first);
    RoundedRectangleView* background = window.backgroundView();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(window.contentView(), first);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(first->geometry(), QRect(4, 4, 192, 92));
    // The shadow is painted by the window, so the content's own effects work.
    EXPECT_EQ(first->graphicsEffect(), nullptr);
    const QImage painted = window.grab().toImage();
    EXPECT_EQ(painted.pixelColor(3, 50), QColor(0xCB, 0xCB, 0xCB)) << "shadow ring";
    EXPECT_EQ(painted.pixelColor(100, 50), MenuConfiguration().backgroundColor()) << "content";
    EXPECT_EQ(painted.pixelColor(1, 50).alpha(), 0) << "clear inset";

    // The same view again: still one copy in the layout.
    window.setContentView(first);
    EXPECT_EQ(background->layout()->count(), 1);

    // Replacing keeps the background, hands the old view back unparented.
    QPointer<QWidget> old(first);
    auto* second = new QWidget;
    window.setContentView(second);
    EXPECT_EQ(window.backgroundView(), background);
    EXPECT_EQ(window.contentView(), second);
    EXPECT_EQ(background->layout()->count(), 1);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->parentWidget(), nullptr);
    EXPECT_FALSE(old->isVisible());
    QTest::qWait(1);
    EXPECT_EQ(second->geometry(), QRect(4, 4, 192, 92));
    EXPECT_EQ(second->parentWidget(), background);
    delete old.data();

    // Only the content's shape (plus its shadow ring) belongs to the window.
    const QRegion shape = window.shapeRegion();
    EXPECT_TRUE(shape.contains(QPoint(100, 50)));
    EXPECT_TRUE(shape.contains(QPoint(3, 50)));
    EXPECT_FALSE(shape.contains(QPoint(2, 50)));
    EXPECT_FALSE(shape.contains(QPoint(1, 1)));
    EXPECT_EQ(window.mask(), shape);
}

TEST(MenuWindow, WithoutShadowTheContentGetsNoEffectAndTheShapeIsTheContent)
{
    Window window(std::make_shared<NoShadowLook>());
    auto* view = new QWidget;
    window.setContentView(view);
    window.resize(100, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(view->graphicsEffect(), nullptr);
    EXPECT_EQ(window.grab().toImage().pixelColor(3, 30).alpha(), 0) << "no ring";
    EXPECT_TRUE(window.shapeRegion().contains(QPoint(4, 30)));
    EXPECT_FALSE(window.shapeRegion().contains(QPoint(3, 30)));
}

TEST(MainWindowControllerTest, TitleFollowsTheLanguageNoMaximiseWhiteGround)
{
    l10n::Localizer& localizer = l10n::Localizer::shared();
    localizer.setLanguage(QStringLiteral("en"));
    auto window = std::make_unique<QWidget>();
    auto controller = std::make_unique<MainWindowController>(window.get());
    controller->windowDidLoad();
    EXPECT_EQ(window->windowTitle(), localizer.text(QStringLiteral("about_name")));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(window->autoFillBackground());

    // A language change retitles at once, also while the window is shown.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    localizer.addTexts(QStringLiteral("zh-Hans"), {{QStringLiteral("about_name"), QStringLiteral("标题")}});
    localizer.setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("标题"));

    // Window gone first, then the controller: later changes touch nothing.
    window.reset();
    localizer.setLanguage(QStringLiteral("en"));
    controller.reset();
    localizer.setLanguage(QStringLiteral("zh-Hans"));
    localizer.setLanguage(QStringLiteral("en"));

    // Without a window: the look is skipped, the subscription is harmless.
    MainWindowController empty(nullptr);
    empty.windowDidLoad();
    localizer.setLanguage(QStringLiteral("zh-Hans"));
    localizer.setLanguage(QStringLiteral("en"));
    EXPECT_EQ(empty.window(), nullptr);
}

TEST(MenuWindow, AScrollingMenuShowsWhiteRowsAndItsKnob)
{
    QWidget screen;
    screen.setGeometry(100, 100, 400, 300);
    auto* toggle = new QWidget(&screen);
    toggle->setGeometry(20, 20, 120, 30);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));

    auto look = std::make_shared<CommonMenuConfig>();
    look->setMaximumContentHeight(200);
    look->setContentWidth(180);
    std::vector<MenuItem> items;
    for (int i = 0; i < 12; ++i)
        items.emplace_back(QStringLiteral("Camera %1").arg(i + 1));
    Menu menu(std::nullopt, items, std::nullopt, look);
    menu.show(toggle, nullptr, false);
    ASSERT_TRUE(menu.window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.window()));
    MenuScroller* scroller = menu.content()->scroller();
    ASSERT_TRUE(scroller->isVisible());

    const QImage image = menu.window()->grab().toImage();
    const QRect knob = scroller->knobRect().translated(scroller->mapTo(menu.window(), QPoint(0, 0)));
    const QColor knobPixel = image.pixelColor(knob.center());
    EXPECT_LT(knobPixel.red(), 0x90) << "the knob is painted: " << knobPixel.name().toStdString();
    // A row away from the pointer sits on the look's white, not the palette's grey.
    MenuElement* row = menu.content()->findChildren<MenuElement*>().at(4);
    const QPoint inRow = row->mapTo(menu.window(), QPoint(row->width() - 6, row->height() / 2));
    EXPECT_EQ(image.pixelColor(inRow), QColor(Qt::white));
    menu.dismiss(false, false);
}
