// The tool bar's row, start state, clicks and dragging, driven offscreen.

#include "support/ManualClock.h"

#include "whiteboard_tools/BubbleMenuController.h"
#include "whiteboard_tools/DraggableWindow.h"
#include "whiteboard_tools/ToolController.h"
#include "whiteboard_tools/ToolGroupView.h"

#include "kit/DragRow.h"
#include "kit/FlatButton.h"
#include "l10n/Localizer.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

using T = ToolButtonClickType;

// One call of btnClickCallback. The two operators let whole lists be compared by EXPECT_EQ and
// print a readable difference, with the tool as its index.
struct Report {
    T type;
    QString text;
    friend bool operator==(const Report&, const Report&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Report& r)
    {
        return os << toolButtonIndex(r.type) << " " << r.text.toStdString();
    }
};

// Holds one tool bar per test together with everything it reports. make must run first: tools is
// null until then, and click and imageName use it unchecked. A second make replaces the bar but
// leaves reports as they are.
class ToolBarFixture : public ::testing::Test {
protected:
    void make(int layout, bool isDark = false, bool isRemark = false)
    {
        tools = std::make_unique<ToolController>();
        tools->setupTools(layout, isDark, isRemark);
        // Set after setupTools, so reports holds only what comes once the bar is built.
        tools->btnClickCallback = [this](T type, const QString& text) { reports.push_back({type, text}); };
    }
    void TearDown() override
    {
        // The bubble goes first, while the controller whose panel it may show still exists. The
        // controller goes next, before the reports its callback writes to.
        BubbleMenuController::dismiss(false);
        tools.reset();
    }
    // A click past the previous one's throttle window.
    void click(T type)
    {
        clock.advance(rt::Millis(600));
        QTest::mouseClick(tools->button(type), Qt::LeftButton);
    }
    QString imageName(T type) const { return tools->button(type)->property("imageName").toString(); }

    testsupport::ManualClock clock;
    std::unique_ptr<ToolController> tools;
    std::vector<Report> reports;
};

namespace {

// Finds each button's type by comparing it with the controller's button for every index. The
// result keeps the group's order; a button that matches no type is left out and shows up as a
// shorter list.
std::vector<T> groupTypes(const ToolController& tools, ToolGroupView* group)
{
    std::vector<T> types;
    for (QAbstractButton* b : group->buttons())
        for (int i = 0; i < toolButtonCount; ++i)
            if (tools.button(T(i)) == b)
                types.push_back(T(i));
    return types;
}

// Compared as plain text, so key order and spacing count here.
const QString penDefaults = QStringLiteral(R"({"color":"#E62222","size":"sm","brush":"normal"})");

} // namespace

TEST_F(ToolBarFixture, LayoutsBuildTheirGroupsAndLastView)
{
    struct Case {
        int layout;
        std::vector<T> first;
        std::vector<T> third;
        bool closes;
        int width;
    };
    const std::vector<T> drawing{T::pen, T::highlightpen, T::shape, T::text, T::eraser};
    // The sums follow the bar from left to right: margin 16, first group, separator 1, drawing
    // group, separator 1, third group, then the close button 24 or a margin 16, with gaps of 4
    // between them. Layout 0 comes to 546.
    const Case cases[] = {
        {0, {T::mouse}, {T::undo, T::redo, T::clear}, true, 16 + 4 + 48 + 4 + 1 + 4 + 272 + 4 + 1 + 4 + 160 + 4 + 24},
        {1, {T::mouse, T::select, T::laser}, {T::undo, T::redo, T::clear}, true,
         16 + 4 + 160 + 4 + 1 + 4 + 272 + 4 + 1 + 4 + 160 + 4 + 24},
        {2, {T::select, T::laser}, {T::undo, T::redo, T::clear, T::setting, T::save, T::collapse}, false,
         16 + 4 + 104 + 4 + 1 + 4 + 272 + 4 + 1 + 4 + 328 + 4 + 16},
        {3, {T::mouse, T::select, T::laser}, {T::undo, T::redo, T::clear, T::setting, T::save}, true,
         16 + 4 + 160 + 4 + 1 + 4 + 272 + 4 + 1 + 4 + 272 + 4 + 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        make(c.layout);
        EXPECT_EQ(groupTypes(*tools, tools->firstGroup()), c.first);
        EXPECT_EQ(groupTypes(*tools, tools->secondGroup()), drawing);
        EXPECT_EQ(groupTypes(*tools, tools->thirdGroup()), c.third);
        const QList<QWidget*> row = tools->arrangedSubviews();
        // First group, separator, second group, separator, third group and the last view; the left
        // margin is not in this list.
        ASSERT_EQ(row.size(), 6);
        EXPECT_EQ(row[0], tools->firstGroup());
        EXPECT_EQ(row[4], tools->thirdGroup());
        EXPECT_EQ(row.last(), c.closes ? static_cast<QWidget*>(tools->closeButton()) : tools->rightMarginV());
        // The bar is never shown, so isVisibleTo asks whether the button would be visible along
        // with it.
        EXPECT_EQ(tools->closeButton()->isVisibleTo(tools.get()), c.closes);
        EXPECT_EQ(tools->size(), QSize(c.width, 64));

        // Drawing the bar also applies its pending layout, which the geometry checks below rely
        // on.
        const QImage image = tools->grab().toImage();
        ASSERT_EQ(image.size(), QSize(c.width, 64));
        // The row is laid out: buttons 48 × 48 at a 56 pitch, 8 from the top.
        const FlatButton* second = tools->button(c.first.size() > 1 ? c.first[1] : T::mouse);
        if (c.first.size() > 1) {
            EXPECT_EQ(second->geometry(), QRect(56, 0, 48, 48));
        }
        // 16 of margin and a gap of 4 give x = 20; a button of 48 centred in the height of 64
        // leaves 8 above it.
        EXPECT_EQ(tools->firstGroup()->mapTo(tools.get(), QPoint(0, 0)), QPoint(20, 8));
        if (c.closes) {
            // The close button sits flush in the top right corner, without the 8 above it that the
            // groups have.
            EXPECT_EQ(tools->closeButton()->geometry(), QRect(c.width - 24, 0, 24, 24));
        }
    }
}

TEST(ToolGroupView, WidthGrowsBy56PerButton)
{
    // Buttons are 48 wide with 8 between them, so n buttons take 56n - 8: three give 160. The last
    // button has no gap after it.
    for (const auto& [count, width] : std::vector<std::pair<int, int>>{{1, 48}, {3, 160}, {5, 272}, {6, 328}}) {
        std::vector<QAbstractButton*> buttons;
        for (int i = 0; i < count; ++i)
            buttons.push_back(new FlatButton);
        ToolGroupView group(buttons);
        group.resize(group.width(), 48);
        EXPECT_EQ(group.width(), width) << count;
        // right() is the last column inside the rectangle, one less than the edge.
        EXPECT_EQ(buttons.back()->geometry().right() + 1, width) << count;
    }
}

TEST_F(ToolBarFixture, StartsOnThePenWithCommandsOffAndReportsNothing)
{
    make(1);
    EXPECT_EQ(tools->currentSelBtn(), tools->button(T::pen));
    EXPECT_EQ(imageName(T::pen), QStringLiteral("icon_pen_hover"));
    EXPECT_EQ(tools->button(T::pen)->textColor(), QColor(0x00, 0x66, 0xFF));
    EXPECT_EQ(imageName(T::mouse), QStringLiteral("icon_mouse"));
    for (const T type : {T::undo, T::redo, T::clear})
        EXPECT_FALSE(tools->button(type)->isEnabled());
    // Layout 1 has no place for setting in its row, but its button exists and is enabled all the
    // same.
    EXPECT_TRUE(tools->button(T::setting)->isEnabled());
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(tools->isPointerToolSelected());
}

TEST_F(ToolBarFixture, ClicksReportAndMoveTheCurrentTool)
{
    // A click with its report and the state after it. Commands such as undo or save report but
    // leave the current tool alone, so eraser stays through five rows. Only select, laser and text
    // count as pointer tools; mouse does not.
    struct Case {
        T type;
        QString text;
        T current; // after the click
        bool pointerTool;
    };
    const Case cases[] = {
        {T::mouse, QString(), T::mouse, false},
        {T::select, QString(), T::select, true},
        {T::laser, QString(), T::laser, true},
        {T::eraser, QString(), T::eraser, false},
        {T::undo, QString(), T::eraser, false},
        {T::setting, QString(), T::eraser, false},
        {T::save, QString(), T::eraser, false},
        {T::collapse, QString(), T::eraser, false},
        {T::close, QString(), T::eraser, false},
        {T::pen, penDefaults, T::pen, false},
        {T::highlightpen, QStringLiteral(R"({"color":"#FA0BEB","size":"sm"})"), T::highlightpen, false},
        {T::text, QStringLiteral(R"({"color":"#000000","size":"sm"})"), T::text, true},
        {T::shape, QStringLiteral(R"({"color":"#E62222","size":"sm","shape":"circle","style":"stroke"})"),
         T::shape, false},
    };
    // Layout 3 shows the listed tools except collapse, whose button exists outside the row and
    // still reports.
    make(3);
    // Undo starts disabled and would swallow its click.
    tools->setButtonEnabled(QStringLiteral("undo"), true);
    T previous = T::pen;
    for (const Case& c : cases) {
        SCOPED_TRACE(toolButtonIndex(c.type));
        reports.clear();
        click(c.type);
        EXPECT_EQ(reports, (std::vector<Report>{{c.type, c.text}}));
        EXPECT_EQ(tools->currentSelBtn(), tools->button(c.current));
        EXPECT_EQ(tools->isPointerToolSelected(), c.pointerTool);
        // Skipped where the click left the tool as it was, since that button rightly keeps its
        // highlight.
        if (c.current != previous) {
            // section keeps the first two parts, icon_pen of icon_pen_hover, so the names are
            // equal only when the suffix is gone.
            EXPECT_EQ(imageName(previous), imageName(previous).section('_', 0, 1));
            EXPECT_EQ(tools->button(previous)->textColor(), QColor(Qt::black));
        }
        EXPECT_TRUE(imageName(c.current).endsWith(QLatin1String("_hover")));
        previous = c.current;
    }
}

TEST_F(ToolBarFixture, SecondTapWithinHalfASecondIsDropped)
{
    make(1);
    QTest::mouseClick(tools->button(T::eraser), Qt::LeftButton);
    clock.advance(rt::Millis(499));
    QTest::mouseClick(tools->button(T::eraser), Qt::LeftButton);
    // Another button is throttled on its own.
    QTest::mouseClick(tools->button(T::mouse), Qt::LeftButton);
    EXPECT_EQ(reports, (std::vector<Report>{{T::eraser, {}}, {T::mouse, {}}}));
    // Exactly 500 ms after the first click the button reports again. The dropped click at 499 did
    // not restart the wait.
    clock.advance(rt::Millis(1));
    QTest::mouseClick(tools->button(T::eraser), Qt::LeftButton);
    EXPECT_EQ(reports.size(), 3u);
}

TEST_F(ToolBarFixture, ButtonEnablingTakesExactlyThreeNames)
{
    make(1);
    // Names must match exactly: a capital letter and a trailing space are both ignored, and save
    // is a real button but not one of the three this call can switch.
    tools->setButtonEnabled(QStringLiteral("Undo"), true);
    tools->setButtonEnabled(QStringLiteral("save"), false);
    tools->setButtonEnabled(QStringLiteral("redo "), true);
    EXPECT_FALSE(tools->button(T::undo)->isEnabled());
    EXPECT_FALSE(tools->button(T::redo)->isEnabled());
    EXPECT_TRUE(tools->button(T::save)->isEnabled());
    for (const char* name : {"undo", "redo", "clear"})
        tools->setButtonEnabled(QString::fromLatin1(name), true);
    EXPECT_TRUE(tools->button(T::undo)->isEnabled());
    EXPECT_TRUE(tools->button(T::redo)->isEnabled());
    EXPECT_TRUE(tools->button(T::clear)->isEnabled());
    // A disabled command takes no tap.
    tools->setButtonEnabled(QStringLiteral("clear"), false);
    click(T::clear);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ToolBarFixture, PressOffTheButtonsDragsTheWindow)
{
    make(1);
    DraggableWindow window;
    tools->setParent(&window);
    window.resize(tools->size());
    // Showing the window creates the native handle that the moves are compared with.
    window.show();
    std::vector<QWindow*> moves;
    // Replaces the start of a real window move with a note of which window would have moved.
    tools->mainStackView()->startMove = [&](QWindow* w) { moves.push_back(w); };

    const QList<QWidget*> row = tools->arrangedSubviews();
    QWidget* separator = row[1];
    // The separator is 1 wide, so x = 0 is the only column to press.
    QTest::mousePress(separator, Qt::LeftButton, {}, QPoint(0, 10));
    QTest::mouseRelease(separator, Qt::LeftButton, {}, QPoint(0, 10));
    QTest::mousePress(tools->leftMarginV(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(tools->leftMarginV(), Qt::LeftButton, {}, QPoint(5, 5));
    // The gap between two buttons of a group.
    QTest::mousePress(tools->secondGroup(), Qt::LeftButton, {}, QPoint(51, 20));
    // The first button covers 0 to 47 and the next starts at 56, so 51 falls between them.
    QTest::mouseRelease(tools->secondGroup(), Qt::LeftButton, {}, QPoint(51, 20));
    EXPECT_EQ(moves, (std::vector<QWindow*>(3, window.windowHandle())));

    // Buttons, enabled or not, start no move; the right button never does.
    moves.clear();
    // Pen is enabled and undo starts disabled, which covers both kinds.
    for (const T type : {T::pen, T::undo}) {
        QTest::mousePress(tools->button(type), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(tools->button(type), Qt::LeftButton, {}, QPoint(10, 10));
    }
    QTest::mousePress(separator, Qt::RightButton, {}, QPoint(0, 10));
    EXPECT_TRUE(moves.empty());
    // The window is destroyed at the end of this scope and would delete the bar as its child,
    // although the fixture's unique_ptr owns it.
    tools->setParent(nullptr);
}

TEST(DraggableWindow, FramelessClearAndMayTakeTheFocus)
{
    DraggableWindow window(QRect(0, 0, 800, 64));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window.canBecomeKey());
    EXPECT_EQ(window.size(), QSize(800, 64));
    // The background leaves 4 free on each side: 800 - 8 by 64 - 8.
    EXPECT_EQ(window.backgroundView()->geometry(), QRect(4, 4, 792, 56));
    // Cut to its rounded shape: the corner pixel is outside, the middle inside.
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window.mask().contains(QPoint(400, 32)));
}

TEST_F(ToolBarFixture, TitlesFollowTheLanguage)
{
    make(2);
    auto& localizer = l10n::Localizer::shared();
    // The localizer is shared by the whole process, so the language found here is put back at the
    // end for the tests that follow.
    const QString before = localizer.language();
    localizer.setLanguage(QStringLiteral("en"));
    // The bar was built before the switch; its existing buttons take the new titles without a
    // rebuild.
    EXPECT_EQ(tools->button(T::pen)->title(), QStringLiteral("Pen"));
    localizer.setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(tools->button(T::pen)->title(), QStringLiteral("画笔"));
    EXPECT_EQ(tools->button(T::collapse)->title(), QStringLiteral("收起"));
    EXPECT_TRUE(tools->closeButton()->title().isEmpty());
    localizer.setLanguage(before);
}
