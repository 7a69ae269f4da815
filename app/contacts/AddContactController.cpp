/*
 * Runs the form for adding or editing a contact, and the modal window around it. The constructor
 * builds the widgets, connects them, sets the texts and fills in an existing contact; after that,
 * text changes go through canSave() to switch Save on or off. saveContact() turns down foreign and
 * duplicate numbers on the spot, otherwise sends one command and holds waiting_ until the reply is
 * back on the main thread. These outcomes end in finish(), which closes the window and reports;
 * Cancel, logout and a joined meeting close it without a report.
 */
#include "contacts/AddContactController.h"

#include "core/AccountName.h"
#include "core/CountFormat.h"
#include "core/DigitFormat.h"
#include "core/Tools.h"
#include "kit/ClearButton.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/MaskView.h"
#include "kit/PopViewSupport.h"
#include "kit/RegionNumber.h"
#include "kit/TextField.h"
#include "kit/base/ColorAdjust.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/Palette.h"
#include "l10n/Localizer.h"
#include "rtc/RtcClientPort.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>

#include <cmath>

namespace {

QString dialogText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

QString joined(const char* first, const char* second)
{
    return dialogText(first) + QStringLiteral(",") + dialogText(second);
}

// The rule is tied to the box's object name, so the border does not spread to the field and clear
// button inside; the name must be set first. A call replaces the whole style sheet, which is how
// the focus colour comes and goes.
void setBorder(QWidget* box, const QColor& color)
{
    box->setStyleSheet(QStringLiteral("#%1 { background: transparent; border: 1px solid %2; border-radius: 4px; }")
                           .arg(box->objectName(), color.name()));
}

} // namespace

// The order matters: bindEvent() and reloadTexts() use the widgets that setupUI() creates, and an
// edited contact is filled in only when the change handlers are connected.
AddContactController::AddContactController(std::shared_ptr<RtcClientPort> rtc, ContactOprType type_,
                                           QWidget* parent)
    : QWidget(parent), type(std::move(type_)), rtc_(std::move(rtc))
{
    setObjectName(QStringLiteral("AddContactController"));
    setupUI();
    bindEvent();
    reloadTexts();
    // Edit mode: the contact as it is, then the Save rule decides.
    if (const auto* m = std::get_if<ContactOprTypeCases::modify>(&type)) {
        txtName->setText(m->name.left(nameMaxCharacters));
        txtNumber->setText(m->number);
    }
    // Needed in add mode too, where no text was set and so no change handler has run.
    updateSaveEnabled();
}

// Covers a page destroyed while still shown: once this body has run, a hide from the base
// destructor no longer reaches hideEvent() here.
AddContactController::~AddContactController()
{
    if (keyFilterInstalled_)
        qApp->removeEventFilter(this);
}

bool AddContactController::isModify() const { return std::holds_alternative<ContactOprTypeCases::modify>(type); }

void AddContactController::setupUI()
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    MaskView::insertAtBottom(this);
    const QColor grey = Palette::fromRGB(0xCBCBCB);
    lblName = new QLabel(this);
    lblNumber = new QLabel(this);
    for (QLabel* caption : {lblName, lblNumber}) {
        caption->setTextFormat(Qt::PlainText);
        caption->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 13));
    }
    const auto makeBox = [&](const char* name) {
        auto* box = new QWidget(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setAttribute(Qt::WA_StyledBackground);
        setBorder(box, grey);
        return box;
    };
    nameBorder = makeBox("nameBorder");
    numberBorder = makeBox("numberBorder");
    txtName = new TextField(nameBorder);
    txtName->setObjectName(QStringLiteral("txtName"));
    // The validator checks input made in the field; QLineEdit does not apply it to setText(), so
    // bindEvent() also cuts the text.
    txtName->setValidator(new CountFormat(nameMaxCharacters, false, txtName));
    txtNumber = new TextField(numberBorder);
    txtNumber->setObjectName(QStringLiteral("txtNumber"));
    auto* digits = new DigitFormat(txtNumber);
    digits->maxCount = 18;
    digits->phoneNumber = true;
    txtNumber->setValidator(digits);
    for (TextField* field : {txtName, txtNumber}) {
        field->setFrame(false);
        field->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 13));
        field->setFirstResponderDelegate(this);
        field->setStyleSheet(QStringLiteral("background: transparent; color: black;"));
    }
    setTabOrder(txtName, txtNumber);
    btnNumClear = makeClearButton(numberBorder);
    btnNameClear = makeClearButton(nameBorder);
    attachClearButton(txtNumber, btnNumClear);
    attachClearButton(txtName, btnNameClear);

    btnAdd = new FlatButton(this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    btnAdd->setTextColor(Qt::white);
    btnAdd->setActiveTextColor(Qt::white);
    btnAdd->setButtonColor(Palette::fromRGB(0x017AFF));
    btnAdd->setActiveButtonColor(Palette::fromRGB(0x0364CF));
    btnAdd->setCornerRadius_cus(4);
    btnAdd->setEnabled(false);
    btnCancel = new FlatButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    btnCancel->setTextColor(Palette::fromRGB(0x017AFF));
    btnCancel->setActiveTextColor(Palette::fromRGB(0x017AFF));
    btnCancel->setBorderColor_cus(grey);
    btnCancel->setActiveBorderColor(Palette::darken(grey, 0.2));
    btnCancel->setBorderWidth_cus(1);
    btnCancel->setCornerRadius_cus(4);
    btnCancel->setButtonColor(Qt::transparent);
    btnCancel->setActiveButtonColor(Qt::transparent);
    for (FlatButton* button : {btnAdd, btnCancel})
        button->setFixedHeight(34);
}

void AddContactController::bindEvent()
{
    QPointer<AddContactController> weak(this);
    connect(txtName, &QLineEdit::textChanged, this, [weak](const QString& text) {
        if (!weak)
            return;
        // A longer name (of a contact opened for editing) is cut.
        if (text.size() > nameMaxCharacters) {
            // setText() runs this handler again with the cut text, and that inner run updates
            // Save.
            weak->txtName->setText(text.left(nameMaxCharacters));
            return;
        }
        weak->updateSaveEnabled();
    });
    connect(txtNumber, &QLineEdit::textChanged, this, [weak] {
        if (weak)
            weak->updateSaveEnabled();
    });
    connect(btnCancel, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->closeWindow();
    });
    connect(btnAdd, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->saveContact();
    });
    btnAdd->setupMouseCallback([weak](MouseType mouse, QEvent*) {
        if (!weak || !weak->btnAdd->isEnabled())
            return;
        applyPopConfirmHover(weak->btnAdd, int(mouse));
        weak->btnAdd->applyStateColors(true);
    });
    btnCancel->setupMouseCallback([weak](MouseType mouse, QEvent*) {
        if (!weak)
            return;
        FlatButton* cancel = weak->btnCancel;
        // Pressing changes the fill; the other mouse events change only the border, light grey
        // when the pointer leaves and darker grey otherwise.
        if (mouse == MouseType::down)
            cancel->setActiveButtonColor(Palette::fromRGB(0xE5E5E5));
        else
            cancel->setBorderColor_cus(Palette::fromRGB(mouse == MouseType::exit ? 0xEEEEEE : 0x7F7F7F));
        cancel->applyStateColors(true);
    });
    auto& center = rt::NotificationCenter::defaultCenter();
    center.observe(l10n::Localizer::languageChangeNotificationName(), this, [weak](const rt::Notification&) {
        if (weak)
            weak->reloadTexts();
    });
    center.observe(k_Logout_Notify_Name, this, [weak](const rt::Notification&) {
        if (weak)
            weak->closeWindow();
    });
}

void AddContactController::reloadTexts()
{
    lblName->setText(dialogText("name") + QStringLiteral(":"));
    lblNumber->setText(dialogText("contact_number") + QStringLiteral(":"));
    txtName->setPlaceholderText(dialogText("name_placeholder"));
    txtNumber->setPlaceholderText(dialogText("number_placeholder"));
    btnAdd->setTitle(dialogText("save"));
    btnCancel->setTitle(dialogText("cancel"));
    const QFontMetricsF metrics(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    const qreal widest = std::max(metrics.horizontalAdvance(dialogText("save")),
                                  metrics.horizontalAdvance(dialogText("cancel")));
    // Both buttons share the width of the wider title plus 30 pixels, rounded up, but at least
    // 100. Titles of 84.2 and 60 pixels give 114.2, so 115; titles of 40 and 50 give 80, so 100.
    btnWidth = std::max(100, int(std::ceil(widest + 30)));
    layoutPage();
}

void AddContactController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

// Places everything by hand from the page size. At 400 by 270 with 100-pixel buttons, the boxes
// are 340 wide and the buttons stand at y = 270 - 30 - 34 = 206, Save at x = 270 and Cancel at x =
// 154.
void AddContactController::layoutPage()
{
    const int left = 30;
    const int boxWidth = std::max(0, width() - 2 * left);
    lblName->setGeometry(left, 30, boxWidth, 20);
    nameBorder->setGeometry(left, 54, boxWidth, 36);
    lblNumber->setGeometry(left, 104, boxWidth, 20);
    numberBorder->setGeometry(left, 128, boxWidth, 36);
    for (auto [field, clear] : {std::pair{txtName, btnNameClear}, std::pair{txtNumber, btnNumClear}}) {
        QWidget* box = field->parentWidget();
        // In a 340-pixel box the field is 340 - 45 = 295 wide and its last pixel is 304. The clear
        // button starts at 304 + 1 + 5 = 310, which leaves 5 pixels to the edge.
        field->setGeometry(10, 3, std::max(0, box->width() - 10 - 5 - 25 - 5), 30);
        clear->setGeometry(field->geometry().right() + 1 + 5, (box->height() - 25) / 2, 25, 25);
    }
    const int y = height() - 30 - 34;
    btnAdd->setGeometry(width() - left - btnWidth, y, btnWidth, 34);
    btnCancel->setGeometry(btnAdd->x() - 16 - btnWidth, y, btnWidth, 34);
}

// An edit must change something: the same name with the same canonical number is refused.
// Otherwise the name needs two characters after trimming, so " A " fails and " Al " passes, and
// the number must have phone digits.
bool AddContactController::canSave(const ContactOprType& type, const QString& name, const QString& number)
{
    const QString trimmed = name.trimmed();
    // The number as written: grouped, it is the same.
    if (const auto* m = std::get_if<ContactOprTypeCases::modify>(&type))
        if (trimmed == m->name && account_name::canonical(number) == account_name::canonical(m->number))
            return false;
    return trimmed.size() >= 2 && account_name::hasPhoneDigits(number);
}

void AddContactController::updateSaveEnabled()
{
    // Off while a request runs: one command per opening.
    btnAdd->setEnabled(!waiting_ && canSave(type, txtName->text(), txtNumber->text()));
}

// Whatever is unclear counts as not confirmed: no content, content that is no JSON object, a
// missing code, or a code such as 1 or "true".
bool AddContactController::isConfirmed(const std::optional<QString>& content)
{
    if (!content)
        return false;
    const auto object = Tools::dictionary(*content);
    if (!object)
        return false;
    const auto code = object->find("return_code");
    // The type is tested before get<bool>(), which throws on a value that is not a Boolean.
    return code != object->end() && code->is_boolean() && code->get<bool>();
}

void AddContactController::saveContact()
{
    // Checked here as well as on the button, because this method is public and can be called
    // without a click.
    if (waiting_ || !btnAdd->isEnabled())
        return;
    const QString name = txtName->text().trimmed();
    const auto* m = std::get_if<ContactOprTypeCases::modify>(&type);
    // The number in the one form it is called and found by.
    const account_name::TypedPhone typed = account_name::phoneNumber(txtNumber->text(), regionCode);
    if (typed.otherCountry) {
        finish(false, dialogText(m ? "edti_failure" : "add_failure") + QStringLiteral(",") +
                          region_number::otherCountryText(regionCode));
        return;
    }
    const QString number = typed.kept;
    // In edit mode an unchanged number skips the check, since the contact being edited would be
    // found as its own duplicate. The stored number is made canonical first, so both sides are
    // compared in the same form. With no callback set, nothing counts as a duplicate.
    const bool duplicate = checkDuplicateCallback && (!m || number != account_name::canonical(m->number)) &&
                           checkDuplicateCallback(number);
    if (duplicate) {
        finish(false, m ? joined("edti_failure", "code_error5") : joined("add_failure", "code_error5"));
        return;
    }
    // Set before sending, so Save is already off when the reply comes and a second call returns at
    // the top.
    waiting_ = true;
    updateSaveEnabled();
    // Both texts are looked up now, so the message is in the language in use when Save was
    // pressed.
    const QString success = dialogText(m ? "edit_success" : "add_success");
    const QString failure = dialogText(m ? "edti_failure" : "add_failure");
    QPointer<AddContactController> weak(this);
    auto completion = [weak, success, failure](bool status, const std::optional<QString>& content,
                                               const nlohmann::json&, SignalErrorRef) {
        // Reduced to a bool here, so the content need not outlive this call while the rest waits
        // for the main thread.
        const bool confirmed = isConfirmed(content);
        // The reply comes on the signalling thread; the dialog ends on the main one.
        Tools::runOnMain([weak, status, confirmed, success, failure] {
            // The page can be gone by the time the reply is handled; then there is nothing left to
            // close or report.
            if (!weak)
                return;
            weak->waiting_ = false;
            const bool ok = confirmed && status;
            weak->finish(ok, ok ? success : failure);
        });
    };
    if (m)
        rtc_->sendContactCommand(RTCContactCommandTypeCases::modify{name, m->number, number}, std::move(completion));
    else
        rtc_->sendContactCommand(RTCContactCommandTypeCases::add{name, number}, std::move(completion));
}

void AddContactController::finish(bool success, const QString& message)
{
    // The report comes once: the window goes with it.
    auto report = std::move(tipsCallback);
    // A moved-from std::function has no specified content, so it is emptied by hand; a second
    // finish() then reports nothing.
    tipsCallback = {};
    // The callback runs after the closing, from the local copy; no member is used past this line.
    closeWindow();
    if (report)
        report(success, message);
}

// The dialog result is Rejected even after a successful save, so the outcome is learned from
// tipsCallback and not from the result code.
void AddContactController::closeWindow()
{
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->done(QDialog::Rejected);
    else
        window()->close();
}

void AddContactController::textFieldDidBecomeFirstResponder(QLineEdit* field)
{
    if (field == txtName)
        setBorder(nameBorder, Palette::fromRGB(0x017AFF));
    else if (field == txtNumber)
        setBorder(numberBorder, Palette::fromRGB(0x017AFF));
}

void AddContactController::textFieldDidResignFirstResponder(QLineEdit* field)
{
    if (field == txtName)
        setBorder(nameBorder, Palette::fromRGB(0xCBCBCB));
    else if (field == txtNumber)
        setBorder(numberBorder, Palette::fromRGB(0xCBCBCB));
}

void AddContactController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The filter sits on the application and sees the key presses of other widgets too, so it is
    // there only between show and hide. The flag keeps installs and removals paired.
    if (!keyFilterInstalled_) {
        qApp->installEventFilter(this);
        keyFilterInstalled_ = true;
    }
}

void AddContactController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (keyFilterInstalled_) {
        qApp->removeEventFilter(this);
        keyFilterInstalled_ = false;
    }
}

bool AddContactController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Return)
        return QWidget::eventFilter(watched, event);
    // Only while this dialog is the active window: a Return typed elsewhere
    // is not a Save.
    QWidget* active = QApplication::activeWindow();
    auto* shell = qobject_cast<AddContactWinController*>(window());
    // The page must be the content of an AddContactWinController; in another kind of window Return
    // is passed on. Having no active window at all also counts as ours.
    const bool ours = shell && shell->content() == this && (!active || active == window());
    const qint64 now = rt::now().toMSecsSinceEpoch();
    // The guard runs from the last Return that clicked. After one at 10000 ms, a Return at 14000
    // is passed on (4000 <= 4000) and one at 14001 clicks again. interval_ starts at 0, so the
    // first Return is not held back.
    if (!ours || !btnAdd->isEnabled() || now - interval_ <= returnGuardMs)
        return QWidget::eventFilter(watched, event);
    btnAdd->click();
    interval_ = now;
    if (btnAdd->isOn())
        btnAdd->setOn(false);
    // Consumed, so the focused widget does not act on the same Return.
    return true;
}

AddContactWinController::AddContactWinController(ContactOprType type_, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      type(std::move(type_))
{
    setObjectName(QStringLiteral("AddContactWinController"));
    setWindowModality(Qt::ApplicationModal);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    resize(contentSize);
    setMinimumSize(contentSize);
    refreshTitle();
    QPointer<AddContactWinController> weak(this);
    auto& center = rt::NotificationCenter::defaultCenter();
    center.observe(l10n::Localizer::languageChangeNotificationName(), this, [weak](const rt::Notification&) {
        if (weak)
            weak->refreshTitle();
    });
    // A meeting that starts ends the dialog.
    center.observe(kJoinRoomSuccessNotify, this, [weak](const rt::Notification&) {
        if (weak)
            weak->closeWindow();
    });
}

void AddContactWinController::refreshTitle()
{
    const bool modify = std::holds_alternative<ContactOprTypeCases::modify>(type);
    setWindowTitle(dialogText(modify ? "edit_contact" : "add_contact"));
}

void AddContactWinController::closeWindow() { done(QDialog::Rejected); }

void AddContactWinController::setContent(AddContactController* page)
{
    content_ = page;
    // setParent() hands the page to this window, which then owns it, and also hides it, so show()
    // has to follow.
    page->setParent(this);
    page->setGeometry(rect());
    page->show();
}
