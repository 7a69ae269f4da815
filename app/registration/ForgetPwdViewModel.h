#pragma once

// The model of the forgotten-password page: a code for the phone number or
// e-mail address (type 2), its check, then the new-password page with the
// checked account and the service's token.

#include "registration/CodeCheckViewModel.h"

class ForgetPwdViewModel : public CodeCheckViewModel {
    Q_OBJECT
public:
    explicit ForgetPwdViewModel(std::shared_ptr<LoginCoordinate> coordinate);
    ~ForgetPwdViewModel() override;

    // Which tab the page shows.
    CheckType& valiType = checkType;

protected:
    void codeChecked(const CheckedAccount& checked, const QString& token) override;
};
