/*
 * Drives a rename window with key and mouse events and checks what text it accepts, when it can be
 * confirmed and how it closes. The fixture binds the window to a recording room and collects toast
 * keys and reported names, so a test can compare the whole effect of a confirmation. Where the
 * delayed close matters, a manual clock is declared ahead of the fixture and outlives the window.
 * The nickname cache is shared, so tests that write it must leave it empty.
 */
#include "meeting_panels/NickNameWindow.h"

#include "core/CountFormat.h"
#include "data/AppDataCache.h"
#include "kit/FlatButton.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "support/ManualClock.h"
#include "support/TestText.h"
#include "PanelsTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::u;

namespace {

// Types `text` one character at a time as a keyboard with an input method would.
void typeText(QWidget* field, const QString& text)
{
    // The character travels as the event's text with key code 0, so characters without a key of
    // their own can be typed. sendEvent delivers at once: the field has handled one character
    // before the next is built.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &press);
    }
}

struct RenameFixture {
    RenameFixture()
        : window(rtc)
    {
        rtc.roomValue = ptest::room("9000", "");
        window.toast = [this](QWidget*, const QString& key) { toasts << key; };
        window.setup(QString(), [this](const QString& n) { names << n; });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.txtName->setFocus();
    }
    ptest::FakeMemberRoom rtc;
    NickNameWindow window;
    QStringList toasts, names;
};

} // namespace

TEST(NickNameWindow, NameLimits)
{
    RenameFixture f;
    EXPECT_EQ(f.window.txtName->placeholderText(), l10n::Localizer::shared().text("nickname_placeholder"));
    EXPECT_FALSE(f.window.btnConfirm->isEnabled());
    typeText(f.window.txtName, u("一二三四五六七八九十"));
    EXPECT_EQ(f.window.txtName->text(), u("一二三四五六七八九十"));
    // Each of these characters counts as two, so ten of them use up the same 20 that twenty Latin
    // letters fill below, and the eleventh is refused.
    typeText(f.window.txtName, u("多"));
    EXPECT_EQ(f.window.txtName->text(), u("一二三四五六七八九十"));
    f.window.txtName->clear();
    QTest::keyClicks(f.window.txtName, QString(20, 'a'));
    QTest::keyClicks(f.window.txtName, "b");
    EXPECT_EQ(f.window.txtName->text(), QString(20, 'a'));
    // Emoji count 3: six fit, a seventh does not.
    CountFormat format(20, false);
    // Six make 18 of the 20 allowed; seven would make 21.
    EXPECT_TRUE(format.isValid(u("😀😀😀😀😀😀")));
    EXPECT_FALSE(format.isValid(u("😀😀😀😀😀😀😀")));
    // More than 20 characters set at once are cut to 20.
    f.window.txtName->setText(QString(25, QChar(0x00e9)));
    EXPECT_EQ(f.window.txtName->text().size(), 20);
}

TEST(NickNameWindow, ConfirmNeedsAName)
{
    RenameFixture f;
    QTest::keyClicks(f.window.txtName, "   ");
    EXPECT_FALSE(f.window.btnConfirm->isEnabled());
    QTest::keyClicks(f.window.txtName, "Ann ");
    EXPECT_TRUE(f.window.btnConfirm->isEnabled());
    f.window.txtName->clear();
    EXPECT_FALSE(f.window.btnConfirm->isEnabled());
}

TEST(NickNameWindow, ConfirmSendsTrimmedNameAndClosesLater)
{
    testsupport::ManualClock clock;
    RenameFixture f;
    AppDataCache::shared().nickName = "Old";
    QTest::keyClicks(f.window.txtName, "  Ann Lee ");
    QTest::mouseClick(f.window.btnConfirm, Qt::LeftButton);
    EXPECT_EQ(f.rtc.renames, QStringList{"Ann Lee"});
    EXPECT_EQ(f.window.txtName->text(), "Ann Lee");
    EXPECT_EQ(f.toasts, QStringList{"modify_success"});
    EXPECT_EQ(f.names, QStringList{"Ann Lee"});
    // Success empties the cached nickname instead of storing the new one in it.
    EXPECT_TRUE(AppDataCache::shared().nickName.isEmpty());
    // The window outlasts 2400 ms and is gone at 2500 ms.
    clock.advance(rt::Millis(2400));
    EXPECT_TRUE(f.window.isVisible());
    clock.advance(rt::Millis(100));
    EXPECT_FALSE(f.window.isVisible());
    // Reopened: empty again.
    f.window.setup(QString(), {});
    EXPECT_TRUE(f.window.txtName->text().isEmpty());
    EXPECT_FALSE(f.window.btnConfirm->isEnabled());
}

TEST(NickNameWindow, WithoutARoomNothingChanges)
{
    testsupport::ManualClock clock;
    RenameFixture f;
    // Without a room renameInRoom returns false and records nothing, which sends confirm down its
    // failure path.
    f.rtc.roomValue = nullptr;
    AppDataCache::shared().nickName = "Old";
    QTest::keyClicks(f.window.txtName, "Ann");
    f.window.confirm();
    EXPECT_TRUE(f.rtc.renames.isEmpty());
    EXPECT_EQ(f.toasts, QStringList{"modify_failed"});
    EXPECT_TRUE(f.names.isEmpty());
    EXPECT_EQ(AppDataCache::shared().nickName, "Old");
    // Longer than the 2500 ms after which a successful rename closes the window.
    clock.advance(rt::Millis(3000));
    EXPECT_TRUE(f.window.isVisible());
    AppDataCache::shared().nickName.clear();
}

TEST(NickNameWindow, CancelNotificationAndLogoutClose)
{
    RenameFixture f;
    QTest::keyClicks(f.window.txtName, "Ann");
    QTest::mouseClick(f.window.btnCancel, Qt::LeftButton);
    EXPECT_FALSE(f.window.isVisible());
    EXPECT_TRUE(f.rtc.renames.isEmpty());
    EXPECT_TRUE(f.names.isEmpty());
    // Shown again before each post, so that the hide can only come from the notification just
    // posted.
    f.window.show();
    rt::NotificationCenter::defaultCenter().post(kCloseMemberPanelNotify);
    EXPECT_FALSE(f.window.isVisible());
    f.window.show();
    rt::NotificationCenter::defaultCenter().post(k_Logout_Notify_Name);
    EXPECT_FALSE(f.window.isVisible());
}
