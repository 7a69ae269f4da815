/*
 * Runs the page on which a user types a company number and sends a join request. Text changes
 * drive the confirm and clear buttons, while a local event monitor handles the Return key and
 * presses around the field. A confirm click leads to joinCompany, whose reply goes through
 * resultCode to handleJoinReply, which picks the alert or hint to show. The subscriptions in
 * disposeBag_ belong to the page, and callbacks that touch it go through guarded pointers.
 */
#include "settings/JoinCompanyController.h"

#include "settings/JoinCompanyWindowController.h"
#include "settings/SettingsLooks.h"

#include "core/DigitFormat.h"
#include "data/AppDataCache.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/ClearButton.h"
#include "kit/EventMonitor.h"
#include "kit/FlatButton.h"
#include "kit/ProgressHUD.h"
#include "kit/TextField.h"
#include "kit/ViewGeometry.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/TapStreams.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWindow>

JoinCompanyController::JoinCompanyController(std::shared_ptr<ZuvanorAPIProtocol> provider,
                                             SettingsServicesPtr services, QWidget* parent)
    : QWidget(parent), provider_(std::move(provider)), services_(std::move(services))
{
    setObjectName(QStringLiteral("JoinCompanyController"));
    // A click on the bare page can take the focus from the field, while the Tab key does not stop
    // at the page.
    setFocusPolicy(Qt::ClickFocus);
    settings_look::setFill(this, Qt::white);
    lblTitle = new QLabel(this);
    lblNum = new QLabel(this);
    txtNum = new TextField(this);
    txtNum->setObjectName(QStringLiteral("txtNum"));
    line = new QWidget(this);
    lblTips = new QLabel(this);
    btnConfirm = new FlatButton(this);
    btnConfirm->setObjectName(QStringLiteral("btnConfirm"));
    btnNumClear = makeClearButton(this);
    btnNumClear->setObjectName(QStringLiteral("btnNumClear"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 50, 30, 30);
    column->setSpacing(0);
    column->addWidget(lblTitle);
    column->addSpacing(40);
    column->addWidget(lblNum);
    column->addSpacing(8);
    // The clear button stands in the 30 points right of the field.
    auto* fieldRow = new QHBoxLayout();
    fieldRow->setContentsMargins(0, 0, 30, 0);
    fieldRow->addWidget(txtNum);
    column->addLayout(fieldRow);
    column->addWidget(line);
    column->addSpacing(8);
    column->addWidget(lblTips);
    column->addSpacing(40);
    column->addWidget(btnConfirm);
    column->addStretch(1);

    // These steps need every widget above to exist; bindEvent in particular connects handlers that
    // reach both buttons.
    setupUI();
    bindEvent();
    reloadTexts();
    setupClearButton();
}

JoinCompanyController::~JoinCompanyController() = default;

void JoinCompanyController::setupUI()
{
    btnConfirm->setTextColor(Qt::white);
    btnConfirm->setActiveTextColor(Qt::white);
    btnConfirm->setButtonColor(settings_look::blue);
    btnConfirm->setActiveButtonColor(settings_look::bluePressed);
    btnConfirm->setCornerRadius_cus(4);
    btnConfirm->setFont(settings_look::medium(14));
    btnConfirm->setFixedHeight(40);
    // The field starts empty, which is no valid number; the textChanged handler enables the button
    // later.
    btnConfirm->setEnabled(false);

    txtNum->setFrame(false);
    txtNum->setFixedHeight(40);
    txtNum->setFont(settings_look::medium(16));
    QPalette fieldPalette = txtNum->palette();
    fieldPalette.setColor(QPalette::Text, Qt::black);
    txtNum->setPalette(fieldPalette);
    // setValidator does not take ownership, so the field is made the parent and deletes the
    // validator with itself.
    auto* format = new DigitFormat(txtNum);
    format->maxCount = numberLength;
    txtNum->setValidator(format);

    line->setFixedHeight(1);
    setLineColor(settings_look::line);

    lblTitle->setFont(settings_look::semibold(20));
    settings_look::setTextColor(lblTitle, settings_look::title);
    lblNum->setFont(settings_look::regular(14));
    settings_look::setTextColor(lblNum, settings_look::title);
    lblTips->setFont(settings_look::regular(12));
    lblTips->setWordWrap(true);
    settings_look::setTextColor(lblTips, settings_look::grey);
}

void JoinCompanyController::setupClearButton()
{
    btnNumClear->resize(25, 25);
    QPointer<JoinCompanyController> weak(this);
    disposeBag_.insert(safeDrive(taps(btnNumClear), [weak] {
        if (weak)
            weak->clearNumber();
    }));
    placeClearButton();
}

// The clear button is in no layout, so it has to be moved by hand whenever the field may have
// moved.
void JoinCompanyController::placeClearButton()
{
    const QRect field = txtNum->geometry();
    // QRect::right() is one less than the true edge, hence the + 1. With right() = 309 the 25-wide
    // button starts at 315 and ends at 340, the far side of the 30-point margin and level with the
    // line's end.
    btnNumClear->move(field.right() + 1 + 30 - btnNumClear->width(),
                      field.center().y() - btnNumClear->height() / 2 + 1);
    btnNumClear->raise();
}

void JoinCompanyController::bindEvent()
{
    QPointer<JoinCompanyController> weak(this);
    // One monitor per page: a second call must not start another, or each Return would be handled
    // twice. Once the page is gone the handler answers true, as it does for events it leaves
    // alone.
    if (!eventMonitor_) {
        eventMonitor_ = std::make_unique<EventMonitor>(
            EventMonitor::MonitorType::local, QSet<QEvent::Type>{QEvent::KeyPress, QEvent::MouseButtonPress},
            nullptr, [weak](QWindow* window, QEvent* event) { return !weak || weak->handleEvent(window, event); });
        eventMonitor_->start();
    }
    // textChanged also fires when code changes the text, so emptying the field from the clear
    // button disables confirming as well.
    connect(txtNum, &QLineEdit::textChanged, this, [weak](const QString& text) {
        if (!weak)
            return;
        weak->btnConfirm->setEnabled(isCompanyNumber(text));
        weak->updateClearButton(text);
    });
    connect(btnConfirm, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->joinCompany();
    });
    settings_look::onLanguageChange(this, [this] { reloadTexts(); });
}

void JoinCompanyController::reloadTexts()
{
    lblTitle->setText(settings_look::text("profile_joinCompany"));
    lblNum->setText(settings_look::text("company_num"));
    lblTips->setText(settings_look::text("company_num_tips"));
    txtNum->setPlaceholderText(settings_look::text("company_num_ph"));
    btnConfirm->setTitle(settings_look::text("confirm"));
}

void JoinCompanyController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setLineColor(settings_look::line);
    placeClearButton();
}

void JoinCompanyController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // No field is focused at first: the page holds the focus.
    setFocus();
    // The placement made in the constructor came before the layout had positioned the field, so it
    // is repeated here.
    placeClearButton();
}

void JoinCompanyController::setLineColor(const QColor& color)
{
    settings_look::setFill(line, color);
}

// The length is taken from the raw text, so a sign or spaces count towards numberLength; the
// pattern then demands at least one digit and nothing but digits between them.
bool JoinCompanyController::isCompanyNumber(const QString& text)
{
    if (text.size() != numberLength)
        return false;
    // A number scan skips white space around the number and must use up the rest.
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?\d+\s*$)"));
    return number.match(text).hasMatch();
}

// The mobile number wins over the e-mail address. An empty value counts as missing, and with
// neither the result is an empty string.
QString JoinCompanyController::bindInfo(const std::optional<QString>& mobile, const std::optional<QString>& email)
{
    if (mobile && !mobile->isEmpty())
        return *mobile;
    if (email && !email->isEmpty())
        return *email;
    return QString();
}

// Reads the code from a reply whose "data" is a string: "200" gives 200, while the JSON number
// 200, a missing field or other text gives nothing. The is_object and is_string tests come first
// because get<std::string>() throws on another type.
std::optional<int> JoinCompanyController::resultCode(const nlohmann::json& reply)
{
    if (!reply.is_object())
        return std::nullopt;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(data->get<std::string>());
    static const QRegularExpression integer(QStringLiteral(R"(^[+-]?\d+$)"));
    if (!integer.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int code = text.toInt(&ok);
    // The pattern accepts any count of digits, so ok is what rejects a value beyond int, such as
    // "99999999999".
    return ok ? std::optional<int>(code) : std::nullopt;
}

void JoinCompanyController::updateClearButton(const QString& text)
{
    if (text.isEmpty())
        hideClearButton(btnNumClear);
    else
        showClearButton(btnNumClear);
}

void JoinCompanyController::clearNumber()
{
    clearTextField(txtNum, btnNumClear);
}

// Returns false only for a Return press that it turned into a click on the confirm button; every
// other event gets true, including the mouse presses that change the look of the field.
bool JoinCompanyController::handleEvent(QWindow* target, QEvent* event)
{
    // The monitor also delivers events meant for other windows of the application, and before the
    // native window exists there is nothing to compare with.
    if (!window()->windowHandle() || target != window()->windowHandle())
        return true;
    if (event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Return)
            return true;
        const qint64 now = rt::now().toMSecsSinceEpoch();
        // interval holds the time of the last Return that was used. Another one within
        // returnIntervalMs, for instance from a key held down, causes no second request.
        if (!btnConfirm->isEnabled() || now - interval <= returnIntervalMs)
            return true;
        // Return confirms only while the page sits in a join-company window.
        if (!JoinCompanyWindowController::of(this))
            return true;
        btnConfirm->click();
        interval = now;
        // Leaves the button switched off in case the simulated click toggled it on.
        if (btnConfirm->isOn())
            btnConfirm->setOn(false);
        return false;
    }
    // The cast holds because the monitor was set up for key and mouse-button presses alone, and
    // key presses have returned above.
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return true;
    // The event belongs to the native window, so its global position is mapped to the page, the
    // coordinates in which the geometries below are given.
    const QPoint at = mapFromGlobal(mouse->globalPosition().toPoint());
    // Leaves the press to the clear button. Going on would hide the button before the release that
    // completes its click.
    if (btnNumClear->isVisible() && btnNumClear->geometry().contains(at))
        return true;
    // A press in the field marks the line as active and offers the clear button when there is text
    // to clear.
    if (txtNum->geometry().contains(at)) {
        setLineColor(settings_look::blue);
        updateClearButton(txtNum->text());
        return true;
    }
    // A press anywhere else ends the editing, yet the event still returns true, so a press on the
    // confirm button is not used up here.
    if (QWidget* focused = window()->focusWidget())
        focused->clearFocus();
    setLineColor(settings_look::line);
    hideClearButton(btnNumClear);
    return true;
}

void JoinCompanyController::joinCompany()
{
    if (!services_ || !services_->cache || !provider_)
        return;
    const UserItemPtr user = services_->cache->curUser;
    // Both values are dereferenced for the request below, so a user without them sends nothing and
    // sees no progress alert.
    if (!user || !user->qpNum || !user->nickName)
        return;
    if (services_->alerts)
        services_->alerts->showProgressAlert();
    QPointer<JoinCompanyController> weak(this);
    // The reply handlers keep this plain pointer, so the presenter must outlive the subscription.
    AlertPresenter* alerts = services_->alerts;
    provider_
        ->request(ZuvanAPI::joinCompany{txtNum->text(), *user->qpNum, QStringLiteral("PC"), *user->nickName,
                                        bindInfo(user->mobile, user->email)})
        .subscribe(
            [weak, alerts](const nlohmann::json& reply) {
                if (alerts)
                    alerts->hideProgressAlert();
                if (weak)
                    weak->handleJoinReply(reply);
            },
            [alerts](const rx::Error&) {
                if (!alerts)
                    return;
                // The progress alert is taken down before the error alert goes up, as on the
                // success path before the reply is handled.
                alerts->hideProgressAlert();
                alerts->showTipsAlert(std::nullopt, settings_look::text("network_exception"),
                                      settings_look::text("know_title"), std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, true, 3, 400);
            })
        .disposed(disposeBag_);
}

// joinCompany tested services_ before it subscribed, so it is used here without a test. A reply
// without a readable code ends here with no message, after the progress alert has already been
// hidden.
void JoinCompanyController::handleJoinReply(const nlohmann::json& reply)
{
    const std::optional<int> code = resultCode(reply);
    if (!code)
        return;
    AlertPresenter* alerts = services_->alerts;
    QPointer<QWidget> weak(this);
    // The alert may be answered after the page is gone, so the callback holds a guarded pointer
    // and not the page itself.
    const auto closeWindow = [weak](AlertClickType) { closeViewWindow(weak); };
    // Both codes count as success and close the window from the alert's callback; 200 shows a
    // title and a text, 201 a text alone. Without a presenter there is no callback, so the window
    // stays open.
    if (*code == 200 || *code == 201) {
        if (!alerts)
            return;
        if (*code == 200)
            alerts->showTipsAlert(settings_look::text("company_join_sucess"),
                                  settings_look::text("company_join_sucess_tips"), settings_look::text("confirm"),
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, 3, 400, closeWindow);
        else
            alerts->showTipsAlert(std::nullopt, settings_look::text("company_join_sucess_tips1"),
                                  settings_look::text("confirm"), std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, true, 3, 400, closeWindow);
        return;
    }
    // Codes 4002 to 4006 map to the texts company_join_failure1 to company_join_failure5: 4004 -
    // 4001 picks number 3. Any other code shows nothing, and the page stays open for another try.
    if (*code >= 4002 && *code <= 4006)
        ProgressHUD::showText(this, settings_look::text(QStringLiteral("company_join_failure%1").arg(*code - 4001)));
}
