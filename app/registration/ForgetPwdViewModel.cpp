/*
 * Sets the shared code check up for password recovery and hands a checked account, with its token,
 * on to the new-password page.
 */
#include "registration/ForgetPwdViewModel.h"

#include "signin/LoginCoordinate.h"

ForgetPwdViewModel::ForgetPwdViewModel(std::shared_ptr<LoginCoordinate> c)
    // A failed check is shown, not logged.
    : CodeCheckViewModel(std::move(c), kRecoveryCode, false)
{
}

ForgetPwdViewModel::~ForgetPwdViewModel() = default;

void ForgetPwdViewModel::codeChecked(const CheckedAccount& checked, const QString& token)
{
    coordinate->toNewPwdPage(checked.account, token);
}
