// The share-by-number window opened by the home coordinator: the number and
// name fields, the prefill from a recent record, the Return key, the results
// of the real-time layer (raised from a worker thread), the records panel
// over a real database, the contact picker and the window's life, on the fake
// facade and a manual clock.

#include "HomeHarness.h"

#include "sharing/DesktopService.h"
#include "sharing/HomeShareController.h"
#include "sharing/ShareInputController.h"
#include "sharing/ShareInputWindowController.h"
#include "sharing/SharePickerPort.h"

#include "core/UserDefaults.h"
#include "data/UserItem.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "rtc/ShareInputProtocol.h"
#include "runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace share_input_test {

using home_test::HomeHarness;
using C = WirelessShareCodeCases;
using namespace std::chrono_literals;

// Expected texts are looked up by key when the assertion runs, so the tests do not depend on the
// wording of one language.
QString inputTr(const char* key) { return l10n::text(QString::fromLatin1(key)); }

// The home share as the window's delegate: records each hand-over.
class RecordingInputDelegate final : public ShareInputProtocol {
public:
    // One line per call, in order. Tests compare the whole list, so a second or unwanted hand-over
    // fails as well as a wrong one.
    QStringList calls;
    // Only the room id is kept; the other two arguments are unnamed and leave no trace in the log.
    void wirelessForScreenOnly(const QString& roomId, bool, const QString&) override
    {
        calls << QStringLiteral("screenOnly ") + roomId;
    }
    void showShareWindowList(const QString& oriNumber, const QString& number, ShareJoinType type, bool isCloseMic,
                             bool isCloseVideo, bool isRecvAudio) override
    {
        // The three texts go in through one arg() call, so a percent sign in one of them is not
        // taken for a marker. Each later arg() fills the lowest marker left, and a bool prints as
        // 0 or 1: the flags false, true, false end the line with 0 1 0. A type other than forP2P
        // is written as room.
        calls << QStringLiteral("list %1 %2 %3 %4 %5 %6")
                     .arg(oriNumber, number, type == ShareJoinType::forP2P ? QStringLiteral("p2p") : QStringLiteral("room"))
                     .arg(isCloseMic)
                     .arg(isCloseVideo)
                     .arg(isRecvAudio);
    }
};

// Signs in Ann, starts the home page and opens the window through its coordinator. The harness is
// the first member, so it is destroyed last, after the coordinator and the delegate.
struct InputPage {
    HomeHarness h;
    // The coordinator is handed a weak_ptr, so this member is what keeps the delegate alive for
    // the length of a test.
    std::shared_ptr<RecordingInputDelegate> home = std::make_shared<RecordingInputDelegate>();
    std::shared_ptr<HomeCoordinate> coordinator;
    // Turns null by itself if the page is destroyed before the fixture.
    QPointer<ShareInputController> page;
    std::size_t listenersBefore = 0;

    // Passing false leaves the window closed, so a test can store records first and then call
    // open(); the prefill and the records panel depend on what the database holds at that moment.
    explicit InputPage(bool openNow = true)
    {
        // Comes back as the first argument of the startWirelessShare line that the tests expect.
        UserDefaults::set(QStringLiteral("qpnumKey"), QStringLiteral("8001"));
        h.db->createCallRecordTableIfNeeded();
        auto user = std::make_shared<UserItem>();
        user->nickName = QStringLiteral("Ann");
        h.cache->curUser = user;
        h.start();
        coordinator = h.tabbar->homePage()->coordinate()->shared_from_this();
        // Counted after start(), so the listeners added by then are in the base and the window's
        // own shows as exactly one more.
        listenersBefore = h.rtc->delegateCount();
        if (openNow)
            open();
    }
    // Runs while the members still live: the window is closed, then released, and queued events
    // are run before the harness goes. The stored number is removed because UserDefaults outlives
    // the fixture and would otherwise carry it into the next test.
    ~InputPage()
    {
        if (coordinator->shareInputWinVC)
            coordinator->shareInputWinVC->close();
        coordinator->shareInputWinVC.reset();
        UserDefaults::remove(QStringLiteral("qpnumKey"));
        home_test::flushHomeEvents();
    }

    void open(std::weak_ptr<ShareInputProtocol> delegate)
    {
        coordinator->toShareInputPage(std::move(delegate));
        // Read again after each open(); the cast gives null if the content is of another class.
        page = qobject_cast<ShareInputController*>(window()->content());
    }
    void open() { open(home); }
    ShareInputWindowController* window() const { return coordinator->shareInputWinVC.get(); }

    // A room record of `number` made `age` ago.
    void roomRecord(const QString& number, std::chrono::milliseconds age = 0ms)
    {
        // The record is stored at the current manual time and the clock then moves on, which gives
        // it its age. Ages add up over calls: storing A and then B with 4h each leaves A 8 hours
        // old and B 4.
        saveRoomRecord(number, QStringLiteral("Room ") + number, *h.db);
        h.clock.advance(age);
    }
    void layerSays(bool isSuccess, const WirelessShareCode& code)
    {
        // The lambda copies this pointer and the result, so the worker does not reach into the
        // fixture.
        auto rtc = h.rtc;
        home_test::onWorkerThread(
            [rtc, isSuccess, code] { rtc->notify([&](RTCClientProtocol& d) { d.didWirelessShareStatus(isSuccess, code); }); });
        // Delivers what the callback posted to this thread, so that the assertions after
        // layerSays() see its effect.
        QCoreApplication::processEvents();
    }
    // Keeps only the share requests of the facade's log, whole and in order, so tests can check
    // both their number and their arguments.
    QStringList shares() const
    {
        QStringList out;
        for (const QString& c : h.rtc->calls())
            if (c.startsWith(QLatin1String("startWirelessShare")))
                out << c;
        return out;
    }
    // Sends key events instead of setting the text, so the field's filter and regrouping see each
    // character. The keys add to what the field already holds; share() clears it first.
    void type(const QString& keys)
    {
        page->txtNumber->setFocus();
        QTest::keyClicks(page->txtNumber, keys);
    }
    void share(const QString& number)
    {
        page->txtNumber->clear();
        type(number);
        page->btnShare->click();
        // Moves the clock on so that the button takes another click: the failure test clicks again
        // after share() and expects a second request.
        h.clock.advance(500ms);
    }
};

TEST(ShareInputPage, OpensWithItsDefaultsAndLeavesTheLayerWhenClosed)
{
    InputPage t;
    ShareInputController* page = t.page;
    EXPECT_EQ(t.h.rtc->delegateCount(), t.listenersBefore + 1);
    EXPECT_TRUE(t.window()->isVisible());
    EXPECT_EQ(t.window()->windowTitle(), inputTr("share_screen1"));
    EXPECT_EQ(t.window()->palette().color(QPalette::Window), QColor(Qt::white));
    const Qt::WindowFlags flags = t.window()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    // The three switches start on although their controls are hidden, as the next lines check.
    EXPECT_TRUE(page->isCloseMic && page->isCloseVideo && page->isRecvAudio);
    // isVisibleTo(page) asks for the widget's own state inside the page, so the answer does not
    // depend on whether the window is on screen.
    for (QWidget* option : std::initializer_list<QWidget*>{page->lblOption, page->cbxMic, page->cbxVideo, page->cbxVoice})
        EXPECT_FALSE(option->isVisibleTo(page)) << option->objectName().toStdString();
    EXPECT_FALSE(page->lblError->isVisibleTo(page));
    EXPECT_FALSE(page->btnShare->isEnabled());
    EXPECT_FALSE(page->btnHistory->isVisibleTo(page));
    EXPECT_EQ(page->btnNumClear->size(), QSize(25, 25));
    EXPECT_EQ(page->btnNameClear->size(), QSize(25, 25));
    EXPECT_EQ(page->txtNickname->text(), QStringLiteral("Ann"));

    // Digits only, at most 18, regrouped after each edit.
    t.type(QStringLiteral("12a34567 89012345678901"));
    // The letter and the blank are refused, which leaves 21 digits. The first 18 stay and the last
    // three, 9, 0 and 1, find no room.
    EXPECT_EQ(page->txtNumber->text(), QStringLiteral("123 456 789 012 345 678"));
    EXPECT_TRUE(page->btnShare->isEnabled());
    // Names of 20 units at most: a CJK character counts 2.
    page->txtNickname->clear();
    // Inserting one character at a time makes each an edit of its own. Nine CJK characters use 18
    // units, a and b fill the 20, and 1 and 2 are refused.
    for (const QChar ch : QStringLiteral("会议室会议室会议室ab12"))
        page->txtNickname->insert(QString(ch));
    EXPECT_EQ(page->txtNickname->text(), QStringLiteral("会议室会议室会议室ab"));

    t.window()->close();
    // The window object still exists here, since the coordinator holds it; closing alone must
    // remove the listener.
    EXPECT_EQ(t.h.rtc->delegateCount(), t.listenersBefore);
}

TEST(ShareInputPage, PrefillsOnlyARecordYoungerThanTwoHours)
{
    struct Case {
        std::chrono::milliseconds age;
        // Empty where nothing is prefilled; the expected state of the button is derived from it
        // too.
        const char* shown;
    };
    for (const Case c : {Case{1h, "123 456 789"}, Case{119min, "123 456 789"}, Case{3h, ""}}) {
        InputPage t(false);
        t.roomRecord(QStringLiteral("987654"));
        // Puts the first record ten minutes behind the second. With an age of 1h it is 70 minutes
        // old and still within the two hours, so that case shows that the newest record wins.
        t.h.clock.advance(10min);
        t.roomRecord(QStringLiteral("123456789"), c.age);
        t.open();
        EXPECT_EQ(t.page->txtNumber->text(), QString::fromLatin1(c.shown)) << c.age.count();
        EXPECT_EQ(t.page->btnShare->isEnabled(), *c.shown != 0) << c.age.count();
        // The age limit holds for the prefill alone: after 3h the history button is still there.
        EXPECT_TRUE(t.page->btnHistory->isVisibleTo(t.page));
        if (*c.shown) {
            // Starts from 0 so that reaching 11 proves the delayed move. The 9 digits and 2 blanks
            // of 123 456 789 put its end at 11.
            t.page->txtNumber->setCursorPosition(0);
            t.h.clock.advance(50ms);
            EXPECT_EQ(t.page->txtNumber->cursorPosition(), 11);
        }
    }
}

TEST(ShareInputPage, SharesUnderTheTrimmedNameAndCachesOnlyAnotherName)
{
    struct Case {
        const char* typed;
        const char* sent;
        // Expected cache entry: empty for a blank name and for the user's own name Ann, so only a
        // different name is kept.
        const char* cached;
    };
    const Case cases[] = {
        {"   ", "", ""},
        {" Ann ", "Ann", ""},
        {" Bob\t", "Bob", "Bob"},
    };
    for (const Case& c : cases) {
        InputPage t;
        // Seeds an old value, so an empty expectation proves that the share clears the cache
        // rather than leaving it alone.
        t.h.cache->nickName = QStringLiteral("stale");
        t.page->txtNickname->setText(QString::fromLatin1(c.typed));
        t.type(QStringLiteral("123456789"));
        t.page->btnShare->click();
        // The trimmed name is written back to the field as well as sent.
        EXPECT_EQ(t.page->txtNickname->text(), QString::fromLatin1(c.sent)) << c.typed;
        EXPECT_EQ(t.h.cache->nickName, QString::fromLatin1(c.cached)) << c.typed;
        // Comparing the whole list proves that one click makes one request. For the blank name %1
        // becomes empty and two blanks stand side by side.
        EXPECT_EQ(t.shares(), QStringList{QStringLiteral("startWirelessShare 8001 123456789 -1 -1 false false %1 none "
                                                         "true true true false false")
                                              .arg(QString::fromLatin1(c.sent))})
            << c.typed;
    }

    // Without a signed-in user no name is cached.
    InputPage t;
    // Bob is cached when Ann is signed in, as the last case above shows, so here the absent user
    // makes the difference.
    t.h.cache->curUser.reset();
    t.page->txtNickname->setText(QStringLiteral("Bob"));
    t.type(QStringLiteral("5550001"));
    t.page->btnShare->click();
    EXPECT_EQ(t.h.cache->nickName, QString());
}

TEST(ShareInputPage, ReturnSharesOnlyWhenEnabledAndNotTwiceWithinTwoSeconds)
{
    InputPage t;
    // The field emits returnPressed for a key that gets to it, so this spy tells a consumed Return
    // from one passed on.
    QSignalSpy passedOn(t.page->txtNumber, &QLineEdit::returnPressed);
    t.page->txtNumber->setFocus();

    // Disabled: the key reaches the field.
    QTest::keyClick(t.page->txtNumber, Qt::Key_Return);
    EXPECT_TRUE(t.shares().isEmpty());
    EXPECT_EQ(passedOn.count(), 1);

    t.type(QStringLiteral("5550001"));
    // Rules out the two-second limit for the next key, whether or not the Return above counted.
    t.h.clock.advance(10s);
    QTest::keyClick(t.page->txtNumber, Qt::Key_Return);
    EXPECT_EQ(t.shares().size(), 1);
    EXPECT_EQ(passedOn.count(), 1) << "the key is consumed";

    // Within 2 s the key passes on; after them it shares again.
    t.h.clock.advance(2000ms);
    // Exactly 2000 ms is still within the limit. The keypad's Enter counts like Return.
    QTest::keyClick(t.page->txtNumber, Qt::Key_Enter);
    EXPECT_EQ(t.shares().size(), 1);
    EXPECT_EQ(passedOn.count(), 2);
    t.h.clock.advance(1ms);
    // At 2001 ms the key shares again, so the refused Enter 1 ms earlier did not restart the
    // interval.
    QTest::keyClick(t.page->txtNumber, Qt::Key_Enter);
    EXPECT_EQ(t.shares().size(), 2);

    // A Return typed in another window is not this page's.
    t.h.clock.advance(3s);
    QLineEdit elsewhere;
    elsewhere.show();
    // The two-second limit has run out by now, so the foreign window is what keeps this Return
    // from sharing.
    QTest::keyClick(&elsewhere, Qt::Key_Return);
    EXPECT_EQ(t.shares().size(), 2);
}

TEST(ShareInputPage, SuccessesGoToTheDelegateWithThePayloadsFlags)
{
    struct Case {
        const char* name;
        WirelessShareCode code;
        // Empty where the delegate must not be called at all.
        QString call;
    };
    // The first payload number repeats the requested one and both are handed on. random and room
    // arrive as room, p2p as p2p, with the flags in payload order. A screen-only join answers the
    // request but brings no hand-over from this window.
    const Case cases[] = {
        {"random", C::random{"5550001", "9000", false, true, false}, "list 5550001 9000 room 0 1 0"},
        {"room", C::room{"5550001", "600200", true, false, true}, "list 5550001 600200 room 1 0 1"},
        {"p2p", C::p2p{"5550001", "5550001", false, false, true}, "list 5550001 5550001 p2p 0 0 1"},
        {"screen-only join", C::shareOnlyJoin{"5550001", "5550001", true}, QString()},
    };
    for (const Case& c : cases) {
        InputPage t;
        // Makes a request pending; without one the results below would be ignored.
        t.share(QStringLiteral("5550001"));
        // Another share's connection report is not this window's answer.
        t.layerSays(true, C::connectSuccess{"600100", "demo"});
        EXPECT_TRUE(t.home->calls.isEmpty()) << c.name;
        // The connection report did not use up the request, so the real answer still gets through.
        t.layerSays(true, c.code);
        EXPECT_EQ(t.home->calls, c.call.isEmpty() ? QStringList() : QStringList{c.call}) << c.name;
        // Answered once: the same result again is someone else's.
        t.layerSays(true, c.code);
        EXPECT_EQ(t.home->calls.size(), c.call.isEmpty() ? 0 : 1) << c.name;
        EXPECT_FALSE(t.page->lblError->isVisibleTo(t.page));
    }

    // Without a delegate a success changes nothing.
    InputPage t(false);
    // An empty weak_ptr cannot be locked, just like one whose delegate has been destroyed.
    t.open(std::weak_ptr<ShareInputProtocol>());
    t.share(QStringLiteral("5550001"));
    t.layerSays(true, C::room{"5550001", "600200", true, true, true});
    // Seven digits show as 3 and 4: a single last digit joins the group before it instead of
    // standing alone.
    EXPECT_EQ(t.page->txtNumber->text(), QStringLiteral("555 0001"));
    EXPECT_FALSE(t.page->lblError->isVisibleTo(t.page));
    EXPECT_TRUE(t.h.db->queryAllRoomRecord().empty());
}

TEST(ShareInputPage, FailuresShowTheirReasonAndRecordTheDigits)
{
    struct Case {
        WirelessShareCode code;
        const char* key;
    };
    // lock, captureError and other share the general share_failure text; each of the rest has a
    // key of its own.
    const Case cases[] = {
        {C::wrong{}, "share_number_error"},   {C::block{}, "call_fail_error05"},  {C::logout{}, "call_fail_error06"},
        {C::offline{}, "share_offline_error"}, {C::call{}, "call_fail_error01"},   {C::upgrade{}, "call_fail_error03"},
        {C::noExist{}, "call_fail_error04"},  {C::limit{}, "share_limit_error"},  {C::lock{}, "share_failure"},
        {C::captureError{}, "share_failure"}, {C::other{}, "share_failure"},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case, so the single record found below comes from this failure.
        InputPage t;
        t.share(QStringLiteral("123456789"));
        t.layerSays(false, c.code);
        EXPECT_TRUE(t.page->lblError->isVisibleTo(t.page)) << c.key;
        EXPECT_EQ(t.page->lblError->text(), inputTr(c.key));
        EXPECT_EQ(t.page->txtNumber->text(), QStringLiteral("123 456 789"));
        // The number stays and the button is enabled, so the user can try again at once.
        EXPECT_TRUE(t.page->btnShare->isEnabled());
        // One form per number: digits only, as a room record of this window.
        const auto records = t.h.db->queryAllRoomRecord();
        ASSERT_EQ(records.size(), 1u) << c.key;
        EXPECT_EQ(records[0].number, QStringLiteral("123456789"));
        EXPECT_EQ(records[0].name, inputTr("unknow_meeting"));
        EXPECT_EQ(records[0].shareType, 0);
        EXPECT_FALSE(records[0].isShare);
        EXPECT_EQ(t.page->records.size(), 1u) << "the records reload";
    }

    // The message stays until the number changes; a second try is possible.
    InputPage t;
    t.share(QStringLiteral("123456789"));
    t.layerSays(false, C::offline{});
    // A new request alone does not hide the old message; the edit further down does.
    t.page->btnShare->click();
    EXPECT_EQ(t.shares().size(), 2);
    EXPECT_TRUE(t.page->lblError->isVisibleTo(t.page));
    t.type(QStringLiteral("0"));
    EXPECT_FALSE(t.page->lblError->isVisibleTo(t.page));
}

TEST(ShareInputPage, OnlyTheAnswerToItsOwnRequestCounts)
{
    InputPage t;
    // Nothing pending: another window's results do nothing here.
    t.type(QStringLiteral("5550009"));
    // This failure is built without a number, so it cannot be matched by one; whether a request is
    // pending decides if it concerns this window.
    t.layerSays(false, C::call{});
    t.layerSays(true, C::p2p{"5550009", "5550009", true, true, true});
    EXPECT_FALSE(t.page->lblError->isVisibleTo(t.page));
    EXPECT_TRUE(t.home->calls.isEmpty());
    EXPECT_TRUE(t.h.db->queryAllRoomRecord().empty());

    // Pending for 5550009: a result for another number is not the answer.
    t.page->btnShare->click();
    // Ignored without ending the request, since the next result is still accepted.
    t.layerSays(true, C::room{"600100", "600100", true, true, true});
    EXPECT_TRUE(t.home->calls.isEmpty());
    // The match is on the first number; the second, 600300, may differ and is handed on with it.
    t.layerSays(true, C::room{"5550009", "600300", true, true, true});
    EXPECT_EQ(t.home->calls, QStringList{QStringLiteral("list 5550009 600300 room 1 1 1")});
}

// Counts the mouse presses that reach the widget it watches.
class PressCounter final : public QObject {
public:
    int presses = 0;
    // Returning false lets the event go on to the widget, so counting does not alter what the test
    // observes.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

TEST(ShareInputPage, RecordsPanelHeightsPickAndClean)
{
    struct Case {
        int records;
        // 64 plus 44 for each row, up to five rows: 4 records give 240, 5 give 284 and a sixth
        // adds nothing.
        int height;
    };
    for (const Case c : {Case{0, 64}, Case{4, 240}, Case{5, 284}, Case{6, 284}}) {
        InputPage t(false);
        for (int i = 0; i < c.records; ++i)
            t.roomRecord(QStringLiteral("55500%1").arg(i), 4h);
        t.open();
        // The calculation and the laid-out view are checked separately, so a right result that is
        // not applied to the view also fails.
        EXPECT_EQ(ShareInputController::recordPanelHeight(std::size_t(c.records)), c.height);
        EXPECT_EQ(t.page->recordView->height(), c.height) << c.records;
        EXPECT_EQ(t.page->btnHistory->isVisibleTo(t.page), c.records > 0);
        EXPECT_EQ(t.page->historyWidth(), c.records > 0 ? 44 : 0);
    }

    // No records: the tips alert instead of the panel.
    {
        InputPage t;
        // click() works on a hidden button too, so the handler runs even though the button is not
        // shown without records.
        t.page->btnHistory->click();
        ASSERT_EQ(t.h.alerts.tips().size(), 1u);
        EXPECT_EQ(t.h.alerts.tips()[0].info, inputTr("no_history_record"));
        EXPECT_EQ(t.h.alerts.tips()[0].confirm, inputTr("know_title"));
        EXPECT_FALSE(t.page->recordView->isVisibleTo(t.page));
    }

    InputPage t(false);
    t.roomRecord(QStringLiteral("5550001"), 4h);
    t.roomRecord(QStringLiteral("123456789"), 4h);
    // A share record in the same database; the page's list must leave it out, hence the size of 2
    // below.
    saveShareRecord(QStringLiteral("7770001"), QStringLiteral("device"), 2, *t.h.db);
    t.open();
    ASSERT_EQ(t.page->records.size(), 2u);
    EXPECT_EQ(t.page->txtNumber->text(), QString()) << "older than two hours";
    t.page->btnHistory->click();
    EXPECT_TRUE(t.page->recordView->isVisibleTo(t.page));

    // A press outside closes the panel and still reaches its target; one
    // inside keeps it.
    PressCounter target;
    t.page->lblNumber->installEventFilter(&target);
    QTest::mouseClick(t.page->recordView, Qt::LeftButton);
    EXPECT_TRUE(t.page->recordView->isVisibleTo(t.page));
    QTest::mouseClick(t.page->lblNumber, Qt::LeftButton);
    EXPECT_FALSE(t.page->recordView->isVisibleTo(t.page));
    EXPECT_EQ(target.presses, 1);

    // A pick fills the field at once, the caret 0.05 s and the close 0.2 s later.
    t.page->btnHistory->click();
    // Row 0 holds the record saved last, 123456789.
    HomeRowView* row = t.page->recordTableView->rowView(0, true);
    ASSERT_TRUE(row);
    // Calls the row's selection callback directly, in place of a mouse click.
    row->selCallback(true, *row);
    EXPECT_EQ(t.page->txtNumber->text(), QStringLiteral("123 456 789"));
    EXPECT_TRUE(t.page->btnShare->isEnabled());
    t.page->txtNumber->setCursorPosition(0);
    t.h.clock.advance(50ms);
    EXPECT_EQ(t.page->txtNumber->cursorPosition(), 11);
    EXPECT_TRUE(t.page->recordView->isVisibleTo(t.page));
    // 50 ms have passed already, so this reaches the 200 ms at which the panel closes.
    t.h.clock.advance(150ms);
    EXPECT_FALSE(t.page->recordView->isVisibleTo(t.page));

    // Cleaning deletes the room records 1 s later; share records stay.
    t.page->btnHistory->click();
    t.page->btnClean->click();
    t.h.clock.advance(999ms);
    EXPECT_EQ(t.h.db->queryAllRoomRecord().size(), 2u);
    t.h.clock.advance(1ms);
    EXPECT_TRUE(t.h.db->queryAllRoomRecord().empty());
    EXPECT_EQ(t.h.db->queryAllShareRecord().size(), 1u);
    EXPECT_TRUE(t.page->records.empty());
    // With the list empty the button goes too, as when the window opens without records.
    EXPECT_FALSE(t.page->btnHistory->isVisibleTo(t.page));
    EXPECT_FALSE(t.page->recordView->isVisibleTo(t.page));
}

TEST(ShareInputPage, ContactPickerFillsTheNumberAndGivesBackCloseAndMinimise)
{
    InputPage t;
    t.page->btnContact->click();
    EXPECT_EQ(t.h.pickerOpenings, 1);
    // vcType is 1 while the picker shows and 0 again after a choice; the title, the back button
    // and the window's buttons change along with it.
    EXPECT_EQ(t.page->vcType, 1);
    EXPECT_EQ(t.window()->windowTitle(), inputTr("sel_contact_title"));
    EXPECT_TRUE(t.page->btnBack->isVisibleTo(t.page));
    EXPECT_FALSE(t.window()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(t.window()->windowFlags() & Qt::WindowMinimizeButtonHint);

    // The blanks of the picked number are dropped and its 11 digits regrouped in threes, which
    // leaves 00 as the last group.
    t.h.pickerSelected(QStringLiteral("139 0013 9000"));
    EXPECT_EQ(t.page->txtNumber->text(), QStringLiteral("139 001 390 00"));
    EXPECT_TRUE(t.page->btnShare->isEnabled());
    EXPECT_EQ(t.page->vcType, 0);
    EXPECT_FALSE(t.page->btnBack->isVisibleTo(t.page));
    EXPECT_EQ(t.window()->windowTitle(), inputTr("share_screen1"));
    const Qt::WindowFlags flags = t.window()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    // Giving back the other two buttons must not bring in maximise, which the window did not have
    // when it opened.
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST(ShareInputPage, ClosesWhenAMeetingIsJoinedOrTheUserLogsOut)
{
    for (const QString& name : {kJoinRoomSuccessNotify, k_Logout_Notify_Name}) {
        InputPage t;
        rt::NotificationCenter::defaultCenter().post(name);
        // Runs events the notification may have queued before the state is checked.
        QCoreApplication::processEvents();
        // The window object outlives its closing, so it can still be asked.
        EXPECT_FALSE(t.window()->isVisible()) << name.toStdString();
        EXPECT_EQ(t.h.rtc->delegateCount(), t.listenersBefore) << name.toStdString();
    }
}

// The share picker of the home share: records its openings.
class RecordingPicker final : public SharePickerPort {
public:
    int openings = 0;
    // Drops the start callback, so nothing is started from this picker.
    void open(const ShareWindowViewModelPtr&, bool, bool, StartCallback) override { ++openings; }
    // Stays true after the first opening, since close() does nothing.
    bool isOpen() const override { return openings > 0; }
    void setChecks(bool, bool) override {}
    void close() override {}
};

TEST(ShareInputPage, TheHomePageOpensItAndASuccessReachesTheHomeShare)
{
    HomeHarness h;
    h.db->createCallRecordTableIfNeeded();
    // The share services and the picker go into a copy; the harness's first HomeServices object
    // stays as it was.
    auto s = std::make_shared<HomeServices>(*h.services);
    auto share = std::make_shared<HomeShareServices>();
    share->rtc = h.rtc;
    share->alerts = &h.alerts;
    share->nickName = [] { return QStringLiteral("Ann"); };
    s->share = share;
    auto picker = std::make_shared<RecordingPicker>();
    s->sharePicker = picker;
    h.services = s;
    // Built again from the new services. This has to come before start(), which returns the home
    // page the test works on.
    h.tabbar = std::make_unique<TabbarController>(h.services);
    HomeViewController* home = h.start();
    ASSERT_TRUE(home->shareController());

    // Goes through the home page's own handler, so the window's delegate is the real home share
    // and not a recorder.
    home->btnShareByNumberClicked();
    auto* window = home->coordinate()->shareInputWinVC.get();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    auto* page = qobject_cast<ShareInputController*>(window->content());
    ASSERT_TRUE(page);
    // The blank does not count as part of the number: the result for 600100 is accepted as the
    // answer.
    page->txtNumber->setText(QStringLiteral("600 100"));
    page->btnShare->click();
    auto rtc = h.rtc;
    home_test::onWorkerThread([rtc] {
        rtc->notify([](RTCClientProtocol& d) {
            d.didWirelessShareStatus(true, C::p2p{"600100", "600100", true, true, true});
        });
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->openings, 1);
    // The result has gone from the facade through the window to the home share, which now holds
    // its number and type.
    EXPECT_EQ(home->shareController()->oriNumber, QStringLiteral("600100"));
    EXPECT_TRUE(home->shareController()->type == ShareJoinType::forP2P);
    // No InputPage cleans up here, so the window is closed and released by hand while the harness
    // still lives.
    window->close();
    home->coordinate()->shareInputWinVC.reset();
}

} // namespace share_input_test
