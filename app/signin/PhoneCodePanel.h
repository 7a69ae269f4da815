#pragma once

// The phone-number entry of every phone form: region button and menu,
// phone field, verification code with a 60 s Get-code count-down, focus
// lines and clear buttons; in the login form also the password row with
// forgot-password and the saved-logins button. It talks to its form only
// through a PhoneFormAdapter.

#include "signin/AccountType.h"
#include "signin/CodePanel.h"
#include "signin/PhoneFormAdapter.h"

#include "data/CountryItem.h"
#include "runtime/Subjects.h"

#include <memory>

class FlatButton;
class Menu;
class RegionPanel;
class SecureTextField;
class TextField;

class PhoneCodePanel : public CodePanel {
    Q_OBJECT
public:
    explicit PhoneCodePanel(QWidget* parent = nullptr);
    ~PhoneCodePanel() override;

    // Set by the owner right after creation, before setupUI.
    std::unique_ptr<PhoneFormAdapter> viewModel;

    const rx::Relay<QString> countryCode{QStringLiteral("CN")};
    const rx::Relay<QString> regionCode{QStringLiteral("86")};

    FlatButton* btnZoom;
    TextField* txtPhone;
    TextField* txtCode;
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

    void setupUI() override;
    void bindEvent() override;
    void setupClearButtons() override;
    void reloadTexts() override;
    // Shows the code row or the password row (login form).
    void updatePhoneType();
    // Applies a region: button title, codes, and in the login form both phone entries.
    void selectRegion(const CountryItem& item);
    void showRegionMenu();
    // Every variant: "success" or a text beginning with it starts the
    // count-down and shows nothing; any other text is shown.
    void handleAuthcodeStatus(const std::optional<QString>& status);
    // The record button's width: 30 with saved logins, 0 without.
    void setHistoryButtonWidth(int width);
    RegionPanel* regionPanel() const { return regionPanel_; }

    void textFieldDidBecomeFirstResponder(QLineEdit* field) override;
    void textFieldDidResignFirstResponder(QLineEdit* field) override;

protected:
    QLineEdit* addressField() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Menu> makeRegionMenu();
    void layoutControls();
    void regionChoice(const CountryItem& item);

    int historyWidth_ = 30;
    int codeWidth_ = 120;
    int forgetWidth_ = 120;
    RegionPanel* regionPanel_ = nullptr;
};
