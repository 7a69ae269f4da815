// Screens of the member panels for a person to look at: runs only when
// ZT_SCREENSHOT_DIR names a folder, on a real X display (Xvfb + openbox).

#include "meeting_panels/MeetingMemberController.h"

#include "meeting_panels/ChatController.h"
#include "meeting_panels/BaseContainerController.h"
#include "meeting_panels/PanelWindow.h"
#include "meeting_panels/SeperateWindowController.h"
#include "meeting_panels/ChatMemberListController.h"
#include "meeting_panels/MessageCellView.h"
#include "signalling/models/Participants.h"
#include "kit/FlatButton.h"
#include "kit/KeyEquiTextView.h"

#include "kit/Menu.h"
#include "kit/Window.h"
#include "meeting_panels/MemberBrefWindow.h"
#include "meeting_panels/NickNameWindow.h"
#include "support/FakeAlertPresenter.h"
#include "PanelsTestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Waits 400 ms with the event loop running so that pending paints reach the display, then grabs
// window 0, the whole primary screen. That way menus and popovers, which are windows of their own,
// are in the picture too. The folder has to exist already, because saving a pixmap does not create
// it.
void panelScreenSave(const QString& name)
{
    QTest::qWait(400);
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
}

} // namespace

TEST(PanelScreens, MemberList)
{
    if (qEnvironmentVariableIsEmpty("ZT_SCREENSHOT_DIR"))
        GTEST_SKIP() << "ZT_SCREENSHOT_DIR not set";
    // Makes "9000" the own number until the end of the test, so the first source below is the
    // user's own row.
    ptest::OwnNumber own("9000");
    ptest::FakeMemberRoom rtc;
    rtc.roomValue = ptest::room("9000", "host");
    testsupport::FakeAlertPresenter alerts;
    MeetingMemberController list(rtc, alerts);
    list.roomInfo = rtc.roomValue;
    list.setWindowTitle("Members");
    list.setGeometry(120, 60, 320, 520);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // One source for each look a row can have: host, speaker, closed microphone, presenter,
    // co-host, screen share and a plain device. The flags that source() does not take are set
    // below by index, so the order here matters.
    panels::Sources s{ptest::source("9000", "Me (Ann)", "host"), ptest::source("1234567890", "Speaking Bob"),
                      ptest::source("2002", "Muted Carol"), ptest::source("2003", "Presenter Dan"),
                      ptest::source("2004", "Eve", "cohost"), ptest::source("2005", "Eve's screen", {}, QStringLiteral("scSHARE")),
                      ptest::source("8001", "Room device")};
    s[0]->member->isPresenter = false;
    s[1]->voiceLevel = 60;
    s[2]->member->isCloseMic = true;
    s[3]->member->isPresenter = true;
    s[4]->voiceLevel = 20;
    list.reloadMembers();
    list.updateMembers(s, nullptr);
    // The level is pushed once more after updateMembers, when the row exists and can react to it;
    // the voiceLevel set above is only the stored value.
    s[1]->pushVoiceLevel(60);
    // Moves the real pointer onto row 1 to bring up its hover look, which is why the display must
    // not be in use by anyone else meanwhile.
    QCursor::setPos(list.cellAt(1)->mapToGlobal(QPoint(30, 25)));
    panelScreenSave("members_host_hover");
    list.showOprMenu(list.cellAt(1)->btnMore, list.cellAt(1), s[1]->member);
    panelScreenSave("members_menu");
    // The menu has to go before the next picture, or it would cover the list.
    list.oprMenu()->dismiss(false, false);
    // Matches no name or number above, so the list shows its empty search result.
    list.sfSearch->setText("nobody");
    panelScreenSave("members_search_empty");
    list.sfSearch->clear();
    list.showNickNameWindow();
    list.nickNameWindow()->txtName->setFocus();
    QTest::keyClicks(list.nickNameWindow()->txtName, "Ann Lee");
    panelScreenSave("rename");
}

TEST(PanelScreens, Chat)
{
    if (qEnvironmentVariableIsEmpty("ZT_SCREENSHOT_DIR"))
        GTEST_SKIP() << "ZT_SCREENSHOT_DIR not set";
    ptest::OwnNumber own("9000");
    // An empty role leaves idType unset instead of storing an empty string, so "no role" looks the
    // same here as in ptest::source.
    const auto member = [](const QString& number, const QString& nick, const QString& role = {}) {
        auto p = std::make_shared<Participants>();
        p->number = number;
        p->nickName = nick;
        p->stType = QStringLiteral("normal");
        if (!role.isEmpty())
            p->idType = role;
        return p;
    };
    // Leaving out the last two arguments gives a message to everyone; filling them makes it a
    // private message to that number.
    const auto msg = [](const QString& number, const QString& nick, const QString& content, const QString& type,
                        const QString& time, const QString& to = {}, const QString& toNick = {}) {
        panels::MessageItem m;
        m.number = number;
        m.nickName = nick;
        m.content = content;
        m.type = type;
        m.timeStr = time;
        m.toNumber = to;
        m.toNickName = toNick;
        return m;
    };
    ChatController chat;
    chat.setWindowTitle("Chat");
    chat.setGeometry(120, 60, 330, 560);
    chat.show();
    (void)QTest::qWaitForWindowExposed(&chat);
    // The list holds shared pointers, so a change made to members[0] further down is made to the
    // same object the controller was given.
    std::vector<std::shared_ptr<Participants>> members{member("9000", "Me", "host"), member("2001", "Ann Lee"),
                                                       member("2002", "Bob"), member("2003", "Carol", "cohost")};
    chat.updateMembers(members, "0", ChatAuthority::freedom);
    // The rows cover a received message, an own one with a link, private messages in both
    // directions, an emoji, and text with markup that must appear literally and wrap. Some have no
    // time.
    chat.reloadMessages({msg("2001", "Ann Lee", "Good morning everyone", "text", "09:58"),
                         msg("9000", "Me", "Morning! The agenda is at https://example.org/agenda.", "text", ""),
                         msg("2002", "Bob", "Can you hear me?", "text", "09:59", "9000", "Me"),
                         msg("9000", "Me", "Yes, loud and clear", "text", "", "2002", "Bob"),
                         msg("2003", "Carol", "[:clappingHands]", "emoji", "10:00"),
                         msg("2001", "Ann Lee", "<b>not bold</b> and a long line that wraps over more than one row of the list", "text", "")});
    chat.txtMsg->setPlainText("Draft message");
    panelScreenSave("chat_host");
    chat.authorityMenu()->show(chat.btnAuthority, nullptr, false);
    panelScreenSave("chat_host_menu");
    chat.authorityMenu()->dismiss(false, false);
    chat.showMemberPanel();
    panelScreenSave("chat_picker");
    chat.popover()->close();
    // Taking the host role off the own entry turns the user into an ordinary member, to whom the
    // chat restrictions apply. The controller is told through another updateMembers call.
    members[0]->idType = std::nullopt;
    chat.updateMembers(members, "0", ChatAuthority::publicOnly);
    chat.showMemberPanel();
    panelScreenSave("chat_picker_public_only");
    chat.popover()->close();
    chat.updateMembers(members, "0", ChatAuthority::forbidden);
    panelScreenSave("chat_forbidden");

    // A dark plain widget takes the place of the video. The bubbles are its children and are
    // deleted with it, so they need no owner of their own.
    QWidget video;
    video.setGeometry(500, 60, 420, 300);
    video.setStyleSheet("background:#111");
    video.show();
    auto* b1 = new MessageCellView(MessageType::text, "Hello there", "Ann", &video);
    auto* b2 = new MessageCellView(MessageType::text, QString("a long message ").repeated(12), "Bob", &video);
    auto* b3 = new MessageCellView(MessageType::emoji, "[:thumbsup]", "Carol", &video);
    b1->move(10, 150);
    b2->move(10, 180);
    b3->move(10, 242);
    // Children added to a parent that is already visible stay hidden until they are shown
    // themselves.
    for (auto* b : {b1, b2, b3})
        b->show();
    panelScreenSave("chat_bubbles");
}

TEST(PanelScreens, Container)
{
    if (qEnvironmentVariableIsEmpty("ZT_SCREENSHOT_DIR"))
        GTEST_SKIP() << "ZT_SCREENSHOT_DIR not set";
    ptest::OwnNumber own("9000");
    ptest::FakeMemberRoom rtc;
    rtc.roomValue = ptest::room("9000", "host");
    testsupport::FakeAlertPresenter alerts;
    // Declared after the room and the alerts, so the window is destroyed before the objects its
    // member panel refers to.
    PanelWindow window;
    window.setWindowTitle("Side panel");
    auto* container = new BaseContainerController(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    window.setGeometry(120, 60, 330, 560);
    auto* chat = new ChatController;
    auto* members = new MeetingMemberController(rtc, alerts);
    members->roomInfo = rtc.roomValue;
    panels::Sources s{ptest::source("9000", "Me (Ann)", "host"), ptest::source("2001", "Bob"),
                      ptest::source("2002", "Carol")};
    members->reloadMembers();
    members->updateMembers(s, nullptr);
    // Both panels and the current page are assigned before showCurrentPage, which needs them to
    // pick what to display.
    container->chatVC = chat;
    container->memberVC = members;
    container->currentPage = CurrentPage::member;
    container->showCurrentPage();
    container->updateMemberTitle();
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    panelScreenSave("container_two_tabs");
    container->toolMenu()->show(container->btnOpr, nullptr, false);
    panelScreenSave("container_tools_menu");
    container->toolMenu()->dismiss(false, false);
    SeperateWindowController detached;
    detached.setWindowTitle("Members");
    // Moves the member panel into the second window. The page argument is ignored because the
    // member page is the current one; the callback must be set before separateCurrentPage runs.
    container->seperateWindowCallback = [&](CurrentPage) { detached.setContentPanel(container->memberVC); };
    container->separateCurrentPage();
    detached.setGeometry(500, 60, 360, 600);
    detached.show();
    (void)QTest::qWaitForWindowExposed(&detached);
    panelScreenSave("container_one_tab_and_detached");
}
