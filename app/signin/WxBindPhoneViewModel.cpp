/*
 * Ties a phone number to a WeChat login: it requests an authcode for the number, submits number
 * and code together with the WeChat identity, then signs in with the number and password the reply
 * issues. Taps come in through input, while statuses and localized error texts go out through
 * output. The authcode request and the bind share request_ and generation_, so starting either one
 * replaces the other, and callbacks of the replaced one return without effect. A successful bind
 * runs through bind, handleBindReply and login, which ends on the home page with the login
 * recorded.
 */
#include "signin/WxBindPhoneViewModel.h"

#include "signin/AvatarFetch.h"
#include "signin/IssuedLogin.h"
#include "signin/LoginChecks.h"
#include "signin/LoginCoordinate.h"

#include "core/AccountName.h"
#include "core/Language.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/NetworkError.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"

#include <nlohmann/json.hpp>

#include <QPointer>

WxBindPhoneViewModel::WxBindPhoneViewModel(std::shared_ptr<LoginCoordinate> c) : coordinate(std::move(c))
{
    handleInput();
}

WxBindPhoneViewModel::~WxBindPhoneViewModel()
{
    request_.dispose();
}

QString WxBindPhoneViewModel::country() const
{
    // The fallback covers only an absent value; an empty string that was set is returned as it is.
    return input->panel.country.value().value_or(QStringLiteral("CN"));
}

QString WxBindPhoneViewModel::region() const
{
    return input->panel.region.value().value_or(QStringLiteral("86"));
}

// Both requests and the stored login use this canonical form, whereas the refusal check is given
// the text as typed.
QString WxBindPhoneViewModel::phone() const
{
    // The number however it is written: grouped, or with "+" and the region's code.
    return account_name::canonical(input->panel.phone.value().value_or(QString()), region());
}

void WxBindPhoneViewModel::handleInput()
{
    // Output has to exist before the panel can be given its authcodeStatus a few lines down;
    // requestAuthcode later publishes the served status through that same member.
    output.emplace();
    input.emplace();
    input->panel.country.accept(QStringLiteral("CN"));
    input->panel.region.accept(QStringLiteral("86"));
    input->panel.authcodeStatus = output->authcodeStatus;
    // The tap handlers hold a weak pointer, so a tap delivered after this object is gone does
    // nothing.
    QPointer<WxBindPhoneViewModel> weak(this);
    input->backTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->coordinate->dismissTopController();
        })
        .disposed(disposeBag);
    input->panel.getCodeTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->requestAuthcode();
        })
        .disposed(disposeBag);
    input->nextTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->bind();
        })
        .disposed(disposeBag);
}

void WxBindPhoneViewModel::requestAuthcode()
{
    // A refused number returns before the alert is shown and before request_ is disposed, so a
    // request already under way carries on undisturbed.
    if (const auto refusal =
            login_checks::phoneRefusal(input->panel.phone.value().value_or(QString()), country(), region())) {
        output->error.onNext(*refusal);
        return;
    }
    const auto& services = *coordinate->services();
    if (services.alerts)
        services.alerts->showProgressAlert();
    request_.dispose();
    // Each callback compares its own copy with the current count. If a bind started as 3 and a
    // code is then requested as 4, whatever still arrives for 3 is ignored, and hiding the alert
    // is left to 4.
    const quint64 generation = ++generation_;
    QPointer<WxBindPhoneViewModel> weak(this);
    request_ = services.provider
                   ->request(ZuvanAPI::authcode{.phone = phone(), .areaCode = region(), .type = 10,
                                                .language = currentApiLanguage()})
                   .subscribe(
                       [weak, generation](const nlohmann::json& reply) {
                           if (!weak || generation != weak->generation_)
                               return;
                           if (auto* alerts = weak->coordinate->services()->alerts)
                               alerts->hideProgressAlert();
                           // The panel's status changes only when the check finds one in the
                           // reply; otherwise it keeps its previous value.
                           if (const auto status = login_checks::authcodeStatus(reply))
                               weak->output->authcodeStatus.accept(*status);
                       },
                       [weak, generation](const rx::Error& e) {
                           if (!weak || generation != weak->generation_)
                               return;
                           if (auto* alerts = weak->coordinate->services()->alerts)
                               alerts->hideProgressAlert();
                           // The log gets the raw message, the user a localized text chosen from
                           // the error.
                           logError(e.message);
                           weak->output->error.onNext(l10n::text(NetworkError::messageKey(e)));
                       });
}

// Works in two stages under one generation: the avatar is fetched first, and the bind request is
// sent from that fetch's completion. The progress alert stays up across both.
void WxBindPhoneViewModel::bind()
{
    if (const auto refusal =
            login_checks::phoneRefusal(input->panel.phone.value().value_or(QString()), country(), region())) {
        output->error.onNext(*refusal);
        return;
    }
    const auto& services = *coordinate->services();
    if (services.alerts)
        services.alerts->showProgressAlert();
    request_.dispose();
    const quint64 generation = ++generation_;
    QPointer<WxBindPhoneViewModel> weak(this);
    // The avatar is read without blocking the interface; no avatar, no problem.
    avatar_fetch::fetch(input->header, this, [weak, generation](const QString& avatar) {
        // Disposing request_ does not stop an avatar fetch, so this check is what keeps a
        // superseded bind from sending its request.
        if (!weak || generation != weak->generation_)
            return;
        const auto& in = *weak->input;
        weak->request_ =
            weak->coordinate->services()
                ->provider
                ->request(ZuvanAPI::wxBindPhone{in.openId, in.token, weak->phone(), weak->region(),
                                                in.panel.phoneCode.value().value_or(QString()), in.nickname, avatar})
                .subscribe(
                    [weak, generation](const nlohmann::json& reply) {
                        // The alert is still showing here; handleBindReply hides it on its failure
                        // paths and leaves it up when it goes on to login.
                        if (weak && generation == weak->generation_)
                            weak->handleBindReply(reply);
                    },
                    [weak, generation](const rx::Error& e) {
                        if (!weak || generation != weak->generation_)
                            return;
                        if (auto* alerts = weak->coordinate->services()->alerts)
                            alerts->hideProgressAlert();
                        logError(e.message);
                        weak->output->error.onNext(l10n::text(NetworkError::messageKey(e)));
                    });
    });
}

void WxBindPhoneViewModel::handleBindReply(const nlohmann::json& reply)
{
    auto* alerts = coordinate->services()->alerts;
    // A reply that is not an object gets end() as a placeholder, and the test below rejects it
    // before comparing. A missing code, or one sent as the text "200", ends in the same req_error.
    const auto code = reply.is_object() ? reply.find("code") : reply.end();
    if (!reply.is_object() || code == reply.end() || !code->is_number_integer()) {
        if (alerts)
            alerts->hideProgressAlert();
        output->error.onNext(l10n::text(QStringLiteral("req_error")));
        return;
    }
    const qint64 value = code->get<qint64>();
    // Code 200 alone is not success: data must also hold an integer number and a string password.
    // A reply such as {"code":200,"data":{}} falls through to the end and is shown as
    // network_exception, while 4104 gives code_error.
    if (value == 200) {
        const auto data = reply.find("data");
        if (data != reply.end() && data->is_object()) {
            const auto number = data->find("number");
            const auto password = data->find("password");
            if (number != data->end() && number->is_number_integer() && password != data->end() &&
                password->is_string()) {
                // The number arrives as a JSON integer and is passed on as decimal text, 12345 as
                // "12345".
                login(QString::number(number->get<qint64>()), QString::fromStdString(password->get<std::string>()));
                return;
            }
        }
    }
    if (alerts)
        alerts->hideProgressAlert();
    output->error.onNext(l10n::text(value == 4104 ? QStringLiteral("code_error") : QStringLiteral("network_exception")));
}

// Everything that marks the login as done happens in the callback, so if this object is gone by
// then, neither the WeChat flag nor a record is written.
void WxBindPhoneViewModel::login(const QString& number, const QString& password)
{
    const auto services = coordinate->services();
    QPointer<WxBindPhoneViewModel> weak(this);
    issued_login::login(services, this, number, password, std::nullopt, [weak, services](const QString& sent) {
        if (!weak)
            return;
        // Set only once the WeChat session really began.
        Settings::setWechatLogin(true);
        // Copied out before toHomePage, so that nothing after that call needs this object, even if
        // leaving the page destroys it; services is captured by value for the same reason.
        const QString phone = weak->phone();
        const QString country = weak->country();
        const QString region = weak->region();
        weak->coordinate->toHomePage();
        LoginRecord record;
        // The names differ between the two structures: region here takes the country, such as
        // "CN", and regionCode the dialling code, such as "86", which the account item calls
        // country and countryCode.
        record.region = country;
        record.regionCode = region;
        record.phone = phone;
        record.password = sent;
        record.savePwd = true;
        record.date = rt::now();
        record.service = Settings::currentService();
        AccountItem item;
        item.type = CheckType::phone;
        item.phone = phone;
        item.country = country;
        item.countryCode = region;
        item.pwd = sent;
        item.savePwd = true;
        // Cache and database are each optional, and a missing one skips only its own step.
        if (services->cache)
            services->cache->accountItem = item;
        if (services->db)
            services->db->insertLoginRecord(record);
    });
}
