/*
 * Runs the page that projects the screen to a device, chosen by a typed number or from the devices
 * found on the network. Both ways end in one start request to the rtc client; its answer returns
 * through the listener and goes on to the delegate, or to a notice on failure. JSON messages from
 * the projection module form a second stream that fills the device list and reports on the running
 * projection. The remembered device links the two, as it decides how an answer is handled and
 * worded. The order of leaving matters: hiding ends the rtc part, windowWillClose() the projection
 * part.
 */
#include "sharing/ShareScreenController.h"

#include "sharing/ShareDeviceCell.h"
#include "sharing/ShareRecordDropDown.h"
#include "sharing/ShareContactSlide.h"
#include "sharing/ShareScreenWindowController.h"
#include "sharing/SpacingRowView.h"
#include "sharing/TouchControlConsent.h"

#include "base/ProjectionModule.h"
#include "core/AccountName.h"
#include "core/DigitFormat.h"
#include "core/Log.h"
#include "core/Tools.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/PresentationAnimators.h"
#include "kit/ProgressHUD.h"
#include "kit/AlertPresenter.h"
#include "kit/RegionNumber.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcClientPort.h"
#include "rtc/ShareInputProtocol.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

const QColor kShareScreenBlue(0x01, 0x7A, 0xFF);

QString shareText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

QPixmap shareImage(const char* name, QSize size)
{
    return svgPixmap(QStringLiteral(":/sharing/images/") + QLatin1String(name) + QStringLiteral(".svg"), size);
}

FlatButton* makeIconButton(QWidget* parent, const char* objectName, const char* image, QSize size)
{
    auto* button = new FlatButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    button->setImage(shareImage(image, size));
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    button->setBorderWidth_cus(0);
    // 8 more than the picture in both directions: a 16 by 16 picture gets a 24 by 24 button.
    button->setFixedSize(size + QSize(8, 8));
    return button;
}

} // namespace

ShareRecordDropDown::~ShareRecordDropDown() = default;

ShareScreenController::ShareScreenController(ShareScreenServices services, std::weak_ptr<ShareInputProtocol> d,
                                             QWidget* parent)
    : QWidget(parent), delegate(std::move(d)), s_(std::move(services))
{
    setObjectName(QStringLiteral("ShareScreenController"));
    logAction(QStringLiteral("共享投屏窗口 设置RTCClient代理"), LogEventType::enter);
    // Held weakly by the facade: it ends with the page.
    QPointer<ShareScreenController> self(this);
    rtcListener_ = makeWirelessShareListener(this, [self](bool isSuccess, const WirelessShareCode& code) {
        self->didWirelessShareStatus(isSuccess, code);
    });
    if (s_.rtc)
        s_.rtc->addDelegate(rtcListener_);
    // Before setupUI(), which shows or hides the records button by this list. The button does not
    // exist yet at this point, hence the null test in loadRecords().
    loadRecords();
    setupUI();
    bindEvent();
    reloadTexts();
    if (s_.projection) {
        logProcess(QStringLiteral("初始化高速投票sdk"), LogProcessType::share);
        QPointer<ShareScreenController> weak(this);
        // The page is tested only after the message has reached the main thread, since it may have
        // gone while the message was on its way.
        s_.projection->init([weak](const QString& message) {
            Tools::runOnMain([weak, message] {
                if (weak)
                    weak->didRecvMessage(message);
            });
        });
        // One UpdateSink event goes to the module some time after init(); lists of devices come
        // back under the same event name. Until the first one the page stays in its searching
        // state.
        rt::after(kUpdateSinkDelay, this, [weak] {
            if (weak && weak->s_.projection)
                weak->sendEvent("UpdateSink");
        });
    }
}

// A page destroyed without having been hidden still has its event filter and its listener. After
// hideEvent() has run, both steps find nothing left to do.
ShareScreenController::~ShareScreenController()
{
    if (monitorInstalled_)
        qApp->removeEventFilter(this);
    leaveRtc();
}

// Builds one column from top to bottom: header, number field, share button, description, then the
// searching picture, the empty picture and the device list. The last three share the lower part,
// and applySinks() later decides which of them is visible.
void ShareScreenController::setupUI()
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
    header->setContentsMargins(4, 4, 4, 4);
    btnBack = makeIconButton(headerView, "btnBack", "GoBack", QSize(20, 20));
    btnBack->setFixedSize(28, 28);
    btnBack->setEnabled(false);
    btnBack->hide();
    lblTitle = new QLabel(headerView);
    lblTitle->setAlignment(Qt::AlignCenter);
    lblTitle->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 14));
    header->addWidget(btnBack);
    header->addWidget(lblTitle, 1);
    // Balances the 28 wide back button, so that the title stays in the middle while the button is
    // shown.
    header->addSpacing(28);
    root->addWidget(headerView);

    bodyView = new QWidget(this);
    bodyView->setObjectName(QStringLiteral("bodyView"));
    auto* body = new QVBoxLayout(bodyView);
    body->setContentsMargins(24, 12, 24, 16);
    body->setSpacing(0);
    root->addWidget(bodyView, 1);

    inputView = new QWidget(bodyView);
    inputView->setObjectName(QStringLiteral("inputView"));
    inputView->setAttribute(Qt::WA_StyledBackground);
    // The #inputView selector keeps the border on this widget; a rule without it would also reach
    // the field and the buttons inside.
    inputView->setStyleSheet(
        QStringLiteral("#inputView { background: white; border: 1px solid #017AFF; border-radius: 4px; }"));
    inputView->setFixedHeight(40);
    auto* input = new QHBoxLayout(inputView);
    input->setContentsMargins(10, 0, 6, 0);
    input->setSpacing(2);
    txtNumber = new TextField(inputView);
    txtNumber->setObjectName(QStringLiteral("txtNumber"));
    txtNumber->setFrame(false);
    txtNumber->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; color: black; }"));
    txtNumber->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 14));
    auto* digits = new DigitFormat(txtNumber);
    digits->maxCount = maxDigits;
    digits->phoneNumber = true;
    txtNumber->setValidator(digits);
    txtNumber->clear();
    btnClear = makeIconButton(inputView, "btnClear", "icon_input_clear_normal", QSize(16, 16));
    btnClear->hide();
    btnRecord = makeIconButton(inputView, "btnRecord", "icon_down1", QSize(16, 16));
    btnContact = makeIconButton(inputView, "btnContact", "icon_contact_normal", QSize(20, 20));
    input->addWidget(txtNumber, 1);
    input->addWidget(btnClear);
    input->addWidget(btnRecord);
    input->addWidget(btnContact);
    body->addWidget(inputView);
    body->addSpacing(12);

    btnShare = new FlatButton(bodyView);
    btnShare->setObjectName(QStringLiteral("btnShare"));
    btnShare->setImageTitleLayout(ImageTitleLayout::titleOnly);
    btnShare->setTextColor(Qt::white);
    btnShare->setActiveTextColor(Qt::white);
    btnShare->setButtonColor(kShareScreenBlue);
    btnShare->setActiveButtonColor(QColor(0x03, 0x64, 0xCF));
    btnShare->setBorderWidth_cus(0);
    btnShare->setCornerRadius_cus(4);
    btnShare->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 14));
    btnShare->setFixedHeight(40);
    btnShare->applyStateColors(false);
    // Starts disabled like the field starts empty; numberEdited() enables it once the text can be
    // shared, fillNumber() once a number has been picked.
    btnShare->setEnabled(false);
    body->addWidget(btnShare);
    body->addSpacing(24);

    lblDesc = new QLabel(bodyView);
    lblDesc->setObjectName(QStringLiteral("lblDesc"));
    lblDesc->setWordWrap(true);
    lblDesc->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    lblDesc->setStyleSheet(QStringLiteral("color: #999999;"));
    body->addWidget(lblDesc);
    body->addSpacing(10);

    // Takes the member pointers by reference and fills them in, so that the same steps build both
    // the searching and the empty state.
    auto makeState = [this, body](QLabel*& image, QLabel*& label, const char* picture) {
        image = new QLabel(bodyView);
        image->setAlignment(Qt::AlignCenter);
        image->setPixmap(shareImage(picture, QSize(120, 120)));
        label = new QLabel(bodyView);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 13));
        label->setStyleSheet(QStringLiteral("color: #999999;"));
        body->addWidget(image);
        body->addSpacing(8);
        body->addWidget(label);
    };
    body->addSpacing(40);
    makeState(imgSeaching, lblSearching, "img_searching");
    makeState(imgEmpty, lblEmpty, "img_device_empty");
    imgSeaching->setObjectName(QStringLiteral("imgSeaching"));
    lblSearching->setObjectName(QStringLiteral("lblSearching"));
    imgEmpty->setObjectName(QStringLiteral("imgEmpty"));
    lblEmpty->setObjectName(QStringLiteral("lblEmpty"));

    deviceTable = new QListView(bodyView);
    deviceTable->setObjectName(QStringLiteral("deviceTable"));
    deviceTable->setFrameShape(QFrame::NoFrame);
    // The list itself neither selects nor edits: every row carries a ShareDeviceCell, and the
    // cell's callbacks start a share or fill in the number.
    deviceTable->setSelectionMode(QAbstractItemView::NoSelection);
    deviceTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    deviceTable->setFocusPolicy(Qt::NoFocus);
    deviceTable->setUniformItemSizes(true);
    deviceTable->setItemDelegate(new SpacingRowView(deviceTable));
    deviceModel_ = new QStandardItemModel(0, 1, this);
    deviceTable->setModel(deviceModel_);
    body->addWidget(deviceTable, 1);
    body->addStretch(0);

    // Searching until the module's first list.
    imgEmpty->hide();
    lblEmpty->hide();
    deviceTable->hide();
    btnRecord->setVisible(!records.empty());
}

void ShareScreenController::bindEvent()
{
    QPointer<ShareScreenController> weak(this);
    // textEdited, unlike textChanged, is not emitted when code sets the text, so the regrouping
    // inside numberEdited() does not call the method again.
    connect(txtNumber, &QLineEdit::textEdited, this, &ShareScreenController::numberEdited);
    safeTap(taps(btnClear)).subscribe(this, [weak](const rx::Unit&) {
        if (weak)
            weak->clearNumber();
    });
    safeTap(taps(btnRecord)).subscribe(this, [weak](const rx::Unit&) {
        if (!weak)
            return;
        if (weak->isRecordShow)
            weak->hideRecords();
        else
            weak->showRecords();
    });
    connect(btnContact, &QAbstractButton::clicked, this, &ShareScreenController::openContactPicker);
    connect(btnBack, &QAbstractButton::clicked, this, &ShareScreenController::backFromContactPicker);
    safeTap(taps(btnShare)).subscribe(this, [weak](const rx::Unit&) {
        if (weak)
            weak->shareToNumber();
    });
    // Recolours the button by pointer state: lighter on entering, darker while pressed, lighter
    // again on release and the base blue on leaving. A disabled button returns early and keeps the
    // colours it has.
    btnShare->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak || !weak->btnShare->isEnabled())
            return;
        QColor color;
        switch (type) {
        case MouseType::enter: color = QColor(0x23, 0x8B, 0xFD); break;
        case MouseType::down: color = QColor(0x03, 0x64, 0xCF); break;
        case MouseType::exit: color = kShareScreenBlue; break;
        case MouseType::up: color = QColor(0x23, 0x8B, 0xFD); break;
        }
        weak->btnShare->setButtonColor(color);
        weak->btnShare->applyStateColors(true);
    });

    auto& center = rt::NotificationCenter::defaultCenter();
    // Turns a member function without arguments into a notification handler: it accepts whatever
    // payload comes, moves to the main thread and calls the function only if the page still exists
    // there.
    auto hop = [weak](void (ShareScreenController::*fn)()) {
        return [weak, fn](const auto&) {
            Tools::runOnMain([weak, fn] {
                if (weak)
                    (weak.data()->*fn)();
            });
        };
    };
    center.observe(k_Language_Change_Notify_Name, this, hop(&ShareScreenController::reloadTexts));
    center.observe(kAddMeetingRecordNotify, this, hop(&ShareScreenController::loadRecords));
    // Brings an open drop-down to the front again when the application becomes active.
    // isRecordShow alone would not do: it stays set after a pick has closed the drop-down, so the
    // window's visibility is tested as well.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [weak](Qt::ApplicationState state) {
        if (weak && state == Qt::ApplicationActive && weak->isRecordShow && weak->recordWindow
            && weak->recordWindow->isVisible())
            weak->recordWindow->raise();
    });
    // Clicks outside the records button close the drop-down (and still
    // reach their target).
    qApp->installEventFilter(this);
    monitorInstalled_ = true;
}

void ShareScreenController::reloadTexts()
{
    lblDesc->setText(shareText("ifpd_device_desc"));
    lblSearching->setText(shareText("ifpd_searching"));
    lblEmpty->setText(shareText("ifpd_empty"));
    btnShare->setTitle(shareText("share_start"));
    txtNumber->setPlaceholderText(shareText("share_input_placeholder_tip1"));
    // vcType is 1 while the contact picker covers the page and 0 otherwise, so whoever changes it
    // has to call this method afterwards to get the matching title.
    const QString title = shareText(vcType != 0 ? "sel_contact_title" : "share_screen1");
    lblTitle->setText(title);
    // A page that is its own window has no surrounding window whose title would need setting.
    if (window() != this)
        window()->setWindowTitle(title);
}

void ShareScreenController::loadRecords()
{
    records = s_.shareRecords ? s_.shareRecords() : std::vector<CallRecord>();
    // isHidden() tells whether the button itself was hidden; isVisible() would also be false
    // whenever the page around it is not on screen.
    if (records.empty() && btnRecord && !btnRecord->isHidden())
        btnRecord->hide();
    // A drop-down that has been made already gets the new records at once, whether it is open or
    // not.
    if (recordWindow && recordController)
        reloadDropDown();
}

// --- Number field ---

bool ShareScreenController::isShareable(const QString& text)
{
    // The limit applies to what phoneNumber() keeps, without a leading plus: a kept "+8613" counts
    // as 4 digits. Text of which nothing is kept cannot be shared.
    const QString kept = account_name::phoneNumber(text, QString()).kept;
    return !kept.isEmpty() && kept.size() - (kept.startsWith(QLatin1Char('+')) ? 1 : 0) <= maxDigits;
}

QString ShareScreenController::regionCode() const
{
    // The fallback when the services supply no region. Grouping, parsing and the notice about
    // other countries all depend on this value, so they have to take it from here.
    return s_.regionCode ? s_.regionCode() : QStringLiteral("86");
}

void ShareScreenController::numberEdited(const QString& text)
{
    const QString grouped = region_number::grouped(text, regionCode());
    // Setting the text moves the caret to the end. It is therefore done only when the grouping
    // differs from what was typed; an edit in the middle that needs no regrouping keeps its caret.
    if (grouped != text) {
        txtNumber->setText(grouped);
        txtNumber->setCursorPosition(int(grouped.size()));
    }
    // The clear and the records button take turns: the first is there only while the field has
    // text, the second only while it is empty and there are records to show.
    if (!grouped.isEmpty()) {
        btnRecord->hide();
        btnClear->show();
    } else {
        btnRecord->setVisible(!records.empty());
        btnClear->hide();
    }
    btnShare->setEnabled(isShareable(grouped));
}

void ShareScreenController::clearNumber()
{
    txtNumber->clear();
    // clear() does not emit textEdited, so the buttons are brought in line by a direct call with
    // the empty text.
    numberEdited(QString());
}

// The common end of picking a device, a record or a contact. Setting the text does not reach
// numberEdited(), so the three buttons are switched here; the isShareable() test applies to typed
// text only.
void ShareScreenController::fillNumber(const QString& number)
{
    QString grouped = number;
    addInputBlank(grouped);
    txtNumber->setText(grouped);
    setCaretAtEnd();
    btnShare->setEnabled(true);
    btnClear->show();
    btnRecord->hide();
}

void ShareScreenController::setCaretAtEnd() { txtNumber->setCursorPosition(int(txtNumber->text().size())); }

// --- Sharing ---

void ShareScreenController::startShare(const QString& number)
{
    // Noted before the request goes out, so that even an immediate answer finds it:
    // didWirelessShareStatus() drops whatever pending_ does not accept.
    pending_.start(number);
    s_.rtc->startWirelessShare(s_.ownNumber ? s_.ownNumber() : QString(), number, -1, -1, false, false,
                               s_.nickName ? s_.nickName() : QString(), nullptr, true, true, true, false, false);
}

void ShareScreenController::shareToNumber()
{
    const account_name::TypedPhone typed = account_name::phoneNumber(txtNumber->text(), regionCode());
    // Refused before anything changes: the remembered device and the pending request stay as they
    // were.
    if (typed.otherCountry) {
        ProgressHUD::showText(this, region_number::otherCountryText(regionCode()));
        return;
    }
    const QString number = typed.kept;
    // A typed number can belong to a device in the list. The first device with exactly this number
    // is then remembered, and the answer is handled as if its row had been used. The reset comes
    // first so that the device of an earlier attempt cannot be taken for this one.
    shareDevice.reset();
    for (const ShareScreenDevice& device : sinks)
        if (device.num == number) {
            shareDevice = device;
            break;
        }
    logAction(QStringLiteral("点击共享 开始无线投屏"), LogEventType::click);
    startShare(number);
}

void ShareScreenController::shareToDevice(const ShareScreenDevice& device)
{
    // Kept for the answer, which arrives later: handleSuccess() passes the device on, and
    // failureKey() words the message by whether there is one.
    shareDevice = device;
    logProcess(QStringLiteral("cell点击共享 开始无限投屏"), LogProcessType::share);
    startShare(device.num);
}

// Only fills the field; the share starts when the share button is pressed.
void ShareScreenController::selectDevice(const ShareScreenDevice& device) { fillNumber(device.num); }

void ShareScreenController::didWirelessShareStatus(bool isSuccess, const WirelessShareCode& code)
{
    if (!pending_.take(code))
        return;
    if (isSuccess)
        handleSuccess(code);
    else
        handleFailure(code);
}

void ShareScreenController::handleSuccess(const WirelessShareCode& code)
{
    using C = WirelessShareCodeCases;
    // Locked once for the whole method. If the owner has gone, the result is still logged and the
    // multi-share flag still set, but nothing opens.
    const auto target = delegate.lock();
    const QString prefix = QStringLiteral("接收无线投屏结果 didWirelessShareStatus ");
    const auto numbers = [](const QString& ori, const QString& number) {
        return QStringLiteral("oriNumber:") + ori + QStringLiteral("number:") + number;
    };
    if (const auto* c = std::get_if<C::random>(&code)) {
        logProcess(prefix + QStringLiteral("random ") + numbers(c->oriNumber, c->number), LogProcessType::share);
        if (target)
            target->wirelessForScreenOnly(c->number, false, QString());
    } else if (const auto* c = std::get_if<C::p2p>(&code)) {
        // The same p2p result leads two ways: with a remembered device the owner gets the device
        // itself, without one the pair of numbers and the join type.
        if (shareDevice) {
            logProcess(prefix + QStringLiteral("p2p 高速投屏 ") + numbers(c->oriNumber, c->number),
                       LogProcessType::share);
            if (target)
                target->showShareWindowList(QVariant::fromValue(*shareDevice));
        } else {
            logProcess(prefix + QStringLiteral("p2p 无线投屏 ") + numbers(c->oriNumber, c->number),
                       LogProcessType::share);
            if (target)
                target->showShareWindowList(c->oriNumber, c->number, ShareJoinType::forP2P, true, true,
                                            c->isRecvAudio);
        }
    } else if (const auto* c = std::get_if<C::room>(&code)) {
        logProcess(prefix + QStringLiteral("room ") + numbers(c->oriNumber, c->number), LogProcessType::share);
        if (s_.setMultiShare)
            s_.setMultiShare(false);
        // Cleared above and set again only for a number marked "|1", so no earlier share leaves
        // the flag behind. "123|1" opens the window list for "123" with the flag on; a plain "123"
        // goes to screen-only sharing with the flag off.
        if (c->number.contains(QStringLiteral("|1"))) {
            if (s_.setMultiShare)
                s_.setMultiShare(true);
            if (target)
                target->showShareWindowList(c->oriNumber, c->number.split(QLatin1Char('|')).value(0),
                                            ShareJoinType::forRoom, true, true, false);
        } else if (target) {
            target->wirelessForScreenOnly(c->number, false, QString());
        }
    } else if (const auto* c = std::get_if<C::shareOnlyJoin>(&code)) {
        if (target)
            target->wirelessForScreenOnly(c->number, c->inviteMain, c->oriNumber);
    }
}

// Decides in three steps: a call result by whether a device was chosen, then a number unknown for
// a chosen device, then the shared table, with share_failure for whatever the table lacks. The
// order matters because the table is not asked about the special cases.
QString ShareScreenController::failureKey(const WirelessShareCode& code, bool hasDevice)
{
    if (std::holds_alternative<WirelessShareCodeCases::call>(code))
        return QString::fromLatin1(hasDevice ? "share_limit_error" : "device_busy");
    // A device found on the network whose number the service does not know.
    if (hasDevice && (std::holds_alternative<WirelessShareCodeCases::wrong>(code) ||
                      std::holds_alternative<WirelessShareCodeCases::noExist>(code)))
        return QStringLiteral("projection_device_unknown");
    return wirelessShareSharePageMessageKey(code).value_or(QStringLiteral("share_failure"));
}

void ShareScreenController::handleFailure(const WirelessShareCode& code)
{
    const QString text = l10n::text(failureKey(code, shareDevice.has_value()));
    if (!text.isEmpty()) {
        logProcess(QStringLiteral("接收无线投屏结果 didWirelessShareStatus") + text, LogProcessType::share);
        // Only after the key has been chosen above, since the choice depends on whether a device
        // is remembered.
        shareDevice.reset();
        ProgressHUD::showText(this, text);
    }
    const QString number = account_name::canonical(txtNumber->text(), regionCode());
    if (s_.saveShareRecord)
        s_.saveShareRecord(number, number, 2);
}

// --- Device list ---

void ShareScreenController::didRecvMessage(const QString& message)
{
    // A message that is no JSON object, is empty or has no text under "Event" is dropped here
    // without a log line.
    const auto object = Tools::dictionary(message);
    if (!object || !object->is_object() || object->empty())
        return;
    const auto event = object->find("Event");
    if (event == object->end() || !event->is_string())
        return;
    const std::string name = event->get<std::string>();
    // Called by the branches rather than up front, because they differ: UpdateSink and
    // RequestTouchControl skip it, and TouchControl writes only the info line.
    const auto logged = [&message] {
        logInfo(QStringLiteral("=========---=====高速投屏收到指令：") + message);
        logProcess(QStringLiteral("高速投屏接收消息didRecvMessage：") + message, LogProcessType::share);
    };
    if (name == "UpdateSink") {
        updateSinks(*object);
    } else if (name == "ShareSuccess") {
        logged();
        shareSucceeded();
    } else if (name == "SinkStopScreenShare" || name == "StopScreenShare") {
        // The device's stop, under either name.
        logged();
        sinkStopped();
    } else if (name == "ErrorJsonString" || name == "SocketError") {
        // A device that answers nonsense, a link refused or lost, media that
        // stopped reaching the device: the projection is over.
        logged();
        const auto info = object->find("Info");
        // A socket error means a lost projection unless its Info is exactly "refused"; a refusal
        // and ErrorJsonString both get the general failure text.
        const bool refused = info != object->end() && info->is_string() && info->get<std::string>() == "refused";
        shareFailed(name == "SocketError" && !refused ? "projection_lost" : "share_failure");
    } else if (name == "ShareError") {
        logged();
        const auto info = object->find("Info");
        // A device that already shows another sender's projection says so.
        const bool busy = info != object->end() && info->is_string() &&
                          info->get<std::string>() == "Other Client is Sharing!!!";
        // The busy text depends on the exact wording of Info; another wording, a value that is no
        // text or a missing Info gives the general failure text.
        shareFailed(busy ? "projection_busy" : "share_failure");
    } else if (name == "RequestTouchControl") {
        requestTouchControl();
    } else if (name == "TouchControl") {
        logInfo(QStringLiteral("=========---=====高速投屏收到指令：") + message);
        if (s_.touchConsent)
            s_.touchConsent->touch(message);
    } else if (name == ProjectionModule::fallbackEvent) {
        logged();
        fallBackToMeeting();
    } else {
        // Unknown events change nothing.
        logged();
    }
}

void ShareScreenController::updateSinks(const nlohmann::json& message)
{
    // A list is taken whole or not at all: one element that is no object, holds a value that is no
    // text or fails to decode leaves the former devices standing. An empty list does pass and
    // leads to the empty state.
    const auto list = message.find("Sinks");
    if (list == message.end() || !list->is_array())
        return;
    for (const auto& element : *list) {
        if (!element.is_object())
            return;
        // Looping over a JSON object yields its values, not its keys, so this checks the type of
        // each field before decode() sees the element.
        for (const auto& value : element)
            if (!value.is_string())
                return;
    }
    std::vector<ShareScreenDevice> devices;
    for (const auto& element : *list) {
        QString error;
        auto device = ShareScreenDevice::decode(element, &error);
        if (!device) {
            logInfo(QStringLiteral("UpdateSink decode error: ") + error);
            return;
        }
        devices.push_back(std::move(*device));
    }
    applySinks(std::move(devices));
}

void ShareScreenController::shareSucceeded()
{
    // Has to be set before the window closes below, because windowWillClose() reads it to decide
    // whether the projection module is shut down.
    isSharing = true;
    if (s_.alerts)
        s_.alerts->hideProgressAlert();
    if (const auto target = delegate.lock())
        target->showHighScreenShareMenuWindow();
    QPointer<ShareScreenController> weak(this);
    rt::after(kCloseDelay, this, [weak] {
        if (weak && weak->window())
            weak->window()->close();
    });
}

void ShareScreenController::sinkStopped()
{
    QPointer<ShareScreenController> weak(this);
    rt::after(kSinkStopDelay, this, [weak] {
        // Read after the delay, not when the stop arrived: if a room share has switched
        // multi-share on in the meantime, the owner's status is left alone.
        if (!weak || (weak->s_.isMultiShare && weak->s_.isMultiShare()))
            return;
        if (const auto target = weak->delegate.lock())
            target->clearStatus(false, true);
    });
}

void ShareScreenController::shareFailed(const char* messageKey)
{
    if (s_.alerts)
        s_.alerts->hideProgressAlert();
    // The module is told to stop whichever event reported the failure, and before the owner hears
    // of it, so the sending side does not carry on after the error.
    sendEvent("StopScreenShare");
    if (const auto target = delegate.lock())
        target->highShareError();
    // This window is often closed by now, or behind the home window that the
    // end of the projection brought back: the notice goes over the window in
    // front.
    if (s_.alerts)
        s_.alerts->showTipsAlert(std::nullopt, l10n::text(QString::fromLatin1(messageKey)),
                                 l10n::text(QStringLiteral("know_title")), QString(), QString());
}

void ShareScreenController::requestTouchControl()
{
    const QString info = l10n::text(QStringLiteral("touch_control"));
    // Without an alert presenter or with a blank text there is nothing to ask, and the request
    // gets no reply.
    if (!s_.alerts || info.trimmed().isEmpty())
        return;
    // The answer holds for the projection that asked.
    const QString session = s_.touchConsent ? s_.touchConsent->session() : QString();
    QPointer<ShareScreenController> weak(this);
    s_.alerts->showTipsAlert(std::nullopt, info, l10n::text(QStringLiteral("confirm")),
                             l10n::text(QStringLiteral("cancel")), std::nullopt, std::nullopt, std::nullopt, false, 3,
                             400, [weak, session](AlertClickType type) {
                                 if (!weak)
                                     return;
                                 // The reply carries the session read when the question was put,
                                 // not the one current at the click. Every click other than
                                 // confirm counts as a refusal, and without touchConsent the reply
                                 // is RejectTouchControl whatever was pressed.
                                 if (weak->s_.touchConsent)
                                     weak->s_.touchConsent->answerRequest(session, type == AlertClickType::confirm);
                                 else
                                     weak->sendEvent("RejectTouchControl");
                             });
}

void ShareScreenController::fallBackToMeeting()
{
    // The home share's wait for the share through a meeting says why.
    if (s_.alerts)
        s_.alerts->hideProgressAlert();
    // The module is stopped as in shareFailed(), but no notice is shown, and the owner gets
    // clearStatus(true, false) where sinkStopped() passes (false, true).
    sendEvent("StopScreenShare");
    if (const auto target = delegate.lock())
        target->clearStatus(true, false);
}

// Hands the module a JSON object whose single member "Event" holds the given name; without a
// module the call does nothing.
void ShareScreenController::sendEvent(const char* event)
{
    if (s_.projection)
        s_.projection->sendInfo(Tools::jsonString(nlohmann::json{{"Event", event}}));
}

void ShareScreenController::applySinks(std::vector<ShareScreenDevice> list)
{
    // Visibility is settled before the comparison below. An empty first list equals the still
    // empty sinks, and returning earlier would leave the searching picture up.
    const bool any = !list.empty();
    lblDesc->setVisible(any);
    lblSearching->hide();
    imgSeaching->hide();
    lblEmpty->setVisible(!any);
    imgEmpty->setVisible(!any);
    deviceTable->setVisible(any);
    // A device that moved or was renamed counts as a change too.
    if (list == sinks)
        return;
    sinks = std::move(list);
    reloadDevices();
}

void ShareScreenController::reloadDevices()
{
    // Rows are added or removed at the end, so the remaining ones keep their cells. Going from 3
    // to 5 devices, rows 0 to 2 are set up again and rows 3 and 4 get new cells.
    deviceModel_->setRowCount(int(sinks.size()));
    QPointer<ShareScreenController> weak(this);
    for (int row = 0; row < int(sinks.size()); ++row) {
        const QModelIndex index = deviceModel_->index(row, 0);
        deviceModel_->setData(index, QSize(0, rowHeight), Qt::SizeHintRole);
        auto* cell = qobject_cast<ShareDeviceCell*>(deviceTable->indexWidget(index));
        if (cell) {
            cell->prepareForReuse();
        } else {
            cell = new ShareDeviceCell();
            // The view takes ownership of the cell, which is why it is created without a parent.
            deviceTable->setIndexWidget(index, cell);
        }
        // The first callback starts the share at once, the second only fills in the number. Both
        // test the page before they use it.
        cell->setup(
            sinks[std::size_t(row)],
            [weak](const ShareScreenDevice& device) {
                if (weak)
                    weak->shareToDevice(device);
            },
            [weak](const ShareScreenDevice& device) {
                if (weak)
                    weak->selectDevice(device);
            });
        // The row's widget is not in the accessible tree: the row tells what it shows.
        deviceModel_->setData(index,
                              QStringList{cell->lblName->text(), cell->lblNumber->text(), cell->lblIp->text(),
                                          cell->btnShare->title()}
                                  .join(QLatin1Char(' ')),
                              Qt::AccessibleTextRole);
    }
}

ShareDeviceCell* ShareScreenController::cellAt(int row) const
{
    // Null for a row outside the list; the cast gives null as well for a row that carries no such
    // cell.
    if (row < 0 || row >= int(sinks.size()))
        return nullptr;
    return qobject_cast<ShareDeviceCell*>(deviceTable->indexWidget(deviceModel_->index(row, 0)));
}

// --- Records drop-down ---

void ShareScreenController::showRecords()
{
    QWidget* host = window();
    // The drop-down is made for and placed over a surrounding window; a page that is its own
    // window opens none.
    if (host == this)
        return;
    // Made at the first opening and kept for the next ones. A missing factory or a null result
    // leaves recordWindow null, and the method ends below.
    if (!recordWindow && s_.makeRecordDropDown) {
        recordController = s_.makeRecordDropDown(host);
        recordWindow = recordController ? recordController->dropDownWindow() : nullptr;
    }
    if (!recordWindow)
        return;
    // Worked out at every opening, since the host may have moved and the number of records may
    // have changed.
    recordWindow->setGeometry(recordController->frameOverHost(host->geometry(), records.size()));
    reloadDropDown();
    btnRecord->setImage(shareImage("icon_up", QSize(16, 16)));
    recordWindow->show();
    recordWindow->raise();
    recordWindow->activateWindow();
    isRecordShow = true;
}

void ShareScreenController::reloadDropDown()
{
    // Needs recordController: both callers make sure of it, and there is no test here. The
    // callbacks hold the page weakly, as they run whenever the user acts in the drop-down.
    QPointer<ShareScreenController> weak(this);
    recordController->reload(
        records,
        [weak](const CallRecord& record) {
            if (!weak)
                return;
            // The drop-down counts as open until the next click outside.
            weak->btnRecord->setImage(shareImage("icon_down1", QSize(16, 16)));
            if (weak->recordWindow)
                weak->recordWindow->close();
            weak->fillNumber(record.number);
        },
        [weak] {
            if (!weak)
                return;
            // The records themselves are deleted by then, so only the page's own copy is emptied.
            // The button goes too, as it would open an empty list.
            weak->records.clear();
            weak->btnRecord->setImage(shareImage("icon_down1", QSize(16, 16)));
            weak->btnRecord->hide();
            weak->isRecordShow = false;
            if (weak->recordWindow)
                weak->recordWindow->close();
        });
}

void ShareScreenController::hideRecords()
{
    btnRecord->setImage(shareImage("icon_down1", QSize(16, 16)));
    if (recordWindow)
        recordWindow->close();
    // Also reached after a pick, when the drop-down is closed already; until then the flag keeps
    // eventFilter() watching for a click outside.
    isRecordShow = false;
}

bool ShareScreenController::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is installed on the application and sees the events of its other objects too, so
    // the cheap tests come first. isWidgetType() is what permits the cast to QWidget below.
    if (event->type() == QEvent::MouseButtonPress && isRecordShow && watched->isWidgetType()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* target = static_cast<QWidget*>(watched);
        // Only a press in the page's own window counts; one inside the drop-down, which is a
        // window of its own, must not close it.
        if (mouse->button() == Qt::LeftButton && target->window() == window() && window() != this) {
            const QPoint at = btnRecord->mapFromGlobal(mouse->globalPosition().toPoint());
            // A press on the records button is left to the button's own handler. Closing here
            // would clear isRecordShow, and the same click would then open the drop-down again.
            if (!btnRecord->rect().contains(at))
                hideRecords();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- Contact picker ---

ShareScreenWindowController* ShareScreenController::shell() const
{
    // Null when the page sits in a window of another type; the slide calls get the result as it
    // is.
    return qobject_cast<ShareScreenWindowController*>(window());
}

void ShareScreenController::openContactPicker()
{
    if (!s_.showContactPicker)
        return;
    QPointer<ShareScreenController> weak(this);
    // The service receives the last picker, or null if there is none, and returns the one to show;
    // a null result leaves the page as it was.
    QWidget* picker = s_.showContactPicker(bodyView, contactSelVC.data(), [weak](const QString& number) {
        if (!weak)
            return;
        weak->fillNumber(removeAllSpace(number));
        // Goes through the button, so that a pick takes the same way back as a press. click() does
        // nothing on a disabled button, so the picker closes only while btnBack is enabled.
        weak->btnBack->click();
    });
    if (!picker)
        return;
    contactSelVC = picker;
    // Has to come before reloadTexts(), which chooses the title by it.
    vcType = 1;
    reloadTexts();
    slideUpContactPicker(bodyView, picker, btnBack, shell());
}

void ShareScreenController::backFromContactPicker()
{
    // contactSelVC is not cleared here, since openContactPicker() passes it to the service again.
    slideDownContactPicker(bodyView, contactSelVC, btnBack, shell());
    vcType = 0;
    reloadTexts();
}

// --- Life ---

void ShareScreenController::leaveRtc()
{
    if (rtcListener_ && s_.rtc)
        s_.rtc->removeDelegate(rtcListener_);
    // Makes a second call harmless: the destructor comes here again after hideEvent() has already
    // left.
    rtcListener_.reset();
}

void ShareScreenController::hideEvent(QHideEvent* event)
{
    // A minimised window still shows the page; only a closed one leaves.
    if (!event->spontaneous() && rtcListener_) {
        // Hide events from the window system, such as minimising, are spontaneous; those from
        // close() or hide() are not. Leaving is final for this object, since only the constructor
        // adds the listener and the filter.
        if (monitorInstalled_) {
            qApp->removeEventFilter(this);
            monitorInstalled_ = false;
        }
        logAction(QStringLiteral("退出共享投屏窗口 移除RTCClient代理"), LogEventType::leave);
        leaveRtc();
    }
    QWidget::hideEvent(event);
}

void ShareScreenController::windowWillClose()
{
    // After a successful start the window closes while the projection goes on, so the module and
    // the consent session have to stay alive.
    if (isSharing)
        return;
    if (recordWindow) {
        recordWindow->close();
        // Deleted from the event loop, so that a drop-down still handling an event is not
        // destroyed under it.
        recordWindow->deleteLater();
    }
    // Both pointers are dropped together, because showRecords() tests only recordWindow before it
    // uses recordController.
    recordWindow = nullptr;
    recordController = nullptr;
    isRecordShow = false;
    if (s_.projection) {
        logProcess(QStringLiteral("反初始化高速投屏SDK"), LogProcessType::share);
        s_.projection->uninit();
    }
    if (s_.touchConsent)
        s_.touchConsent->endSession();
}
