/*
 * Puts the landing page into the main window and opens from there the settings and About window,
 * the sign-in sheets, the WeChat window and finally the home flow. start() comes first: it fills
 * mainWindow_ and rootViewController, which the later steps use as root or parent. Both are
 * QPointers, so they turn null when the widgets are deleted, and the steps that read them cope
 * with that. Settings windows are owned through setWindows_, with setWindowController pointing at
 * the current one.
 */
#include "signin/LoginHomeCoordinate.h"

#include "signin/AboutController.h"
#include "signin/LoginCoordinate.h"
#include "signin/LoginHomeController.h"
#include "signin/LoginHomeViewModel.h"
#include "signin/LoginSetController.h"
#include "signin/WXBindPhoneController.h"
#include "signin/WXController.h"
#include "signin/WxBindPhoneViewModel.h"

#include "data/AppDataCache.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"

#include <QMainWindow>

std::shared_ptr<LoginHomeCoordinate> LoginHomeCoordinate::make(SigninServicesPtr services)
{
    // make_shared could not reach the protected constructor, hence the plain new.
    return std::shared_ptr<LoginHomeCoordinate>(new LoginHomeCoordinate(std::move(services)));
}

LoginHomeCoordinate::LoginHomeCoordinate(SigninServicesPtr services) : services_(std::move(services)) {}

LoginHomeCoordinate::~LoginHomeCoordinate() = default;

// Needs an owning shared_ptr, as the model takes shared_from_this(). With a null main window the
// page is still made and recorded in rootViewController, but placed nowhere.
void LoginHomeCoordinate::start(QMainWindow* mainWindow)
{
    mainWindow_ = mainWindow;
    auto* page = new LoginHomeController();
    page->setViewModel(std::make_unique<LoginHomeViewModel>(shared_from_this()));
    if (mainWindow) {
        if (QWidget* old = mainWindow->takeCentralWidget()) {
            old->hide();
            // Deferred, so that a call coming from inside the old content can still return into
            // it.
            old->deleteLater();
        }
        mainWindow->setCentralWidget(page);
    }
    rootViewController = page;
    if (services_->disconnectPushSocket)
        services_->disconnectPushSocket();
    if (services_->cache)
        services_->cache->isLogin = false;
}

void LoginHomeCoordinate::closeSetWindow()
{
    // A closed window object lives on in setWindows_, so a non-null pointer does not mean that it
    // is open; its visibility does.
    if (setWindowController && setWindowController->isVisible())
        setWindowController->performClose();
}

LoginSetWindowController* LoginHomeCoordinate::openSetWindow(SetWindowType type, QWidget* page,
                                                             LoginHomeController* sender)
{
    // Closing comes first, while setWindowController still names the old window, because the
    // landing page's windowWillClose compares against it. Clearing the list then destroys that
    // window. The returned pointer stays owned by this object.
    closeSetWindow();
    // Closed windows are kept until a new one replaces them.
    setWindows_.clear();
    auto window = std::make_unique<LoginSetWindowController>();
    window->winType = type;
    window->updateTitle();
    window->setContentViewController(page);
    // The landing page is the receiver, so Qt removes these connections when it is deleted.
    // Without a sender the window works with nobody told of its closing.
    if (sender) {
        QObject::connect(window.get(), &LoginSetWindowController::windowShouldClose, sender,
                         &LoginHomeController::windowShouldClose);
        QObject::connect(window.get(), &LoginSetWindowController::windowWillClose, sender,
                         &LoginHomeController::windowWillClose);
    }
    setWindowController = window.get();
    setWindows_.push_back(std::move(window));
    return setWindowController;
}

void LoginHomeCoordinate::toSetupPage(LoginHomeController* sender)
{
    auto* page = new LoginSetController(services_);
    page->hubView = sender;
    openSetWindow(SetWindowType::setup, page, sender)->centreAndShow(QSize(375, 250));
}

void LoginHomeCoordinate::toAboutPage(LoginHomeController* sender)
{
    openSetWindow(SetWindowType::about, new AboutController(services_), sender)->centreAndShow(QSize(475, 380));
}

void LoginHomeCoordinate::toLoginPage()
{
    closeSetWindow();
    signin_nav::openLoginForm(rootViewController, services_);
}

void LoginHomeCoordinate::toRegisterPage()
{
    closeSetWindow();
    // This shared_ptr is a temporary, so after the call the coordinate lives on through the page
    // that was given it. No view controller is passed, unlike in openLoginForm.
    signin_nav::openRegisterPage(LoginCoordinate::make(rootViewController, services_));
}

void LoginHomeCoordinate::toWxLoginPage(std::function<void(const QString&)> callback,
                                        std::function<void(const QString&, const QString&)> scanCallback)
{
    closeSetWindow();
    // An unset qrWebHost and one that returns null are treated alike: an alert, if there is a
    // presenter, and neither callback is called.
    auto host = services_->qrWebHost ? services_->qrWebHost() : nullptr;
    if (!host) {
        // The web engine cannot run here: the page cannot open, the rest goes on.
        if (services_->alerts)
            services_->alerts->showTipsAlert(std::nullopt, l10n::text(QStringLiteral("other_login_unavailable")),
                                             l10n::text(QStringLiteral("know_title")), std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, true, 3, 400);
        return;
    }
    WXWindowController::present(services_, std::move(host), std::move(callback), std::move(scanCallback),
                                mainWindow_ ? static_cast<QWidget*>(mainWindow_.data()) : nullptr);
}

void LoginHomeCoordinate::toWxBindPhonePage(const QString& openId, const QString& token, const QString& nickname,
                                            const QString& header)
{
    auto* page = new WXBindPhoneController();
    auto coordinate = LoginCoordinate::make(rootViewController, services_, page);
    // The four WeChat values are filled in before setViewModel, so the page never has a model
    // without them.
    auto model = std::make_unique<WxBindPhoneViewModel>(coordinate);
    model->input->openId = openId;
    model->input->token = token;
    model->input->nickname = nickname;
    model->input->header = header;
    page->setViewModel(std::move(model));
    coordinate->presentSheet(page);
}

void LoginHomeCoordinate::toHomePage()
{
    // Closing the window and handing over may release the model that owns this object; the local
    // reference carries it to the end of the function.
    const auto keep = shared_from_this();
    closeSetWindow();
    // Falls back to the window around the landing page when mainWindow_ is null. If that gives
    // null too, handOverToHome returns without doing anything.
    signin_nav::handOverToHome(*services_, mainWindow_ ? mainWindow_.data() : signin_nav::mainWindowOf(rootViewController));
}
