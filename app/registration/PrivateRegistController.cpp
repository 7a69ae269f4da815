/*
 * Builds the sign-up form of a private deployment, where the account is typed rather than taken
 * from a code check. It shares PersonInfoSetViewModel with the public page: the four fields are
 * bound to the model's relays, and the model checks, sends and reports. The page never sets the
 * avatar, so the request carries an empty one. Every change in a field runs updateCompleteButton,
 * which tests lengths and leaves the stricter rules to the model.
 */
#include "registration/PrivateRegistController.h"

#include "registration/PersonInfoSetViewModel.h"

#include "signin/LoginCoordinate.h"

#include "kit/FlatButton.h"
#include "kit/TabLoop.h"
#include "kit/TextField.h"
#include "l10n/Localizer.h"

#include <QLabel>

// The clear buttons are given the fields they serve, so those fields have to be initialised first.
PrivateRegistController::PrivateRegistController(std::unique_ptr<PersonInfoSetViewModel> model)
    : AccountFormPage(QStringLiteral("PrivateRegistController")),
      lblRegistTitle(makeLabel(QStringLiteral("PingFangSC-Medium"), 20)),
      lblAccountTitle(makeLabel(QStringLiteral("PingFangSC-Medium"), 14)),
      txtAccount(makeTextField()),
      line0(makeLine()),
      lblPwdTitle(makeLabel(QStringLiteral("PingFangSC-Medium"), 14)),
      txtPwd(makeSecureField()),
      line1(makeLine()),
      txtPwdAgain(makeSecureField()),
      line2(makeLine()),
      lblNameTitle(makeLabel(QStringLiteral("PingFangSC-Medium"), 14)),
      txtName(makeTextField()),
      line3(makeLine()),
      btnAccountClear(addClearButton(txtAccount)),
      btnNameClear(addClearButton(txtName)),
      btnPwdClear(addClearButton(txtPwd)),
      btnAgainClear(addClearButton(txtPwdAgain)),
      viewModel_(std::move(model))
{
    // The Tab key follows the rows from top to bottom, with the name last; a change of order in
    // layoutControls belongs here too.
    installTabLoop({txtAccount, txtPwd, txtPwdAgain, txtName});

    PersonInfoSetViewModel& vm = *viewModel_;
    const auto& in = *vm.input;
    // Hands the model's subjects to the form: taps go in through them, and refusals and failed
    // requests come back through error.
    setupForm(vm.coordinate->services()->alerts, in.backTap, in.completeTap, vm.output->error);
    bindText(txtAccount, in.account);
    bindText(txtPwd, in.pwd);
    bindText(txtPwdAgain, in.repwd);
    bindText(txtName, in.name);
    // A field left out of this list would still reach the model, but typing in it would not update
    // the button.
    watch({&in.account, &in.pwd, &in.repwd, &in.name}, [this] { updateCompleteButton(); });
    // Comes last because it writes to labels, fields and the button, which must all exist.
    reloadTexts();
}

PrivateRegistController::~PrivateRegistController() = default;

void PrivateRegistController::updateCompleteButton()
{
    const auto& in = *viewModel_->input;
    // An account of one character and a name of one are enough to enable the button, with two
    // passwords of six. The model can still refuse, for example when the account is no number its
    // sign-in form takes.
    setCompleteEnabled(hasCharacters(in.account.value(), 1) && hasCharacters(in.name.value(), 1)
                       && hasCharacters(in.pwd.value(), 6) && hasCharacters(in.repwd.value(), 6));
}

void PrivateRegistController::reloadTexts()
{
    lblRegistTitle->setText(l10n::text(QStringLiteral("pri_regist")));
    lblAccountTitle->setText(l10n::text(QStringLiteral("pri_account")));
    txtAccount->setPlaceholderText(l10n::text(QStringLiteral("pri_account_ph")));
    lblPwdTitle->setText(l10n::text(QStringLiteral("password")));
    txtPwd->setPlaceholderText(l10n::text(QStringLiteral("password_placehold")));
    txtPwdAgain->setPlaceholderText(l10n::text(QStringLiteral("password_confirm_placehold")));
    lblNameTitle->setText(l10n::text(QStringLiteral("pri_name")));
    txtName->setPlaceholderText(l10n::text(QStringLiteral("pri_name_ph")));
    // The button reads "next" here, yet it sends the same completeTap that submits the
    // registration.
    btnComplete->setTitle(l10n::text(QStringLiteral("next")));
    relayout();
}

void PrivateRegistController::layoutControls()
{
    // At a width of 380 the fields run from 20 to 330, and the button, 30 wider, to 360.
    const int fieldWidth = width() - 20 - 50;
    btnBack->setGeometry(14, 20, 25, 25);
    placeCaption(lblRegistTitle, 20, 95, fieldWidth);
    // From here down each control hangs on the one above, so the calls must stay in this order;
    // moving the title's 95 shifts the whole form.
    placeCaption(lblAccountTitle, 20, below(lblRegistTitle, 38), fieldWidth);
    placeRow(txtAccount, line0, 20, below(lblAccountTitle, 20), fieldWidth, 30);
    placeCaption(lblPwdTitle, 20, below(line0, 20), fieldWidth);
    placeRow(txtPwd, line1, 20, below(lblPwdTitle, 20), fieldWidth, 30);
    placeRow(txtPwdAgain, line2, 20, below(line1, 20), fieldWidth, 30);
    placeCaption(lblNameTitle, 20, below(line2, 20), fieldWidth);
    placeRow(txtName, line3, 20, below(lblNameTitle, 20), fieldWidth, 30);
    btnComplete->setGeometry(20, below(line3, 45), fieldWidth + 30, 40);
}
