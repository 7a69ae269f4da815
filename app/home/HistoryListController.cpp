/*
 * Shows past meetings in one table where each day opens with a header row. oriDatas holds the full
 * list, merged from the service and the local database or read from the database alone, and
 * dataSource holds the rows on show. Loading, searching, deleting and a language change go through
 * groupByDay, whose queued applyGroups rebuilds dataSource and refills the table. selRow follows
 * the pointer, while isShowManaged swaps the hover buttons for check marks kept in dataSource.
 * Manage mode is switched by a posted notification that manageNotified handles.
 */
#include "home/HistoryListController.h"

#include "home/HistoryCellView.h"
#include "home/HistoryDateCellView.h"
#include "home/HistoryDetailController.h"
#include "home/HomeLooks.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/DBProvider.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/MaskView.h"
#include "kit/PresentationAnimators.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

QString historyListText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

const QColor kHistoryBorder{0xCB, 0xCB, 0xCB};
const QColor kHistoryBlueLine{0x01, 0x7A, 0xFF};
const QColor kHistoryDeleteFill{0xFF, 0x3E, 0x03};
const QColor kHistoryDeleteHover{0xFF, 0x4D, 0x14};

FlatButton* historyListButton(QWidget* parent, const char* name)
{
    auto* b = new FlatButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(home_look::medium(12));
    b->setCornerRadius_cus(4);
    b->setBorderWidth_cus(1);
    b->setBorderColor_cus(kHistoryBorder);
    b->setActiveBorderColor(kHistoryBorder);
    b->setFixedHeight(26);
    return b;
}

// A text member of a reply element; nothing when missing or not text.
std::optional<QString> historyReplyText(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// The order matters: bindEvent connects the widgets made by setupUI and reads the search field,
// and refreshTexts writes their texts. No meetings are loaded here; showEvent does that.
HistoryListController::HistoryListController(HomeServicesPtr services, QWidget* parent)
    : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("HistoryListController"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    MaskView::insertAtBottom(this);
    toast = home_look::showToast;
    setupUI();
    bindEvent();
    refreshTexts();
}

HistoryListController::~HistoryListController() = default;

void HistoryListController::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 10, 0, 10);
    root->setSpacing(10);
    auto* top = new QHBoxLayout();
    top->setContentsMargins(16, 0, 16, 0);
    top->setSpacing(10);
    txtSearch = new SearchTextField(this);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    txtSearch->setFixedHeight(26);
    txtSearch->setStyleSheet(QStringLiteral("border: 1px solid #CBCBCB; border-radius: 13px;"));
    top->addWidget(txtSearch, 1);
    btnManage = historyListButton(this, "btnManage");
    btnManage->setFixedWidth(60);
    btnManage->setTextColor(Qt::black);
    btnManage->setActiveTextColor(Qt::black);
    btnManage->setButtonColor(Qt::white);
    btnManage->setActiveButtonColor(Qt::white);
    btnManage->applyStateColors(false);
    QPointer<FlatButton> manage(btnManage);
    btnManage->setupMouseCallback([manage](MouseType type, QEvent*) {
        if (!manage)
            return;
        const bool out = type == MouseType::exit;
        manage->setBorderColor_cus(out ? kHistoryBorder : kHistoryBlueLine);
        manage->setTextColor(out ? QColor(Qt::black) : kHistoryBlueLine);
        manage->applyStateColors(true);
    });
    top->addWidget(btnManage);
    btnCancel = historyListButton(this, "btnCancel");
    btnCancel->setFixedWidth(60);
    btnCancel->setTextColor(Qt::black);
    btnCancel->setActiveTextColor(Qt::black);
    btnCancel->setButtonColor(Qt::white);
    btnCancel->setActiveButtonColor(Qt::white);
    btnCancel->applyStateColors(false);
    QPointer<FlatButton> cancel(btnCancel);
    btnCancel->setupMouseCallback([cancel](MouseType type, QEvent*) {
        if (!cancel)
            return;
        cancel->setBorderColor_cus(type == MouseType::exit   ? kHistoryBorder
                                   : type == MouseType::down ? QColor(0x7F, 0x7F, 0x7F)
                                                             : QColor(0xE5, 0xE5, 0xE5));
        cancel->applyStateColors(true);
    });
    top->addWidget(btnCancel);
    root->addLayout(top);

    tableView = new HomeTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    model_ = new QStandardItemModel(this);
    tableView->setModel(model_);
    tableView->setUniformRowHeights(false);
    tableView->setSelectionMode(QAbstractItemView::NoSelection);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPointer<HistoryListController> weak(this);
    tableView->rowViewForRow = [weak](int row) -> std::unique_ptr<HomeRowView> {
        return weak ? weak->makeRowView(row) : nullptr;
    };
    root->addWidget(tableView, 1);
    // Shares the space with the table: both have stretch 1, and applyGroups shows just one of
    // them.
    emptyView_ = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(emptyView_);
    lblNoData = new QLabel(emptyView_);
    lblNoData->setObjectName(QStringLiteral("lblNoData"));
    lblNoData->setAlignment(Qt::AlignCenter);
    lblNoData->setFont(home_look::regular(12));
    lblNoData->setStyleSheet(QStringLiteral("color: #999999;"));
    auto* image = new QLabel(emptyView_);
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(home_look::image(QStringLiteral("home_no_data"), QSize(72, 72)));
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(image);
    emptyLayout->addWidget(lblNoData);
    emptyLayout->addStretch(2);
    root->addWidget(emptyView_, 1);

    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(16, 0, 16, 0);
    cbkCheck = new QCheckBox(this);
    cbkCheck->setObjectName(QStringLiteral("cbkCheckAll"));
    // The box never reacts to the mouse itself; btnCheckAll takes the click and checkAllClicked
    // sets the mark, so the box and isCheckedAll change together.
    cbkCheck->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblCheckAll = new QLabel(this);
    lblCheckAll->setFont(home_look::regular(12));
    lblCheckAll->setStyleSheet(QStringLiteral("color: black;"));
    auto* checkAll = new QWidget(this);
    auto* checkAllLayout = new QHBoxLayout(checkAll);
    checkAllLayout->setContentsMargins(0, 0, 0, 0);
    checkAllLayout->addWidget(cbkCheck);
    checkAllLayout->addWidget(lblCheckAll);
    btnCheckAll = new FlatButton(checkAll);
    btnCheckAll->setObjectName(QStringLiteral("btnCheckAll"));
    btnCheckAll->setButtonColor(Qt::transparent);
    btnCheckAll->setActiveButtonColor(Qt::transparent);
    btnCheckAll->setBorderWidth_cus(0);
    btnCheckAll->setTitle(QString());
    bottom->addWidget(checkAll);
    bottom->addStretch(1);
    btnDelete = historyListButton(this, "btnDelete");
    btnDelete->setFixedWidth(60);
    btnDelete->setTextColor(Qt::white);
    btnDelete->setActiveTextColor(Qt::white);
    btnDelete->setButtonColor(kHistoryDeleteFill);
    btnDelete->setActiveButtonColor(kHistoryDeleteFill);
    btnDelete->applyStateColors(false);
    QPointer<FlatButton> del(btnDelete);
    btnDelete->setupMouseCallback([del](MouseType type, QEvent*) {
        if (!del || !del->isEnabled())
            return;
        if (type == MouseType::down)
            del->setActiveButtonColor(kHistoryDeleteHover);
        else
            del->setButtonColor(type == MouseType::exit ? kHistoryDeleteFill : kHistoryDeleteHover);
        del->applyStateColors(true);
    });
    bottom->addWidget(btnDelete);
    root->addLayout(bottom);
    // The transparent button lies over the box and its label and takes their clicks.
    btnCheckAll->setGeometry(0, 0, 120, 26);
    btnCheckAll->raise();
    setManageControlsVisible(false);
    btnDelete->setEnabled(false);
    btnCheckAll->setEnabled(false);
    tableView->hide();
    btnManage->hide();
}

// btnManage is left out because it is shown in the opposite mode; callers switch it separately.
void HistoryListController::setManageControlsVisible(bool visible)
{
    for (QWidget* w : {static_cast<QWidget*>(btnCancel), static_cast<QWidget*>(btnDelete),
                       static_cast<QWidget*>(lblCheckAll), static_cast<QWidget*>(cbkCheck),
                       static_cast<QWidget*>(btnCheckAll)})
        w->setVisible(visible);
}

void HistoryListController::bindEvent()
{
    QPointer<HistoryListController> weak(this);
    // Only what the user types filters; the field's text is read once now.
    connect(txtSearch, &QLineEdit::textEdited, this, [weak](const QString& text) {
        if (weak)
            weak->filterHistory(text);
    });
    filterHistory(txtSearch->text());
    // Only posts the request. The mode itself changes in manageNotified, which also hears the
    // posts from cancelClicked and deleteChecked.
    connect(btnManage, &QAbstractButton::clicked, this, [] {
        rt::NotificationCenter::defaultCenter().post(k_Sync_Meetings_Manage_Notify_Name, QVariant(true));
    });
    connect(btnCheckAll, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->checkAllClicked();
    });
    connect(btnCancel, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->cancelClicked();
    });
    connect(btnDelete, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->deleteClicked();
    });
    auto& center = rt::NotificationCenter::defaultCenter();
    center.observe(k_Sync_Meetings_On_Notify_Name, this, [weak](const auto&) {
        Tools::runOnMain([weak] {
            if (weak)
                weak->loadHistory();
        });
    });
    center.observe(k_Sync_Meetings_Manage_Notify_Name, this, [weak](const rt::Notification& n) {
        const QVariant object = n.object;
        Tools::runOnMain([weak, object] {
            if (weak)
                weak->manageNotified(object);
        });
    });
    center.observe(k_Language_Change_Notify_Name, this, [weak](const auto&) {
        Tools::runOnMain([weak] {
            if (!weak)
                return;
            weak->refreshTexts();
            // Header texts and the cells' time and host prefixes are localised when a row is
            // filled, so the rows are filled again.
            weak->groupByDay(weak->oriDatas);
        });
    });
}

void HistoryListController::refreshTexts()
{
    lblCheckAll->setText(historyListText("check_all"));
    btnCancel->setTitle(historyListText("cancel"));
    btnDelete->setTitle(historyListText("ct_menu_delete"));
    btnManage->setTitle(historyListText("manage_title"));
    txtSearch->setPlaceholderText(historyListText("search_meeting_ph"));
    lblNoData->setText(historyListText("no_history_meetings"));
}

// Loads on each show made by the program. Spontaneous shows come from the window system, such as
// restoring a minimised window, and do not ask the service again.
void HistoryListController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        loadHistory();
}

// Clamps before the cast because the result is a 32-bit number of seconds: a clock value of
// 2147483648 is sent as 2147483647 instead of wrapping to a negative number.
std::int32_t HistoryListController::requestJoinTime()
{
    const qint64 seconds = rt::now().toSecsSinceEpoch();
    return std::int32_t(std::clamp<qint64>(seconds, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()));
}

// Asks the service only when the user has a number and syncing is on; otherwise the local database
// is the one source. A usable reply is merged with the local rows, shown and written back to the
// database. A failed request or malformed reply shows an error and leaves oriDatas and the rows as
// they were.
void HistoryListController::loadHistory()
{
    const auto number = Settings::ownNumber();
    if (!number || number->isEmpty() || !Settings::syncHistoryRecord()) {
        loadLocalHistory();
        return;
    }
    if (services_->alerts)
        services_->alerts->showProgressAlert();
    QPointer<HistoryListController> weak(this);
    AlertPresenter* alerts = services_->alerts;
    services_->provider->request(ZuvanAPI::queryHistoryMeetings{*number, requestJoinTime()})
        .subscribe(
            [weak, alerts](const nlohmann::json& reply) {
                // Done before the page is tested, so the progress alert goes away even if the page
                // was destroyed while the request ran.
                if (alerts)
                    alerts->hideProgressAlert();
                if (!weak)
                    return;
                std::vector<HistoryMeetingItem> local;
                if (weak->services_->db)
                    local = weak->services_->db->queryAllHistoryMeetings();
                auto merged = mergeReply(std::move(local), reply, Settings::currentService());
                if (!merged) {
                    weak->showServerError();
                    return;
                }
                weak->oriDatas = *merged;
                weak->groupByDay(*merged);
                if (weak->services_->db)
                    weak->services_->db->insertOrReplace(*merged);
            },
            [weak](const rx::Error&) {
                if (weak)
                    weak->showServerError();
            })
        .disposed(bag_);
}

// Adds the service's meetings to the local ones, matching by sessionId. Returns nothing if the
// reply is not an object, has no data array or holds an element that is not an object; an empty
// array is valid and returns the local rows unchanged. New rows go to the end, as sorting is left
// to groupRows.
std::optional<std::vector<HistoryMeetingItem>> HistoryListController::mergeReply(
    std::vector<HistoryMeetingItem> merged, const nlohmann::json& reply, const QString& service)
{
    if (!reply.is_object())
        return std::nullopt;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_array())
        return std::nullopt;
    // Checked in a pass of its own, so a malformed reply is refused before a single element is
    // merged.
    for (const auto& element : *data)
        if (!element.is_object())
            return std::nullopt;
    for (const auto& element : *data) {
        const auto sessionId = historyReplyText(element, "sessionId");
        const auto roomId = historyReplyText(element, "roomId");
        const auto qpNumber = historyReplyText(element, "qpNumber");
        const auto initiator = historyReplyText(element, "initiator");
        const auto joinTime = element.find("joinTime");
        // An element lacking one of these fields, or with a joinTime that is not an integer, is
        // skipped alone; the rest of the reply is still used. A missing subject is accepted and
        // becomes an empty text.
        if (!sessionId || !roomId || !qpNumber || !initiator || joinTime == element.end() ||
            !joinTime->is_number_integer())
            continue;
        // Searches merged, not just the local rows: if the reply names a session twice, the second
        // finds the row added by the first and creates no duplicate.
        const auto known = std::find_if(merged.begin(), merged.end(),
                                        [&](const HistoryMeetingItem& m) { return m.sessionId == *sessionId; });
        if (known != merged.end()) {
            // The service names the host as the meeting's detail does; the
            // local row could only name one the room listed at the join.
            if (!initiator->isEmpty())
                known->initiator = *initiator;
            continue;
        }
        HistoryMeetingItem item;
        item.sessionId = *sessionId;
        item.roomId = *roomId;
        item.joinTime = joinTime->get<qint64>();
        item.qpNumber = *qpNumber;
        item.initiator = *initiator;
        item.subject = historyReplyText(element, "subject").value_or(QString());
        item.service = service;
        merged.push_back(std::move(item));
    }
    return merged;
}

// Without a database the list becomes empty, which applyGroups shows as the empty view. Grouping
// is queued, so the progress alert is told to hide before the rows change.
void HistoryListController::loadLocalHistory()
{
    AlertPresenter* alerts = services_->alerts;
    if (alerts)
        alerts->showProgressAlert();
    oriDatas = services_->db ? services_->db->queryAllHistoryMeetings() : std::vector<HistoryMeetingItem>();
    groupByDay(oriDatas);
    if (alerts)
        alerts->hideProgressAlert();
}

// Newest meetings come first, and equal join times keep their order. Joins at 09:00 and 15:00
// today and 18:00 yesterday become header, 15:00, 09:00, header, 18:00. Days are local, so the
// same instant can fall under different headers in different time zones. No items give no rows.
std::vector<HistoryRow> HistoryListController::groupRows(std::vector<HistoryMeetingItem> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const HistoryMeetingItem& a, const HistoryMeetingItem& b) { return a.joinTime > b.joinTime; });
    std::vector<HistoryRow> rows;
    QDate previous;
    for (auto& item : items) {
        // Regrouping drops all marks; deleteChecked relies on this when it resets the check-all
        // box.
        item.isChecked = false;
        const QDateTime when = QDateTime::fromSecsSinceEpoch(item.joinTime / 1000).toLocalTime();
        if (rows.empty() || when.date() != previous)
            rows.push_back({MeetingDateItem::make(when), std::nullopt});
        previous = when.date();
        rows.push_back({std::nullopt, std::move(item)});
    }
    return rows;
}

// Queues the regrouping instead of running it at once, so dataSource and the row widgets are not
// replaced in the middle of the handler that asked for it. Until the event loop runs, dataSource
// holds the old rows; of several queued calls the last one decides what is shown.
void HistoryListController::groupByDay(std::vector<HistoryMeetingItem> items)
{
    QPointer<HistoryListController> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak, items = std::move(items)]() mutable {
            if (weak)
                weak->applyGroups(std::move(items));
        },
        Qt::QueuedConnection);
}

// Rows are refilled first, then visibility follows from whether there are any. btnManage returns
// only outside manage mode; an empty list hides it and the manage controls alike, and
// manageNotified ignores requests while there are no rows.
void HistoryListController::applyGroups(std::vector<HistoryMeetingItem> items)
{
    dataSource = groupRows(std::move(items));
    reloadRows();
    const bool empty = dataSource.empty();
    tableView->setVisible(!empty);
    emptyView_->setVisible(empty);
    if (!empty) {
        btnManage->setVisible(!btnDelete->isVisible() && !isShowManaged);
    } else {
        btnManage->hide();
        setManageControlsVisible(false);
    }
}

// Returns the date text and the year text for a header. Chinese takes the month number from the
// date itself, as in 12月15日 followed by the week text, and adds 年 to the year; other languages
// join the item's month, day and week texts with spaces.
std::pair<QString, QString> HistoryListController::headerTexts(const MeetingDateItem& date)
{
    if (l10n::Localizer::shared().language().startsWith(QLatin1String("zh")))
        return {QString::number(date.date.date().month()) + QStringLiteral("月") + date.day + QStringLiteral("日") +
                    date.week,
                date.year + QStringLiteral("年")};
    return {date.month + QLatin1Char(' ') + date.day + QLatin1Char(' ') + date.week, date.year};
}

// Adjusts the row count at the end of the model and refills every row, so fitting cells are reused
// instead of rebuilt. Going from 8 rows to 5 removes rows 5 to 7; going from 5 to 8 appends 3. The
// layout is redone because a row that was a date may now be a meeting with another size hint.
void HistoryListController::reloadRows()
{
    const int count = int(dataSource.size());
    if (model_->rowCount() > count)
        model_->removeRows(count, model_->rowCount() - count);
    while (model_->rowCount() < count) {
        auto* row = new QStandardItem();
        row->setEditable(false);
        model_->appendRow(row);
    }
    for (int row = 0; row < count; ++row)
        fillRow(row);
    tableView->doItemsLayout();
    tableView->viewport()->update();
}

// Brings one row's cell in line with dataSource. A cell of the right kind is reused; qobject_cast
// gives null for a missing or different one, and setIndexWidget then puts a new cell in, deleting
// the old widget. What depends on the entry or the mode must be set on each pass, because a reused
// cell still shows its former content.
void HistoryListController::fillRow(int row)
{
    const HistoryRow& entry = dataSource[std::size_t(row)];
    const QModelIndex index = model_->index(row, 0);
    model_->setData(index, QSize(0, entry.isDate() ? dateRowHeight : meetingRowHeight), Qt::SizeHintRole);
    QWidget* existing = tableView->indexWidget(index);
    const int padding = isShowManaged ? HistoryCellView::managePadding : HistoryCellView::normalPadding;
    QPointer<HistoryListController> weak(this);
    if (entry.isDate()) {
        auto* cell = qobject_cast<HistoryDateCellView*>(existing);
        if (!cell) {
            cell = new HistoryDateCellView();
            tableView->setIndexWidget(index, cell);
            connect(cell->cbkCheck, &QAbstractButton::clicked, cell, [weak, cell] {
                if (!weak)
                    return;
                // A header cell is connected once but may later show another day, so the row is
                // looked up from its position at the click. The cell's geometry is in viewport
                // coordinates, which indexAt expects.
                const int at = weak->tableView->indexAt(cell->geometry().center()).row();
                if (at >= 0 && at < int(weak->dataSource.size()))
                    weak->updateCheck(std::nullopt, weak->dataSource[std::size_t(at)]);
            });
        }
        const auto [date, year] = headerTexts(*entry.date);
        cell->lblDate->setText(date);
        cell->lblYear->setText(year);
        // The row's widget is not in the accessible tree: the row tells what it shows.
        model_->setData(index, date + QLatin1Char(' ') + year, Qt::AccessibleTextRole);
        cell->setLeftPadding(padding);
        cell->cbkCheck->setVisible(isShowManaged);
        cell->cbkCheck->setChecked(entry.date->isChecked);
        return;
    }
    auto* cell = qobject_cast<HistoryCellView*>(existing);
    if (!cell) {
        cell = new HistoryCellView();
        tableView->setIndexWidget(index, cell);
    }
    cell->configure(
        *entry.meeting,
        [weak](const HistoryMeetingItem& item) {
            if (weak)
                weak->toRecordDetail(item);
        },
        [weak](const HistoryMeetingItem& item) {
            if (weak)
                weak->deleteChecked({item.sessionId});
        },
        [weak](const HistoryMeetingItem& item) {
            if (weak)
                weak->updateCheck(std::nullopt, HistoryRow{std::nullopt, item});
        });
    model_->setData(index,
                    QStringList{cell->lblSubject->text(), cell->lblNumber->text(), cell->lblTime->text(),
                                cell->lblHost->text()}
                        .join(QStringLiteral(", ")),
                    Qt::AccessibleTextRole);
    cell->setLeftPadding(padding);
    cell->cbkCheck->setVisible(isShowManaged);
    cell->cbkCheck->setChecked(entry.meeting->isChecked);
    cell->isSelected = !isShowManaged && row == selRow;
    cell->refreshButtons();
}

// Supplies the background view for a row, or null for an index outside dataSource. Date rows use
// one colour for both states and get no callbacks, so they never reach selectRow. Meeting rows
// report pointer moves to it, except in manage mode.
std::unique_ptr<HomeRowView> HistoryListController::makeRowView(int row)
{
    if (row < 0 || row >= int(dataSource.size()))
        return nullptr;
    if (dataSource[std::size_t(row)].isDate()) {
        auto view = std::make_unique<HomeRowView>(QColor(0xF8, 0xF8, 0xF8), QColor(0xF8, 0xF8, 0xF8));
        view->setBackgroundColor(view->defaultBGColor);
        return view;
    }
    auto view = std::make_unique<HomeRowView>(QColor(0xED, 0xEF, 0xF2), QColor(Qt::transparent));
    QPointer<HistoryListController> weak(this);
    view->selCallback = [weak, row](bool selected, HomeRowView& v) {
        if (!weak || weak->isShowManaged)
            return;
        v.setBackgroundColor(v.selBGColor);
        weak->selectRow(row, selected);
    };
    view->enterCallback = [weak, row](HomeRowView& v) {
        if (!weak || weak->isShowManaged)
            return;
        v.setBackgroundColor(v.selBGColor);
        weak->selectRow(row, true);
    };
    view->exitCallback = [weak, row](HomeRowView& v) {
        if (!weak || weak->isShowManaged)
            return;
        v.setBackgroundColor(v.defaultBGColor);
        weak->selectRow(row, false);
    };
    view->isSel = row == selRow;
    view->setBackgroundColor(view->isSel ? view->selBGColor : view->defaultBGColor);
    return view;
}

// Moves the highlight and the hover buttons. Selecting row 4 while selRow is 2 first shows the
// buttons of 4, then clears the colour and buttons of 2, and selRow becomes 4. Deselecting sets
// selRow to -1. The row is tested against dataSource because the list may have shrunk since the
// callback was made.
void HistoryListController::selectRow(int row, bool selected)
{
    if (row < 0 || row >= int(dataSource.size()))
        return;
    const auto cellAt = [this](int r) {
        return qobject_cast<HistoryCellView*>(tableView->indexWidget(model_->index(r, 0)));
    };
    if (HistoryCellView* cell = cellAt(row)) {
        cell->isSelected = selected;
        cell->refreshButtons();
    }
    if (!selected) {
        selRow = -1;
        return;
    }
    if (selRow >= 0 && selRow < int(dataSource.size()) && selRow != row) {
        if (HomeRowView* previous = tableView->rowView(selRow, false)) {
            previous->isSel = false;
            previous->setBackgroundColor(previous->defaultBGColor);
        }
        if (HistoryCellView* cell = cellAt(selRow)) {
            cell->isSelected = false;
            cell->refreshButtons();
        }
    }
    selRow = row;
}

// Searches subject, number and host in oriDatas, case-sensitively, so each new text starts from
// the full list and deleting a character can bring rows back. An empty text shows everything; no
// text at all changes nothing.
void HistoryListController::filterHistory(const std::optional<QString>& text)
{
    if (!text)
        return;
    if (text->isEmpty()) {
        groupByDay(oriDatas);
        return;
    }
    std::vector<HistoryMeetingItem> found;
    for (const auto& item : oriDatas)
        if (item.subject.contains(*text, Qt::CaseSensitive) || item.roomId.contains(*text, Qt::CaseSensitive) ||
            item.initiator.contains(*text, Qt::CaseSensitive))
            found.push_back(item);
    groupByDay(std::move(found));
}

// Fetches a meeting's detail and slides the page in over the list. Needs the user's own number and
// a session id; without them it does nothing. The item is captured by value because the cell it
// came from may show another meeting when the reply arrives, and the page takes its subject and
// number from the item, not from the reply.
void HistoryListController::toRecordDetail(const HistoryMeetingItem& item)
{
    const auto number = Settings::ownNumber();
    if (!number || item.sessionId.isEmpty())
        return;
    AlertPresenter* alerts = services_->alerts;
    if (alerts)
        alerts->showProgressAlert();
    QPointer<HistoryListController> weak(this);
    services_->provider->request(ZuvanAPI::queryHistoryMeetingDetail{*number, item.sessionId})
        .subscribe(
            [weak, alerts, item](const nlohmann::json& reply) {
                if (alerts)
                    alerts->hideProgressAlert();
                if (!weak)
                    return;
                const auto data = reply.is_object() ? reply.find("data") : reply.end();
                if (!reply.is_object() || data == reply.end() || !data->is_object()) {
                    weak->showServerError();
                    return;
                }
                auto detail = HistoryMeetingDetailItem::fromJson(*data);
                // A data object that cannot be parsed is only logged; the user stays on the list.
                if (!detail) {
                    logInfo(QStringLiteral("=========json解析错误"));
                    return;
                }
                auto* page = new HistoryDetailController();
                page->setData(*detail, item.subject, item.roomId);
                weak->detailVC = page;
                Presentation::present(weak, page, std::make_shared<SlideUpAnimator>());
                if (weak->detailShown)
                    weak->detailShown();
            },
            [weak](const rx::Error&) {
                if (weak)
                    weak->showServerError();
            })
        .disposed(bag_);
}

// The progress alert is hidden first because the error callbacks do not do it themselves. Without
// a message text no tip is shown, and without an alert presenter the whole method does nothing.
void HistoryListController::showServerError()
{
    AlertPresenter* alerts = services_->alerts;
    if (!alerts)
        return;
    alerts->hideProgressAlert();
    const QString message = historyListText("server_error1");
    if (message.trimmed().isEmpty())
        return;
    alerts->showTipsAlert(QString(), message, historyListText("know_title"), QString(), QString(), std::nullopt,
                          std::nullopt, true, 3, 400);
}

// Enters or leaves manage mode on a posted bool; other objects, and requests while the list is
// empty, are ignored. isShowManaged has to change before the rows are refilled, because fillRow
// reads it for the padding, the check boxes and the hover buttons.
void HistoryListController::manageNotified(const QVariant& object)
{
    if (dataSource.empty() || object.typeId() != QMetaType::Bool)
        return;
    const bool on = object.toBool();
    setManageControlsVisible(on);
    btnCheckAll->setEnabled(on);
    btnManage->setVisible(!on);
    btnManage->setEnabled(!on);
    isShowManaged = on;
    if (on) {
        // The pointer highlight stops in manage mode.
        if (selRow >= 0 && selRow < int(dataSource.size())) {
            if (HomeRowView* view = tableView->rowView(selRow, false)) {
                view->isSel = false;
                view->setBackgroundColor(view->defaultBGColor);
            }
            // Clears selRow as well, so the old row does not come back highlighted when manage
            // mode ends.
            selectRow(selRow, false);
        }
        // Clears old marks, disables Delete and refills the rows in their manage form; leaving
        // needs only the refill.
        updateCheck(false, std::nullopt);
    } else {
        reloadRows();
    }
}

// Changes marks in dataSource and refills the rows from them, so the check boxes mirror the data.
// With all given, it applies to every row; otherwise item names the header or meeting that was
// clicked, and its old mark is inverted. After a click a header is marked when all meetings of its
// day are, and isCheckedAll is set when all headers are marked.
void HistoryListController::updateCheck(std::optional<bool> all, const std::optional<HistoryRow>& item)
{
    const auto anyChecked = [this] {
        return std::any_of(dataSource.begin(), dataSource.end(), [](const HistoryRow& r) { return r.isChecked(); });
    };
    const auto everyHeaderChecked = [this] {
        return std::all_of(dataSource.begin(), dataSource.end(),
                           [](const HistoryRow& r) { return !r.isDate() || r.isChecked(); });
    };
    // Tests whether a value was given: false is a value too and clears every mark. isCheckedAll
    // and its box are left to the callers.
    if (all) {
        for (auto& row : dataSource)
            row.setChecked(*all);
        btnDelete->setEnabled(*all);
        reloadRows();
        return;
    }
    if (!item)
        return;
    // A header sets its whole day. With a header, two meetings and a second header, a click on the
    // first changes three rows and stops at the second header.
    if (item->isDate()) {
        const bool on = !item->date->isChecked;
        const auto first = std::find_if(dataSource.begin(), dataSource.end(), [&](const HistoryRow& r) {
            return r.isDate() && r.date->date == item->date->date;
        });
        if (first != dataSource.end()) {
            for (auto it = first; it != dataSource.end(); ++it) {
                if (it->isDate() && it->date->date != item->date->date)
                    break;
                it->setChecked(on);
            }
            isCheckedAll = everyHeaderChecked();
            cbkCheck->setChecked(isCheckedAll);
            reloadRows();
        }
        btnDelete->setEnabled(anyChecked());
        return;
    }
    const auto meeting = std::find_if(dataSource.begin(), dataSource.end(), [&](const HistoryRow& r) {
        return !r.isDate() && r.meeting->sessionId == item->meeting->sessionId;
    });
    // The nearest header above a meeting is the one of its day, as groupRows puts a header before
    // each day's first meeting.
    auto header = dataSource.end();
    if (meeting != dataSource.end())
        for (auto it = meeting; it != dataSource.begin();) {
            --it;
            if (it->isDate()) {
                header = it;
                break;
            }
        }
    if (meeting != dataSource.end() && header != dataSource.end()) {
        const bool old = item->meeting->isChecked;
        meeting->setChecked(!old);
        if (old) {
            header->setChecked(false);
            isCheckedAll = false;
        } else {
            // Setting one mark completes the day only if no sibling is left unmarked: of two
            // meetings the first click leaves the header off, the second turns it on.
            bool whole = true;
            for (auto it = header + 1; it != dataSource.end() && !it->isDate(); ++it)
                whole = whole && it->isChecked();
            header->setChecked(whole);
            // Testing the headers is enough, since a header is marked only when its whole day is.
            isCheckedAll = everyHeaderChecked();
        }
        cbkCheck->setChecked(isCheckedAll);
    }
    btnDelete->setEnabled(anyChecked());
    reloadRows();
}

void HistoryListController::checkAllClicked()
{
    isCheckedAll = !isCheckedAll;
    cbkCheck->setChecked(isCheckedAll);
    updateCheck(isCheckedAll, std::nullopt);
}

// Clears the marks while still in manage mode, then posts false; on leaving, manageNotified
// refills the rows but does not clear marks.
void HistoryListController::cancelClicked()
{
    isCheckedAll = false;
    cbkCheck->setChecked(false);
    updateCheck(false, std::nullopt);
    rt::NotificationCenter::defaultCenter().post(k_Sync_Meetings_Manage_Notify_Name, QVariant(false));
}

// Headers carry marks too but no meeting, so only meeting rows are collected. Meetings without a
// session id are left out, as the request and the later removal go by id.
void HistoryListController::deleteClicked()
{
    QStringList ids;
    for (const auto& row : dataSource)
        if (!row.isDate() && row.meeting->isChecked && !row.meeting->sessionId.isEmpty())
            ids << row.meeting->sessionId;
    deleteChecked(ids);
}

// Serves both the Delete button of manage mode and the Delete of a single cell, which passes one
// id. Nothing is removed until the service confirms: only then do the meetings leave oriDatas, the
// table and the database, so a refusal leaves the list as it was.
void HistoryListController::deleteChecked(const QStringList& sessionIds)
{
    AlertPresenter* alerts = services_->alerts;
    if (alerts)
        alerts->showProgressAlert();
    QPointer<HistoryListController> weak(this);
    services_->provider->request(ZuvanAPI::deleteHistoryMeeting{sessionIds})
        .subscribe(
            [weak, alerts, sessionIds](const nlohmann::json& reply) {
                if (alerts)
                    alerts->hideProgressAlert();
                if (!weak)
                    return;
                const auto code = reply.is_object() ? reply.find("code") : reply.end();
                // Success needs an integer code of 200 in an object; a missing code or the text
                // "200" counts as failure and is reported by the toast.
                const bool ok = reply.is_object() && code != reply.end() && code->is_number_integer() &&
                                code->get<long long>() == 200;
                if (!ok) {
                    if (weak->toast)
                        weak->toast(weak, QStringLiteral("request_failure"));
                    return;
                }
                auto& list = weak->oriDatas;
                list.erase(std::remove_if(list.begin(), list.end(),
                                          [&](const HistoryMeetingItem& m) { return sessionIds.contains(m.sessionId); }),
                           list.end());
                weak->groupByDay(list);
                if (weak->services_->db)
                    weak->services_->db->deleteHistoryMeetings(
                        std::vector<QString>(sessionIds.begin(), sessionIds.end()));
                // The regrouped list carries no marks: nothing is left to delete.
                weak->isCheckedAll = false;
                weak->cbkCheck->setChecked(false);
                weak->btnDelete->setEnabled(false);
                // With the last meeting gone the flag is cleared here as well as by the post: when
                // the post is handled dataSource may already be empty, and manageNotified then
                // ignores it.
                if (list.empty() && weak->isShowManaged) {
                    weak->isShowManaged = false;
                    rt::NotificationCenter::defaultCenter().post(k_Sync_Meetings_Manage_Notify_Name, QVariant(false));
                }
            },
            [weak](const rx::Error&) {
                if (weak)
                    weak->showServerError();
            })
        .disposed(bag_);
}
