// The side-panel container and the detached panel window, offscreen.

#include "meeting_panels/BaseContainerController.h"

#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/MenuItem.h"
#include "l10n/Localizer.h"
#include "meeting_panels/ChatController.h"
#include "meeting_panels/MeetingMemberController.h"
#include "meeting_panels/PanelWindow.h"
#include "meeting_panels/SeperateWindowController.h"
#include "support/FakeAlertPresenter.h"
#include "PanelsTestSupport.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Plays the owner of the panel window: every callback writes into one log, so a test can check the
// order of the calls as well as the calls themselves. The container is created with the window as
// its parent and both are 330 wide, the number from which the tab widths below follow.
class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.windowShouldClose = [this] {
            log << "shouldClose";
            return true;
        };
        window.windowWillClose = [this] { log << "closed"; };
        container = new BaseContainerController(&window);
        window.resize(330, 500);
        container->resize(330, 500);
        // Pages are logged as numbers: in the expectations below 0 is chat, 1 is members and 2 is
        // all. Only chat finds a new home here, so a separated member page stays without a taker.
        container->seperateWindowCallback = [this](CurrentPage p) {
            log << QStringLiteral("separate %1").arg(int(p));
            // The owner moves the page into a window of its own.
            if (p == CurrentPage::chat || p == CurrentPage::all)
                if (container->chatVC)
                    detached.setContentPanel(container->chatVC);
        };
        // The owner deletes what the container gives back, as the meeting does.
        container->pageReleased = [this](CurrentPage p, QWidget* view) {
            // deleteLater leaves the view alive until control is back in the event loop, so the
            // container can finish the call that gave the view away.
            log << QStringLiteral("released %1").arg(int(p));
            view->deleteLater();
        };
        window.show();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void addChat()
    {
        chat = new ChatController;
        container->chatVC = chat;
    }
    void addMembers()
    {
        members = new MeetingMemberController(room, alerts);
        container->memberVC = members;
    }
    // Returns the fixed width of a widget, or -1 when its minimum and maximum differ. Reading the
    // limits instead of the geometry makes the check independent of whether a layout pass has run.
    int width(QWidget* w) const { return w->minimumWidth() == w->maximumWidth() ? w->minimumWidth() : -1; }

    ptest::FakeMemberRoom room;
    testsupport::FakeAlertPresenter alerts;
    PanelWindow window;
    SeperateWindowController detached;
    BaseContainerController* container = nullptr;
    // QPointer turns null when the page is destroyed, so a page deleted by the owner leaves no
    // dangling pointer here.
    QPointer<ChatController> chat;
    QPointer<MeetingMemberController> members;
    QStringList log;
};

} // namespace

TEST_F(ContainerTest, TabsFollowThePages)
{
    addChat();
    container->currentPage = CurrentPage::chat;
    container->showCurrentPage();
    // A single page gets the whole 330; with two pages each tab gets 330 / 2 = 165.
    EXPECT_EQ(width(container->chatTabView), 330);
    // isVisibleTo looks only at the widgets up to the container, so the result doesn't depend on
    // the state of the window around it.
    EXPECT_FALSE(container->memberTabView->isVisibleTo(container));
    EXPECT_TRUE(chat->isVisibleTo(container));
    EXPECT_EQ(container->chatTabView->palette().color(QPalette::Window), QColor(0xff, 0xff, 0xff));

    addMembers();
    container->currentPage = CurrentPage::member;
    container->showCurrentPage();
    EXPECT_EQ(width(container->chatTabView), 165);
    EXPECT_EQ(width(container->memberTabView), 165);
    EXPECT_TRUE(container->chatTabView->isVisibleTo(container));
    EXPECT_TRUE(members->isVisibleTo(container));
    EXPECT_FALSE(chat->isVisibleTo(container));
    EXPECT_EQ(container->memberTabView->palette().color(QPalette::Window), QColor(0xff, 0xff, 0xff));
    // White marks the tab of the shown page and the slightly darker grey the other one; both must
    // be repainted on a switch, as the chat tab was white a moment ago.
    EXPECT_EQ(container->chatTabView->palette().color(QPalette::Window), QColor(0xf8, 0xf8, 0xf8));
    EXPECT_TRUE(container->btnCloseMember->isVisibleTo(container));
    EXPECT_FALSE(container->btnCloseChat->isVisibleTo(container));
    EXPECT_EQ(container->palette().color(QPalette::Window), QColor(0xee, 0xee, 0xee));

    // The shown page's tab does nothing; the other one switches.
    container->btnMemberSwt->click();
    EXPECT_EQ(container->currentPage, CurrentPage::member);
    container->btnChatSwt->click();
    EXPECT_EQ(container->currentPage, CurrentPage::chat);
    EXPECT_TRUE(chat->isVisibleTo(container));
    EXPECT_TRUE(container->btnCloseChat->isVisibleTo(container));

    // "member_title" with the member count; "member" without the page.
    panels::Sources twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(ptest::source(QString::number(2000 + i), QStringLiteral("M%1").arg(i)));
    members->updateMembers(twelve, nullptr);
    container->updateMemberTitle();
    // The count comes from the model, so the title has to agree with the list the page really
    // holds.
    EXPECT_EQ(container->lblMember->text(), l10n::text("member_title").arg(members->model().members().size()));
}

TEST_F(ContainerTest, ClosingPages)
{
    addChat();
    addMembers();
    container->currentPage = CurrentPage::chat;
    container->showCurrentPage();
    container->btnCloseChat->click();
    // Closing the shown page while another is left switches to that one, whose tab grows from 165
    // to 330. The window's owner isn't asked, only handed the chat view.
    EXPECT_EQ(container->currentPage, CurrentPage::member);
    EXPECT_EQ(container->chatVC, nullptr);
    EXPECT_EQ(width(container->memberTabView), 330);
    EXPECT_FALSE(container->chatTabView->isVisibleTo(container));
    EXPECT_EQ(log, QStringList{"released 0"});
    EXPECT_TRUE(window.isVisible());

    // The last page asks the window's owner.
    container->btnCloseMember->click();
    // The log still holds the first entry. The last page adds no "released 1": it goes through the
    // window's own closing, first the question, then the notice.
    EXPECT_EQ(log, (QStringList{"released 0", "shouldClose", "closed"}));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ContainerTest, SeparatePages)
{
    addChat();
    addMembers();
    container->currentPage = CurrentPage::member;
    container->showCurrentPage();
    // Members leave (the owner keeps no window here): chat alone at full width.
    container->separateCurrentPage();
    // The callback took no member page, so the container hands it back as released. Chat, moved to
    // the detached window further down, gets no such entry.
    EXPECT_EQ(log, (QStringList{"separate 1", "released 1"}));
    EXPECT_EQ(container->currentPage, CurrentPage::chat);
    EXPECT_EQ(width(container->chatTabView), 330);
    // Without a member page the title has no count to show and falls back to the plain text.
    EXPECT_EQ(container->lblMember->text(), l10n::text("member"));
    EXPECT_TRUE(window.isVisible());

    // The last page leaves: the window closes without asking.
    log.clear();
    container->separateCurrentPage();
    EXPECT_EQ(log, (QStringList{"separate 0", "closed"}));
    EXPECT_EQ(detached.contentPanel(), chat.data());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ContainerTest, SeparateAllClosesFirst)
{
    addChat();
    addMembers();
    container->showCurrentPage();
    const Menu* tools = container->toolMenu();
    ASSERT_EQ(tools->numberOfItems(), 2);
    // Runs the action with the item's own id, without opening the menu.
    tools->item(0)->action()(tools->item(0)->id());
    // The window closes before the owner is told to separate, and without "shouldClose". The owner
    // then takes the chat, and the members, which nobody took, are released last.
    EXPECT_EQ(log, (QStringList{"closed", "separate 2", "released 1"}));
    EXPECT_EQ(container->chatVC, nullptr);
    EXPECT_EQ(container->memberVC, nullptr);
    EXPECT_EQ(detached.contentPanel(), chat.data());

    // The language change builds the menus anew.
    const Menu* before = container->seperateMenu();
    container->localizeTexts();
    EXPECT_NE(container->seperateMenu(), before);
    EXPECT_EQ(container->seperateMenu()->item(0)->title(), l10n::text("seperate_window"));
}

TEST(SeperateWindow, CombineAndLooks)
{
    SeperateWindowController w;
    w.resize(380, 420);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w.btnOpr->width(), 50);
    // QRect::right() is left + width - 1, hence the + 1: the button's outer edge lies at 375, five
    // points inside the window.
    EXPECT_EQ(w.btnOpr->geometry().right() + 1, 380 - 5);
    const Menu* menu = w.combineMenu();
    ASSERT_EQ(menu->numberOfItems(), 1);
    EXPECT_EQ(menu->item(0)->title(), l10n::text("combine_window"));
    // Without a callback nothing happens.
    menu->item(0)->action()(menu->item(0)->id());
    EXPECT_TRUE(w.isVisible());
    int combined = 0;
    w.combineWindowCallback = [&] { ++combined; };
    menu->item(0)->action()(menu->item(0)->id());
    EXPECT_EQ(combined, 1);

    // The user's close box may be refused; a silent close is not asked.
    w.windowShouldClose = [] { return false; };
    w.requestClose();
    EXPECT_TRUE(w.isVisible());
    // The refusing callback is still installed, so the window can only vanish if this path doesn't
    // consult it.
    w.closeSilently();
    EXPECT_FALSE(w.isVisible());
}
