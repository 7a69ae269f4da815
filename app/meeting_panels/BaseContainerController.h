#pragma once

// The meeting's side panel: a header with a tab for the chat and one for the
// member list, each page with its operations and close buttons, a tools
// button, and the page area. Pages can move out into their own windows.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ChatController;
class FlatButton;
class Menu;
class MeetingMemberController;
class QLabel;
class QStackedLayout;

enum class CurrentPage { chat, member, all };

class BaseContainerController : public QWidget {
    Q_OBJECT
public:
    static constexpr int tabWidth = 165;

    explicit BaseContainerController(QWidget* parent = nullptr);
    ~BaseContainerController() override;

    QWidget* chatTabView;
    QLabel* lblChat;
    FlatButton* btnChatSwt;
    FlatButton* btnChatOpr;
    FlatButton* btnCloseChat;
    QWidget* memberTabView;
    QLabel* lblMember;
    FlatButton* btnMemberSwt;
    FlatButton* btnMemberOpr;
    FlatButton* btnCloseMember;
    FlatButton* btnOpr;
    QWidget* contentView;

    CurrentPage currentPage = CurrentPage::chat;
    // The pages are owned by the meeting page; the container shows them.
    QPointer<MeetingMemberController> memberVC;
    QPointer<ChatController> chatVC;
    // Asks the owner to move the page (or both) into a window of its own.
    std::function<void(CurrentPage)> seperateWindowCallback;
    // A closed page left the container; without this callback it is deleted.
    std::function<void(CurrentPage, QWidget*)> pageReleased;
    // Closes the container's window as the user's close box would (the owner may refuse).
    std::function<void()> requestWindowClose;
    // Closes the container's window without asking.
    std::function<void()> closeWindowSilently;

    void showCurrentPage();
    virtual void bindControls();
    virtual std::unique_ptr<Menu> makeSeperateMenu();
    virtual std::unique_ptr<Menu> makeToolMenu();
    virtual void separateCurrentPage();
    virtual void separateAllPages();
    virtual void updateMemberTitle();
    virtual void localizeTexts();
    void closeChatPage();
    void closeMemberPage();

    Menu* seperateMenu() const { return seperateMenu_.get(); }
    Menu* toolMenu() const { return toolMenu_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void switchTo(CurrentPage page);
    void dropPage(CurrentPage page);
    void closeWindow(bool silently);
    QWidget* pageView(CurrentPage page) const;

    QStackedLayout* stack_;
    std::unique_ptr<Menu> seperateMenu_;
    std::unique_ptr<Menu> toolMenu_;
};
