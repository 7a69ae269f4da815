// Sharing the screen to a contact and copying the invitation to a contact's
// meeting room.

#include "contacts/ContactsController.h"

#include "contacts/ContactsCoordinate.h"
#include "contacts/ContactsViewModel.h"

#include "core/Permissions.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "core/YoqConfig.h"
#include "data/AppDataCache.h"
#include "data/ZuvanorAPIProtocol.h"
#include "home/HomeServices.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "media/ShareCodes.h"
#include "rtc/RtcClientPort.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Runs two flows that are answered later and keep a progress alert up meanwhile. screenShare notes
// the number in pendingShare_ before it asks the rtc service, and handleWirelessShareStatus picks
// out the matching outcome, then posts a notice or shows a toast. copyLink looks the user up,
// requestShareCode asks for a code for that room, and copyInvitation checks the code, builds the
// link and fills the clipboard. While the page lives, failures of that chain go through
// linkFailed, which takes the progress alert down before it tells the user.
QString shareText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

const HomeServices& shareServices(const ContactsViewModel& model) { return *model.coordinate->services(); }

// A missing member and one of another type, such as a number or null, both give nullopt; an empty
// string is returned as an engaged value.
std::optional<QString> textMember(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// --- Screen share ---

void ContactsController::screenShare(const QString& number, const QString& name)
{
    const HomeServices& services = shareServices(*viewModel_);
    // Without a canCaptureScreen function the capture counts as granted. A refusal returns before
    // the progress alert and pendingShare_ are touched, so nothing has to be undone.
    const bool granted = !services.canCaptureScreen || services.canCaptureScreen();
    if (!granted) {
        // No settings pane to open here: the user is told instead.
        Tools::openSystemSettings(PrivacyPane::screenCapture);
        showNotice(std::nullopt, QStringLiteral("share_capture_denied"));
        return;
    }
    if (services.alerts)
        services.alerts->showProgressAlert();
    // Noted before the request goes out, so that even an outcome arriving at once is recognised as
    // this page's.
    pendingShare_.start(number);
    services.rtc->startWirelessShare(Settings::ownNumber().value_or(QString()), number, -1, -1, false, false, name,
                                     nullptr, true, true, false, false, false);
}

// Reduces the code's cases to one flat map. random and room both become forRoom, p2p becomes
// forP2P, and their three flags pass through. shareOnlyJoin gets fixed flags: microphone and video
// closed, no audio received, plus inviteMain, a key the others lack. A case not listed gives an
// empty map.
QVariantMap ContactsController::shareNotice(const WirelessShareCode& code)
{
    using C = WirelessShareCodeCases;
    const auto notice = [](const QString& ori, const QString& number, ShareJoinType type, bool mic, bool video,
                           bool recv) {
        // The enum is stored as an int, so a reader has to cast it back to ShareJoinType.
        return QVariantMap{{QStringLiteral("oriNumber"), ori},
                           {QStringLiteral("number"), number},
                           {QStringLiteral("type"), int(type)},
                           {QStringLiteral("isCloseMic"), mic},
                           {QStringLiteral("isCloseVideo"), video},
                           {QStringLiteral("isRecvAudio"), recv}};
    };
    if (const auto* c = std::get_if<C::random>(&code))
        return notice(c->oriNumber, c->number, ShareJoinType::forRoom, c->isCloseMic, c->isCloseVideo, c->isRecvAudio);
    if (const auto* c = std::get_if<C::room>(&code))
        return notice(c->oriNumber, c->number, ShareJoinType::forRoom, c->isCloseMic, c->isCloseVideo, c->isRecvAudio);
    if (const auto* c = std::get_if<C::p2p>(&code))
        return notice(c->oriNumber, c->number, ShareJoinType::forP2P, c->isCloseMic, c->isCloseVideo, c->isRecvAudio);
    if (const auto* c = std::get_if<C::shareOnlyJoin>(&code)) {
        QVariantMap map = notice(c->oriNumber, c->number, ShareJoinType::forRoom, true, true, false);
        map.insert(QStringLiteral("inviteMain"), c->inviteMain);
        return map;
    }
    return {};
}

void ContactsController::handleWirelessShareStatus(bool isSuccess, const WirelessShareCode& code)
{
    // Every share's outcome comes here: a meeting's, a call's, another
    // window's.
    if (!pendingShare_.take(code))
        return;
    // Taken down after the match, so that the outcome of a foreign share does not remove the
    // progress alert of one still running here.
    if (AlertPresenter* alerts = shareServices(*viewModel_).alerts)
        alerts->hideProgressAlert();
    if (isSuccess) {
        rt::NotificationCenter::defaultCenter().post(k_Contact_ScreenShare_Notify_Name, shareNotice(code));
        return;
    }
    // The failure text is chosen from the code; without a toast function the failure stays silent.
    if (toast)
        toast(this, wirelessShareContactsPageFailureKey(code));
}

// --- Meeting link ---

void ContactsController::linkFailed(const char* key)
{
    // copyLink put the progress alert up and the steps after it leave it there, so each failing
    // step has to come through here.
    const HomeServices& services = shareServices(*viewModel_);
    if (services.alerts)
        services.alerts->hideProgressAlert();
    showNotice(std::nullopt, QString::fromLatin1(key));
}

void ContactsController::copyLink(const QString& number)
{
    const HomeServices& services = shareServices(*viewModel_);
    if (services.alerts)
        services.alerts->showProgressAlert();
    QPointer<ContactsController> weak(this);
    AlertPresenter* alerts = services.alerts;
    // For an answer that finds the page gone: linkFailed cannot be used then, so the presenter is
    // held directly. It must therefore outlive the request.
    const auto gone = [alerts] {
        if (!alerts)
            return;
        alerts->hideProgressAlert();
        alerts->showTipsAlert(std::nullopt, shareText("request_failure"), shareText("know_title"), QString(),
                              QString(), std::nullopt, std::nullopt, true, 3, 400);
    };
    viewModel_->coordinate->dataProvider()
        ->request(ZuvanAPI::queryUserInfoBatch{{number}})
        .subscribe(
            [weak, gone](const nlohmann::json& reply) {
                if (!weak) {
                    gone();
                    return;
                }
                // reply.end() stands for "missing" throughout, also when the reply is no object.
                // The code has to be the integer 200 and data an array; a code sent as the text
                // "200" is refused.
                const auto code = reply.is_object() ? reply.find("code") : reply.end();
                const auto data = reply.is_object() ? reply.find("data") : reply.end();
                if (code == reply.end() || !code->is_number_integer() || code->get<std::int64_t>() != 200
                    || data == reply.end() || !data->is_array()) {
                    weak->linkFailed("request_failure");
                    return;
                }
                // A well-formed reply without a user gets its own message, apart from the general
                // request failure.
                if (data->empty()) {
                    weak->linkFailed("code_error4");
                    return;
                }
                // One number was asked for, so the first entry is taken and further ones are
                // ignored.
                const nlohmann::json& user = data->front();
                const auto found = user.is_object() ? textMember(user, "number") : std::nullopt;
                const auto psw = user.is_object() ? textMember(user, "joinPsw") : std::nullopt;
                const auto nick = user.is_object() ? textMember(user, "nickName") : std::nullopt;
                // All three must be present as strings. An empty one passes, which for joinPsw
                // means a room without a password.
                if (!found || !psw || !nick) {
                    weak->linkFailed("request_failure");
                    return;
                }
                // The word "null" in any case also stands for no password: "NULL" becomes "", and
                // the invitation then shows the text for none.
                const QString password =
                    psw->compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 ? QString() : *psw;
                // Goes on with the number from the reply, not the one passed to copyLink.
                weak->requestShareCode(*nick, *found, password);
            },
            [weak, gone](const rx::Error&) {
                if (weak)
                    weak->linkFailed("request_failure");
                else
                    gone();
            })
        .disposed(disposeBag_);
}

void ContactsController::requestShareCode(const QString& name, const QString& number, const QString& password)
{
    // The presenter is taken along for an answer that finds the page gone. In that case the
    // progress alert is just hidden, with no message, unlike in copyLink.
    QPointer<ContactsController> weak(this);
    AlertPresenter* alerts = shareServices(*viewModel_).alerts;
    viewModel_->coordinate->dataProvider()
        ->request(ZuvanAPI::bookMeetingShareCode{number, password, name + shareText("the_meeting"), QString(),
                                                QString(), name + shareText("book_invite_title"), QString()})
        .subscribe(
            [weak, alerts, name, number, password](const nlohmann::json& reply) {
                if (!weak) {
                    if (alerts)
                        alerts->hideProgressAlert();
                    return;
                }
                weak->copyInvitation(reply, name, number, password);
            },
            [weak, alerts](const rx::Error&) {
                if (weak)
                    weak->linkFailed("request_failure");
                else if (alerts)
                    alerts->hideProgressAlert();
            })
        .disposed(disposeBag_);
}

void ContactsController::copyInvitation(const nlohmann::json& reply, const QString& name, const QString& number,
                                        const QString& password)
{
    std::optional<QString> code;
    // The code is accepted when status is the boolean true and data is an object holding nothing
    // but strings: one number among its members refuses the whole reply. An empty object passes
    // that test but has no share_code, so code stays unset and the link fails below.
    const auto status = reply.is_object() ? reply.find("status") : reply.end();
    const auto data = reply.is_object() ? reply.find("data") : reply.end();
    if (status != reply.end() && status->is_boolean() && status->get<bool>() && data != reply.end()
        && data->is_object()
        && std::all_of(data->begin(), data->end(), [](const nlohmann::json& v) { return v.is_string(); }))
        code = textMember(*data, "share_code");
    const auto& config = shareServices(*viewModel_).cache->yoqConfig;
    // A missing config or sys_config leaves the base unset, and checkedShareLink then decides.
    const std::optional<QString> base =
        config && config->sys_config ? config->sys_config->url_room_share : std::optional<QString>();
    // Only a plain code on an https base makes a link.
    const std::optional<QString> link = code ? YoqConfig::checkedShareLink(base, *code) : std::nullopt;
    if (!link) {
        linkFailed("request_failure");
        return;
    }
    // Reached with a finished link, so a failure on the way leaves the clipboard's former content
    // alone.
    QGuiApplication::clipboard()->setText(invitationText(name, addBlank(number), password, *link));
    if (AlertPresenter* alerts = shareServices(*viewModel_).alerts)
        alerts->hideProgressAlert();
    if (toast)
        toast(this, QStringLiteral("invite_copy_success"));
}

QString ContactsController::invitationText(const QString& nickName, const QString& groupedNumber,
                                           const QString& password, const QString& link)
{
    // Ten lines joined without a final line break. The indent goes before each line with text,
    // while the two separating lines stay empty. With an empty password the seventh line ends in
    // the localised "none" instead of a blank.
    const QString indent = QStringLiteral("    ");
    const QStringList lines{
        indent + nickName + shareText("book_invite_title"),
        indent + shareText("book_meeting_subject_title") + QStringLiteral(": ") + nickName + shareText("the_meeting"),
        indent + shareText("book_meeting_join_link"),
        indent + link,
        QString(),
        indent + shareText("room_numebr") + QStringLiteral(": ") + groupedNumber,
        indent + shareText("book_meeting_join_pwd") + QStringLiteral(": ")
            + (password.isEmpty() ? shareText("none") : password),
        QString(),
        indent + shareText("app_download_address") + QStringLiteral(": "),
        indent + shareText("download_url"),
    };
    return lines.join(QLatin1Char('\n'));
}
