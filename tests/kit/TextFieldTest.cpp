/*
 * Drives the kit's text inputs through real Qt focus changes and key events, and checks the
 * delegate calls, clear button, border colours, clipboard and text placement that result. The
 * fixture shows one active window holding three kinds of field and a plain line edit; moving the
 * focus to that line edit is how a test ends editing. FieldEventLog turns delegate calls and clear
 * closures into one ordered list, so the tests compare the sequence and not just the fact of a
 * call. The last test needs no window and checks the centring arithmetic alone.
 */
#include "kit/CenteredText.h"
#include "kit/ClearButton.h"
#include "kit/FlatButton.h"
#include "kit/KeyEquiTextView.h"
#include "kit/TextField.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records the delegate calls and the clear closures in the order they come.
class FieldEventLog : public TextFieldDelegate {
public:
    std::vector<std::string> events;

    void textFieldDidBecomeFirstResponder(QLineEdit*) override { events.push_back("become"); }
    void textFieldDidResignFirstResponder(QLineEdit*) override { events.push_back("resign"); }

    void attach(ClearingTextField* field)
    {
        // The delegate and both closures write to the same list, which is what makes their
        // relative order visible. All three hold this log by pointer, so it must outlive any focus
        // change or typing in the field.
        field->setFirstResponderDelegate(this);
        field->showClear = [this] { events.push_back("show"); };
        field->hideClear = [this] { events.push_back("hide"); };
    }
    // Empties the log as it returns it, so each expectation covers only what happened since the
    // last take.
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

// Allows a difference of 2 per channel, since the colours compared are read from a rendered image.
// Alpha is not compared.
bool fieldColorNear(const QColor& a, const QColor& e)
{
    return std::abs(a.red() - e.red()) <= 2 && std::abs(a.green() - e.green()) <= 2
           && std::abs(a.blue() - e.blue()) <= 2;
}

using Events = std::vector<std::string>;

} // namespace

// A shown, active window with the field under test above a plain line edit
// that takes the focus away.
class TextFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        // The layout belongs to the window, and addWidget makes the window the parent of each
        // field. Destroying the window therefore deletes them all, and the raw pointers below own
        // nothing.
        auto* layout = new QVBoxLayout(window.get());
        field = new TextField;
        secure = new SecureTextField;
        search = new SearchTextField;
        other = new QLineEdit;
        for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(secure),
                           static_cast<QWidget*>(search), static_cast<QWidget*>(other)}) {
            // The fixed height of 30 lets the tests sample the left border at (0, 15), half way
            // down.
            w->setFixedSize(200, 30);
            layout->addWidget(w);
        }
        window->show();
        window->activateWindow();
        // Keyboard focus reaches a widget only in the active window. A failure here is fatal, so
        // the test body is skipped instead of failing on every focus check.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Starts with the focus elsewhere, so that a test's first setFocus on a field is a real
        // change and sends a focus-in event.
        other->setFocus(Qt::OtherFocusReason);
    }

    std::unique_ptr<QWidget> window;
    TextField* field = nullptr;
    SecureTextField* secure = nullptr;
    SearchTextField* search = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(TextFieldTest, FocusAndTypingDriveTheDelegateAndTheClearButton)
{
    for (ClearingTextField* f : {static_cast<ClearingTextField*>(field), static_cast<ClearingTextField*>(secure)}) {
        SCOPED_TRACE(f->metaObject()->className());
        FieldEventLog log;
        log.attach(f);

        f->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(f->isFocused());
        // The delegate hears of the focus before the clear button is updated, and an empty field
        // asks for hide.
        EXPECT_EQ(log.take(), (Events{"become", "hide"}));
        QTest::keyClick(f, Qt::Key_A);
        EXPECT_EQ(log.take(), (Events{"show"}));
        QTest::keyClick(f, Qt::Key_B);
        EXPECT_EQ(log.take(), (Events{"show"}));
        QTest::keyClick(f, Qt::Key_Backspace);
        QTest::keyClick(f, Qt::Key_Backspace);
        // From "ab", the first Backspace leaves "a" and asks for show again; the second leaves
        // nothing and asks for hide.
        EXPECT_EQ(log.take(), (Events{"show", "hide"}));
        QTest::keyClick(f, Qt::Key_C);
        // Drops the "show" of typing C, so the next check sees only what leaving the field causes.
        log.take();
        // Leaving hides the clear button even though text remains.
        other->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(f->isFocused());
        EXPECT_EQ(log.take(), (Events{"resign", "hide"}));
        // A page setting the text of a field nobody edits shows nothing.
        f->setText(QStringLiteral("set by the page"));
        EXPECT_TRUE(log.take().empty());
        // Focusing a field with text shows the button at once.
        f->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(log.take(), (Events{"become", "show"}));
        // The log ends with this pass of the loop, so the focus leaves while the log can still
        // take the calls.
        other->setFocus(Qt::TabFocusReason);
        f->setFirstResponderDelegate(nullptr);
    }
}

// The clear button: shown while the user edits text, clearing reports an
// empty edit even for an empty field, text set in code calls no hook, and
// nothing happens once the button is gone.
TEST_F(TextFieldTest, ClearButtonFollowsTheUsersEdits)
{
    auto* button = makeClearButton(window.get());
    attachClearButton(field, button);
    QStringList edits;
    // Qt emits textEdited for the user's edits and not for setText, so an entry here means that a
    // change was reported as an edit.
    QObject::connect(field, &QLineEdit::textEdited, [&edits](const QString& t) { edits << t; });
    EXPECT_TRUE(button->isHidden());

    field->setFocus(Qt::TabFocusReason);
    field->setText(QStringLiteral("set by the page"));
    EXPECT_TRUE(button->isHidden()) << "text set in code, even while focused";
    QTest::keyClick(field, Qt::Key_X);
    EXPECT_FALSE(button->isHidden());
    EXPECT_TRUE(button->isEnabled());

    // The list is built before the loop starts, so the first pass has the text typed above and the
    // second an empty field. Both must report exactly one empty edit.
    for (const QString& before : {field->text(), QString()}) {
        SCOPED_TRACE(before.toStdString());
        field->setText(before);
        // Forgets the edit made by typing X, so that the count covers clearTextField alone.
        edits.clear();
        clearTextField(field, button);
        EXPECT_EQ(field->text(), QString());
        EXPECT_EQ(edits, QStringList{QString()});
        EXPECT_TRUE(button->isHidden());
        EXPECT_FALSE(button->isEnabled());
    }

    // Typing and leaving the field would both reach the button's hooks, so each is tried after the
    // deletion. The loop left the field empty, hence the expected "y".
    delete button;
    QTest::keyClick(field, Qt::Key_Y);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(field->text(), QStringLiteral("y")) << "the hooks of a deleted button do nothing";
}

TEST_F(TextFieldTest, FocusPlacesTheCaretAfterTheTextAndColoursTheBorder)
{
    field->setBorderWidth(2);
    field->setText(QStringLiteral("abc"));
    field->setCursorColor(Qt::red);
    EXPECT_EQ(field->cursorColor(), QColor(Qt::red));

    field->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(field->cursorPosition(), 3);
    // A plain QLineEdit selects its whole text when focused by Tab, and the next key would replace
    // it. The field must undo that and leave just the caret, here at 3 after "abc".
    EXPECT_FALSE(field->hasSelectedText());
    EXPECT_TRUE(fieldColorNear(field->grab().toImage().pixelColor(0, 15), QColor(0x01, 0x7A, 0xFF)));

    other->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(fieldColorNear(field->grab().toImage().pixelColor(0, 15), QColor(0xCB, 0xCB, 0xCB)));
    EXPECT_EQ(field->borderColor(), QColor(0xCB, 0xCB, 0xCB));

    // A context menu or a window switch does not end editing.
    field->setFocus(Qt::TabFocusReason);
    // Sent by hand with the reason Qt uses when a popup takes the focus, so no real menu has to be
    // opened.
    QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(field, &popupOut);
    EXPECT_TRUE(field->isFocused());
}

TEST_F(TextFieldTest, SearchFieldTurnsBlueOnClickAndLightGreyWhenEditingEnds)
{
    FieldEventLog log;
    // Only the delegate is set and no clear closures, which is why the lists below hold no "show"
    // or "hide".
    search->setFirstResponderDelegate(&log);
    search->setBorderWidth(1);

    QTest::mouseClick(search, Qt::LeftButton, {}, QPoint(100, 15));
    EXPECT_TRUE(search->isFocused());
    EXPECT_EQ(search->borderColor(), QColor(0x01, 0x7A, 0xFF));
    EXPECT_EQ(log.take(), (Events{"become"}));

    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(search->isFocused());
    // This grey is lighter than the 0xCB grey that TextField goes back to in the test above.
    EXPECT_EQ(search->borderColor(), QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(log.take(), (Events{"resign"}));
    EXPECT_TRUE(fieldColorNear(search->grab().toImage().pixelColor(0, 15), QColor(0xEE, 0xEE, 0xEE)));

    // The magnifier sits one pixel above the middle.
    const QRectF magnifier = search->magnifierRect();
    EXPECT_DOUBLE_EQ(magnifier.center().y(), 15 - 1);
}

TEST_F(TextFieldTest, ADestroyedDelegateIsNotCalled)
{
    auto log = std::make_unique<FieldEventLog>();
    field->setFirstResponderDelegate(log.get());
    // The log goes while the field still has it as delegate; the field must notice this itself, as
    // nothing resets the delegate here. The focus changes below would otherwise call into freed
    // memory.
    log.reset();
    EXPECT_EQ(field->firstResponderDelegate(), nullptr);
    field->setFocus(Qt::TabFocusReason);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(field->isFocused());
}

TEST_F(TextFieldTest, PasswordsNeverReachTheClipboard)
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    secure->setText(QStringLiteral("hunter2"));
    secure->setFocus(Qt::TabFocusReason);
    // Copy and cut act on a selection, so without one the clipboard would stay unchanged in any
    // line edit and the test would prove nothing.
    secure->selectAll();
    QTest::keyClick(secure, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(secure, Qt::Key_Insert, Qt::ControlModifier);
    QTest::keyClick(secure, Qt::Key_X, Qt::ControlModifier);
    secure->copy();
    // The text set at the start shows that no route wrote to the clipboard, and the next line that
    // Ctrl+X did not delete the password either.
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    EXPECT_EQ(secure->text(), QStringLiteral("hunter2"));
}

TEST_F(TextFieldTest, TextViewShortcutsIgnoreExtraModifiersButNotShift)
{
    auto* view = new KeyEquiTextView(window.get());
    view->setPlainText(QStringLiteral("invitation"));
    view->show();
    view->setFocus();
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));

    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("invitation"));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("invitation"));
    QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(view->toPlainText().isEmpty());
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    // The view was emptied by the cut, so the two pastes, one with Alt and one without, give the
    // word twice.
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("invitationinvitation"));

    const QKeyEvent shifted(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("A"));
    // False means that the view did not take the key as one of its shortcuts: Shift rules out
    // Ctrl+A, and Ctrl+Z is not among them.
    EXPECT_FALSE(view->performKeyEquivalent(&shifted));
    const QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
    EXPECT_FALSE(view->performKeyEquivalent(&undo));
}

TEST(CenteredText, CentredRectangleTable)
{
    struct Row {
        double height, ascent, descent, dy;
    };
    // The rows follow dy = round(height / 2 - ascent - descent), with descent negative. The
    // rectangle is inset by dy at top and bottom, so a negative dy enlarges it: for height 10, 5 -
    // 11.5 + 3.5 = -3 and the result is 16 high.
    const Row rows[] = {
        {30, 11.5, -3.5, 7},  // 15 - 11.5 + 3.5
        {30, 11.0, -2.8, 7},  // 6.8 rounds up
        {30, 0, 0, 15},       // no font: half the height
        {31, 0, 0, 16},       // 15.5 rounds up
        {10, 11.5, -3.5, -3}, // too short: the rectangle grows
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.height);
        const QRectF out = centeredRect(QRectF(4, 2, 100, r.height), r.ascent, r.descent);
        EXPECT_DOUBLE_EQ(out.x(), 4);
        EXPECT_DOUBLE_EQ(out.width(), 100);
        EXPECT_DOUBLE_EQ(out.y(), 2 + r.dy);
        EXPECT_DOUBLE_EQ(out.height(), r.height - 2 * r.dy);
    }
    // Having no font gives the same as zero metrics: dy is half of 20, which leaves a height of 0.
    const QRectF noFont = centeredRect(QRectF(0, 0, 50, 20), std::nullopt);
    EXPECT_DOUBLE_EQ(noFont.y(), 10);
    EXPECT_DOUBLE_EQ(noFont.height(), 0);

    // Label rule: a line as high as the title rectangle keeps its y.
    EXPECT_EQ(verticallyCenteredRect(QRectF(3, 5, 80, 17), 17), QRectF(3, 5, 80, 17));
    // 5 + (30 - 17) / 2 = 11.5; unlike centeredRect, this does not round to whole pixels.
    EXPECT_EQ(verticallyCenteredRect(QRectF(3, 5, 80, 30), 17), QRectF(3, 11.5, 80, 17));
}
