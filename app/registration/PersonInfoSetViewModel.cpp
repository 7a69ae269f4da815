#include "registration/PersonInfoSetViewModel.h"

#include "signin/LoginCoordinate.h"

#include "core/Des.h"
#include "core/Language.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QPointer>

namespace {

std::optional<QString> replyText(const nlohmann::json& reply, const char* key)
{
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

PersonInfoSetViewModel::PersonInfoSetViewModel(std::shared_ptr<LoginCoordinate> c, QString a,
                                               std::optional<QString> r, QString t)
    : coordinate(std::move(c)), account(std::move(a)), region(std::move(r)), token(std::move(t))
{
    handleInput();
}

PersonInfoSetViewModel::~PersonInfoSetViewModel()
{
    request_.dispose();
}

void PersonInfoSetViewModel::handleInput()
{
    output.emplace();
    input.emplace();
    QPointer<PersonInfoSetViewModel> weak(this);
    input->backTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->coordinate->dismissTopController();
        })
        .disposed(disposeBag);
    input->completeTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->complete();
        })
        .disposed(disposeBag);
}

std::optional<QString> PersonInfoSetViewModel::refusal(bool privateServer) const
{
    if (privateServer) {
        if (Tools::isBlank(input->account.value()))
            return QStringLiteral("regist_error1");
    } else if (account.isEmpty()) {
        return QStringLiteral("regist_error1");
    } else if (token.isEmpty()) {
        return QStringLiteral("regist_error2");
    }
    if (Tools::isBlank(input->name.value()))
        return QStringLiteral("nickname_empty");
    if (!input->pwd.value())
        return QStringLiteral("regist_error3");
    if (input->pwd.value() != input->repwd.value())
        return QStringLiteral("regist_error4");
    return std::nullopt;
}

void PersonInfoSetViewModel::complete()
{
    // Decided anew each time: the server may have changed meanwhile.
    const bool privateServer = Settings::isPrivateServer();
    if (const auto key = refusal(privateServer)) {
        output->error.onNext(l10n::text(*key));
        return;
    }
    const auto psw = Des::encryptUseDES(*input->pwd.value());
    if (!psw) {
        output->error.onNext(l10n::text(QStringLiteral("req_error")));
        return;
    }
    AlertPresenter* alerts = coordinate->services()->alerts;
    if (alerts)
        alerts->showProgressAlert();
    ZuvanAPI::userRegist request{
        .phone = privateServer ? input->account.value().value_or(QString()) : account,
        .areaCode = privateServer ? QString() : region.value_or(QStringLiteral("86")),
        .psw = *psw,
        .nickName = input->name.value().value_or(QString()),
        .avatar = avatarStr.value_or(QString()),
        .token = privateServer ? QString() : token,
        .language = currentApiLanguage(),
    };
    // A newer completion abandons the request of an earlier one.
    request_.dispose();
    const quint64 generation = ++generation_;
    QPointer<PersonInfoSetViewModel> weak(this);
    request_ = coordinate->dataProvider()->request(request).subscribe(
        [weak, generation](const nlohmann::json& reply) {
            if (weak && generation == weak->generation_)
                weak->handleReply(reply);
        },
        [weak, generation, alerts](const rx::Error& e) {
            if (!weak || generation != weak->generation_)
                return;
            if (alerts)
                alerts->hideProgressAlert();
            weak->output->error.onNext(l10n::text(QStringLiteral("network_exception")));
            logError(e.message);
        });
}

void PersonInfoSetViewModel::handleReply(const nlohmann::json& reply)
{
    if (auto* alerts = coordinate->services()->alerts)
        alerts->hideProgressAlert();
    if (!reply.is_object())
        return;
    const QString result = replyText(reply, "result").value_or(QString());
    if (result == QLatin1String("0")) {
        Settings::setAccount(replyText(reply, "username"));
        Settings::setOwnNumber(replyText(reply, "qpnum"));
        coordinate->toRegistSuccessPage();
        return;
    }
    static const QHash<QString, QString> kRefusals{
        {QStringLiteral("2"), QStringLiteral("regist_error6")},   {QStringLiteral("3"), QStringLiteral("regist_error7")},
        {QStringLiteral("4"), QStringLiteral("regist_error8")},   {QStringLiteral("5"), QStringLiteral("regist_error9")},
        {QStringLiteral("6"), QStringLiteral("regist_error10")},  {QStringLiteral("13"), QStringLiteral("regist_error11")},
        {QStringLiteral("14"), QStringLiteral("regist_error12")}, {QStringLiteral("16"), QStringLiteral("regist_error13")},
    };
    output->error.onNext(l10n::text(kRefusals.value(result, QStringLiteral("regist_error5"))));
}
