#pragma once

// The login form sheet: e-mail, phone-and-password or phone-and-code, with
// saved logins, over its LoginViewModel.

#include <QWidget>

#include <memory>

class LoginViewModel;
class QPushButton;

class LoginController : public QWidget {
    Q_OBJECT
public:
    explicit LoginController(QWidget* parent = nullptr);
    ~LoginController() override;

    void setViewModel(std::unique_ptr<LoginViewModel> model);
    LoginViewModel* viewModel() const { return viewModel_.get(); }

    QPushButton* btnBack;

private:
    std::unique_ptr<LoginViewModel> viewModel_;
};
