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

private:
    void handleInput();
};
