#pragma once

// The last step of a registration: nickname, password twice and, on the
// public service, an avatar; checked, then sent with the password
// enciphered. On the public service the account, its region and the token
// come from the code check; on a private deployment the account is typed
// on the page and no token is used. Success stores the new account and
// number and opens the success page. Main thread.

#include "registration/AccountFormViewModel.h"

#include "data/CountryItem.h"

class PersonInfoSetViewModel : public AccountFormViewModel {
    Q_OBJECT
public:
    struct Input {
        // Declared, so the optional member below counts it as constructible.
        Input() {}
        rx::PublishSubject<rx::Unit> backTap;
        rx::PublishSubject<rx::Unit> completeTap;
        // Nothing sends or observes it: the pages open the picker themselves.
        rx::PublishSubject<rx::Unit> headTap;
        rx::Relay<std::optional<QString>> name{std::nullopt};
        rx::Relay<std::optional<QString>> pwd{std::nullopt};
        rx::Relay<std::optional<QString>> repwd{std::nullopt};
        // The private deployment's account field.
        rx::Relay<std::optional<QString>> account{std::nullopt};
    };
    struct Output {
        rx::PublishSubject<std::optional<QString>> error;
    };

    PersonInfoSetViewModel(std::shared_ptr<LoginCoordinate> coordinate, QString account,
                           std::optional<QString> region, QString token);
    ~PersonInfoSetViewModel() override;

    std::optional<Input> input;
    std::optional<Output> output;
    const QString account;
    const std::optional<QString> region;
    const QString token;
    // "data:image/png;base64,..." once the page has a picked avatar.
    std::optional<QString> avatarStr;

    void complete() override;
    void handleReply(const nlohmann::json& reply) override;

private:
    void handleInput();
    // The first refusal in the user's language, or nothing when all pass.
    std::optional<QString> refusal(bool privateServer) const;
    // The region the phone sign-in form takes the typed account with.
    std::optional<CountryItem> signInRegion() const;
    // The private account typed, in its one form; a private deployment
    // takes numbers written with "+" and the country code of its default
    // region.
    QString privateAccount() const;
};
