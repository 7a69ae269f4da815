/*
 * Carries the taps of a form page to the coordinator and to the subclass's complete(), and runs
 * the request that follows. A subclass can encrypt a password with cipher, then hand its request
 * to send, which shows the progress alert. A reply goes to the subclass's handleReply; a failure
 * is published on the error subject the caller passed in.
 */
#include "registration/AccountFormViewModel.h"

#include "signin/LoginCoordinate.h"

#include "core/Des.h"
#include "core/Log.h"
#include "data/NetworkError.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"

#include <nlohmann/json.hpp>

#include <QPointer>

AccountFormViewModel::AccountFormViewModel(std::shared_ptr<LoginCoordinate> c) : coordinate(std::move(c)) {}

AccountFormViewModel::~AccountFormViewModel() = default;

void AccountFormViewModel::bindTaps(const rx::PublishSubject<rx::Unit>& backTap,
                                    const rx::PublishSubject<rx::Unit>& completeTap)
{
    QPointer<AccountFormViewModel> weak(this);
    backTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->coordinate->dismissTopController();
        })
        .disposed(disposeBag);
    completeTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->complete();
        })
        .disposed(disposeBag);
}

std::optional<QString> AccountFormViewModel::cipher(const QString& password,
                                                    const rx::PublishSubject<std::optional<QString>>& error) const
{
    // A failed encryption is already reported when this returns nothing, so the caller only has to
    // stop.
    auto hex = Des::encryptUseDES(password);
    if (!hex)
        error.onNext(l10n::text(QStringLiteral("req_error")));
    return hex;
}

void AccountFormViewModel::send(const ZuvanAPI& request, const rx::PublishSubject<std::optional<QString>>& error)
{
    // Only the failure path below hides this alert again. A reply goes straight to handleReply, so
    // each implementation of it has to call hideProgress.
    if (auto* alerts = coordinate->services()->alerts)
        alerts->showProgressAlert();
    // A newer completion abandons the request of an earlier one.
    request_.send(
        *coordinate->dataProvider(), request, this, [this](const nlohmann::json& reply) { handleReply(reply); },
        [this, error](const rx::Error& e) {
            hideProgress();
            error.onNext(l10n::text(NetworkError::messageKey(e)));
            logError(e.message);
        });
}

void AccountFormViewModel::hideProgress() const
{
    if (auto* alerts = coordinate->services()->alerts)
        alerts->hideProgressAlert();
}
