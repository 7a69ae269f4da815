#pragma once

// The e-mail verification-code panel: the address field, the code field
// with the Get-code button and its count-down, their focus lines and clear
// buttons. It talks to its form only through the form's relays.

#include "signin/CodePanel.h"

#include "runtime/Subjects.h"

#include <optional>

class FlatButton;
class TextField;

// The relays of a form with an e-mail panel; copies share their streams.
struct EmailRelays {
    rx::PublishSubject<rx::Unit> getCodeTap;
    rx::Relay<std::optional<QString>> email{std::nullopt};
    rx::Relay<std::optional<QString>> emailCode{std::nullopt};
    rx::Relay<std::optional<QString>> authcodeStatus{std::nullopt};
};

class EmailCodePanel : public CodePanel {
    Q_OBJECT
public:
    explicit EmailCodePanel(QWidget* parent = nullptr);
    ~EmailCodePanel() override;

    // Set by the owner right after creation, before setupUI.
    std::optional<EmailRelays> viewModel;

    TextField* txtEmail;
    TextField* txtCode;
    QWidget* line1;
    QWidget* line2;
    FlatButton* btnEmailClear;
    FlatButton* btnCodeClear;

    void setupUI() override;
    void bindEvent() override;
    void setupClearButtons() override;
    void reloadTexts() override;
    // "success" or a text beginning with it starts the count-down and shows
    // the rest when it is not blank; any other text is shown.
    void handleAuthcodeStatus(const std::optional<QString>& status);

    void textFieldDidBecomeFirstResponder(QLineEdit* field) override;
    void textFieldDidResignFirstResponder(QLineEdit* field) override;

protected:
    QLineEdit* addressField() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();

    int codeWidth_ = 120;
};
