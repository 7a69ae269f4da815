#include "settings/ValiPwdController.h"

#include "settings/BindWindowController.h"
#include "settings/BindWindowCoordinate.h"
#include "settings/ModalSession.h"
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
#include "kit/EventMonitor.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/MaskView.h"
#include "kit/PresentationAnimators.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/TapStreams.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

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
    QPointer<ValiPwdController> weak(this);
    eventMonitor_ = std::make_unique<EventMonitor>(
        EventMonitor::MonitorType::local, QSet<QEvent::Type>{QEvent::KeyPress}, nullptr,
        [weak](QWindow* window, QEvent* event) { return !weak || !weak->handleReturn(window, event); });
    eventMonitor_->start();
}

ValiPwdController::~ValiPwdController() = default;

void ValiPwdController::setupUI()
{
    MaskView::insertAtBottom(this);
    line->setFixedHeight(1);
    settings_look::setFill(line, settings_look::line);

    btnNext->setTextColor(settings_look::title);
    btnNext->setActiveTextColor(Qt::white);
    btnNext->applyStateColors(false);
    btnNext->setButtonColor(settings_look::line);
    btnNext->setActiveButtonColor(settings_look::bluePressed);
    btnNext->applyStateColors(true);

    btnBack->setFixedSize(30, 30);
    btnBack->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnBack->setButtonColor(Qt::transparent);
    btnBack->setActiveButtonColor(Qt::transparent);
    btnBack->setImage(paletteSymbol(QStringLiteral("chevron.backward"), settings_look::title, SymbolScale::Large));

    lblTitle->setFont(settings_look::semibold(20));
    settings_look::setTextColor(lblTitle, settings_look::title);
    lblSubTitle->setFont(settings_look::regular(13));
    settings_look::setTextColor(lblSubTitle, settings_look::grey);

    txtPwd->setFrame(false);
    txtPwd->setFixedHeight(36);
    txtPwd->setFont(settings_look::medium(12));
    QPalette fieldPalette = txtPwd->palette();
    fieldPalette.setColor(QPalette::Text, Qt::black);
    txtPwd->setPalette(fieldPalette);
    txtPwd->setValidator(new CountFormat(maxPasswordCount, false, txtPwd));

    btnNext->setFont(settings_look::medium(12));
    btnNext->setFixedHeight(30);
    btnNext->setCornerRadius_cus(15);
    btnNext->setEnabled(false);

    btnBack->setVisible(valiType.showsBack());

    lblTips->setFont(settings_look::regular(12));
    settings_look::setTextColor(lblTips, settings_look::error);
    lblTips->hide();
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
    btnNext->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak || !weak->btnNext->isEnabled())
            return;
        switch (type) {
        case MouseType::enter:
        case MouseType::up:
            weak->btnNext->setButtonColor(settings_look::blueHover);
            break;
        case MouseType::down:
            weak->btnNext->setButtonColor(settings_look::bluePressed);
            break;
        case MouseType::exit:
            weak->btnNext->setButtonColor(settings_look::blue);
            break;
        }
        weak->btnNext->applyStateColors(true);
    });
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
    const bool filled = !text.isEmpty();
    btnNext->setEnabled(filled);
    settings_look::setFill(line, settings_look::line);
    lblTips->hide();
    btnNext->setTextColor(filled ? QColor(Qt::white) : settings_look::title);
    btnNext->applyStateColors(false);
    btnNext->setButtonColor(filled ? settings_look::blue : settings_look::line);
    btnNext->applyStateColors(true);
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
    if (!correct) {
        lblTips->setText(settings_look::text("pwd_error"));
        lblTips->show();
        settings_look::setFill(line, settings_look::error);
        return;
    }
    settings_look::setFill(line, settings_look::line);
    lblTips->hide();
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
    if (!alerts)
        return;
    alerts->hideProgressAlert();
    alerts->showTipsAlert(std::nullopt, settings_look::text("req_error"), settings_look::text("know_title"),
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, 3, 400);
}

void ValiPwdController::handleUnbindReply(const nlohmann::json& reply, const QString& qpNum)
{
    const SettingsServices& services = *coordinate->services;
    if (services.alerts)
        services.alerts->hideProgressAlert();
    if (!ReplyJson::statusIsTrue(reply))
        return;
    const QString message = settings_look::text("unbind_success");
    if (services.alerts && !Tools::isBlank(message))
        services.alerts->showTipsAlert(std::nullopt, message, settings_look::text("know_title"), std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, true, 3, 400);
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
        if (!weak)
            return;
        ModalSession::stop();
        if (QWidget* w = weak->window(); w && w != weak.data())
            w->close();
    });
}

bool ValiPwdController::isTopPage() const
{
    BindWindowController* window = BindWindowController::of(const_cast<ValiPwdController*>(this));
    if (!window || !window->contentViewController())
        return false;
    const QList<QWidget*> presented = Presentation::presentedPages(window->contentViewController());
    return presented.isEmpty() ? window->contentViewController() == this : presented.last() == this;
}

bool ValiPwdController::handleReturn(QWindow* target, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Return)
        return false;
    if (!window()->windowHandle() || target != window()->windowHandle())
        return false;
    const qint64 now = rt::now().toMSecsSinceEpoch();
    if (!btnNext->isEnabled() || now - interval <= returnIntervalMs)
        return false;
    if (!isTopPage())
        return false;
    btnNext->click();
    interval = now;
    if (btnNext->isOn())
        btnNext->setOn(false);
    return true;
}

bool ValiPwdController::isReturnMonitorRunning() const
{
    return eventMonitor_ && eventMonitor_->isRunning();
}

void ValiPwdController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (eventMonitor_)
        eventMonitor_->stop();
}
