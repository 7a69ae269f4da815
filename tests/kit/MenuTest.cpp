/*
 * Drives whole menus and their rows as a user would, with real windows, mouse and key events. A
 * test builds a screen with two buttons, opens a menu at one of them, and then reads the state of
 * the menu together with the dismissals its callback reported. Fades are run to their end by
 * helper calls, and delays such as the one before a sub-menu opens are stepped on a manual clock.
 * Menus close on focus loss, so tests that depend on an open menu go through openMenuSteadily(),
 * which retries when the window system interferes.
 */
#include "kit/CommonMenuConfig.h"
#include "kit/ContentViewController.h"
#include "kit/Control.h"
#include "kit/Menu.h"
#include "kit/MenuElement.h"
#include "kit/ScrollView.h"
#include "kit/Window.h"

#include "KitAnimationSupport.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

namespace {

// A screen's window with a toggle button and another button; it keeps the
// application's focus history for failure messages.
struct MenuScreen {
    QWidget window;
    QPushButton* toggle;
    QPushButton* other;
    QStringList focus;

    MenuScreen()
    {
        // The window is the connection's context object, so the connection ends when the window is
        // destroyed.
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &window, [this](QWindow* w) {
            focus << (w ? w->objectName() + "/" + w->title() : QStringLiteral("none"));
        });
        window.setGeometry(100, 100, 400, 300);
        toggle = new QPushButton(QStringLiteral("Toggle"), &window);
        // The tests click by window coordinates: (30, 30) falls on this button and (210, 250) on
        // the other one. Moving either button means changing those points.
        toggle->setGeometry(20, 20, 120, 30);
        other = new QPushButton(QStringLiteral("Other"), &window);
        other->setGeometry(200, 240, 120, 30);
        window.show();
        window.activateWindow();
        // An ASSERT cannot be used in a constructor, so a failure is recorded here and the test
        // goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// Titles count from 1 and indexes from 0, so items[4] is "Item 5".
std::vector<MenuItem> menuTestItems(int count)
{
    std::vector<MenuItem> items;
    for (int i = 0; i < count; ++i)
        items.emplace_back(QStringLiteral("Item %1").arg(i + 1));
    return items;
}

void finishMenuFade(Menu& menu)
{
    // A closed menu has no window, so that part is skipped; animations that belong to the menu
    // object itself are finished in both cases.
    if (menu.window())
        finishKitAnimations(menu.window());
    finishKitAnimations(&menu);
}

// Opens `menu` at the screen's toggle, shown on the server, with `dismissals`
// emptied first. The menu closes on focus loss, as it should. A window
// manager still busy with earlier tests' windows (a loaded machine) may take
// focus away for a moment after the screen's window became active: then the
// window is activated and the menu opened again, at most three times.
::testing::AssertionResult openMenuSteadily(Menu& menu, MenuScreen& screen, QWidget* target, bool preventable,
                                            std::vector<bool>& dismissals)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (menu.isOpen())
            menu.dismiss(false, false);
        finishMenuFade(menu);
        // Closing the earlier attempt can report a dismissal of its own, so the list is emptied
        // after that and before the new show().
        dismissals.clear();
        screen.window.activateWindow();
        if (!QTest::qWaitForWindowActive(&screen.window, testsupport::waitBound(5000)))
            continue;
        menu.show(screen.toggle, target, preventable);
        // The window can be deleted while the wait processes events. The guarded pointer turns
        // null then, and the wait ends at once and does not run to its limit.
        const QPointer<Window> window = menu.window();
        QTest::qWaitFor([&] { return !window || window->windowHandle()->isExposed(); },
                        testsupport::waitBound(5000));
        // A visible window is not enough: a menu that is fading out still has one, but it has
        // already reported its dismissal.
        if (window && window->windowHandle()->isExposed() && dismissals.empty())
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the menu closed itself each time (" << dismissals.size()
                                         << " dismissals, focus: " << screen.focus.join(", ").toStdString() << ")";
}

// Counts the presses of one key that reach a widget.
class KeyCounter final : public QObject {
public:
    KeyCounter(QObject* parent, int key, int* count) : QObject(parent), key_(key), count_(count) {}

protected:
    // Returns false, so that the counted key still reaches the watched widget.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key_)
            ++*count_;
        return false;
    }

private:
    int key_;
    int* count_;
};

QColor menuTestTitleColor(MenuElement* e)
{
    // QLabel paints its text with the WindowText role, so this is the colour that is shown.
    return e->titleLabel()->palette().color(QPalette::WindowText);
}

} // namespace

TEST(MenuRows, StructureDisabledAndCustomViewRows)
{
    auto look = std::make_shared<SelectMenuConfig>();
    MenuItem plain(QStringLiteral("Camera"), QStringLiteral("USB"));
    // A disabled item dims its whole row to half opacity and disables the control, so that the row
    // takes no click.
    plain.isEnabled = false;
    MenuElement disabled(plain, true, look);
    EXPECT_EQ(disabled.alphaValue(), 0.5);
    EXPECT_FALSE(disabled.control()->isEnabled());
    ASSERT_TRUE(disabled.descLabel());
    EXPECT_EQ(disabled.descLabel()->font().pointSizeF() > 0 || disabled.descLabel()->font().pixelSize() == 11, true);
    // The number is taken as an RGB value whose alpha is ignored, so the colour is opaque.
    EXPECT_EQ(disabled.descLabel()->palette().color(QPalette::WindowText), QColor(0x9C9C9C));
    EXPECT_EQ(disabled.height(), qRound(look->menuItemHeight()));
    if (look->rememberSelection()) {
        ASSERT_TRUE(disabled.checkmark());
        EXPECT_TRUE(disabled.checkmark()->isShown());
        // Compares two yes-or-no answers: the mark comes first in the row exactly when the look
        // aligns it left.
        EXPECT_EQ(disabled.arrangedViews().first() == disabled.checkmark(),
                  look->menuItemCheckmarkAligment() == Alignment::left);
    }

    MenuItem empty(QStringLiteral("Mic"), QString());
    MenuElement noDesc(empty, false, look);
    EXPECT_FALSE(noDesc.descLabel()) << "an empty description shows no second line";
    // Plain text keeps a title that happens to contain markup from being rendered as rich text.
    EXPECT_EQ(noDesc.titleLabel()->textFormat(), Qt::PlainText);

    // The custom view is borrowed: it outlives the content that showed it.
    QPointer<QWidget> picker = new QWidget;
    picker->setFixedSize(80, 40);
    {
        // Lives in its own scope so that its destructor runs before the checks below. Showing the
        // view makes the row its parent, and Qt deletes children with their parent, so the row has
        // to release the view before it goes.
        ContentViewController content(std::nullopt, {MenuItem(picker.data())}, std::nullopt, look);
        auto* row = qobject_cast<MenuElement*>(content.menuElements().front());
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->control());
        EXPECT_EQ(picker->parentWidget(), row);
    }
    ASSERT_FALSE(picker.isNull());
    EXPECT_EQ(picker->parentWidget(), nullptr);
    // After the content has let go, the view has no parent, and the test has to delete it.
    delete picker.data();
}

// The mark is drawn along its path over the duration asked for; its
// completion runs when it is whole, at once for a duration of 0.
TEST(MenuRows, CheckmarkDrawsOverItsDuration)
{
    auto look = std::make_shared<SelectMenuConfig>();
    // Counts pixels that are strong in blue and weak in red. That fits the mark's colour of this
    // look (0x01, 0x7A, 0xFF) and leaves out white and transparent pixels.
    const auto inked = [](CheckmarkView& view) {
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 0 && qBlue(image.pixel(x, y)) > 128 && qRed(image.pixel(x, y)) < 128;
        return n;
    };
    int done = 0;
    CheckmarkView whole(look), drawn(look);
    whole.resize(20, 20);
    drawn.resize(20, 20);
    whole.animateCheckmark(0, [&done] { ++done; });
    EXPECT_EQ(done, 1);
    const int full = inked(whole);
    // The later checks compare fractions of this count, so it has to be large enough for a fifth
    // of it to mean something.
    ASSERT_GT(full, 20);

    drawn.animateCheckmark(0.4, [&done] { ++done; });
    EXPECT_TRUE(drawn.isShown());
    EXPECT_EQ(done, 1) << "the completion waits for the end of the drawing";
    // The animation is found as a child object of the view, so it has to stay parented to it.
    auto* animation = drawn.findChild<QVariantAnimation*>();
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->duration(), 400);
    // Paused so that the time can be set by hand and the drawing checked at fixed points,
    // independent of how fast the machine is.
    animation->pause();
    animation->setCurrentTime(0);
    EXPECT_EQ(inked(drawn), 0);
    animation->setCurrentTime(200);
    const int half = inked(drawn);
    // The bounds are wide because the number of inked pixels does not grow exactly with the length
    // of the path. With 100 pixels in full, anything from 21 to 79 passes at half time.
    EXPECT_GT(half, full / 5);
    EXPECT_LT(half, full * 4 / 5);
    animation->resume();
    // The rest runs in real time. The count of 2 is made of the one from the immediate mark and
    // the one expected now.
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done == 2; }, testsupport::waitBound(5000)));
    EXPECT_EQ(inked(drawn), full);
}

TEST(MenuRows, HoverColoursAndMarquee)
{
    testsupport::ManualClock clock;
    auto look = std::make_shared<CommonMenuConfig>();
    // With this setting a selected row keeps its own title colour, with and without the pointer on
    // it; the checks before, during and after the hover expect the same colour.
    look->setRememberSelType(true);
    MenuItem item(QStringLiteral("No.: 123456789 123456789 123456789"), std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, nullptr, false, true, QStringLiteral("No.: "));
    MenuElement selected(item, true, look);
    // The width decides whether the title overflows, so it is set before the hover starts.
    selected.resize(120, 32);
    selected.show();
    EXPECT_EQ(menuTestTitleColor(&selected), look->hoverSelTitleColor());
    selected.updateHover(true, true);
    EXPECT_EQ(menuTestTitleColor(&selected), look->hoverSelTitleColor());
    EXPECT_EQ(selected.control()->hoverFillColor(), look->hoverSelBGColor());
    EXPECT_TRUE(selected.isMarqueeRunning()) << "the title overflows 120 px";
    clock.advance(rt::Millis(250));
    // One step takes the first character after the prefix and puts it at the end: "123..." becomes
    // "23...1" and, 250 ms later, "3...12". The prefix "No.: " stays in place.
    EXPECT_EQ(selected.titleLabel()->text(), QStringLiteral("No.: 23456789 123456789 1234567891"));
    clock.advance(rt::Millis(250));
    EXPECT_EQ(selected.titleLabel()->text(), QStringLiteral("No.: 3456789 123456789 12345678912"));
    selected.updateHover(false, true);
    EXPECT_FALSE(selected.isMarqueeRunning());
    // Ending the hover puts the original title back, however far the text had moved.
    EXPECT_EQ(selected.titleLabel()->text(), item.title());
    EXPECT_EQ(selected.control()->hoverFillColor(), QColor(Qt::transparent));
    EXPECT_EQ(menuTestTitleColor(&selected), look->hoverSelTitleColor());

    MenuItem shortItem(QStringLiteral("No.: 1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, nullptr, false, true, QStringLiteral("No.: "));
    MenuElement fits(shortItem, false, look);
    // The same marquee settings on a title that fits in 200 px start nothing. This row is not
    // selected, so it takes the ordinary hover colour.
    fits.resize(200, 32);
    fits.show();
    fits.updateHover(true, false);
    EXPECT_FALSE(fits.isMarqueeRunning());
    EXPECT_EQ(menuTestTitleColor(&fits), look->menuItemHoverTextColor());
}

TEST(Menu, OpensPlacedShowsAHoverFillAndReportsAChoice)
{
    MenuScreen screen;
    auto look = std::make_shared<CommonMenuConfig>();
    std::vector<QUuid> actions;
    std::vector<bool> dismissals;
    auto items = menuTestItems(3);
    // Replacing the item gives it a new id. The menu is handed copies, which share that id, so
    // items[1].id() can be compared with what the menu reports.
    items[1] = MenuItem(QStringLiteral("Item 2"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, nullptr, false, false, QString(), [&](const QUuid& id) { actions.push_back(id); });
    Menu menu(std::nullopt, items, std::nullopt, look, [&](bool parent) { dismissals.push_back(parent); });
    ASSERT_TRUE(openMenuSteadily(menu, screen, nullptr, false, dismissals));
    QPointer<Window> window = menu.window();
    // Puts the number of dismissals and the focus history into the failure message, so that a menu
    // closed by the window system can be told from a missing hover.
    const auto stillOpen = [&] {
        return ::testing::AssertionResult(!window.isNull())
               << "the menu closed itself (" << dismissals.size() << " dismissals, focus: "
               << screen.focus.join(", ").toStdString() << ")";
    };
    // The menu must not take activation from the screen's window, since losing focus is what
    // closes it.
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    const QPoint toggleBottom = screen.toggle->mapToGlobal(QPoint(0, screen.toggle->height()));
    // The menu hangs from the lower left corner of the button, moved by the look's offset. With no
    // content width set, it is as wide as the button.
    EXPECT_EQ(window->geometry().topLeft(), toggleBottom + QPoint(0, qRound(look->presentingOffset())));
    EXPECT_EQ(window->width(), screen.toggle->width());

    auto* row = qobject_cast<MenuElement*>(menu.content()->menuElements()[1]);
    ASSERT_TRUE(row);
    const QPoint rowCentre = row->mapTo(window, row->rect().center());
    // A first move elsewhere in the window makes the second one a real entry into the row.
    QTest::mouseMove(window->windowHandle(), QPoint(2, 2));
    QTest::mouseMove(window->windowHandle(), rowCentre);
    // Makes sure the row's control is the topmost widget at this point, so that the click below
    // cannot land on something else.
    ASSERT_EQ(window->childAt(rowCentre), row->control()) << (window->childAt(rowCentre) ? window->childAt(rowCentre)->metaObject()->className() : "none");
    QTest::qWaitFor([&] { return !window || row->control()->hoverFillColor().alpha() > 0; },
                    testsupport::waitBound(5000));
    ASSERT_TRUE(stillOpen());
    ASSERT_GT(row->control()->hoverFillColor().alpha(), 0);
    const QImage image = window->grab().toImage();
    // Reads the colour as painted. The tolerance of 2 still tells the fill from the menu's white
    // background, which is 7 away in each channel.
    const QColor pixel = image.pixelColor(row->mapTo(window, QPoint(6, 6)));
    EXPECT_NEAR(pixel.red(), 0xF8, 2);
    EXPECT_NEAR(pixel.green(), 0xF8, 2);
    EXPECT_NEAR(pixel.blue(), 0xF8, 2);

    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, rowCentre);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isOpen(); }, testsupport::waitBound(5000)));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], items[1].id());
    EXPECT_EQ(menu.selectedId(), items[1].id());
    // A choice closes the menu once and is reported with false.
    EXPECT_EQ(dismissals, std::vector<bool>{false});
}

TEST(Menu, OutsideClicksFocusLossAndPreventedEvents)
{
    MenuScreen screen;
    auto look = std::make_shared<CommonMenuConfig>();
    std::vector<bool> dismissals;
    Menu menu(std::nullopt, menuTestItems(3), std::nullopt, look, [&](bool p) { dismissals.push_back(p); });
    QSignalSpy toggleClicks(screen.toggle, &QPushButton::clicked);
    QSignalSpy otherClicks(screen.other, &QPushButton::clicked);

    ASSERT_TRUE(openMenuSteadily(menu, screen, screen.toggle, true, dismissals));
    // A second show() on an open menu changes nothing: the click below still yields a single
    // dismissal.
    menu.show(screen.toggle, screen.toggle, true);
    QTest::mouseClick(screen.window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
    // A press on the target widget of a preventable menu is reported with true and does not reach
    // the button. Otherwise the click that closes the menu would also trigger the toggle again.
    EXPECT_EQ(dismissals, std::vector<bool>{true});
    EXPECT_EQ(toggleClicks.count(), 0) << "the toggle's click is swallowed";
    // A show() during the fade-out is ignored. It neither reopens the menu nor reports anything,
    // and the menu is closed once the fade is finished.
    menu.show(screen.toggle, screen.toggle, true);
    EXPECT_TRUE(menu.isOpen()) << "still fading out";
    EXPECT_EQ(dismissals.size(), 1u);
    finishMenuFade(menu);
    ASSERT_FALSE(menu.isOpen());

    ASSERT_TRUE(openMenuSteadily(menu, screen, screen.toggle, false, dismissals));
    // With preventable false, a press elsewhere closes the menu, is reported with false and still
    // works as a click on the other button.
    QTest::mouseClick(screen.window.windowHandle(), Qt::LeftButton, {}, QPoint(210, 250));
    EXPECT_EQ(dismissals, std::vector<bool>{false});
    EXPECT_EQ(otherClicks.count(), 1) << "a click elsewhere is delivered";
    finishMenuFade(menu);

    ASSERT_TRUE(openMenuSteadily(menu, screen, nullptr, false, dismissals));
    QWidget another;
    another.setGeometry(600, 100, 100, 100);
    another.show();
    another.activateWindow();
    // Another window becoming active closes the menu without a fade, so no animation is finished
    // before the check.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&another));
    EXPECT_FALSE(menu.isOpen()) << "closed at once";
    EXPECT_EQ(dismissals.back(), false);

    look->setPreventEvent(true);
    auto* edit = new QLineEdit(&screen.window);
    edit->setGeometry(200, 100, 100, 30);
    // The edit field has the focus, so a typed letter would show up in it if the menu did not hold
    // it back.
    edit->show();
    edit->setFocus();
    ASSERT_TRUE(openMenuSteadily(menu, screen, nullptr, false, dismissals));
    QTest::keyClick(screen.window.windowHandle(), Qt::Key_A);
    EXPECT_TRUE(edit->text().isEmpty()) << "keys are dropped while the menu is open";
    EXPECT_TRUE(menu.isOpen()) << "no key closes the menu";
    QTest::mouseClick(screen.window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_TRUE(menu.isOpen()) << "a press in the target's frame keeps it";
    menu.dismiss(false, false);
    screen.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.window));
    edit->setFocus();
    // The same key works again after the dismissal, which shows that the blocking ends with the
    // menu.
    QTest::keyClick(screen.window.windowHandle(), Qt::Key_A);
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
}

TEST(Menu, DefaultTopSubMenusAndDestruction)
{
    MenuScreen screen;
    testsupport::ManualClock clock;
    auto look = std::make_shared<CommonMenuConfig>();
    look->setMaximumContentHeight(200);
    auto items = menuTestItems(12);
    Menu menu(std::nullopt, items, std::nullopt, look);
    menu.show(screen.toggle, nullptr, false, items[4].id());
    ASSERT_TRUE(menu.content());
    EXPECT_EQ(menu.content()->scrollView()->height(), 200);
    EXPECT_TRUE(menu.content()->showsScroller());
    // The item passed to show() is scrolled to the top: four rows of 32 above it make 128. The
    // twelve rows are 384 high in a view of 200, so that position can be reached.
    EXPECT_EQ(menu.content()->scrollView()->verticalScrollBar()->value(), 128);
    menu.dismiss(false, false);

    std::vector<QString> order;
    auto sub = std::make_shared<Menu>(std::nullopt, menuTestItems(2), std::nullopt,
                                      std::make_shared<SubMenuConfig>(),
                                      [&](bool) { order.push_back(QStringLiteral("sub")); });
    auto parentItems = menuTestItems(3);
    parentItems[0].subMenu = sub;
    auto parent = std::make_unique<Menu>(std::nullopt, parentItems, std::nullopt, std::make_shared<CommonMenuConfig>(),
                                         [&](bool) { order.push_back(QStringLiteral("parent")); });
    parent->show(screen.toggle, nullptr, false);
    auto* row = qobject_cast<MenuElement*>(parent->content()->menuElements()[0]);
    row->updateHover(true, false);
    // One millisecond short of the delay, nothing may open; the next step completes the 100 ms.
    clock.advance(rt::Millis(99));
    EXPECT_FALSE(sub->isOpen());
    clock.advance(rt::Millis(1));
    EXPECT_TRUE(sub->isOpen()) << "the sub-menu opens 100 ms after the hover";
    EXPECT_TRUE(sub->isSubMenuShow);
    row->updateHover(false, false);
    clock.advance(rt::Millis(100));
    EXPECT_GT(row->control()->hoverFillColor().alpha(), 0) << "the row stays lit while its sub-menu is open";

    parent->dismiss(false, false);
    // Closing the parent closes its open sub-menu first, so the callbacks arrive from the inside
    // out.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("sub"), QStringLiteral("parent")}));
    finishMenuFade(*sub);
    EXPECT_FALSE(sub->isOpen());

    parent->show(screen.toggle, nullptr, false);
    QPointer<Window> window = parent->window();
    parent.reset();
    // Objects released with deleteLater() go away only when the event loop handles them, so those
    // events are sent here by hand. A window that is hidden but not yet deleted passes as well.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull() || !window->isVisible()) << "a destroyed menu closes its window";
}

// A menu is as tall as its rows (one row leaves no blank area under it), and
// Escape closes it, the innermost menu first, before the screen sees the key.
TEST(Menu, SizedToItsRowsAndClosedByEscape)
{
    MenuScreen screen;
    auto look = std::make_shared<CommonMenuConfig>();
    look->setContentWidth(260);
    const QMarginsF insets = look->contentEdgeInsets();
    for (const int rows : {1, 2, 5}) {
        SCOPED_TRACE(rows);
        Menu menu(std::nullopt, menuTestItems(rows), std::nullopt, look);
        menu.show(screen.toggle, nullptr, false);
        ASSERT_TRUE(menu.window());
        const auto& elements = menu.content()->menuElements();
        ASSERT_EQ(int(elements.size()), rows);
        const QWidget* last = elements.back();
        const int lastBottom = last->mapTo(menu.window(), QPoint(0, last->height())).y();
        EXPECT_EQ(last->height(), qRound(look->menuItemHeight()));
        // The bottom inset of this look is 2, so at most 2 * 2 + 1 = 5 px may remain under the
        // last row. One blank row of 32 would fail.
        EXPECT_LE(menu.window()->height() - lastBottom, 2 * qCeil(insets.bottom()) + 1) << "no blank area";
        EXPECT_EQ(menu.window()->width(), 260);
        menu.dismiss(false, false);
    }

    std::vector<bool> dismissals;
    auto* edit = new QLineEdit(&screen.window);
    edit->setGeometry(200, 100, 100, 30);
    edit->show();
    int escapes = 0;
    // The counter is a child of the edit field and is deleted with it. It has to stay at 0,
    // because an open menu takes Escape before the focused widget sees it.
    edit->installEventFilter(new KeyCounter(edit, Qt::Key_Escape, &escapes));
    auto sub = std::make_shared<Menu>(std::nullopt, menuTestItems(2), std::nullopt, std::make_shared<SubMenuConfig>());
    auto items = menuTestItems(3);
    items[0].subMenu = sub;
    // Escape has to close the menu in the same way whether or not the look holds back other
    // events.
    for (const bool prevent : {false, true}) {
        SCOPED_TRACE(prevent ? "events prevented" : "events pass");
        look->setPreventEvent(prevent);
        Menu menu(std::nullopt, items, std::nullopt, look, [&](bool p) { dismissals.push_back(p); });
        ASSERT_TRUE(openMenuSteadily(menu, screen, nullptr, false, dismissals));
        edit->setFocus();
        QTest::keyClick(screen.window.windowHandle(), Qt::Key_Escape);
        EXPECT_EQ(dismissals, std::vector<bool>{false});
        finishMenuFade(menu);
        EXPECT_FALSE(menu.isOpen());
        EXPECT_EQ(escapes, 0) << "the key closed the menu only";
    }
    // The look is shared with the menu below, so the setting from the last round of the loop is
    // undone.
    look->setPreventEvent(false);
    testsupport::ManualClock clock;
    // Built without a dismissal callback, so openMenuSteadily() can judge this menu by its window
    // alone.
    Menu menu(std::nullopt, items, std::nullopt, look);
    ASSERT_TRUE(openMenuSteadily(menu, screen, nullptr, false, dismissals));
    auto* row = qobject_cast<MenuElement*>(menu.content()->menuElements()[0]);
    row->updateHover(true, false);
    clock.advance(rt::Millis(100));
    ASSERT_TRUE(sub->isOpen());
    // Both menus are open and the key goes to the screen's window, yet only the sub-menu closes. A
    // second press is needed for the parent.
    QTest::keyClick(screen.window.windowHandle(), Qt::Key_Escape);
    finishMenuFade(*sub);
    EXPECT_FALSE(sub->isOpen());
    EXPECT_TRUE(menu.isOpen()) << "the sub-menu goes first";
    QTest::keyClick(screen.window.windowHandle(), Qt::Key_Escape);
    finishMenuFade(menu);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(escapes, 0);
}
