/*
 * Turns the profile page's taps and edits into account actions: signing out, opening the join
 * window, renaming and uploading an avatar. Construction wires the input streams to the methods
 * below, and their outcomes go back to the page through reqStatusSubject. Rename and avatar
 * requests share that one subject, so avatar results carry the modifyAvatar type to be told apart.
 * Services are reached through the coordinate, and rtc, cache, db and toLoginPage may each be
 * absent, so they are tested before use.
 */
#include "settings/SetupProfileViewModel.h"

#include "settings/JoinCompanyWindowController.h"
#include "settings/SetupWindowCoordinate.h"

#include "base/SignOut.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/ReplyJson.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/ImageDrawing.h"
#include "kit/ViewGeometry.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "rtc/RtcClientPort.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QVariant>

namespace {

// The "msg" text of a refusal; nothing when there is none.
std::optional<QString> profileReplyMessage(const nlohmann::json& reply)
{
    const auto msg = reply.find("msg");
    // The type is checked before get, because nlohmann throws when a number or null is read as a
    // string.
    if (msg == reply.end() || !msg->is_string())
        return std::nullopt;
    return QString::fromStdString(msg->get<std::string>());
}

} // namespace

SetupProfileViewModel::SetupProfileViewModel(std::shared_ptr<SetupWindowCoordinate> coordinate)
    : coordinate(std::move(coordinate))
{
    handleInput();
}

SetupProfileViewModel::~SetupProfileViewModel()
{
    // The name request is held outside disposeBag so that a newer commit can cancel it alone, and
    // is therefore ended here by hand.
    nameRequest_.dispose();
}

void SetupProfileViewModel::handleInput()
{
    // Both objects must exist before the subscriptions below, which reach into input.
    output = std::make_unique<Output>();
    input = std::make_unique<Input>();
    // QPointer becomes null once this object is destroyed, so a late callback does nothing instead
    // of touching freed memory.
    QPointer<SetupProfileViewModel> weak(this);
    input->logoutTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->logout();
        })
        .disposed(disposeBag);
    input->joinCompanyTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->joinCompany();
        })
        .disposed(disposeBag);
    input->nameCommitTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->commitName();
        })
        .disposed(disposeBag);
}

void SetupProfileViewModel::logout()
{
    const SettingsServices& services = *coordinate->services;
    if (services.rtc)
        services.rtc->logout();
    // Success is announced while the cache still holds the user. The user is forgotten next, and
    // the login page comes last, when the session data has already been cleared.
    reqStatusSubject.onNext(ReqStatus::success());
    if (services.cache)
        forgetSignedInUser(*services.cache);
    if (services.toLoginPage)
        services.toLoginPage();
}

void SetupProfileViewModel::joinCompany()
{
    // The window is built on first use and kept, so later taps reuse it and only ask for a new
    // page.
    if (!joinWinVC)
        joinWinVC = std::make_unique<JoinCompanyWindowController>(coordinate->dataProvider, coordinate->services);
    joinWinVC->showNewPage();
    presentWindowCentred(joinWinVC.get(), coordinate->services->screenSize);
}

void SetupProfileViewModel::commitName()
{
    // A newer commit drops the reply of the one before.
    nameRequest_.dispose();
    // Every commit takes a new number, even one that returns early below. If commit 1 is pending
    // when commit 2 starts, a reply carrying 1 no longer matches nameGeneration_ and is ignored.
    const quint64 generation = ++nameGeneration_;
    const QString name = input->name.value().value_or(QString()).trimmed();
    const SettingsServices& services = *coordinate->services;
    const UserItemPtr user = services.cache ? services.cache->curUser : nullptr;
    // An unchanged name succeeds without a request: with "Ann" cached, typing " Ann " trims to a
    // match. This runs before the empty check, so a user without a nickname who commits nothing
    // gets success, not the empty-name failure.
    if (user && user->nickName.value_or(QString()) == name) {
        reqStatusSubject.onNext(ReqStatus::success(QString::fromLatin1(modifyName)));
        return;
    }
    if (name.isEmpty()) {
        reqStatusSubject.onNext(ReqStatus::failure(l10n::text(QStringLiteral("nickname_empty"))));
        return;
    }
    reqStatusSubject.onNext(ReqStatus::requesting());
    QPointer<SetupProfileViewModel> weak(this);
    nameRequest_ = coordinate->dataProvider->request(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::nickName{name}}})
                       .subscribe(
                           [weak, generation](const nlohmann::json& reply) {
                               if (weak && weak->nameGeneration_ == generation)
                                   weak->handleNameReply(reply);
                           },
                           [weak, generation](const rx::Error& error) {
                               if (!weak || weak->nameGeneration_ != generation)
                                   return;
                               // The page gets a localized text, while the raw error goes only to
                               // the log.
                               weak->reqStatusSubject.onNext(
                                   ReqStatus::failure(l10n::text(QStringLiteral("network_exception"))));
                               logError(error.message);
                           });
}

void SetupProfileViewModel::handleNameReply(const nlohmann::json& reply)
{
    if (!reply.is_object())
        return;
    // A missing or non-Boolean "status" counts as a refusal.
    if (ReplyJson::statusIsTrue(reply)) {
        reqStatusSubject.onNext(ReqStatus::success(QString::fromLatin1(modifyName)));
        return;
    }
    if (const auto message = profileReplyMessage(reply))
        reqStatusSubject.onNext(ReqStatus::failure(*message));
}

// Prefers the ready bytes in avatarData and encodes avatar as PNG only when there are none; with
// neither, the result is empty. Base64 turns 3 bytes into 4 characters, so 300 KB of picture
// becomes about 400 KB of text.
QString SetupProfileViewModel::avatarDataURL() const
{
    std::optional<QByteArray> png = avatarData && !avatarData->isEmpty() ? avatarData : std::nullopt;
    if (!png && avatar && !avatar->isNull())
        png = scaledImageData(*avatar, "PNG", std::nullopt, 1.0f);
    if (!png || png->isEmpty())
        return QString();
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png->toBase64());
}

// The data URL is built at the moment of the call, so avatar or avatarData must be set beforehand.
void SetupProfileViewModel::uploadAvatar()
{
    QPointer<SetupProfileViewModel> weak(this);
    const QString type = QString::fromLatin1(modifyAvatar);
    coordinate->dataProvider->request(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::avatar{avatarDataURL()}}})
        .subscribe(
            [weak](const nlohmann::json& reply) {
                if (weak)
                    weak->handleAvatarReply(reply);
            },
            [weak, type](const rx::Error&) {
                // The page puts the former picture back.
                if (weak)
                    weak->reqStatusSubject.onNext(
                        ReqStatus::failure(l10n::text(QStringLiteral("network_exception")), type));
            })
        .disposed(disposeBag);
}

void SetupProfileViewModel::handleAvatarReply(const nlohmann::json& reply)
{
    const QString type = QString::fromLatin1(modifyAvatar);
    if (!reply.is_object()) {
        // Even an unreadable reply must yield a typed failure, since that is what makes the page
        // restore the former picture.
        reqStatusSubject.onNext(ReqStatus::failure(std::nullopt, type));
        return;
    }
    if (!ReplyJson::statusIsTrue(reply)) {
        // Without a message nothing is shown, but the picture still goes back.
        reqStatusSubject.onNext(ReqStatus::failure(profileReplyMessage(reply), type));
        return;
    }
    // Success depends on the status alone. A reply without a string avatarID still counts as
    // uploaded, but the cache, the database and the notification are then left out.
    reqStatusSubject.onNext(ReqStatus::success(type));
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return;
    const auto id = data->find("avatarID");
    if (id == data->end() || !id->is_string())
        return;
    const QString avatarID = QString::fromStdString(id->get<std::string>());
    const SettingsServices& services = *coordinate->services;
    if (services.cache && services.cache->curUser)
        services.cache->curUser->avatarID = avatarID;
    if (services.db)
        services.db->updateMySelfAvatar(avatarID, Settings::ownNumber().value_or(QString()));
    // Posted after the cache and database updates, so an observer that looks up the user finds the
    // new avatarID. The picture travels along, or an empty QVariant when none is held.
    rt::NotificationCenter::defaultCenter().post(k_Avatar_Change_Notify_Name,
                                                 avatar ? QVariant::fromValue(*avatar) : QVariant());
}
