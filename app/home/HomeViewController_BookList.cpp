// The booked-meeting list of the home page: rows by day, hover and the row
// menu, joining from the list, deleting, and the invitation with its share
// code.

#include "home/HomeViewController.h"

#include "home/HomeCoordinate.h"
#include "home/HomeDateCellView.h"
#include "home/HomeLog.h"
#include "home/HomeLooks.h"
#include "home/HomeMeetingCellView.h"

#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "data/UserItem.h"
#include "kit/AlertPresenter.h"
#include "kit/CommonMenuConfig.h"
#include "kit/HomeRowView.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/MenuItem.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "rtc/RtcClientPort.h"
#include "runtime/Clock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QStandardItemModel>

namespace {

QString bookListText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

// Converts to local time before formatting, so the pattern applies to the user's own clock. A date
// that is already local passes through unchanged, which lets inviteText hand in values it has
// converted itself.
QString bookListTimeText(const QDateTime& date, const char* pattern)
{
    return date.toLocalTime().toString(QString::fromLatin1(pattern));
}

const QColor kBookRowHover{0xF8, 0xF8, 0xF8};

} // namespace

// Has to run before the first reloadMeetingRows, which uses meetingModel_ without checking it for
// null.
void HomeViewController::setupMeetingTable()
{
    meetingModel_ = new QStandardItemModel(this);
    tableView->setModel(meetingModel_);
    // Date rows and meeting rows differ in height, so the view must ask each row for its size hint
    // instead of applying one height to the whole list.
    tableView->setUniformRowHeights(false);
    // The view's own selection stays off because the highlighted row is tracked in selRow and
    // painted by the row views and cells.
    tableView->setSelectionMode(QAbstractItemView::NoSelection);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table keeps this callback, so it holds a QPointer that turns null once the page is
    // destroyed, and a late request for a row view then gets nullptr.
    QPointer<HomeViewController> weak(this);
    tableView->rowViewForRow = [weak](int row) -> std::unique_ptr<HomeRowView> {
        if (!weak)
            return nullptr;
        return weak->makeMeetingRowView(row);
    };
    if (!toast)
        toast = home_look::showToast;
}

std::unique_ptr<HomeRowView> HomeViewController::makeMeetingRowView(int row)
{
    if (row < 0 || row >= int(dataSource.size()))
        return nullptr;
    // A date row has the same colour for both states and gets no callbacks, so moving over it
    // never changes selRow.
    if (dataSource[std::size_t(row)].isDate()) {
        auto view = std::make_unique<HomeRowView>(QColor(Qt::white), QColor(Qt::white));
        view->setBackgroundColor(view->defaultBGColor);
        return view;
    }
    auto view = std::make_unique<HomeRowView>(kBookRowHover, QColor(Qt::transparent));
    QPointer<HomeViewController> weak(this);
    // The callbacks capture the row's position, not its meeting; setRowSelected checks that
    // position against the current dataSource. While stoptrack is set they do nothing, which keeps
    // the highlight on the row whose menu is open.
    view->enterCallback = [weak, row](HomeRowView& v) {
        if (!weak || weak->stoptrack)
            return;
        v.setBackgroundColor(v.selBGColor);
        weak->setRowSelected(row, true);
    };
    view->exitCallback = [weak, row](HomeRowView& v) {
        if (!weak || weak->stoptrack)
            return;
        v.setBackgroundColor(v.defaultBGColor);
        weak->setRowSelected(row, false);
    };
    view->selCallback = [weak, row](bool selected, HomeRowView& v) {
        if (!weak || weak->stoptrack)
            return;
        v.setBackgroundColor(v.selBGColor);
        weak->setRowSelected(row, selected);
    };
    // A row view made while its row is selected starts out highlighted, so the highlight survives
    // the view being built again.
    view->isSel = row == selRow;
    view->setBackgroundColor(view->isSel ? view->selBGColor : view->defaultBGColor);
    return view;
}

// Rebuilds dataSource against the current time and brings the model in line with it. Existing
// model rows are kept and refilled instead of being cleared, so their cell widgets can be reused.
// It is also the timer's callback and must bear being called repeatedly.
void HomeViewController::reloadMeetingRows()
{
    if (!viewModel_)
        return;
    dataSource = buildBookMeetingRows(viewModel_->output->meetingList, rt::now());
    const int count = int(dataSource.size());
    // Only the tail is trimmed or extended: going from 5 entries to 3 removes rows 3 and 4, and
    // going from 3 to 5 appends two blank items for fillMeetingRow to fill.
    if (meetingModel_->rowCount() > count)
        meetingModel_->removeRows(count, meetingModel_->rowCount() - count);
    while (meetingModel_->rowCount() < count) {
        auto* item = new QStandardItem();
        item->setEditable(false);
        meetingModel_->appendRow(item);
    }
    for (int row = 0; row < count; ++row)
        fillMeetingRow(row);
    // A refilled row may have switched between date and meeting and so have a new height hint; the
    // layout is redone before the repaint so that positions match.
    tableView->doItemsLayout();
    tableView->viewport()->update();

    const bool empty = dataSource.empty();
    lblNoData->setText(listFailure_.isEmpty() ? bookListText("no_pre_meetings") : listFailure_);
    noDataView->setVisible(empty);
    lblNoData->setVisible(empty);
    imgNoData->setVisible(empty);
    tableView->setVisible(!empty);
    // An empty list has nothing to keep current, so the refresh stops here; the next reload that
    // finds entries starts it again.
    if (empty) {
        timer.cancel();
        timer = {};
        return;
    }
    // The timer's own ticks come through here too, and without this check each one would replace
    // the running timer from within its callback.
    if (!timer.isActive()) {
        QPointer<HomeViewController> weak(this);
        timer = rt::every(meetingRefreshInterval, this, [weak] {
            if (weak)
                weak->reloadMeetingRows();
        });
    }
}

// Expects dataSource and the model to have this row already, since neither is checked here;
// reloadMeetingRows evens out the counts first.
void HomeViewController::fillMeetingRow(int row)
{
    const BookMeetingRow& entry = dataSource[std::size_t(row)];
    const QModelIndex index = meetingModel_->index(row, 0);
    meetingModel_->setData(index, QSize(0, entry.isDate() ? dateRowHeight : meetingRowHeight), Qt::SizeHintRole);
    QWidget* existing = tableView->indexWidget(index);
    if (entry.isDate()) {
        // The cast gives null both for a row without a widget and for one that still holds a
        // meeting cell. In either case a new cell is set, and the view takes ownership of it and
        // deletes the one it replaces.
        auto* cell = qobject_cast<HomeDateCellView*>(existing);
        if (!cell) {
            cell = new HomeDateCellView();
            tableView->setIndexWidget(index, cell);
        }
        cell->lblDay->setText(entry.date->day);
        cell->lblDateInfo->setText(entry.date->month + QStringLiteral("  ") + entry.date->week);
        // The row's widget is not in the accessible tree: the row tells what it shows.
        meetingModel_->setData(index, cell->lblDay->text() + QLatin1Char(' ') + cell->lblDateInfo->text(),
                               Qt::AccessibleTextRole);
        return;
    }
    auto* cell = qobject_cast<HomeMeetingCellView*>(existing);
    if (!cell) {
        cell = new HomeMeetingCellView();
        tableView->setIndexWidget(index, cell);
    }
    // A reused cell may still carry the highlight of its former entry, so it is cleared first and
    // set again below only when this row is selRow.
    cell->isSelected = false;
    cell->refreshButtons();
    QPointer<HomeViewController> weak(this);
    // The cell is watched separately from the page because setIndexWidget can replace it while the
    // page lives on, and openBookMenu needs a live cell to anchor the menu.
    QPointer<HomeMeetingCellView> weakCell(cell);
    cell->configure(
        entry.meeting,
        [weak](const std::shared_ptr<BookMeetingItem>& item) {
            if (weak)
                weak->joinFromList(item);
        },
        [weak, weakCell](const std::shared_ptr<BookMeetingItem>& item) {
            if (weak && weakCell)
                weak->openBookMenu(weakCell, item);
        });
    meetingModel_->setData(index, cell->lblTime->text() + QStringLiteral(", ") + cell->lblTitle->text(),
                           Qt::AccessibleTextRole);
    if (row == selRow) {
        cell->isSelected = true;
        cell->refreshButtons();
    }
}

HomeMeetingCellView* HomeViewController::meetingCell(int row) const
{
    // The model check makes this usable before setupMeetingTable has run.
    if (!meetingModel_ || row < 0 || row >= meetingModel_->rowCount())
        return nullptr;
    return qobject_cast<HomeMeetingCellView*>(tableView->indexWidget(meetingModel_->index(row, 0)));
}

// Updates the cells and selRow so that one row at most is selected. Selecting row 4 while row 2 is
// selected turns on cell 4, resets the row view and cell of row 2, then stores 4. The background
// of the newly selected row is left to the caller; the row view callbacks paint it themselves.
void HomeViewController::setRowSelected(int row, bool selected)
{
    if (row < 0 || row >= int(dataSource.size()))
        return;
    if (HomeMeetingCellView* cell = meetingCell(row)) {
        cell->isSelected = selected;
        cell->refreshButtons();
    }
    if (!selected) {
        selRow = -1;
        return;
    }
    // The former index is checked against the current list because a reload may have shortened it
    // since the row was selected.
    if (selRow >= 0 && selRow < int(dataSource.size()) && selRow != row) {
        if (HomeRowView* previous = tableView->rowView(selRow, false)) {
            previous->isSel = false;
            previous->setBackgroundColor(previous->defaultBGColor);
        }
        if (HomeMeetingCellView* cell = meetingCell(selRow)) {
            cell->isSelected = false;
            cell->refreshButtons();
        }
    }
    selRow = row;
}

// The actions share ownership of the item, so the menu keeps working on the meeting it was opened
// for even if a reload rebuilds dataSource meanwhile.
std::unique_ptr<Menu> HomeViewController::makeBookMenu(const std::shared_ptr<BookMeetingItem>& item)
{
    auto config = std::make_shared<CommonMenuConfig>();
    config->radius = 2;
    config->presentXOffset = -60;
    config->presentOffset = 5;
    config->edgeInsets = QMarginsF(14, 2, 4, 2);
    config->setContentWidth(160);
    config->setMenuItemHeight(28);
    config->setPreventEvent(true);

    QPointer<HomeViewController> weak(this);
    const auto entry = [](const char* key, std::optional<QColor> color, MenuItem::Action action) {
        return MenuItem(QStringLiteral("    ") + bookListText(key), QString(), color, std::nullopt, std::nullopt,
                        std::nullopt, nullptr, true, false, QString(), std::move(action));
    };
    MenuItem copy = entry("book_menu_copy", std::nullopt, [weak, item](const QUuid&) {
        if (!weak)
            return;
        // Set before the request, because handleShareCode reads it to decide whose invitation to
        // build and where it goes.
        weak->shareCodeFor = ShareCodeFor::copy(item);
        weak->requestShareCode(item);
    });
    MenuItem edit = entry("book_menu_edit", std::nullopt, [weak, item](const QUuid&) {
        if (weak && weak->coordinate())
            weak->coordinate()->toBookMeetingPage(item);
    });
    MenuItem remove = entry("ct_menu_delete", bookDeleteColor, [weak, item](const QUuid&) {
        if (weak)
            weak->confirmDeleteBooking(item);
    });
    // A meeting starting exactly now counts as begun, and one without a displayStartDate does not.
    // Begun meetings, like those with operateType "2", lose the edit entry and keep copy and
    // delete.
    const bool begun = item->displayStartDate && *item->displayStartDate <= rt::now();
    std::vector<MenuItem> items;
    if (begun || item->operateType == QLatin1String("2"))
        items = {copy, remove};
    else
        items = {copy, edit, remove};
    return std::make_unique<Menu>(std::nullopt, std::move(items), std::nullopt, config,
                                  [weak](bool result) {
                                      if (weak)
                                          weak->bookMenuDismissed(result);
                                  });
}

// With a row selected, either result lets hover tracking resume; a true result leaves the row
// highlighted, a false one removes the highlight.
void HomeViewController::bookMenuDismissed(bool result)
{
    if (selRow < 0 || selRow >= int(dataSource.size()))
        return;
    stoptrack = false;
    if (result)
        return;
    // The background is reset here because setRowSelected, when deselecting, only touches the cell
    // and selRow.
    if (HomeRowView* view = tableView->rowView(selRow, false)) {
        view->isSel = false;
        view->setBackgroundColor(view->defaultBGColor);
    }
    setRowSelected(selRow, false);
}

void HomeViewController::openBookMenu(HomeMeetingCellView* cell, const std::shared_ptr<BookMeetingItem>& item)
{
    if (!cell || !item)
        return;
    // Set before the menu appears, so that the pointer leaving the row for the menu does not clear
    // the highlight.
    stoptrack = true;
    if (bookMenu) {
        // The former menu's late close must not touch the new one's row.
        bookMenu->dismissCallback = {};
        // With the callback still attached, this close could set stoptrack back to false right
        // after it was set above.
        if (bookMenu->isOpen())
            bookMenu->dismiss(false, false);
    }
    bookMenu = makeBookMenu(item);
    bookMenu->show(cell->btnMenu, cell, true);
}

// Deletes only after the user confirms, and does nothing when there is no alert presenter to ask
// with. The rows are not touched here; they change with the next reloadMeetingRows.
void HomeViewController::confirmDeleteBooking(const std::shared_ptr<BookMeetingItem>& item)
{
    AlertPresenter* alerts = coordinate() ? coordinate()->services()->alerts : nullptr;
    if (!alerts || !item)
        return;
    QPointer<HomeViewController> weak(this);
    alerts->showTipsAlert(QString(), bookListText("del_book_tips"), bookListText("del_book_confirm"),
                          bookListText("del_book_cancel"), QString(), std::nullopt, std::nullopt, false, 3, 400,
                          [weak, item](AlertClickType type) {
                              if (type != AlertClickType::confirm || !weak || !weak->viewModel_)
                                  return;
                              const UserItemPtr& user = weak->coordinate()->services()->cache->curUser;
                              // Without a current user, or without a qpNum, the request carries an
                              // empty number.
                              const QString number = user ? user->qpNum.value_or(QString()) : QString();
                              weak->viewModel_->deleteBookMeeting(item->bookId, item->operateType, number);
                          });
}

void HomeViewController::joinFromList(const std::shared_ptr<BookMeetingItem>& item)
{
    HomeCoordinate* c = coordinate();
    if (!c || !item)
        return;
    const auto& services = c->services();
    // Any presence other than online ends the attempt here, with an alert if a presenter exists
    // and silently otherwise.
    if (services->rtc->presence() != RTCPresenceStatus::online) {
        if (services->alerts)
            services->alerts->showTipsAlert(bookListText("join_meeting_fail"), bookListText("call_fail_error08"),
                                            bookListText("know_title"), QString(), QString(), std::nullopt,
                                            std::nullopt, true, 3, 400);
        return;
    }
    HOME_PROCESS(QStringLiteral("预约列表加入会议"), "meeting");
    QPointer<HomeViewController> weak(this);
    // Handed to checkConnection as a continuation, so it may run after the page is gone; the page
    // and its coordinator are therefore looked up again inside.
    auto join = [weak, item] {
        if (!weak || !weak->coordinate())
            return;
        HomeCoordinate* coordinate = weak->coordinate();
        coordinate->services()->cache->nickName.clear();
        MeetingPageRequest r;
        r.callType = CallType::join_room;
        r.roomId = item->roomId;
        r.pwd = item->joinPsw;
        // Joining from the list requests the meeting with video and microphone closed.
        r.isCloseVideo = true;
        r.isCloseMic = true;
        coordinate->toMeetingPage(r);
    };
    // The connection check is optional: when none is set, the join goes ahead at once.
    if (services->checkConnection)
        services->checkConnection(this, join);
    else
        join();
}

// Only sends the request. The code is dealt with in handleShareCode, which relies on shareCodeFor,
// so callers set that first.
void HomeViewController::requestShareCode(const std::shared_ptr<BookMeetingItem>& item)
{
    if (!viewModel_ || !item)
        return;
    const char* pattern = "yyyy/MM/dd HH:mm";
    // The times go out as a pair: if either date is missing, both strings are empty.
    const bool both = item->startDate && item->endDate;
    const QString start = both ? bookListTimeText(*item->startDate, pattern) : QString();
    const QString end = both ? bookListTimeText(*item->endDate, pattern) : QString();
    const UserItemPtr& user = coordinate()->services()->cache->curUser;
    const QString nick = user ? user->nickName.value_or(QString()) : QString();
    viewModel_->bookMeetingShareCode(removeAllSpace(item->roomId), item->joinPsw, item->roomSubject, start, end,
                                     nick + bookListText("book_invite_title"), item->timeZoneId.value_or(QString()));
}

// Turns the code into a link and delivers the invitation. A missing code, coordinator,
// configuration or link ends it quietly and leaves the former inviteLink in place.
void HomeViewController::handleShareCode(const std::optional<QString>& code)
{
    HomeCoordinate* c = coordinate();
    if (!code || !c)
        return;
    const auto& config = c->services()->cache->yoqConfig;
    const std::optional<QString> link = config ? config->shareLink(*code) : std::nullopt;
    if (!link)
        return;
    // Stored before shareCodeFor is checked, so the link is kept even when no invitation is
    // waiting for it.
    inviteLink = *link;
    if (!shareCodeFor || !shareCodeFor->item)
        return;
    const QString text = inviteText(*shareCodeFor->item, inviteLink);
    // The invitation page receives the text with its outer line breaks; the other kind goes to the
    // clipboard without them.
    if (shareCodeFor->kind == ShareCodeFor::Kind::show) {
        c->toBookInvitePage(text);
        newBookId.clear();
        return;
    }
    // The pasteboard gets the text without its leading and trailing line break.
    QGuiApplication::clipboard()->setText(text.mid(1, text.size() - 2));
    if (toast)
        toast(this, QStringLiteral("invite_copy_success"));
}

QString HomeViewController::inviteText(const BookMeetingItem& item, const QString& link) const
{
    const QString nl = QStringLiteral("\n");
    const UserItemPtr& user = coordinate() ? coordinate()->services()->cache->curUser : UserItemPtr();
    const QString nick = user ? user->nickName.value_or(QString()) : QString();
    QString time;
    // Without both dates the time stays empty and the zone is left out too, though the invitation
    // still prints the time label.
    if (item.startDate && item.endDate) {
        const QDateTime start = item.startDate->toLocalTime();
        const QDateTime end = item.endDate->toLocalTime();
        const char* full = "yyyy/MM/dd HH:mm";
        // The end repeats its date only when it falls on another local day: 09:00 to 10:30 on one
        // day ends in just "10:30", while 23:30 to 00:30 shows the full date on both sides.
        time = bookListTimeText(start, full) + QStringLiteral(" - ") +
               bookListTimeText(end, start.date() == end.date() ? "HH:mm" : full);
        if (item.timeZone)
            time += QStringLiteral(" ") + *item.timeZone;
    }
    // The text must begin and end with exactly one line break, because handleShareCode cuts one
    // character off each end for the clipboard; without them it would cut into the wording.
    QString text = nl;
    text += nick + bookListText("book_invite_title") + nl;
    text += bookListText("book_meeting_subject_title") + QStringLiteral(": ") + item.roomSubject + nl;
    text += bookListText("book_meeting_time") + QStringLiteral(": ") + time + nl + nl;
    text += bookListText("book_meeting_join_link") + nl;
    text += link + nl + nl;
    text += bookListText("room_number") + QStringLiteral(": ") + addBlank(item.roomId) + nl;
    // An empty password is written as the localised "none" text, so the line is never left blank
    // after its label.
    text += bookListText("book_meeting_join_pwd") + QStringLiteral(": ") +
            (item.joinPsw.isEmpty() ? bookListText("none") : item.joinPsw) + nl + nl;
    text += bookListText("app_download_address") + QStringLiteral(": ") + nl;
    text += bookListText("download_url") + nl;
    return text;
}
