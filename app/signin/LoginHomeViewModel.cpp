#include "signin/LoginHomeViewModel.h"

#include "signin/LoginHomeCoordinate.h"
#include "signin/SigninLog.h"

#include <QPointer>

LoginHomeViewModel::LoginHomeViewModel(std::shared_ptr<LoginHomeCoordinate> c) : coordinate(std::move(c))
{
    handleInput();
}

LoginHomeViewModel::~LoginHomeViewModel() = default;

void LoginHomeViewModel::handleInput()
{
    output.emplace();
    input.emplace();
    QPointer<LoginHomeViewModel> weak(this);
    input->loginTap
        .subscribe([weak](const rx::Unit&) {
            if (!weak)
                return;
            SIGNIN_EVENT(QStringLiteral("前往登录页"), SigninEventType::enter);
            weak->coordinate->toLoginPage();
        })
        .disposed(disposeBag);
    input->registTap
        .subscribe([weak](const rx::Unit&) {
            if (!weak)
                return;
            SIGNIN_EVENT(QStringLiteral("前往注册页"), SigninEventType::enter);
            weak->coordinate->toRegisterPage();
        })
        .disposed(disposeBag);
}
