#pragma once

// The phone binding of a WeChat user without an account: a code for the
// number (type 10), then the bind with the WeChat identity and avatar, then
// the sign-in with the issued account and password. Main thread.

#include "signin/PhoneFormAdapter.h"

#include "base/ViewModel.h"
#include "runtime/Subjects.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

class LoginCoordinate;

class WxBindPhoneViewModel : public ViewModel {
    Q_OBJECT
public:
    struct Input {
        QString openId;
        QString token;
        QString nickname;
        QString header;
        rx::PublishSubject<rx::Unit> backTap;
        rx::PublishSubject<rx::Unit> nextTap;
        // The phone panel's relays (getCodeTap, phone, phoneCode, country, region).
        PhoneRelays panel;
    };
    struct Output {
        // Declared, so the optional member below counts it as constructible.
        Output() {}
        rx::PublishSubject<std::optional<QString>> error;
        rx::Relay<std::optional<QString>> authcodeStatus{std::nullopt};
    };

    explicit WxBindPhoneViewModel(std::shared_ptr<LoginCoordinate> coordinate);
    ~WxBindPhoneViewModel() override;

    const std::shared_ptr<LoginCoordinate> coordinate;
    std::optional<Input> input;
    std::optional<Output> output;

    void handleInput();
    void requestAuthcode();
    void bind();
    void handleBindReply(const nlohmann::json& reply);
    void login(const QString& number, const QString& password);

private:
    QString country() const;
    QString region() const;
    QString phone() const;

    quint64 generation_ = 0;
    rx::Disposable request_;
};
