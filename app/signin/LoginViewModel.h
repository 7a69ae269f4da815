#pragma once

// The model of the login form: three kinds of login with a kept copy of
// each, the saved logins of the current server, the checks and the login
// through the real-time facade, the saved record after success, and the
// verification-code request. Main thread; the login completion hops there.

#include "signin/AccountType.h"

#include "base/ViewModel.h"
#include "data/LoginRecord.h"
#include "runtime/Subjects.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <vector>

class LoginCoordinate;

class LoginViewModel : public ViewModel {
    Q_OBJECT
public:
    struct Input {
        // Declared, so the optional member below counts it as constructible.
        Input() {}
        rx::PublishSubject<rx::Unit> backTap;
        rx::PublishSubject<rx::Unit> forgetTap;
        rx::PublishSubject<rx::Unit> emailForgetTap;
        rx::PublishSubject<rx::Unit> loginTap;
        rx::PublishSubject<rx::Unit> registTap;
        rx::PublishSubject<rx::Unit> getCodeTap;
        rx::Relay<std::optional<QString>> account{std::nullopt};
        rx::Relay<std::optional<QString>> emailPwd{std::nullopt};
        rx::Relay<std::optional<QString>> phone{std::nullopt};
        rx::Relay<std::optional<QString>> password{std::nullopt};
        rx::Relay<std::optional<QString>> code{std::nullopt};
        rx::Relay<bool> savePwd{false};
    };
    struct Output {
        // Declared, so the optional member below counts it as constructible.
        Output() {}
        // The outcome of each verification-code request.
        rx::Relay<std::optional<QString>> authcodeStatus{std::nullopt};
    };

    explicit LoginViewModel(std::shared_ptr<LoginCoordinate> coordinate);
    ~LoginViewModel() override;

    const std::shared_ptr<LoginCoordinate> coordinate;
    std::optional<Input> input;
    std::optional<Output> output;
    PhoneType phoneType = PhoneType::pwd;
    AccountType loginType;
    AccountType phonePwdCache;
    AccountType phoneCodeCache;
    AccountType emailCache;
    // Tells the page to prefill its form.
    const rx::Relay<bool> fillAccount{false};
    std::optional<std::vector<LoginRecord>> phoneRecordList;
    std::optional<std::vector<LoginRecord>> emailRecordList;

    // Checks loginType and logs in; every outcome is shown by the model.
    void login();
    // Asks the service for a verification code (phone-and-code kind only);
    // a newer request drops the reply of an older one.
    void requestAuthcode();
    void handleAuthcodeReply(const nlohmann::json& reply);

private:
    void handleInput();
    // Logs in as the first of `accounts`; a refusal as unauthorized tries
    // the next (the name an earlier one form kept the number under).
    void loginAs(QStringList accounts, const QString& credential, bool byCode, quint64 generation);
    void handleLoginResult(bool success, const nlohmann::json& info, bool byCode);
    void showLoginAlert(const std::optional<QString>& titleKey, const QString& messageKey);
    void showLoginMessage(const std::optional<QString>& titleKey, const QString& message);
    void saveRecord();
    void cancelLogin();

    // Each login and each cancel moves it on: a reply to an older login is dropped.
    quint64 loginGeneration_ = 0;
    // The phone number the last login went out as, as the service names it.
    QString loginPhone_;
    quint64 authcodeGeneration_ = 0;
    rx::Disposable authcodeRequest_;
};
