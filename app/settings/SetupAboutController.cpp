/*
 * Shows the product details with links to web pages, and carries out the resignation of the
 * account. The constructor builds the widgets, fills in their texts and then connects the clicks;
 * a language change runs reloadTexts() again. Link clicks go through openPage(). The resignation
 * runs from a confirmation alert to deactivateAccount(), which raises the self-deactivation flag
 * and sends the request, and then to one of two static handlers that lower the flag and report the
 * outcome.
 */
#include "settings/SetupAboutController.h"

#include "settings/SettingsLooks.h"

#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/MaskView.h"
#include "kit/base/StringHelpers.h"
#include "kit/base/TapStreams.h"
#include "kit/base/VersionInfo.h"
#include "signin/AgreementText.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kResignRed{0xFF, 0x3E, 0x03};

// Makes a button that looks like a text link. The width is left open here because reloadTexts()
// sets it from the title.
FlatButton* linkButton(QWidget* parent, const char* name)
{
    auto* button = new FlatButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(settings_look::regular(14));
    button->setTextColor(settings_look::blue);
    button->setActiveTextColor(settings_look::bluePressed);
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    button->setFixedHeight(28);
    return button;
}

} // namespace

SetupAboutController::SetupAboutController(std::shared_ptr<ZuvanorAPIProtocol> provider, SettingsServicesPtr services,
                                           QWidget* parent)
    : QWidget(parent), provider_(std::move(provider)), services_(std::move(services))
{
    setObjectName(QStringLiteral("SetupAboutController"));
    settings_look::setFill(this, Qt::white);
    MaskView::insertAtBottom(this);

    imgIcon = new QLabel(this);
    imgIcon->setFixedSize(64, 64);
    imgIcon->setPixmap(settings_look::image(QStringLiteral("about_icon"), QSize(64, 64)));
    lblTitle = new QLabel(this);
    lblTitle->setFont(settings_look::semibold(16));
    settings_look::setTextColor(lblTitle, Qt::black);
    lblPhone = new QLabel(this);
    lblPhone->setFont(settings_look::regular(13));
    settings_look::setTextColor(lblPhone, settings_look::title);
    lblCopyright = new QLabel(this);
    lblCopyright->setFont(settings_look::regular(12));
    settings_look::setTextColor(lblCopyright, settings_look::subText);
    for (QLabel* label : {lblTitle, lblPhone, lblCopyright})
        label->setAlignment(Qt::AlignCenter);
    lblTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnDownload = linkButton(this, "btnDownload");
    btnUserProp = linkButton(this, "btnUserProp");
    btnPriProp = linkButton(this, "btnPriProp");
    btnDest = linkButton(this, "btnDest");
    // Replaces the blue that linkButton() has set, to mark the resignation off from the harmless
    // links.
    btnDest->setTextColor(kResignRed);
    btnDest->setActiveTextColor(kResignRed.darker(120));

    auto* links = new QHBoxLayout();
    links->setSpacing(16);
    links->addStretch(1);
    links->addWidget(btnDownload);
    links->addWidget(btnUserProp);
    links->addWidget(btnPriProp);
    links->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 40, 30, 20);
    column->setSpacing(12);
    column->addWidget(imgIcon, 0, Qt::AlignHCenter);
    column->addWidget(lblTitle);
    column->addWidget(lblPhone);
    column->addSpacing(8);
    column->addLayout(links);
    column->addWidget(btnDest, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addWidget(lblCopyright);

    // Needs all the labels and buttons above, since it writes to them without checking for null.
    reloadTexts();
    bindEvent();
}

SetupAboutController::~SetupAboutController() = default;

// Each bracket is checked separately, and at most one is taken from either end: "《Terms》" becomes
// "Terms", "《Terms" becomes "Terms" too, and "《《Terms》》" keeps its inner pair.
QString SetupAboutController::stripBookBrackets(QString title)
{
    if (title.startsWith(u'《'))
        title.remove(0, 1);
    if (title.endsWith(u'》'))
        title.chop(1);
    return title;
}

void SetupAboutController::reloadTexts()
{
    lblTitle->setText(settings_look::text("about_name") + versionString());
    lblPhone->setText(settings_look::text("about_phone"));
    lblCopyright->setText(settings_look::text("copyright"));
    // The agreement titles are stored with book brackets for use in running text; as links they
    // are shown without them.
    const std::pair<FlatButton*, QString> titles[] = {
        {btnDownload, settings_look::text("download_center")},
        {btnUserProp, stripBookBrackets(settings_look::text("protocol_user"))},
        {btnPriProp, stripBookBrackets(settings_look::text("protocol_privacy"))},
        {btnDest, settings_look::text("account_resign")},
    };
    for (const auto& [button, title] : titles) {
        button->setTitle(title);
        // The buttons have fixed widths, so they must be measured again whenever the title
        // changes. A text 55.3 wide is rounded up to 56 and gets a button of 68.
        button->setFixedWidth(int(std::ceil(widthOfString(title, 28, button->font()))) + 12);
    }
}

void SetupAboutController::bindEvent()
{
    // The click handlers hold a guarded pointer that turns null when the page is destroyed, so a
    // late tap is ignored. The subscriptions end with disposeBag_.
    QPointer<SetupAboutController> weak(this);
    safeDrive(taps(btnDownload), [weak] {
        if (weak)
            weak->openDownloadPage();
    }).disposed(disposeBag_);
    safeDrive(taps(btnUserProp), [weak] {
        if (weak)
            weak->openUserAgreement();
    }).disposed(disposeBag_);
    safeDrive(taps(btnPriProp), [weak] {
        if (weak)
            weak->openPrivacyPolicy();
    }).disposed(disposeBag_);
    safeDrive(taps(btnDest), [weak] {
        if (weak)
            weak->confirmAccountDeactivation();
    }).disposed(disposeBag_);
    settings_look::onLanguageChange(this, [this] { reloadTexts(); });
}

// Strict parsing rejects a malformed address instead of repairing it. A missing translation, a bad
// address or an unset openUrl leaves the click without effect.
void SetupAboutController::openPage(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || !services_->openUrl)
        return;
    services_->openUrl(url);
}

void SetupAboutController::openDownloadPage()
{
    // The address is itself a localised text, so each language can lead to its own download page.
    openPage(settings_look::text("download_url"));
}

// The language is read at each click.
void SetupAboutController::openUserAgreement()
{
    openPage(agreement_text::userAgreementUrl());
}

void SetupAboutController::openPrivacyPolicy()
{
    openPage(agreement_text::privacyPolicyUrl());
}

// Asks before anything is sent. Without an alert window there is no way to confirm, so nothing
// happens.
void SetupAboutController::confirmAccountDeactivation()
{
    if (!services_->alerts)
        return;
    QPointer<SetupAboutController> weak(this);
    const QString resign = settings_look::text("account_resign");
    services_->alerts->showTipsAlert(resign, settings_look::text("accoutn_resign_tips"), resign,
                                     settings_look::text("cancel"), std::nullopt, std::nullopt, kResignRed, false, 3,
                                     400, [weak](AlertClickType type) {
                                         // The page may close while the alert is open; the request
                                         // is sent when it still exists and the user confirmed.
                                         if (weak && type == AlertClickType::confirm)
                                             weak->deactivateAccount();
                                     });
}

void SetupAboutController::deactivateAccount()
{
    if (!provider_)
        return;
    // Set before the request goes out, because the log-off caused by the resignation can be
    // reported before the reply arrives.
    if (services_->setSelfDeactive)
        services_->setSelfDeactive(true);
    // The answer is handled even after the page is gone: the flag must not
    // stay set, and a resigned account must end in the sign-in window.
    SettingsServicesPtr services = services_;
    // Both callbacks hold the shared services and call static handlers, so neither touches the
    // page. Success and error each lower the flag again.
    provider_->request(ZuvanAPI::accountDeactive{})
        .subscribe([services](const nlohmann::json& reply) { handleDeactivateReply(*services, reply); },
                   [services](const rx::Error&) { handleDeactivateFailure(*services); });
}

// Sorts the reply into three cases. {"status": true} means the account is gone and leads to the
// log-off; otherwise a text in "msg" is shown, as with {"status": false, "msg": "Try later"}; a
// reply with neither ends quietly. A "status" of another type, such as the string "true", does not
// count as success.
void SetupAboutController::handleDeactivateReply(const SettingsServices& services, const nlohmann::json& reply)
{
    // Any answer ends the request; a flag left set would swallow every later log-off.
    if (services.setSelfDeactive)
        services.setSelfDeactive(false);
    // find() below is meant for objects; an array or a bare value carries no fields to read.
    if (!reply.is_object())
        return;
    const auto status = reply.find("status");
    if (status != reply.end() && status->is_boolean() && status->get<bool>()) {
        const QString text = settings_look::text("account_resigned_tips");
        // Copied because the alert's callback runs after this method has returned, when the
        // `services` reference may no longer be valid.
        std::function<void()> logOff = services.didLogOff;
        // Without a text to show, log off at once.
        if (text.trimmed().isEmpty() || !services.alerts) {
            if (logOff)
                logOff();
            return;
        }
        // The callback ignores which answer it gets: the account no longer exists, so closing the
        // alert in whatever way it reports leads to the log-off.
        services.alerts->showTipsAlert(std::nullopt, text, settings_look::text("confirm"), std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, true, 3, 400, [logOff](AlertClickType) {
                                           if (logOff)
                                               logOff();
                                       });
        return;
    }
    const auto msg = reply.find("msg");
    if (msg == reply.end() || !msg->is_string() || !services.alerts)
        return;
    services.alerts->showTipsAlert(std::nullopt, QString::fromStdString(msg->get<std::string>()),
                                   settings_look::text("know_title"), std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, true, 3, 400);
}

// Runs when the request ends in an error and no reply can be read. The flag is lowered before the
// alert, so it does not depend on an alert window being there.
void SetupAboutController::handleDeactivateFailure(const SettingsServices& services)
{
    if (services.setSelfDeactive)
        services.setSelfDeactive(false);
    if (services.alerts)
        services.alerts->showTipsAlert(std::nullopt, settings_look::text("network_exception"),
                                       settings_look::text("know_title"), std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, true, 3, 400);
}
