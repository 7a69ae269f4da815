/*
 * Shows a room booking for a last check, lets the user adjust subject, number, password and rooms,
 * and sends it. A new booking enters through configure(), which fills the page at once; a booked
 * meeting enters through setEditItem() before the page is shown, after which showEvent() fetches
 * the room groups and applyEditItem() fills the page from the reply. The rooms in selDevices feed
 * the table, the title count, the picker and the request, and the first of them lends its number
 * when numberType is not 0. randomPwd and fixedPwd hold the password for the two kinds of number,
 * and submit() picks one of them.
 */
#include "booking/BookRoomConfirmController.h"

#include "booking/BookTime.h"
#include "booking/DeviceCellView.h"
#include "booking/DeviceSelContent.h"

#include "core/CountFormat.h"
#include "core/DateTool.h"
#include "core/DigitFormat.h"
#include "core/Tools.h"
#include "core/Log.h"
#include "data/AppDataCache.h"
#include "data/BookMeetingItem.h"
#include "data/DeviceSchedule.h"
#include "data/RoomDeviceGroups.h"
#include "data/UserItem.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/BMChineseSort.h"
#include "kit/ClearButton.h"
#include "kit/CommonMenuConfig.h"
#include "kit/EventMonitor.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/Menu.h"
#include "kit/ReturnKeyMonitor.h"
#include "kit/TextField.h"
#include "kit/TimeUtils.h"
#include "kit/TimezoneModel.h"
#include "kit/ViewGeometry.h"
#include "kit/base/Palette.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWindow>

#include <QHideEvent>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

namespace {

QString confirmText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

// Shows the moment in the computer's local time, as submit() sends it, whatever time spec the date
// came with.
QString shownDate(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd   HH:mm"));
}

// The label gets no width here: reloadTexts() measures the translated titles and gives the form's
// titles one common width, so that the values line up.
QLabel* titleLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 14));
    label->setStyleSheet(QStringLiteral("color: #333333;"));
    return label;
}

QLabel* valueLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Room names and booking texts come from the service.
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    label->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    // With the width ignored, a long room name or zone text cannot push the layout wider; the
    // label takes the space that the row's stretch gives it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Lets change() set the colours for a mouse event, then calls applyStateColors() so that it works
// with the new values. The callback is stored in the button, so it holds only a weak pointer to
// it.
void setColours(FlatButton* button, std::function<void(FlatButton&, MouseType)> change)
{
    QPointer<FlatButton> weak(button);
    button->setupMouseCallback([weak, change = std::move(change)](MouseType mouse, QEvent*) {
        if (!weak)
            return;
        change(*weak, mouse);
        weak->applyStateColors(true);
    });
}

// Tests the view's rectangle against a point in screen coordinates. It does not look at
// visibility, so a caller for whom a hidden view must not count has to check that itself.
bool within(QWidget* view, const QPoint& global)
{
    return view && view->rect().contains(view->mapFromGlobal(global));
}

} // namespace

// The order of the calls matters: setupUI() creates the widgets that bindEvent() connects and that
// setupClearButton() lays out, reloadTexts() needs the labels and the model's page in place, and
// the return key monitor needs btnComplete.
BookRoomConfirmController::BookRoomConfirmController(BookingServicesPtr services, QWidget* parent)
    : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("BookRoomConfirmController"));
    // Start and end begin equal, so submit() refuses the page with date_tips2 until configure() or
    // applyEditItem() brings a real time span.
    startDate = endDate = rt::now().toLocalTime();
    // The picker is a window of its own: it is placed in screen coordinates and has to be hidden
    // by hand in hideEvent(). As a child object of the page it is still deleted with it.
    deviceWin = new QWidget(this, Qt::Tool | Qt::FramelessWindowHint);
    deviceWin->setObjectName(QStringLiteral("deviceWin"));
    deviceWin->setFixedSize(pickerWidth, pickerHeight);
    deviceContent = new DeviceSelContent(deviceWin);
    // A thin frame: the picker opens over the white page.
    deviceWin->setAttribute(Qt::WA_StyledBackground);
    deviceWin->setStyleSheet(QStringLiteral("#deviceWin { background: #CBCBCB; }"));
    auto* pickerLayout = new QVBoxLayout(deviceWin);
    // The margin of one pixel leaves the grey of deviceWin visible around the white content, which
    // makes the frame.
    pickerLayout->setContentsMargins(1, 1, 1, 1);
    pickerLayout->addWidget(deviceContent);
    setupUI();
    bindEvent();
    setupClearButton();
    reloadTexts();
    returnKey_ = new ReturnKeyMonitor(this, btnComplete, 2.0, ReturnKeyMonitor::isWindowContent);
    // The monitor is only created here; showEvent() starts it and hideEvent() stops it. It asks
    // for mouse presses alone, which is what allows mouseDown() to cast the event without testing
    // its type.
    mouseMonitor_ = std::make_unique<EventMonitor>(
        EventMonitor::MonitorType::local, QSet<QEvent::Type>{QEvent::MouseButtonPress}, nullptr,
        [this](QWindow* window, QEvent* event) { return mouseDown(window, event); });
}

BookRoomConfirmController::~BookRoomConfirmController()
{
    // Ending the request first keeps its reply from reaching a page that is being taken down.
    groupsRequest_.dispose();
    // The wait belongs to this page's request, which ends with it.
    if (loading_ && services_->alerts)
        services_->alerts->hideProgressAlert();
    if (numberMenu && numberMenu->isOpen())
        numberMenu->dismiss(false, false);
}

// Builds the widgets once and leaves the translated texts to reloadTexts(), so that a change of
// language needs no new widgets. Password parts start hidden, since which of them show depends on
// numberType and the check box.
void BookRoomConfirmController::setupUI()
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // The device's own zone stands until applyEditItem() finds a zone in the booked meeting.
    zoneItem = booking::deviceZone();

    btnBack = new FlatButton(this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    btnBack->setTextColor(Qt::black);
    btnBack->setBorderWidth_cus(0);
    btnBack->setBorderColor_cus(Qt::transparent);
    btnBack->setButtonColor(Qt::transparent);
    btnBack->setActiveButtonColor(Qt::transparent);
    btnBack->setImageTitleLayout(ImageTitleLayout::imageLeft);
    btnBack->setVerticalAlignment(ContentAlignment::leading);
    btnBack->setImage(svgPixmap(QStringLiteral(":/images/booking/GoBack.svg"), QSize(20, 20)));
    btnBack->setFixedSize(100, 30);

    auto* form = new QVBoxLayout;
    form->setSpacing(16);
    // Adds a line of title and content, the content taking the spare width. The line is returned
    // because the number row has to change its stretch afterwards.
    const auto row = [&](QLabel* title, QWidget* content) {
        auto* line = new QHBoxLayout;
        line->setSpacing(16);
        line->addWidget(title);
        line->addWidget(content, 1);
        form->addLayout(line);
        return line;
    };

    lblSubject = titleLabel(this, "lblSubject");
    subjectBorder = new QWidget(this);
    subjectBorder->setObjectName(QStringLiteral("subjectBorder"));
    subjectBorder->setAttribute(Qt::WA_StyledBackground);
    subjectBorder->setFixedHeight(36);
    txtSubject = new TextField(subjectBorder);
    txtSubject->setObjectName(QStringLiteral("txtSubject"));
    txtSubject->setFirstResponderDelegate(this);
    booking::useCenteredCell(txtSubject, kitFont(QStringLiteral("PingFangSC-Semibold"), 14), false);
    txtSubject->setValidator(new CountFormat(subjectMaxCount, false, txtSubject));
    // Called by hand to paint the border in its unfocused state, since no focus event has come
    // yet.
    textFieldDidResignFirstResponder(txtSubject);
    row(lblSubject, subjectBorder);

    lblStartTitle = titleLabel(this, "lblStartTitle");
    lblStart = valueLabel(this, "lblStart");
    row(lblStartTitle, lblStart);
    lblEndTitle = titleLabel(this, "lblEndTitle");
    lblEnd = valueLabel(this, "lblEnd");
    row(lblEndTitle, lblEnd);

    lblZoneTitle = titleLabel(this, "lblZoneTitle");
    zoneView = new QWidget(this);
    zoneView->setObjectName(QStringLiteral("zoneView"));
    lblZone = valueLabel(zoneView, "lblZone");
    btnZone = booking::arrowButton(zoneView, "btnZone");
    // The zone is shown but not chosen on this page: bindEvent() connects nothing to this button,
    // and zoneItem comes from the device or the booked meeting.
    btnZone->hide();
    btnZone->setEnabled(false);
    {
        auto* inside = new QHBoxLayout(zoneView);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(lblZone, 1);
        inside->addWidget(btnZone);
    }
    row(lblZoneTitle, zoneView);

    lblSetup = titleLabel(this, "lblSetup");
    setupView = new QWidget(this);
    setupView->setObjectName(QStringLiteral("setupView"));
    setupView->setFixedSize(300, 36);
    lblNumber = valueLabel(setupView, "lblNumber");
    imgSetup = new QLabel(setupView);
    imgSetup->setObjectName(QStringLiteral("imgSetup"));
    imgSetup->setPixmap(paletteSymbol(QStringLiteral("chevron.down"), Palette::fromRGB(0x999999), SymbolScale::Small));
    {
        auto* inside = new QHBoxLayout(setupView);
        inside->setContentsMargins(10, 0, 10, 0);
        inside->addWidget(lblNumber, 1);
        inside->addWidget(imgSetup);
    }
    // The whole box opens the menu.
    btnSetup = new FlatButton(setupView);
    btnSetup->setObjectName(QStringLiteral("btnSetup"));
    btnSetup->setButtonColor(Qt::transparent);
    btnSetup->setActiveButtonColor(Qt::transparent);
    // The box has a fixed size, so setting the geometry once is enough to cover it. The button is
    // created after the label and the arrow, lies above them and so receives their clicks.
    btnSetup->setGeometry(QRect(QPoint(), setupView->size()));
    {
        auto* line = row(lblSetup, setupView);
        // Index 1 is setupView. It is 300 wide and cannot grow, so its stretch goes to an empty
        // space at the end, which keeps the box next to its title.
        line->setStretch(1, 0);
        line->addStretch(1);
    }

    lblPwdTitle = titleLabel(this, "lblPwdTitle");
    auto* pwdBox = new QWidget(this);
    cbkPwd = new QCheckBox(pwdBox);
    cbkPwd->setObjectName(QStringLiteral("cbkPwd"));
    cbkPwd->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 14));
    txtPwd = new TextField(pwdBox);
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    txtPwd->setFixedSize(160, 36);
    booking::useCenteredCell(txtPwd, kitFont(QStringLiteral("PingFangSC-Semibold"), 14), true);
    auto* digits = new DigitFormat(txtPwd);
    // Typing stops at four digits, and submit() refuses fewer than four, so a typed password has
    // exactly four.
    digits->maxCount = 4;
    txtPwd->setValidator(digits);
    lblRoomPwd = valueLabel(pwdBox, "lblRoomPwd");
    lblFixedTips = new QLabel(pwdBox);
    lblFixedTips->setObjectName(QStringLiteral("lblFixedTips"));
    lblFixedTips->setTextFormat(Qt::PlainText);
    lblFixedTips->setWordWrap(true);
    lblFixedTips->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    lblFixedTips->setStyleSheet(QStringLiteral("color: #999999;"));
    {
        auto* inside = new QVBoxLayout(pwdBox);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->setSpacing(8);
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        line->addWidget(cbkPwd);
        line->addWidget(txtPwd);
        line->addWidget(lblRoomPwd);
        line->addStretch(1);
        inside->addLayout(line);
        inside->addWidget(lblFixedTips);
    }
    {
        auto* line = new QHBoxLayout;
        line->setSpacing(16);
        line->addWidget(lblPwdTitle, 0, Qt::AlignTop);
        line->addWidget(pwdBox, 1);
        form->addLayout(line);
    }
    form->addStretch(1);

    // Both kinds of password display start hidden. showFixedNumberInfo(), chooseRandomNumber(),
    // passwordBoxTapped() and applyEditItem() bring out the parts that fit the choice.
    txtPwd->hide();
    lblPwdTitle->hide();
    lblRoomPwd->hide();
    lblFixedTips->hide();

    auto* rooms = new QWidget(this);
    rooms->setObjectName(QStringLiteral("roomsView"));
    rooms->setFixedWidth(340);
    lblRoomsTitle = titleLabel(rooms, "lblRoomsTitle");
    btnAddRoom = new FlatButton(rooms);
    btnAddRoom->setObjectName(QStringLiteral("btnAddRoom"));
    btnAddRoom->setFixedSize(90, 56);
    btnAddRoom->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    btnAddRoom->setTextColor(Qt::black);
    btnAddRoom->setBorderColor_cus(Palette::fromRGB(0xCBCBCB));
    btnAddRoom->setButtonColor(Palette::fromRGB(0xFFFFFF));
    btnAddRoom->setActiveButtonColor(Palette::fromRGB(0xEEEEEE));
    btnAddRoom->setBorderWidth_cus(1);
    btnAddRoom->setCornerRadius_cus(4);
    btnAddRoom->setImageTitleLayout(ImageTitleLayout::imageTop);
    btnAddRoom->setImage(svgPixmap(QStringLiteral(":/images/booking/icon_add_room.svg"), QSize(18, 18)));
    model_ = new QStandardItemModel(this);
    tableView = new HomeTableView(rooms);
    tableView->setObjectName(QStringLiteral("tableView"));
    booking::usePlainList(tableView);
    tableView->setModel(model_);
    // The table asks for its row views here; they report hovering, which is how the delete buttons
    // of the rooms appear.
    tableView->rowViewForRow = [this](int row) { return makeRowView(row); };
    {
        auto* inside = new QVBoxLayout(rooms);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->setSpacing(12);
        auto* head = new QHBoxLayout;
        head->addWidget(lblRoomsTitle, 1);
        head->addWidget(btnAddRoom);
        inside->addLayout(head);
        inside->addWidget(tableView, 1);
    }

    btnComplete = new FlatButton(this);
    btnComplete->setObjectName(QStringLiteral("btnComplete"));
    btnComplete->setFixedSize(200, 40);
    booking::stylePrimaryButton(btnComplete, kitFont(QStringLiteral("PingFangSC-Regular"), 15), true);
    btnComplete->setEnabled(true);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(40);
    columns->addLayout(form, 1);
    columns->addWidget(rooms);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(30, 16, 30, 24);
    page->setSpacing(16);
    page->addWidget(btnBack);
    page->addLayout(columns, 1);
    page->addWidget(btnComplete, 0, Qt::AlignHCenter);

    // Releasing the button gives the same colour as entering it, so the hover look returns after a
    // click until the mouse leaves.
    setColours(btnBack, [](FlatButton& b, MouseType mouse) {
        if (mouse == MouseType::enter || mouse == MouseType::up)
            b.setTextColor(Palette::fromRGB(0x9C9C9C));
        else if (mouse == MouseType::down)
            b.setActiveTextColor(Palette::fromRGB(0x7F7F7F));
        else if (mouse == MouseType::exit)
            b.setTextColor(Qt::black);
    });
    setColours(btnAddRoom, [](FlatButton& b, MouseType mouse) {
        if (mouse == MouseType::enter || mouse == MouseType::up)
            b.setBorderColor_cus(Palette::fromRGB(0xE5E5E5));
        else if (mouse == MouseType::down)
            b.setBorderColor_cus(Palette::fromRGB(0x7F7F7F));
        else if (mouse == MouseType::exit)
            b.setBorderColor_cus(Palette::fromRGB(0xCBCBCB));
    });
    booking::styleInputBoxes({setupView});
}

// Finishes the subject box: the field and its clear button share one layout, which is why
// subjectBorder gets none in setupUI(). The subject is filled with the user's nickname when one is
// known and otherwise left empty.
void BookRoomConfirmController::setupClearButton()
{
    btnSubjectClear = makeClearButton(subjectBorder);
    btnSubjectClear->setFixedSize(25, 25);
    attachClearButton(txtSubject, btnSubjectClear);
    auto* inside = new QHBoxLayout(subjectBorder);
    inside->setContentsMargins(8, 0, 5, 0);
    inside->setSpacing(5);
    inside->addWidget(txtSubject, 1);
    inside->addWidget(btnSubjectClear);
    AppDataCache* cache = services_->cache;
    if (cache && cache->curUser && cache->curUser->nickName)
        txtSubject->setText(confirmText("book_meeting_subject").arg(*cache->curUser->nickName));
}

// Connects the controls to the page's methods. Callbacks that can run later hold a weak pointer
// and do nothing once the page is gone; the tap subscriptions also end with bag_.
void BookRoomConfirmController::bindEvent()
{
    QPointer<BookRoomConfirmController> weak(this);
    // The inner lambda copies weak and the action, because it outlives this function, while onTap
    // itself captures by reference and may be used only inside it.
    const auto onTap = [&](FlatButton* button, std::function<void(BookRoomConfirmController&)> action) {
        safeDrive(taps(button), [weak, action = std::move(action)] {
            if (weak)
                action(*weak);
        }).disposed(bag_);
    };
    onTap(btnBack, [](BookRoomConfirmController& c) { c.back(); });
    onTap(btnSetup, [](BookRoomConfirmController& c) { c.showNumberMenu(); });
    onTap(btnAddRoom, [](BookRoomConfirmController& c) {
        // The picker opens half a second after the tap, and the page may be deleted in that time,
        // so the pointer is tested again when the timer fires.
        QPointer<BookRoomConfirmController> page(&c);
        rt::after(rt::Millis(500), &c, [page] {
            if (page)
                page->showDevicePicker();
        });
    });
    onTap(btnComplete, [](BookRoomConfirmController& c) { c.submit(); });
    // The check box flips at once, so its reaction is never dropped.
    connect(cbkPwd, &QCheckBox::clicked, this, [this] { passwordBoxTapped(); });
    // Each change of the text, typed or set by code, lands in randomPwd. Setting the text it
    // already has sends no signal, so code that relies on randomPwd must copy it itself, as
    // passwordBoxTapped() does.
    connect(txtPwd, &QLineEdit::textChanged, this, [this](const QString& text) { randomPwd = text; });
    rt::NotificationCenter::defaultCenter().observe(l10n::Localizer::languageChangeNotificationName(), this,
                                                    [weak](const rt::Notification&) {
                                                        if (!weak)
                                                            return;
                                                        // The picker gets the current rooms before it
                                                        // redraws, because addDevice() and removeDevice()
                                                        // change only the page's own list.
                                                        weak->deviceContent->selDevices = weak->selDevices;
                                                        weak->deviceContent->reloadData();
                                                        weak->reloadTexts();
                                                    });
}

// Gives an empty string when no room is selected or the first entry is null, so callers need no
// check of their own before using it.
QString BookRoomConfirmController::firstDeviceId() const
{
    return !selDevices.empty() && selDevices.front() ? selDevices.front()->deviceId : QString();
}

// Flattens the groups in their order, each group's rooms before those of its children, and goes
// one level of children deep. Null groups are skipped, but the room entries are copied as they
// are, so callers test each for null. A room listed in two groups appears twice and counts twice
// in the title.
BookRoomConfirmController::Rooms BookRoomConfirmController::allDevices() const
{
    Rooms all;
    for (const auto& group : deviceGroups) {
        if (!group)
            continue;
        all.insert(all.end(), group->deviceSchedules.begin(), group->deviceSchedules.end());
        for (const auto& child : group->children)
            if (child)
                all.insert(all.end(), child->deviceSchedules.begin(), child->deviceSchedules.end());
    }
    return all;
}

// Puts the caret at the end of the subject after 50 ms, and only if the field then has the focus.
// The text length is read when the timer fires, so a text set in between is respected.
void BookRoomConfirmController::moveCaretLater()
{
    QPointer<TextField> field(txtSubject);
    rt::after(rt::Millis(50), this, [field] {
        if (field && field->hasFocus())
            field->setCursorPosition(int(field->text().size()));
    });
}

// Fills the page for a new booking. The groups and selDevices must be in place before the last
// three calls, since the table, the picker, the number menu and the count in the rooms title are
// built from them. A null schedule leaves the page with no room and no fixed password.
void BookRoomConfirmController::configure(const Groups& groups, const std::shared_ptr<DeviceSchedule>& schedule,
                                          const QDateTime& start, const QDateTime& end, std::function<void()> back)
{
    backCallback = std::move(back);
    deviceGroups = groups;
    selDevices.clear();
    if (schedule)
        selDevices.push_back(schedule);
    startDate = start;
    endDate = end;
    fixedPwd = schedule ? schedule->joinPsw : QString();
    lblStart->setText(shownDate(startDate));
    lblEnd->setText(shownDate(endDate));
    AppDataCache* cache = services_->cache;
    if (cache && cache->curUser && cache->curUser->nickName) {
        txtSubject->setText(confirmText("book_meeting_subject").arg(*cache->curUser->nickName));
        showClearButton(btnSubjectClear);
    }
    moveCaretLater();
    reloadRooms();
    preparePicker();
    reloadTexts();
}

// Stores the booking and works out which kind of number it uses; the form itself is filled later,
// when the groups arrive. It has to run before the page is shown, because showEvent() loads the
// groups only if editItem is set.
void BookRoomConfirmController::setEditItem(const std::shared_ptr<BookMeetingItem>& item)
{
    editItem = item;
    if (!item)
        return;
    // A whole room number of the booking, not a part of one.
    const QString roomId = QString(item->roomId).remove(QLatin1Char(' '));
    // The booking uses a room's own number if roomId, with its spaces removed, equals one whole
    // entry of deviceNumbers. With "101,205", a roomId of "20 5" becomes "205" and matches, while
    // "10" does not match "101". An empty roomId never matches, not even an empty entry.
    bool ownNumber = false;
    for (const QString& number : item->deviceNumbers.split(QLatin1Char(',')))
        if (!roomId.isEmpty() && number.trimmed() == roomId)
            ownNumber = true;
    if (ownNumber) {
        fixedPwd = item->joinPsw;
        numberType = 1;
    } else {
        randomPwd = item->joinPsw;
        numberType = 0;
    }
}

void BookRoomConfirmController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    mouseMonitor_->start();
    // The page may have been moved to another window since it was last shown, so the event filter
    // moves along with it. A page that is its own window is not watched.
    if (QWidget* top = window(); top != watchedWindow_.data() && top != this) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Loading again then would overwrite what the user has changed in the form.
    if (editItem && !event->spontaneous())
        loadDeviceGroups();
}

// The press monitor would otherwise go on reacting to clicks for a hidden page, and the picker,
// being a separate window, could stay on the screen.
void BookRoomConfirmController::hideEvent(QHideEvent* event)
{
    mouseMonitor_->stop();
    hidePicker();
    QWidget::hideEvent(event);
}

bool BookRoomConfirmController::eventFilter(QObject* watched, QEvent* event)
{
    // The picker keeps its place beside the add button as the window moves.
    if (watched == watchedWindow_.data() && event->type() == QEvent::Move && pickerAttached_)
        placePicker();
    // The move is only observed: the event still goes on to the window in the usual way.
    return QWidget::eventFilter(watched, event);
}

// Requests the room groups for the booked meeting. A reply goes to handleGroupsReply(); an error
// is logged, shown as a toast and followed by closing the window, because the form cannot be
// filled without the groups.
void BookRoomConfirmController::loadDeviceGroups()
{
    // Drops a request still running from an earlier showing, so that two replies do not fill the
    // form one after the other.
    groupsRequest_.dispose();
    QPointer<BookRoomConfirmController> weak(this);
    // Set before the request is made, because a callback that runs at once must be able to clear
    // it again.
    loading_ = true;
    groupsRequest_ = booking::requestRoomGroups(
        *services_,
        [weak](const nlohmann::json& reply) {
            if (!weak)
                return;
            weak->loading_ = false;
            weak->handleGroupsReply(reply);
        },
        [weak](const rx::Error& error) {
            if (!weak)
                return;
            weak->loading_ = false;
            logError(QStringLiteral("-----------") + error.message + QStringLiteral("------------"));
            weak->toast(weak, booking::failureText(error));
            weak->closeWindowLater();
        });
    // A request that is already over at this point must not leave loading_ set, or the destructor
    // would hide a progress alert that does not belong to this page.
    if (groupsRequest_.isDisposed())
        loading_ = false;
}

// Only a reply with groups fills the form. A reply that is no object or has no groups leaves the
// page as it is, while a refusal, a missing company or an undecodable reply closes the window
// after a delay.
void BookRoomConfirmController::handleGroupsReply(const nlohmann::json& reply)
{
    booking::RoomGroupsReply read = booking::readRoomGroups(reply);
    using Kind = booking::RoomGroupsReply::Kind;
    switch (read.kind) {
    case Kind::notObject:
    case Kind::noGroups:
        return;
    case Kind::noCompany:
    case Kind::failed:
        toast(this, read.kind == Kind::noCompany ? QStringLiteral("no_company_tips") : booking::refusalText(reply));
        closeWindowLater();
        return;
    case Kind::undecodable:
        logError(QStringLiteral("-----------") + read.error + QStringLiteral("------------"));
        closeWindowLater();
        return;
    case Kind::groups:
        deviceGroups = std::move(read.groups);
        applyEditItem();
        return;
    }
}

// The three seconds give the user time to read a toast shown just before. The window is reached
// through a weak pointer, since the user may have closed it by then.
void BookRoomConfirmController::closeWindowLater()
{
    QPointer<QWidget> weak(this);
    rt::after(rt::Millis(3000), this, [weak] { closeViewWindow(weak); });
}

// Fills the form from the booking once deviceGroups is known, because the booking holds only room
// numbers and the records must be looked up. Without a booking, or with either date missing,
// nothing is changed. numberType and the passwords come from setEditItem().
void BookRoomConfirmController::applyEditItem()
{
    if (!editItem || !editItem->startDate || !editItem->endDate)
        return;
    const QStringList numbers = editItem->deviceNumbers.split(QLatin1Char(','));
    selDevices.clear();
    // The rooms end up in the order of the groups, not in that of deviceNumbers. Numbers that no
    // group contains are dropped.
    for (const auto& device : allDevices())
        if (device && numbers.contains(device->deviceId))
            selDevices.push_back(device);
    startDate = *editItem->startDate;
    endDate = *editItem->endDate;
    lblStart->setText(shownDate(startDate));
    lblEnd->setText(shownDate(endDate));
    if (editItem->timeZone && editItem->timeZoneId)
        zoneItem = std::make_shared<TimezoneModel>(editItem->timeZone, editItem->timeZoneId, 0);
    else
        zoneItem = booking::deviceZone();
    txtSubject->setText(editItem->roomSubject);
    moveCaretLater();
    if (numberType == 1) {
        showFixedNumberInfo();
    } else if (!randomPwd.isEmpty()) {
        // setChecked() does not send clicked, so passwordBoxTapped() does not run and the field
        // and labels have to be set here.
        cbkPwd->setChecked(true);
        txtPwd->setText(editItem->joinPsw);
        txtPwd->show();
        randomPwd = txtPwd->text();
        lblPwdTitle->hide();
        lblRoomPwd->hide();
        lblFixedTips->hide();
        cbkPwd->show();
        cbkPwd->setEnabled(true);
    } else {
        cbkPwd->setChecked(false);
        cbkPwd->show();
        cbkPwd->setEnabled(true);
        txtPwd->hide();
        lblPwdTitle->hide();
        lblRoomPwd->hide();
        lblFixedTips->hide();
    }
    // The number kind of a booked meeting stays as it is.
    for (QWidget* part : {static_cast<QWidget*>(lblSetup), setupView, static_cast<QWidget*>(lblNumber),
                          static_cast<QWidget*>(btnSetup), static_cast<QWidget*>(imgSetup)})
        part->hide();
    // These come last because they read selDevices, the dates and zoneItem, all of which were
    // replaced above.
    reloadRooms();
    preparePicker();
    reloadTexts();
}

// Builds the two choices: the first room's own number, shown like "Room A(101)", and a random
// number. The titles are fixed when the menu is built, so reloadTexts() builds a new one after a
// change of rooms through configure() or of language.
std::shared_ptr<Menu> BookRoomConfirmController::makeNumberMenu()
{
    auto config = std::make_shared<CommonMenuConfig>();
    config->setContentWidth(300);
    config->setMenuItemHeight(32);
    config->setRememberSelType(true);
    QPointer<BookRoomConfirmController> weak(this);
    // The conditional yields a temporary shared pointer, which the const reference keeps alive to
    // the end of the function. An empty list gives null and the title "()".
    const auto& first = selDevices.empty() ? nullptr : selDevices.front();
    const QString title = first ? first->deviceName + QStringLiteral("(") + first->deviceId + QStringLiteral(")")
                                : QStringLiteral("()");
    std::vector<MenuItem> items;
    items.push_back(booking::choiceItem(title, [weak](const QUuid&) {
        if (weak)
            weak->chooseFixedNumber();
    }));
    items.push_back(booking::choiceItem(confirmText("book_random_number"), [weak](const QUuid&) {
        if (weak)
            weak->chooseRandomNumber();
    }));
    const QUuid selected = items.front().id();
    return std::make_shared<Menu>(std::nullopt, std::move(items), selected, config);
}

void BookRoomConfirmController::showNumberMenu()
{
    if (numberMenu)
        numberMenu->show(btnSetup, nullptr, true, std::nullopt);
}

// Switches to the first room's number. The password then comes from fixedPwd and is only
// displayed; randomPwd is left alone so that chooseRandomNumber() can bring it back.
void BookRoomConfirmController::chooseFixedNumber()
{
    lblNumber->setText(firstDeviceId());
    numberType = 1;
    showFixedNumberInfo();
}

// Switches to a random number and restores the last password chosen for it. With "4821" in
// randomPwd the box is ticked and the field shows it with the focus; with an empty randomPwd the
// box is clear and the field hidden.
void BookRoomConfirmController::chooseRandomNumber()
{
    numberType = 0;
    lblPwdTitle->hide();
    lblFixedTips->hide();
    lblRoomPwd->hide();
    cbkPwd->show();
    cbkPwd->setEnabled(true);
    // Shown before the password is looked at, because a hidden field could not take the focus
    // below; the branch without a password hides it again.
    txtPwd->show();
    lblNumber->setText(confirmText("book_random_number"));
    txtPwd->setText(randomPwd);
    txtPwd->setEnabled(true);
    if (!randomPwd.isEmpty()) {
        cbkPwd->setChecked(true);
        txtPwd->setFocus();
    } else {
        cbkPwd->setChecked(false);
        txtPwd->hide();
    }
    if (txtPwd->hasFocus())
        txtPwd->setCursorPosition(int(randomPwd.size()));
}

// Swaps the editable password for a read-only display of fixedPwd, with the word for none when the
// room has no password. Disabling the hidden field also takes it out of keyboard input.
void BookRoomConfirmController::showFixedNumberInfo()
{
    lblPwdTitle->show();
    lblRoomPwd->show();
    lblFixedTips->show();
    cbkPwd->hide();
    cbkPwd->setEnabled(false);
    txtPwd->setEnabled(false);
    txtPwd->hide();
    lblRoomPwd->setText(fixedPwd.isEmpty() ? confirmText("none") : fixedPwd);
}

// Runs after the box has flipped, so isChecked() gives the new state. Switching off clears
// randomPwd but not the field, and switching on takes the field's text or draws a new password if
// it is empty.
void BookRoomConfirmController::passwordBoxTapped()
{
    if (!cbkPwd->isChecked()) {
        // The field keeps its text for the next time the box goes on.
        txtPwd->hide();
        randomPwd.clear();
        return;
    }
    if (txtPwd->text().isEmpty()) {
        // The upper bound is exclusive, so the draw gives 1000 to 9999 and always has the four
        // digits that submit() asks for. A randomPassword function, when set, replaces the draw.
        const int drawn = randomPassword ? randomPassword() : int(QRandomGenerator::global()->bounded(1000, 10000));
        txtPwd->setText(QString::number(drawn));
    }
    // Needed when the box goes off and on again: the field still holds "4821" while randomPwd was
    // cleared, and since the text does not change, no textChanged signal would refill it.
    randomPwd = txtPwd->text();
    txtPwd->show();
    txtPwd->setFocus();
}

// Sets each translated text anew, and with it whatever depends on the language: the number menu,
// the number label and the width of the titles. It runs at construction, after the form is filled
// and when the language changes, so it must cope with an empty room list.
void BookRoomConfirmController::reloadTexts()
{
    btnBack->setTitle(QStringLiteral("  ") + confirmText("back_title"));
    lblSubject->setText(confirmText("book_meeting_subject_title"));
    lblStartTitle->setText(confirmText("book_meeting_start"));
    lblEndTitle->setText(confirmText("book_meeting_end"));
    lblZoneTitle->setText(confirmText("zone_title"));
    lblZone->setText(TimeUtils::timezoneInfo(zoneItem ? zoneItem->timezoneIdString : std::nullopt).label);
    lblSetup->setText(confirmText("meeting_number1"));
    lblPwdTitle->setText(confirmText("meeting_pwd"));
    cbkPwd->setText(confirmText("meeting_pwd"));
    txtSubject->setPlaceholderText(confirmText("book_meeting_subject_ph"));
    txtPwd->setPlaceholderText(confirmText("book_meeting_pwd_ph"));
    refreshRoomsTitle();
    btnAddRoom->setTitle(confirmText("add_title"));
    btnComplete->setTitle(confirmText("complete"));
    lblFixedTips->setText(confirmText("fix_pwd_tips"));
    numberMenu = makeNumberMenu();
    if (numberType == 0) {
        lblNumber->setText(confirmText("quick_meeting_random_type"));
    } else {
        lblNumber->setText(firstDeviceId());
        // For a booked meeting applyEditItem() decides which password parts are visible, so they
        // are not touched here.
        if (!editItem)
            showFixedNumberInfo();
    }
    const QFontMetricsF metrics(kitFont(QStringLiteral("PingFangSC-Medium"), 14));
    // The common width is the widest title, rounded up so that no text is cut, and at least 80. A
    // widest title of 92.3 gives 93, and titles that all measure below 80 give 80.
    qreal widest = 80;
    for (const char* key : {"book_meeting_subject_title", "book_meeting_start", "book_meeting_end", "zone_title",
                            "meeting_number1", "meeting_pwd"})
        widest = std::max(widest, metrics.horizontalAdvance(confirmText(key)));
    titleWidth = int(std::ceil(widest));
    for (QLabel* title : {lblSubject, lblStartTitle, lblEndTitle, lblZoneTitle, lblSetup, lblPwdTitle})
        title->setFixedWidth(titleWidth);
}

// Shows selected rooms against all rooms in the groups, for example "(2/15)". It has to be called
// after each change of selDevices, as nothing observes the list.
void BookRoomConfirmController::refreshRoomsTitle()
{
    lblRoomsTitle->setText(confirmText("added_device_title") + QStringLiteral("(") +
                           QString::number(selDevices.size()) + QStringLiteral("/") +
                           QString::number(allDevices().size()) + QStringLiteral(")"));
}

// Rebuilds the table so that row n shows selDevices[n], the mapping that setDeleteVisible() relies
// on. The view owns the cells given to setIndexWidget(), so the page keeps no pointers to them;
// deleteButton() looks them up when needed.
void BookRoomConfirmController::reloadRooms()
{
    model_->clear();
    QPointer<BookRoomConfirmController> weak(this);
    for (int row = 0; row < int(selDevices.size()); ++row) {
        auto* item = new QStandardItem;
        item->setEditable(false);
        item->setSizeHint(QSize(0, rowHeight));
        model_->appendRow(item);
        auto* cell = new DeviceCellView;
        cell->configure(selDevices[std::size_t(row)], [weak](const std::shared_ptr<DeviceSchedule>& device) {
            if (weak)
                weak->removeDevice(device);
        });
        // Hidden until the mouse is over the row; setDeleteVisible() then shows it for rows after
        // the first.
        cell->btnDel->hide();
        tableView->setIndexWidget(model_->index(row, 0), cell);
    }
}

// Gives null for a row outside the model or without a cell, which can happen when a hover report
// arrives after the rows were rebuilt.
FlatButton* BookRoomConfirmController::deleteButton(int row) const
{
    if (row < 0 || row >= model_->rowCount())
        return nullptr;
    auto* cell = qobject_cast<DeviceCellView*>(tableView->indexWidget(model_->index(row, 0)));
    return cell ? cell->btnDel : nullptr;
}

void BookRoomConfirmController::setDeleteVisible(int row, bool visible)
{
    // The first room stays in the booking.
    if (row < 1 || row >= int(selDevices.size()))
        return;
    if (FlatButton* button = deleteButton(row))
        button->setVisible(visible);
}

std::unique_ptr<HomeRowView> BookRoomConfirmController::makeRowView(int row)
{
    QPointer<BookRoomConfirmController> weak(this);
    return booking::hoverRowView(row, [weak](int hovered, bool show) {
        if (weak)
            weak->setDeleteVisible(hovered, show);
    });
}

// Appends the room, so a first room already there keeps its place and with it the number that the
// menu and the request use.
void BookRoomConfirmController::addDevice(const std::shared_ptr<DeviceSchedule>& device)
{
    if (!device)
        return;
    selDevices.push_back(device);
    refreshRoomsTitle();
    reloadRooms();
}

void BookRoomConfirmController::removeDevice(const std::shared_ptr<DeviceSchedule>& device)
{
    // By record: another room may carry the same number.
    selDevices.erase(std::remove(selDevices.begin(), selDevices.end(), device), selDevices.end());
    reloadRooms();
    refreshRoomsTitle();
}

// Gives the picker the dates, the selected rooms and the list to choose from, and has chosen rooms
// sent to addDevice(). The first selected room is passed separately and left out of the sorted
// rest, by number, so it does not appear in both.
void BookRoomConfirmController::preparePicker()
{
    QPointer<BookRoomConfirmController> weak(this);
    deviceContent->selCallback = [weak](const std::shared_ptr<DeviceSchedule>& device) {
        if (weak)
            weak->addDevice(device);
    };
    deviceContent->startDate = startDate;
    deviceContent->endDate = endDate;
    deviceContent->selDevices = selDevices;
    Rooms first;
    if (!selDevices.empty())
        first.push_back(selDevices.front());
    const QString firstId = firstDeviceId();
    QList<std::shared_ptr<DeviceSchedule>> others;
    for (const auto& device : allDevices())
        if (device && device->deviceId != firstId)
            others.append(device);
    // The compare type belongs to the shared sorter, not to this call, so it is set before each
    // sort.
    BMChineseSort::share().compareTpye = BMChineseSortType::initial;
    QPointer<DeviceSelContent> picker(deviceContent);
    // Sorts and groups the rooms by name. The callback holds the picker weakly and its own copy of
    // first, so it does not depend on this function still running.
    BMChineseSort::sortAndGroupBy<std::shared_ptr<DeviceSchedule>>(
        others,
        [](const std::shared_ptr<DeviceSchedule>& device) -> std::optional<QString> { return device->deviceName; },
        [picker, first](bool, const QList<std::shared_ptr<DeviceSchedule>>&, const QStringList&,
                        const QList<QList<std::shared_ptr<DeviceSchedule>>>& sections) {
            if (picker)
                picker->applySortedGroups(first, sections);
        });
}

void BookRoomConfirmController::placePicker()
{
    // Beside the add button, but on the screen and inside the window.
    const QRect beside(btnAddRoom->mapToGlobal(QPoint(btnAddRoom->width() + 20, 0)), deviceWin->size());
    deviceWin->move(popupFrame(beside, window()).topLeft());
}

// The first opening places the picker; from then on eventFilter() moves it with the window, even
// while it is hidden. The selection is handed over at each opening, because rooms may have been
// added or removed since the last one.
void BookRoomConfirmController::showDevicePicker()
{
    if (!pickerAttached_) {
        pickerAttached_ = true;
        placePicker();
    }
    deviceContent->selDevices = selDevices;
    deviceContent->reloadData();
    if (!deviceWin->isVisible())
        deviceWin->show();
    deviceWin->raise();
}

bool BookRoomConfirmController::isPickerShown() const
{
    return deviceWin->isVisible();
}

void BookRoomConfirmController::hidePicker()
{
    if (deviceWin->isVisible())
        deviceWin->hide();
}

// Closes the picker on a press outside it and ends text entry on a press outside the fields. Only
// left presses in the page's own window or in the picker's window count.
bool BookRoomConfirmController::mouseDown(QWindow* window, QEvent* event)
{
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton)
        return true;
    // Clicks in other windows of the application are not this page's.
    QWidget* top = this->window();
    // windowHandle() is null until a native window exists, for instance for a picker that was
    // never opened, so each handle is tested before it is compared.
    const bool ours = (top->windowHandle() && window == top->windowHandle()) ||
                      (deviceWin->windowHandle() && window == deviceWin->windowHandle());
    if (!ours)
        return true;
    const QPoint global = press->globalPosition().toPoint();
    if (!within(deviceContent, global))
        hidePicker();
    for (QWidget* field : {static_cast<QWidget*>(txtSubject), static_cast<QWidget*>(txtPwd)}) {
        // A hidden password field still has a rectangle, so without the visibility test a press on
        // the empty place would count as a press in the field.
        if (field->isVisible() && within(field, global)) {
            hidePicker();
        } else if (QWidget* focused = top->focusWidget()) {
            focused->clearFocus();
        }
    }
    return true;
}

// A booked meeting is edited in a window that can simply be closed, while for a new booking the
// caller of configure() decides where back leads.
void BookRoomConfirmController::back()
{
    if (editItem) {
        closeViewWindow(QPointer<QWidget>(this));
        return;
    }
    if (backCallback)
        backCallback();
}

// Checks the form from top to bottom, stopping with a toast at the first problem, then builds the
// request and sends it. Nothing in the form is changed by a refusal, so the user can correct it
// and try again.
void BookRoomConfirmController::submit()
{
    // One booking at a time: a second one would book the rooms twice.
    if (isSubmitting)
        return;
    const QString subject = txtSubject->text();
    // Spaces alone are no subject.
    if (Tools::isBlank(subject)) {
        toast(this, QStringLiteral("no_subject"));
        return;
    }
    // A span of 25 hours or more is refused: 09:00 to 10:00 on the next day is too long, while
    // 09:00 to 09:00 is 24 hours and passes.
    if (DateTool::hoursBetween(startDate, endDate) >= 25) {
        toast(this, QStringLiteral("date_tips1"));
        return;
    }
    // Equal times are refused as well, since a booking must have some length.
    if (!(startDate < endDate)) {
        toast(this, QStringLiteral("date_tips2"));
        return;
    }
    const QString zoneId = zoneItem ? zoneItem->timezoneIdString.value_or(QString()) : QString();
    if (book_time::startHasPassed(startDate, zoneId, rt::now())) {
        toast(this, QStringLiteral("date_tips3"));
        return;
    }
    QString roomId;
    QString joinPwd;
    if (numberType == 0) {
        // A booking with a random number sends "0" in place of a room number; the rooms themselves
        // still travel in deviceNumbers.
        roomId = QStringLiteral("0");
        if (cbkPwd->isChecked()) {
            // The password is checked only while the box is ticked. "123" is refused as too short,
            // and a clear box sends the booking without a password.
            if (randomPwd.isEmpty()) {
                toast(this, QStringLiteral("pwd_empty_tips"));
                return;
            }
            if (randomPwd.size() < 4) {
                toast(this, QStringLiteral("pwd_length_tips"));
                return;
            }
            joinPwd = randomPwd;
        }
    } else {
        roomId = firstDeviceId();
        joinPwd = fixedPwd;
    }
    // Without a provider there is nothing to send with, so the method ends without a message and
    // isSubmitting stays false.
    if (!services_->provider)
        return;
    QStringList numbers;
    for (const auto& device : selDevices)
        if (device)
            numbers.append(device->deviceId);
    ZuvanAPI::bookMeeting request;
    request.subject = subject;
    // Local time down to the minute, without separators: 14:30 ends the string as "1430". Seconds
    // are cut off, not rounded.
    request.startT = startDate.toLocalTime().toString(QStringLiteral("yyyyMMddHHmm"));
    request.endT = endDate.toLocalTime().toString(QStringLiteral("yyyyMMddHHmm"));
    request.roomId = roomId;
    request.joinPwd = joinPwd;
    // The id tells an edited booking from a new one, which has none yet.
    request.bookId = editItem ? editItem->bookId : QString();
    request.type = QStringLiteral("1");
    request.deviceNumbers = numbers.join(QLatin1Char(','));
    request.oprType = QStringLiteral("1");
    request.timeZone = zoneItem ? zoneItem->timezoneString.value_or(QString()) : QString();
    request.timeZoneId = zoneId;
    QPointer<BookRoomConfirmController> weak(this);
    // sendBooking() reports through the first callback whether the request is pending, and that
    // value is the isSubmitting flag that blocks a second call at the top. The page may be gone
    // when the report comes, hence the weak pointer.
    booking::sendBooking(
        *services_->provider, request, this,
        [weak](bool pending) {
            if (weak)
                weak->isSubmitting = pending;
        },
        toast, bag_, {});
}

// Only the subject has a border that follows the focus; txtPwd is given no delegate in setupUI().
void BookRoomConfirmController::textFieldDidBecomeFirstResponder(QLineEdit* field)
{
    if (field == txtSubject)
        booking::paintSubjectBorder(subjectBorder, true);
}

void BookRoomConfirmController::textFieldDidResignFirstResponder(QLineEdit* field)
{
    if (field == txtSubject)
        booking::paintSubjectBorder(subjectBorder, false);
}
