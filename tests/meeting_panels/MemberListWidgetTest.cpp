/*
 * Drives the member list and its rows against a fake room and a fake alert presenter, which record
 * commands and questions for comparison. Changes to the own devices go out through
 * oprForSelfCallback, changes to other members as commands to the room, and results come back as
 * toast keys. Test and list share the member records, so a test can set a flag on a record or read
 * what the list wrote there. Hovering, the card and the menu meet in two pieces of state: selRow,
 * the highlighted row, and stoptrack, which suspends hover while a menu is open. A manual clock
 * replaces real waiting where updates are throttled.
 */
#include "meeting_panels/MeetingMemberController.h"

#include "kit/ContentViewController.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/Menu.h"
#include "kit/MenuElement.h"
#include "kit/Window.h"
#include "meeting_window/VoiceView.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "meeting_panels/MemberBrefWindow.h"
#include "meeting_panels/NickNameWindow.h"
#include "runtime/NotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/ManualClock.h"
#include "PanelsTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString memberListTr(const char* key) { return l10n::Localizer::shared().text(QString::fromLatin1(key)); }

// A member list in an 300 x 500 window at `x`, fed with `list`, recording toasts.
struct MemberListFixture {
    explicit MemberListFixture(const QString& role, int x = 100)
        : own("9000")
    {
        rtc.roomValue = ptest::room("9000", role);
        list = std::make_unique<MeetingMemberController>(rtc, alerts);
        // Set before the first reload; it records the text keys, which makes the expectations
        // independent of the language.
        list->toast = [this](QWidget*, const QString& key) { toasts << key; };
        // The list works on the same room object as the fake, so what it writes there can be read
        // back through rtc.roomValue.
        list->roomInfo = rtc.roomValue;
        list->reloadMembers();
        list->setGeometry(x, 100, 300, 500);
        list->show();
        // EXPECT, because the ASSERT macros return from the function and can't be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    void feed(const panels::Sources& s, const ConferenceViewModelPtr& share = nullptr)
    {
        // Kept so that tests can reach the very records the rows show.
        sources = s;
        list->updateMembers(s, share);
        // Delivers pending events before a test asks for rows or their positions.
        QCoreApplication::processEvents();
    }

    ptest::OwnNumber own;
    ptest::FakeMemberRoom rtc;
    testsupport::FakeAlertPresenter alerts;
    std::unique_ptr<MeetingMemberController> list;
    panels::Sources sources;
    QStringList toasts;
};

// The tests address these rows by index: 0 is the own row, 1 the host, 2 a plain member and 3 a
// number that gets no private chat. A new row belongs at the end.
panels::Sources fourMembers()
{
    return {ptest::source("9000", "Me"), ptest::source("2001", "Host", "host"), ptest::source("2002", "Bob"),
            ptest::source("8001", "Room device")};
}

} // namespace

TEST(MemberListWidget, HostBarOnlyForHostOrCohost)
{
    // For a plain member the bar collapses to height 0, and its buttons have to go with it.
    for (const auto& [role, height] : {std::pair<QString, int>{"", 0}, {"host", 50}, {"cohost", 50}}) {
        MemberListFixture f(role);
        EXPECT_EQ(f.list->bottomBar->height(), height) << role.toStdString();
        EXPECT_EQ(f.list->btnCloseMic->isVisible(), height == 50);
    }
    // Without a room only the lock image is set.
    ptest::FakeMemberRoom rtc;
    testsupport::FakeAlertPresenter alerts;
    MeetingMemberController list(rtc, alerts);
    list.reloadMembers();
    EXPECT_EQ(list.lockImage(), "icon_meeting_lock");
    // Without a room these calls end early: no command goes out and no question is asked.
    list.closeAllMics();
    list.lockMeeting();
    EXPECT_TRUE(rtc.commands.isEmpty());
    EXPECT_TRUE(alerts.tips().empty());
}

TEST(MemberListWidget, MuteAndUnmuteEverybody)
{
    MemberListFixture f("host");
    f.feed(fourMembers());
    f.list->closeAllMics();
    EXPECT_EQ(f.rtc.commands, QStringList{"micForAll true"});
    // The list writes the new state into the room record itself and doesn't wait for an update
    // from the room.
    EXPECT_TRUE(f.rtc.roomValue->roomInfo->room_status->isCloseMic);
    EXPECT_EQ(f.toasts, QStringList{"setup_success"});

    // Nobody closed in the room record: a toast and no command; the own
    // closed microphone is opened through the callback.
    f.rtc.commands.clear();
    f.toasts.clear();
    // This flag sits on the list's own row, not on a participant in the room record. The two are
    // looked at separately: the record decides about the command, the row about the own
    // microphone.
    f.sources[0]->member->isCloseMic = true;
    f.list->updateMembers(f.sources, nullptr);
    std::vector<bool> asked;
    f.list->oprForSelfCallback = [&](OprForSelf op) {
        // closed tells the state before the switch: it is true here although the request is to
        // open.
        asked.push_back(op.kind == OprForSelf::Kind::mic && op.closed);
        return true;
    };
    f.list->openAllMics();
    EXPECT_EQ(asked, std::vector<bool>{true});
    // The row changes because the callback returned true.
    EXPECT_FALSE(f.sources[0]->member->isCloseMic);
    EXPECT_EQ(f.list->cellAt(0)->micImage(), "icon_mic_gray");
    EXPECT_TRUE(f.rtc.commands.isEmpty());
    EXPECT_EQ(f.toasts, QStringList{"send_req_success"});

    // Someone closed: the command goes out.
    auto closed = std::make_shared<Participants>();
    closed->isCloseMic = true;
    // With one closed participant in the record the same call now sends the command.
    f.rtc.roomValue->roomInfo->participants_exist->push_back(closed);
    f.list->openAllMics();
    EXPECT_EQ(f.rtc.commands, QStringList{"micForAll false"});
    // The first call already cleared the own flag, so the callback isn't asked a second time.
    EXPECT_EQ(asked.size(), 1u);  // own microphone already open
}

TEST(MemberListWidget, LockAsksFirst)
{
    MemberListFixture f("host");
    // This only puts the question; everything else waits for the answer.
    f.list->lockMeeting();
    ASSERT_EQ(f.alerts.tips().size(), 1u);
    EXPECT_EQ(f.alerts.tips()[0].info, memberListTr("lock_meeting_tips"));
    EXPECT_EQ(f.alerts.tips()[0].width, 400);
    EXPECT_FALSE(f.alerts.tips()[0].countdown);
    f.alerts.answer(AlertClickType::cancel);
    // After a cancel the record is untouched too, which is why the next call asks to lock again.
    EXPECT_TRUE(f.rtc.commands.isEmpty());

    f.list->lockMeeting();
    f.alerts.answer(AlertClickType::confirm);
    EXPECT_EQ(f.rtc.commands, QStringList{"joinLock true"});
    // Confirming sends the command and updates the record, the button and the image together.
    EXPECT_TRUE(f.rtc.roomValue->roomInfo->room_status->joinLock);
    EXPECT_EQ(f.list->btnLockMeeting->text(), memberListTr("unlock_meeting"));
    EXPECT_EQ(f.list->lockImage(), "icon_meeting_unlock");
    f.list->lockMeeting();
    // The wording follows the record, now locked. The presenter keeps earlier questions, so the
    // newest is at the back.
    EXPECT_EQ(f.alerts.tips().back().info, memberListTr("unlock_meeting_tips"));
}

TEST(MemberListWidget, SpeakersThrottleDropsWithinTheWindow)
{
    // Created before the list, so the throttle runs on this clock from the beginning.
    testsupport::ManualClock clock;
    MemberListFixture f("");
    f.feed(fourMembers());
    // Gets past any throttle window that feeding the list may have opened, so that the next signal
    // is the first of a new one.
    clock.advance(rt::Millis(500));
    f.sources[1]->voiceLevel = 3;
    f.list->speakerSignal.accept(QString());  // passes at once
    EXPECT_EQ(f.list->lblCurSpeaker->text(), memberListTr("cur_speakers") + "Host");
    f.sources[2]->voiceLevel = 3;
    clock.advance(rt::Millis(100));
    f.list->speakerSignal.accept(QString());  // dropped, never delivered later
    clock.advance(rt::Millis(150));
    // 250 ms after the accepted signal the text is still the old one: a dropped signal leaves
    // nothing behind to be delivered.
    EXPECT_EQ(f.list->lblCurSpeaker->text(), memberListTr("cur_speakers") + "Host");
    // Passes again, so the window is longer than 100 ms and at most 250 ms. The text is built from
    // the levels of this moment, which is how Bob gets in.
    f.list->speakerSignal.accept(QString());
    EXPECT_EQ(f.list->lblCurSpeaker->text(), memberListTr("cur_speakers") + "Host,Bob");
}

TEST(MemberListWidget, SearchWithoutMatchShowsTheMessage)
{
    MemberListFixture f("");
    f.feed(fourMembers());
    f.list->sfSearch->setText("BO");
    EXPECT_EQ(f.list->model().dataSource().size(), 1u);
    // While a search is active the speakers line is hidden, even when there are matches.
    EXPECT_FALSE(f.list->lblCurSpeaker->isVisible());
    f.list->sfSearch->setText("nobody");
    EXPECT_TRUE(f.list->lblNoDataTips->isVisible());
    // Message and table take turns, and clearing the field brings the table and the speakers line
    // back.
    EXPECT_FALSE(f.list->tableView->isVisible());
    EXPECT_EQ(f.list->lblNoDataTips->text(), memberListTr("search_member_empty"));
    f.list->sfSearch->clear();
    EXPECT_TRUE(f.list->tableView->isVisible());
    EXPECT_TRUE(f.list->lblCurSpeaker->isVisible());
    EXPECT_EQ(f.list->model().dataSource().size(), 4u);
}

TEST(MemberListWidget, HoverAtTheScreenEdgeOpensTheCardOnTheLeft)
{
    const int avail = QGuiApplication::primaryScreen()->availableGeometry().width();
    // The list is 300 wide and ends at the screen edge, which leaves no room for the card on its
    // right.
    MemberListFixture f("", avail - 300);
    f.feed(fourMembers());
    MeetingMemberCell* cell = f.list->cellAt(2);
    ASSERT_NE(cell, nullptr);
    const QPoint inRow = cell->mapTo(f.list.get(), QPoint(30, 25));
    // The pointer first goes to y 5, above the rows, so that the next move crosses into the row
    // and causes an enter event.
    QTest::mouseMove(f.list->windowHandle(), QPoint(inRow.x(), 5));
    QTest::mouseMove(f.list->windowHandle(), inRow);
    QCoreApplication::processEvents();
    ASSERT_EQ(f.list->selRow(), 2);
    ASSERT_NE(f.list->brefWindow(), nullptr);
    EXPECT_TRUE(f.list->brefWindow()->isVisible());
    const QRect card = f.list->brefWindow()->geometry();
    EXPECT_EQ(card.size(), QSize(280, 80));
    EXPECT_EQ(card.x(), f.list->geometry().x() - 290);
    // The row's offset inside the list is added to the window's position, so the card is level
    // with the top of the row.
    EXPECT_EQ(card.y(), f.list->geometry().y() + cell->mapTo(f.list.get(), QPoint(0, 0)).y());
    EXPECT_EQ(f.list->brefWindow()->lblName->text(), "Bob");
    // The card must not become the active window, or mere hovering would take the keyboard focus
    // from the list.
    EXPECT_TRUE(f.list->brefWindow()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(cell->isSelected);
    EXPECT_TRUE(cell->btnPrivate->isVisible());  // plain viewer, plain member

    // The selected row is painted in the highlight colour.
    const QImage shot = f.list->tableView->viewport()->grab().toImage();
    // The sample lies near the left edge at half the row height. The tolerance of 2 allows for
    // rounding in the drawing.
    const QColor c = shot.pixelColor(4, cell->y() + 25);
    EXPECT_NEAR(c.red(), 0xd9, 2);
    EXPECT_NEAR(c.green(), 0xeb, 2);
    EXPECT_NEAR(c.blue(), 0xff, 2);

    // Leaving the row closes the card and releases the row.
    QTest::mouseMove(f.list->windowHandle(), QPoint(inRow.x(), 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.list->selRow(), -1);
    // The card is only hidden; the window object stays and is shown again for the next row.
    EXPECT_FALSE(f.list->brefWindow()->isVisible());
    EXPECT_FALSE(cell->isSelected);

    // The notification closes a shown card.
    f.list->selectRow(1, true);
    EXPECT_TRUE(f.list->brefWindow()->isVisible());
    rt::NotificationCenter::defaultCenter().post(kCloseMemberPanelNotify);
    EXPECT_FALSE(f.list->brefWindow()->isVisible());
    f.list->selectRow(99, true);  // out of range: ignored
    // Still row 1: the notification closed the card without releasing the row, and the invalid
    // index changed nothing.
    EXPECT_EQ(f.list->selRow(), 1);
}

TEST(MemberListWidget, HoverStateTable)
{
    // viewer role, own row, member number, stType, screen-only -> more, mic switch, private, mic icon
    const struct {
        bool host, self;
        const char* number;
        std::optional<QString> stType;
        bool screenOnly;
        bool more, micSwt, priv, micIcon;
    } cases[] = {
        {true, false, "2001", QStringLiteral("normal"), false, true, true, false, false},
        {false, true, "9000", QStringLiteral("normal"), false, true, true, false, false},
        {false, false, "2001", QStringLiteral("normal"), false, false, false, true, false},
        {false, false, "8001", QStringLiteral("normal"), false, false, false, false, true},
        {false, false, "2001", QStringLiteral("scSHARE"), false, false, false, false, false},
        {true, false, "2001", QStringLiteral("normal"), true, true, false, false, false},
        {true, false, "2001", std::nullopt, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        MeetingMemberCell cell;
        cell.resize(300, 50);
        cell.show();
        auto vm = ptest::source(c.number, "M", {}, c.stType);
        vm->member->isScreenOnly = c.screenOnly;
        cell.configure(vm, c.host, c.self, 0);
        // The flag alone changes nothing visible; updateState applies it to the controls.
        cell.isSelected = true;
        cell.updateState();
        EXPECT_EQ(cell.btnMore->isVisible(), c.more) << c.number << c.host << c.self;
        EXPECT_EQ(cell.btnMicSwt->isVisible(), c.micSwt) << c.number << c.host << c.self;
        EXPECT_EQ(cell.btnPrivate->isVisible(), c.priv) << c.number << c.host << c.self;
        EXPECT_EQ(cell.imgMic->isVisible(), c.micIcon) << c.number << c.host << c.self;
        EXPECT_FALSE(cell.imgShare->isVisible());
        cell.isSelected = false;
        cell.updateState();
        EXPECT_FALSE(cell.btnMore->isVisible());
        EXPECT_TRUE(cell.imgMic->isVisible());
        // The comparison with an empty optional is also unequal, so a missing type counts as a
        // share here and in the microphone check below.
        EXPECT_EQ(cell.imgShare->isVisible(), c.screenOnly || c.stType != QStringLiteral("normal"));
        // A share stream and a missing type show the muted microphone.
        EXPECT_EQ(cell.micImage() == "icon_mic_mute_red", c.stType != QStringLiteral("normal"));
        // The minimum holds even in rows where the button is hidden.
        EXPECT_GE(cell.btnPrivate->width(), 60);
    }
}

TEST(MemberListWidget, RowFollowsOnlyItsCurrentMember)
{
    testsupport::ManualClock clock;
    auto a = ptest::source("2001", "A");
    auto b = ptest::source("2002", "B");
    MeetingMemberCell cell;
    cell.configure(a, false, false, 0);
    cell.configure(b, false, false, 0);  // the row is reused for B
    // The row must have let go of A when it was configured for B, otherwise A's voice would move
    // B's bar.
    a->pushVoiceLevel(40);
    clock.advance(rt::Millis(200));
    EXPECT_EQ(cell.levelsDrawn(), 0);
    b->pushVoiceLevel(50);
    b->pushVoiceLevel(60);
    // Drawing is throttled, so time has to pass before the levels show up.
    clock.advance(rt::Millis(200));
    EXPECT_GE(cell.levelsDrawn(), 1);
    // Whether one or both levels were drawn is left open; what counts is that the bar ends at the
    // last value, 60.
    EXPECT_EQ(cell.voiceView->targetBar(), VoiceView::barRect(cell.voiceView->size(), 60, false));
}

TEST(MemberListWidget, MenuActionsAndCommands)
{
    MemberListFixture f("host");
    f.feed(fourMembers());
    int posts = 0;
    rt::NotificationCenter::defaultCenter().observe(kCloseMemberPanelNotify, f.list.get(), [&](const auto&) { ++posts; });
    // The same record the row shows, so the flag set on it further down is seen by the list.
    const auto bob = f.sources[2]->member;
    f.list->selectRow(2, true);
    using A = panels::MemberAction;
    f.list->runMenuAction(A::video, bob);
    f.list->runMenuAction(A::presenter, bob);
    f.list->runMenuAction(A::cohost, bob);
    f.list->runMenuAction(A::kickout, bob);
    // For video the value is the wanted closed state: Bob's camera is on, so true goes out. The
    // presenter and cohost commands read false for a member who holds neither role yet.
    EXPECT_EQ(f.rtc.commands,
              (QStringList{"video true 2002", "presenter false 2002", "cohost false 2002", "kickout 2002"}));
    // The own number, not Bob's, is noted when the presenter role is handed over.
    EXPECT_EQ(f.list->presenterSwitchNum, "9000");
    // Two toasts for four actions: only the presenter and cohost changes report their result.
    EXPECT_EQ(f.toasts, (QStringList{"setup_success", "setup_success"}));
    // One post for each action, which closes an open card.
    EXPECT_EQ(posts, 4);
    // A command the client refuses says so.
    f.rtc.refuse = true;
    f.list->runMenuAction(A::presenter, bob);
    f.list->runMenuAction(A::cohost, bob);
    EXPECT_EQ(f.toasts, (QStringList{"setup_success", "setup_success", "setup_failure", "setup_failure"}));
    f.rtc.refuse = false;
    // The flags are read when the item is chosen.
    bob->isCloseVideo = true;
    f.list->runMenuAction(A::video, bob);
    EXPECT_EQ(f.rtc.commands.last(), "video false 2002");
    // Renaming posts nothing and opens the dialog.
    f.list->runMenuAction(A::rename, f.sources[0]->member);
    // Four from before, two refused commands and one video switch make seven, so a refusal posts
    // as well and renaming doesn't.
    EXPECT_EQ(posts, 7);
    ASSERT_NE(f.list->nickNameWindow(), nullptr);
    EXPECT_TRUE(f.list->nickNameWindow()->isVisible());
    EXPECT_EQ(f.list->nickNameWindow()->size(), QSize(400, 160));
    // Another item closes it.
    f.list->runMenuAction(A::kickout, bob);
    EXPECT_FALSE(f.list->nickNameWindow()->isVisible());
}

TEST(MemberListWidget, OwnDevicesGoThroughTheCallback)
{
    MemberListFixture f("");
    f.feed(fourMembers());
    bool answer = false;
    int asked = 0;
    f.list->oprForSelfCallback = [&](OprForSelf) {
        ++asked;
        // The answer decides whether the list takes over the new state; it starts with a refusal.
        return answer;
    };
    // The first argument is the present closed state, so false asks for closing.
    f.list->micSwitch(false, "9000", 0);
    EXPECT_EQ(asked, 1);
    // Refused, so the record keeps saying that the microphone is open.
    EXPECT_FALSE(f.sources[0]->member->isCloseMic);
    answer = true;
    f.list->micSwitch(false, "9000", 0);
    EXPECT_TRUE(f.sources[0]->member->isCloseMic);
    EXPECT_EQ(f.list->cellAt(0)->micImage(), "icon_mic_mute_red");
    f.list->videoSwitch(false, "9000", 0);
    EXPECT_TRUE(f.sources[0]->member->isCloseVideo);
    // A row beyond the list: the device switched, the list is only redrawn.
    f.list->micSwitch(true, "9000", 17);
    f.list->videoSwitch(true, "9000", 17);
    // Three calls on row 0 and two on row 17: the callback is asked before the row index matters.
    EXPECT_EQ(asked, 5);
    EXPECT_TRUE(f.rtc.commands.isEmpty());
    // Another member: a command, the list unchanged.
    f.list->micSwitch(false, "2002", 2);
    f.list->micSwitch(true, "2002", 2);
    // The command carries the new state, the opposite of the argument. The record of another
    // member waits for an update from the room, since the command is only a request.
    EXPECT_EQ(f.rtc.commands, (QStringList{"mic true 2002", "mic false 2002"}));
    EXPECT_FALSE(f.sources[2]->member->isCloseMic);
}

TEST(MemberListWidget, PrivateChatFollowsThePermission)
{
    MemberListFixture f("");
    f.feed(fourMembers());
    QStringList opened;
    f.list->chatPrivateCallback = [&](const QString& n) { opened << n; };
    f.rtc.roomValue->roomInfo->room_status->chatPermission = rawValue(ChatAuthority::privateToHost);
    // Neither Bob nor the viewer is a leader, so this one ends in a toast; the next one, to the
    // host, opens.
    f.list->chatPrivate("2002");
    f.list->chatPrivate("2001");
    f.list->chatPrivate("7777");  // not listed: nothing
    EXPECT_EQ(opened, QStringList{"2001"});
    EXPECT_EQ(f.toasts, QStringList{"private_toHost"});
    f.rtc.roomValue->roomInfo->room_status->chatPermission = rawValue(ChatAuthority::forbidden);
    // Under forbidden even the host can't be reached by a plain viewer.
    f.list->chatPrivate("2001");
    EXPECT_EQ(f.toasts.last(), "forbidden");
    // The cohost role is entered both in the viewer's own info and in the room's cohost list, so
    // that the two records agree.
    f.rtc.roomValue->myself_info->idType = "cohost";
    f.rtc.roomValue->roomInfo->room_status->cohost = std::make_shared<const nlohmann::json>(
        nlohmann::json::array({f.rtc.roomValue->myself_info->number->toStdString()}));
    f.list->chatPrivate("2002");
    // The permission is still forbidden; the viewer's role alone opens the chat with a plain
    // member.
    EXPECT_EQ(opened, (QStringList{"2001", "2002"}));
}

TEST(MemberListWidget, MenuDismissalReleasesTheRow)
{
    MemberListFixture f("host");
    f.feed(fourMembers());
    f.list->selectRow(2, true);
    MeetingMemberCell* cell = f.list->cellAt(2);
    f.list->showOprMenu(cell->btnMore, cell, f.sources[2]->member);
    // While the menu is open, hover is suspended, so moving the pointer towards the menu can't
    // select another row.
    EXPECT_TRUE(f.list->stoptrack());
    EXPECT_EQ(cell->moreImage(), "icon_drapup_blue");
    ASSERT_NE(f.list->oprMenu(), nullptr);
    // Private chat, video, presenter, cohost and removal, in this order; the click at index 4
    // further down relies on it.
    EXPECT_EQ(f.list->oprMenu()->numberOfItems(), 5);
    // Clicking the more button again: closed, still highlighted.
    f.list->oprMenu()->dismiss(false, true);
    EXPECT_FALSE(f.list->stoptrack());
    // With true as the second argument the row stays selected, since the pointer is still on its
    // button; tracking resumes all the same.
    EXPECT_EQ(f.list->selRow(), 2);
    EXPECT_EQ(cell->moreImage(), "icon_drapdow_blue");
    // Any member update dismisses the last menu with false: released.
    f.list->updateMembers(f.sources, nullptr);
    EXPECT_EQ(f.list->selRow(), -1);

    // Clicking an item runs it, then the row is released.
    f.list->selectRow(2, true);
    f.list->showOprMenu(cell->btnMore, cell, f.sources[2]->member);
    auto* kick = qobject_cast<MenuElement*>(f.list->oprMenu()->content()->menuElements().at(4));
    ASSERT_NE(kick, nullptr);
    // Goes through the menu element instead of runMenuAction, so that closing the menu is covered
    // along with the action.
    kick->menuElementClicked();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.rtc.commands, QStringList{"kickout 2002"});
    EXPECT_EQ(f.list->selRow(), -1);
    EXPECT_FALSE(f.list->stoptrack());
}

// A menu opened from a row that is not highlighted (its arrow, after the
// list was reloaded under the pointer) and closed with Escape gives the rows
// their hover back.
TEST(MemberListWidget, HoverComesBackAfterAMenuOfAnUnhighlightedRowIsClosedWithEscape)
{
    MemberListFixture f("host");
    f.feed(fourMembers());
    // No row is selected, so releasing the selection can't be what restores hover below.
    ASSERT_EQ(f.list->selRow(), -1);
    MeetingMemberCell* cell = f.list->cellAt(2);
    f.list->showOprMenu(cell->btnMenu, cell, f.sources[2]->member);
    ASSERT_TRUE(f.list->stoptrack());
    ASSERT_NE(f.list->oprMenu(), nullptr);
    // The key goes to the list's window, not to the menu, and has to close the menu from there.
    QTest::keyClick(f.list->windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.list->stoptrack());
    // List and row each keep a flag of their own, and both have to be reset; one left set would
    // keep hover blocked.
    EXPECT_FALSE(cell->stoptrack);
    EXPECT_EQ(cell->moreImage(), "icon_drapdow_blue");
    QEvent enter(QEvent::Enter);
    // The event is sent straight to another row, so the result doesn't depend on where the pointer
    // is. The row is selected only if tracking is on again.
    QCoreApplication::sendEvent(f.list->cellAt(1), &enter);
    EXPECT_EQ(f.list->selRow(), 1);
    EXPECT_TRUE(f.list->cellAt(1)->btnMore->isVisible());
}
