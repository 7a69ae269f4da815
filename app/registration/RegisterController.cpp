/*
 * Runs the two-tab sign-up form on top of CodeCheckPage. The model's registType decides which tab
 * is current: the back tap, the tab switch and the texts read it, so it has to change before they
 * are redrawn. The constructor sets up the page, wires the taps and fills in the texts last.
 */
#include "registration/RegisterController.h"

#include "registration/RegisterViewModel.h"

#include "signin/AgreementText.h"
#include "signin/EmailCodePanel.h"
#include "signin/LoginCoordinate.h"
#include "signin/PhoneCodePanel.h"

#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "l10n/Localizer.h"

#include <QLabel>
#include <QPointer>

RegisterController::RegisterController(std::unique_ptr<RegisterViewModel> model)
    : CodeCheckPage(QStringLiteral("RegisterController"), std::move(model)), lblProtocol(new QLabel(this))
{
    agreement_text::setupLabel(lblProtocol, viewModel()->coordinate->services()->openUrl);
    setupPage();
    // The input must already be set when the page is built, as it is dereferenced here. The lambda
    // keeps its own copy, so it can send the back tap without the page.
    const CodeFormInput in = *viewModel()->input;
    QPointer<RegisterController> weak(this);
    // The panel out of view stays put while the page slides away.
    throttledTaps(btnBack, [weak, in] {
        if (weak)
            (weak->viewModel()->registType == CheckType::phone ? static_cast<QWidget*>(weak->emailContainer)
                                                                : weak->phoneContainer)
                ->hide();
        in.backTap.onNext({});
    }).endWith(this);
    throttledTaps(btnOtherTitle, [weak] {
        if (weak)
            weak->switchTab();
    }).endWith(this);
    reloadTexts();
}

RegisterController::~RegisterController() = default;

RegisterViewModel* RegisterController::viewModel() const
{
    // The cast holds because the constructor accepts nothing but a RegisterViewModel.
    return static_cast<RegisterViewModel*>(&model());
}

void RegisterController::switchTab()
{
    RegisterViewModel& vm = *viewModel();
    if (vm.registType == CheckType::email) {
        emailContainer->txtEmail->clear();
        emailContainer->txtCode->clear();
        vm.registType = CheckType::phone;
        vm.clearAccount();
        // Drops the code held in the model along with the field's text, so nothing typed on the
        // e-mail tab is carried over to the phone tab.
        vm.input->emailCode.accept(std::nullopt);
    } else {
        phoneContainer->txtPhone->clear();
        phoneContainer->txtCode->clear();
        vm.registType = CheckType::email;
        vm.clearAccount();
        vm.input->phoneCode.accept(std::nullopt);
    }
    // Runs after registType has changed, since reloadTexts below reads the new value to name the
    // tab to offer.
    showTab(vm.registType);
    reloadTexts();
}

void RegisterController::reloadTexts()
{
    const bool email = viewModel()->registType == CheckType::email;
    lblCurTitle->setText(l10n::text(QStringLiteral("register_new")));
    // The button names the other tab: on the e-mail tab it reads regist_pre followed by
    // phone_regist.
    btnOtherTitle->setTitle(l10n::text(QStringLiteral("regist_pre"))
                            + l10n::text(email ? QStringLiteral("phone_regist") : QStringLiteral("email_regist")));
    lblProtocol->setText(agreement_text::lineHtml());
    btnNext->setTitle(l10n::text(QStringLiteral("next")));
    reloadPanelTexts();
}

void RegisterController::layoutControls()
{
    CodeCheckPage::layoutControls();
    // The base layout must have placed btnNext first. QRect::bottom() is the last row inside, so a
    // button at 300 with height 40 ends at 339 and this line starts at 339 + 1 + 20 = 360.
    const int top = btnNext->geometry().bottom() + 1 + 20;
    lblProtocol->setGeometry((width() - 323) / 2, top, 323, lblProtocol->heightForWidth(323));
}
