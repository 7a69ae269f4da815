#pragma once

// The meeting's chat panel: the message list, the recipient line with its
// picker, the input with the send button and send-key menu, and for a host
// or co-host the chat permission menu. The meeting page owns the messages
// and members; it pushes them in and hears the user through the callbacks.

#include "media/RoomCodes.h"
#include "meeting_panels/ChatRules.h"
#include "meeting_panels/PanelToast.h"
#include "runtime/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class ChatMemberListController;
class ChatMsgCellView;
class FlatButton;
class KeyEquiTextView;
class Menu;
class Participants;
class QLabel;
class QFrame;
class QScrollArea;
class QUrl;

class ChatController : public QWidget {
    Q_OBJECT
public:
    explicit ChatController(QWidget* parent = nullptr);
    ~ChatController() override;

    QWidget* bottomView;
    QWidget* toolView;
    QLabel* lblSendTitle;
    QFrame* line;
    QLabel* lblSendTo;
    FlatButton* btnMemberChoose;
    QLabel* lblPrivate;
    FlatButton* btnAuthority;
    QLabel* lblForbidden;
    KeyEquiTextView* txtMsg;
    FlatButton* btnSend;
    FlatButton* btnSendType;
    QScrollArea* tableView;

    bool shouldScroll = false;
    std::vector<std::shared_ptr<Participants>> members;
    std::vector<panels::Recipient> membersNameList;
    QString sendTo;
    bool isHost = false;
    bool isRefresh = true;
    int curCount = 0;
    ChatAuthority chat_authority = ChatAuthority::freedom;

    std::function<void(const QString& content, const QString& type, const QString& toNumber,
                       const QString& toNickName)>
        sendMsgCallback;
    std::function<void(ChatAuthority)> changeAuthorityCallback;
    std::function<void()> loadChatLogCallback;
    // Replaces the standard toast (tests).
    PanelToast toast = showPanelToast;
    // Opens a checked chat link; the desktop's browser unless replaced.
    std::function<void(const QUrl&)> openLink;

    const std::vector<panels::MessageItem>& msgList() const { return msgList_; }
    const QString& defaultSel() const { return defaultSel_; }
    void setDefaultSel(const QString& number);

    void reloadMessages(const std::vector<panels::MessageItem>& list);
    void updateMembers(const std::vector<std::shared_ptr<Participants>>& list, const QString& sendTo,
                       ChatAuthority authority);
    void updateRecipients(const QString& selected);
    void setForbidden(bool forbidden);
    std::unique_ptr<Menu> makeAuthorityMenu();
    std::unique_ptr<Menu> makeQuickMenu();
    void showMemberPanel();
    void localizeTexts();

    // Sends the typed text; from the shortcut a missing callback still consumes the key.
    void sendTyped(bool fromButton);
    // A Return (or Control-Return when `control`) in the input: true when consumed.
    bool doCommand(bool control);
    // The part of `inserted` that fits in the input in place of its selection.
    QString fittingInsertion(const QString& inserted) const;

    Menu* authorityMenu() const { return authorityMenu_.get(); }
    Menu* quickMenu() const { return quickMenu_.get(); }
    ChatMemberListController* memberVC() const;
    QWidget* popover() const { return popover_; }
    ChatMsgCellView* cellAt(int row) const;
    int rowHeight(int row) const;
    // The rows inside the visible part of the list: first and count.
    std::pair<int, int> visibleRows() const;
    void scrollRowToVisible(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindEvent();
    void reloadTable();
    void layoutRows();
    void layoutRowsAt(int width);
    void listScrolled();
    void releasePicker(bool close);
    void updateSendButton();

    std::vector<panels::MessageItem> msgList_;
    std::vector<ChatMsgCellView*> cells_;
    std::vector<int> rowTops_;
    bool layingOut_ = false;
    QWidget* rows_;
    QString defaultSel_ = QStringLiteral("0");
    QString lastText_;
    std::unique_ptr<Menu> authorityMenu_;
    std::unique_ptr<Menu> quickMenu_;
    QPointer<ChatMemberListController> memberVC_;
    QPointer<QWidget> popover_;
    rt::TimerHandle followUp_;
};
