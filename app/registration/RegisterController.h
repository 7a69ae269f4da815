#pragma once

// The registration page of the public service: a phone tab and an e-mail
// tab, each with its code panel; Next checks the code; a line links the
// user agreement and the privacy policy. A tab switch empties the tab
// left.

#include "registration/CodeCheckPage.h"

class RegisterViewModel;

class RegisterController : public CodeCheckPage {
    Q_OBJECT
public:
    explicit RegisterController(std::unique_ptr<RegisterViewModel> model);
    ~RegisterController() override;

    RegisterViewModel* viewModel() const;

    QLabel* lblProtocol;

    void switchTab() override;
    void reloadTexts() override;

protected:
    void layoutControls() override;
};
