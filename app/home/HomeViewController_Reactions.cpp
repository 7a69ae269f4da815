// The home page's avatar menu, its notification observers, and its
// reactions to the network, contact projection notices and the windows of a
// share started from home.

#include "home/HomeViewController.h"

#include "sharing/DesktopService.h"
#include "sharing/HomeAnnotation.h"
#include "sharing/HomeShareController.h"

#include "home/HomeCoordinate.h"
#include "home/HomeLog.h"
#include "home/HomeLooks.h"

#include "base/SignOut.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "core/UserDefaults.h"
#include "data/AppDataCache.h"
#include "data/UserItem.h"
#include "kit/ViewGeometry.h"
#include "kit/AlertPresenter.h"
#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/MenuItem.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "rtc/RtcClientPort.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace {

// The text is looked up on each call and not kept, so a menu or alert built later asks the
// localizer again.
QString reactionText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

const QColor kProfileBlue{0x01, 0x7A, 0xFF};
const QColor kProfileRed{0xFF, 0x3E, 0x03};

} // namespace

// --- Avatar menu -------------------------------------------------------------

void HomeViewController::didTapHeaderAvatar()
{
    HOME_EVENT(QStringLiteral("点击头像"), HomeEventType::click);
    // The old menu loses its dismiss callback before the assignment below replaces it, so nothing
    // it does on its way out can run that callback.
    if (profileMenu)
        profileMenu->dismissCallback = {};
    // The menu is rebuilt on every tap, so its name, number and company rows come from the cache
    // as it stands now. An open menu is not refreshed.
    profileMenu = makeProfileMenu();
    profileMenu->show(btnHeader, nullptr, true);
}

// Builds the whole avatar menu from the cached user and company. With no user, or a user without a
// number, it returns an empty menu and not null, which lets didTapHeaderAvatar call show() without
// a test.
std::unique_ptr<Menu> HomeViewController::makeProfileMenu()
{
    AppDataCache* cache = coordinate()->services()->cache;
    const UserItemPtr user = cache->curUser;
    if (!user || !user->qpNum)
        return std::make_unique<Menu>(std::nullopt, std::vector<MenuItem>{}, std::nullopt,
                                      std::make_shared<MenuConfiguration>());
    auto config = std::make_shared<SubMenuConfig>();
    config->radius = 2;
    config->presentXOffset = -80;
    config->presentOffset = -36;
    config->edgeInsets = QMarginsF(14, 2, 4, 2);
    config->setContentWidth(200);
    config->setMenuItemHeight(40);

    // A menu action may run after the page is gone. The actions hold this QPointer, which turns
    // null when the page is destroyed, and test it before they touch the page.
    QPointer<HomeViewController> weak(this);
    // Takes the action second, so that a row can leave out the looks it doesn't need, and hands it
    // to MenuItem last, where the constructor wants it.
    const auto entry = [](const QString& title, MenuItem::Action action, std::optional<QColor> color = std::nullopt,
                          std::optional<QColor> hover = std::nullopt, std::optional<QFont> font = std::nullopt,
                          std::optional<QIcon> image = std::nullopt, bool marquee = false,
                          QString prefix = QString()) {
        return MenuItem(title, QString(), color, hover, font, image, nullptr, true, marquee, prefix,
                        std::move(action));
    };
    // Wraps a row's work so that the menu closes first and the work follows. Rows that call
    // showJoinCompany, openCompanyPlatform, confirmQuitCompany or logout use a plain lambda,
    // because those methods close the menu themselves.
    const auto closing = [weak](auto then) {
        return [weak, then](const QUuid&) {
            if (!weak)
                return;
            weak->closeProfileMenu();
            then(*weak);
        };
    };
    const QString company = cache->companyName.value();

    auto subConfig = std::make_shared<SelSubMenuConfig>();
    subConfig->radius = 2;
    subConfig->presentXOffset = 0;
    subConfig->presentOffset = 0;
    subConfig->edgeInsets = QMarginsF(14, 2, 4, 2);
    subConfig->setContentWidth(200);
    subConfig->setMenuItemHeight(40);
    subConfig->shouldRememberSel = false;
    std::vector<MenuItem> companyItems;
    // Rows that only show information still close the menu when clicked.
    const auto justClose = closing([](HomeViewController&) {});
    // An empty company name means the user belongs to no company: the submenu then offers to join
    // or create one. Otherwise it lists the company's details and the way out of it.
    if (company.isEmpty()) {
        companyItems.push_back(entry(reactionText("profile_joinCompany"), [weak](const QUuid&) {
            if (weak)
                weak->showJoinCompany();
        }));
        companyItems.push_back(entry(reactionText("profile_createCompany"), [weak](const QUuid&) {
            if (weak)
                weak->openCompanyPlatform();
        }));
    } else {
        // The final true turns the marquee on, as nothing here limits the length of a company name
        // while the row's content width stays at 200.
        companyItems.push_back(entry(company, justClose, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true));
        companyItems.push_back(
            entry(reactionText("company_num_title") + QStringLiteral(": ") + cache->companyNumber, justClose));
        companyItems.push_back(
            entry(reactionText("company_admin") + QStringLiteral(": ") + cache->companyAdmin, justClose));
        companyItems.push_back(entry(
            reactionText("company_platform"),
            [weak](const QUuid&) {
                if (weak)
                    weak->openCompanyPlatform();
            },
            kProfileBlue));
        // Black is the row's normal colour and red its hover colour, so the red shows only under
        // the pointer.
        companyItems.push_back(entry(
            reactionText("company_exit"),
            [weak](const QUuid&) {
                if (weak)
                    weak->confirmQuitCompany();
            },
            QColor(Qt::black), kProfileRed));
    }
    auto companyMenu = std::make_shared<Menu>(std::nullopt, std::move(companyItems), std::nullopt, subConfig);

    QFont nameFont = home_look::medium(18);
    nameFont.setFamily(QStringLiteral("PingFangSC-Semibold"));
    nameFont.setWeight(QFont::DemiBold);
    // This string is used twice, as the start of the row's title and as the separate prefix
    // argument of entry. Keep both uses on the one variable so that they match.
    const QString prefix = reactionText("profile_company") + QStringLiteral(": ");
    const QString companyText = company.isEmpty() ? reactionText("no_company") : company;
    // Without a company the row shows a picture of dotView, rendered by grab() at this moment, in
    // place of the arrow.
    const QIcon companyImage = company.isEmpty()
                                   ? QIcon(dotView->grab())
                                   : QIcon(home_look::image(QStringLiteral("icon_arrow_right"), QSize(12, 12)));
    std::vector<MenuItem> items;
    items.push_back(entry(user->nickName.value_or(QString()), {}, std::nullopt, std::nullopt, nameFont));
    // Reading the number without a test relies on the early return above for a user who has none.
    items.push_back(entry(reactionText("number") + QStringLiteral(": ") + addBlank(*user->qpNum), {}));
    MenuItem companyEntry = entry(prefix + companyText + QStringLiteral(" "), {}, std::nullopt, std::nullopt,
                                  std::nullopt, companyImage, true, prefix);
    // The submenu must be set before push_back, which copies the item; a submenu set on
    // companyEntry afterwards would not reach the list.
    companyEntry.subMenu = companyMenu;
    items.push_back(companyEntry);
    // The window is read from the coordinator after toSetupPage has run, so a settings window
    // built by that call is the one watched. Watching it is what brings its close to windowClosed.
    items.push_back(entry(reactionText("setup_profile"), closing([](HomeViewController& page) {
                              page.coordinate()->toSetupPage(0);
                              page.watchWindow(page.coordinate()->setupWinVC.get());
                          })));
    items.push_back(entry(reactionText("profile_logout"), [weak](const QUuid&) {
        if (weak)
            weak->logout();
    }));
    return std::make_unique<Menu>(std::nullopt, std::move(items), std::nullopt, config);
}

// Does nothing when there is no menu or it is already closed, so callers needn't check first.
void HomeViewController::closeProfileMenu()
{
    if (profileMenu && profileMenu->isOpen())
        profileMenu->dismiss(true, false);
}

// Lets eventFilter see the window's Close event and pass it to windowClosed. Calling it again for
// the same window is harmless, since Qt moves an installed filter to the front and doesn't add it
// twice. A null window is ignored.
void HomeViewController::watchWindow(QWidget* window)
{
    if (window)
        window->installEventFilter(this);
}

// Keeps one join window and shows it again each time. windowClosed empties its content, so
// showNewPage has to run on every showing and not just after the window is made.
void HomeViewController::showJoinCompany()
{
    closeProfileMenu();
    const auto& services = coordinate()->services();
    if (!joinWinVC)
        joinWinVC = makeJoinCompanyWindow(*services);
    // The factory may give no window; the method then ends with only the menu closed.
    if (!joinWinVC)
        return;
    joinWinVC->showNewPage();
    watchWindow(joinWinVC.get());
    presentWindowCentred(joinWinVC.get(), coordinate()->services()->screenSize);
}

std::optional<QUrl> HomeViewController::companyConsoleUrl()
{
    return Settings::companyConsoleUrl();
}

void HomeViewController::openCompanyPlatform()
{
    closeProfileMenu();
    const auto url = companyConsoleUrl();
    // Without a configured address the click closes the menu and leaves a log line, and no page is
    // opened.
    if (!url) {
        logInfo(QStringLiteral("企业管理后台地址未配置"));
        return;
    }
    const auto& open = coordinate()->services()->openUrl;
    if (open)
        open(*url);
}

// Asks before the user leaves the company. The answer arrives later, when the page or its view
// model may be gone, so the callback tests both, and any answer but confirm changes nothing.
void HomeViewController::confirmQuitCompany()
{
    closeProfileMenu();
    AlertPresenter* alerts = coordinate()->services()->alerts;
    if (!alerts)
        return;
    QPointer<HomeViewController> weak(this);
    alerts->showTipsAlert(reactionText("quit_company"), QString(), reactionText("confirm"), reactionText("cancel"),
                          QString(), std::nullopt, std::nullopt, false, 3, 400, [weak](AlertClickType type) {
                              if (type == AlertClickType::confirm && weak && weak->viewModel_)
                                  weak->viewModel_->quitCompany();
                          });
}

// The order matters: the RTC client logs out first, then the cached user is forgotten, and the
// login page opens last, when the sign-out work has been asked for. A login page supplied by the
// services takes precedence over the coordinator's own.
void HomeViewController::logout()
{
    closeProfileMenu();
    HomeCoordinate* c = coordinate();
    const auto& services = c->services();
    services->rtc->logout();
    forgetSignedInUser(*services->cache);
    if (services->toLoginPage)
        services->toLoginPage();
    else
        c->toLoginPage();
}

// Runs from eventFilter before the closing window has handled its Close event. The join window is
// kept for reuse and only loses its content. The settings window is given up, whichever watched
// window is closing.
void HomeViewController::windowClosed(QWidget* window)
{
    if (joinWinVC && window == joinWinVC.get())
        joinWinVC->setContent(nullptr);
    // The next settings request builds a new settings window; a settings
    // window still open goes when it closes.
    if (HomeCoordinate* c = coordinate(); c && c->setupWinVC) {
        // After release() the coordinator no longer owns the window, so it has to delete itself.
        // WA_DeleteOnClose covers one that stays open when another window closes.
        QWidget* shell = c->setupWinVC.release();
        shell->setAttribute(Qt::WA_DeleteOnClose);
        // The closing window is still in the middle of its event, so it is deleted later and not
        // on the spot. A hidden one is deleted here too, as it may never get another close to
        // trigger its deletion.
        if (shell == window || !shell->isVisible())
            shell->deleteLater();
    }
}

// --- Observers ---------------------------------------------------------------

void HomeViewController::observeNotifications()
{
    // The handlers test this pointer when a notification arrives. Those for the end of a share, a
    // contact's projection and reachability need only a living page; the others also need it to
    // have a parent.
    QPointer<HomeViewController> weak(this);
    auto& center = rt::NotificationCenter::defaultCenter();
    // The centre delivers on the GUI thread; "in the tab bar" is a page with a parent.
    const auto inTabbar = [weak] { return weak && weak->parentWidget(); };
    center.observe(k_End_Share, this, [weak](const rt::Notification& n) {
        HOME_PROCESS(QStringLiteral("首页收到结束投屏通知"), "meeting");
        if (!weak || !weak->shareController_ || !weak->shareController_->hasShare())
            return;
        const QVariant reason = n.userInfo.value(QStringLiteral("shareEndReason"));
        // The type is tested before the text. A missing reason is an invalid QVariant, so it
        // counts as an ordinary end and the share is finished at once, without an alert.
        if (reason.typeId() != QMetaType::QString || reason.toString() != QLatin1String("windowClosed")) {
            weak->shareController_->didEndShare();
            return;
        }
        const auto& services = weak->coordinate()->services();
        if (!services->alerts)
            return;
        // When the shared window was closed, the share ends only after the user answers this
        // notice. The click type is ignored, so any answer ends it.
        services->alerts->showTipsAlert(reactionText("share_end_title"), reactionText("share_window_close"),
                                        reactionText("know_title"), QString(), QString(), std::nullopt,
                                        std::nullopt, true, 3, 400, [weak](AlertClickType) {
                                            if (weak && weak->shareController_)
                                                weak->shareController_->didEndShare();
                                        });
    });
    center.observe(k_Language_Change_Notify_Name, this, [weak, inTabbar](const auto&) {
        if (inTabbar())
            weak->setLocalizedTexts();
    });
    center.observe(k_Login_Notify_Name, this, [weak, inTabbar](const auto&) {
        HOME_PROCESS(QStringLiteral("首页收到登录成功通知"), "login");
        if (!inTabbar())
            return;
        logInfo(QStringLiteral("😢😢😢============== 登录成功通知后 重新加载token"));
        if (weak->viewModel_)
            weak->viewModel_->loadToken();
    });
    center.observe(k_Logout_Notify_Name, this, [weak, inTabbar](const auto&) {
        HOME_PROCESS(QStringLiteral("首页收到退出登录通知"), "login");
        if (!inTabbar())
            return;
        // A menu that doesn't exist is skipped like one that is closed.
        for (Menu* menu : {weak->profileMenu.get(), weak->bookMenu.get(), weak->quickMenu.get()})
            if (menu && menu->isOpen())
                menu->dismiss(true, false);
    });
    center.observe(k_Nickname_Change_Notify_Name, this, [weak, inTabbar](const auto&) {
        HOME_PROCESS(QStringLiteral("首页收到昵称变化通知"), "other");
        if (!inTabbar())
            return;
        const UserItemPtr user = weak->coordinate()->services()->cache->curUser;
        // With no cached user the name is cleared, and the rest of the page is left as it is.
        weak->lblName->setText(user ? user->nickName.value_or(QString()) : QString());
        if (user)
            weak->applyUser(user);
    });
    center.observe(k_Avatar_Change_Notify_Name, this, [weak, inTabbar](const rt::Notification& n) {
        HOME_PROCESS(QStringLiteral("首页收到头像变化通知"), "other");
        if (!inTabbar())
            return;
        // A picture sent with the notification is used directly. Without one, or with a null
        // image, the avatar is refreshed through the cached user instead.
        if (n.object.canConvert<QImage>() && !n.object.value<QImage>().isNull()) {
            // Round, as the avatar loaded at sign-in is.
            const QSize side = weak->btnHeader->size();
            const QImage scaled =
                n.object.value<QImage>().scaled(side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            weak->btnHeader->setPixmap(QPixmap::fromImage(roundImage(scaled, side)));
            return;
        }
        if (const UserItemPtr user = weak->coordinate()->services()->cache->curUser)
            weak->applyUser(user);
    });
    center.observe(k_Join_Meeting_Notify_Name, this, [weak, inTabbar](const auto&) {
        HOME_PROCESS(QStringLiteral("首页收到加入会议通知"), "meeting");
        // Goes through the button's own click, so a notification and a user's click take the same
        // path. The quick and book notifications below work likewise.
        if (inTabbar())
            weak->btnJoin->click();
    });
    center.observe(k_Quick_Meeting_Notify_Name, this, [weak, inTabbar](const auto&) {
        HOME_PROCESS(QStringLiteral("首页收到快速会议通知"), "meeting");
        if (inTabbar())
            weak->btnQuick->click();
    });
    center.observe(k_Book_Meeting_Notify_Name, this, [weak, inTabbar](const auto&) {
        if (inTabbar())
            weak->btnBook->click();
    });
    center.observe(k_Book_Meeting_Success_Notify_Name, this, [weak, inTabbar](const rt::Notification& n) {
        HOME_PROCESS(QStringLiteral("首页收到预约会议成功通知"), "other");
        if (!inTabbar())
            return;
        const QVariant bookId = n.userInfo.value(QStringLiteral("bookId"));
        // A notification without a text id is dropped whole, with no reload of the list.
        if (bookId.typeId() != QMetaType::QString)
            return;
        // The id is stored before the reload is asked for, so it is already in place when the list
        // comes back.
        weak->newBookId = bookId.toString();
        if (weak->viewModel_)
            weak->viewModel_->loadBookMeetingList(1, 50);
    });
    center.observe(k_Sync_Book_Changed_Notify_Name, this, [weak, inTabbar](const auto&) {
        HOME_PROCESS(QStringLiteral("首页收到同步会议预约通知"), "other");
        if (inTabbar() && weak->viewModel_)
            weak->viewModel_->loadBookMeetingList(1, 50);
    });
    center.observe(kShowAudioSetupNotifyName, this, [weak, inTabbar](const auto&) {
        if (!inTabbar())
            return;
        // Opens page 3, where the avatar menu opens page 0, and watches the window in the same way
        // so that its close reaches windowClosed.
        weak->coordinate()->toSetupPage(3);
        weak->watchWindow(weak->coordinate()->setupWinVC.get());
    });
    center.observe(k_Contact_ScreenShare_Notify_Name, this, [weak](const rt::Notification& n) {
        HOME_PROCESS(QStringLiteral("首页收到联系人投屏通知"), "meeting");
        if (weak)
            weak->contactScreenShare(n.object);
    });
    // The reachability service is optional; without it, nothing here calls reachabilityChanged.
    if (const auto& observe = coordinate()->services()->observeReachability)
        observe([weak](bool reachable) {
            if (weak)
                weak->reachabilityChanged(reachable);
        }).endWith(this);
}

// --- Reactions ---------------------------------------------------------------

void HomeViewController::updateNetTip()
{
    // A live session proves the service answers, default route or not
    // (a machine with only loopback, an offline LAN).
    const bool unavailable = routeReachable_ == false && !sessionLive_;
    // Height 0 hides the tip. With the route down and a session live the height is 0; if the
    // session then drops, sessionChanged runs this again and the tip appears.
    setNetTipHeight(unavailable ? netTipShownHeight : 0);
}

// The flag is stored before the update, because updateNetTip reads the fields and takes no
// arguments.
void HomeViewController::sessionChanged(bool live)
{
    sessionLive_ = live;
    updateNetTip();
}

// Losing the network only updates the tip. When it returns and a user is signed in, the page signs
// in again: it logs out a client that is still online, finds the password and calls relogin after
// a short wait. Without usable credentials it goes to the login page.
void HomeViewController::reachabilityChanged(bool reachable)
{
    routeReachable_ = reachable;
    updateNetTip();
    if (!reachable)
        return;
    const auto& services = coordinate()->services();
    AppDataCache* cache = services->cache;
    if (!cache->isLogin)
        return;
    // Both flags are set before logout() so that they are already in place if the logout reports
    // back during the call.
    cache->isRetry = true;
    cache->logout4Retry = true;
    if (services->rtc->presence() == RTCPresenceStatus::online)
        services->rtc->logout();
    const UserItemPtr user = cache->curUser;
    // The password held by the user record comes first; the saved one is looked up only when that
    // is missing or empty.
    std::optional<QString> password = user ? user->psw : std::nullopt;
    if (user && (!password || password->isEmpty()) && services->savedPassword)
        password = services->savedPassword(*user);
    if (!user || !user->qpNum || !password || password->isEmpty()) {
        if (services->toLoginPage)
            services->toLoginPage();
        else
            coordinate()->toLoginPage();
        return;
    }
    // The timer keeps copies of both values, so a change of the cached user during the wait
    // doesn't alter what is sent.
    const QString account = *user->qpNum;
    const QString secret = *password;
    QPointer<HomeViewController> weak(this);
    // Each report restarts the wait, so a flapping network leads to one sign-in: reports at 0, 200
    // and 400 ms give a single relogin at about 900 ms.
    reloginTimer_.cancel();
    reloginTimer_ = rt::after(rt::Millis(500), this, [weak, account, secret] {
        if (weak && weak->coordinate()->services()->relogin)
            weak->coordinate()->services()->relogin(account, secret);
    });
}

// Checks the complete notice, then takes one of two ways: a number containing "|1" opens the
// window picker for a share from this desktop, and any other number joins a screen-only meeting.
void HomeViewController::contactScreenShare(const QVariant& object)
{
    const QVariantMap notice = object.toMap();
    if (object.typeId() != QMetaType::QVariantMap || notice.isEmpty())
        return;
    // A missing key gives an invalid QVariant, so this one test covers both an absent and a
    // mistyped field. isFlag relies on the same.
    const auto isText = [&](const char* key) {
        return notice.value(QString::fromLatin1(key)).typeId() == QMetaType::QString;
    };
    const auto isFlag = [&](const char* key) {
        return notice.value(QString::fromLatin1(key)).typeId() == QMetaType::Bool;
    };
    const QVariant kind = notice.value(QStringLiteral("type"));
    bool kindOk = false;
    const int kindValue = kind.toInt(&kindOk);
    // toInt() also converts text and booleans, so its success isn't enough: a type sent as the
    // text "1" converts well but is refused here.
    const bool kindIsNumber = kind.typeId() == QMetaType::Int || kind.typeId() == QMetaType::LongLong ||
                              kind.typeId() == QMetaType::UInt;
    // One bad field drops the notice before any state has changed. The limits 0 and 1 also guard
    // the cast to ShareJoinType below.
    if (!isText("oriNumber") || !isText("number") || !kindIsNumber || !kindOk || kindValue < 0 || kindValue > 1 ||
        !isFlag("isCloseMic") || !isFlag("isCloseVideo") || !isFlag("isRecvAudio"))
        return;
    isContactScreenShare = true;
    const QString oriNumber = notice.value(QStringLiteral("oriNumber")).toString();
    const QString number = notice.value(QStringLiteral("number")).toString();
    if (shareController_) {
        shareController_->oriNumber = oriNumber;
        shareController_->number = number;
        shareController_->type = ShareJoinType(kindValue);
    }
    const auto& services = coordinate()->services();
    // Multi-share is switched off for every accepted notice and on again only in the "|1" branch,
    // so the setting of an earlier share doesn't carry over into a screen-only meeting.
    if (services->setMultiShare)
        services->setMultiShare(false);
    if (number.contains(QStringLiteral("|1"))) {
        // Keeps the part before the first bar: "12345|1" gives the target "12345".
        const QString target = number.section(QLatin1Char('|'), 0, 0);
        if (services->setMultiShare)
            services->setMultiShare(true);
        QPointer<HomeViewController> weak(this);
        toShareScreenWindowList(shareController_ ? shareController_->shareWinVM : nullptr,
                                [weak, target](const ShareWindowViewModelPtr& vm, bool shareVoice, bool fluency) {
                                    // The user may take any time to pick a window, so the page and
                                    // its share controller are tested again when the choice
                                    // arrives.
                                    if (!weak || !weak->shareController_)
                                        return;
                                    const auto& share = weak->coordinate()->services()->share;
                                    if (share && share->desktop)
                                        share->desktop->clearFullscreenDic();
                                    weak->shareController_->showShareWindow(target, vm, shareVoice, fluency, true,
                                                                            true, false);
                                });
        return;
    }
    HOME_PROCESS(QStringLiteral("无线投屏进入仅投屏模式"), "share");
    const QVariant inviteMain = notice.value(QStringLiteral("inviteMain"));
    // An absent or non-boolean inviteMain counts as false and doesn't reject the notice, unlike
    // the fields checked above. The original number goes along as the main number.
    toScreenOnlyMeeting(number, inviteMain.typeId() == QMetaType::Bool && inviteMain.toBool(), oriNumber);
}

// --- The share from home ---------------------------------------------------------

void HomeViewController::toShareScreenWindowList(const ShareWindowViewModelPtr& current, PickCallback chosen)
{
    // Without a coordinator no list is shown and the callback is discarded uncalled.
    if (HomeCoordinate* c = coordinate())
        c->toShareScreenWindowList(current, std::move(chosen));
}

void HomeViewController::hideShareWindow()
{
    if (HomeCoordinate* c = coordinate())
        c->hideShareWindow();
}

// Joins the room by its number with camera and microphone closed, marked as a wireless,
// screen-only join. For a contact's notice, roomId is its number and mainNumber its oriNumber.
void HomeViewController::toScreenOnlyMeeting(const QString& roomId, bool inviteMain, const QString& mainNumber)
{
    HomeCoordinate* c = coordinate();
    if (!c)
        return;
    MeetingPageRequest r;
    r.callType = CallType::join_room;
    r.roomId = roomId;
    r.pwd = QString();
    r.isCloseVideo = true;
    r.isCloseMic = true;
    r.fromJoin = true;
    r.isScreenOnly = true;
    r.isWirelessScreenJoin = true;
    r.inviteMain = inviteMain;
    r.mainNumber = mainNumber;
    c->toMeetingPage(r);
}

// Moves the page's event filter from the old border window to the new one; null just stops the
// watching. Removal has to come first: if the same window is passed again, the opposite order
// would leave it without a filter.
void HomeViewController::setBorderWindow(QWidget* window)
{
    if (borderWindow)
        borderWindow->removeEventFilter(this);
    borderWindow = window;
    if (window)
        window->installEventFilter(this);
}

// Called from eventFilter for each move or resize of the border window. Every call restarts the
// timer, so moves at 0, 100 and 200 ms give one fit at about 500 ms.
void HomeViewController::borderWindowChanged()
{
    updateCanvasSize = true;
    // The fit waits for the end of the drag: 0.3 s after the last move or resize.
    QPointer<HomeViewController> weak(this);
    fitTimer_.cancel();
    fitTimer_ = rt::after(rt::Millis(300), this, [weak] {
        if (weak)
            weak->fitWhiteboardToBorder();
    });
}

// Fits the whiteboard inside the border window, but only if a move or resize is pending. Clearing
// the flag makes a further call do nothing until the border changes again.
void HomeViewController::fitWhiteboardToBorder()
{
    if (!updateCanvasSize || !borderWindow)
        return;
    const QRect frame = borderWindow->frameGeometry();
    updateCanvasSize = false;
    // Leaves 3 pixels free on each side, hence 6 off the width and height: a frame at (100, 50) of
    // 800 by 600 gives (103, 53) and 794 by 594.
    const QRectF inset(frame.x() + 3, frame.y() + 3, frame.width() - 6, frame.height() - 6);
    updateWindowFrame(inset.x(), inset.y(), inset.width(), inset.height());
    HOME_PROCESS(QStringLiteral("首页监听leftMouseUp 更新白板frame:") +
                     QStringLiteral("{{%1, %2}, {%3, %4}}")
                         .arg(inset.x())
                         .arg(inset.y())
                         .arg(inset.width())
                         .arg(inset.height()),
                 "meeting");
}

// Moves the overlay at once but reports its size only 100 ms later, so that a run of changes sends
// just the last one. Needs both the whiteboard window and a share controller.
void HomeViewController::updateWindowFrame(qreal x, qreal y, qreal width, qreal height)
{
    if (!whiteboardWindow || !shareController_)
        return;
    // The overlay keeps a fixed size: the new one replaces the old bounds.
    const QRect frame = QRectF(x, y, width, height).toRect();
    // setFixedSize pins the minimum and maximum, and setGeometry is bound by them. Without lifting
    // the old limits first, the overlay would move but keep its former size.
    whiteboardWindow->setMinimumSize(0, 0);
    whiteboardWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    whiteboardWindow->setGeometry(frame);
    // Raises a negative size to zero: a border 4 pixels wide gives an inner width of 4 - 6 = -2,
    // which becomes 0.
    whiteboardWindow->setFixedSize(frame.size().expandedTo(QSize(0, 0)));
    whiteboardWindow->update();
    // Each call takes a new number, and a delayed send goes ahead only if its number is still the
    // latest. If call 6 follows call 5 within 100 ms, the callback of 5 finds 6 and does nothing.
    const int token = ++shareController_->pendingWhiteboardResizeToken;
    QPointer<HomeViewController> weak(this);
    rt::after(rt::Millis(100), this, [weak, token, width, height] {
        if (weak && weak->shareController_ && weak->shareController_->pendingWhiteboardResizeToken == token)
            weak->sendWhiteboardSize(width, height);
    });
}

// Sends the size as a WindowResized message unless it is empty or the same as the last one
// recorded. The share controller must exist, since it is used here without a test;
// updateWindowFrame checks it before calling.
void HomeViewController::sendWhiteboardSize(qreal width, qreal height)
{
    const QSize size(int(std::lround(width)), int(std::lround(height)));
    // A reference, so the assignment below updates the controller's own record, which the next
    // call compares against.
    QSize& last = shareController_->lastSentWhiteboardResizeSize;
    if (size.width() <= 0 || size.height() <= 0 || size == last)
        return;
    last = size;
    // QJsonObject keeps its keys sorted, so 794 by 594 is sent as {"height":594,"width":794}.
    const QByteArray text =
        QJsonDocument(QJsonObject{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}})
            .toJson(QJsonDocument::Compact);
    // The service's sender takes precedence; the annotation object is used only when no such
    // sender is set.
    if (const auto& send = coordinate()->services()->sendWhiteboardMessage)
        send(QStringLiteral("WindowResized"), QString::fromUtf8(text));
    else if (annotation_)
        annotation_->sendMessage(QStringLiteral("WindowResized"), QString::fromUtf8(text));
}

// Receives the events of the avatar button, the border window and the windows given to
// watchWindow. Only the avatar's left-button release is consumed; the rest goes on to its receiver
// unless the base class decides otherwise.
bool HomeViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == btnHeader && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        didTapHeaderAvatar();
        return true;
    }
    // Returning false lets the border window handle its own move or resize. Its Close event isn't
    // caught here and goes on to the test below.
    if (borderWindow && watched == borderWindow.data() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        borderWindowChanged();
        return false;
    }
    // The widget test must come before the cast. Child widgets are left out, and so is the page's
    // own top-level window, whose closing is not a matter for windowClosed.
    if (event->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
        watched != window())
        windowClosed(static_cast<QWidget*>(watched));
    return QWidget::eventFilter(watched, event);
}
