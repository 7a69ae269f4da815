/*
 * Shows the sheet that binds a phone number after a WeChat sign-in. The constructor only creates
 * the fixed controls; setViewModel adds the phone panel and connects everything. Edits travel from
 * the panel through the model's relays and come back as the enabled state of Next, while taps go
 * to the model's input and its errors return as alerts.
 */
#include "signin/WXBindPhoneController.h"

#include "signin/AgreementText.h"
#include "signin/LoginCoordinate.h"
#include "signin/PhoneCodePanel.h"
#include "signin/SigninLooks.h"
#include "signin/WxBindPhoneViewModel.h"

#include "core/AccountName.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>

WXBindPhoneController::WXBindPhoneController(QWidget* parent)
    : QWidget(parent), btnBack(new FlatButton(this)), lblTitle(new QLabel(this)), btnNext(new FlatButton(this)),
      lblProtocol(new QLabel(this))
{
    setObjectName(QStringLiteral("WXBindPhoneController"));
    resize(375, 667);
}

// Defined here because the header only forward-declares the view model, and unique_ptr needs the
// full type to delete it.
WXBindPhoneController::~WXBindPhoneController() = default;

// Call once, with a model that is not null: each call creates another panel and adds another set
// of connections and subscriptions.
void WXBindPhoneController::setViewModel(std::unique_ptr<WxBindPhoneViewModel> model)
{
    viewModel_ = std::move(model);
    signin_look::prepareSheet(this);
    signin_look::styleBackButton(btnBack);
    lblTitle->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 18));
    signin_look::stylePrimaryButton(btnNext);
    agreement_text::setupLabel(lblProtocol, viewModel_->coordinate->services()->openUrl);

    WxBindPhoneViewModel* vm = viewModel_.get();
    phoneContainer = new PhoneCodePanel(this);
    // The adapter gets a copy of the panel relays, which share their streams with the model's.
    // Passing the model as owner makes isAlive() turn false when the model is deleted.
    phoneContainer->viewModel = std::make_unique<PhoneRelayAdapter>(vm->input->panel, vm);
    phoneContainer->hostIn(vm->coordinate->services()->alerts);

    // The click handlers keep this copy of the input, so they never reach through viewModel_.
    auto in = *vm->input;
    connect(btnBack, &QAbstractButton::clicked, this, [in] { in.backTap.onNext({}); });
    connect(btnNext, &QAbstractButton::clicked, this, [in] { in.nextTap.onNext({}); });
    QPointer<WXBindPhoneController> weak(this);
    auto next = [weak](const std::optional<QString>&) {
        if (weak)
            weak->updateNextEnabled();
    };
    in.panel.phone.subscribe(this, next).endWith(this);
    in.panel.phoneCode.subscribe(this, next).endWith(this);
    AlertPresenter* alerts = vm->coordinate->services()->alerts;
    vm->output->error
        .subscribe(this, [alerts](const std::optional<QString>& error) { signin_look::showErrorTips(alerts, error); })
        .endWith(this);
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->reloadTexts();
                                                    });
    reloadTexts();
    // Sets the state of Next from the values the relays hold now, before any edit.
    updateNextEnabled();
}

// Next needs both values present, digits in the phone number and a non-empty code; a number with
// an empty code leaves it disabled.
void WXBindPhoneController::updateNextEnabled()
{
    const auto phone = viewModel_->input->panel.phone.value();
    const auto code = viewModel_->input->panel.phoneCode.value();
    // A number of another region is refused, with its reason, at Next.
    signin_look::setPrimaryEnabled(btnNext, phone && code && account_name::hasPhoneDigits(*phone) && !code->isEmpty());
}

void WXBindPhoneController::reloadTexts()
{
    lblTitle->setText(l10n::text(QStringLiteral("wx_bind_phone")));
    btnNext->setTitle(l10n::text(QStringLiteral("next")));
    lblProtocol->setText(agreement_text::lineHtml());
    if (phoneContainer)
        phoneContainer->reloadTexts();
    layoutControls();
}

void WXBindPhoneController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

// Also runs before setViewModel, on an early resize, so the panel may still be null.
void WXBindPhoneController::layoutControls()
{
    const int w = width();
    btnBack->setGeometry(14, 20, 25, 25);
    lblTitle->setGeometry(26, 140, w - 52, 26);
    if (phoneContainer)
        phoneContainer->setGeometry(0, lblTitle->geometry().bottom() + 1 + 50, 375, 100);
    // QRect::bottom() is the last row inside, hence the + 1. The title ends at 166, the panel
    // spans 216 to 316, Next starts at 396 and the agreement at 451. The fallback 316 gives the
    // same places without a panel.
    const int nextTop = (phoneContainer ? phoneContainer->geometry().bottom() + 1 : 316) + 80;
    btnNext->setGeometry(26, nextTop, w - 52, 35);
    lblProtocol->setGeometry(26, nextTop + 35 + 20, w - 52, 40);
}
