#pragma once

// The e-mail half of the login form: account and password fields with
// their lines and clear buttons, the saved-logins button and forgot-password.
// Edits go to the login form's relays and its cached e-mail entry.

#include "kit/TextFieldDelegate.h"
#include "runtime/Disposable.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class FlatButton;
class LoginViewModel;
class SecureTextField;
class TextField;

class AccountPanel : public QWidget, public TextFieldDelegate {
    Q_OBJECT
public:
    explicit AccountPanel(QWidget* parent = nullptr);
    ~AccountPanel() override;

    QPointer<LoginViewModel> viewModel;
    TextField* txtAccount;
    FlatButton* btnHistory;
    std::function<void()> recordHandler;
    SecureTextField* txtPwd;
    FlatButton* btnForget;
    QWidget* line1;
    QWidget* line2;
    FlatButton* btnAccountClear;
    FlatButton* btnPwdClear;

    void setupClearButtons();
    void setupUI();
    void bindEvent();
    void reloadTexts();
    void setHistoryButtonWidth(int width);

    void textFieldDidBecomeFirstResponder(QLineEdit* field) override;
    void textFieldDidResignFirstResponder(QLineEdit* field) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();

    rx::DisposeBag bag_;
    int historyWidth_ = 30;
};
