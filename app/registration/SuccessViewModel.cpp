/*
 * Turns both taps of a success page into one action: close the open sheets, then show the login
 * form.
 */
#include "registration/SuccessViewModel.h"

#include "signin/LoginCoordinate.h"

#include <QPointer>

SuccessViewModel::SuccessViewModel(std::shared_ptr<LoginCoordinate> c) : coordinate(std::move(c))
{
    handleInput();
}

SuccessViewModel::~SuccessViewModel() = default;

void SuccessViewModel::handleInput()
{
    // The pages dereference input in their constructors, so it has to be filled while the model is
    // built.
    input.emplace();
    QPointer<SuccessViewModel> weak(this);
    const auto toLogin = [weak](const rx::Unit&) {
        if (!weak)
            return;
        // The coordinator outlives the pages it closes.
        const auto coordinate = weak->coordinate;
        // Closing comes first, so the login form opened next is not closed with the rest. The
        // local pointer above keeps the coordinator usable even if closing destroys this model.
        coordinate->dismissAllControllers();
        coordinate->toLoginPage();
    };
    input->backTap.subscribe(toLogin).disposed(disposeBag);
    input->toLoginTap.subscribe(toLogin).disposed(disposeBag);
}
