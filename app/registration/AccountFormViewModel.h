#pragma once

// What the models of the form pages share (personal information, new
// password): back closes the page, completion checks and sends one request
// with the progress alert shown, only the latest answered; a failed request
// says "network_exception" and is logged.

#include "registration/LatestRequest.h"

#include "base/ViewModel.h"
#include "runtime/Subjects.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

class LoginCoordinate;

class AccountFormViewModel : public ViewModel {
    Q_OBJECT
public:
    ~AccountFormViewModel() override;

    const std::shared_ptr<LoginCoordinate> coordinate;

    // Checks the entries and sends the request.
    virtual void complete() = 0;
    virtual void handleReply(const nlohmann::json& reply) = 0;

protected:
    explicit AccountFormViewModel(std::shared_ptr<LoginCoordinate> coordinate);

    void bindTaps(const rx::PublishSubject<rx::Unit>& backTap, const rx::PublishSubject<rx::Unit>& completeTap);
    // The password's cipher, or nothing after telling `error`.
    std::optional<QString> cipher(const QString& password,
                                  const rx::PublishSubject<std::optional<QString>>& error) const;
    void send(const ZuvanAPI& request, const rx::PublishSubject<std::optional<QString>>& error);
    void hideProgress() const;

private:
    LatestRequest request_;
};
