#pragma once

// The new-password page: the new password twice; on a private deployment
// also the account, in plain text and without a clear button. Complete
// needs passwords of six characters and, on a private deployment, an
// account that is not blank.

#include "registration/AccountFormPage.h"

#include <memory>

class NewPwdViewModel;

class NewPwdController : public AccountFormPage {
    Q_OBJECT
public:
    explicit NewPwdController(std::unique_ptr<NewPwdViewModel> model);
    ~NewPwdController() override;

    NewPwdViewModel* viewModel() const { return viewModel_.get(); }

    QLabel* lblPwdTitle;
    TextField* txtAccount;
    QWidget* line0;
    SecureTextField* txtPwd;
    QWidget* line1;
    SecureTextField* txtPwdAgain;
    QWidget* line2;
    FlatButton* btnPwdClear;
    FlatButton* btnAgainClear;

    // Whether the page was laid out with the account field.
    bool hasAccountField() const { return privateForm_; }

    void reloadTexts() override;

protected:
    void layoutControls() override;

private:
    void updateCompleteButton();

    std::unique_ptr<NewPwdViewModel> viewModel_;
    const bool privateForm_;
};
