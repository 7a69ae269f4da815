#include "shell/StandIns.h"

#include "core/AsyncSocketService.h"
#include "core/Log.h"
#include "data/AppDataCache.h"
#include "kit/base/VersionInfo.h"
#include "l10n/Localizer.h"

#include <QLabel>
#include <QMainWindow>

namespace {

QLabel* placeholderPage(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

void PlaceholderFlows::startLoginFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>&)
{
    if (!mainWindow)
        return;
    auto* page = placeholderPage(QStringLiteral("ZuvanorTouch %1\n\n%2").arg(versionString(), l10n::text(QStringLiteral("about_name"))));
    page->setObjectName(QStringLiteral("LoginHomeController"));
    mainWindow->setCentralWidget(page);
    loginPage_ = page;
    AsyncSocketService::shared().disconnect();
    AppDataCache::shared().isLogin = false;
}

void PlaceholderFlows::startHomeFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>&, bool)
{
    if (!mainWindow)
        return;
    auto* page = placeholderPage(QStringLiteral("ZuvanorTouch %1").arg(versionString()));
    page->setObjectName(QStringLiteral("TabbarController"));
    mainWindow->setCentralWidget(page);
    homePage_ = page;
}

bool PlaceholderFlows::isLoginLandingShown() const { return loginPage_ && loginPage_->parentWidget(); }

bool PlaceholderFlows::isHomeFlowShown() const { return homePage_ && homePage_->parentWidget(); }

void PlaceholderFlows::clearHomeFlow() {}

InertCallUi::InertCallUi()
{
    window_ = new QWidget;
    window_->setObjectName(QStringLiteral("ConferenceWindow"));
}

InertCallUi::~InertCallUi() { delete window_.data(); }

std::unique_ptr<IncomingAlert> InertCallUi::makeIncomingAlert(const std::shared_ptr<XmppUserItem>&,
                                                              const std::shared_ptr<XmppInviteRoomItem>&)
{
    logInfo(QStringLiteral("来电提醒窗口尚不可用"));
    return nullptr;
}

void InertCallUi::closeConferenceWindow()
{
    if (window_)
        window_->close();
}

void InertCallUi::openCallPage(const CallPage&) { logInfo(QStringLiteral("通话窗口尚不可用")); }

void InertCallUi::openConferencePage(const JoinFields&) { logInfo(QStringLiteral("会议窗口尚不可用")); }

void InertCallUi::roomCall(bool, bool, bool) {}

void InertProjectionModule::init(std::function<void(const QString&)>) {}

void InertProjectionModule::uninit() {}
