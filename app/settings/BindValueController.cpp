/*
 * Runs the page that binds an email address or a phone number to the account. install() takes the
 * panel and fields, lays them out and wires them, and has to come before anything else here is
 * used. getCode() asks the service for a code; next() then proves the user by that code or, on a
 * private server, by the password, and both ways meet in bindValue(). A reply that reports success
 * is stored by storeBound() and closes the window. codeLine_ is the line under whichever second
 * field is in use, so errors are painted the same way in both modes.
 */
#include "settings/BindValueController.h"

#include "settings/BindPage.h"
#include "settings/BindWindowCoordinate.h"
#include "settings/PasswordVerifier.h"
#include "settings/SettingsLooks.h"

#include "signin/CodePanel.h"
#include "signin/LoginChecks.h"

#include "core/AccountName.h"
#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/ReplyJson.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/MaskView.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/TapStreams.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int kPanelHeight = 100;
constexpr int kPageMargin = 30;
} // namespace

// Makes only the widgets that do not need the panel. Layout, events and the Return key wait for
// install().
BindValueController::BindValueController(std::shared_ptr<BindWindowCoordinate> coordinate, QWidget* parent)
    : QWidget(parent), coordinate(std::move(coordinate))
{
    settings_look::setFill(this, Qt::white);
    btnBack = new FlatButton(this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    lblTitle = new QLabel(this);
    codeTips = new QLabel(this);
    codeTips->setObjectName(QStringLiteral("codeTips"));
    btnNext = new FlatButton(this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
}

BindValueController::~BindValueController() = default;

// The order at the end matters: setupUI() picks the mode and with it codeLine_, which bindEvents()
// uses at once through textsChanged(). bindsEmail() is already asked here by refreshTexts(), so
// its answer must be settled before this call.
void BindValueController::install(CodePanel* panel, QLineEdit* addressField, QLineEdit* codeField,
                                  QWidget* addressLine, QWidget* codeLine, const rx::Observable<rx::Unit>& codeTaps)
{
    panel_ = panel;
    addressField_ = addressField;
    codeField_ = codeField;
    addressLine_ = addressLine;
    codeLine_ = codeLine;
    addressTips = new QLabel(panel);
    addressTips->setObjectName(QStringLiteral("addressTips"));
    txtPwd = new SecureTextField(panel);
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    pwdLine_ = new QWidget(panel);
    pwdLine_->setObjectName(QStringLiteral("pwdLine"));
    panelCodeLine_ = codeLine;

    // The panel keeps its own margin; the other rows get it here, so that
    // the fields line up with the title.
    constexpr int edge = kPageMargin - CodePanel::panelMargin;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(edge, 16, edge, 30);
    column->setSpacing(0);
    const auto row = [column](QWidget* widget, int left, bool stretch) {
        auto* line = new QHBoxLayout();
        line->setContentsMargins(left, 0, CodePanel::panelMargin, 0);
        line->addWidget(widget);
        if (stretch)
            line->addStretch(1);
        column->addLayout(line);
    };
    // The left inset adds up to edge + (30 - 14 - edge) = 16 pixels whatever the panel's margin
    // is, while the title starts at edge + panelMargin = 30.
    row(btnBack, kPageMargin - 14 - edge, true);
    column->addSpacing(24);
    row(lblTitle, CodePanel::panelMargin, false);
    column->addSpacing(36);
    panel->setFixedHeight(kPanelHeight);
    column->addWidget(panel);
    column->addSpacing(6);
    row(codeTips, CodePanel::panelMargin, false);
    column->addSpacing(36);
    row(btnNext, CodePanel::panelMargin, false);
    column->addStretch(1);
    // The password field, its line and the address tips lie on the panel outside this layout, so
    // each resize of the panel has to place them again.
    panel->installEventFilter(this);

    QPointer<BindValueController> weak(this);
    codeTaps
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->getCode();
        })
        .disposed(disposeBag_);
    panel->hostIn(coordinate && coordinate->services ? coordinate->services->alerts : nullptr);
    setupUI();
    bindEvents();
    refreshTexts();
    // Comes last because the key listens from its construction on, and a Return must find Next
    // already wired.
    returnKey_ = std::make_unique<BindReturnKey>(this, btnNext);
}

void BindValueController::setupUI()
{
    MaskView::insertAtBottom(this);
    bind_page::styleBack(btnBack);
    bind_page::styleTitle(lblTitle);
    bind_page::stylePassword(txtPwd, maxPasswordCount);
    bind_page::styleTips(addressTips);
    bind_page::styleTips(codeTips);
    bind_page::styleNext(btnNext);
    // codeLine_ is still the panel's own line here, so three different lines are filled. After
    // applyMode() it can be the same widget as pwdLine_.
    for (QWidget* line : {addressLine_, codeLine_, pwdLine_})
        settings_look::setFill(line, settings_look::line);
    panel_->btnCode->setCornerRadius_cus(15);
    applyMode(Settings::isPrivateServer());
    placeOverPanel();
}

void BindValueController::applyMode(bool privateServer)
{
    btnBack->setVisible(!privateServer);
    txtPwd->setVisible(privateServer);
    codeField_->setVisible(!privateServer);
    panel_->btnCode->setVisible(!privateServer);
    // The password row has a line of its own, the width of the page.
    panelCodeLine_->setVisible(!privateServer);
    pwdLine_->setVisible(privateServer);
    // Error painting goes through codeLine_, so pointing it at the visible line spares the callers
    // a mode check.
    codeLine_ = privateServer ? pwdLine_ : panelCodeLine_;
    QWidget* second = privateServer ? static_cast<QWidget*>(txtPwd) : codeField_;
    setTabOrder(addressField_, second);
    setTabOrder(second, addressField_);
}

void BindValueController::bindEvents()
{
    QPointer<BindValueController> weak(this);
    disposeBag_.insert(safeDrive(taps(btnBack), [weak] {
        if (weak && weak->coordinate)
            weak->coordinate->back();
    }));
    disposeBag_.insert(safeDrive(taps(btnNext), [weak] {
        if (weak)
            weak->next();
    }));
    // Both second fields are connected, though only one of them is visible in a given mode.
    for (QLineEdit* field : {addressField_, codeField_, static_cast<QLineEdit*>(txtPwd)})
        connect(field, &QLineEdit::textChanged, this, [weak] {
            if (weak)
                weak->textsChanged();
        });
    // No text has changed yet, so this call sets the starting state: grey lines, hidden tips, and
    // Next enabled only if both fields are already filled.
    textsChanged();
    settings_look::onLanguageChange(this, [weak] {
        if (weak)
            weak->refreshTexts();
    });
}

void BindValueController::refreshTexts()
{
    lblTitle->setText(settings_look::text(bindsEmail() ? "bindEmail_title" : "bindPhone_title"));
    panel_->reloadTexts();
    // Set after the panel has reloaded its texts, so this page's placeholder is the one that
    // stays.
    codeField_->setPlaceholderText(settings_look::text("code_placehold"));
    txtPwd->setPlaceholderText(settings_look::text("pwd_placeholder"));
    btnNext->setTitle(settings_look::text("commit"));
}

bool BindValueController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == panel_ && event->type() == QEvent::Resize)
        placeOverPanel();
    // The event is only watched: the base class returns false, so the panel still handles its own
    // resize.
    return QWidget::eventFilter(watched, event);
}

void BindValueController::placeOverPanel()
{
    const int margin = CodePanel::panelMargin;
    // A panel narrower than its two margins gives a width of 0, not a negative one. At the fixed
    // height of 100 the password field covers y 68 to 98 and its line sits at 99; the address tips
    // take 34 to 52.
    const int width = std::max(0, panel_->width() - 2 * margin);
    addressTips->setGeometry(margin, 34, width, 18);
    txtPwd->setGeometry(margin, panel_->height() - 32, width, 30);
    pwdLine_->setGeometry(margin, panel_->height() - 1, width, 1);
    pwdLine_->raise();
}

void BindValueController::textsChanged()
{
    // Any edit clears the errors under both fields, since they spoke of the text before it.
    bind_page::showFieldError(addressLine_, addressTips, nullptr);
    bind_page::showFieldError(codeLine_, codeTips, nullptr);
    const QString second = Settings::isPrivateServer() ? txtPwd->text() : codeField_->text();
    // Only emptiness counts here, so a single space is enough to enable Next. What the address
    // holds is checked by addressRefusal() on submit.
    bind_page::setNextEnabled(btnNext, !addressField_->text().isEmpty() && !second.isEmpty());
}

void BindValueController::getCode()
{
    const QString typed = addressField_->text();
    // The refusal is a finished message and not a key, so it goes to showFieldMessage(). Nothing
    // is sent for a refused address.
    if (const auto refusal = addressRefusal(typed)) {
        bind_page::showFieldMessage(addressLine_, addressTips, *refusal);
        return;
    }
    // The one form the service keeps: an address in lower case, a number
    // as the digits of its number in the region.
    const QString address = keptAddress(typed);
    if (!coordinate || !coordinate->dataProvider)
        return;
    // Shown before the request starts, so that the hide in handleCodeReply() or requestFailed()
    // comes after it even for an immediate answer.
    if (AlertPresenter* alerts = coordinate->services->alerts)
        alerts->showProgressAlert();
    QPointer<BindValueController> weak(this);
    coordinate->dataProvider->request(codeRequest(address))
        .subscribe(
            [weak](const nlohmann::json& reply) {
                if (weak)
                    weak->handleCodeReply(reply);
            },
            [weak](const rx::Error&) {
                if (weak)
                    weak->requestFailed();
            })
        .disposed(disposeBag_);
}

void BindValueController::handleCodeReply(const nlohmann::json& reply)
{
    if (AlertPresenter* alerts = coordinate->services->alerts)
        alerts->hideProgressAlert();
    const std::optional<QString> status =
        login_checks::authcodeStatus(reply, bindsEmail() ? CheckType::email : CheckType::phone);
    // Without a status only the progress alert goes away; codeStatus() is not called.
    if (!status)
        return;
    // A sent code shows nothing but the count-down.
    codeStatus(status->startsWith(QLatin1String("success")) ? QStringLiteral("success") : *status);
}

// Shared by the code request and the bind request: both have put up the progress alert, which is
// taken down before the tips appear.
void BindValueController::requestFailed()
{
    AlertPresenter* alerts = coordinate->services->alerts;
    if (alerts)
        alerts->hideProgressAlert();
    bind_page::showTips(alerts, "req_error");
}

void BindValueController::next()
{
    // The account's own number goes into the bind request and the database update, so without it
    // the submit ends here with no message.
    const std::optional<QString> qpNum = Settings::ownNumber();
    if (!qpNum || qpNum->isEmpty() || !coordinate || !coordinate->services)
        return;
    const QString typed = addressField_->text();
    if (const auto refusal = addressRefusal(typed)) {
        bind_page::showFieldMessage(addressLine_, addressTips, *refusal);
        return;
    }
    // The same form getCode() sends, so the bind request names the address the code was requested
    // for, however it was typed.
    const QString value = keptAddress(typed);
    if (!Settings::isPrivateServer()) {
        const QString code = codeField_->text();
        if (code.isEmpty()) {
            bind_page::showFieldError(codeLine_, codeTips, bindsEmail() ? "phone_error" : "code_error");
            return;
        }
        bindValue(value, code, *qpNum);
        return;
    }
    const SettingsServices& services = *coordinate->services;
    // Without a user to check the password against nothing is bound.
    if (!services.cache || !services.cache->curUser || !services.passwordVerifier) {
        bind_page::showFieldError(codeLine_, codeTips, "pwd_error");
        return;
    }
    QPointer<BindValueController> weak(this);
    const QString number = *qpNum;
    // The callback keeps its own copies of value and number, so edits made during the check do not
    // change what is bound. The page itself is held weakly, as it may be gone by then.
    services.passwordVerifier->verify(*services.cache->curUser, txtPwd->text(), [weak, value, number](bool correct) {
        if (!weak)
            return;
        if (!correct) {
            bind_page::showFieldError(weak->codeLine_, weak->codeTips, "pwd_error");
            return;
        }
        // On a private server no code is typed; the stored one takes its place in the request. If
        // it is missing or empty, nothing is bound and the error alert is shown.
        const std::optional<QString> code = UserDefaults::string(QString::fromLatin1(privateBindCodeKey));
        if (!code || code->isEmpty()) {
            bind_page::showTips(weak->coordinate->services->alerts, "req_error");
            return;
        }
        weak->bindValue(value, *code, number);
    });
}

void BindValueController::bindValue(const QString& value, const QString& code, const QString& qpNum)
{
    if (!coordinate->dataProvider)
        return;
    if (AlertPresenter* alerts = coordinate->services->alerts)
        alerts->showProgressAlert();
    QPointer<BindValueController> weak(this);
    // value and qpNum travel with the reply, so storeBound() saves what was sent and not what the
    // field holds by then.
    coordinate->dataProvider->request(ZuvanAPI::bind{value, code, qpNum})
        .subscribe(
            [weak, value, qpNum](const nlohmann::json& reply) {
                if (weak)
                    weak->handleBindReply(reply, value, qpNum);
            },
            [weak](const rx::Error&) {
                if (weak)
                    weak->requestFailed();
            })
        .disposed(disposeBag_);
}

void BindValueController::handleBindReply(const nlohmann::json& reply, const QString& value, const QString& qpNum)
{
    AlertPresenter* alerts = coordinate->services->alerts;
    if (alerts)
        alerts->hideProgressAlert();
    // The progress alert is already hidden at this point, so a reply such as null or an array ends
    // quietly without leaving it up.
    if (!reply.is_object())
        return;
    if (ReplyJson::statusIsTrue(reply)) {
        bind_page::showTips(alerts, "bind_success");
        storeBound(value, qpNum);
        QPointer<BindValueController> weak(this);
        // The new value is stored before the wait, so closing the window early does not lose it.
        // The delay leaves the success tips on screen for a while first.
        rt::after(rt::Millis(closeDelayMs), this, [weak] {
            if (weak)
                bind_page::closeWindow(weak);
        });
        return;
    }
    const auto it = reply.find("code");
    // get() throws on a JSON value of another type, such as the string "5", so the type is tested
    // first. A missing or non-integer code becomes -1.
    const std::int64_t code = it != reply.end() && it->is_number_integer() ? it->get<std::int64_t>() : -1;
    // A wrong code is marked at the field to be corrected, while too many tries is shown as an
    // alert.
    if (code == wrongCodeReply)
        bind_page::showFieldError(codeLine_, codeTips, "code_error");
    else if (code == tooManyTriesReply)
        bind_page::showTips(alerts, bindsEmail() ? "email_code_error5" : "code_error5");
    else if (bindsEmail())
        bind_page::showTips(alerts, "req_error");
}

void BindValueController::storeBound(const QString& value, const QString& qpNum)
{
    const SettingsServices& services = *coordinate->services;
    const bool email = bindsEmail();
    // The conditional yields a reference to one of the two members, so the assignment changes the
    // cached user itself.
    if (services.cache && services.cache->curUser)
        (email ? services.cache->curUser->email : services.cache->curUser->mobile) = value;
    if (services.db) {
        if (email)
            services.db->updateBindPhoneOrEmail(std::nullopt, value, qpNum);
        else
            services.db->updateBindPhoneOrEmail(value, std::nullopt, qpNum);
    }
    // Posted last, so that an observer reading the cache or the database finds the new value
    // there.
    rt::NotificationCenter::defaultCenter().post(email ? k_Email_Change_Notify_Name : k_Phone_Change_Notify_Name);
}

bool BindValueController::isReturnMonitorRunning() const
{
    // False before install() as well, when there is no Return key yet.
    return returnKey_ && returnKey_->isRunning();
}

void BindValueController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden page must not go on reacting to Return. The key is null if the page is hidden
    // before install().
    if (returnKey_)
        returnKey_->stop();
}
