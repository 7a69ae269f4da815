#pragma once

// What the phone panel needs of the form it serves. The login form
// (LoginFormAdapter) keeps its three cached entries itself; every other
// phone form (phone binding, registration, password recovery, settings)
// gives its relays (PhoneRelayAdapter).

#include "signin/AccountType.h"

#include "runtime/Subjects.h"

#include <QPointer>
#include <QString>

#include <optional>

class LoginViewModel;

class PhoneFormAdapter {
public:
    virtual ~PhoneFormAdapter();

    // The login form adds the password row and the record button.
    virtual bool isLoginForm() const = 0;
    // Gone with its view model: nothing is bound any more.
    virtual bool isAlive() const = 0;

    virtual void getCodeTap() = 0;
    virtual void forgetTap() {}
    // The user's edits (and the value at binding, and a clear).
    virtual void phoneEdited(const QString& text) = 0;
    virtual void codeEdited(const QString& text) = 0;
    virtual void passwordEdited(const QString&) {}
    // A region was chosen (or the default applied): the two-letter code and
    // the dialling code without "+". `phoneType` is the panel's.
    virtual void regionChosen(const QString& countryCode, const QString& regionCode, PhoneType phoneType) = 0;

    virtual rx::Observable<std::optional<QString>> authcodeStatus() const = 0;
    virtual rx::Observable<std::optional<QString>> phone() const = 0;
};

// The login form's view model.
class LoginFormAdapter final : public PhoneFormAdapter {
public:
    explicit LoginFormAdapter(LoginViewModel* model);

    bool isLoginForm() const override { return true; }
    bool isAlive() const override { return !model_.isNull(); }
    void getCodeTap() override;
    void forgetTap() override;
    void phoneEdited(const QString& text) override;
    void codeEdited(const QString& text) override;
    void passwordEdited(const QString& text) override;
    void regionChosen(const QString& countryCode, const QString& regionCode, PhoneType phoneType) override;
    rx::Observable<std::optional<QString>> authcodeStatus() const override;
    rx::Observable<std::optional<QString>> phone() const override;

    // The panel's phone type decides which cache the phone edits copy into loginType.
    PhoneType panelPhoneType = PhoneType::code;

private:
    QPointer<LoginViewModel> model_;
};

// The relays of the other phone forms.
struct PhoneRelays {
    rx::PublishSubject<rx::Unit> getCodeTap;
    rx::Relay<std::optional<QString>> phone{std::nullopt};
    rx::Relay<std::optional<QString>> phoneCode{std::nullopt};
    rx::Relay<std::optional<QString>> country{std::nullopt};
    rx::Relay<std::optional<QString>> region{std::nullopt};
    rx::Relay<std::optional<QString>> authcodeStatus{std::nullopt};
};

class PhoneRelayAdapter final : public PhoneFormAdapter {
public:
    // Copies of the relays share their streams with the form's.
    explicit PhoneRelayAdapter(PhoneRelays relays, QObject* owner = nullptr);

    bool isLoginForm() const override { return false; }
    bool isAlive() const override { return !hasOwner_ || !owner_.isNull(); }
    void getCodeTap() override { relays_.getCodeTap.onNext({}); }
    void phoneEdited(const QString& text) override { relays_.phone.accept(text); }
    void codeEdited(const QString& text) override { relays_.phoneCode.accept(text); }
    void regionChosen(const QString& countryCode, const QString& regionCode, PhoneType) override;
    rx::Observable<std::optional<QString>> authcodeStatus() const override
    {
        return relays_.authcodeStatus.asObservable();
    }
    rx::Observable<std::optional<QString>> phone() const override { return relays_.phone.asObservable(); }

private:
    PhoneRelays relays_;
    QPointer<QObject> owner_;
    bool hasOwner_ = false;
};
