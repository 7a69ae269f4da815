#pragma once

// The shell around the Application: the tray icon and its menu, the main
// window's close button and actions, application links (scheme and https
// links, from the command line or a later launch) and the termination
// sequence. Main thread.

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Application;
class ProjectionModule;
class QAction;
class QSystemTrayIcon;

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // The scheme of application links ("<scheme>://joinmeeting?number=..").
    static constexpr auto urlScheme = "zuvanor";
    static constexpr int statusMenuMinimumWidth = 180;
    enum Tag { joinMeetingTag = 100, quickMeetingTag = 101, bookMeetingTag = 102, openTag = 103, closeTag = 104 };

    AppDelegate(Application& app, std::shared_ptr<ProjectionModule> projection, QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate* shared();

    // After the application's start: window hooks, projection module, the
    // window actions' titles, the status menu and the tray icon. From here on
    // the process ends only when the user quits (the quit actions, closing
    // the main window while closing is set to quit) or on a signal: a share,
    // call or projection keeps it alive with only its tool windows (share
    // bar, control mark) left on screen, and closing a picker or a menu then
    // ends nothing.
    void setup();
    // The termination sequence (on the application's aboutToQuit): log-out
    // notice, projection, every capture and media connection, the helper
    // programs this run started; flushes both logs last.
    void terminate();
    // SIGTERM or SIGINT: leaves the meeting or hangs up, logs out and quits
    // once the signalling thread had time to send that; a second signal
    // quits at once.
    void endOnSignal(int signal);
    // When the process ends after the log-out: the signalling thread sends
    // the leave and the log-out meanwhile.
    static constexpr int signalQuitDelayMs = 1200;
    // The display went away, so the event loop cannot run again: what a
    // signal does (unless one is under way), with this thread waiting while
    // the signalling thread sends, then the termination sequence.
    void endWithoutDisplay();

    // Shows the meeting window or the main window; false when none is shown
    // (a share from the meeting or call runs, or there is no window).
    bool bringWindowForward();

    // Arguments of this or a later launch: links are handled, no argument
    // brings the window forward.
    void handleArguments(const QStringList& arguments);
    // An https link: true when it had enough components to be looked at.
    bool handleUniversalLink(const QUrl& url);
    void handleSchemeURL(const QList<QUrl>& urls);

    // A meeting number a link may carry: 1 to 18 digits once spaces are gone.
    static bool isLinkMeetingNumber(const QString& number);

    // What a link asks for.
    struct LinkAction {
        enum class Kind { join, home };
        Kind kind = Kind::join;
        QString number;
        QString pwd;
        bool operator==(const LinkAction&) const = default;
    };
    // An https link's actions in path order: the component after
    // "joinMeeting" is the number and the next one the password (or ""),
    // taken once; "viewMeetingList" shows the home page. A join with an
    // unusable number is dropped. `unmatched` receives the other components.
    static std::vector<LinkAction> universalLinkActions(const QUrl& url, QStringList* unmatched = nullptr);
    // A scheme link's action: host "joinmeeting" (any case) with the query
    // items "number" and "pwd" (the last of each wins), or "viewmeetinglist";
    // both need a query part.
    static std::optional<LinkAction> schemeLinkAction(const QUrl& url);

    // Status-menu actions.
    void joinMeeting();
    void quickMeeting();
    void bookMeeting();
    void openZuvanor();
    void exitZuvanor();

    QMenu* statusMenu() const { return statusMenu_; }
    QSystemTrayIcon* statusItem() const { return statusItem_; }
    // Hide, hide others, show all, quit: the main window's actions.
    const QList<QAction*>& windowActions() const { return windowActions_; }
    void setMeetingMenuEnabled(bool enabled);

    // Ends the process (tests replace it).
    std::function<void()> quit;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildStatusMenu();
    void localizeMenus();
    void localizeWindowActions();
    void runLinkAction(const LinkAction& action);
    void lastWindowClosed();

    Application& app_;
    std::shared_ptr<ProjectionModule> projection_;
    QSystemTrayIcon* statusItem_ = nullptr;
    QPointer<QMenu> statusMenu_;
    QList<QAction*> windowActions_;
    bool meetingMenuEnabled_ = true;
    bool terminated_ = false;
    bool endingOnSignal_ = false;
    // The main window was closed to quit: the process ends once no ordinary
    // window is left open.
    bool closedToQuit_ = false;
    bool quitOnLastWindowWas_ = true;
};
