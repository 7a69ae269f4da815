/*
 * Shows the meeting's participants with a search field, a line naming the speakers, and a bar of
 * room commands for hosts and co-hosts. updateMembers() feeds the model, the search text narrows
 * it to dataSource(), and reloadTable() binds one cell to each resulting row. Pointer events on a
 * cell pass through eventFilter() to its row view and on to selectRow(), which moves the highlight
 * and the member card. Cell buttons come back as delegate calls that end in a room command, a
 * callback to the owner or a menu. The highlighted row is kept in selRow_, and stoptrack_ suspends
 * hover handling while a menu is open.
 */
#include "meeting_panels/MeetingMemberController.h"

#include "kit/AlertPresenter.h"
#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "kit/Window.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "meeting_panels/MemberBrefWindow.h"
#include "meeting_panels/MemberRoomPort.h"
#include "meeting_panels/NickNameWindow.h"
#include "meeting_panels/PanelImages.h"
#include "runtime/NotificationCenter.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/RoomRole.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QAction>
#include <QApplication>
#include <algorithm>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// The selection tint is 15 % opaque: 0.15 × 255 + 0.5 = 38.75, cut to an alpha of 38.
const QColor memberListSelColour(0x01, 0x7a, 0xff, int(0.15 * 255 + 0.5));

QString memberListLocalized(const char* key)
{
    return l10n::Localizer::shared().text(QString::fromLatin1(key));
}

// Returns null when any link of the chain is missing. The pointer is borrowed from the room, so
// use it at once and do not keep it.
Room_status* memberListStatus(const std::shared_ptr<XmppJoinRoomItem>& room)
{
    return room && room->roomInfo ? room->roomInfo->room_status.get() : nullptr;
}

FlatButton* memberListBarButton(QWidget* parent, const QString& image)
{
    auto* b = new FlatButton(parent);
    b->setButtonColor(Qt::white);
    b->setActiveButtonColor(QColor(0xcb, 0xcb, 0xcb));
    b->setTextColor(Qt::black);
    b->setActiveTextColor(Qt::black);
    b->setImageTitleLayout(ImageTitleLayout::imageTop);
    b->setImageTitleSpacing(1.0);
    QFont f(QStringLiteral("PingFangSC-Regular"));
    f.setPixelSize(12);
    b->setFont(f);
    b->setImage(panelImage(image, QSize(20, 20)));
    QPointer<FlatButton> button(b);
    // Enter and exit swap the resting colour by hand; press and release are left to the button's
    // active colours.
    b->setupMouseCallback([button](MouseType type, QEvent*) {
        if (!button)
            return;
        if (type == MouseType::exit)
            button->setButtonColor(Qt::white);
        else if (type == MouseType::enter)
            button->setButtonColor(QColor(0xcb, 0xcb, 0xcb));
    });
    return b;
}

} // namespace

// Builds the widgets, then connects them, and calls setupTexts() last because that method writes
// to the labels and buttons and reloads the table. The bottom bar starts with no height and hidden
// buttons until reloadMembers() finds that the user is a host or co-host.
MeetingMemberController::MeetingMemberController(MemberRoomPort& rtc, AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent)
    , rtc_(rtc)
    , alerts_(alerts)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sfSearch = new QLineEdit(this);
    sfSearch->setFixedHeight(30);
    sfSearch->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid #cbcbcb;border-radius:4px;padding:0 6px;}"));
    // The magnifier is a picture in the field, not a button.
    auto* magnifier = new QLabel(sfSearch);
    magnifier->setPixmap(panelImage(QStringLiteral("icon_search"), QSize(16, 16)));
    magnifier->setAttribute(Qt::WA_TransparentForMouseEvents);
    magnifier->setGeometry(8, 7, 16, 16);
    // The magnifier ends at x = 8 + 16 = 24. This margin and the 6 px style padding together start
    // the text at 26 or beyond, clear of the picture.
    sfSearch->setTextMargins(20, 0, 0, 0);
    auto* searchBox = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(10, 10, 10, 4);
    searchLayout->addWidget(sfSearch);
    layout->addWidget(searchBox);
    lblCurSpeaker = new QLabel(this);
    lblCurSpeaker->setTextFormat(Qt::PlainText);
    lblCurSpeaker->setContentsMargins(12, 2, 12, 4);
    QFont speakerFont(QStringLiteral("PingFangSC-Regular"));
    speakerFont.setPixelSize(12);
    lblCurSpeaker->setFont(speakerFont);
    layout->addWidget(lblCurSpeaker);

    items_ = new QStandardItemModel(this);
    tableView = new HomeTableView(this);
    tableView->setModel(items_);
    tableView->header()->hide();
    tableView->setRootIsDecorated(false);
    tableView->setSelectionMode(QAbstractItemView::NoSelection);
    tableView->setFocusPolicy(Qt::NoFocus);
    // The view may then measure one row and assume the rest match, so the items must keep the
    // shared height given in reloadTable().
    tableView->setUniformRowHeights(true);
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(tableView, 1);
    lblNoDataTips = new QLabel(this);
    lblNoDataTips->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblNoDataTips->setContentsMargins(0, 40, 0, 0);
    QFont tipsFont(QStringLiteral("PingFangSC-Regular"));
    tipsFont.setPixelSize(13);
    lblNoDataTips->setFont(tipsFont);
    QPalette tipsPal = lblNoDataTips->palette();
    tipsPal.setColor(QPalette::WindowText, QColor(0x9c, 0x9c, 0x9c));
    lblNoDataTips->setPalette(tipsPal);
    lblNoDataTips->hide();
    // Has the same stretch as the table because the two take turns in one place; refreshTable()
    // shows one or the other.
    layout->addWidget(lblNoDataTips, 1);

    bottomBar = new QWidget(this);
    bottomBar->setFixedHeight(0);
    auto* bar = new QHBoxLayout(bottomBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    btnCloseMic = memberListBarButton(bottomBar, QStringLiteral("icon_mic_closeAll"));
    btnOpenMic = memberListBarButton(bottomBar, QStringLiteral("icon_mic_gray"));
    btnLockMeeting = memberListBarButton(bottomBar, QStringLiteral("icon_meeting_lock"));
    lockImage_ = QStringLiteral("icon_meeting_lock");
    for (auto* b : {btnCloseMic, btnOpenMic, btnLockMeeting}) {
        bar->addWidget(b);
        b->hide();
    }
    layout->addWidget(bottomBar);

    QPointer<MeetingMemberController> self(this);
    // Supplies the background view of a row. It starts in the colour that matches selRow_, so a
    // view made later still shows the current highlight. The callbacks capture the row number, not
    // the member, so they act on whoever occupies that row when they run.
    tableView->rowViewForRow = [self](int row) {
        auto view = std::make_unique<HomeRowView>(memberListSelColour, QColor(Qt::white));
        if (!self)
            return view;
        view->isSel = row == self->selRow_;
        view->setBackgroundColor(view->isSel ? view->selBGColor : view->defaultBGColor);
        auto select = [self, row](HomeRowView& v) {
            // While a menu is open the highlight must stay on its row, so enter, click and exit
            // are ignored.
            if (!self || self->stoptrack_)
                return;
            v.setBackgroundColor(v.selBGColor);
            self->selectRow(row, true);
        };
        view->enterCallback = select;
        view->selCallback = [select](bool, HomeRowView& v) { select(v); };
        view->exitCallback = [self, row](HomeRowView& v) {
            if (!self || self->stoptrack_)
                return;
            v.setBackgroundColor(v.defaultBGColor);
            self->selectRow(row, false);
        };
        return view;
    };

    connect(sfSearch, &QLineEdit::textChanged, this, [self](const QString& text) {
        if (self)
            self->searchTextChanged(text);
    });
    connect(btnCloseMic, &QAbstractButton::clicked, this, &MeetingMemberController::closeAllMics);
    connect(btnOpenMic, &QAbstractButton::clicked, this, &MeetingMemberController::openAllMics);
    connect(btnLockMeeting, &QAbstractButton::clicked, this, &MeetingMemberController::lockMeeting);
    // Speaker changes can come in quick bursts, so they pass through the throttle, and the line is
    // rebuilt from the model instead of from the signal's value. Both lambdas check self, as the
    // inner one may run after the panel has closed.
    speakerSignal.asObservable().subscribe(this, [self](const QString&) {
        if (self)
            self->speakerThrottle_.call([self] {
                if (self)
                    self->updateSpeakers();
            });
    });
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [self] {
        if (self)
            self->setupTexts();
    });
    setupTexts();
}

MeetingMemberController::~MeetingMemberController()
{
    // The QPointer in the callback still reads as alive while this object's members are being
    // destroyed, so it would not stop a late dismissal from running oprMenuDismissed() on them.
    // Clearing the callback does.
    if (oprMenu_)
        oprMenu_->dismissCallback = {};
}

bool MeetingMemberController::isHostOrCohost() const
{
    // The leading :: is needed: without it the name finds this method, which takes no arguments.
    return ::isHostOrCohost(roomInfo.get(), panels::ownNumber());
}

ChatAuthority MeetingMemberController::chatAuthority() const
{
    return panels::chatAuthority(roomInfo.get());
}

// The button offers the opposite of the current state, so a locked room shows "unlock". Only the
// button changes here; reloadMembers() draws it again from the room's joinLock.
void MeetingMemberController::setLock(bool locked)
{
    btnLockMeeting->setTitle(memberListLocalized(locked ? "unlock_meeting" : "lock_meeting"));
    lockImage_ = locked ? QStringLiteral("icon_meeting_unlock") : QStringLiteral("icon_meeting_lock");
    btnLockMeeting->setImage(panelImage(lockImage_, QSize(20, 20)));
}

// Despite the name, this refreshes the bottom bar and leaves the rows alone. Without a room it
// resets the lock icon and returns before touching the bar's height or its buttons.
void MeetingMemberController::reloadMembers()
{
    Room_status* status = memberListStatus(roomInfo);
    if (!roomInfo) {
        lockImage_ = QStringLiteral("icon_meeting_lock");
        btnLockMeeting->setImage(panelImage(lockImage_, QSize(20, 20)));
        return;
    }
    setLock(status && status->joinLock);
    const bool leader = isHostOrCohost();
    bottomBar->setFixedHeight(leader ? 50 : 0);
    for (auto* b : {btnCloseMic, btnOpenMic, btnLockMeeting})
        b->setVisible(leader);
}

// Takes a new member list. Rows may now belong to other people, so the card is closed, the open
// menu is dismissed and hover handling is switched back on.
void MeetingMemberController::updateMembers(const panels::Sources& list, const ConferenceViewModelPtr& scVM)
{
    model_.setMembers(list, scVM);
    applySearch();
    if (bref_)
        bref_->close();
    stoptrack_ = false;
    if (oprMenu_)
        oprMenu_->dismiss(true, false);
    // Loading again after the dismissal leaves the cells with selection and stoptrack cleared,
    // whatever the menu's callback did to them.
    reloadTable();
    updateSpeakers();
}

void MeetingMemberController::applySearch()
{
    searchTextChanged(sfSearch->text());
}

// The speaker line gives way while a search is active. A missing text counts as an empty search.
void MeetingMemberController::searchTextChanged(const std::optional<QString>& text)
{
    const QString t = text.value_or(QString());
    lblCurSpeaker->setVisible(t.isEmpty());
    model_.setSearch(t);
    refreshTable();
}

// Swaps the table for the "nothing found" label when the filter leaves no rows. The card is closed
// because its position belongs to the old layout.
void MeetingMemberController::refreshTable()
{
    const bool empty = model_.dataSource().empty();
    lblNoDataTips->setVisible(empty);
    tableView->setVisible(!empty);
    if (bref_)
        bref_->close();
    reloadTable();
}

// Matches the number of items to the model, then rebinds each row. It relies on the model's
// entries having a non-null view model and member, since both are dereferenced without a check.
void MeetingMemberController::reloadTable()
{
    const auto& rows = model_.dataSource();
    const int n = int(rows.size());
    // Rows that stay keep their cells, which are bound again below.
    if (items_->rowCount() > n)
        items_->removeRows(n, items_->rowCount() - n);
    while (items_->rowCount() < n) {
        auto* item = new QStandardItem;
        item->setSizeHint(QSize(0, MeetingMemberCell::rowHeight));
        item->setEditable(false);
        items_->appendRow(item);
    }
    const QString own = panels::ownNumber();
    const bool leader = isHostOrCohost();
    const ConferenceViewModelPtr& share = model_.scVM();
    for (int row = 0; row < n; ++row) {
        const QModelIndex index = items_->index(row, 0);
        // The view owns the widget set here. The event filter goes on once, when the cell is made,
        // so a reused cell does not report its events twice.
        auto* cell = qobject_cast<MeetingMemberCell*>(tableView->indexWidget(index));
        if (!cell) {
            cell = new MeetingMemberCell;
            cell->installEventFilter(this);
            tableView->setIndexWidget(index, cell);
        }
        const auto& vm = rows[size_t(row)];
        cell->delegate = this;
        cell->isSelected = false;
        cell->stoptrack = false;
        // updateState() first takes the cell back to its unselected look. configure() has to
        // follow it, because it decides by role whether the menu arrow is visible.
        cell->updateState();
        const QString number = vm->member->number.value_or(QString());
        cell->imgShare->setVisible(share && share->member && share->member->number.value_or(QString()).contains(number));
        // The check for an empty own number stops members without a number from being taken for
        // the user.
        cell->configure(vm, leader, !own.isEmpty() && number == own, row);
        // The cell covers an item that has no text of its own, so the display name is stored for
        // assistive technology.
        items_->item(row)->setData(cell->lblName->text(), Qt::AccessibleTextRole);
        if (HomeRowView* view = tableView->rowView(row, false)) {
            view->isSel = row == selRow_;
            view->setBackgroundColor(view->isSel ? view->selBGColor : view->defaultBGColor);
        }
    }
    tableView->viewport()->update();
}

// Returns null for a row out of range or without a cell, so callers can pass a remembered row and
// test the result.
MeetingMemberCell* MeetingMemberController::cellAt(int row) const
{
    if (row < 0 || row >= items_->rowCount())
        return nullptr;
    return qobject_cast<MeetingMemberCell*>(tableView->indexWidget(items_->index(row, 0)));
}

bool MeetingMemberController::eventFilter(QObject* watched, QEvent* event)
{
    // Cells cover their rows: their pointer events stand for the row's.
    if (auto* cell = qobject_cast<MeetingMemberCell*>(watched)) {
        const auto type = event->type();
        if (type == QEvent::Enter || type == QEvent::Leave || type == QEvent::MouseButtonPress) {
            // The row comes from the cell's idx, which configure() sets, so that index has to stay
            // equal to the cell's place in the table.
            HomeRowView* view = tableView->rowView(cell->idx, true);
            if (view) {
                if (type == QEvent::Enter && view->enterCallback)
                    view->enterCallback(*view);
                else if (type == QEvent::Leave && view->exitCallback)
                    view->exitCallback(*view);
                else if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
                         && view->selCallback)
                    view->selCallback(true, *view);
            }
        }
    }
    // The event is not consumed, so the cell still receives its own enter, leave and press events.
    return QWidget::eventFilter(watched, event);
}

void MeetingMemberController::updateSpeakers()
{
    lblCurSpeaker->setText(model_.speakersLine());
}

// Moves the highlight to a row or takes it away. Deselecting restores the cell, clears selRow_ and
// closes the card. Selecting first clears the previously highlighted row and then shows the card
// beside the new one. Row backgrounds are partly the caller's job: here only the old row's view is
// repainted.
void MeetingMemberController::selectRow(int row, bool selected)
{
    const auto& rows = model_.dataSource();
    if (row < 0 || row >= int(rows.size()))
        return;
    const auto& m = rows[size_t(row)]->member;
    MeetingMemberCell* cell = cellAt(row);
    const ConferenceViewModelPtr& share = model_.scVM();
    if (cell) {
        cell->isSelected = selected;
        cell->updateState();
        if (!selected) {
            cell->setMoreImage(QStringLiteral("icon_drapdow_black"));
            // The sharing member is found by substring, not equality: the share entry's number has
            // to contain the member's number. This follows updateState() because that method sets
            // the same icon from stType.
            if (share && share->member)
                cell->imgShare->setVisible(share->member->number.value_or(QString()).contains(m->number.value_or(QString())));
            else
                cell->imgShare->hide();
            selRow_ = -1;
            if (bref_)
                bref_->close();
            return;
        }
        cell->imgShare->hide();
    } else if (!selected) {
        selRow_ = -1;
        if (bref_)
            bref_->close();
        return;
    }
    // selRow_ may date from a longer list, so it is checked against the present size before use.
    if (selRow_ >= 0 && selRow_ < int(rows.size()) && selRow_ != row) {
        if (HomeRowView* old = tableView->rowView(selRow_, false)) {
            old->isSel = false;
            old->setBackgroundColor(old->defaultBGColor);
        }
        if (MeetingMemberCell* oldCell = cellAt(selRow_)) {
            oldCell->isSelected = false;
            oldCell->updateState();
            oldCell->imgShare->hide();
        }
    }
    selRow_ = row;
    const QRect rect = tableView->visualRect(items_->index(row, 0));
    // visualRect() is in viewport coordinates, while the card is placed from the window's
    // geometry, so y is converted to the window first.
    const int y = tableView->viewport()->mapTo(window(), rect.topLeft()).y();
    showBrief(y, m->avatarID, m->nickName, m->number);
}

// Fills and places the member card. One window is created on first use and then reused for later
// rows.
void MeetingMemberController::showBrief(int y, const std::optional<QString>& avatarID,
                                        const std::optional<QString>& nickName, const std::optional<QString>& number)
{
    // No card over a dialog that waits for the user (the rename, an alert).
    if ((nickName_ && nickName_->isVisible()) || QApplication::activeModalWidget())
        return;
    if (!bref_)
        bref_ = std::make_unique<MemberBrefWindow>();
    bref_->setMember(avatarID, nickName, number);
    QWidget* listWindow = window();
    QScreen* screen = listWindow->screen();
    if (!listWindow || !screen)
        return;
    bref_->setGeometry(panels::memberCardRect(listWindow->geometry(), y, screen->availableGeometry().width()));
    bref_->show();
}

void MeetingMemberController::showNickNameWindow()
{
    // Closed here because showBrief() only refuses to open a new card during a rename; it does not
    // remove one already on screen.
    if (bref_)
        bref_->close();
    if (!nickName_)
        nickName_ = std::make_unique<NickNameWindow>(rtc_);
    QScreen* screen = window() ? window()->screen() : nullptr;
    if (!screen)
        return;
    const QPoint c = screen->geometry().center();
    // The offsets are half of 400 × 160. On a 1920 × 1080 screen at the origin, QRect::center()
    // gives (959, 539), so the window starts at (759, 459).
    nickName_->setGeometry(c.x() - 200, c.y() - 80, 400, 160);
    QPointer<MeetingMemberController> self(this);
    nickName_->setup(QString(), [self](const QString& name) {
        if (self && self->modifyNickNameCallback)
            self->modifyNickNameCallback(name);
    });
    nickName_->show();
}

// Looks up the texts again at start and after a language change. The reload at the end makes the
// cells fetch their own titles anew through configure().
void MeetingMemberController::setupTexts()
{
    updateSpeakers();
    sfSearch->setPlaceholderText(memberListLocalized("search_placeholder"));
    lblNoDataTips->setText(memberListLocalized("search_member_empty"));
    btnCloseMic->setTitle(memberListLocalized("mic_closeAll"));
    btnOpenMic->setTitle(memberListLocalized("mic_openAll"));
    Room_status* status = memberListStatus(roomInfo);
    btnLockMeeting->setTitle(memberListLocalized(roomInfo && status && status->joinLock ? "unlock_meeting" : "lock_meeting"));
    reloadTable();
}

void MeetingMemberController::closeAllMics()
{
    if (!roomInfo)
        return;
    rtc_.sendRoomControl(RTCRoomControlCommandType::micForAll{true});
    // The room's status is updated at once, so code that reads it next already sees the
    // microphones as closed.
    if (Room_status* status = memberListStatus(roomInfo))
        status->isCloseMic = true;
    toast(this, QStringLiteral("setup_success"));
}

// Opens the user's own microphone first, through the owner's callback, and sends the room command
// only if the room's participants include one with a closed microphone.
void MeetingMemberController::openAllMics()
{
    if (!roomInfo)
        return;
    const QString own = panels::ownNumber();
    const auto& members = model_.members();
    const auto ownEntry = std::find_if(members.begin(), members.end(), [&](const ConferenceViewModelPtr& vm) {
        return !own.isEmpty() && vm->member->number.value_or(QString()) == own;
    });
    // The callback stands last because it does the switching; the tests before it make sure there
    // is an own entry with a closed microphone. It receives the current state, so true here means
    // closed now.
    if (ownEntry != members.end() && (*ownEntry)->member->isCloseMic && oprForSelfCallback
        && oprForSelfCallback(OprForSelf::mic(true))) {
        (*ownEntry)->member->isCloseMic = false;
        // The cell's row is looked up in the filtered list, since that is what the table shows; a
        // search can leave the user's own entry out.
        const auto& rows = model_.dataSource();
        const auto shown = std::find(rows.begin(), rows.end(), *ownEntry);
        if (shown != rows.end())
            if (MeetingMemberCell* cell = cellAt(int(shown - rows.begin())))
                cell->updateMediaState();
    }
    toast(this, QStringLiteral("send_req_success"));
    bool someoneClosed = false;
    if (roomInfo->roomInfo && roomInfo->roomInfo->participants_exist)
        for (const auto& p : *roomInfo->roomInfo->participants_exist)
            someoneClosed = someoneClosed || (p && p->isCloseMic);
    if (someoneClosed) {
        rtc_.sendRoomControl(RTCRoomControlCommandType::micForAll{false});
        if (Room_status* status = memberListStatus(roomInfo))
            status->isCloseMic = false;
    }
}

// Asks for confirmation before changing the lock. With no room status the room counts as unlocked,
// so the offer is to lock it. A blank message text cancels the request.
void MeetingMemberController::lockMeeting()
{
    if (!roomInfo)
        return;
    Room_status* status = memberListStatus(roomInfo);
    const bool lock = !(status && status->joinLock);
    const QString message = memberListLocalized(lock ? "lock_meeting_tips" : "unlock_meeting_tips");
    if (message.trimmed().isEmpty())
        return;
    QPointer<MeetingMemberController> self(this);
    alerts_.showTipsAlert(std::nullopt, message, memberListLocalized("confirm"), memberListLocalized("cancel"),
                          std::nullopt, std::nullopt, std::nullopt, false, 3, 400, [self, lock](AlertClickType click) {
                              if (!self || click != AlertClickType::confirm)
                                  return;
                              self->rtc_.sendRoomControl(RTCRoomControlCommandType::joinLock{lock});
                              self->setLock(lock);
                          });
}

// Opens the action menu for a member. Hover is suspended first: otherwise the pointer leaving for
// the menu would deselect the row and hide the button the menu hangs from. updateMoreButton()
// reads the cell's flag, so it is set before that call.
void MeetingMemberController::showOprMenu(QWidget* sender, MeetingMemberCell* cell,
                                          const std::shared_ptr<Participants>& member)
{
    if (!member)
        return;
    stoptrack_ = true;
    if (cell) {
        cell->stoptrack = true;
        cell->updateMoreButton();
    }
    auto config = std::make_shared<CommonMenuConfig>();
    config->setContentWidth(120);
    config->setMenuItemHeight(32);
    config->setPreventEvent(true);
    std::vector<MenuItem> items;
    QPointer<MeetingMemberController> self(this);
    for (const auto& entry : panels::buildOprMenuItems(*member, panels::ownNumber())) {
        const auto action = entry.action;
        items.emplace_back(l10n::Localizer::shared().text(entry.titleKey), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, nullptr, true, false, QString(),
                           [self, action, member](const QUuid&) {
                               if (self)
                                   self->runMenuAction(action, member);
                           });
    }
    // The assignment below destroys the previous menu. Without this, a late dismissal from it
    // would run oprMenuDismissed() and release the hover lock just taken for the new one.
    if (oprMenu_)
        oprMenu_->dismissCallback = {};
    oprMenuCell_ = cell;
    oprMenu_ = std::make_unique<Menu>(std::nullopt, std::move(items), std::nullopt, config, [self](bool result) {
        if (self)
            self->oprMenuDismissed(result);
    });
    oprMenu_->show(sender, cell, true);
}

// Renaming is handled apart, because it must not post the notification that closes the member
// panel; the other actions post it before they run.
void MeetingMemberController::runMenuAction(panels::MemberAction action, const std::shared_ptr<Participants>& m)
{
    if (action == panels::MemberAction::rename) {
        showNickNameWindow();
        return;
    }
    rt::NotificationCenter::defaultCenter().post(kCloseMemberPanelNotify);
    const QString number = m->number.value_or(QString());
    switch (action) {
    case panels::MemberAction::chatPrivate:
        chatPrivate(number);
        break;
    case panels::MemberAction::video:
        // The menu carries no row number, so the highlighted row at this moment is used.
        videoSwitch(m->isCloseVideo, number, selRow_);
        break;
    case panels::MemberAction::presenter:
        presenterSwitch(m->isPresenter, number);
        break;
    case panels::MemberAction::cohost:
        cohostSwitch(m->idType.value_or(QString()) == QLatin1String("cohost"), number);
        break;
    case panels::MemberAction::kickout:
        kickout(number);
        break;
    case panels::MemberAction::rename:
        break;
    }
}

// Nothing is replaced: the flag is flipped on the shared participant, and then the list is
// redrawn. row counts in the filtered list. The flag has to change before refreshTable(), which
// reads it while binding the cells.
void MeetingMemberController::replaceOwnEntry(int row, bool mic, bool newClosed)
{
    const auto& rows = model_.dataSource();
    if (row < 0 || row >= int(rows.size())) {
        // The device has switched already; only the list is redrawn.
        refreshTable();
        return;
    }
    // A copy of the pointer, so the entry stays valid through the refresh.
    const ConferenceViewModelPtr entry = rows[size_t(row)];
    (mic ? entry->member->isCloseMic : entry->member->isCloseVideo) = newClosed;
    refreshTable();
    if (MeetingMemberCell* cell = cellAt(row)) {
        cell->member = entry;
        cell->bindVoiceLevel();
        cell->updateMediaState();
    }
}

// Two conventions meet here: the room command takes the wanted closed state, the owner's callback
// the present one. For another member who is muted, isCloseMic is true and mic{false, number} is
// sent. For the user's own number the callback gets true, and the entry is redrawn as open only if
// it reports success.
void MeetingMemberController::micSwitch(bool isCloseMic, const QString& number, int row)
{
    if (!roomInfo)
        return;
    if (number != panels::ownNumber() || number.isEmpty()) {
        rtc_.sendRoomControl(RTCRoomControlCommandType::mic{!isCloseMic, number});
        return;
    }
    if (!oprForSelfCallback || !oprForSelfCallback(OprForSelf::mic(isCloseMic)))
        return;
    replaceOwnEntry(row, true, !isCloseMic);
}

void MeetingMemberController::videoSwitch(bool isCloseVideo, const QString& number, int row)
{
    // A row of -1, meaning no highlighted row, stops the switch before a command or callback, for
    // other members as well.
    if (!roomInfo || row < 0)
        return;
    if (number != panels::ownNumber() || number.isEmpty()) {
        rtc_.sendRoomControl(RTCRoomControlCommandType::video{!isCloseVideo, number});
        return;
    }
    if (!oprForSelfCallback || !oprForSelfCallback(OprForSelf::video(isCloseVideo)))
        return;
    replaceOwnEntry(row, false, !isCloseVideo);
}

// Passes the present presenter state unchanged, unlike the microphone and camera commands, which
// pass the negated one. presenterSwitchNum keeps the user's own number, not the target's, and is
// set before sending.
void MeetingMemberController::presenterSwitch(bool curIsPresenter, const QString& number)
{
    presenterSwitchNum = panels::ownNumber();
    const bool sent = rtc_.sendRoomControl(RTCRoomControlCommandType::presenter{curIsPresenter, number});
    toast(this, sent ? QStringLiteral("setup_success") : QStringLiteral("setup_failure"));
}

// As with the presenter, the current state goes out as it is, and the toast reports whether
// sending worked.
void MeetingMemberController::cohostSwitch(bool curIsCohost, const QString& number)
{
    const bool sent = rtc_.sendRoomControl(RTCRoomControlCommandType::cohost{curIsCohost, number});
    toast(this, sent ? QStringLiteral("setup_success") : QStringLiteral("setup_failure"));
}

// Sends the request without removing a row; the list changes when updateMembers() brings a new
// one.
void MeetingMemberController::kickout(const QString& number)
{
    rtc_.sendRoomControl(RTCRoomControlCommandType::kickout{number});
}

// Looks the target up among all members, not just the rows a search has left, and does nothing if
// that person is gone. The refusal depends on the room's chat rule and on whether the target or
// the user is a host or co-host; an empty refusal means the chat may start.
void MeetingMemberController::chatPrivate(const QString& number)
{
    if (bref_)
        bref_->close();
    const auto& members = model_.members();
    const auto target = std::find_if(members.begin(), members.end(), [&](const ConferenceViewModelPtr& vm) {
        return vm->member->number.value_or(QString()) == number;
    });
    if (target == members.end())
        return;
    const QString role = (*target)->member->idType.value_or(QString());
    const bool targetLeader = role == QLatin1String("host") || role == QLatin1String("cohost");
    const QString refusal = panels::chatPrivateRefusal(chatAuthority(), targetLeader, isHostOrCohost());
    if (!refusal.isEmpty()) {
        toast(this, refusal);
        return;
    }
    if (chatPrivateCallback)
        chatPrivateCallback(number);
}

// Runs when the menu closes. A true result leaves the highlight where it is, while false also
// takes it away.
void MeetingMemberController::oprMenuDismissed(bool result)
{
    // Hover comes back whatever row is highlighted now: a menu opened from
    // a row that was not (its arrow) ends like any other.
    stoptrack_ = false;
    // The cell may have been deleted while the menu was open, in which case this pointer is null.
    if (MeetingMemberCell* cell = oprMenuCell_.data()) {
        cell->stoptrack = false;
        cell->updateMoreButton();
    }
    const int row = selRow_;
    if (row < 0 || row >= int(model_.dataSource().size()))
        return;
    // The highlight can sit on a different row from the menu's, so that cell is released too. The
    // earlier range check covers a list that shrank in the meantime.
    if (MeetingMemberCell* cell = cellAt(row); cell && cell != oprMenuCell_) {
        cell->stoptrack = false;
        cell->updateMoreButton();
    }
    if (result)
        return;
    // selectRow() does not repaint the background of the row it deselects, so that is done here
    // first.
    if (HomeRowView* view = tableView->rowView(row, false)) {
        view->isSel = false;
        view->setBackgroundColor(view->defaultBGColor);
    }
    selectRow(row, false);
}
