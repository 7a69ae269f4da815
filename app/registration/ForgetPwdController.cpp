/*
 * Puts phone and e-mail verification on one page, with the model's valiType as the state both tabs
 * share. The constructor wires the buttons and hides the e-mail fields; from then on switchTab
 * flips valiType, and reloadTexts picks the titles from it. Accepting codes is left to the base
 * page and the model.
 */
#include "registration/ForgetPwdController.h"

#include "registration/ForgetPwdViewModel.h"

#include "signin/EmailCodePanel.h"
#include "signin/PhoneCodePanel.h"

#include "kit/FlatButton.h"
#include "l10n/Localizer.h"

#include <QLabel>

namespace {
// A relay that holds a value sends it again, for what follows it.
void repush(const rx::Relay<std::optional<QString>>& relay)
{
    if (const auto value = relay.value())
        relay.accept(value);
}
} // namespace

ForgetPwdController::ForgetPwdController(std::unique_ptr<ForgetPwdViewModel> model)
    : CodeCheckPage(QStringLiteral("ForgetPwdController"), std::move(model))
{
    setupPage();
    const CodeFormInput in = *viewModel()->input;
    throttledTaps(btnBack, [in] { in.backTap.onNext({}); }).endWith(this);
    // The switch answers every click.
    connect(btnOtherTitle, &QAbstractButton::clicked, this, &ForgetPwdController::switchTab);
    emailContainer->hide();
    reloadTexts();
}

ForgetPwdController::~ForgetPwdController() = default;

ForgetPwdViewModel* ForgetPwdController::viewModel() const
{
    // The cast holds because the constructor accepts no other model type and hands that one to the
    // base.
    return static_cast<ForgetPwdViewModel*>(&model());
}

void ForgetPwdController::switchTab()
{
    ForgetPwdViewModel& vm = *viewModel();
    const CodeFormInput& in = *vm.input;
    // From the phone tab toEmail is true: valiType becomes email first, so whatever follows the
    // e-mail relays finds the new tab already set when their values are sent again.
    const bool toEmail = vm.valiType == CheckType::phone;
    vm.valiType = toEmail ? CheckType::email : CheckType::phone;
    repush(toEmail ? in.email : in.phone);
    repush(toEmail ? in.emailCode : in.phoneCode);
    showTab(vm.valiType);
    phoneContainer->setVisible(!toEmail);
    emailContainer->setVisible(toEmail);
    updateNext();
    reloadTexts();
}

void ForgetPwdController::reloadTexts()
{
    const bool email = viewModel()->valiType == CheckType::email;
    lblCurTitle->setText(l10n::text(email ? QStringLiteral("vali_email") : QStringLiteral("vali_phone")));
    btnOtherTitle->setTitle(l10n::text(email ? QStringLiteral("vali_phone") : QStringLiteral("vali_email")));
    btnNext->setTitle(l10n::text(QStringLiteral("next")));
    reloadPanelTexts();
}
