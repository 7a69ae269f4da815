#pragma once

// What the registration and password-recovery models share: the account
// of the tab in use (phone number for its region, or e-mail address),
// checked before each request; the code request and the code check, each
// answered only for its latest tap; the progress alert around them; and
// the account item cached after a passed check. The account, its region
// and its kind are the ones the check was sent with. Main thread.

#include "registration/CodeFormInput.h"
#include "registration/LatestRequest.h"

#include "base/ViewModel.h"
#include "core/CheckType.h"
#include "runtime/Subjects.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

class LoginCoordinate;

class CodeCheckViewModel : public ViewModel {
    Q_OBJECT
public:
    struct Output {
        // Declared, so the optional member below counts it as constructible.
        Output() {}
        // A message for the user.
        rx::PublishSubject<std::optional<QString>> error;
        // The outcome of the latest code request of each panel ("success..."
        // or a message); a request of one tab leaves the other's alone.
        rx::Relay<std::optional<QString>> phoneAuthcodeStatus{std::nullopt};
        rx::Relay<std::optional<QString>> emailAuthcodeStatus{std::nullopt};

        const rx::Relay<std::optional<QString>>& authcodeStatus(CheckType type) const
        {
            return type == CheckType::email ? emailAuthcodeStatus : phoneAuthcodeStatus;
        }
    };

    // The account a check was sent for.
    struct CheckedAccount {
        CheckType type = CheckType::phone;
        QString account;
        std::optional<QString> email;
        std::optional<QString> phone;
        QString country;
        QString region;
    };

    ~CodeCheckViewModel() override;

    const std::shared_ptr<LoginCoordinate> coordinate;
    std::optional<CodeFormInput> input;
    std::optional<Output> output;
    // Which tab is in use; the page switches it.
    CheckType checkType = CheckType::phone;

    // Empties the account relay of the tab in use.
    void clearAccount();
    // Get-code and Next.
    void requestCode();
    void checkCode();
    // The reply to a code request of the tab `type`.
    void handleCodeReply(const nlohmann::json& reply, CheckType type);
    void handleCheckReply(const nlohmann::json& reply, const CheckedAccount& checked);

protected:
    static constexpr int kRegistrationCode = 0;
    static constexpr int kRecoveryCode = 2;
    // `codeType` travels with both requests (0 registration, 2 recovery).
    CodeCheckViewModel(std::shared_ptr<LoginCoordinate> coordinate, int codeType, bool logCheckFailure);

    // A passed check with its token; the account item is already cached.
    virtual void codeChecked(const CheckedAccount& checked, const QString& token) = 0;

private:
    void handleInput();
    // The account of the tab in use, or nothing after publishing its error.
    std::optional<CheckedAccount> validAccount();
    void showProgress() const;
    void hideProgress() const;

    const int codeType_;
    const bool logCheckFailure_;
    // One per tab: each panel waits for its own request.
    LatestRequest phoneCodeRequest_;
    LatestRequest emailCodeRequest_;
    LatestRequest checkRequest_;
};
