#pragma once

// The profile page's model: signs out, opens the join-company window, sends
// a new nickname (only the latest commit counts) and uploads a new avatar.
// Progress and outcomes go out on reqStatusSubject with the types
// "modifyName" and "modifyAvatar". GUI thread.

#include "base/ViewModel.h"
#include "runtime/Observable.h"
#include "runtime/Subjects.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

class JoinCompanyWindowController;
class SetupWindowCoordinate;

class SetupProfileViewModel : public ViewModel {
    Q_OBJECT
public:
    static constexpr auto modifyName = "modifyName";
    static constexpr auto modifyAvatar = "modifyAvatar";

    struct Input {
        rx::PublishSubject<rx::Unit> logoutTap;
        rx::PublishSubject<rx::Unit> joinCompanyTap;
        rx::PublishSubject<rx::Unit> nameCommitTap;
        // The nickname field's text, untrimmed.
        rx::Relay<std::optional<QString>> name{std::nullopt};
    };
    struct Output {};

    explicit SetupProfileViewModel(std::shared_ptr<SetupWindowCoordinate> coordinate);
    ~SetupProfileViewModel() override;

    const std::shared_ptr<SetupWindowCoordinate> coordinate;
    std::unique_ptr<Input> input;
    std::unique_ptr<Output> output;
    // The picture to upload and its PNG bytes, set by the page.
    std::optional<QImage> avatar;
    std::optional<QByteArray> avatarData;
    // Made on the first join-company tap and kept.
    std::unique_ptr<JoinCompanyWindowController> joinWinVC;

    // "data:image/png;base64," and the Base64 of avatarData (else of the PNG
    // of avatar); "" when there is neither or the picture cannot be encoded.
    QString avatarDataURL() const;
    void uploadAvatar();

private:
    void handleInput();
    void logout();
    void joinCompany();
    void commitName();
    void handleNameReply(const nlohmann::json& reply);
    void handleAvatarReply(const nlohmann::json& reply);

    // Each nickname commit; a reply of an older one is dropped.
    quint64 nameGeneration_ = 0;
    rx::Disposable nameRequest_;
};
