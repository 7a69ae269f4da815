/*
 * Drives a FlatButton inside a shown window and checks what it paints and what it reports. Tests
 * send mouse events to the window or call setters, move a manual clock forward to run colour
 * fades, and then read pixels from a window grab or the button's current fill. The fixture holds
 * the state they share: the clock, the window that owns the button, the mouse reports gathered by
 * a callback and the last grab. Order matters: a setter that affects the visible state only starts
 * a fade, so the clock has to advance before the final colour can be expected.
 */
#include "kit/FlatButton.h"
#include "support/ManualClock.h"
#include "support/RealPointer.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The channel values of these colours lie far apart, so a tolerance of a few steps can't take one
// for another.
const QColor kFlatRed(220, 40, 40);
const QColor kFlatBlue(30, 90, 230);
const QColor kFlatGreen(20, 180, 60);
// Black adds nothing when something translucent is blended over it, which makes the expected
// half-strength colours easy to work out, and it stands out from the button's white default fill.
const QColor kFlatBackdrop(Qt::black);
// Inside the 200 x 100 window but outside the button, which covers x 20 to 119 and y 20 to 59.
const QPoint kFlatAway(190, 90);

::testing::AssertionResult flatColorNear(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    // Both sides are converted to RGB so that their channels compare alike. Alpha counts too, and
    // the tolerance absorbs rounding in blends, such as 127 against 128.
    const QColor a = actual.toRgb();
    const QColor e = expected.toRgb();
    if (std::abs(a.red() - e.red()) <= tolerance && std::abs(a.green() - e.green()) <= tolerance
        && std::abs(a.blue() - e.blue()) <= tolerance && std::abs(a.alpha() - e.alpha()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << a.name(QColor::HexArgb).toStdString() << ", expected "
                                         << e.name(QColor::HexArgb).toStdString();
}

// An opaque square of `side` in the middle of a transparent 20 x 20 image.
QPixmap flatSquareImage(int side, const QColor& color)
{
    // With a side of 10 the offset is (20 - 10) / 2 = 5, so the square covers pixels 5 to 14 on
    // both axes and leaves a clear margin of 5 around it.
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the margin is transparent only because of this
    // fill.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect((20 - side) / 2, (20 - side) / 2, side, side), color);
    // Painting has to be finished before the image is converted to a pixmap.
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

// A black window with one button at (20, 20), 100 x 40.
class FlatButtonTest : public ::testing::Test {
protected:
    // The window must be exposed before the pointer is placed, because handle() needs the native
    // window. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(200, 100);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, kFlatBackdrop);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        // The window is the parent and deletes the button, so the fixture keeps a plain pointer.
        button = new FlatButton(window.get());
        button->setGeometry(20, 20, 100, 40);
        // Records the kind of each report in order. The event pointer is ignored, so tests compare
        // plain lists of MouseType.
        button->setupMouseCallback([this](MouseType type, QEvent*) { reports.push_back(type); });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Every test starts with the pointer beside the button.
        ASSERT_TRUE(testsupport::realPointerInto(window.get(), kFlatAway));
        // The real pointer and Qt's simulated one are both put beside the button, so the first
        // move to centre() in a test is a true enter.
        QTest::mouseMove(handle(), kFlatAway);
        // Drops whatever showing the window and placing the pointer may have reported, so a test
        // sees just its own events.
        reports.clear();
    }

    // Null until the window has been shown. Events sent to this QWindow pass through Qt's own
    // dispatch, which picks the widget under the pointer and produces enter and leave; events sent
    // straight to the button would skip that.
    QWindow* handle() const { return window->windowHandle(); }
    // In window coordinates. QRect::center() rounds down: (20 + 119) / 2 = 69 and (20 + 59) / 2 =
    // 39.
    QPoint centre() const { return button->geometry().center(); }
    // The window as a person would see it; saved when a check fails.
    QColor windowPixel(QPoint at)
    {
        // Grabbing renders the window with its children, so the result includes the backdrop
        // showing through the button. The point indexes the image directly, which takes one image
        // pixel per window unit.
        const QImage image = window->grab().toImage();
        lastGrab = image;
        return image.pixelColor(at);
    }
    // Parks the real pointer away from the window, so that it doesn't hover over what the next
    // test shows. After a failure it saves the last grab under the test's name, relative to the
    // working directory; a test that never called windowPixel() has nothing to save.
    void TearDown() override
    {
        testsupport::realPointerToCorner();
        if (HasFailure() && !lastGrab.isNull()) {
            QDir().mkpath(QStringLiteral("test-artifacts"));
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            lastGrab.save(QStringLiteral("test-artifacts/%1.png").arg(QString::fromUtf8(info->name())));
        }
    }

    // Declared before the window, so it exists before the button is created and is destroyed after
    // it.
    testsupport::ManualClock clock;
    std::unique_ptr<QWidget> window;
    FlatButton* button = nullptr;
    std::vector<MouseType> reports;
    QImage lastGrab;
};

// The radius getter answers 5 from the start, yet the corners are painted square until
// setCornerRadius_cus() is called. Changing the default or the painting alone would break one half
// of this test.
TEST_F(FlatButtonTest, NewButtonHasTheDefaultLookWithSquareCornersUntilARadiusIsAssigned)
{
    EXPECT_TRUE(button->momentary());
    EXPECT_DOUBLE_EQ(button->onAnimationDuration(), 0.0);
    EXPECT_DOUBLE_EQ(button->offAnimationDuration(), 0.12);
    EXPECT_EQ(button->imageTitleLayout(), ImageTitleLayout::overlay);
    EXPECT_DOUBLE_EQ(button->imageTitleSpacing(), 6.0);
    EXPECT_EQ(button->horizontalAlignment(), ContentAlignment::center);
    EXPECT_EQ(button->verticalAlignment(), ContentAlignment::center);
    EXPECT_EQ(button->imageTextHorizontalMode(), ImageTextHorizontalMode::centered);
    EXPECT_EQ(button->textColor(), QColor(0x80, 0x80, 0x80));
    EXPECT_DOUBLE_EQ(button->cornerRadius_cus(), 5.0);
    EXPECT_FALSE(button->isOn());

    // (20, 20) is the button's outermost corner pixel and (19, 19) is the window just outside it,
    // so together they pin a square corner exactly.
    EXPECT_TRUE(flatColorNear(windowPixel({20, 20}), Qt::white)) << "corner square";
    EXPECT_TRUE(flatColorNear(windowPixel(centre()), Qt::white));
    EXPECT_TRUE(flatColorNear(windowPixel({19, 19}), kFlatBackdrop));

    // With radius 10 the arc is centred near (30, 30). The corner pixel is about 14 away from
    // there, so it shows the backdrop, while (30, 30) itself stays filled.
    button->setCornerRadius_cus(10);
    EXPECT_TRUE(flatColorNear(windowPixel({20, 20}), kFlatBackdrop)) << "corner rounded";
    EXPECT_TRUE(flatColorNear(windowPixel({30, 30}), Qt::white));

    button->setBorderWidth_cus(3);
    button->setBorderColor_cus(kFlatGreen); // off button: fades over 0.12 s
    clock.advance(120ms);
    // A border of 3 covers rows 20 to 22. Row 21 is therefore border and row 24 is already fill.
    EXPECT_TRUE(flatColorNear(windowPixel({70, 21}), kFlatGreen)) << "border";
    EXPECT_TRUE(flatColorNear(windowPixel({70, 24}), Qt::white)) << "inside the border";
}

// A momentary button is on just while it is held. Pressing switches to the active colour at once
// because the on duration is 0, whereas releasing fades back over 0.12 s.
TEST_F(FlatButtonTest, MomentaryPressShowsActiveColoursAndReleaseSendsOneClick)
{
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    button->setButtonColor(kFlatRed);
    button->setActiveButtonColor(kFlatBlue);
    // The button is off, so its new normal colour fades in. Running the fade out here makes red
    // the settled colour before the press.
    clock.advance(120ms);

    QTest::mouseMove(handle(), centre());
    QTest::mousePress(handle(), Qt::LeftButton, {}, centre());
    EXPECT_TRUE(button->isOn());
    EXPECT_TRUE(flatColorNear(windowPixel(centre()), kFlatBlue)) << "on fades in 0 s";
    EXPECT_EQ(clicks.count(), 0);

    QTest::mouseRelease(handle(), Qt::LeftButton, {}, centre());
    EXPECT_FALSE(button->isOn());
    EXPECT_EQ(clicks.count(), 1);
    // The release started the fade but the clock hasn't moved, so the fill is still at its
    // starting colour.
    EXPECT_TRUE(flatColorNear(windowPixel(centre()), kFlatBlue)) << "off fade just started";
    clock.advance(120ms);
    EXPECT_TRUE(flatColorNear(windowPixel(centre()), kFlatRed));

    // There is no exit yet, since the release happened over the button. It comes with the move
    // away below, and that move must not add a click.
    const std::vector<MouseType> expected{MouseType::enter, MouseType::down, MouseType::up};
    EXPECT_EQ(reports, expected);
    QTest::mouseMove(handle(), kFlatAway);
    EXPECT_EQ(reports.back(), MouseType::exit);
    EXPECT_EQ(clicks.count(), 1);
}

// With momentary off, a completed click flips the state and the release leaves it there. The first
// click ends in the active colour, the second in the default white.
TEST_F(FlatButtonTest, NonMomentaryButtonTogglesOnEachClick)
{
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    button->setMomentary(false);
    button->setActiveButtonColor(kFlatBlue);

    QTest::mouseClick(handle(), Qt::LeftButton, {}, centre());
    EXPECT_TRUE(button->isOn());
    EXPECT_EQ(clicks.count(), 1);
    clock.advance(120ms);
    EXPECT_TRUE(flatColorNear(windowPixel(centre()), kFlatBlue));

    QTest::mouseClick(handle(), Qt::LeftButton, {}, centre());
    EXPECT_FALSE(button->isOn());
    EXPECT_EQ(clicks.count(), 2);
    clock.advance(120ms);
    EXPECT_TRUE(flatColorNear(windowPixel(centre()), Qt::white));
}

// Leaving the button while it is pressed puts it back to its earlier state and gives up the click
// for good. Coming back before the release doesn't revive it.
TEST_F(FlatButtonTest, DraggingOutWhilePressedCancelsTheClick)
{
    for (const bool momentary : {true, false}) {
        SCOPED_TRACE(momentary ? "momentary" : "toggle");
        reports.clear();
        // A new spy per pass, so the count of 0 belongs to this mode alone.
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        button->setMomentary(momentary);
        QTest::mouseMove(handle(), centre());
        QTest::mousePress(handle(), Qt::LeftButton, {}, centre());
        EXPECT_TRUE(button->isOn());
        QTest::mouseMove(handle(), kFlatAway);
        EXPECT_FALSE(button->isOn()) << "back to the state before the press";
        QTest::mouseRelease(handle(), Qt::LeftButton, {}, kFlatAway);
        EXPECT_FALSE(button->isOn());
        EXPECT_EQ(clicks.count(), 0);
        // The release happens outside, but the pressed widget keeps receiving the mouse, so up is
        // still reported, after exit.
        const std::vector<MouseType> expected{MouseType::enter, MouseType::down, MouseType::exit, MouseType::up};
        EXPECT_EQ(reports, expected);
        // Leaving started an off fade. It has to finish before white is expected, and before the
        // next pass starts.
        clock.advance(120ms);
        EXPECT_TRUE(flatColorNear(windowPixel(centre()), Qt::white));
    }

    // Out and back in before the release: still cancelled, the release sends nothing.
    reports.clear();
    // The loop ended with momentary set to false, so this part runs on a toggle button. The
    // release over the button would switch it on if the press still counted.
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseMove(handle(), centre());
    QTest::mousePress(handle(), Qt::LeftButton, {}, centre());
    QTest::mouseMove(handle(), kFlatAway);
    QTest::mouseMove(handle(), centre());
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, centre());
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_FALSE(button->isOn());
    const std::vector<MouseType> expected{MouseType::enter, MouseType::down, MouseType::exit, MouseType::enter,
                                          MouseType::up};
    EXPECT_EQ(reports, expected);
}

// A disabled button is drawn at half strength and takes no part in mouse handling: the click lands
// on the sibling below and the callback stays silent.
TEST_F(FlatButtonTest, DisabledButtonIsHalfTransparentAndLetsClicksThrough)
{
    auto* beneath = new QPushButton(window.get());
    beneath->setGeometry(button->geometry());
    // The sibling was created later and would lie on top. Lowering it puts it under the button,
    // where just a click that passes through can reach it.
    beneath->lower();
    // A child added to a window that is already visible stays hidden until it is shown.
    beneath->show();
    QSignalSpy beneathClicks(beneath, &QPushButton::clicked);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    button->setButtonColor(kFlatRed);
    clock.advance(120ms);

    button->setEnabled(false);
    QTest::mouseMove(handle(), centre());
    QTest::mouseClick(handle(), Qt::LeftButton, {}, centre());
    EXPECT_EQ(beneathClicks.count(), 1);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_FALSE(button->isOn());
    EXPECT_TRUE(reports.empty());

    // Otherwise the push button, not the black backdrop, would shine through and the blend below
    // would be wrong.
    beneath->hide();
    // Each channel is the mean of fill and backdrop: (220, 40, 40) over black gives (110, 20, 20).
    const QColor half((kFlatRed.red() + kFlatBackdrop.red()) / 2, (kFlatRed.green() + kFlatBackdrop.green()) / 2,
                      (kFlatRed.blue() + kFlatBackdrop.blue()) / 2);
    EXPECT_TRUE(flatColorNear(windowPixel(centre()), half));

    button->setEnabled(true);
    QTest::mouseClick(handle(), Qt::LeftButton, {}, centre());
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(beneathClicks.count(), 1);
}

// Without an icon colour the image keeps its own pixels. With one, just its alpha is used and the
// shape is filled with that colour.
TEST_F(FlatButtonTest, IconIsTintedToASilhouetteOnlyWhenAnIconColourIsSet)
{
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    button->setImage(flatSquareImage(10, kFlatGreen));
    // The icon is 20 x 20 in the middle: (60, 30) to (80, 50) in the window.
    const QPoint shape(70, 40);
    // Still within the 20 x 20 icon but in its transparent margin, since the square spans (65, 35)
    // to (74, 44). A tint that ignored alpha would colour this point.
    const QPoint outsideShape(62, 32);
    EXPECT_TRUE(flatColorNear(windowPixel(shape), kFlatGreen)) << "own pixels";
    EXPECT_TRUE(flatColorNear(windowPixel(outsideShape), Qt::white));

    button->setIconColor(kFlatBlue);
    EXPECT_TRUE(flatColorNear(windowPixel(shape), kFlatBlue)) << "silhouette";
    EXPECT_TRUE(flatColorNear(windowPixel(outsideShape), Qt::white));

    button->setIconOpacity(0.5f);
    // Half blue over the white fill: (30 + 255) / 2 = 142, (90 + 255) / 2 = 172 and (230 + 255) /
    // 2 = 242.
    const QColor halfBlue((kFlatBlue.red() + 255) / 2, (kFlatBlue.green() + 255) / 2, (kFlatBlue.blue() + 255) / 2);
    EXPECT_TRUE(flatColorNear(windowPixel(shape), halfBlue));
}

TEST_F(FlatButtonTest, AlternateIconReplacesTheIconOnlyWhileOn)
{
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    button->setImage(flatSquareImage(10, kFlatGreen));
    const QPoint shape(70, 40);
    const QPoint outsideShape(62, 32);

    button->setOn(true);
    EXPECT_TRUE(flatColorNear(windowPixel(shape), kFlatGreen)) << "no alternate image: the icon stays";

    // A smaller alternate image fills the main image's size, as a silhouette.
    QImage small(10, 10, QImage::Format_ARGB32_Premultiplied);
    // Opaque all over, so once it is stretched from 10 x 10 to 20 x 20 it also covers the point
    // that is clear in the main image. That is how the checks tell the two images and sizes apart.
    small.fill(Qt::black);
    button->setAlternateImage(QPixmap::fromImage(small));
    button->setActiveIconColor(kFlatRed);
    EXPECT_TRUE(flatColorNear(windowPixel(shape), kFlatRed));
    EXPECT_TRUE(flatColorNear(windowPixel(outsideShape), kFlatRed));

    button->setOn(false);
    clock.advance(120ms); // the fill fades back from the clear active colour
    EXPECT_TRUE(flatColorNear(windowPixel(shape), kFlatGreen));
    EXPECT_TRUE(flatColorNear(windowPixel(outsideShape), Qt::white));
}

// A colour setter fades just when its colour belongs to the state being shown, and takes that
// state's duration. The clock's pending count shows whether a fade is scheduled.
TEST_F(FlatButtonTest, ColourChangesFadeOverTheStateDurationAndSkipOtherStates)
{
    EXPECT_EQ(clock.pendingCount(), 0);
    button->setActiveButtonColor(kFlatBlue); // off button: nothing to fade
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_TRUE(flatColorNear(button->currentFillColor(), Qt::white));

    button->setButtonColor(Qt::black);
    EXPECT_TRUE(flatColorNear(button->currentFillColor(), Qt::white));
    // Half of the 0.12 s fade from white to black: 255 / 2 is about 128. The reported fill and the
    // painted pixel must agree midway as well.
    clock.advance(60ms);
    EXPECT_TRUE(flatColorNear(button->currentFillColor(), QColor(128, 128, 128)));
    EXPECT_TRUE(flatColorNear(windowPixel(centre()), QColor(128, 128, 128)));
    clock.advance(60ms);
    EXPECT_TRUE(flatColorNear(button->currentFillColor(), Qt::black));
    EXPECT_TRUE(flatColorNear(windowPixel(centre()), Qt::black));
    // Leaves time for a last scheduled tick to run, after which nothing may remain pending.
    clock.advance(100ms);
    EXPECT_EQ(clock.pendingCount(), 0) << "repaint ticks stop with the fade";

    button->setButtonColor(Qt::black); // equal: no fade at all
    EXPECT_EQ(clock.pendingCount(), 0);

    button->setOn(true); // on fades in 0 s
    // The active colour set earlier while the button was off was stored without a fade, and shows
    // now.
    EXPECT_TRUE(flatColorNear(button->currentFillColor(), kFlatBlue));
    button->setOn(true);
    EXPECT_TRUE(button->isOn());
    // The new duration applies to the colour change that follows. After 100 of 200 ms the fill is
    // halfway from blue to red: (125, 65, 135).
    button->setOnAnimationDuration(0.2);
    button->setActiveButtonColor(kFlatRed);
    clock.advance(100ms);
    EXPECT_TRUE(flatColorNear(button->currentFillColor(),
                              QColor((kFlatBlue.red() + kFlatRed.red()) / 2, (kFlatBlue.green() + kFlatRed.green()) / 2,
                                     (kFlatBlue.blue() + kFlatRed.blue()) / 2)));
    clock.advance(100ms);
    EXPECT_TRUE(flatColorNear(button->currentFillColor(), kFlatRed));
}

TEST_F(FlatButtonTest, ClickFromCodeFiresAndEnterOutsideTheBoundsIsIgnored)
{
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    // A click from code emits the signal without passing through the mouse callback, as the empty
    // reports below confirm.
    button->click();
    EXPECT_EQ(clicks.count(), 1);

    // The first point is local to the button: x = -5 lies left of its edge, matching (15, 30) in
    // the window. Such an enter must neither be reported nor set a cursor.
    QEnterEvent outside(QPointF(-5, 10), QPointF(15, 30), QPointF(15, 30));
    QCoreApplication::sendEvent(button, &outside);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor));

    QEnterEvent inside(QPointF(5, 10), QPointF(25, 30), QPointF(25, 30));
    QCoreApplication::sendEvent(button, &inside);
    EXPECT_EQ(reports, std::vector<MouseType>{MouseType::enter});
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);

    // A callback may replace itself; the new one gets the next report.
    int second = 0;
    // The leave runs the outer callback, which installs the inner one while it is itself still
    // running. The enter after it then goes to the inner one, so the count ends at 1.
    button->setupMouseCallback([&](MouseType, QEvent*) {
        button->setupMouseCallback([&](MouseType, QEvent*) { ++second; });
    });
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    QCoreApplication::sendEvent(button, &inside);
    EXPECT_EQ(second, 1);
}
