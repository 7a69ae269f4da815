// The WeChat, own-application and Apple roads of the landing page's model.

#include "signin/LoginHomeViewModel.h"

#include "signin/AppleSignInProvider.h"
#include "signin/IssuedLogin.h"
#include "signin/LoginHomeCoordinate.h"
#include "signin/SigninLog.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "data/DBProvider.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"

#include <nlohmann/json.hpp>

#include <QPointer>

namespace {
// Reads a text member without throwing: a reply that is not an object, a missing key and a value
// of another type, JSON null included, all give nullopt. An empty string counts as present, so a
// caller that needs real text must test for that itself, as checkWxUser does with openId and
// token.
std::optional<QString> wxText(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Accepts JSON integers alone: 5 is read, while "5" and 5.0 give nullopt. The result is 64 bits
// wide because an account number such as 13800000000 does not fit in 32.
std::optional<qint64> wxInteger(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

// Returns a pointer into the given document, not a copy, so it may be used only while that
// document lives; the reply handlers below use it within the callback that received the reply. A
// JSON null or another non-object value gives nullptr, the same as a missing key.
const nlohmann::json* wxObject(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}
} // namespace

// Common error path of the three requests below: the detail goes to the log and the user gets a
// general network text. The progress alert is taken down here because the reply handlers, which
// otherwise do so, have not run. output must hold a value by then.
void LoginHomeViewModel::requestFailed(const QString& what, const rx::Error& error)
{
    logError(what + error.message);
    if (auto* alerts = coordinate->services()->alerts)
        alerts->hideProgressAlert();
    output->requestError.onNext(l10n::text(QStringLiteral("network_exception")));
}

void LoginHomeViewModel::wxCallback(const QString& key)
{
    LOGIN_PROCESS(QStringLiteral("微信登录 查询微信用户信息"));
    // Stored before the call, because loadWxUserInfo takes the key from this member and not as an
    // argument.
    sessionKey = key;
    loadWxUserInfo();
}

void LoginHomeViewModel::loadWxUserInfo()
{
    const auto& services = *coordinate->services();
    if (services.alerts)
        services.alerts->showProgressAlert(l10n::text(QStringLiteral("login_ing")));
    if (!services.provider)
        return;
    // A reply can arrive after the model is gone, so the handlers hold a QPointer, which turns
    // null when the model is destroyed, in place of a bare this.
    QPointer<LoginHomeViewModel> weak(this);
    // The WeChat and Apple queries share request_, so starting one first drops the subscription of
    // whichever ran before it.
    request_.dispose();
    request_ = services.provider->request(ZuvanAPI::getWxUserInfo{sessionKey})
                   .subscribe(
                       [weak](const nlohmann::json& reply) {
                           if (!weak)
                               return;
                           const auto* data = wxObject(reply, "data");
                           const auto unionid = data ? wxText(*data, "unionid") : std::nullopt;
                           const auto tok = data ? wxText(*data, "token") : std::nullopt;
                           const auto nick = data ? wxText(*data, "nickname") : std::nullopt;
                           const auto head = data ? wxText(*data, "headimgurl") : std::nullopt;
                           // The four texts are required together. Nothing is assigned until this
                           // check has passed, so a partial reply leaves the values of an earlier
                           // scan as they were.
                           if (!unionid || !tok || !nick || !head) {
                               if (auto* alerts = weak->coordinate->services()->alerts)
                                   alerts->hideProgressAlert();
                               return;
                           }
                           weak->openId = *unionid;
                           weak->token = *tok;
                           weak->nickname = *nick;
                           weak->header = *head;
                           // Second step of the chain, which reads the openId and token just
                           // stored. It replaces request_, the subscription whose handler is
                           // running, so it comes last here.
                           weak->checkWxUser();
                       },
                       [weak](const rx::Error& e) {
                           if (weak)
                               weak->requestFailed(QStringLiteral("查询微信用户信息错误："), e);
                       });
}

// Sorts the reply into three cases: one that is not an object is an error, an object without a
// data object leads to the phone binding page, and a data object with both password and mobile
// leads to login.
void LoginHomeViewModel::checkWxUser()
{
    const auto& services = *coordinate->services();
    // Empty texts pass the presence check in loadWxUserInfo; they are stopped here, before a
    // request is made with them.
    if (openId.isEmpty() || token.isEmpty()) {
        logError(QStringLiteral("查询微信用户信息 openid 或 token为空"));
        if (services.alerts)
            services.alerts->hideProgressAlert();
        return;
    }
    QPointer<LoginHomeViewModel> weak(this);
    request_.dispose();
    request_ =
        services.provider->request(ZuvanAPI::checkWxUser{openId, token})
            .subscribe(
                [weak](const nlohmann::json& reply) {
                    if (!weak)
                        return;
                    auto* alerts = weak->coordinate->services()->alerts;
                    if (!reply.is_object()) {
                        logError(QStringLiteral("查询微信用户信息 result为空"));
                        if (alerts)
                            alerts->hideProgressAlert();
                        weak->output->requestError.onNext(l10n::text(QStringLiteral("network_exception")));
                        return;
                    }
                    const auto* data = wxObject(reply, "data");
                    if (!data) {
                        LOGIN_PROCESS(QStringLiteral("微信登录 跳转绑定页"));
                        if (alerts)
                            alerts->hideProgressAlert();
                        weak->coordinate->toWxBindPhonePage(weak->openId, weak->token, weak->nickname,
                                                            weak->header);
                        return;
                    }
                    const auto password = wxText(*data, "password");
                    const auto* bindIf = wxObject(*data, "bindIf");
                    const auto mobile = bindIf ? wxInteger(*bindIf, "mobile") : std::nullopt;
                    if (!password || !mobile) {
                        logError(QStringLiteral("查询微信用户信息pwd bindif mobile为空"));
                        if (alerts)
                            alerts->hideProgressAlert();
                        return;
                    }
                    // A mobile of 0 means the account is named by number instead: mobile 0 with
                    // number 10023 signs in as "10023", while a mobile of 13800000000 is used
                    // whatever number holds.
                    const qint64 number = *mobile != 0 ? *mobile : wxInteger(*data, "number").value_or(0);
                    LOGIN_PROCESS(QStringLiteral("微信登录") + QString::number(number));
                    weak->login(QString::number(number), *password, std::nullopt, true);
                },
                [weak](const rx::Error& e) {
                    if (weak)
                        weak->requestFailed(QStringLiteral("查询微信用户信息错误："), e);
                });
}

// The scan already brings a token, so no query comes first and login gets no password. wechat
// keeps its default of false, so this sign-in does not set the WeChat flag.
void LoginHomeViewModel::scanCallback(const QString& number, const QString& scanToken)
{
    LOGIN_PROCESS(QStringLiteral("微信登录扫码后执行登录") + number);
    if (auto* alerts = coordinate->services()->alerts)
        alerts->showProgressAlert(l10n::text(QStringLiteral("login_ing")));
    login(number, std::nullopt, scanToken);
}

void LoginHomeViewModel::startAppleSignIn()
{
    const auto& apple = coordinate->services()->apple;
    if (!apple)
        return;
    QPointer<LoginHomeViewModel> weak(this);
    apple->start([weak](const std::optional<QByteArray>& identityToken, const QString& error) {
        if (!weak)
            return;
        if (!identityToken) {
            logInfo(QStringLiteral("😁😁😁---===--- auth failed: ") + error);
            return;
        }
        logInfo(QStringLiteral("😁😁😁---===--- auth success"));
        const QString text = QString::fromUtf8(*identityToken);
        // fromUtf8 replaces invalid bytes, so a token that is not valid UTF-8 no longer matches
        // once encoded again: a byte FF becomes U+FFFD and comes back as EF BF BD. Such a token is
        // not sent on.
        if (text.toUtf8() == *identityToken)
            weak->checkAppleUser(text);
    });
}

void LoginHomeViewModel::checkAppleUser(const QString& identityToken)
{
    const auto& services = *coordinate->services();
    if (!services.provider)
        return;
    QPointer<LoginHomeViewModel> weak(this);
    request_.dispose();
    request_ = services.provider->request(ZuvanAPI::checkAppleUser{identityToken})
                   .subscribe(
                       [weak](const nlohmann::json& reply) {
                           if (!weak)
                               return;
                           auto* alerts = weak->coordinate->services()->alerts;
                           // Taken down ahead of the checks, so the branches below need not do it.
                           // checkWxUser differs: it leaves the alert up when it goes on to login.
                           if (alerts)
                               alerts->hideProgressAlert();
                           if (!reply.is_object()) {
                               logError(QStringLiteral("查询 Apple User result为空"));
                               return;
                           }
                           const auto* data = wxObject(reply, "data");
                           if (!data)
                               return;
                           const auto password = wxText(*data, "password");
                           const auto number = wxInteger(*data, "number");
                           if (!password || !number) {
                               logError(QStringLiteral("查询 Apple User  pwd  number为空"));
                               return;
                           }
                           LOGIN_PROCESS(QStringLiteral("苹果账号登录") + QString::number(*number));
                           weak->login(QString::number(*number), *password, std::nullopt);
                       },
                       [weak](const rx::Error& e) {
                           if (weak)
                               weak->requestFailed(QStringLiteral("查询 Apple User 错误："), e);
                       });
}

// Meeting point of the WeChat, scan and Apple roads. issued_login does the sign-in itself; the
// callback holds what follows a success, and gets the text to be saved as the record's password.
void LoginHomeViewModel::login(const QString& number, const std::optional<QString>& pwd,
                               const std::optional<QString>& scanToken, bool wechat)
{
    const auto services = coordinate->services();
    QPointer<LoginHomeViewModel> weak(this);
    // services and number are captured by value, so saving the record does not depend on the
    // model. After toHomePage the callback no longer touches weak, which may be null by then if
    // leaving the page destroys the model.
    issued_login::login(services, this, number, pwd, scanToken, [weak, services, number, wechat](const QString& sent) {
        if (!weak)
            return;
        // Only a session that really began with WeChat counts as one.
        if (wechat)
            Settings::setWechatLogin(true);
        weak->coordinate->toHomePage();
        LOGIN_PROCESS(QStringLiteral("登录成功 前往首页 并保存登录记录"));
        // The region is fixed, so LoginRecordPanel shows such a phone record as "+86 " and the
        // account number. service ties the record to the server in use at the time of the sign-in.
        LoginRecord record;
        record.region = QStringLiteral("CN");
        record.regionCode = QStringLiteral("86");
        record.phone = number;
        record.password = sent;
        record.savePwd = true;
        record.date = rt::now();
        record.service = Settings::currentService();
        if (services->db)
            services->db->insertLoginRecord(record);
    });
}
