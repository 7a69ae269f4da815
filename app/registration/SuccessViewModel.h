#pragma once

// The model of the success pages (registration, private registration,
// password reset): back and the main button both close every sheet and
// open the login form.

#include "base/ViewModel.h"
#include "runtime/Subjects.h"

#include <memory>
#include <optional>

class LoginCoordinate;

class SuccessViewModel : public ViewModel {
    Q_OBJECT
public:
    struct Input {
        rx::PublishSubject<rx::Unit> backTap;
        rx::PublishSubject<rx::Unit> toLoginTap;
    };

    explicit SuccessViewModel(std::shared_ptr<LoginCoordinate> coordinate);
    ~SuccessViewModel() override;

    const std::shared_ptr<LoginCoordinate> coordinate;
    std::optional<Input> input;

private:
    void handleInput();
};

using RegistSuccessViewModel = SuccessViewModel;
using ResetSuccessViewModel = SuccessViewModel;
