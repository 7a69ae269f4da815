#include "settings/ValiPwdController.h"

#include "settings/BindPage.h"
#include "settings/BindWindowCoordinate.h"
#include "settings/PasswordVerifier.h"
#include "settings/SettingsLooks.h"

#include "core/CountFormat.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/ReplyJson.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/MaskView.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/TapStreams.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

ValiPwdController::ValiPwdController(std::shared_ptr<BindWindowCoordinate> coordinate, ValiPwdFor valiType,
                                     QWidget* parent)
    : QWidget(parent), coordinate(std::move(coordinate)), valiType(std::move(valiType))
{
    setObjectName(QStringLiteral("ValiPwdController"));
    settings_look::setFill(this, Qt::white);
    btnBack = new FlatButton(this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    lblTitle = new QLabel(this);
    lblSubTitle = new QLabel(this);
    txtPwd = new SecureTextField(this);
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    line = new QWidget(this);
    lblTips = new QLabel(this);
    btnNext = new FlatButton(this);
    btnNext->setObjectName(QStringLiteral("btnNext"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 16, 30, 30);
    column->setSpacing(0);
    auto* backRow = new QHBoxLayout();
    backRow->setContentsMargins(-14, 0, 0, 0);
    backRow->addWidget(btnBack);
    backRow->addStretch(1);
    column->addLayout(backRow);
    column->addSpacing(24);
    column->addWidget(lblTitle);
    column->addSpacing(10);
    column->addWidget(lblSubTitle);
    column->addSpacing(36);
    column->addWidget(txtPwd);
    column->addWidget(line);
    column->addSpacing(6);
    column->addWidget(lblTips);
    column->addSpacing(36);
    column->addWidget(btnNext);
    column->addStretch(1);

    setupUI();
    bindEvents();
    refreshTexts();
    returnKey_ = std::make_unique<BindReturnKey>(this, btnNext);
}

ValiPwdController::~ValiPwdController() = default;

void ValiPwdController::setupUI()
{
    MaskView::insertAtBottom(this);
    line->setFixedHeight(1);
    settings_look::setFill(line, settings_look::line);
    bind_page::styleNext(btnNext);
    bind_page::styleBack(btnBack);
    bind_page::styleTitle(lblTitle);
    lblSubTitle->setFont(settings_look::regular(13));
    settings_look::setTextColor(lblSubTitle, settings_look::grey);
    bind_page::stylePassword(txtPwd, maxPasswordCount);
    txtPwd->setFixedHeight(36);
    btnBack->setVisible(valiType.showsBack());
    bind_page::styleTips(lblTips);
}

void ValiPwdController::bindEvents()
{
    QPointer<ValiPwdController> weak(this);
    disposeBag_.insert(safeDrive(taps(btnBack), [weak] {
        if (weak && weak->coordinate)
            weak->coordinate->back();
    }));
    connect(txtPwd, &QLineEdit::textChanged, this, [weak](const QString& text) {
        if (weak)
            weak->textChanged(text);
    });
    textChanged(txtPwd->text());
    disposeBag_.insert(safeDrive(taps(btnNext), [weak] {
        if (weak)
            weak->next();
    }));
    settings_look::onLanguageChange(this, [this] { refreshTexts(); });
}

void ValiPwdController::refreshTexts()
{
    lblTitle->setText(settings_look::text(valiType.titleKey()));
    lblSubTitle->setText(settings_look::text("vali_pwd"));
    txtPwd->setPlaceholderText(settings_look::text("pwd_placeholder"));
    btnNext->setTitle(settings_look::text("next"));
}

void ValiPwdController::textChanged(const QString& text)
{
    // Not trimmed: a password of blanks is a password.
    bind_page::showFieldError(line, lblTips, nullptr);
    bind_page::setNextEnabled(btnNext, !text.isEmpty());
}

void ValiPwdController::next()
{
    if (!coordinate || !coordinate->services)
        return;
    const SettingsServices& services = *coordinate->services;
    if (!services.cache || !services.cache->curUser || !services.passwordVerifier)
        return;
    QPointer<ValiPwdController> weak(this);
    services.passwordVerifier->verify(*services.cache->curUser, txtPwd->text(), [weak](bool correct) {
        if (weak)
            weak->passwordChecked(correct);
    });
}

void ValiPwdController::passwordChecked(bool correct)
{
    bind_page::showFieldError(line, lblTips, correct ? nullptr : "pwd_error");
    if (!correct)
        return;
    switch (valiType.kind) {
    case ValiPwdFor::Kind::unbindPhone:
    case ValiPwdFor::Kind::unbindEmail:
        unbind(valiType.value);
        break;
    case ValiPwdFor::Kind::changePhone:
    case ValiPwdFor::Kind::newPhone:
        coordinate->toValiPhonePage();
        break;
    case ValiPwdFor::Kind::changeEmail:
    case ValiPwdFor::Kind::newEmail:
        coordinate->toValiEmailPage();
        break;
    }
}

void ValiPwdController::unbind(const QString& phoneOrEmail)
{
    const std::optional<QString> qpNum = Settings::ownNumber();
    if (!qpNum || qpNum->isEmpty() || !coordinate || !coordinate->dataProvider)
        return;
    if (AlertPresenter* alerts = coordinate->services->alerts)
        alerts->showProgressAlert();
    QPointer<ValiPwdController> weak(this);
    const QString number = *qpNum;
    coordinate->dataProvider->request(ZuvanAPI::unbind{phoneOrEmail, number})
        .subscribe(
            [weak, number](const nlohmann::json& reply) {
                if (weak)
                    weak->handleUnbindReply(reply, number);
            },
            [weak](const rx::Error&) {
                if (weak)
                    weak->unbindFailed();
            })
        .disposed(disposeBag_);
}

void ValiPwdController::unbindFailed()
{
    AlertPresenter* alerts = coordinate->services->alerts;
    if (alerts)
        alerts->hideProgressAlert();
    bind_page::showTips(alerts, "req_error");
}

void ValiPwdController::handleUnbindReply(const nlohmann::json& reply, const QString& qpNum)
{
    const SettingsServices& services = *coordinate->services;
    if (services.alerts)
        services.alerts->hideProgressAlert();
    if (!ReplyJson::statusIsTrue(reply))
        return;
    bind_page::showTips(services.alerts, "unbind_success");
    const bool email = valiType.kind == ValiPwdFor::Kind::unbindEmail;
    if (services.cache && services.cache->curUser)
        (email ? services.cache->curUser->email : services.cache->curUser->mobile) = std::nullopt;
    if (services.db) {
        if (email)
            services.db->updateBindPhoneOrEmail(std::nullopt, QString(), qpNum);
        else
            services.db->updateBindPhoneOrEmail(QString(), std::nullopt, qpNum);
    }
    rt::NotificationCenter::defaultCenter().post(email ? k_Email_Change_Notify_Name : k_Phone_Change_Notify_Name);
    QPointer<ValiPwdController> weak(this);
    rt::after(rt::Millis(closeDelayMs), this, [weak] {
        if (weak)
            bind_page::closeWindow(weak);
    });
}

bool ValiPwdController::isReturnMonitorRunning() const
{
    return returnKey_ && returnKey_->isRunning();
}

void ValiPwdController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (returnKey_)
        returnKey_->stop();
}
