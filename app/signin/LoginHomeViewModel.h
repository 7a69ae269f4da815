#pragma once

// The model of the landing page: sends Login and Register to the login
// window's coordinator. Main thread.

#include "base/ViewModel.h"
#include "runtime/Subjects.h"

#include <memory>
#include <optional>

class LoginHomeCoordinate;

class LoginHomeViewModel : public ViewModel {
    Q_OBJECT
public:
    struct Input {
        rx::PublishSubject<rx::Unit> loginTap;
        rx::PublishSubject<rx::Unit> registTap;
        // Single sign-on: nothing listens.
        rx::PublishSubject<rx::Unit> ossTap;
        rx::PublishSubject<rx::Unit> wxTap;
        rx::PublishSubject<rx::Unit> appidTap;
    };
    struct Output {
        rx::PublishSubject<std::optional<rx::Error>> error;
        // Shown by the page as a 2 s toast.
        rx::PublishSubject<QString> requestError;
    };

    explicit LoginHomeViewModel(std::shared_ptr<LoginHomeCoordinate> coordinate);
    ~LoginHomeViewModel() override;

    const std::shared_ptr<LoginHomeCoordinate> coordinate;
    std::optional<Input> input;
    std::optional<Output> output;

    // The WeChat user of the last scan.
    QString sessionKey;
    QString openId;
    QString token;
    QString nickname;
    QString header;

    // The WeChat road: a session key from the QR page.
    void wxCallback(const QString& sessionKey);
    // An own-application scan: account number and token.
    void scanCallback(const QString& number, const QString& token);
    void loadWxUserInfo();
    void checkWxUser();
    void checkAppleUser(const QString& identityToken);
    // Signs in with an issued (enciphered) password or a token; `wechat`
    // sets "wechatLogin" once the sign-in succeeded.
    void login(const QString& number, const std::optional<QString>& pwd, const std::optional<QString>& token,
               bool wechat = false);

private:
    void handleInput();
    void startAppleSignIn();
    void requestFailed(const QString& what, const rx::Error& error);

    rx::Disposable request_;
};
