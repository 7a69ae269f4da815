#pragma once

// The model of the public registration page: a code for the phone number
// or e-mail address (type 0), its check, then the personal-information
// page with the account, its region and the service's token.

#include "registration/CodeCheckViewModel.h"

class RegisterViewModel : public CodeCheckViewModel {
    Q_OBJECT
public:
    explicit RegisterViewModel(std::shared_ptr<LoginCoordinate> coordinate);
    ~RegisterViewModel() override;

    // Which tab the page shows.
    CheckType& registType = checkType;

protected:
    void codeChecked(const CheckedAccount& checked, const QString& token) override;
};
