/*
 * Runs the chat panel: a scrolled list of message cells, a line for choosing the recipient, and an
 * input whose text goes out through sendMsgCallback. reloadMessages() takes the full list, reuses
 * the cells and decides where to scroll; reaching the top asks for older messages through
 * loadChatLogCallback. updateMembers() feeds updateRecipients(), which works out who may be
 * written to and either sets the selection or hides the input. msgList_, cells_ and rowTops_
 * describe the same rows by index and must stay equally long once a reload is done.
 */
#include "meeting_panels/ChatController.h"

#include "core/Settings.h"
#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/KeyEquiTextView.h"
#include "kit/KitFonts.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "kit/Window.h"
#include "l10n/Localizer.h"
#include "meeting_panels/ChatMemberListController.h"
#include "meeting_panels/ChatMsgCellView.h"
#include "meeting_panels/PanelImages.h"
#include "signalling/models/Participants.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor chatSendBlue(0x01, 0x7a, 0xff);
const QColor chatSendGrey(0x98, 0x98, 0x98);

QFont chatPanelFont()
{
    return kitFont(QStringLiteral("PingFangSC-Regular"), 12);
}

void chatPanelBackground(QWidget* w, const QColor& colour)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
}

// Plain text keeps a nickname that contains markup from being rendered as rich text in the
// recipient label.
QLabel* chatPanelLabel(QWidget* parent, const QColor& colour)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(chatPanelFont());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

FlatButton* chatPanelIconButton(QWidget* parent, const QString& image)
{
    auto* b = new FlatButton(parent);
    b->setButtonColor(Qt::white);
    b->setActiveButtonColor(QColor(0xee, 0xee, 0xee));
    b->setImage(panelImage(image, QSize(16, 16)));
    b->setFixedSize(24, 24);
    return b;
}

// The message input: Return and Control-Return go to the panel first, and
// every insertion asks the panel's length rule.
class ChatInputView final : public KeyEquiTextView {
public:
    ChatInputView(ChatController* panel, QWidget* parent) : KeyEquiTextView(parent), panel_(panel) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Enter on the number pad carries the keypad modifier; without masking it out, that
            // key would match neither case below.
            const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
            if (mods == Qt::NoModifier || mods == Qt::ControlModifier) {
                event->accept();
                // doCommand() returns true when this key combination is the one that sends.
                // Otherwise it makes a line break, provided the length rule leaves room for one
                // more character.
                if (panel_ && panel_->doCommand(mods == Qt::ControlModifier))
                    return;
                if (!panel_ || !panel_->fittingInsertion(QStringLiteral("\n")).isEmpty())
                    insertPlainText(QStringLiteral("\n"));
                return;
            }
        }
        const QString text = event->text();
        // Only fully printable text counts as typing. Backspace, arrows and the like have empty or
        // control text and go straight to the base class, as do Control shortcuts.
        const bool inserts = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
        if (inserts && !(event->modifiers() & Qt::ControlModifier) && panel_) {
            const QString fitting = panel_->fittingInsertion(text);
            // Text that fits whole takes the normal path below; only when the rule shortens it is
            // the remaining part inserted here, and nothing at all when no room is left.
            if (fitting != text) {
                event->accept();
                if (!fitting.isEmpty())
                    insertPlainText(fitting);
                return;
            }
        }
        KeyEquiTextView::keyPressEvent(event);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        if (panel_ && source && source->hasText()) {
            const QString text = source->text();
            const QString fitting = panel_->fittingInsertion(text);
            // An unchanged paste is left to the base class. A shortened one goes in as plain text,
            // and the original data must not reach the base class as well.
            if (fitting != text) {
                if (!fitting.isEmpty())
                    insertPlainText(fitting);
                return;
            }
        }
        KeyEquiTextView::insertFromMimeData(source);
    }
    void inputMethodEvent(QInputMethodEvent* event) override
    {
        const QString commit = event->commitString();
        if (panel_ && !commit.isEmpty()) {
            const QString fitting = panel_->fittingInsertion(commit);
            if (fitting != commit) {
                // A commit that is too long is replaced by a copy of the event with the shortened
                // text. Preedit, attributes and replacement range are carried over so that the
                // composition goes on unharmed.
                QInputMethodEvent cut(event->preeditString(), event->attributes());
                cut.setCommitString(fitting, event->replacementStart(), event->replacementLength());
                KeyEquiTextView::inputMethodEvent(&cut);
                // The base class has seen only the copy, so the original event is accepted here.
                event->accept();
                return;
            }
        }
        KeyEquiTextView::inputMethodEvent(event);
    }

private:
    // A QPointer, because the input is a child widget and can still get events while the panel is
    // being torn down.
    QPointer<ChatController> panel_;
};

} // namespace

// Builds the panel from top to bottom: list, recipient line, separator, input. openLink starts out
// as the desktop's own handler and can be replaced by the owner.
ChatController::ChatController(QWidget* parent)
    : QWidget(parent)
    , openLink([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    chatPanelBackground(this, QColor(0xf8, 0xf8, 0xf8));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tableView = new QScrollArea(this);
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area must not size the content itself; layoutRowsAt() sets the size of rows_ from
    // the row heights.
    tableView->setWidgetResizable(false);
    chatPanelBackground(tableView->viewport(), QColor(0xf8, 0xf8, 0xf8));
    rows_ = new QWidget;
    chatPanelBackground(rows_, QColor(0xf8, 0xf8, 0xf8));
    tableView->setWidget(rows_);
    // The viewport can change its width without the panel being resized, when the scroll bar comes
    // or goes; eventFilter() catches that.
    tableView->viewport()->installEventFilter(this);
    layout->addWidget(tableView, 1);

    toolView = new QWidget(this);
    chatPanelBackground(toolView, Qt::white);
    toolView->setFixedHeight(34);
    auto* tools = new QHBoxLayout(toolView);
    tools->setContentsMargins(10, 0, 8, 0);
    tools->setSpacing(4);
    lblSendTitle = chatPanelLabel(toolView, QColor(0x3b, 0x3b, 0x3b));
    lblSendTo = chatPanelLabel(toolView, chatSendBlue);
    lblSendTo->setCursor(Qt::PointingHandCursor);
    lblSendTo->installEventFilter(this);
    btnMemberChoose = chatPanelIconButton(toolView, QStringLiteral("icon_drapdow_black"));
    lblPrivate = chatPanelLabel(toolView, QColor(0xfb, 0x86, 0x00));
    btnAuthority = chatPanelIconButton(toolView, QStringLiteral("icon_chat_authority"));
    tools->addWidget(lblSendTitle);
    tools->addWidget(lblSendTo);
    tools->addWidget(btnMemberChoose);
    tools->addWidget(lblPrivate);
    tools->addStretch(1);
    tools->addWidget(btnAuthority);
    layout->addWidget(toolView);

    line = new QFrame(this);
    line->setFixedHeight(1);
    line->setFrameShape(QFrame::NoFrame);
    chatPanelBackground(line, QColor(0xe5, 0xe5, 0xe5));
    layout->addWidget(line);

    bottomView = new QWidget(this);
    chatPanelBackground(bottomView, Qt::white);
    bottomView->setFixedHeight(110);
    auto* bottom = new QVBoxLayout(bottomView);
    bottom->setContentsMargins(6, 4, 8, 8);
    bottom->setSpacing(4);
    txtMsg = new ChatInputView(this, bottomView);
    txtMsg->setFrameShape(QFrame::NoFrame);
    txtMsg->setFont(chatPanelFont());
    QPalette inputPal = txtMsg->palette();
    inputPal.setColor(QPalette::PlaceholderText, QColor(0x3b, 0x3b, 0x3b));
    inputPal.setColor(QPalette::Base, Qt::white);
    inputPal.setColor(QPalette::Text, Qt::black);
    txtMsg->setPalette(inputPal);
    bottom->addWidget(txtMsg, 1);
    auto* sendRow = new QHBoxLayout;
    sendRow->setSpacing(2);
    sendRow->addStretch(1);
    btnSend = new FlatButton(bottomView);
    btnSend->setButtonColor(Qt::white);
    btnSend->setActiveButtonColor(QColor(0xee, 0xee, 0xee));
    btnSend->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 13));
    btnSend->setFixedSize(52, 26);
    btnSendType = chatPanelIconButton(bottomView, QStringLiteral("icon_drapdow_black"));
    sendRow->addWidget(btnSend);
    sendRow->addWidget(btnSendType);
    bottom->addLayout(sendRow);
    lblForbidden = chatPanelLabel(bottomView, QColor(0x9c, 0x9c, 0x9c));
    lblForbidden->setAlignment(Qt::AlignCenter);
    lblForbidden->hide();
    bottom->addWidget(lblForbidden);
    layout->addWidget(bottomView);

    btnAuthority->hide();
    lblPrivate->setHidden(defaultSel_ == QLatin1String("0"));
    // Needs the widgets above to exist, as it connects them and reads the input's text for the
    // first state of the send button.
    bindEvent();
    quickMenu_ = makeQuickMenu();
    localizeTexts();
}

ChatController::~ChatController()
{
    releasePicker(true);
}

void ChatController::bindEvent()
{
    connect(btnSend, &QAbstractButton::clicked, this, [this] { sendTyped(true); });
    // textChanged may also come when only formatting has changed; comparing with lastText_ leaves
    // the button alone in that case.
    connect(txtMsg, &QPlainTextEdit::textChanged, this, [this] {
        if (txtMsg->toPlainText() != lastText_)
            updateSendButton();
    });
    updateSendButton();
    // The menu pointers are read at the click, so a menu replaced later is the one that opens.
    connect(btnSendType, &QAbstractButton::clicked, this, [this] {
        if (quickMenu_)
            quickMenu_->show(btnSendType, nullptr, true);
    });
    connect(btnAuthority, &QAbstractButton::clicked, this, [this] {
        if (authorityMenu_)
            authorityMenu_->show(btnAuthority, nullptr, true);
    });
    connect(btnMemberChoose, &QAbstractButton::clicked, this, &ChatController::showMemberPanel);
    connect(tableView->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatController::listScrolled);
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, &ChatController::localizeTexts);
}

// Text of nothing but white space, such as two blanks, trims to empty and leaves the button grey
// and disabled. lastText_ keeps the untrimmed text for the comparison in bindEvent().
void ChatController::updateSendButton()
{
    lastText_ = txtMsg->toPlainText();
    const bool enabled = !lastText_.trimmed().isEmpty();
    btnSend->setEnabled(enabled);
    btnSend->setTextColor(enabled ? chatSendBlue : chatSendGrey);
    btnSend->setActiveTextColor(enabled ? chatSendBlue : chatSendGrey);
}

void ChatController::localizeTexts()
{
    lblForbidden->setText(l10n::text(QStringLiteral("forbidden")));
    lblSendTitle->setText(l10n::text(QStringLiteral("send_to")));
    btnSend->setTitle(l10n::text(QStringLiteral("send_title")));
    lblPrivate->setText(l10n::text(QStringLiteral("private")));
    txtMsg->setPlaceholderText(l10n::text(QStringLiteral("input_placeholder1")));
    // Qt repaints the hint only when it comes or goes, not when it changes.
    txtMsg->viewport()->update();
    txtMsg->setAccessibleName(txtMsg->placeholderText());
    btnMemberChoose->setAccessibleName(l10n::text(QStringLiteral("choose_recipient")));
    btnSendType->setAccessibleName(l10n::text(QStringLiteral("send_shortcut_menu")));
    btnAuthority->setAccessibleName(l10n::text(QStringLiteral("chat_authority")));
    // "Everyone" among the recipients and on the line, in the new language.
    if (!members.empty())
        updateRecipients(defaultSel_);
}

// --- Messages ---

ChatMsgCellView* ChatController::cellAt(int row) const
{
    return row >= 0 && row < int(cells_.size()) ? cells_[size_t(row)] : nullptr;
}

// The caller must pass a valid index into msgList_; there is no range check. Only messages of type
// "text" are measured, others give 0 as text height to chatRowHeight().
int ChatController::rowHeight(int row) const
{
    const auto& m = msgList_[size_t(row)];
    // Measured at the width the row's text is drawn at.
    const int w = ChatMsgCellView::contentWidth(tableView->viewport()->width());
    const double text = m.type == QLatin1String("text") ? ChatMsgCellView::measureText(m.content, w) : 0;
    return panels::chatRowHeight(m, text);
}

// Matches the cells to msgList_ by index: going from 5 messages to 3 deletes the last two cells,
// going from 3 to 5 adds two. Existing cells are reused.
void ChatController::reloadTable()
{
    while (cells_.size() > msgList_.size()) {
        delete cells_.back();
        cells_.pop_back();
    }
    for (size_t row = 0; row < msgList_.size(); ++row) {
        if (row == cells_.size()) {
            auto* cell = new ChatMsgCellView(rows_);
            // The cell calls through the panel at the click, so replacing openLink also takes
            // effect for cells that exist already.
            cell->openLink = [this](const QUrl& url) {
                if (openLink)
                    openLink(url);
            };
            // A widget added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            cell->show();
            cells_.push_back(cell);
        }
        // Every cell is filled again, because older messages put in front move the others to new
        // indices.
        cells_[row]->configure(msgList_[row]);
    }
    layoutRows();
}

void ChatController::layoutRows()
{
    // Rows of the new height may show or hide the scroll bar, which changes
    // the width again: the rows follow once more.
    if (layingOut_)
        return;
    // Resizing the rows can resize the viewport, and eventFilter() would then call layoutRows()
    // again from inside this one.
    layingOut_ = true;
    int w = -1;
    // The initial -1 makes the first pass run. If the rows then bring up a scroll bar and the
    // viewport shrinks from 300 to 285, a second pass lays out at 285 and the loop ends. The limit
    // of three stops it when the bar keeps appearing and vanishing.
    for (int pass = 0; pass < 3 && w != tableView->viewport()->width(); ++pass)
        layoutRowsAt(w = tableView->viewport()->width());
    layingOut_ = false;
}

// Stacks the rows and records where each one starts: heights 40, 60 and 50 give tops 0, 40 and 100
// and a content height of 150. It needs a cell for each message, which reloadTable() provides.
void ChatController::layoutRowsAt(int w)
{
    rowTops_.assign(msgList_.size(), 0);
    int y = 0;
    for (size_t row = 0; row < msgList_.size(); ++row) {
        rowTops_[row] = y;
        const int h = rowHeight(int(row));
        cells_[row]->setGeometry(0, y, w, h);
        y += h;
    }
    rows_->resize(w, y);
}

void ChatController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!msgList_.empty())
        layoutRows();
}

// Returns the first visible row and the number of visible rows; partly visible ones count. With
// tops 0, 40 and 100, a total height of 150, a viewport of 80 and the bar at 50, the range is 50
// to 130 and the result is {1, 2}. When no row is visible it is {0, 0}.
std::pair<int, int> ChatController::visibleRows() const
{
    const int top = tableView->verticalScrollBar()->value();
    const int bottom = top + tableView->viewport()->height();
    int first = -1, count = 0;
    for (size_t row = 0; row < rowTops_.size(); ++row) {
        const int rowTop = rowTops_[row];
        const int rowBottom = rowTop + cells_[row]->height();
        if (rowBottom > top && rowTop < bottom) {
            if (first < 0)
                first = int(row);
            ++count;
        }
    }
    return {std::max(first, 0), count};
}

// Scrolls as little as possible: a row above the view is brought to its top edge, one below to its
// bottom edge. A row ending at 150 in a viewport of 80 sets the bar to 70, and a row fully in view
// moves nothing. Rows out of range are ignored.
void ChatController::scrollRowToVisible(int row)
{
    if (row < 0 || row >= int(rowTops_.size()))
        return;
    QScrollBar* bar = tableView->verticalScrollBar();
    const int top = rowTops_[size_t(row)];
    const int bottom = top + cells_[size_t(row)]->height();
    const int vh = tableView->viewport()->height();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + vh)
        bar->setValue(bottom - vh);
}

void ChatController::reloadMessages(const std::vector<panels::MessageItem>& list)
{
    // A list of equal length counts as unchanged and is not taken over, even if a message in it
    // differs. isRefresh is cleared all the same, so that a history request that brought nothing
    // does not block the next one.
    if (list.size() == msgList_.size()) {
        isRefresh = false;
        return;
    }
    // Has to be read before msgList_ is replaced, as it describes the old rows. Having the last
    // row in view, for instance first 7 and length 3 of 10, means the list follows new messages.
    // An empty list gives 0 + 0 == 0, so the first filling also scrolls to its end.
    const auto [first, length] = visibleRows();
    if (first + length == int(msgList_.size()))
        shouldScroll = true;
    msgList_ = list;
    reloadTable();
    const int count = int(list.size());
    // After loading older messages the view should stay near where the user was, so the row is
    // computed from the new length and curCount, and the list does not jump to its end.
    if (isRefresh) {
        if (const auto row = panels::historyScrollRow(count, curCount))
            scrollRowToVisible(*row);
    } else if (shouldScroll) {
        scrollRowToVisible(count - 1);
        QPointer<ChatController> self(this);
        // Scrolls a second time shortly afterwards, in case the layout has changed since. If the
        // list has become shorter in the meantime, the row may be gone and nothing is done.
        followUp_ = rt::after(rt::Millis(100), this, [self, count] {
            if (self && int(self->msgList_.size()) >= count)
                self->scrollRowToVisible(count - 1);
        });
    }
    // Cleared last: the scrolling above moves the bar and so calls listScrolled(), which a set
    // isRefresh keeps from starting another request.
    isRefresh = false;
    shouldScroll = false;
}

// Asks for older messages once the first row comes into view. isRefresh lets one request run at a
// time and is released by the next reloadMessages().
void ChatController::listScrolled()
{
    if (visibleRows().first != 0 || isRefresh)
        return;
    isRefresh = true;
    // The number of rows not in view: with 30 messages and 6 visible it is 24. reloadMessages()
    // needs it to find the row to scroll to.
    curCount = int(msgList_.size()) - visibleRows().second;
    if (loadChatLogCallback)
        loadChatLogCallback();
}

// --- Sending ---

void ChatController::sendTyped(bool fromButton)
{
    // The two ways of sending differ without a callback: the button does nothing at all, while the
    // key still gets the hint about empty content.
    if (fromButton && !sendMsgCallback)
        return;
    const QString content = txtMsg->toPlainText();
    if (content.trimmed().isEmpty()) {
        if (toast)
            toast(this, QStringLiteral("empty_content"));
        return;
    }
    if (!sendMsgCallback)
        return;
    // Both stay empty for a message to everyone, which is selection "0" or none, and also when the
    // selected number is no longer in the list.
    QString toNumber, toNickName;
    if (!defaultSel_.isEmpty() && defaultSel_ != QLatin1String("0")) {
        const auto it = std::find_if(membersNameList.begin(), membersNameList.end(),
                                     [&](const panels::Recipient& r) { return r.first == defaultSel_; });
        if (it != membersNameList.end()) {
            toNumber = it->first;
            toNickName = it->second;
        }
    }
    // The text goes out as typed; trimming only served to test for emptiness.
    sendMsgCallback(content, QStringLiteral("text"), toNumber, toNickName);
    btnSend->setEnabled(false);
    btnSend->setTextColor(chatSendGrey);
    txtMsg->clear();
}

// Returns true when the key was used up as the send key, even if nothing was sent because the
// input was empty; the caller then adds no line break. The setting is read at each key press, so a
// choice in the quick menu works at once.
bool ChatController::doCommand(bool control)
{
    if (panels::sendKeyAction(control, int(Settings::quickSend())) != panels::SendKeyResult::send)
        return false;
    sendTyped(false);
    return true;
}

QString ChatController::fittingInsertion(const QString& inserted) const
{
    QString kept = txtMsg->toPlainText();
    const QTextCursor cursor = txtMsg->textCursor();
    // An insertion replaces the selection, so the selected characters must not count towards the
    // length: with "ell" selected in "hello", from 1 to 4, the text that stays is "ho".
    kept.remove(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
    return panels::chatFittingInsertion(kept, inserted);
}

// --- Recipients and permission ---

void ChatController::setDefaultSel(const QString& number)
{
    // The number is stored even when it is not in the list; the label and the private mark then
    // keep their previous state.
    defaultSel_ = number;
    const auto it = std::find_if(membersNameList.begin(), membersNameList.end(),
                                 [&](const panels::Recipient& r) { return r.first == number; });
    if (it == membersNameList.end())
        return;
    lblSendTo->setText(it->second);
    // "0" stands for everyone, so the private mark is shown only for a single recipient.
    lblPrivate->setHidden(number == QLatin1String("0"));
}

void ChatController::updateMembers(const std::vector<std::shared_ptr<Participants>>& list, const QString& to,
                                   ChatAuthority authority)
{
    members = list;
    sendTo = to;
    chat_authority = authority;
    // Must follow the assignments above, since updateRecipients() reads members and
    // chat_authority.
    updateRecipients(sendTo);
    if (authorityMenu_)
        authorityMenu_->dismiss(true, false);
    // Built after the new permission is stored, because the check mark is set when the menu is
    // made.
    authorityMenu_ = makeAuthorityMenu();
}

void ChatController::updateRecipients(const QString& selected)
{
    const QString own = Settings::ownNumber().value_or(QString());
    bool foundUser = false;
    // The own role is read from the first entry only, so the list must start with the own member.
    // If someone else is first, foundUser stays false and the host's exemption does not apply.
    if (!members.empty() && members.front() && members.front()->number.value_or(QString()) == own) {
        const QString role = members.front()->idType.value_or(QString());
        isHost = role == QLatin1String("host") || role == QLatin1String("cohost");
        btnAuthority->setHidden(!isHost);
        foundUser = true;
    }
    const bool hostRule = foundUser && isHost;
    if (!hostRule)
        setForbidden(false);
    const auto choice = panels::buildRecipients(members, own, hostRule, chat_authority, selected,
                                                l10n::text(QStringLiteral("all_members")));
    // No result means there is nobody this member may write to: the input gives way to the notice,
    // and an open picker is closed.
    if (!choice) {
        setForbidden(true);
        releasePicker(true);
        return;
    }
    membersNameList = choice->list;
    setDefaultSel(choice->selected);
    if (memberVC_) {
        // defaultSel_ is already set at this point, so the picker's subscriber sees an equal value
        // and returns; in the other order the update would be taken for a choice by the user.
        memberVC_->selNum.accept(defaultSel_);
        memberVC_->list = membersNameList;
        memberVC_->refreshList();
        // A host is not bound by the permission, so the picker is given free chat whatever the
        // meeting allows.
        memberVC_->permission = hostRule ? ChatAuthority::freedom : chat_authority;
        memberVC_->updatePermissionUI();
    }
}

// Swaps the input for the notice or back. The authority button and the private mark have
// conditions of their own and must not simply reappear when the ban ends.
void ChatController::setForbidden(bool f)
{
    lblForbidden->setVisible(f);
    for (QWidget* w : std::initializer_list<QWidget*>{btnSendType, line, btnSend, txtMsg, toolView, lblSendTo,
                                                      lblSendTitle, btnMemberChoose})
        w->setHidden(f);
    btnAuthority->setHidden(f || !isHost);
    lblPrivate->setHidden(defaultSel_ == QLatin1String("0") || f);
}

std::unique_ptr<Menu> ChatController::makeAuthorityMenu()
{
    auto config = std::make_shared<SelectMenuConfig>();
    config->setContentWidth(200);
    config->setMenuItemHeight(32);
    const std::pair<const char*, ChatAuthority> rows[] = {{"free_chat", ChatAuthority::freedom},
                                                          {"publish_only", ChatAuthority::publicOnly},
                                                          {"private_toHost", ChatAuthority::privateToHost},
                                                          {"forbidden", ChatAuthority::forbidden}};
    std::vector<MenuItem> items;
    std::optional<QUuid> selected;
    QPointer<ChatController> self(this);
    for (const auto& [key, value] : rows) {
        // Copied into a local so that the action can keep the value by itself after the loop has
        // ended.
        const ChatAuthority permission = value;
        items.emplace_back(l10n::text(QString::fromLatin1(key)), QString(), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, nullptr, true, false, QString(), [self, permission](const QUuid&) {
                               if (!self)
                                   return;
                               // Stored before updateRecipients(), which works with the new
                               // permission; the owner is told last, when the panel already shows
                               // it.
                               self->chat_authority = permission;
                               self->updateRecipients(self->sendTo);
                               if (self->changeAuthorityCallback)
                                   self->changeAuthorityCallback(permission);
                           });
        if (permission == chat_authority)
            selected = items.back().id();
    }
    return std::make_unique<Menu>(l10n::text(QStringLiteral("chat_authority")), items, selected, config);
}

std::unique_ptr<Menu> ChatController::makeQuickMenu()
{
    const qint64 stored = Settings::quickSend();
    auto config = std::make_shared<SelectMenuConfig>();
    config->setContentWidth(200);
    config->setMenuItemHeight(32);
    std::vector<MenuItem> items;
    // The stored value also serves as the index into items further down, so the order of these
    // rows must match the values 0 and 1.
    const std::pair<const char*, qint64> rows[] = {{"send_enter", 0}, {"send_ctrl_enter", 1}};
    for (const auto& [key, value] : rows) {
        const qint64 v = value;
        items.emplace_back(l10n::text(QString::fromLatin1(key)), QString(), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, nullptr, true, false, QString(),
                           [v](const QUuid&) { Settings::setQuickSend(v); });
    }
    // Only 0 and 1 are ever written; another stored value marks nothing.
    std::optional<QUuid> selected;
    if (stored == 0 || stored == 1)
        selected = items[size_t(stored)].id();
    return std::make_unique<Menu>(std::nullopt, items, selected, config);
}

void ChatController::releasePicker(bool close)
{
    // The members are cleared before close(), so code that runs during the closing finds no
    // picker. deleteLater() is needed because this can be called from the picker's own selection
    // signal.
    QPointer<QWidget> popover = popover_;
    memberVC_ = nullptr;
    popover_ = nullptr;
    if (popover) {
        if (close)
            popover->close();
        popover->deleteLater();
    }
}

void ChatController::showMemberPanel()
{
    // At most one picker exists at a time; the previous one is released before a new one is made.
    releasePicker(false);
    auto* picker = new ChatMemberListController(this);
    picker->setWindowFlags(Qt::Popup);
    picker->setAttribute(Qt::WA_DeleteOnClose, false);
    // The current selection is set before the subscription below, so that it does not arrive there
    // as a new choice.
    picker->selNum.accept(defaultSel_);
    picker->list = membersNameList;
    picker->refreshList();
    picker->isHost = isHost;
    picker->permission = chat_authority;
    picker->updatePermissionUI();
    QPointer<ChatController> self(this);
    QPointer<ChatMemberListController> weakPicker(picker);
    picker->selNum.asObservable().subscribe(picker, [self, weakPicker](const QString& value) {
        // An equal value is not a choice by the user: it comes from updateRecipients() bringing an
        // open picker up to date.
        if (!self || value == self->defaultSel_)
            return;
        self->setDefaultSel(value);
        // Content and type are empty here; the call passes on only the number of the newly chosen
        // recipient, so the receiver has to tell it from a real message.
        if (self->sendMsgCallback)
            self->sendMsgCallback(QString(), QString(), value, QString());
        // Only the picker that is still current is closed; one that has been replaced must not
        // take its successor down.
        if (self->memberVC_ == weakPicker)
            self->releasePicker(true);
    });
    picker->resize(210, panels::pickerHeight(int(membersNameList.size())));
    // A popup is a top-level window and is placed in screen coordinates, here at the lower left
    // corner of the recipient label.
    picker->move(lblSendTo->mapToGlobal(QPoint(0, lblSendTo->height())));
    picker->show();
    memberVC_ = picker;
    popover_ = picker;
}

bool ChatController::eventFilter(QObject* watched, QEvent* event)
{
    // The list's width changed (the panel or its scroll bar): the rows reflow.
    if (watched == tableView->viewport() && event->type() == QEvent::Resize && !msgList_.empty())
        layoutRows();
    if (watched == lblSendTo && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        showMemberPanel();
        // The click is used up here, so the label does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

ChatMemberListController* ChatController::memberVC() const
{
    return memberVC_;
}
