/*
 * Shows a company's rooms as a scrolling column of booking rows for one day, narrowed either by a
 * group or by a search text, and hosts the window that frames it. loadDeviceGroups() fetches the
 * room groups with their bookings. Its reply, a group choice or a search ends in
 * reloadRoomViews(), which throws the rows away and builds new ones, while a new day only
 * refreshes the rows in place. The rows call back through their delegate, and confirmBook() hands
 * the chosen room and span to confirmCallback. pickDate, selGroupIdx and deviceGroups are the
 * shared state, so they must be set before the rows are rebuilt or refreshed.
 */
#include "booking/BookRoomController.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/DeviceSchedule.h"
#include "data/ReplyJson.h"
#include "data/RoomDeviceGroups.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/CommonMenuConfig.h"
#include "kit/DatePicker.h"
#include "kit/ElidedLabel.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/Menu.h"
#include "kit/TextField.h"
#include "kit/ViewGeometry.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rows are 137 high on a pitch of 150, which leaves a gap of 13. Row i starts at 40 + 150 * i, so
// the third row runs from 340 to 477 and the content for three rows ends at 490.
constexpr int kHeaderHeight = 50;
constexpr int kRowSide = 34;
constexpr int kRowTop = 40;
constexpr int kRowPitch = 150;
constexpr int kRowHeight = 137;

QString pageText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// The style is bound to the object name, so the border is drawn on the box alone and not on the
// label and button placed inside it.
QWidget* framedBox(QWidget* parent, const char* name, int width)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setFixedSize(width, 36);
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #CBCBCB; }")
                            .arg(QString::fromLatin1(name)));
    return view;
}

QLabel* chooserLabel(QWidget* parent, const char* name)
{
    auto* label = new ElidedLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Group names come from the service.
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    label->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
    // An ignored width keeps a long name from asking for more room than its box has, and the
    // elided label shortens the text instead.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// A legend entry: a small square of the slot colour and its text.
QLabel* legend(QHBoxLayout* row, QWidget* parent, const char* name, const char* fill, const char* border)
{
    auto* mark = new QLabel(parent);
    mark->setFixedSize(14, 14);
    mark->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 2px;")
                            .arg(QLatin1String(fill), QLatin1String(border)));
    auto* text = new QLabel(parent);
    text->setObjectName(QString::fromLatin1(name));
    text->setTextFormat(Qt::PlainText);
    text->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    text->setStyleSheet(QStringLiteral("color: #666666;"));
    row->addWidget(mark);
    row->addSpacing(4);
    row->addWidget(text);
    // Every entry ends with this gap, the last one too. setupUI() takes the same 14 off the
    // header's right margin to make up for it.
    row->addSpacing(14);
    return text;
}

QPixmap emptyPicture()
{
    return svgPixmap(QStringLiteral(":/images/booking/icon_room_empty.svg"), QSize(120, 120));
}

} // namespace

BookRoomController::BookRoomController(BookingServicesPtr services, QWidget* parent)
    : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("BookRoomController"));
    // The conversion to local time comes before the date is taken. At 23:30 UTC in a UTC+8 zone
    // the local day is already the next one.
    pickDate = swtStartDate = rt::now().toLocalTime().date();
    // The widgets must exist before bindEvent(), which connects to them and already runs
    // reloadRoomViews().
    setupUI();
    bindEvent();
    lblDate->setText(dayText(pickDate));
    // The rebuild inside bindEvent() sets the visibility of the empty notice from the list. It is
    // hidden again here, so the page doesn't claim to have no rooms before any reply has come.
    imgEmpty->hide();
    lblEmpty->hide();
    reloadTexts();
}

BookRoomController::~BookRoomController()
{
    // The wait belongs to this page's request, which ends with it.
    if (loading_)
        hideProgress();
    // The braces copy both shared pointers, so each menu stays alive while its dismiss() runs.
    for (const auto& menu : {groupMenu, pickMenu})
        if (menu && menu->isOpen())
            menu->dismiss(false, false);
    // Runs after the menus are closed, since the date menu was made around this picker. Deleting a
    // null pointer does nothing, so a page whose picker is already gone or was never made needs no
    // check.
    delete picker.data();
}

void BookRoomController::setupUI()
{
    // A QWidget subclass doesn't paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("BookRoomController { background: #F8F8F8; }"));

    headerView = new QWidget(this);
    headerView->setObjectName(QStringLiteral("headerView"));
    headerView->setAttribute(Qt::WA_StyledBackground);
    headerView->setStyleSheet(QStringLiteral("#headerView { background: white; }"));
    auto* header = new QHBoxLayout(headerView);
    // The right margin is 34 - 14 = 20. With the 14 after the last legend entry, the legend's text
    // ends 34 from the edge, in line with the rows.
    header->setContentsMargins(kRowSide, 7, kRowSide - 14, 7);
    header->setSpacing(12);

    dateView = framedBox(headerView, "dateView", 150);
    lblDate = chooserLabel(dateView, "lblDate");
    btnPickDate = booking::boxButton(dateView, lblDate, "btnPickDate", 9);
    groupView = framedBox(headerView, "groupView", 180);
    lblGroup = chooserLabel(groupView, "lblGroup");
    btnPickGroup = booking::boxButton(groupView, lblGroup, "btnPickGroup", 9);

    txtSearch = new SearchTextField(headerView);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    txtSearch->setFixedSize(220, 36);
    txtSearch->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 13));
    txtSearch->setAttribute(Qt::WA_MacShowFocusRect, false);

    header->addWidget(dateView);
    header->addWidget(groupView);
    header->addWidget(txtSearch);
    header->addStretch(1);
    auto* marks = new QHBoxLayout();
    marks->setSpacing(0);
    lblBooked = legend(marks, headerView, "lblBooked", "#FF957B", "#FF957B");
    lblCannotBook = legend(marks, headerView, "lblCannotBook", "#E9E9E9", "#E9E9E9");
    lblCanBook = legend(marks, headerView, "lblCanBook", "#FFFFFF", "#CBCBCB");
    header->addLayout(marks);

    scrollV = new QScrollArea(this);
    scrollV->setObjectName(QStringLiteral("scrollV"));
    scrollV->setFrameShape(QFrame::NoFrame);
    scrollV->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area leaves the size of docView alone, so reloadRoomViews() and resizeEvent()
    // must each set it. A change to the row metrics has to reach both.
    scrollV->setWidgetResizable(false);
    docView = new QWidget();
    docView->setObjectName(QStringLiteral("docView"));
    docView->setAttribute(Qt::WA_StyledBackground);
    docView->setStyleSheet(QStringLiteral("#docView { background: #F8F8F8; }"));
    scrollV->setWidget(docView);

    // The empty notice is a child of the page and not of docView, so it doesn't scroll.
    // resizeEvent() places it over the scroll area.
    imgEmpty = new QLabel(this);
    imgEmpty->setObjectName(QStringLiteral("imgEmpty"));
    imgEmpty->setPixmap(emptyPicture());
    imgEmpty->setAlignment(Qt::AlignCenter);
    lblEmpty = new QLabel(this);
    lblEmpty->setObjectName(QStringLiteral("lblEmpty"));
    lblEmpty->setTextFormat(Qt::PlainText);
    lblEmpty->setAlignment(Qt::AlignCenter);
    lblEmpty->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    lblEmpty->setStyleSheet(QStringLiteral("color: #999999;"));
}

void BookRoomController::bindEvent()
{
    // The callbacks hold a weak pointer and test it, so one that arrives after the page is
    // destroyed does nothing.
    QPointer<BookRoomController> weak(this);
    safeDrive(taps(btnPickDate), [weak] {
        if (weak)
            weak->showDateMenu();
    }).disposed(bag_);
    safeDrive(taps(btnPickGroup), [weak] {
        if (weak)
            weak->showGroupMenu();
    }).disposed(bag_);
    // textChanged also fires when code changes the text, which is why clearSearch() blocks the
    // field's signals.
    connect(txtSearch, &QLineEdit::textChanged, this, [weak](const QString& text) {
        if (weak)
            weak->searchChanged(text);
    });
    rt::NotificationCenter::defaultCenter().observe(l10n::Localizer::languageChangeNotificationName(), this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->reloadTexts();
                                                    });
    // The empty search text at once: no rows yet.
    reloadRoomViews();
}

void BookRoomController::reloadTexts()
{
    txtSearch->setPlaceholderText(pageText("search_book_room_ph"));
    lblBooked->setText(pageText("reserved_tips"));
    lblCanBook->setText(pageText("available_tips"));
    lblCannotBook->setText(pageText("expired_tips"));
    lblEmpty->setText(pageText("book_room_empty"));
}

void BookRoomController::hideProgress()
{
    // The alert presenter is optional in the services, so a null one is skipped.
    if (AlertPresenter* alerts = services_->alerts)
        alerts->hideProgressAlert();
}

// Both outcomes reset loading_ before anything else, because the destructor reads it to decide
// whether the progress alert is still this page's to hide. A failure drops the groups and rebuilds
// the rows and the menu, so neither keeps rooms from an earlier reply.
void BookRoomController::loadDeviceGroups()
{
    QPointer<BookRoomController> weak(this);
    loading_ = true;
    booking::requestRoomGroups(
        *services_,
        [weak](const nlohmann::json& reply) {
            if (!weak)
                return;
            weak->loading_ = false;
            weak->handleReply(reply);
        },
        [weak](const rx::Error& error) {
            logInfo(QStringLiteral("-----------") + error.message + QStringLiteral("------------"));
            if (!weak)
                return;
            weak->loading_ = false;
            weak->deviceGroups.clear();
            weak->reloadRoomViews();
            weak->groupMenu = weak->makeGroupMenu();
            // An empty list alone would read as a company without rooms.
            weak->toast(weak, booking::failureText(error));
        })
        .disposed(bag_);
}

// Four kinds return before deviceGroups is replaced, so the rows and the menu stay as they were. A
// reply that isn't an object is ignored silently, a refusal or a missing company shows a toast and
// closes the window, and an undecodable one is logged and closes it too. A reply without groups
// takes the same path as one with groups.
void BookRoomController::handleReply(const nlohmann::json& reply)
{
    booking::RoomGroupsReply read = booking::readRoomGroups(reply);
    using Kind = booking::RoomGroupsReply::Kind;
    switch (read.kind) {
    case Kind::notObject:
        return;
    case Kind::noCompany:
    case Kind::failed:
        toast(this, read.kind == Kind::noCompany ? QStringLiteral("no_company_tips") : booking::refusalText(reply));
        closeWindowLater();
        return;
    case Kind::undecodable:
        // One bad group drops the reply: the page keeps what it shows.
        logInfo(QStringLiteral("-----------") + read.error + QStringLiteral("------------"));
        closeWindowLater();
        return;
    case Kind::groups:
    case Kind::noGroups:
        break;
    }
    // The groups go in first, since both the rows and the menu are built from them.
    deviceGroups = std::move(read.groups);
    reloadRoomViews();
    groupMenu = makeGroupMenu();
}

void BookRoomController::closeWindowLater()
{
    QPointer<QWidget> weak(this);
    // The window closes three seconds later. The pointer is weak because the page may be closed by
    // hand before that.
    rt::after(rt::Millis(3000), this, [weak] { closeViewWindow(weak); });
}

// More than a getter: it also shows or hides the empty notice to match the result, so each rebuild
// of the rows must go through it. The filter takes the group index and the search text together.
std::vector<std::shared_ptr<DeviceSchedule>> BookRoomController::filteredSchedules()
{
    auto list = room_slots::filteredSchedules(deviceGroups, selGroupIdx, txtSearch->text());
    imgEmpty->setVisible(list.empty());
    lblEmpty->setVisible(list.empty());
    if (list.empty()) {
        imgEmpty->raise();
        lblEmpty->raise();
    }
    return list;
}

// The result depends on the current time as well as on pickDate. It is worked out once per rebuild
// or date change, and the same value is given to all rows.
int BookRoomController::expireIdx() const
{
    return room_slots::expireIdx(pickDate, rt::now());
}

// Replaces every row. Use it when the set of rooms changes; for another day on the same rooms
// datePicked() refreshes the existing rows.
void BookRoomController::reloadRoomViews()
{
    for (const QPointer<BookRoomView>& row : deviceViewList) {
        if (!row)
            continue;
        // The old row lives on until the event loop runs its deferred delete. Without a delegate
        // it can't call the page in that time, and hiding it keeps it from showing among the new
        // rows.
        row->delegate = nullptr;
        row->removePop();
        row->hide();
        row->deleteLater();
    }
    deviceViewList.clear();
    const auto rooms = filteredSchedules();
    const int n = int(rooms.size());
    // The content is at least as high as the area below the 50 high header. With three rooms on a
    // page 700 high, max(490, 650) gives 650. The width must be set before the loop, which derives
    // the row width from it: 960 wide content gives rows of 960 - 68 = 892.
    docView->resize(scrollV->viewport()->width(), std::max(kRowTop + kRowPitch * n, height() - 50));
    const int expired = expireIdx();
    for (int i = 0; i < n; ++i) {
        auto* row = new BookRoomView(docView);
        row->setGeometry(kRowSide, kRowTop + kRowPitch * i, docView->width() - 2 * kRowSide, kRowHeight);
        row->setup(pickDate, expired);
        row->configure(rooms[std::size_t(i)], this);
        row->show();
        deviceViewList.emplace_back(row);
    }
    // The new list may be shorter or hold other rooms, so the old scroll position means nothing.
    scrollV->verticalScrollBar()->setValue(0);
}

void BookRoomController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    headerView->setGeometry(0, 0, width(), kHeaderHeight);
    // A page lower than the header gives a height of 0 here and not a negative one. This also has
    // to come before the viewport width is read below.
    scrollV->setGeometry(0, kHeaderHeight, width(), std::max(height() - kHeaderHeight, 0));
    const int n = int(deviceViewList.size());
    docView->resize(scrollV->viewport()->width(), std::max(kRowTop + kRowPitch * n, height() - 50));
    // Only the width of a row depends on the page, so the rows keep their positions and what is
    // chosen in them, and no rebuild is needed.
    for (const QPointer<BookRoomView>& row : deviceViewList)
        if (row)
            row->resize(docView->width() - 2 * kRowSide, kRowHeight);
    const QRect area = scrollV->geometry();
    // The picture is 120 square and its top lies 90 above the middle of the area, so it sits 30
    // above centre and leaves room for the text under it.
    imgEmpty->setGeometry(area.center().x() - 60, area.center().y() - 90, 120, 120);
    lblEmpty->setGeometry(area.left(), imgEmpty->geometry().bottom() + 12, area.width(), 24);
}

void BookRoomController::mousePressEvent(QMouseEvent* event)
{
    // A click on the background takes the focus out of an empty search field.
    if (txtSearch->text().isEmpty() && txtSearch->hasFocus())
        txtSearch->clearFocus();
    QWidget::mousePressEvent(event);
}

// Entry 0 stands for all groups and entry i for child i - 1 of the first group; selGroupIdx uses
// the same numbering. Building the menu also resets the group label to the text for all groups.
std::shared_ptr<Menu> BookRoomController::makeGroupMenu()
{
    auto config = std::make_shared<CommonMenuConfig>();
    config->setRememberSelType(true);
    config->setContentWidth(200);
    config->setMaximumContentHeight(260);
    config->presentOffset = 5;
    config->setMenuItemHeight(42);
    config->setPreventEvent(true);
    QPointer<BookRoomController> weak(this);
    std::vector<MenuItem> items;
    items.push_back(booking::choiceItem(pageText("book_full_group"), [weak](const QUuid&) {
        if (weak)
            weak->chooseAllGroups();
    }));
    // A null child still gets an entry, with an empty name. Skipping it would shift the later
    // entries, and chooseGroup() would pick the wrong child.
    if (!deviceGroups.empty() && deviceGroups.front())
        for (const auto& child : deviceGroups.front()->children)
            items.push_back(booking::choiceItem(child ? child->groupName : QString(), [weak](const QUuid& id) {
                if (weak)
                    weak->chooseGroup(id);
            }));
    std::optional<QUuid> selected;
    // The group index may come from an earlier, longer list. With two children there are three
    // entries, so an index of 3 leaves nothing selected instead of reading past the end.
    if (selGroupIdx >= 0 && std::size_t(selGroupIdx) < items.size())
        selected = items[std::size_t(selGroupIdx)].id();
    lblGroup->setText(pageText("book_full_group"));
    return std::make_shared<Menu>(std::nullopt, std::move(items), selected, config);
}

void BookRoomController::showGroupMenu()
{
    // While no menu has been built, a tap on the group box does nothing.
    if (groupMenu)
        groupMenu->show(btnPickGroup, nullptr, true, std::nullopt);
}

void BookRoomController::chooseAllGroups()
{
    lblGroup->setText(pageText("book_full_group"));
    // The index and the search text are both settled before the rebuild, because the filter reads
    // both.
    selGroupIdx = 0;
    clearSearch();
    reloadRoomViews();
}

// Turns the id of a menu entry back into its position and from there into a child group. The
// second child is entry 2, so p is 2 and children[1] gives the name. An id that isn't in the
// current menu changes nothing.
void BookRoomController::chooseGroup(const QUuid& id)
{
    if (deviceGroups.empty() || !groupMenu || !deviceGroups.front())
        return;
    const auto& items = groupMenu->items();
    const auto found = std::find_if(items.begin(), items.end(), [&id](const MenuItem& item) { return item.id() == id; });
    if (found == items.end())
        return;
    const int p = int(found - items.begin());
    const auto& children = deviceGroups.front()->children;
    // Entry 0 has no child behind it, and the children may be fewer than the menu's entries, so
    // both ends are checked before indexing with p - 1.
    if (p < 1 || std::size_t(p) > children.size())
        return;
    const auto& child = children[std::size_t(p - 1)];
    lblGroup->setText(child ? child->groupName : QString());
    selGroupIdx = p;
    clearSearch();
    reloadRoomViews();
}

void BookRoomController::clearSearch()
{
    // No rebuild of its own: the group choice rebuilds once.
    {
        const QSignalBlocker quiet(txtSearch);
        txtSearch->clear();
    }
    // The blocked signal means searchChanged() didn't see the field go empty. If the old text
    // stayed here, typing "A", choosing a group and typing "A" again would look like no change and
    // be dropped.
    lastSearch_.clear();
    txtSearch->clearFocus();
}

// A search covers all groups, so a chosen group is given up first and the label and the menu's
// mark go back to the first entry. As choosing a group clears the text in turn, the two filters
// don't combine.
void BookRoomController::searchChanged(const QString& text)
{
    if (text == lastSearch_)
        return;
    lastSearch_ = text;
    if (selGroupIdx != 0) {
        selGroupIdx = 0;
        lblGroup->setText(pageText("book_full_group"));
        if (groupMenu && groupMenu->numberOfItems() > 0)
            groupMenu->selectItem(0, false);
    }
    reloadRoomViews();
}

// The menu is made anew on each tap with the current day and month. One that is still open is
// closed first, before its pointer is replaced.
void BookRoomController::showDateMenu()
{
    if (pickMenu && pickMenu->isOpen())
        pickMenu->dismiss(false, false);
    QPointer<BookRoomController> weak(this);
    pickMenu = booking::datePickerMenu(
        picker, pickDate, swtStartDate,
        [weak](const QDate& day) {
            if (weak)
                weak->datePicked(day);
        },
        [weak](const QDate& month) {
            // Remembers the month the user moved to, apart from the chosen day, and passes it in
            // when the picker is next opened.
            if (weak)
                weak->swtStartDate = month;
        });
    pickMenu->show(btnPickDate, nullptr, true, std::nullopt);
}

void BookRoomController::datePicked(const QDate& day)
{
    lblDate->setText(dayText(day));
    // Must precede expireIdx(), which reads pickDate; otherwise the rows would get the new day
    // with the old day's expired slots.
    pickDate = day;
    // Every room's bookings came with the one reply: the rows redraw, nothing is sent.
    const int expired = expireIdx();
    for (const QPointer<BookRoomView>& row : deviceViewList)
        if (row)
            row->refresh(day, expired);
    if (pickMenu)
        pickMenu->dismiss(true, false);
}

// Called with a room and its chosen span. The choices in all rows are cleared before the callback,
// so none is left marked when the user returns to this page. The arguments are in the order
// BookRoomConfirmController::configure() takes them, with the groups passed along for its room
// picker.
void BookRoomController::confirmBook(const std::shared_ptr<DeviceSchedule>& schedule, const QDateTime& startDate,
                                     const QDateTime& endDate)
{
    for (const QPointer<BookRoomView>& row : deviceViewList)
        if (row)
            row->clearChoice();
    if (confirmCallback)
        confirmCallback(deviceGroups, schedule, startDate, endDate);
}

// Keeps a choice in one room at a time. Rows are matched by the identity of the schedule object
// and not by its contents; a row without a schedule is cleared as well, and a null argument clears
// every row.
void BookRoomController::resetOtherRows(const std::shared_ptr<DeviceSchedule>& except)
{
    for (const QPointer<BookRoomView>& row : deviceViewList)
        if (row && (!row->schedule || row->schedule != except))
            row->clearChoice();
}

BookRoomWindowController::BookRoomWindowController(QWidget* parent)
    : BookingWindow(QStringLiteral("BookRoomWindowController"), parent)
{
    useBookingLooks();
    titleBand = new QWidget(this);
    titleBand->setObjectName(QStringLiteral("titleBand"));
    titleBand->setFixedHeight(30);
    titleBand->setAttribute(Qt::WA_StyledBackground);
    titleBand->setStyleSheet(QStringLiteral("#titleBand { background: #017AFF; }"));
    lblTitle = new QLabel(titleBand);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->setAlignment(Qt::AlignCenter);
    lblTitle->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 15));
    lblTitle->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto* band = new QHBoxLayout(titleBand);
    band->setContentsMargins(0, 0, 0, 0);
    band->addWidget(lblTitle);
    // Index 0 puts the band above whatever the base window has already laid out.
    shellLayout()->insertWidget(0, titleBand);
    lblTitle->setText(pageText("book_meeting_room"));
    // The observer holds the label weakly, so a language change that arrives after the label is
    // gone is ignored.
    QPointer<QLabel> title(lblTitle);
    rt::NotificationCenter::defaultCenter().observe(l10n::Localizer::languageChangeNotificationName(), this,
                                                    [title](const rt::Notification&) {
                                                        if (title)
                                                            title->setText(pageText("book_meeting_room"));
                                                    });
}
