/*
 * Signs in to the signalling service with a number and either an enciphered password or a token,
 * and reports the outcome once. login settles which password to send, hands it to the rtc client,
 * and moves the completion to the GUI thread before touching alerts or callbacks. Each failure it
 * reports hides the progress alert first, then goes through showFailure and last runs onFailure.
 */
#include "signin/IssuedLogin.h"

#include "signin/LoginChecks.h"

#include "core/Des.h"
#include "core/Log.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"
#include "rtc/RtcClientPort.h"
#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include <QPointer>

namespace issued_login {

// An absent titleKey gives an alert without a title. With no alert presenter the failure stays
// silent, so callers still need their own onFailure.
void showFailure(const SigninServices& services, const std::optional<QString>& titleKey, const QString& messageKey)
{
    if (!services.alerts)
        return;
    services.alerts->showTipsAlert(titleKey ? std::optional<QString>(l10n::text(*titleKey)) : std::nullopt,
                                   l10n::text(messageKey), l10n::text(QStringLiteral("know_title")), std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, true, 3, 400);
}

void login(const SigninServicesPtr& services, QObject* context, const QString& number,
           const std::optional<QString>& issuedPassword, const std::optional<QString>& token,
           std::function<void(const QString&)> onSuccess, std::function<void()> onFailure)
{
    // The issued password wins when both it and a token are given. With neither, the password
    // stays empty and is still sent.
    QString password;
    if (issuedPassword) {
        const auto plain = Des::decryptUseDES(*issuedPassword);
        if (!plain) {
            logError(QStringLiteral("登录报错 the issued password of ") + number + QStringLiteral(" does not decipher"));
            if (services->alerts)
                services->alerts->hideProgressAlert();
            showFailure(*services, QStringLiteral("login_failure"), QStringLiteral("req_error"));
            if (onFailure)
                onFailure();
            return;
        }
        password = *plain;
    } else if (token) {
        password = *token;
    }
    logInfo(QStringLiteral("😡😡😡=== number: ") + number);
    // Without a client there is nobody to call back, so the failure is reported here,
    // synchronously, before login returns.
    if (!services->rtc) {
        if (services->alerts)
            services->alerts->hideProgressAlert();
        showFailure(*services, QStringLiteral("login_failure"), QStringLiteral("req_error"));
        if (onFailure)
            onFailure();
        return;
    }
    QPointer<QObject> guard(context);
    services->rtc->login(
        number, password, RTCResourceType::macOS,
        [guard, services, password, onSuccess, onFailure](bool status, const std::optional<QString>&,
                                                          const nlohmann::json& extra, SignalErrorRef) {
            rt::onMain([guard, services, password, onSuccess, onFailure, status, extra] {
                // Tested after the hop to the GUI thread, since the context may go while the call
                // is queued. Once it is gone neither callback runs and no alert changes; a null
                // context counts as gone from the start.
                if (!guard)
                    return;
                if (services->alerts)
                    services->alerts->hideProgressAlert();
                if (status) {
                    if (onSuccess)
                        onSuccess(password);
                    return;
                }
                // Reachability is asked for when the failure is handled, not when the login was
                // sent. A missing probe gives an empty optional, which failureKey treats as
                // unknown.
                const QString key = login_checks::failureKey(
                    extra, services->reachability ? services->reachability() : std::optional<bool>());
                logError(QStringLiteral("登录报错") + l10n::text(key));
                showFailure(*services, QStringLiteral("login_failure"), key);
                if (onFailure)
                    onFailure();
            });
        });
}

} // namespace issued_login
