#pragma once

// The phone-number entry of every phone form: region button and menu,
// phone field, verification code with a 60 s Get-code count-down, focus
// lines and clear buttons; in the login form also the password row with
// forgot-password and the saved-logins button. It talks to its form only
// through a PhoneFormAdapter.

#include "signin/AccountType.h"
#include "signin/PhoneFormAdapter.h"

#include "data/CountryItem.h"
#include "kit/TextFieldDelegate.h"
#include "runtime/Clock.h"
#include "runtime/Disposable.h"
#include "runtime/Subjects.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AlertPresenter;
class QAbstractButton;
class FlatButton;
class Menu;
class RegionPanel;
class SecureTextField;
class TextField;

class PhoneCodePanel : public QWidget, public TextFieldDelegate {
    Q_OBJECT
public:
    static constexpr int countDownSeconds = 60;

    explicit PhoneCodePanel(QWidget* parent = nullptr);
    ~PhoneCodePanel() override;

    // Set by the owner right after creation, before setupUI.
    std::unique_ptr<PhoneFormAdapter> viewModel;
    // Where code-request messages are shown.
    AlertPresenter* alerts = nullptr;

    bool isCountdown = false;
    const rx::Relay<QString> countryCode{QStringLiteral("CN")};
    const rx::Relay<QString> regionCode{QStringLiteral("86")};

    FlatButton* btnZoom;
    TextField* txtPhone;
    TextField* txtCode;
    FlatButton* btnCode;
    QWidget* line1;
    QWidget* line2;
    QWidget* line3;
    FlatButton* btnHistory;
    std::function<void()> recordHandler;
    SecureTextField* txtPwd;
    FlatButton* btnForget;
    PhoneType phoneType = PhoneType::code;
    std::unique_ptr<Menu> regionMenu;
    FlatButton* btnPhoneClear;
    FlatButton* btnCodeClear;
    FlatButton* btnPwdClear;

    void setupUI();
    void bindEvent();
    void setupClearButtons();
    void reloadTexts();
    // Shows the code row or the password row (login form).
    void updatePhoneType();
    // Applies a region: button title, codes, and in the login form both phone entries.
    void selectRegion(const CountryItem& item);
    void showRegionMenu();
    void handleAuthcodeStatus(const std::optional<QString>& status);
    void updateCodeButton(const std::optional<QString>& phone);
    // The record button's width: 30 with saved logins, 0 without.
    void setHistoryButtonWidth(int width);
    RegionPanel* regionPanel() const { return regionPanel_; }

    void textFieldDidBecomeFirstResponder(QLineEdit* field) override;
    void textFieldDidResignFirstResponder(QLineEdit* field) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Menu> makeRegionMenu();
    void startCountdown();
    void showCountdown(int remaining);
    void endCountdown();
    void layoutControls();
    void regionChoice(const CountryItem& item);

    rx::DisposeBag bag_;
    rt::TimerHandle countdown_;
    int countdownTicks_ = 0;
    int historyWidth_ = 30;
    RegionPanel* regionPanel_ = nullptr;
    std::optional<QString> lastPhone_;
};

// One stream of the taps of a button, throttled to one per 500 ms, driving `onTap`.
rx::Disposable throttledTaps(QAbstractButton* button, std::function<void()> onTap);
// The field's text now, then after each edit by the user or a clear.
void bindTextStream(QLineEdit* field, std::function<void(const QString&)> handler);
