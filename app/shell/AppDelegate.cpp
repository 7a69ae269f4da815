/*
 * Handles what concerns the process as a whole: the tray menu, the main window's actions and close
 * button, links passed as arguments, and the ways to end. The meeting entries of the menu only log
 * and post a notification for others to act on. Links are first parsed into LinkActions by static
 * functions and then run on the main thread. Quitting, a signal and a lost display all lead to
 * terminate(), which cleans up once. setup() expects the main window to exist, since it hooks into
 * it.
 */
#include "shell/AppDelegate.h"

#include "base/CallUi.h"
#include "base/ProjectionModule.h"
#include "core/Log.h"
#include "core/LogTypes.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "shell/Application.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTextStream>
#include <QUrlQuery>

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace {

// Not owned: the newest delegate sets it, and a destructor clears it only if it still points to
// its own object.
AppDelegate* sharedDelegate = nullptr;

// Fully transparent, so entries without a picture keep their text in line with those that have
// one.
QIcon emptyMenuIcon()
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

// show() alone leaves a minimized window minimized, hence showNormal() first. Raising changes the
// stacking and activating asks for the focus, so both are needed.
void bringForward(QWidget* window)
{
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

AppDelegate::AppDelegate(Application& app, std::shared_ptr<ProjectionModule> projection, QObject* parent)
    : QObject(parent), app_(app), projection_(std::move(projection))
{
    sharedDelegate = this;
    // A replaceable callable: the ways out below call it by this name at the moment they need it,
    // so a later replacement takes effect everywhere.
    quit = [] { QCoreApplication::quit(); };
    statusItem_ = new QSystemTrayIcon(this);
    // The hook holds a plain `this`, which is why the destructor has to replace it with an empty
    // one.
    Application::setMeetingMenuHook([this](bool enabled) { setMeetingMenuEnabled(enabled); });
}

AppDelegate::~AppDelegate()
{
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowWas_);
    Application::setMeetingMenuHook({});
    // The menu has no parent, so it is deleted here by hand.
    delete statusMenu_.data();
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
}

AppDelegate* AppDelegate::shared() { return sharedDelegate; }

void AppDelegate::setup()
{
    // The main window's close button comes here.
    if (QWidget* window = app_.mainWindow())
        window->installEventFilter(this);
    // While the home window is hidden for a share or a call, the windows left
    // may be tool windows only: Qt would end the process when a picker closes.
    quitOnLastWindowWas_ = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The unique connection keeps a repeated setup() from connecting a second time.
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &AppDelegate::lastWindowClosed, Qt::UniqueConnection);
    if (projection_) {
        QPointer<AppDelegate> self(this);
        projection_->init([self](const QString&) {
            // Nothing to do here: the share screens act on their own messages.
        });
    }
    // The application menu's four items become actions of the main window.
    if (windowActions_.isEmpty()) {
        // Filled once only: a repeated setup() would otherwise put the same four actions on the
        // window again.
        QWidget* window = app_.mainWindow();
        auto add = [&](std::function<void()> fn) {
            // Belongs to the main window if there is one, otherwise to this delegate. The slot's
            // context is the delegate in both cases.
            auto* action = new QAction(window ? static_cast<QObject*>(window) : this);
            connect(action, &QAction::triggered, this, std::move(fn));
            if (window)
                window->addAction(action);
            windowActions_.append(action);
        };
        add([this] {
            if (QWidget* w = app_.mainWindow())
                w->hide();
        });
        // Stays in the list although it does nothing, because localizeWindowActions() finds each
        // text by its position.
        add([] {}); // no other application to hide here
        windowActions_.last()->setEnabled(false);
        add([this] { bringWindowForward(); });
        add([this] { quit(); });
    }
    localizeWindowActions();
    // Texts are plain strings once set, so a language change has to set them again.
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [this](const rt::Notification&) { localizeMenus(); });
    buildStatusMenu();
    statusItem_->setIcon(QIcon(QStringLiteral(":/shell/images/sidebar_icon.svg")));
    statusItem_->setToolTip(QStringLiteral("ZuvanorTouch"));
    if (QSystemTrayIcon::isSystemTrayAvailable())
        statusItem_->show();
    // Catches a quit that began elsewhere too, not only those started by this class.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::terminate, Qt::UniqueConnection);
}

void AppDelegate::localizeWindowActions()
{
    // The order has to match the order in which setup() adds the actions.
    static const char* const keys[] = {"hide_zuvanor", "hide_other", "show_all", "quit_zuvanor"};
    for (int i = 0; i < windowActions_.size() && i < 4; ++i)
        windowActions_[i]->setText(l10n::text(QString::fromLatin1(keys[i])));
}

// Builds a complete new menu and swaps it in, so a language change needs no separate way to update
// the old one.
void AppDelegate::buildStatusMenu()
{
    auto* menu = new QMenu;
    menu->setMinimumWidth(statusMenuMinimumWidth);
    menu->setToolTipsVisible(false);
    struct Row {
        int tag;
        const char* key;
        const char* icon;
        void (AppDelegate::*action)();
    };
    // A row without a key becomes a separator. The tag is stored in the action, where
    // setMeetingMenuEnabled() finds it again.
    const Row rows[] = {
        {joinMeetingTag, "join_meeting", "icon_menu_join", &AppDelegate::joinMeeting},
        {quickMeetingTag, "start_meeting", "icon_menu_quick", &AppDelegate::quickMeeting},
        {bookMeetingTag, "book_meeting", "icon_menu_book", &AppDelegate::bookMeeting},
        {0, nullptr, nullptr, nullptr},
        {openTag, "open_zuvanor", nullptr, &AppDelegate::openZuvanor},
        {closeTag, "close_zuvanor", nullptr, &AppDelegate::exitZuvanor},
    };
    for (const Row& row : rows) {
        if (!row.key) {
            menu->addSeparator();
            continue;
        }
        const QIcon icon = row.icon ? QIcon(QStringLiteral(":/shell/images/%1.svg").arg(QLatin1String(row.icon)))
                                    : emptyMenuIcon();
        QAction* action = menu->addAction(icon, l10n::text(QString::fromLatin1(row.key)));
        action->setData(row.tag);
        action->setShortcut({});
        // Relies on the tags' order: the meeting entries must not exceed `bookMeetingTag`, and the
        // other entries must lie above it. A rebuilt menu takes over the remembered state here.
        if (row.tag <= bookMeetingTag)
            action->setEnabled(meetingMenuEnabled_);
        connect(action, &QAction::triggered, this, row.action);
    }
    // The tray gets the new menu before the old one goes. Deleting it later, from the event loop,
    // allows a rebuild while one of the old menu's own signals is still being handled.
    QMenu* old = statusMenu_;
    statusMenu_ = menu;
    statusItem_->setContextMenu(menu);
    if (old)
        old->deleteLater();
}

void AppDelegate::localizeMenus()
{
    // The rebuilt menu keeps the meeting entries' state.
    buildStatusMenu();
    localizeWindowActions();
}

void AppDelegate::setMeetingMenuEnabled(bool enabled)
{
    // Remembered even when there is no menu yet; buildStatusMenu() applies it then.
    meetingMenuEnabled_ = enabled;
    if (!statusMenu_)
        return;
    for (QAction* action : statusMenu_->actions()) {
        const int tag = action->data().toInt();
        if (tag == joinMeetingTag || tag == quickMeetingTag || tag == bookMeetingTag)
            action->setEnabled(enabled);
    }
}

// The click is only announced; whoever observes the notification opens the page. Quick and booked
// meetings work the same way.
void AppDelegate::joinMeeting()
{
    logProcess(QStringLiteral("菜单栏图标-点击加入会议"), LogProcessType::menuBar);
    rt::NotificationCenter::defaultCenter().post(k_Join_Meeting_Notify_Name);
}

void AppDelegate::quickMeeting()
{
    logProcess(QStringLiteral("菜单栏图标-点击快速会议"), LogProcessType::menuBar);
    rt::NotificationCenter::defaultCenter().post(k_Quick_Meeting_Notify_Name);
}

void AppDelegate::bookMeeting()
{
    logProcess(QStringLiteral("菜单栏图标-点击预约会议"), LogProcessType::menuBar);
    rt::NotificationCenter::defaultCenter().post(k_Book_Meeting_Notify_Name);
}

void AppDelegate::openZuvanor()
{
    logProcess(app_.isConWinVCShow() ? QStringLiteral("菜单栏图标-点击打开Zuvanor - 正在会议中")
                                     : QStringLiteral("菜单栏图标-点击打开Zuvanor - 正常打开"),
               LogProcessType::menuBar);
    bringWindowForward();
}

void AppDelegate::exitZuvanor()
{
    logProcess(QStringLiteral("菜单栏图标-点击关闭进程"), LogProcessType::menuBar);
    // Posted before quitting, so observers can wind up while the event loop still runs.
    rt::NotificationCenter::defaultCenter().post(k_App_Terminal_Notify_Name);
    quit();
}

// Tells whether a window was really brought forward. During a call with its own window the main
// window is left alone: a call window without content, or a running share, gives false and changes
// nothing.
bool AppDelegate::bringWindowForward()
{
    const auto& callUi = app_.services().callUi;
    if (app_.isConWinVCShow() && callUi && callUi->conferenceWindow()) {
        if (callUi->conferenceContent() == CallUi::ConferenceContent::none)
            return false;
        // The shared content stays in front.
        if (callUi->conferenceShareRunning())
            return false;
        bringForward(callUi->conferenceWindow());
        return true;
    }
    QWidget* window = app_.mainWindow();
    if (!window)
        return false;
    bringForward(window);
    return true;
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // The close button has two outcomes. If the setting keeps the application running, the window
    // is only hidden and the event stops here; otherwise the end is announced and the window
    // closes normally.
    if (event->type() == QEvent::Close && watched == app_.mainWindow()) {
        if (Settings::windowNotClose()) {
            static_cast<QWidget*>(watched)->hide();
            event->ignore();
            // True keeps the event from reaching the window, which would otherwise handle the
            // close itself.
            return true;
        }
        rt::NotificationCenter::defaultCenter().post(k_App_Terminal_Notify_Name);
        // The window closes; the process ends with the last ordinary window
        // (at once when this is it).
        closedToQuit_ = true;
        return false;
    }
    return QObject::eventFilter(watched, event);
}

// Qt also sends this signal when some other window closes while the main one is hidden. The flag,
// set only when the main window really closes, tells the two apart.
void AppDelegate::lastWindowClosed()
{
    if (closedToQuit_)
        quit();
}

// Reached through aboutToQuit and directly from endWithoutDisplay(), so the flag makes a second
// call do nothing. The log-out notice goes first, while the services still work, and the flush
// comes last so that it takes in everything logged on the way.
void AppDelegate::terminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    rt::NotificationCenter::defaultCenter().post(k_Logout_Notify_Name);
    if (projection_)
        projection_->uninit();
    // Captures and media connections end while everything they hand frames
    // to is still there.
    if (const auto& rtc = app_.services().rtc)
        rtc->shutdownMedia();
    // The sound bridge unloads its devices on the way out.
    if (const auto& stopHelpers = app_.services().stopHelperPrograms)
        stopHelpers();
    logAction(QStringLiteral("applicationWillTerminate"), LogEventType::leave);
    // The event log writes each record through; the plain log buffers.
    Log::flush();
}

// The first signal ends the meeting, logs out and quits after a delay. A second one during that
// delay quits at once.
void AppDelegate::endOnSignal(int signal)
{
    if (endingOnSignal_) {
        quit();
        return;
    }
    endingOnSignal_ = true;
    logAction(QStringLiteral("收到结束信号 %1").arg(signal), LogEventType::leave);
    // The meeting sends its leave and the call its hang-up on the terminal
    // notification, before it returns; the log-out follows them at once.
    rt::NotificationCenter::defaultCenter().post(k_App_Terminal_Notify_Name);
    app_.logout();
    // A timer and not a sleep, so the event loop keeps running and can finish what the leave and
    // log-out have started.
    QTimer::singleShot(signalQuitDelayMs, this, [this] { quit(); });
}

// Does not count on the event loop: it waits by blocking the thread and calls terminate() itself,
// without quit().
void AppDelegate::endWithoutDisplay()
{
    logWarning(QStringLiteral("The display connection broke: the application ends"));
    // Sets the flag and reads its old value in one step. If a signal has already begun the ending,
    // the notification, log-out and wait are not repeated.
    if (!std::exchange(endingOnSignal_, true)) {
        rt::NotificationCenter::defaultCenter().post(k_App_Terminal_Notify_Name);
        app_.logout();
        std::this_thread::sleep_for(std::chrono::milliseconds(signalQuitDelayMs));
    }
    terminate();
}

// Without arguments it only brings the window forward. Web links are handled one by one as they
// come, while links of our own scheme are gathered and passed on together. An argument with
// another scheme or none, such as an option, is skipped.
void AppDelegate::handleArguments(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        bringWindowForward();
        return;
    }
    QList<QUrl> schemeUrls;
    for (const QString& argument : arguments) {
        // Strict mode rejects a malformed address, where the default mode would try to repair it.
        const QUrl url(argument, QUrl::StrictMode);
        if (!url.isValid())
            continue;
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
            handleUniversalLink(url);
        else if (scheme == QLatin1String(urlScheme))
            schemeUrls.append(url);
    }
    if (!schemeUrls.isEmpty())
        handleSchemeURL(schemeUrls);
}

// Spaces do not count, so "123 456 789" passes as nine digits, while an empty text or 19 digits
// fails. Only the local copy is stripped; callers keep the number as written.
bool AppDelegate::isLinkMeetingNumber(const QString& number)
{
    QString digits = number;
    digits.remove(QLatin1Char(' '));
    if (digits.isEmpty() || digits.size() > 18)
        return false;
    // Compares with '0' and '9' directly, since QChar::isDigit() would also accept the digits of
    // other scripts.
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// A join is passed on without a sign-in check here; the way to the home page needs a current user.
void AppDelegate::runLinkAction(const LinkAction& action)
{
    if (action.kind == LinkAction::Kind::join) {
        app_.joinMeetingFromLink(action.number, action.pwd);
        return;
    }
    // Nobody signed in: the sign-in page stays.
    if (!AppDataCache::shared().curUser) {
        logInfo(QStringLiteral("外部链接 viewmeetinglist：未登录，已忽略"));
        return;
    }
    app_.toHomePage();
}

std::vector<AppDelegate::LinkAction> AppDelegate::universalLinkActions(const QUrl& url, QStringList* unmatched)
{
    std::vector<LinkAction> actions;
    // Split while encoded, so an encoded "/" stays inside its component, then
    // decode each component.
    QStringList components = url.toString(QUrl::FullyEncoded).split(QLatin1Char('/'));
    // The scheme, the empty part between the slashes and the host already make three, so fewer
    // means there is no "//host" part.
    if (components.size() < 3)
        return actions;
    for (QString& component : components)
        component = QUrl::fromPercentEncoding(component.toUtf8());
    bool joinSeen = false;
    for (int i = 0; i < components.size(); ++i) {
        const QString& component = components[i];
        if (component == QLatin1String("joinMeeting")) {
            // Only the first occurrence counts, even if its number turns out unusable. A later
            // component with the same text, a password for instance, starts no second join.
            if (joinSeen)
                continue;
            joinSeen = true;
            // A missing part becomes an empty string: an empty number then fails the check below,
            // while an empty password is passed on.
            const QString number = i + 1 < components.size() ? components[i + 1] : QString();
            const QString pwd = i + 2 < components.size() ? components[i + 2] : QString();
            if (isLinkMeetingNumber(number))
                actions.push_back({LinkAction::Kind::join, number, pwd});
        } else if (component == QLatin1String("viewMeetingList")) {
            actions.push_back({LinkAction::Kind::home, {}, {}});
        } else if (unmatched) {
            unmatched->append(component);
        }
    }
    return actions;
}

// Here the host is the command, and number and password come from the query:
// "joinmeeting?number=123&pwd=ab" after the scheme gives a join with 123 and "ab". The query mark
// is required for both commands, so "viewmeetinglist" without one gives none.
std::optional<AppDelegate::LinkAction> AppDelegate::schemeLinkAction(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.hasQuery())
        return std::nullopt;
    // Hosts do not distinguish case, so the command is compared in lower case, unlike the path
    // words of a web link.
    const QString host = url.host().toLower();
    if (host == QLatin1String("joinmeeting")) {
        QString number;
        QString pwd;
        // If a name is repeated, its last value wins. Values arrive decoded, so "%20" in a number
        // is a space and does not count as a digit.
        for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (name == QLatin1String("number"))
                number = value;
            else if (name == QLatin1String("pwd"))
                pwd = value;
        }
        if (!isLinkMeetingNumber(number))
            return std::nullopt;
        return LinkAction{LinkAction::Kind::join, number, pwd};
    }
    if (host == QLatin1String("viewmeetinglist"))
        return LinkAction{LinkAction::Kind::home, {}, {}};
    return std::nullopt;
}

// True means the link had the right form, even if no action came out of it; false means it was
// invalid or too short.
bool AppDelegate::handleUniversalLink(const QUrl& url)
{
    if (!url.isValid())
        return false;
    Log::console(QStringLiteral("Received Universal Link: ") + url.toString(QUrl::FullyEncoded));
    // The same test as in universalLinkActions(), repeated because its empty result does not tell
    // a link that is too short from one without a command.
    if (url.toString(QUrl::FullyEncoded).split(QLatin1Char('/')).size() < 3)
        return false;
    QStringList unmatched;
    const auto actions = universalLinkActions(url, &unmatched);
    for (const QString& component : unmatched)
        logInfo(QStringLiteral("当前没有匹配上 -> ") + component);
    for (const LinkAction& action : actions) {
        QPointer<AppDelegate> self(this);
        // The action may run after this call has returned, so it checks through the QPointer that
        // the delegate still exists and carries its own copy of the action.
        Tools::runOnMain([self, action] {
            if (self)
                self->runLinkAction(action);
        });
    }
    return true;
}

void AppDelegate::handleSchemeURL(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    // Only the first link is acted on, so several links opened at once cannot start several joins.
    const QUrl& url = urls.first();
    logProcess(QStringLiteral("外部链接调整") + url.toString(QUrl::FullyEncoded), LogProcessType::link);
    const auto action = schemeLinkAction(url);
    // Parsed before anything is handed to the main thread, so an unusable link ends here without
    // effect.
    if (!action)
        return;
    QPointer<AppDelegate> self(this);
    Tools::runOnMain([self, action = *action] {
        if (self)
            self->runLinkAction(action);
    });
}
