#pragma once

// The last step of password recovery: the new password twice (and, on a
// private deployment, the account), checked, then sent enciphered with the
// token of the code check. Nothing is stored; the account and the password
// are never logged. Main thread.

#include "registration/AccountFormViewModel.h"

class NewPwdViewModel : public AccountFormViewModel {
    Q_OBJECT
public:
    struct Input {
        // Declared, so the optional member below counts it as constructible.
        Input() {}
        rx::PublishSubject<rx::Unit> backTap;
        rx::PublishSubject<rx::Unit> completeTap;
        // The private deployment's account field.
        rx::Relay<std::optional<QString>> account{std::nullopt};
        rx::Relay<std::optional<QString>> pwd{std::nullopt};
        rx::Relay<std::optional<QString>> repwd{std::nullopt};
    };
    struct Output {
        // A localised text, or the service's own message as it came.
        rx::PublishSubject<std::optional<QString>> error;
    };

    NewPwdViewModel(std::shared_ptr<LoginCoordinate> coordinate, QString account, QString token);
    ~NewPwdViewModel() override;

    std::optional<Input> input;
    std::optional<Output> output;
    // The checked account and the check's token; empty on a private deployment.
    const QString account;
    const QString token;

    void complete() override;
    void handleReply(const nlohmann::json& reply) override;

private:
    void handleInput();
    std::optional<QString> refusal(bool privateServer) const;
};
