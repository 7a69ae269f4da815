/*
 * Checks the alert window: a veil laid over the active window that carries either a tips box with
 * buttons or a progress box. A request is posted, delivered by settle, and a tips box then appears
 * 200 ms later on a clock that the tests move by hand. A click or a finished countdown sends one
 * AlertClickType to the callback, which the fixture collects in its answers. Because time moves
 * only through the clock, the tests can look at the millisecond before and after a change. The
 * compositing override is shared by the whole process, so a test that sets it also clears it.
 */
#include "kit/AlertWC.h"
#include "kit/Compositing.h"

#include "core/Log.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/ProgressAlertVC.h"
#include "kit/TipsAlertVC.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "runtime/NotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so the answers start empty and the parent starts
// at 800 by 600, whatever an earlier test did to them.
class AlertWCTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.setWindowTitle(QStringLiteral("parent"));
        parent.setGeometry(0, 0, 800, 600);
        parent.show();
        parent.activateWindow();
        // An alert needs an active window to show over; without this wait it could be answered at
        // once instead of shown. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    }

    // Lets posted work (calls from other threads) reach the clock.
    void settle()
    {
        // Repeated so that work posted while earlier work is being handled gets its turn too.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Takes a request all the way to a visible box, asking for a width of 400. The clock stops
    // exactly when the box appears, so a countdown from 3 still reads 3 on return. Without a
    // usable window the answer is already in the list by then.
    void showTips(std::optional<QString> title, std::optional<QString> info, std::optional<QString> confirm,
                  std::optional<QString> cancel = std::nullopt, bool countdown = false, int remain = 3)
    {
        alert.showTipsAlert(title, info, confirm, cancel, std::nullopt, std::nullopt, std::nullopt, countdown,
                            remain, 400, [this](AlertClickType t) { answers.push_back(t); });
        settle();
        clock.advance(200ms);
    }

    // The click goes to the veil's native window at the button's place, not to the button itself,
    // so Qt's own hit testing decides who gets it. A button that is covered or cut away would not
    // be reached.
    void click(FlatButton* button)
    {
        QWidget* veil = alert.window();
        QTest::mouseClick(veil->windowHandle(), Qt::LeftButton, {}, button->mapTo(veil, button->rect().center()));
    }

    // The result is in the veil's coordinates. It falls back to the progress box whenever the tips
    // box is not visible, so it means something only while an alert is showing.
    QRect contentRect() { return alert.tipsVC()->isVisible() ? alert.tipsVC()->geometry() : alert.progressVC()->geometry(); }

    // Declared before the alert, so the clock is there when the alert is built and is destroyed
    // after it.
    testsupport::ManualClock clock;
    AlertWC alert;
    QWidget parent;
    std::vector<AlertClickType> answers;
};

namespace {

QFont alertTestFont(const char* name, qreal pixels)
{
    return kitFont(QString::fromLatin1(name), pixels);
}

} // namespace

TEST_F(AlertWCTest, TipsFromAnotherThreadShowFifthOfASecondLaterCentredOverTheParent)
{
    const QString title = QStringLiteral("Network");
    const QString info = QStringLiteral("<b>Connection</b> lost");
    // The thread is joined before settle, so the call has returned and its work can only be
    // waiting for this thread's event loop.
    std::thread caller([&] { alert.showTipsAlert(title, info, QStringLiteral("OK")); });
    caller.join();
    settle();
    EXPECT_EQ(clock.pendingDelays(), std::vector<rt::Millis>{200ms});

    QWidget* veil = alert.window();
    // 199 ms leaves the veil hidden and one more shows it, which pins the delay to exactly 200 ms.
    clock.advance(199ms);
    EXPECT_FALSE(veil->isVisible());
    clock.advance(1ms);
    ASSERT_TRUE(veil->isVisible());

    EXPECT_EQ(veil->geometry(), parent.geometry());
    EXPECT_EQ(veil->windowHandle()->transientParent(), parent.windowHandle());
    const qreal th = heightOfString(title, 340, alertTestFont("PingFangSC-Semibold", 15));
    const qreal hi = heightOfString(info, 340, alertTestFont("PingFangSC-Regular", 13));
    // A short info text adds 25 to its height and a taller one only 5: a height of 14 counts as
    // 39, a height of 18 as 23. The sum is rounded up to whole pixels.
    const int h = qCeil(90 + th + 25 + (hi < 15 ? hi + 25 : hi + 5));
    EXPECT_EQ(contentRect(), QRect((800 - 400) / 2, (600 - h) / 2, 400, h));

    TipsAlertVC* tips = alert.tipsVC();
    // Plain text keeps the tags visible as typed, so a message holding markup is not rendered as
    // such.
    EXPECT_EQ(tips->lblInfo()->textFormat(), Qt::PlainText);
    EXPECT_EQ(tips->lblInfo()->text(), info);
    EXPECT_TRUE(tips->btnConfirm()->isVisible());
    EXPECT_FALSE(tips->btnCancel()->isVisible());
    EXPECT_EQ(tips->btnConfirm()->title(), QStringLiteral("OK"));
    // The button is centred, (400 - 80) / 2 = 160, and being 30 high it ends 15 above the bottom
    // of the box.
    EXPECT_EQ(tips->btnConfirm()->geometry(), QRect(160, h - 45, 80, 30));
}

// Where nothing blends the veil's translucent fill it would paint black: the
// veil is then cut to the alert box, and follows a compositor that comes and goes.
TEST_F(AlertWCTest, WithoutACompositorOnlyTheBoxShows)
{
    Compositing::setOverride(false);
    showTips(QStringLiteral("Leave"), QStringLiteral("Leave this meeting?"), QStringLiteral("OK"),
             QStringLiteral("Cancel"));
    QWidget* veil = alert.window();
    ASSERT_TRUE(veil->isVisible());
    const QRect box = contentRect();
    const QRegion shape = veil->mask();
    EXPECT_EQ(shape.boundingRect(), box);
    EXPECT_FALSE(shape.contains(box.topLeft() - QPoint(10, 10)));
    EXPECT_TRUE(shape.contains(box.center()));
    // The override is changed while the veil is showing: the cut must go and come back without a
    // new alert.
    Compositing::setOverride(true);
    EXPECT_TRUE(veil->mask().isEmpty());
    Compositing::setOverride(false);
    EXPECT_EQ(veil->mask().boundingRect(), box);
    Compositing::setOverride(std::nullopt);
    click(alert.tipsVC()->btnCancel());
}

// A notice cut to its box without a compositor, then a question once one
// runs: the native window keeps no cut of the earlier box, which would hide
// the question wherever its box now stands.
TEST_F(AlertWCTest, ACompositorThatCameWhileHiddenLeavesTheNextAlertWhole)
{
    Compositing::setOverride(false);
    showTips(std::nullopt, QStringLiteral("The connection was lost."), QStringLiteral("OK"));
    QWidget* veil = alert.window();
    ASSERT_TRUE(veil->isVisible());
    // The widget's mask and the native window's mask are looked at separately, since one can be
    // empty while the other still cuts.
    ASSERT_FALSE(veil->windowHandle()->mask().isEmpty());
    click(alert.tipsVC()->btnConfirm());
    clock.advance(500ms);
    ASSERT_FALSE(veil->isVisible());

    Compositing::setOverride(true);
    // Shrinks the window so that the second box stands in another place than the first; a cut kept
    // from the first would then hide part of it.
    parent.setGeometry(0, 0, 450, 130);
    showTips(std::nullopt, QStringLiteral("Allow it?"), QStringLiteral("Confirm"), QStringLiteral("Cancel"));
    ASSERT_TRUE(veil->isVisible());
    EXPECT_TRUE(veil->mask().isEmpty());
    EXPECT_TRUE(veil->windowHandle()->mask().isEmpty());
    Compositing::setOverride(std::nullopt);
    click(alert.tipsVC()->btnCancel());
    clock.advance(500ms);
}

TEST_F(AlertWCTest, QuickDoubleClickOnConfirmAnswersOnce)
{
    showTips(QStringLiteral("Leave?"), {}, QStringLiteral("Leave"), QStringLiteral("Stay"));
    TipsAlertVC* tips = alert.tipsVC();
    ASSERT_TRUE(tips->btnCancel()->isVisible());
    click(tips->btnConfirm());
    // The second click falls at 100 ms and 399 more make 499, still without an answer; the next
    // millisecond brings it. The half second therefore runs from the first click, and the second
    // neither restarts it nor adds an answer.
    clock.advance(100ms);
    click(tips->btnConfirm());
    clock.advance(399ms);
    EXPECT_TRUE(answers.empty()) << "the answer comes half a second after the click";
    EXPECT_TRUE(alert.window()->isVisible());
    clock.advance(1ms);
    EXPECT_EQ(answers, std::vector<AlertClickType>{AlertClickType::confirm});
    EXPECT_FALSE(alert.window()->isVisible());
    clock.advance(2s);
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(AlertWCTest, CountDownConfirmsByItself)
{
    struct Case {
        int remain;
        QStringList texts;
    };
    // A start below 1 counts as 1, so 0 and -4 both show OK(1) and confirm after one second.
    const Case cases[] = {
        {3, {QStringLiteral("OK(3)"), QStringLiteral("OK(2)"), QStringLiteral("OK(1)")}},
        {0, {QStringLiteral("OK(1)")}},
        {-4, {QStringLiteral("OK(1)")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remain);
        answers.clear();
        showTips({}, QStringLiteral("Saved"), QStringLiteral("OK"), {}, true, c.remain);
        FlatButton* confirm = alert.tipsVC()->btnConfirm();
        EXPECT_GE(confirm->width(), 80);
        // With 3 the titles are read at 0, 1 and 2 seconds and the answer comes at 3. Unlike a
        // click, the end of the count adds no half second.
        for (const QString& text : c.texts) {
            EXPECT_EQ(confirm->title(), text);
            EXPECT_TRUE(answers.empty());
            clock.advance(1s);
        }
        EXPECT_EQ(answers, std::vector<AlertClickType>{AlertClickType::confirm});
        EXPECT_FALSE(alert.window()->isVisible());
        // No timer may stay behind, or it could fire into the next case, which uses the same
        // alert.
        EXPECT_EQ(clock.pendingCount(), 0);
    }
}

TEST_F(AlertWCTest, CancelDuringCountDownAnswersCancelAndStopsTheCount)
{
    showTips(QStringLiteral("Ending"), {}, QStringLiteral("End"), QStringLiteral("Back"), true, 3);
    click(alert.tipsVC()->btnCancel());
    clock.advance(500ms);
    EXPECT_EQ(answers, std::vector<AlertClickType>{AlertClickType::cancel});
    EXPECT_FALSE(alert.window()->isVisible());
    // Runs well past the three seconds of the count, which would have added a confirm had it gone
    // on.
    clock.advance(5s);
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(AlertWCTest, BlankTitleAndInfoShowNothing)
{
    bool called = false;
    std::thread caller([&] {
        // Spaces, a line break and a tab count as blank, just like a missing or empty text.
        alert.showTipsAlert(QStringLiteral("  "), QStringLiteral("\n\t"), QStringLiteral("OK"), {}, {}, {}, {},
                            false, 3, 400, [&](AlertClickType) { called = true; });
        alert.showTipsAlert(std::nullopt, QString(), QStringLiteral("OK"));
    });
    caller.join();
    settle();
    // Nothing is waiting on the clock, so the request is dropped before the 200 ms delay starts.
    // The callback is not told either.
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(1s);
    EXPECT_FALSE(alert.window()->isVisible());
    EXPECT_FALSE(called);
}

TEST_F(AlertWCTest, WithoutAWindowANoticeIsConfirmedAndAQuestionDeclined)
{
    parent.hide();
    testsupport::LogLines log;
    showTips({}, QStringLiteral("Saved"), QStringLiteral("OK"));
    showTips(QStringLiteral("Resign the account?"), {}, QStringLiteral("Resign"), QStringLiteral("Cancel"));
    // The cancel title decides: without one the alert is a notice and gets confirm, with one it is
    // a question and gets cancel, so nothing is agreed to unseen. No click is needed.
    EXPECT_EQ(answers, (std::vector<AlertClickType>{AlertClickType::confirm, AlertClickType::cancel}));
    EXPECT_FALSE(alert.window()->isVisible());
    EXPECT_EQ(log.count(QStringLiteral("Alert not shown")), 2);
}

// Hiding a window is told to the application before the window system takes
// its focus away (on X11 a loaded machine takes a while): meanwhile the
// hidden window is still the active one, and no window to show over.
TEST_F(AlertWCTest, AHiddenWindowStillActiveIsNoParent)
{
    parent.hide();
    // Makes the hidden window active again by hand, to get the late focus change every time and
    // not only on a slow machine.
    QApplication::setActiveWindow(&parent);
    ASSERT_EQ(QApplication::activeWindow(), &parent);
    testsupport::LogLines log;
    showTips({}, QStringLiteral("Saved"), QStringLiteral("OK"));
    EXPECT_EQ(answers, std::vector<AlertClickType>{AlertClickType::confirm});
    EXPECT_FALSE(alert.window()->isVisible());
    EXPECT_EQ(log.count(QStringLiteral("Alert not shown")), 1);
}

// A window narrower than the asked 400 (the 375-wide login window) gets a
// box inside it, its text wrapped in the narrower room.
TEST_F(AlertWCTest, TheBoxFitsItsWindow)
{
    const QString info = QStringLiteral("The verification code could not be sent, please try again in a minute.");
    parent.setGeometry(10, 10, 375, 667);
    settle();
    showTips({}, info, QStringLiteral("OK"), {}, true);
    ASSERT_TRUE(alert.window()->isVisible());
    EXPECT_EQ(alert.window()->geometry(), parent.geometry()) << "the veil covers the window only";
    const QRect box = contentRect();
    // The box keeps 16 pixels free on either side: 375 - 32 = 343, which is less than the asked
    // 400.
    EXPECT_EQ(box.width(), 375 - 2 * 16);
    EXPECT_TRUE(QRect(QPoint(0, 0), parent.size()).contains(box));
    const QLabel* text = alert.tipsVC()->lblInfo();
    EXPECT_TRUE(alert.tipsVC()->rect().contains(text->geometry())) << "the text stays inside the box";
    EXPECT_GE(text->geometry().left(), 20);
    EXPECT_GE(text->height(), 2 * text->fontMetrics().height()) << "wrapped over two lines";
    EXPECT_TRUE(alert.tipsVC()->rect().contains(alert.tipsVC()->btnConfirm()->geometry()));
    click(alert.tipsVC()->btnConfirm());
    clock.advance(500ms);
}

// A window the box cannot fit even narrowed has it at the asked width, over
// the window and on the window's screen.
TEST_F(AlertWCTest, ABoxLargerThanItsWindowStaysOverItAndOnItsScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QRect parent;
        bool centredOverIt; // else only kept on the screen
    };
    // In the second case a box centred over the window would start about 40 pixels left of 0, so
    // it has to be moved to the right. In the third the window's middle lies about 50 pixels
    // beyond the screen's right edge.
    const Case cases[] = {
        {"low window in the middle", QRect(250, 200, 300, 120), true},
        {"low window at the left edge", QRect(10, 10, 300, 120), false},
        {"window partly beyond the right edge", QRect(screen.right() - 100, 150, 300, 120), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parent.setGeometry(c.parent);
        settle();
        showTips(QStringLiteral("Title"), QStringLiteral("Info"), QStringLiteral("OK"));
        // The box is placed relative to the veil; adding the veil's origin gives screen
        // coordinates, which can be compared with the screen and the parent.
        const QRect box = contentRect().translated(alert.window()->geometry().topLeft());
        EXPECT_EQ(box.width(), 400);
        EXPECT_TRUE(screen.contains(box));
        // Over its window: the box covers the window's middle.
        EXPECT_TRUE(box.contains(QPoint(std::clamp(parent.geometry().center().x(), screen.left(), screen.right()),
                                        parent.geometry().center().y())));
        if (c.centredOverIt)
            EXPECT_LE(std::abs(box.center().x() - parent.geometry().center().x()), 1);
        click(alert.tipsVC()->btnConfirm());
        clock.advance(500ms);
    }
}

TEST_F(AlertWCTest, AWideAlertLeavesTheNextOneNarrow)
{
    // Two titles of 40 wide letters push the box past 400. The same tips box serves the next
    // alert, so its width and its info width must be worked out afresh and not only ever grow.
    showTips(QStringLiteral("Title"), {}, QString(40, QLatin1Char('W')), QString(40, QLatin1Char('W')));
    EXPECT_GT(contentRect().width(), 400);
    click(alert.tipsVC()->btnCancel());
    clock.advance(500ms);
    showTips(QStringLiteral("Title"), {}, QStringLiteral("OK"), QStringLiteral("Cancel"));
    EXPECT_EQ(contentRect().width(), 400);
    EXPECT_DOUBLE_EQ(alert.tipsVC()->infoWidth(), 350);
}

TEST_F(AlertWCTest, ProgressCentredOverTheActiveWindowAndCancelledOnce)
{
    int cancels = 0;
    // With no text given, the box falls back to "Requesting..." and "Cancel". A wait shows as soon
    // as its request is delivered, without the 200 ms of a tips box.
    alert.showProgressAlert(std::nullopt, std::nullopt, [&](AlertClickType t) {
        EXPECT_EQ(t, AlertClickType::cancel);
        ++cancels;
    });
    settle();
    ASSERT_TRUE(alert.window()->isVisible());
    // Centred in 800 by 600: (800 - 240) / 2 = 280 and (600 - 160) / 2 = 220.
    EXPECT_EQ(contentRect(), QRect(280, 220, 240, 160));
    ProgressAlertVC* progress = alert.progressVC();
    EXPECT_EQ(progress->lblTips()->text(), QStringLiteral("Requesting..."));
    EXPECT_EQ(progress->btnCancel()->title(), QStringLiteral("Cancel"));
    EXPECT_TRUE(progress->isRotating());

    click(progress->btnCancel());
    // Cancelling a wait answers at once; the clock is not moved here, whereas a tips button takes
    // half a second.
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(alert.window()->isVisible());
    EXPECT_FALSE(progress->isRotating());

    // A second wait turns again.
    alert.showProgressAlert(QStringLiteral("Signing in"));
    settle();
    EXPECT_EQ(progress->lblTips()->text(), QStringLiteral("Signing in"));
    EXPECT_TRUE(progress->isRotating());
    alert.hideProgressAlert();
    EXPECT_FALSE(alert.window()->isVisible());
    EXPECT_FALSE(progress->isRotating());
    // Hiding from code is no cancel, and the callback of the first wait is not called again by the
    // second.
    EXPECT_EQ(cancels, 1);
}

TEST_F(AlertWCTest, HideProgressLeavesACountingNoticeAlone)
{
    alert.showProgressAlert();
    settle();
    // The request ends: the wait goes and the result shows.
    alert.hideProgressAlert();
    showTips({}, QStringLiteral("Booked"), QStringLiteral("OK"), {}, true, 3);
    ASSERT_TRUE(alert.tipsVC()->isVisible());
    // A late or repeated hide must close only a wait. If it closed the notice as well, the user
    // would miss the result and the countdown would never confirm.
    alert.hideProgressAlert();
    EXPECT_TRUE(alert.window()->isVisible());
    EXPECT_TRUE(alert.tipsVC()->isCountingDown());
    clock.advance(3s);
    EXPECT_EQ(answers, std::vector<AlertClickType>{AlertClickType::confirm});
}

TEST_F(AlertWCTest, LogoutClosesTheAlertAndRejectsTheModalDialog)
{
    showTips(QStringLiteral("Leave?"), {}, QStringLiteral("Leave"), QStringLiteral("Stay"), true, 10);
    ASSERT_TRUE(alert.window()->isVisible());
    QDialog dialog(&parent);
    dialog.setModal(true);
    // Opened with show and not exec, which would block here until the dialog closed.
    dialog.show();
    settle();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);

    rt::NotificationCenter::defaultCenter().post(k_Logout_Notify_Name);
    // Checked right after the post, with no settle between, so both windows must close while the
    // notification is being delivered.
    EXPECT_FALSE(alert.window()->isVisible());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // 20 seconds go well past the count of 10, so a countdown that had survived the logout would
    // show up as an answer.
    clock.advance(20s);
    EXPECT_TRUE(answers.empty()) << "a closed alert answers nothing";
}

TEST(FakeAlertPresenter, RecordsAndAnswers)
{
    testsupport::FakeAlertPresenter fake;
    AlertPresenter& presenter = fake;
    std::vector<AlertClickType> got;
    presenter.showProgressAlert(QStringLiteral("Loading"), {}, [&](AlertClickType t) { got.push_back(t); });
    presenter.showTipsAlert(QStringLiteral("T"), QStringLiteral("I"), QStringLiteral("Yes"), QStringLiteral("No"),
                            {}, {}, {}, false, 3, 400, [&](AlertClickType t) { got.push_back(t); });
    // The wait can still be cancelled after the tips were requested, as the two callbacks are kept
    // apart. The fake also passes on an answer for which no button title was given.
    EXPECT_TRUE(fake.cancelProgress());
    EXPECT_TRUE(fake.answer(AlertClickType::third));
    EXPECT_EQ(fake.calls(), (QStringList{QStringLiteral("progress Loading"), QStringLiteral("tips T|I")}));
    EXPECT_EQ(got, (std::vector<AlertClickType>{AlertClickType::cancel, AlertClickType::third}));
    EXPECT_FALSE(fake.progressShowing());
}

TEST_F(AlertWCTest, AClickOnTheEmptyAlertEndsThereAndAnswersNothing)
{
    QPushButton behind(&parent);
    // Fills the whole parent, so a click that got through the veil at any point would be counted.
    behind.setGeometry(0, 0, 800, 600);
    behind.show();
    QSignalSpy pressed(&behind, &QPushButton::clicked);
    showTips(QStringLiteral("Leave?"), {}, QStringLiteral("Leave"), QStringLiteral("Stay"));
    QWidget* veil = alert.window();
    // Lands 5 pixels inside the corner of the box, away from its buttons. The second that follows
    // is longer than the half second an answer takes.
    QTest::mouseClick(veil->windowHandle(), Qt::LeftButton, {}, alert.tipsVC()->geometry().topLeft() + QPoint(5, 5));
    clock.advance(1s);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(veil->isVisible());
    EXPECT_EQ(pressed.count(), 0);
}
