#pragma once

// The forgotten-password page: the account is proved by a phone or an
// e-mail code; the title names the tab in use, the switch the other one. A
// switch keeps what both tabs hold.

#include "registration/CodeCheckPage.h"

class ForgetPwdViewModel;

class ForgetPwdController : public CodeCheckPage {
    Q_OBJECT
public:
    explicit ForgetPwdController(std::unique_ptr<ForgetPwdViewModel> model);
    ~ForgetPwdController() override;

    ForgetPwdViewModel* viewModel() const;

    void switchTab() override;
    void reloadTexts() override;
};
