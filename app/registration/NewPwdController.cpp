/*
 * Builds the new-password form and ties its fields to the model's relays, whose changes decide
 * whether Complete is enabled. The kind of deployment is read once into privateForm_, which
 * settles the account field's visibility, the tab loop and the layout together. Checking that the
 * two passwords match is left to the model, after Complete is tapped.
 */
#include "registration/NewPwdController.h"

#include "registration/NewPwdViewModel.h"

#include "signin/LoginCoordinate.h"

#include "core/Settings.h"
#include "core/Tools.h"
#include "kit/FlatButton.h"
#include "kit/TabLoop.h"
#include "kit/TextField.h"
#include "l10n/Localizer.h"

#include <QLabel>

// The clear buttons are given the fields they serve, so the header must keep txtPwd and
// txtPwdAgain declared before them: members are initialised in declaration order.
NewPwdController::NewPwdController(std::unique_ptr<NewPwdViewModel> model)
    : AccountFormPage(QStringLiteral("NewPwdController")),
      lblPwdTitle(makeLabel(QStringLiteral("PingFangSC-Medium"), 20)),
      txtAccount(makeTextField()),
      line0(makeLine()),
      txtPwd(makeSecureField()),
      line1(makeLine()),
      txtPwdAgain(makeSecureField()),
      line2(makeLine()),
      btnPwdClear(addClearButton(txtPwd)),
      btnAgainClear(addClearButton(txtPwdAgain)),
      viewModel_(std::move(model)),
      privateForm_(Settings::isPrivateServer())
{
    txtAccount->setVisible(privateForm_);
    line0->setVisible(privateForm_);
    if (privateForm_)
        installTabLoop({txtAccount, txtPwd, txtPwdAgain});
    else
        installTabLoop({txtPwd, txtPwdAgain});

    NewPwdViewModel& vm = *viewModel_;
    const auto& in = *vm.input;
    setupForm(vm.coordinate->services()->alerts, in.backTap, in.completeTap, vm.output->error);
    bindText(txtAccount, in.account);
    bindText(txtPwd, in.pwd);
    bindText(txtPwdAgain, in.repwd);
    watch({&in.account, &in.pwd, &in.repwd}, [this] { updateCompleteButton(); });
    // Called from the constructor, the virtual reloadTexts runs this class's version, so every
    // control it touches must exist by now.
    reloadTexts();
}

NewPwdController::~NewPwdController() = default;

void NewPwdController::updateCompleteButton()
{
    const auto& in = *viewModel_->input;
    // The deployment is read anew: an account is needed only privately.
    const bool accountMissing = Settings::isPrivateServer() && Tools::isBlank(in.account.value());
    // Five characters in either password keep the button off, as does a missing private account.
    setCompleteEnabled(!accountMissing && hasCharacters(in.pwd.value(), 6) && hasCharacters(in.repwd.value(), 6));
}

void NewPwdController::reloadTexts()
{
    lblPwdTitle->setText(l10n::text(QStringLiteral("new_password")));
    txtAccount->setPlaceholderText(l10n::text(QStringLiteral("account_placehold_pri")));
    txtPwd->setPlaceholderText(l10n::text(QStringLiteral("password_placehold")));
    txtPwdAgain->setPlaceholderText(l10n::text(QStringLiteral("password_confirm_placehold")));
    btnComplete->setTitle(l10n::text(QStringLiteral("complete")));
    relayout();
}

void NewPwdController::layoutControls()
{
    // At a width of 380 the fields are 310 wide and end at 330; the button, 30 wider, ends at 360
    // and so leaves 20 on both sides.
    const int fieldWidth = width() - 20 - 50;
    btnBack->setGeometry(14, 20, 25, 25);
    placeCaption(lblPwdTitle, 20, 140, fieldWidth);
    int top = below(lblPwdTitle, 38);
    // Without the account row, the password row moves up into its place, 38 under the title.
    if (privateForm_) {
        placeRow(txtAccount, line0, 20, top, fieldWidth, 30);
        top = below(line0, 30);
    }
    placeRow(txtPwd, line1, 20, top, fieldWidth, 30);
    placeRow(txtPwdAgain, line2, 20, below(line1, 30), fieldWidth, 30);
    btnComplete->setGeometry(20, below(line2, 45), fieldWidth + 30, 40);
}
