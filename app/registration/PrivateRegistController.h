#pragma once

// Registration on a private deployment, on one page: account, password
// twice and nickname; no code and no avatar. Next is enabled by an account
// and a nickname of one character and passwords of six.

#include "registration/AccountFormPage.h"

#include <memory>

class PersonInfoSetViewModel;

class PrivateRegistController : public AccountFormPage {
    Q_OBJECT
public:
    explicit PrivateRegistController(std::unique_ptr<PersonInfoSetViewModel> model);
    ~PrivateRegistController() override;

    PersonInfoSetViewModel* viewModel() const { return viewModel_.get(); }

    QLabel* lblRegistTitle;
    QLabel* lblAccountTitle;
    TextField* txtAccount;
    QWidget* line0;
    QLabel* lblPwdTitle;
    SecureTextField* txtPwd;
    QWidget* line1;
    SecureTextField* txtPwdAgain;
    QWidget* line2;
    QLabel* lblNameTitle;
    TextField* txtName;
    QWidget* line3;
    FlatButton* btnAccountClear;
    FlatButton* btnNameClear;
    FlatButton* btnPwdClear;
    FlatButton* btnAgainClear;

    void reloadTexts() override;

protected:
    void layoutControls() override;

private:
    void updateCompleteButton();

    std::unique_ptr<PersonInfoSetViewModel> viewModel_;
};
