/*
 * Takes a number and a display name and asks the RTC client to share the screen to that number.
 * startShare notes the attempt in pending_ and sends the request; the answer comes through
 * rtcListener_ to didWirelessShareStatus, which hands a success to the delegate and shows and
 * records a failure. The records panel and the contact picker both fill the field through
 * fillNumber. The RTC listener and the application event filter last from construction until the
 * program hides the page or it is destroyed. Services may be unset and are tested before use.
 */
#include "sharing/ShareInputController.h"

#include "sharing/ShareScreenController.h"
#include "sharing/ShareContactSlide.h"
#include "sharing/ShareScreenWindowController.h"

#include "core/AccountName.h"
#include "core/CountFormat.h"
#include "core/DateTool.h"
#include "core/DigitFormat.h"
#include "core/Log.h"
#include "core/Tools.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/ClearButton.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/PresentationAnimators.h"
#include "kit/RecordCell.h"
#include "kit/RegionNumber.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcClientPort.h"
#include "rtc/ShareInputProtocol.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

const QColor kInputBlue(0x01, 0x7A, 0xFF);
// Return shares only when more than this time has passed since the last Return that did; mouse
// clicks on the button are not counted.
constexpr qint64 kReturnIntervalMs = 2000;
constexpr rt::Millis kCaretDelay{50};
constexpr rt::Millis kRecordCloseDelay{200};
constexpr rt::Millis kCleanDelay{1000};

QString inputText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

QLabel* caption(QWidget* parent, const char* objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 13));
    label->setStyleSheet(QStringLiteral("color: #333333;"));
    return label;
}

// A framed white box around a field; the frame is drawn by the style sheet.
QWidget* fieldBox(QWidget* parent, const char* objectName)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#%1 { background: #FFFFFF; border: 1px solid #CBCBCB; border-radius: 4px; }")
                           .arg(QLatin1String(objectName)));
    box->setFixedHeight(40);
    auto* layout = new QHBoxLayout(box);
    // The clear button sits 5 points from the field's right edge.
    layout->setContentsMargins(10, 0, 5, 0);
    layout->setSpacing(0);
    return box;
}

TextField* makeField(QWidget* parent, const char* objectName)
{
    auto* field = new TextField(parent);
    field->setObjectName(QLatin1String(objectName));
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; color: black; }"));
    field->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 13));
    return field;
}

FlatButton* makeImageButton(QWidget* parent, const char* objectName, const QString& image, QSize imageSize)
{
    auto* button = new FlatButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    button->setImage(svgPixmap(image, imageSize));
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    button->setBorderWidth_cus(0);
    return button;
}

QString sharingImage(const char* name)
{
    return QStringLiteral(":/sharing/images/") + QLatin1String(name) + QStringLiteral(".svg");
}

} // namespace

// The order matters: setupUI creates the widgets that bindEvent connects and loadRecords fills,
// and the signals are connected before fillNumber, so its setText already runs numberChanged. The
// delegate is held weakly, so someone else must keep it alive.
ShareInputController::ShareInputController(ShareInputServices services, std::weak_ptr<ShareInputProtocol> d,
                                           QWidget* parent)
    : QWidget(parent), delegate(std::move(d)), s_(std::move(services))
{
    setObjectName(QStringLiteral("ShareInputController"));
    logAction(QStringLiteral("进入共享输入窗口 设置RTCClient代理"), LogEventType::enter);
    QPointer<ShareInputController> self(this);
    // Held weakly by the facade: it ends with the page.
    rtcListener_ = makeWirelessShareListener(this, [self](bool isSuccess, const WirelessShareCode& code) {
        self->didWirelessShareStatus(isSuccess, code);
    });
    if (s_.rtc)
        s_.rtc->addDelegate(rtcListener_);
    setupUI();
    bindEvent();
    loadRecords();
    reloadTexts();
    // A recent number is offered again: a first record 1 hour old fills the field, one 2 hours old
    // does not. The list is tested for being empty first because front() needs an element.
    if (!records.empty() && DateTool::hoursBetween(records.front().date, rt::now()) < 2)
        fillNumber(records.front().number);
}

// A page closed by the program has already left in hideEvent; one destroyed without that leaves
// here. The flag and the emptied listener keep either step from running twice.
ShareInputController::~ShareInputController()
{
    if (monitorInstalled_)
        qApp->removeEventFilter(this);
    leaveRtc();
}

// The widgets are deleted by their Qt parents, so the raw pointers need no cleanup. The back
// button, the error line, the options and the records panel start hidden, and btnShare stays
// disabled until numberChanged, fillNumber or showError enables it.
void ShareInputController::setupUI()
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The title bar belongs to the window manager: the back button of the
    // contact picker lives in this header.
    headerView = new QWidget(this);
    headerView->setFixedHeight(36);
    auto* header = new QHBoxLayout(headerView);
    header->setContentsMargins(5, 4, 5, 4);
    btnBack = makeImageButton(headerView, "btnBack", sharingImage("GoBack"), QSize(20, 20));
    btnBack->setFixedSize(28, 28);
    btnBack->setEnabled(false);
    btnBack->hide();
    lblTitle = new QLabel(headerView);
    lblTitle->setAlignment(Qt::AlignCenter);
    lblTitle->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 14));
    header->addWidget(btnBack);
    header->addWidget(lblTitle, 1);
    // Balances the 28-wide back button, so the title stays about centred while that button shows.
    header->addSpacing(28);
    root->addWidget(headerView);

    bodyView = new QWidget(this);
    bodyView->setObjectName(QStringLiteral("bodyView"));
    auto* body = new QVBoxLayout(bodyView);
    body->setContentsMargins(24, 12, 24, 24);
    body->setSpacing(8);
    root->addWidget(bodyView, 1);

    lblNumber = caption(bodyView, "lblNumber");
    body->addWidget(lblNumber);
    inputView = fieldBox(bodyView, "inputView");
    txtNumber = makeField(inputView, "txtNumber");
    auto* digits = new DigitFormat(txtNumber);
    digits->maxCount = maxDigits;
    digits->phoneNumber = true;
    txtNumber->setValidator(digits);
    btnNumClear = makeClearButton(inputView);
    btnHistory = makeImageButton(inputView, "btnHistory", QStringLiteral(":/sharing/images/icon_drapdow_black.svg"),
                                 QSize(12, 12));
    btnHistory->setFixedSize(historyButtonWidth, 30);
    inputView->layout()->addWidget(txtNumber);
    inputView->layout()->addWidget(btnNumClear);
    inputView->layout()->addWidget(btnHistory);
    btnContact = makeImageButton(bodyView, "btnContact", sharingImage("icon_contact_normal"), QSize(20, 20));
    btnContact->setFixedSize(30, 30);
    auto* numberRow = new QHBoxLayout();
    numberRow->setSpacing(6);
    numberRow->addWidget(inputView, 1);
    numberRow->addWidget(btnContact);
    body->addLayout(numberRow);
    body->addSpacing(8);

    lblNickname = caption(bodyView, "lblNickname");
    body->addWidget(lblNickname);
    nickNameView = fieldBox(bodyView, "nickNameView");
    txtNickname = makeField(nickNameView, "txtNickname");
    txtNickname->setValidator(new CountFormat(maxNameLength, false, txtNickname));
    btnNameClear = makeClearButton(nickNameView);
    nickNameView->layout()->addWidget(txtNickname);
    nickNameView->layout()->addWidget(btnNameClear);
    body->addWidget(nickNameView);
    txtNickname->setText(s_.effectiveNickName ? s_.effectiveNickName() : QString());

    // The options keep their defaults: the row is never shown.
    lblOption = caption(bodyView, "lblOption");
    cbxMic = new QCheckBox(bodyView);
    cbxMic->setObjectName(QStringLiteral("cbxMic"));
    cbxVideo = new QCheckBox(bodyView);
    cbxVideo->setObjectName(QStringLiteral("cbxVideo"));
    cbxVoice = new QCheckBox(bodyView);
    cbxVoice->setObjectName(QStringLiteral("cbxVoice"));
    for (QWidget* w : std::initializer_list<QWidget*>{lblOption, cbxMic, cbxVideo, cbxVoice}) {
        body->addWidget(w);
        w->hide();
    }

    lblError = new QLabel(bodyView);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setAlignment(Qt::AlignCenter);
    lblError->setWordWrap(true);
    lblError->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    lblError->setAttribute(Qt::WA_StyledBackground);
    lblError->setStyleSheet(QStringLiteral("#lblError { color: #FFFFFF; background: #FF3B30; padding: 6px; }"));
    lblError->hide();
    body->addSpacing(8);
    body->addWidget(lblError);
    body->addStretch(1);

    btnShare = new FlatButton(bodyView);
    btnShare->setObjectName(QStringLiteral("btnShare"));
    btnShare->setImageTitleLayout(ImageTitleLayout::titleOnly);
    btnShare->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    btnShare->setTextColor(Qt::white);
    btnShare->setActiveTextColor(Qt::white);
    btnShare->setButtonColor(kInputBlue);
    btnShare->setActiveButtonColor(QColor(0x03, 0x64, 0xCF));
    btnShare->setBorderWidth_cus(0);
    btnShare->setCornerRadius_cus(4);
    btnShare->setFixedHeight(40);
    btnShare->applyStateColors(false);
    btnShare->setEnabled(false);
    body->addWidget(btnShare);

    // The recent numbers: a panel over the page under the number field,
    // hidden until opened.
    recordView = new QWidget(bodyView);
    // The panel is in no layout. openRecords places it by hand over the rows below the number
    // field, so opening it does not move the rest of the page.
    recordView->setObjectName(QStringLiteral("recordView"));
    recordView->setAttribute(Qt::WA_StyledBackground);
    recordView->setStyleSheet(
        QStringLiteral("#recordView { background: #FFFFFF; border: 1px solid #CBCBCB; border-radius: 4px; }"));
    recordView->setFocusPolicy(Qt::StrongFocus);
    auto* panel = new QVBoxLayout(recordView);
    panel->setContentsMargins(1, 8, 1, 8);
    panel->setSpacing(0);
    recordTableView = new HomeTableView(recordView);
    recordTableView->setObjectName(QStringLiteral("recordTableView"));
    recordTableView->header()->hide();
    recordTableView->setRootIsDecorated(false);
    recordTableView->setFrameShape(QFrame::NoFrame);
    recordTableView->setSelectionMode(QAbstractItemView::NoSelection);
    recordTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recordModel_ = new QStandardItemModel(this);
    recordTableView->setModel(recordModel_);
    // Makes the background view of one row. The closures keep the row's number and not its record,
    // so selectRecord checks the number against the list as it is when the click comes.
    recordTableView->rowViewForRow = [self = QPointer<ShareInputController>(this)](int row) {
        auto view = std::make_unique<HomeRowView>(QColor(0xF8, 0xF8, 0xF8), QColor(Qt::transparent));
        view->enterCallback = [](HomeRowView& v) { v.setBackgroundColor(v.selBGColor); };
        view->exitCallback = [](HomeRowView& v) { v.setBackgroundColor(v.defaultBGColor); };
        view->selCallback = [self, row](bool selected, HomeRowView& v) {
            v.setBackgroundColor(v.selBGColor);
            if (self && selected)
                self->selectRecord(row);
        };
        return view;
    };
    panel->addWidget(recordTableView, 1);
    btnClean = new FlatButton(recordView);
    btnClean->setObjectName(QStringLiteral("btnClean"));
    btnClean->setImageTitleLayout(ImageTitleLayout::titleOnly);
    btnClean->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 14));
    btnClean->setTextColor(kInputBlue);
    QColor pressed = kInputBlue;
    pressed.setAlphaF(0.5);
    btnClean->setActiveTextColor(pressed);
    btnClean->setButtonColor(Qt::transparent);
    btnClean->setActiveButtonColor(Qt::transparent);
    btnClean->setBorderWidth_cus(0);
    btnClean->applyStateColors(false);
    btnClean->setFixedHeight(48);
    panel->addWidget(btnClean);
    recordView->hide();
}

void ShareInputController::bindEvent()
{
    QPointer<ShareInputController> self(this);
    attachClearButton(txtNumber, btnNumClear);
    attachClearButton(txtNickname, btnNameClear);
    // textEdited comes only from the user's editing, textChanged also from setText. Regrouping
    // hangs on the first, so it can set the text without calling itself; the button and the error
    // line hang on the second, so they follow filled-in numbers too.
    connect(txtNumber, &QLineEdit::textEdited, this, &ShareInputController::numberEdited);
    connect(txtNumber, &QLineEdit::textChanged, this, &ShareInputController::numberChanged);
    connect(btnContact, &QAbstractButton::clicked, this, &ShareInputController::openContactPicker);
    connect(btnBack, &QAbstractButton::clicked, this, &ShareInputController::backFromContactPicker);
    connect(btnHistory, &QAbstractButton::clicked, this, &ShareInputController::openRecords);
    safeTap(taps(btnClean)).subscribe(this, [self](const rx::Unit&) {
        if (self)
            self->cleanRecords();
    });
    safeTap(taps(btnShare)).subscribe(this, [self](const rx::Unit&) {
        if (self)
            self->startShare();
    });
    // A disabled button keeps its colour. Release gives the hover colour, since the pointer is
    // normally still on the button; the resting blue comes back on exit.
    btnShare->setupMouseCallback([self](MouseType type, QEvent*) {
        if (!self || !self->btnShare->isEnabled())
            return;
        QColor color;
        switch (type) {
        case MouseType::enter: color = QColor(0x23, 0x8B, 0xFD); break;
        case MouseType::down: color = QColor(0x03, 0x64, 0xCF); break;
        case MouseType::exit: color = kInputBlue; break;
        case MouseType::up: color = QColor(0x23, 0x8B, 0xFD); break;
        }
        self->btnShare->setButtonColor(color);
        self->btnShare->applyStateColors(true);
    });

    auto& center = rt::NotificationCenter::defaultCenter();
    // Wraps a member function so that a notification runs it through Tools::runOnMain. The page
    // may be gone by the time that call runs, so the weak pointer is tested inside it and not when
    // the notification arrives.
    auto hop = [self](void (ShareInputController::*fn)()) {
        return [self, fn](const auto&) {
            Tools::runOnMain([self, fn] {
                if (self)
                    (self.data()->*fn)();
            });
        };
    };
    center.observe(k_Language_Change_Notify_Name, this, hop(&ShareInputController::reloadTexts));
    center.observe(kAddMeetingRecordNotify, this, hop(&ShareInputController::loadRecords));
    center.observe(k_Logout_Notify_Name, this, [self](const auto&) {
        Tools::runOnMain([self] {
            // Logout closes the whole window around the page. A page without a parent is its own
            // window and is left open.
            if (self && self->window() != self.data())
                self->window()->close();
        });
    });
    // Return shares; a press outside the records panel closes it.
    qApp->installEventFilter(this);
    monitorInstalled_ = true;
}

// Sets the fixed texts again: at the start, after a language change, and when the contact picker
// comes or goes. vcType chooses the title, 0 for the input page and any other value for the
// picker, so it must be set before this call.
void ShareInputController::reloadTexts()
{
    btnClean->setTitle(inputText("empty_record"));
    btnShare->setTitle(inputText("share_start"));
    lblNumber->setText(inputText("share_input_title"));
    txtNumber->setPlaceholderText(inputText("share_input_placeholder_tip"));
    lblNickname->setText(inputText("temp_name_title"));
    txtNickname->setPlaceholderText(inputText("nickname_placeholder"));
    lblOption->setText(inputText("setup_meeting"));
    cbxMic->setText(inputText("open_mic"));
    cbxVideo->setText(inputText("open_camera"));
    cbxVoice->setText(inputText("receive_audio"));
    const QString title = inputText(vcType == 0 ? "share_screen1" : "sel_contact_title");
    lblTitle->setText(title);
    // Without a parent window() is the page itself, and then no window title is set.
    if (window() != this)
        window()->setWindowTitle(title);
}

// --- Number field ---

QString ShareInputController::regionCode() const
{
    // Without a region service, numbers are read as those of region 86.
    return s_.regionCode ? s_.regionCode() : QStringLiteral("86");
}

// Puts the grouping back after an edit. Only a text that differs from its grouped form is
// replaced, and the caret then goes to the end; otherwise the field is not touched and the caret
// stays where the user is typing.
void ShareInputController::numberEdited(const QString& text)
{
    const QString grouped = region_number::grouped(text, regionCode());
    if (grouped != text) {
        txtNumber->setText(grouped);
        txtNumber->setCursorPosition(int(grouped.size()));
    }
}

void ShareInputController::numberChanged(const QString& text)
{
    btnShare->setEnabled(ShareScreenController::isShareable(text));
    // An error belongs to the text it was shown for, so it goes once the text differs from the
    // last one seen here.
    if (text != lastNumberText_)
        lblError->hide();
    lastNumberText_ = text;
}

// Groups the digits of a number from the records or the contact picker and puts it in the field.
// The button is enabled after setText, because setText can run numberChanged, which sets the
// button by isShareable and would otherwise have the last word.
void ShareInputController::fillNumber(const QString& number)
{
    QString grouped = number;
    addInputBlank(grouped);
    txtNumber->setText(grouped);
    btnShare->setEnabled(true);
    QPointer<ShareInputController> self(this);
    // The caret is moved 50 ms later, to the end of whatever text the field holds by then.
    rt::after(kCaretDelay, this, [self] {
        if (self)
            self->txtNumber->setCursorPosition(int(self->txtNumber->text().size()));
    });
}

// --- Sharing ---

void ShareInputController::startShare()
{
    // The trimmed name is written back, so the field shows what is sent: a name typed with a space
    // at either end loses it.
    const QString name = txtNickname->text().trimmed();
    txtNickname->setText(name);
    // With the account name Ann, a typed Ann or an empty field stores an empty string, while Bob
    // stores Bob. Without an account name the empty string is stored whatever was typed. The
    // request below carries the typed name in each case.
    const std::optional<QString> own = s_.accountNickName ? s_.accountNickName() : std::nullopt;
    // A name is kept only when it differs from the account's own.
    if (s_.setNickName)
        s_.setNickName(own && !name.isEmpty() && name != *own ? name : QString());
    const QString ownNumber = s_.ownNumber ? s_.ownNumber() : QString();
    const account_name::TypedPhone typed = account_name::phoneNumber(txtNumber->text(), regionCode());
    // The name is already stored at this point, so a refused number does not lose it. The empty
    // first argument makes showError leave the typed number as it is, and no attempt is noted or
    // sent.
    if (typed.otherCountry) {
        showError(QString(), region_number::otherCountryText(regionCode()));
        return;
    }
    const QString number = typed.kept;
    logAction(QStringLiteral("点击共享 开始无线投屏 ") + number, LogEventType::click);
    if (!s_.rtc)
        return;
    // Noted before the request goes out, so that an answer given during the call would already
    // find its attempt, and after the test of rtc, so that no attempt waits for a request that was
    // never made.
    pending_.start(number);
    s_.rtc->startWirelessShare(ownNumber, number, -1, -1, false, false, name, nullptr, isCloseMic, isCloseVideo,
                               isRecvAudio, false, false);
}

// An answer that pending_ does not take is dropped: it neither reaches the delegate nor shows an
// error.
void ShareInputController::didWirelessShareStatus(bool isSuccess, const WirelessShareCode& code)
{
    if (!pending_.take(code))
        return;
    if (isSuccess)
        handleSuccess(code);
    else
        handleFailure(code);
}

// The random and room codes both join as forRoom, p2p as forP2P; a code of another kind is passed
// over. Locking the weak delegate once keeps it alive through the hand-over, and if it is already
// gone the result is only logged.
void ShareInputController::handleSuccess(const WirelessShareCode& code)
{
    using C = WirelessShareCodeCases;
    const auto target = delegate.lock();
    const auto handOver = [&target](const QString& prefix, const auto& c, ShareJoinType type) {
        logProcess(QStringLiteral("接收无线投屏结果 didWirelessShareStatus ") + prefix + QStringLiteral(" oriNumber:") +
                       c.oriNumber + QStringLiteral(" number:") + c.number,
                   LogProcessType::share);
        if (target)
            target->showShareWindowList(c.oriNumber, c.number, type, c.isCloseMic, c.isCloseVideo, c.isRecvAudio);
    };
    if (const auto* c = std::get_if<C::random>(&code))
        handOver(QStringLiteral("random"), *c, ShareJoinType::forRoom);
    else if (const auto* c = std::get_if<C::room>(&code))
        handOver(QStringLiteral("room"), *c, ShareJoinType::forRoom);
    else if (const auto* c = std::get_if<C::p2p>(&code))
        handOver(QStringLiteral("p2p"), *c, ShareJoinType::forP2P);
}

// A code for which the lookup has no key gets the general share_failure text.
QString ShareInputController::failureKey(const WirelessShareCode& code)
{
    return wirelessShareSharePageMessageKey(code).value_or(QStringLiteral("share_failure"));
}

// An empty text ends this early, with nothing logged, recorded or shown. Otherwise the number
// recorded is the one in the field when the answer comes.
void ShareInputController::handleFailure(const WirelessShareCode& code)
{
    const QString message = l10n::text(failureKey(code));
    if (message.isEmpty())
        return;
    logProcess(QStringLiteral("接收无线投屏结果 didWirelessShareStatus ") + message, LogProcessType::share);
    const QString number = txtNumber->text();
    saveRecord(number);
    showError(number, message);
}

void ShareInputController::saveRecord(const QString& number)
{
    // One form per number: what groups its digits is not stored.
    if (s_.saveRoomRecord)
        s_.saveRoomRecord(account_name::canonical(number, regionCode()), inputText("unknow_meeting"));
}

// The number is set before the message, since a changed text runs numberChanged, which hides the
// error line and sets the button anew. An empty number leaves the field and the button alone; an
// empty message hides the line.
void ShareInputController::showError(const QString& number, const QString& message)
{
    if (!number.isEmpty()) {
        txtNumber->setText(number);
        btnShare->setEnabled(true);
    }
    if (!message.isEmpty())
        lblError->setText(message);
    lblError->setVisible(!message.isEmpty());
}

// --- Records panel ---

int ShareInputController::recordPanelHeight(std::size_t count)
{
    // The 64 is the panel's margins of 8 above and 8 below plus the 48 of btnClean. From 6 records
    // on the height stays at 284, which leaves 284 - 64 = 220 for the rows however many there are.
    return count < 6 ? recordRowHeight * int(count) + 64 : 284;
}

// isHidden looks at the button's own state. isVisible would also be false while the window is not
// shown yet, and the width would come out as 0 for a button that is going to appear.
int ShareInputController::historyWidth() const { return btnHistory->isHidden() ? 0 : btnHistory->width(); }

// Reads the records again and rebuilds the rows, at the start and after each
// kAddMeetingRecordNotify. Row n of the model is records[n], which selectRecord relies on. Without
// records the history button goes as well.
void ShareInputController::loadRecords()
{
    records = s_.roomRecords ? s_.roomRecords() : std::vector<CallRecord>();
    btnHistory->setVisible(!records.empty());
    recordModel_->clear();
    for (std::size_t row = 0; row < records.size(); ++row) {
        auto* item = new QStandardItem();
        item->setSizeHint(QSize(0, recordRowHeight));
        item->setEditable(false);
        // The row has to be in the model before setIndexWidget, which needs its index. The model
        // then owns the item and the view owns the cell, so neither is deleted here.
        recordModel_->appendRow(item);
        auto* cell = new RecordCell();
        cell->lblName->setText(records[row].name);
        cell->lblNumber->setText(addBlank(records[row].number));
        recordTableView->setIndexWidget(recordModel_->index(int(row), 0), cell);
    }
    recordView->setFixedHeight(recordPanelHeight(records.size()));
}

void ShareInputController::openRecords()
{
    if (records.empty()) {
        const QString info = inputText("no_history_record");
        if (s_.alerts && !info.trimmed().isEmpty())
            s_.alerts->showTipsAlert(std::nullopt, info, inputText("know_title"), std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, true, 3, 400);
        return;
    }
    // The field box and the panel are both children of bodyView, so the box's geometry can be used
    // directly. QRect::bottom() is y + height - 1: a box at y 50 and 40 high ends at 89, the panel
    // starts at 93, and 3 points stay free between them.
    const QRect box = inputView->geometry();
    recordView->setGeometry(box.x(), box.bottom() + 4, box.width(), recordPanelHeight(records.size()));
    recordView->show();
    recordView->raise();
    recordView->setFocus();
}

void ShareInputController::hideRecordView()
{
    recordView->clearFocus();
    recordView->hide();
}

// The row may come from a row view made for an earlier, longer list, so it is checked before use.
void ShareInputController::selectRecord(int row)
{
    if (row < 0 || row >= int(records.size()))
        return;
    fillNumber(records[std::size_t(row)].number);
    // Needed besides numberChanged: choosing the number that is already in the field changes no
    // text, so that handler would not run and the error would stay.
    lblError->hide();
    QPointer<ShareInputController> self(this);
    // The panel stays for another 200 ms with the chosen row highlighted.
    rt::after(kRecordCloseDelay, this, [self] {
        if (self)
            self->hideRecordView();
    });
}

// Everything goes together one second after the tap; until then the records can still be chosen.
// The store and the list in memory must both be emptied, because openRecords and selectRecord read
// the list while loadRecords fills it from the store again.
void ShareInputController::cleanRecords()
{
    QPointer<ShareInputController> self(this);
    rt::after(kCleanDelay, this, [self] {
        if (!self)
            return;
        if (self->s_.clearRoomRecords)
            self->s_.clearRoomRecords();
        self->records.clear();
        self->recordModel_->clear();
        self->btnHistory->hide();
        self->hideRecordView();
    });
}

// The filter sits on the application and so sees the events of other windows too. It goes on only
// with presses on widgets of the page's own window. isWidgetType makes the cast valid and also
// leaves out the delivery Qt makes to the native window object before the widget's own.
bool ShareInputController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::MouseButtonPress) || !watched->isWidgetType() ||
        window() == this || static_cast<QWidget*>(watched)->window() != window())
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return QWidget::eventFilter(watched, event);
        const qint64 now = rt::now().toMSecsSinceEpoch();
        auto* s = shell();
        // After a share by Return at 10000 ms, a Return at 12000 is handled as an ordinary key and
        // one at 12001 shares again, so holding the key down does not send a stream of requests.
        // The content test keeps the page quiet while its window shows another one. Only a Return
        // that shares is swallowed.
        if (btnShare->isEnabled() && now - interval > kReturnIntervalMs && s && s->content() == this) {
            btnShare->click();
            interval = now;
            if (btnShare->isOn())
                btnShare->setOn(false);
            return true;
        }
    } else if (recordView->isVisible()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The panel's geometry is in bodyView's coordinates and the event's own position in those
        // of the widget that was hit, so the point goes by way of the global position. The press
        // is not swallowed and still reaches that widget.
        const QPoint at = bodyView->mapFromGlobal(mouse->globalPosition().toPoint());
        if (mouse->button() == Qt::LeftButton && !recordView->geometry().contains(at))
            hideRecordView();
    }
    return QWidget::eventFilter(watched, event);
}

// --- Contact picker ---

ShareScreenWindowController* ShareInputController::shell() const
{
    // Null while the page is in a window of another kind; the slide functions and the Return key
    // test for it.
    return qobject_cast<ShareScreenWindowController*>(window());
}

// The picker of the last opening, if it still exists, is handed in so that it can be used again.
// When no picker comes back, the page and its title stay as they were.
void ShareInputController::openContactPicker()
{
    if (!s_.showContactPicker)
        return;
    QPointer<ShareInputController> self(this);
    QWidget* picker = s_.showContactPicker(bodyView, contactSelVC.data(), [self](const QString& number) {
        if (!self)
            return;
        self->fillNumber(removeAllSpace(number));
        // click() does nothing on a disabled button, so a number picked while the picker is
        // already on its way out fills the field but does not start a second dismissal.
        self->btnBack->click();
    });
    if (!picker)
        return;
    contactSelVC = picker;
    vcType = 1;
    reloadTexts();
    slideUpContactPicker(bodyView, picker, btnBack, shell());
}

// contactSelVC keeps its value for the next opening. If the picker has been deleted there is
// nothing to slide, but the back button still goes and the window's close still comes back.
void ShareInputController::backFromContactPicker()
{
    slideDownContactPicker(bodyView, contactSelVC, btnBack, shell());
    vcType = 0;
    reloadTexts();
}

// --- Life ---

void ShareInputController::leaveRtc()
{
    if (rtcListener_ && s_.rtc)
        s_.rtc->removeDelegate(rtcListener_);
    // Emptying the listener makes a second call do nothing, and it tells hideEvent that the page
    // has left.
    rtcListener_.reset();
}

// Qt calls a hide spontaneous when it comes from the window system, as minimising does, and not
// when the program hides or closes the window. rtcListener_ is set only until the page leaves, so
// a later hide neither removes nor logs anything again.
void ShareInputController::hideEvent(QHideEvent* event)
{
    // A minimised window still shows the page; only a closed one leaves.
    if (!event->spontaneous() && rtcListener_) {
        if (monitorInstalled_) {
            qApp->removeEventFilter(this);
            // Cleared so that the destructor does not remove the filter a second time.
            monitorInstalled_ = false;
        }
        logAction(QStringLiteral("退出共享输入窗口 移除RTCClient代理"), LogEventType::leave);
        leaveRtc();
    }
    QWidget::hideEvent(event);
}
