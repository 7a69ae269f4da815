// The join window: number grouping, prefill, joining, the password prompt,
// microphone and camera choices, recent numbers, the drop-down of share
// records and the anti-fraud notice.

#include "HomeHarness.h"

#include "home/AntifraudController.h"
#include "home/HistoryRecordController.h"
#include "home/JoinMeetingController.h"
#include "home/JoinPwdController.h"
#include "sharing/ShareInputController.h"
#include "sharing/ShareInputWindowController.h"
#include "sharing/ShareScreenController.h"
#include "sharing/ShareScreenWindowController.h"

#include "core/Settings.h"
#include "kit/FlatButton.h"
#include "kit/ProgressHUD.h"
#include "kit/TextField.h"
#include "kit/base/StringHelpers.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "support/TypedNames.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimeZone>

using home_test::HomeHarness;

namespace {

// A started home page with its own number, a table for call records and a fixed time of day.
// Records are read when the join window opens, so a test saves them before it calls open().
struct JoinHarness : HomeHarness {
    HomeViewController* page = nullptr;
    std::vector<CallRecord> savedBefore;

    JoinHarness()
    {
        Settings::setOwnNumber(QStringLiteral("8001"));
        db->createCallRecordTableIfNeeded();
        // A fixed start lets tests work out the age of a record. Wall time and the timer clock are
        // set apart: setWallTime ages records, advance runs timers, and a test that needs both
        // moves both.
        clock.setWallTime(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC));
        page = start();
    }

    // Opens the window by the same route as the home page. The result belongs to the window, and
    // it is null if the content is of another type.
    JoinMeetingController* open()
    {
        page->coordinate()->toJoinPage();
        return qobject_cast<JoinMeetingController*>(page->coordinate()->joinWinVC->content());
    }

    // Types as a user does, through the window.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        // Key events pass through the field's own checks and grouping, which setting the text from
        // code could bypass.
        QTest::keyClicks(field, text);
    }
};

} // namespace

TEST(JoinPage, TypingGroupsTheNumberAndEnablesTheButtons)
{
    JoinHarness h;
    auto* join = h.open();
    ASSERT_TRUE(join);
    EXPECT_FALSE(join->btnJoin->isEnabled());
    JoinHarness::type(join->txtNumber, QStringLiteral("123456789"));
    // Blanks are put in while typing, and nine digits end as three groups of three.
    EXPECT_EQ(join->txtNumber->text(), QStringLiteral("123 456 789"));
    EXPECT_TRUE(join->btnJoin->isEnabled());
    EXPECT_TRUE(join->btnShareOnly->isEnabled());
    // A letter is refused outright: neither the digits nor their grouping change.
    JoinHarness::type(join->txtNumber, QStringLiteral("x"));
    EXPECT_EQ(join->txtNumber->text(), QStringLiteral("123 456 789"));
    join->txtNumber->selectAll();
    QTest::keyClick(join->txtNumber, Qt::Key_Backspace);
    EXPECT_FALSE(join->btnJoin->isEnabled());
    EXPECT_FALSE(join->btnShareOnly->isEnabled());
}

TEST(JoinPage, NewestRecordPrefillsUpToOneWholeHour)
{
    // The record's age counts in whole hours and may be at most one. At 119 minutes it is still
    // one hour and the number is filled in; at 120 it is two and the field stays empty.
    for (const auto& [minutes, prefilled] : {std::pair{119, true}, std::pair{120, false}}) {
        JoinHarness h;
        saveRoomRecord(QStringLiteral("900100"), QStringLiteral("Ann's meeting"), *h.db);
        // Moved after saving and before opening, so the age is exactly the minutes of this case.
        h.clock.setWallTime(h.clock.wallNow().addSecs(minutes * 60));
        auto* join = h.open();
        EXPECT_EQ(join->txtNumber->text(), prefilled ? QStringLiteral("900 100") : QString()) << minutes;
        // A number filled in by the page enables the button just as typing does.
        EXPECT_EQ(join->btnJoin->isEnabled(), prefilled) << minutes;
    }
}

TEST(JoinPage, JoinPassesTheNumberAndChoicesToTheMeetingWindow)
{
    JoinHarness h;
    auto* join = h.open();
    JoinHarness::type(join->txtNumber, QStringLiteral("555666777"));
    QTest::mouseClick(join->btnJoin, Qt::LeftButton);
    EXPECT_EQ(h.conference->fields.roomNum, QStringLiteral("555666777"));
    EXPECT_EQ(h.conference->fields.callType, CallType::join_room);
    // Neither box was touched, so the meeting starts with microphone and camera off.
    EXPECT_TRUE(h.conference->fields.banMic);
    EXPECT_TRUE(h.conference->fields.banVideo);
    EXPECT_TRUE(h.conference->fields.isFromJoin);
    EXPECT_FALSE(h.conference->fields.isScreenOnly);
    QTest::mouseClick(join->btnShareOnly, Qt::LeftButton);
    // Sharing only takes the same route as joining and differs in this flag.
    EXPECT_TRUE(h.conference->fields.isScreenOnly);
}

TEST(JoinPage, PresenceCallSavesTheRecordAndAlerts)
{
    JoinHarness h;
    // The service reports that the user is already in a call, which has to stop the join before a
    // meeting window is set up.
    h.rtc->presenceValue = RTCPresenceStatus::call;
    auto* join = h.open();
    JoinHarness::type(join->txtNumber, QStringLiteral("123456"));
    join->btnJoin->click();
    EXPECT_TRUE(h.conference->steps.isEmpty());
    ASSERT_EQ(h.alerts.tips().size(), 1u);
    EXPECT_EQ(h.alerts.tips()[0].title, QStringLiteral("Could not join the meeting"));
    EXPECT_EQ(h.alerts.tips()[0].info, QStringLiteral("You are already in a call or meeting."));
    const auto records = h.db->queryAllRoomRecord();
    ASSERT_EQ(records.size(), 1u);
    // The number is kept among the recent ones although the join was refused, so the user can pick
    // it again later.
    EXPECT_EQ(records[0].number, QStringLiteral("123456"));
}

TEST(JoinPage, NicknameTable)
{
    // Columns are the text typed, the user's own name, what the field shows after joining and what
    // the cache keeps. Names are trimmed first. A name is kept only when it is not blank and
    // differs from the own name, so " Bob " is stored as "Bob" and " Ann " is not. Without a
    // signed-in user nothing is stored.
    const struct {
        const char* typed;
        QString own;
        QString field;
        QString nickName;
    } cases[] = {
        {"   ", QStringLiteral("Ann"), QString(), QString()},
        {" Ann ", QStringLiteral("Ann"), QStringLiteral("Ann"), QString()},
        {" Bob ", QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Bob")},
        {"Bob", QString(), QStringLiteral("Bob"), QString()},
    };
    for (const auto& c : cases) {
        JoinHarness h;
        // An empty own name stands for nobody being signed in.
        if (!c.own.isEmpty()) {
            auto u = std::make_shared<UserItem>();
            u->nickName = c.own;
            h.cache->curUser = u;
        }
        auto* join = h.open();
        // The field may already hold the user's own name, which would otherwise mix with the typed
        // text.
        join->txtNickname->clear();
        JoinHarness::type(join->txtNickname, QString::fromUtf8(c.typed));
        join->setNumber(QStringLiteral("123"));
        join->btnJoin->click();
        EXPECT_EQ(join->txtNickname->text(), c.field) << c.typed;
        EXPECT_EQ(h.cache->nickName, c.nickName) << c.typed;
    }
    // The name field takes at most 20 characters, spaces counted.
    JoinHarness h;
    auto* join = h.open();
    join->txtNickname->clear();
    JoinHarness::type(join->txtNickname, QStringLiteral("a b c d e f g h i j k l"));
    // Twelve letters with eleven blanks between them make 23 characters, of which the first 20
    // stay.
    EXPECT_EQ(join->txtNickname->text().size(), 20);
}

TEST(JoinPage, PasswordScript)
{
    JoinHarness h;
    auto* join = h.open();
    join->setNumber(QStringLiteral("777000111"));
    join->btnShareOnly->click();
    // Each "install" step stands for one meeting window being set up, so its count is the number
    // of joins that got through.
    ASSERT_EQ(h.conference->steps.count(QStringLiteral("install")), 1);
    EXPECT_TRUE(h.conference->fields.isScreenOnly);

    // No password sent: the prompt at once, no alert.
    rt::NotificationCenter::defaultCenter().post(kJoinRoomPwdErrorNotify);
    QCoreApplication::processEvents();
    ASSERT_TRUE(join->pwdVC);
    EXPECT_TRUE(h.alerts.tips().empty());
    JoinPwdController* prompt = join->pwdVC;
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);
    JoinHarness::type(prompt->txtPwd, QStringLiteral("123"));
    // The password has four digits. Three leave the button disabled, and of "12345" the fifth
    // digit is not taken.
    EXPECT_FALSE(prompt->btnJoin->isEnabled());
    JoinHarness::type(prompt->txtPwd, QStringLiteral("45"));
    EXPECT_EQ(prompt->txtPwd->text(), QStringLiteral("1234"));
    EXPECT_TRUE(prompt->btnJoin->isEnabled());
    prompt->btnJoin->click();
    // The page lets go of the prompt once it has been used, so the local pointer is not touched
    // after this.
    EXPECT_FALSE(join->pwdVC);
    EXPECT_EQ(join->password, QStringLiteral("1234"));
    EXPECT_EQ(h.conference->steps.count(QStringLiteral("install")), 2);
    EXPECT_EQ(h.conference->fields.roomPwd, QStringLiteral("1234"));
    // The retry after a password is never share-only.
    EXPECT_FALSE(h.conference->fields.isScreenOnly);

    // A sent password refused: alert first, then the prompt, password emptied.
    rt::NotificationCenter::defaultCenter().post(kJoinRoomPwdErrorNotify);
    QCoreApplication::processEvents();
    // What differs from the first error is that a password had been sent. That makes it a wrong
    // password, which is told to the user before asking again.
    ASSERT_EQ(h.alerts.tips().size(), 1u);
    EXPECT_EQ(h.alerts.tips()[0].info, QStringLiteral("Wrong meeting password"));
    EXPECT_FALSE(join->pwdVC);
    h.alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(join->pwdVC);
    // Emptied so that the refused password is not sent with the next attempt.
    EXPECT_TRUE(join->password.isEmpty());

    // Errors of a join started by the contacts page are not this page's.
    JoinPwdController* second = join->pwdVC;
    second->btnCancel->click();
    EXPECT_FALSE(second->isVisible());
    auto s = std::make_shared<HomeServices>(*h.services);
    bool pending = true;
    // Marks the running join as one of the contacts page. The password error still arrives here,
    // and this page must leave it alone.
    s->contactJoinPending = [&] { return pending; };
    JoinMeetingController other(s);
    rt::NotificationCenter::defaultCenter().post(kJoinRoomPwdErrorNotify);
    QCoreApplication::processEvents();
    EXPECT_FALSE(other.pwdVC);
}

TEST(JoinPage, ReturnJoinsOnceAndNotAfterACancelledPrompt)
{
    JoinHarness h;
    auto* join = h.open();
    // The window is shown so that the field can take key presses.
    join->window()->show();
    join->setNumber(QStringLiteral("123456"));
    QTest::keyClick(join->txtNumber, Qt::Key_Return);
    // A second Return right after the first adds no join, so a held or doubled key does not join
    // twice.
    QTest::keyClick(join->txtNumber, Qt::Key_Return);
    EXPECT_EQ(h.conference->steps.count(QStringLiteral("install")), 1);
    h.clock.advance(std::chrono::milliseconds(2100));
    // Both clocks move by the same 2.1 s, so the pause has passed by timers and by the time of day
    // alike.
    h.clock.setWallTime(h.clock.wallNow().addMSecs(2100));
    QTest::keyClick(join->txtNumber, Qt::Key_Return);
    EXPECT_EQ(h.conference->steps.count(QStringLiteral("install")), 2);

    rt::NotificationCenter::defaultCenter().post(kJoinRoomPwdErrorNotify);
    QCoreApplication::processEvents();
    ASSERT_TRUE(join->pwdVC);
    join->pwdVC->btnCancel->click();
    // Five seconds are well past the pause, so the refused Return below comes from the cancelled
    // prompt and not from the repeat guard.
    h.clock.setWallTime(h.clock.wallNow().addSecs(5));
    QTest::keyClick(join->txtNumber, Qt::Key_Return);
    EXPECT_EQ(h.conference->steps.count(QStringLiteral("install")), 2);
}

TEST(JoinPage, RefusedDeviceAccessTable)
{
    // Four cases: microphone or camera, each with the alert confirmed or cancelled. The outcome
    // for the box has to be the same in all of them.
    for (const bool video : {false, true})
        for (const AlertClickType button : {AlertClickType::confirm, AlertClickType::cancel}) {
            JoinHarness h;
            auto s = std::make_shared<HomeServices>(*h.services);
            // Answers "no" at once, so the box has already sprung back when click() returns.
            s->mediaAccess = [](bool, std::function<void(bool)> answer) { answer(false); };
            JoinMeetingController join(s);
            QCheckBox* box = video ? join.cbxVideo : join.cbxMic;
            box->click();
            EXPECT_FALSE(box->isChecked());
            ASSERT_EQ(h.alerts.tips().size(), 1u);
            const auto tips = h.alerts.tips()[0];
            EXPECT_EQ(tips.info, l10n::text(video ? QStringLiteral("video_access_error")
                                                  : QStringLiteral("voice_access_error")));
            EXPECT_EQ(tips.confirm, l10n::text(QStringLiteral("access_confirm_setting")));
            // The alert has no countdown, so it waits for the user to answer.
            EXPECT_FALSE(tips.countdown);
            h.alerts.answer(button);
            EXPECT_FALSE(box->isChecked());
            // The device stays closed whichever button was pressed. Confirming the alert does not
            // count as access.
            EXPECT_TRUE(video ? join.isCloseVideo : join.isCloseMic);
        }
    JoinHarness h;
    JoinMeetingController join(h.services);
    // Here the harness's own services answer, and the click goes through. A checked box means the
    // device is open, so isCloseMic is its opposite.
    join.cbxMic->click();
    EXPECT_FALSE(join.isCloseMic);
    join.cbxMic->click();
    EXPECT_TRUE(join.isCloseMic);
}

TEST(JoinPage, RecentNumbersPanelPickAndClean)
{
    // The panel is 99 high plus 44 for each record, so eight give 99 + 352 = 451. From nine on the
    // height is fixed at 441 and no longer grows with the list.
    EXPECT_EQ(JoinMeetingController::recordPanelHeight(8), 451);
    EXPECT_EQ(JoinMeetingController::recordPanelHeight(9), 441);
    EXPECT_EQ(JoinMeetingController::recordPanelHeight(20), 441);
    EXPECT_EQ(RecordCell::displayName(QStringLiteral("Ann's meeting")), QStringLiteral("Ann's meeting"));
    // A name with the Chinese ending for a person's meeting is shown with the ending of the
    // current language. The person's name in front of it is kept.
    EXPECT_EQ(RecordCell::displayName(QStringLiteral("安的云会议")), QStringLiteral("安's meeting"));

    JoinHarness h;
    {
        auto* join = h.open();
        EXPECT_TRUE(join->btnHistory->isHidden());
        // The button is hidden when there are no records, so its handler is called directly to
        // reach the notice for an empty list.
        join->btnHistoryClicked();
        ASSERT_EQ(h.alerts.tips().size(), 1u);
        EXPECT_EQ(h.alerts.tips()[0].info, QStringLiteral("No recent meetings"));
    }
    saveRoomRecord(QStringLiteral("111222333"), QStringLiteral("A"), *h.db);
    saveShareRecord(QStringLiteral("444555666"), QStringLiteral("S"), 1, *h.db);
    // Three hours make the record too old to be filled in, so the number seen later can come only
    // from picking it.
    h.clock.setWallTime(h.clock.wallNow().addSecs(3 * 3600));
    auto* join = h.open();
    // One meeting record and one share record are stored, and this page lists the meeting record
    // alone.
    ASSERT_EQ(join->records.size(), 1u);
    EXPECT_FALSE(join->btnHistory->isHidden());
    EXPECT_EQ(join->recordHeight(), 143);
    join->window()->show();
    join->btnHistoryClicked();
    EXPECT_TRUE(join->recordView->isVisible());
    join->selectRecord(0);
    EXPECT_EQ(join->txtNumber->text(), QStringLiteral("111 222 333"));
    EXPECT_TRUE(join->btnJoin->isEnabled());
    // The number is filled in at once, while the panel stays for another 200 ms.
    h.clock.advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(join->recordView->isVisible());
    h.clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(join->recordView->isVisible());

    join->btnHistoryClicked();
    join->btnCleanClicked();
    // Cleaning takes effect after a full second. Until then the records are still in the database.
    h.clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(h.db->queryAllRoomRecord().size(), 1u);
    h.clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(h.db->queryAllRoomRecord().empty());
    // Just the meeting records are deleted. Share records belong to another list and survive.
    EXPECT_EQ(h.db->queryAllShareRecord().size(), 1u);
    EXPECT_TRUE(join->btnHistory->isHidden());
    EXPECT_FALSE(join->recordView->isVisible());
}

TEST(JoinPage, ContactSelectionPicksAndTheWindowClosesFromItAndOnLogout)
{
    JoinHarness h;
    auto* join = h.open();
    auto* window = h.page->coordinate()->joinWinVC.get();
    ASSERT_TRUE(window->isVisible());
    join->btnContactClicked();
    // While a contact is being picked vcType is 1, and the back button and the title change with
    // it. A pick, or closing the window, has to bring all three back.
    EXPECT_EQ(join->vcType, 1);
    EXPECT_TRUE(window->btnBack->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Select a Contact"));
    ASSERT_EQ(h.pickerOpenings, 1);
    // A guarded pointer turns null if the picker is deleted, so the visibility checks cannot touch
    // a dead widget unnoticed.
    QPointer<QWidget> picker = join->contactSelVC;
    ASSERT_TRUE(picker && picker->isVisible());
    // Plays the user's choice through the callback that the page gave to the picker.
    h.pickerSelected(QStringLiteral("8002003"));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(join->vcType, 0);
    // Seven digits are grouped as three and four.
    EXPECT_EQ(join->txtNumber->text(), QStringLiteral("800 2003"));
    EXPECT_FALSE(window->btnBack->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Join Meeting"));
    // A second opening reuses the picker; the window's close button works
    // while it shows, and the picker goes with the window.
    join->btnContactClicked();
    EXPECT_EQ(join->contactSelVC, picker);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(join->vcType, 0);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_FALSE(window->btnBack->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Join Meeting"));

    // Shown again because the logout has to close a window that is open at that moment.
    window->show();
    rt::NotificationCenter::defaultCenter().post(k_Logout_Notify_Name);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

TEST(RecordDropDown, PickCleanLogoutAndHeights)
{
    // The height is 95 plus 44 for each record, so three give 95 + 132 = 227. Nine would need 491
    // and are held at 440.
    EXPECT_EQ(HistoryRecordController::dropDownHeight(3), 227);
    EXPECT_EQ(HistoryRecordController::dropDownHeight(9), 440);
    // The drop-down is inset 38 from the left and right of its host and starts 95 below the top: x
    // is 100 + 38, y is 50 + 95 and the width is 375 - 76 = 299.
    EXPECT_EQ(HistoryRecordController::frameOver(QRect(100, 50, 375, 667), 3), QRect(138, 145, 299, 227));

    JoinHarness h;
    saveRoomRecord(QStringLiteral("111222333"), QStringLiteral("A"), *h.db);
    saveShareRecord(QStringLiteral("444555666"), QStringLiteral("S"), 1, *h.db);
    QWidget host;
    host.resize(375, 667);
    host.show();
    // Created with the host as its parent, which deletes it together with itself.
    auto* drop = new HistoryRecordController(h.db.get(), &host);
    std::vector<QString> picked;
    int cleared = 0;
    drop->setData(h.db->queryAllShareRecord(), [&](const CallRecord& r) { picked.push_back(r.number); },
                  [&] { ++cleared; });
    drop->showOverHost();
    // One record: 95 + 44.
    EXPECT_EQ(drop->height(), 139);
    drop->pick(0);
    EXPECT_EQ(picked, std::vector<QString>{QStringLiteral("444555666")});
    // The pick is reported at once, and the list stays visible until 200 ms have passed.
    h.clock.advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(drop->isVisible());
    h.clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(drop->isVisible());

    drop->showOverHost();
    drop->clean();
    h.clock.advance(std::chrono::milliseconds(1000));
    // The owner is told once, after the one-second delay, and by then the share records are gone
    // while the meeting record is still there.
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(h.db->queryAllShareRecord().empty());
    EXPECT_EQ(h.db->queryAllRoomRecord().size(), 1u);
    EXPECT_FALSE(drop->isVisible());

    drop->showOverHost();
    rt::NotificationCenter::defaultCenter().post(k_Logout_Notify_Name);
    QCoreApplication::processEvents();
    EXPECT_FALSE(drop->isVisible());
}

TEST(AntifraudNotice, AcknowledgeCallsBackWithCancelAndCloses)
{
    QWidget window;
    auto* notice = new AntifraudController(&window);
    window.show();
    std::vector<AlertClickType> answers;
    // Set before the click, since the answer is handed over during it.
    notice->clickHandler = [&](AlertClickType t) { answers.push_back(t); };
    notice->btnKnow->click();
    EXPECT_EQ(answers, std::vector<AlertClickType>{AlertClickType::cancel});
    // Acknowledging closes the window around the notice, not just the notice. Without a parent the
    // notice is itself that window, which the second half checks.
    EXPECT_FALSE(window.isVisible());
    AntifraudController alone;
    alone.show();
    alone.btnKnow->click();
    EXPECT_FALSE(alone.isVisible());
}

TEST(JoinScreens, JoinWindowWithRecentNumbersAndPrompt)
{
    JoinHarness h;
    saveRoomRecord(QStringLiteral("111222333"), QStringLiteral("Ann's meeting"), *h.db);
    // The second record is a minute younger, which makes it the newest and so the one filled in
    // below.
    h.clock.setWallTime(h.clock.wallNow().addSecs(60));
    saveRoomRecord(QStringLiteral("900100200"), QStringLiteral("Weekly"), *h.db);
    auto* join = h.open();
    auto* window = h.page->coordinate()->joinWinVC.get();
    h.clock.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(375, 667));
    EXPECT_EQ(join->txtNumber->text(), QStringLiteral("900 100 200"));
    const QByteArray dir = qgetenv("ZT_HOME_SHOT_DIR");
    // Does nothing without a folder in the variable, so an ordinary run goes through the same
    // steps but neither waits nor writes pictures.
    auto save = [&](const char* name) {
        if (dir.isEmpty())
            return;
        QTest::qWait(200);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + "/" + name);
    };
    const QImage plain = window->grab().toImage();
    // Samples close to the button's left edge at half its height, where the plain background is
    // expected rather than the caption.
    const QPoint joinCentre = join->btnJoin->mapTo(window, QPoint(8, join->btnJoin->height() / 2));
    // The grabbed picture is in device pixels, so the point is scaled first. Otherwise a
    // high-density screen would be sampled in the wrong place.
    EXPECT_EQ(plain.pixelColor(joinCentre * plain.devicePixelRatio()), QColor(0x01, 0x7A, 0xFF));
    save("join.png");
    join->btnHistoryClicked();
    EXPECT_EQ(join->recordView->height(), 99 + 2 * 44);
    save("join_records.png");
    join->selectRecord(1);
    // Longer than the 200 ms the panel stays after a pick, so it is gone before the contacts are
    // shown.
    h.clock.advance(std::chrono::milliseconds(300));
    join->btnContactClicked();
    save("join_contacts.png");
    join->btnBackClicked();
    // Opens the prompt directly, without a refused join before it.
    join->showPwdWindow();
    h.clock.advance(std::chrono::seconds(1));
    save("join_prompt.png");
    join->pwdVC->btnCancel->click();
}

// Where a number is typed to join a meeting or to share the screen to it
// (the share window and the share-to-a-meeting window), it is taken as a
// person writes it, shown grouped in its one form and used in that form; a
// number of another region is refused with its reason.
TEST(JoinPage, NumbersAsTypedAreJoinedAndSharedToInTheirOneForm)
{
    using typed_names::Row;
    // The third word of a recorded call is the number shared to. The harness lives through all
    // three windows of a row, so the list keeps growing.
    const auto shares = [](const JoinHarness& h) {
        QStringList out;
        for (const QString& c : h.rtc->calls())
            if (c.startsWith(QLatin1String("startWirelessShare")))
                out << c.section(QLatin1Char(' '), 2, 2);
        return out;
    };
    for (const Row& row : typed_names::numbers()) {
        // Names the typed text in a failure message, since many rows run through the same checks.
        SCOPED_TRACE(row.typed.toStdString());
        const QString refusal = row.refusal ? typed_names::refusalText(row, "number_country_error") : QString();
        JoinHarness h;
        // The region has to be known before the window opens, because it decides which numbers are
        // accepted.
        typed_names::signInRegion(*h.cache, row);
        auto* join = h.open();
        const auto type = [](QLineEdit* w, const QString& t) { JoinHarness::type(w, t); };
        typed_names::enter(join->txtNumber, row, type);
        QString grouped = row.kept;
        // An accepted number is shown grouped, while one that will be refused stays exactly as it
        // was typed.
        EXPECT_EQ(join->txtNumber->text(), row.refusal ? row.typed : addInputBlank(grouped));
        // The button is enabled for refused numbers too. The refusal comes with the click,
        // together with its reason.
        ASSERT_TRUE(join->btnJoin->isEnabled());
        join->btnJoin->click();
        if (row.refusal) {
            EXPECT_TRUE(h.conference->steps.isEmpty());
            ASSERT_FALSE(h.alerts.tips().empty());
            EXPECT_EQ(h.alerts.tips().back().info, refusal);
        } else {
            EXPECT_EQ(h.conference->fields.roomNum, row.kept);
        }
        HomeCoordinate& home = *h.page->coordinate();
        home.joinWinVC->close();

        home.toShareScreenPage();
        auto* screen = qobject_cast<ShareScreenController*>(home.shareScreenWinVC->content());
        ASSERT_TRUE(screen);
        typed_names::enter(screen->txtNumber, row, type);
        ASSERT_TRUE(screen->btnShare->isEnabled());
        screen->btnShare->click();
        if (row.refusal) {
            EXPECT_TRUE(shares(h).isEmpty());
            // The share window gives the reason in a passing message, where the join window uses
            // an alert and the share-to-a-meeting window its own error label.
            ASSERT_TRUE(screen->findChild<ProgressHUD*>());
            EXPECT_EQ(screen->findChild<ProgressHUD*>()->message(), refusal);
        } else {
            EXPECT_EQ(shares(h), QStringList{row.kept});
        }
        home.shareScreenWinVC->close();
        home.shareScreenWinVC.reset();
        // Lets pending deletions and events run, so the next window does not start with leftovers
        // of this one.
        home_test::flushHomeEvents();

        home.toShareInputPage({});
        auto* input = qobject_cast<ShareInputController*>(home.shareInputWinVC->content());
        ASSERT_TRUE(input);
        typed_names::enter(input->txtNumber, row, type);
        ASSERT_TRUE(input->btnShare->isEnabled());
        input->btnShare->click();
        if (row.refusal) {
            EXPECT_EQ(shares(h).size(), 0);
            // Asks whether the label would show if its page did, so the check does not depend on
            // the window being on the screen.
            EXPECT_TRUE(input->lblError->isVisibleTo(input));
            EXPECT_EQ(input->lblError->text(), refusal);
        } else {
            // The first entry comes from the share window above and the second from this one, both
            // with the number in the same form.
            EXPECT_EQ(shares(h), (QStringList{row.kept, row.kept}));
        }
        home.shareInputWinVC->close();
        home.shareInputWinVC.reset();
        home_test::flushHomeEvents();
    }
}
