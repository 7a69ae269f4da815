/*
 * Shows up to two pages, chat and members, in one stacked area under a header of tabs.
 * currentPage, chatVC and memberVC hold the state, and showCurrentPage() derives tabs, widths and
 * buttons from them. A page leaves by being closed or by being separated into its own window; both
 * end in dropPage(), which forgets the page and either leaves it to its new parent or releases it.
 * When the last page goes, closeWindow() closes the surrounding window through the owner's
 * callbacks if they are set. Texts and both menus are rebuilt on a language change.
 */
#include "meeting_panels/BaseContainerController.h"

#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "kit/Window.h"
#include "l10n/Localizer.h"
#include "meeting_panels/ChatController.h"
#include "meeting_panels/MeetingMemberController.h"
#include "meeting_panels/PanelImages.h"
#include "meeting_panels/PanelWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr int containerHeaderHeight = 40;

// Without autoFillBackground a child widget would not paint its palette's Window colour and the
// parent would show through.
void containerFill(QWidget* w, const QColor& colour)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
}

FlatButton* containerIconButton(QWidget* parent, const QString& image)
{
    auto* b = new FlatButton(parent);
    b->setButtonColor(Qt::transparent);
    b->setActiveButtonColor(QColor(0xe5, 0xe5, 0xe5));
    b->setImage(panelImage(image, QSize(16, 16)));
    b->setFixedSize(24, 24);
    return b;
}

// A tab: its title, a click area over the whole tab, operations and close buttons.
QWidget* containerTab(QWidget* parent, QLabel*& title, FlatButton*& swt, FlatButton*& opr, FlatButton*& close)
{
    auto* tab = new QWidget(parent);
    auto* row = new QHBoxLayout(tab);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(2);
    title = new QLabel(tab);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 13));
    // A click on the title is a click on the tab.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays out of the row layout; eventFilter() stretches it over the tab whenever the tab is
    // resized.
    swt = new FlatButton(tab);
    swt->setButtonColor(Qt::transparent);
    swt->setActiveButtonColor(Qt::transparent);
    opr = containerIconButton(tab, QStringLiteral("icon_tool_opr"));
    close = containerIconButton(tab, QStringLiteral("icon_panel_close"));
    row->addWidget(title, 1);
    row->addWidget(opr);
    row->addWidget(close);
    return tab;
}

} // namespace

BaseContainerController::BaseContainerController(QWidget* parent)
    : QWidget(parent)
{
    containerFill(this, QColor(0xee, 0xee, 0xee));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(containerHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    // containerTab() fills the label and button members through its reference parameters, so both
    // calls must come before bindControls() and localizeTexts(), which use them.
    chatTabView = containerTab(header, lblChat, btnChatSwt, btnChatOpr, btnCloseChat);
    memberTabView = containerTab(header, lblMember, btnMemberSwt, btnMemberOpr, btnCloseMember);
    headerRow->addWidget(chatTabView);
    headerRow->addWidget(memberTabView);
    headerRow->addStretch(1);
    btnOpr = containerIconButton(header, QStringLiteral("icon_tool_opr"));
    headerRow->addWidget(btnOpr);
    headerRow->addSpacing(6);
    layout->addWidget(header);
    contentView = new QWidget(this);
    stack_ = new QStackedLayout(contentView);
    stack_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contentView, 1);
    for (QWidget* tab : {chatTabView, memberTabView})
        containerFill(tab, QColor(0xf8, 0xf8, 0xf8));
    bindControls();
    localizeTexts();
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this,
            &BaseContainerController::localizeTexts);
}

BaseContainerController::~BaseContainerController() = default;

void BaseContainerController::bindControls()
{
    // The switch buttons lie over their tabs, under the tab's other buttons.
    for (auto [tab, swt] : {std::pair{chatTabView, btnChatSwt}, std::pair{memberTabView, btnMemberSwt}}) {
        // Puts the button at the bottom of its siblings; otherwise it would cover the options and
        // close buttons and take their clicks.
        swt->lower();
        tab->installEventFilter(this);
        // The structured binding is copied into s by an init-capture, because C++17 does not let a
        // lambda capture it by name.
        connect(swt, &QAbstractButton::clicked, this, [this, s = swt] {
            switchTo(s == btnChatSwt ? CurrentPage::chat : CurrentPage::member);
        });
    }
    connect(btnCloseChat, &QAbstractButton::clicked, this, &BaseContainerController::closeChatPage);
    connect(btnCloseMember, &QAbstractButton::clicked, this, &BaseContainerController::closeMemberPage);
    for (FlatButton* b : {btnChatOpr, btnMemberOpr})
        connect(b, &QAbstractButton::clicked, this, [this, b] {
            // The menu is looked up at the click, not captured, since localizeTexts() replaces it
            // with a new object.
            if (seperateMenu_)
                seperateMenu_->show(b, nullptr, true);
        });
    connect(btnOpr, &QAbstractButton::clicked, this, [this] {
        if (toolMenu_)
            toolMenu_->show(btnOpr, nullptr, true);
    });
}

// Does nothing for the page already current. Code that changes which pages exist therefore sets
// currentPage and calls showCurrentPage() itself.
void BaseContainerController::switchTo(CurrentPage page)
{
    if (currentPage == page)
        return;
    currentPage = page;
    showCurrentPage();
}

// Gives null for CurrentPage::all and for a page that is not set or has been destroyed, as the
// members are QPointers.
QWidget* BaseContainerController::pageView(CurrentPage page) const
{
    if (page == CurrentPage::chat)
        return chatVC;
    if (page == CurrentPage::member)
        return memberVC;
    return nullptr;
}

// Brings the header and the stack in line with currentPage. With two pages each tab is 165 wide;
// with one, its tab takes 330 and the other is hidden. CurrentPage::all names no single page and
// changes nothing.
void BaseContainerController::showCurrentPage()
{
    if (currentPage == CurrentPage::all)
        return;
    const bool chat = currentPage == CurrentPage::chat;
    QWidget* shownTab = chat ? chatTabView : memberTabView;
    QWidget* otherTab = chat ? memberTabView : chatTabView;
    containerFill(shownTab, Qt::white);
    containerFill(otherTab, QColor(0xf8, 0xf8, 0xf8));
    // Without a view for the current page, the stack and the options and close buttons stay as
    // they were; only the tabs are updated.
    if (QWidget* view = pageView(currentPage)) {
        // A page enters the stack when it is first shown, and that makes contentView its parent,
        // which dropPage() later tests.
        if (stack_->indexOf(view) < 0)
            stack_->addWidget(view);
        stack_->setCurrentWidget(view);
        view->show();
        btnChatOpr->setVisible(chat);
        btnCloseChat->setVisible(chat);
        btnMemberOpr->setVisible(!chat);
        btnCloseMember->setVisible(!chat);
    }
    shownTab->show();
    const bool otherExists = pageView(chat ? CurrentPage::member : CurrentPage::chat) != nullptr;
    if (otherExists) {
        chatTabView->setFixedWidth(tabWidth);
        memberTabView->setFixedWidth(tabWidth);
        chatTabView->show();
        memberTabView->show();
    } else {
        shownTab->setFixedWidth(2 * tabWidth);
        otherTab->hide();
    }
}

bool BaseContainerController::eventFilter(QObject* watched, QEvent* event)
{
    // Keeps each tab's click area the size of its tab.
    if (event->type() == QEvent::Resize) {
        if (watched == chatTabView)
            btnChatSwt->setGeometry(chatTabView->rect());
        else if (watched == memberTabView)
            btnMemberSwt->setGeometry(memberTabView->rect());
    }
    return QWidget::eventFilter(watched, event);
}

// Takes a page out of the container. The member is cleared first, so pageView() already reports
// the page as gone to whatever runs during the release.
void BaseContainerController::dropPage(CurrentPage page)
{
    QWidget* view = pageView(page);
    if (page == CurrentPage::chat)
        chatVC = nullptr;
    else if (page == CurrentPage::member)
        memberVC = nullptr;
    if (!view)
        return;
    // Removing a widget from a layout leaves its parent unchanged, so the parent test below still
    // tells a page of ours from one the owner has taken.
    if (stack_->indexOf(view) >= 0)
        stack_->removeWidget(view);
    // A page the owner moved into a window of its own is no longer ours.
    if (view->parentWidget() && view->parentWidget() != contentView)
        return;
    view->hide();
    // From here no parent will delete the page: pageReleased takes it over, or deleteLater()
    // disposes of it once control is back in the event loop.
    view->setParent(nullptr);
    if (pageReleased)
        pageReleased(page, view);
    else
        view->deleteLater();
}

// Tries the owner's callback first, then the PanelWindow around the container, then a plain close
// of another kind of window. A container that is itself the top-level window is not closed without
// a callback. The two branches differ in whether the window's side may object.
void BaseContainerController::closeWindow(bool silently)
{
    auto* panelWindow = qobject_cast<PanelWindow*>(window());
    if (silently) {
        if (closeWindowSilently)
            closeWindowSilently();
        else if (panelWindow)
            panelWindow->closeSilently();
        else if (window() != this)
            window()->close();
    } else {
        if (requestWindowClose)
            requestWindowClose();
        else if (panelWindow)
            panelWindow->requestClose();
        else if (window() != this)
            window()->close();
    }
}

// Closing the only page asks to close the whole window and keeps the page in place, since the
// request may be refused.
void BaseContainerController::closeChatPage()
{
    if (!memberVC) {
        closeWindow(false);
        return;
    }
    currentPage = CurrentPage::member;
    showCurrentPage();
    // showCurrentPage() ran while chatVC was still set, so it laid out two tabs of 165; these two
    // lines correct that to a single tab of 330.
    memberTabView->setFixedWidth(2 * tabWidth);
    chatTabView->hide();
    dropPage(CurrentPage::chat);
}

void BaseContainerController::closeMemberPage()
{
    if (!chatVC) {
        closeWindow(false);
        return;
    }
    currentPage = CurrentPage::chat;
    showCurrentPage();
    chatTabView->setFixedWidth(2 * tabWidth);
    memberTabView->hide();
    dropPage(CurrentPage::member);
    // Runs after dropPage() has cleared memberVC, so the hidden tab falls back to the title
    // without a count.
    updateMemberTitle();
}

void BaseContainerController::separateCurrentPage()
{
    // Kept in a local because the callback may lead to a change of currentPage.
    const CurrentPage page = currentPage;
    if (seperateWindowCallback)
        seperateWindowCallback(page);
    if (page == CurrentPage::all)
        return;
    // The owner has had its chance to move the page in the callback. If it did, the page has a
    // foreign parent and dropPage() only forgets it; if not, the page is released like a closed
    // one.
    dropPage(page);
    const CurrentPage other = page == CurrentPage::member ? CurrentPage::chat : CurrentPage::member;
    if (pageView(other)) {
        currentPage = other;
        showCurrentPage();
        if (page == CurrentPage::member)
            updateMemberTitle();
    } else {
        // No page is left, so the window closes without asking. A container embedded in another
        // window is hidden as well.
        closeWindow(true);
        if (window() != this)
            hide();
    }
}

// Closes the window first, then lets the owner take both pages, and drops them last; a page the
// owner did not take is released by dropPage().
void BaseContainerController::separateAllPages()
{
    closeWindow(true);
    if (window() != this)
        hide();
    if (seperateWindowCallback)
        seperateWindowCallback(CurrentPage::all);
    dropPage(CurrentPage::chat);
    dropPage(CurrentPage::member);
}

void BaseContainerController::updateMemberTitle()
{
    // The count is put into the localized text's place marker and is as current as the last call;
    // a change in the member list needs a new call.
    if (memberVC)
        lblMember->setText(l10n::text(QStringLiteral("member_title")).arg(memberVC->model().members().size()));
    else
        lblMember->setText(l10n::text(QStringLiteral("member")));
    btnMemberSwt->setAccessibleName(lblMember->text());
}

std::unique_ptr<Menu> BaseContainerController::makeSeperateMenu()
{
    auto config = std::make_shared<CommonMenuConfig>();
    config->setContentWidth(120);
    config->setMenuItemHeight(32);
    // The action holds a QPointer, so choosing the entry after the container is gone does nothing.
    QPointer<BaseContainerController> self(this);
    std::vector<MenuItem> items;
    items.emplace_back(l10n::text(QStringLiteral("seperate_window")), QString(), std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, nullptr, true, false, QString(), [self](const QUuid&) {
                           if (self)
                               self->separateCurrentPage();
                       });
    return std::make_unique<Menu>(std::nullopt, items, std::nullopt, config);
}

std::unique_ptr<Menu> BaseContainerController::makeToolMenu()
{
    auto config = std::make_shared<CommonMenuConfig>();
    config->setContentWidth(120);
    config->setMenuItemHeight(32);
    QPointer<BaseContainerController> self(this);
    std::vector<MenuItem> items;
    items.emplace_back(l10n::text(QStringLiteral("seperate_all_window")), QString(), std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, nullptr, true, false, QString(), [self](const QUuid&) {
                           if (self)
                               self->separateAllPages();
                       });
    // Takes the asking path, so a refused close leaves both pages where they are.
    items.emplace_back(l10n::text(QStringLiteral("close_all_window")), QString(), std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, nullptr, true, false, QString(), [self](const QUuid&) {
                           if (self)
                               self->closeWindow(false);
                       });
    return std::make_unique<Menu>(std::nullopt, items, std::nullopt, config);
}

void BaseContainerController::localizeTexts()
{
    lblChat->setText(l10n::text(QStringLiteral("chat")));
    btnChatSwt->setAccessibleName(lblChat->text());
    updateMemberTitle();
    const auto name = [](FlatButton* b, const char* key) { b->setAccessibleName(l10n::text(QString::fromLatin1(key))); };
    name(btnChatOpr, "chat_options");
    name(btnMemberOpr, "member_options");
    name(btnCloseChat, "close_chat");
    name(btnCloseMember, "close_member_list");
    name(btnOpr, "panel_options");
    // Menu entries carry the text they were built with, so both menus are made anew. An open one
    // is dismissed first, because the assignment below destroys it. On the first call, from the
    // constructor, both are still null.
    if (seperateMenu_)
        seperateMenu_->dismiss(false, false);
    if (toolMenu_)
        toolMenu_->dismiss(false, false);
    seperateMenu_ = makeSeperateMenu();
    toolMenu_ = makeToolMenu();
}
