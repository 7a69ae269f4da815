/*
 * Turns the taps and field values of a login form into sign-in attempts and verification-code
 * requests. handleInput routes each tap to the coordinator or to a method here. A login passes
 * from login through loginAs, which may try a second account name, to handleLoginResult and, on
 * success, saveRecord; loginType supplies the form at both ends. Replies arrive later, so each
 * login and each code request carries a generation number that is compared with the current
 * counter before the reply may act.
 */
#include "signin/LoginViewModel.h"

#include "signin/LoginChecks.h"
#include "signin/LoginCoordinate.h"
#include "signin/SigninLog.h"

#include "core/AccountName.h"
#include "core/Language.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/NetworkError.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"
#include "rtc/RtcClientPort.h"
#include "runtime/Clock.h"
#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include <QPointer>

namespace {
// A field that was never set and one that was emptied count as the same missing input.
bool loginFieldEmpty(const std::optional<QString>& text)
{
    return !text || text->isEmpty();
}
} // namespace

LoginViewModel::LoginViewModel(std::shared_ptr<LoginCoordinate> c)
    : coordinate(std::move(c)),
      loginType(AccountType::makePhonePwd(QStringLiteral("CN"), QStringLiteral("86"), std::nullopt, std::nullopt,
                                          false)),
      phonePwdCache(loginType),
      phoneCodeCache(AccountType::makePhoneCode(QStringLiteral("CN"), QStringLiteral("86"), std::nullopt,
                                                std::nullopt)),
      emailCache(AccountType::makeEmail(std::nullopt, std::nullopt, false))
{
    // Without a database both lists stay unset, which differs from a list that was read and is
    // empty.
    if (DBProvider* db = coordinate->services()->db) {
        phoneRecordList = db->queryAllPhoneLoginRecord(QString());
        emailRecordList = db->queryAllEmailLoginRecord(QString());
    }
    fillAccount.accept(true);
    handleInput();
}

LoginViewModel::~LoginViewModel()
{
    // Ends a code request that is still running, so its subscription does not outlive the model.
    authcodeRequest_.dispose();
}

void LoginViewModel::handleInput()
{
    // Both members are dereferenced without a check elsewhere, so they have to be filled here
    // before a tap can arrive.
    input.emplace();
    output.emplace();
    QPointer<LoginViewModel> weak(this);
    // Subscribes one tap for the life of disposeBag. The weak pointer is tested at delivery, so a
    // tap that arrives after the model is gone does nothing.
    auto on = [this, weak](const rx::PublishSubject<rx::Unit>& relay, std::function<void(LoginViewModel&)> action) {
        relay
            .subscribe([weak, action](const rx::Unit&) {
                if (weak)
                    action(*weak);
            })
            .disposed(disposeBag);
    };
    on(input->backTap, [](LoginViewModel& m) { m.coordinate->dismissTopController(); });
    on(input->forgetTap, [](LoginViewModel& m) { m.coordinate->toForgetPwdPage(false); });
    on(input->emailForgetTap, [](LoginViewModel& m) { m.coordinate->toForgetPwdPage(true); });
    on(input->loginTap, [](LoginViewModel& m) { m.login(); });
    on(input->registTap, [](LoginViewModel& m) { m.coordinate->toRegisterPage(); });
    on(input->getCodeTap, [](LoginViewModel& m) { m.requestAuthcode(); });
}

void LoginViewModel::showLoginAlert(const std::optional<QString>& titleKey, const QString& messageKey)
{
    showLoginMessage(titleKey, l10n::text(messageKey));
}

void LoginViewModel::showLoginMessage(const std::optional<QString>& titleKey, const QString& message)
{
    // With no alert presenter the message is dropped silently, and the caller goes on as if it had
    // been shown.
    AlertPresenter* alerts = coordinate->services()->alerts;
    if (!alerts)
        return;
    alerts->showTipsAlert(titleKey ? std::optional<QString>(l10n::text(*titleKey)) : std::nullopt, message,
                          l10n::text(QStringLiteral("know_title")), std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, true, 3, 400);
}

void LoginViewModel::login()
{
    // Works on a copy, so the checks, the account names and the credential all come from the same
    // state of the form.
    const AccountType form = loginType;
    QStringList accounts;
    QString credential;
    const bool byCode = form.kind == AccountType::Kind::phoneCode;
    if (form.isPhone()) {
        // Both phone kinds share the checks below; the kind decides whether the password or the
        // code is the second required field.
        const auto& secret = form.kind == AccountType::Kind::phonePwd ? form.pwd : form.code;
        if (loginFieldEmpty(form.phone) || loginFieldEmpty(secret)) {
            showLoginAlert(std::nullopt, QStringLiteral("login_failure"));
            return;
        }
        // The number however it is written: grouped, or with "+" and the region's code.
        if (const auto refusal = login_checks::phoneRefusal(*form.phone, form.region, form.regionCode)) {
            showLoginMessage(QStringLiteral("login_failure"), *refusal);
            return;
        }
        const account_name::TypedPhone phone = account_name::phoneNumber(form.phone->trimmed(), form.regionCode);
        // The first entry is the name tried first; loginAs consumes the list from the front, so
        // the order matters.
        accounts << phone.kept;
        // An account made, or remembered, under the digits as written
        // ("1 202 ...") keeps signing in with its password.
        if (!byCode && !phone.asWritten.isEmpty())
            accounts << phone.asWritten;
        // The leading "#" marks a sign-in by code: "5550100" goes out as "#5550100". loginAs
        // strips it again for loginPhone_, so the saved record holds the bare number.
        if (byCode)
            accounts.front().prepend(QLatin1Char('#'));
        credential = *secret;
    } else {
        if (loginFieldEmpty(form.email) || loginFieldEmpty(form.pwd)) {
            showLoginAlert(std::nullopt, QStringLiteral("login_failure"));
            return;
        }
        if (const auto refusal = login_checks::emailRefusal(*form.email, false)) {
            showLoginMessage(QStringLiteral("login_failure"), *refusal);
            return;
        }
        accounts << login_checks::emailAccount(*form.email);
        credential = *form.pwd;
    }

    // Counted up only after the checks have passed: a form that is refused leaves a login already
    // under way untouched, while an accepted one makes the older reply stale.
    const quint64 generation = ++loginGeneration_;
    QPointer<LoginViewModel> weak(this);
    // The alert's callback carries its own generation, so a click on the alert of an older login
    // cannot cancel a newer one.
    if (AlertPresenter* alerts = coordinate->services()->alerts)
        alerts->showProgressAlert(l10n::text(QStringLiteral("login_ing")), std::nullopt,
                                  [weak, generation](AlertClickType) {
                                      if (weak && generation == weak->loginGeneration_)
                                          weak->cancelLogin();
                                  });
    loginAs(accounts, credential, byCode, generation);
}

void LoginViewModel::loginAs(QStringList accounts, const QString& credential, bool byCode, quint64 generation)
{
    // The list must not be empty. login puts in at least one name, and the retry below tests the
    // remainder before calling again.
    const QString account = accounts.takeFirst();
    // Set anew on each attempt, so after a retry it holds the name that was accepted and not the
    // first one tried.
    loginPhone_ = account.startsWith(QLatin1Char('#')) ? account.mid(1) : account;
    // The credential never goes into the event log.
    LOGIN_PROCESS(QStringLiteral("执行登录") + account);
    const auto& rtc = coordinate->services()->rtc;
    // With no facade the login ends as a failure with empty details, which also takes the progress
    // alert down.
    if (!rtc) {
        handleLoginResult(false, nlohmann::json(), byCode);
        return;
    }
    QPointer<LoginViewModel> weak(this);
    rtc->login(account, credential, RTCResourceType::macOS,
               [weak, generation, accounts, credential, byCode](bool status, const std::optional<QString>&,
                                                                const nlohmann::json& extra, SignalErrorRef) {
                   // The model pointer and the generation are read on the main thread, where login
                   // and cancelLogin change the counter.
                   rt::onMain([weak, generation, status, extra, accounts, credential, byCode] {
                       if (!weak || generation != weak->loginGeneration_)
                           return;
                       // Only a refusal with this key moves on to the next name; another failure,
                       // such as a network one, is reported at once. With names A and B, a refused
                       // A leads to B under the same generation, so cancelling still works and the
                       // progress alert stays up. Each call removes one name, so the retries end.
                       if (!status && !accounts.isEmpty() &&
                           login_checks::failureKey(extra, std::nullopt) == QLatin1String("login_error_01")) {
                           weak->loginAs(accounts, credential, byCode, generation);
                           return;
                       }
                       weak->handleLoginResult(status, extra, byCode);
                   });
               });
}

void LoginViewModel::cancelLogin()
{
    // The reply of the given-up login, if it still comes, is dropped.
    ++loginGeneration_;
    LOGIN_PROCESS(QStringLiteral("取消登录"));
    // Runs after the counter has moved, so a completion set off by this logout is already stale
    // and shows no failure alert.
    if (const auto& rtc = coordinate->services()->rtc)
        rtc->logout();
}

void LoginViewModel::handleLoginResult(bool success, const nlohmann::json& info, bool byCode)
{
    const auto& services = *coordinate->services();
    if (services.alerts)
        services.alerts->hideProgressAlert();
    if (success) {
        // The record is built before the hand-over releases the login window.
        const AccountType form = loginType;
        coordinate->toHomePage();
        LOGIN_PROCESS(QStringLiteral("登录成功 前往首页"));
        // saveRecord reads loginType, so the copy goes back first; a change made to the form
        // during the hand-over then cannot reach the record.
        loginType = form;
        saveRecord();
        return;
    }
    // The reachability probe is optional. Without one an empty value is passed, meaning unknown,
    // not offline.
    QString key = login_checks::failureKey(
        info, services.reachability ? services.reachability() : std::optional<bool>());
    // A code sign-in has no password: what was refused is the code.
    if (byCode && key == QLatin1String("login_error_01"))
        key = QStringLiteral("code_error");
    LOGIN_PROCESS(QStringLiteral("登录失败:") + l10n::text(key));
    showLoginAlert(QStringLiteral("login_failure"), key);
}

void LoginViewModel::saveRecord()
{
    // Fills two objects side by side: record goes to the database and item to the shared cache.
    // The early returns leave both stores unchanged.
    const auto& services = *coordinate->services();
    LoginRecord record;
    AccountItem item;
    const AccountType& form = loginType;
    switch (form.kind) {
    case AccountType::Kind::email:
        // The password has to be present here but may be empty; login has already refused empty
        // ones.
        if (loginFieldEmpty(form.email) || !form.pwd)
            return;
        // The account in the one form it has, whatever the case typed.
        record.email = account_name::canonical(*form.email);
        record.password = *form.pwd;
        record.savePwd = form.savePwd;
        item.type = CheckType::email;
        item.email = record.email;
        item.pwd = *form.pwd;
        item.savePwd = form.savePwd;
        break;
    case AccountType::Kind::phonePwd:
        if (loginFieldEmpty(form.phone) || !form.pwd)
            return;
        record.region = form.region;
        record.regionCode = form.regionCode;
        // Takes the name the service accepted, not the text typed, which may be grouped or carry a
        // region code.
        record.phone = loginPhone_;
        record.password = *form.pwd;
        record.savePwd = form.savePwd;
        item.type = CheckType::phone;
        item.phone = record.phone;
        item.country = form.region;
        item.countryCode = form.regionCode;
        item.pwd = *form.pwd;
        item.savePwd = form.savePwd;
        break;
    case AccountType::Kind::phoneCode:
        if (loginFieldEmpty(form.phone))
            return;
        record.region = form.region;
        record.regionCode = form.regionCode;
        record.phone = loginPhone_;
        // A code works as no password, so record.password stays empty and the saved login cannot
        // offer one.
        record.savePwd = false;
        item.type = CheckType::phone;
        item.phone = record.phone;
        item.country = form.region;
        item.countryCode = form.regionCode;
        item.savePwd = false;
        break;
    }
    if (services.cache)
        services.cache->accountItem = item;
    record.date = rt::now();
    // Records which service the login belongs to, next to its time, so entries of different
    // services can be told apart.
    record.service = Settings::currentService();
    // A password the user did not ask to keep is not stored at all.
    if (!record.savePwd)
        record.password.clear();
    if (services.db)
        services.db->insertLoginRecord(record);
}

void LoginViewModel::requestAuthcode()
{
    if (loginType.kind != AccountType::Kind::phoneCode)
        return;
    const QString typed = loginType.phone.value_or(QString());
    // A refused number is reported through the same relay as the service's answer, so the form has
    // a single place to listen for outcomes.
    if (const auto refusal = login_checks::phoneRefusal(typed, loginType.region, loginType.regionCode)) {
        output->authcodeStatus.accept(*refusal);
        return;
    }
    const QString phone = account_name::canonical(typed, loginType.regionCode);
    const auto& services = *coordinate->services();
    if (!services.provider)
        return;
    if (services.alerts)
        services.alerts->showProgressAlert();
    // Latest wins: an older request still running is dropped.
    authcodeRequest_.dispose();
    // Backs up the dispose above: a callback that still gets through carries the old number and is
    // ignored.
    const quint64 generation = ++authcodeGeneration_;
    QPointer<LoginViewModel> weak(this);
    authcodeRequest_ =
        services.provider
            ->request(ZuvanAPI::authcode{.phone = phone, .areaCode = loginType.regionCode, .type = 1,
                                         .language = currentApiLanguage()})
            .subscribe(
                [weak, generation](const nlohmann::json& reply) {
                    if (weak && generation == weak->authcodeGeneration_)
                        weak->handleAuthcodeReply(reply);
                },
                [weak, generation](const rx::Error& e) {
                    // A stale error must return before hiding the alert, because the alert now on
                    // screen belongs to the newer request.
                    if (!weak || generation != weak->authcodeGeneration_)
                        return;
                    if (AlertPresenter* alerts = weak->coordinate->services()->alerts)
                        alerts->hideProgressAlert();
                    weak->output->authcodeStatus.accept(l10n::text(NetworkError::messageKey(e)));
                });
}

void LoginViewModel::handleAuthcodeReply(const nlohmann::json& reply)
{
    if (AlertPresenter* alerts = coordinate->services()->alerts)
        alerts->hideProgressAlert();
    // A reply that yields no status leaves the relay as it was. A text beginning with "success"
    // makes PhoneCodePanel start its count-down; other texts are displayed there.
    if (const auto status = login_checks::authcodeStatus(reply))
        output->authcodeStatus.accept(*status);
}
