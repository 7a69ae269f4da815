/*
 * Turns the landing page's taps into navigation or the start of a sign-in. The constructor creates
 * input and output and subscribes to the taps, so the model is ready before the page's bindEvent
 * uses both. The handlers log the step and call the coordinate, and they check a QPointer first,
 * since a tap or a callback may outlive the model.
 */
#include "signin/LoginHomeViewModel.h"

#include "signin/LoginHomeCoordinate.h"
#include "signin/SigninLog.h"

#include <QPointer>

LoginHomeViewModel::LoginHomeViewModel(std::shared_ptr<LoginHomeCoordinate> c) : coordinate(std::move(c))
{
    handleInput();
}

LoginHomeViewModel::~LoginHomeViewModel()
{
    // Drops a request still under way, so that its result does not arrive at a deleted model.
    request_.dispose();
}

void LoginHomeViewModel::handleInput()
{
    // Both are empty until filled here, and bindEvent dereferences them without a test, so this
    // must precede the subscriptions and the binding.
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
    input->wxTap
        .subscribe([weak](const rx::Unit&) {
            if (!weak)
                return;
            SIGNIN_EVENT(QStringLiteral("点击微信登录"), SigninEventType::click);
            // The two callbacks go to the WeChat window and run long after this tap has been
            // handled, so they carry a weak pointer of their own.
            QPointer<LoginHomeViewModel> model = weak;
            weak->coordinate->toWxLoginPage(
                [model](const QString& key) {
                    if (model)
                        model->wxCallback(key);
                },
                [model](const QString& number, const QString& scanToken) {
                    if (model)
                        model->scanCallback(number, scanToken);
                });
        })
        .disposed(disposeBag);
    // Fed by btnAppleID, which the landing page hides while kSigninBuildFlag is true.
    input->appidTap
        .subscribe([weak](const rx::Unit&) {
            if (!weak)
                return;
            SIGNIN_EVENT(QStringLiteral("点击苹果登录"), SigninEventType::click);
            weak->startAppleSignIn();
        })
        .disposed(disposeBag);
}
