#pragma once

// The one meeting window of the process: a 30-px title strip (title,
// share-scale button and menu, logo, clock) over a content slot that holds
// the meeting page or the direct-call page, and the clean-up back to idle.

#include "meeting_window/ConferencePages.h"
#include "runtime/Disposable.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "media/RoomCodes.h"
#include "runtime/Clock.h"

namespace rt {
class SerialQueue;
}

class AlertPresenter;
class DBProvider;
class FlatButton;
class Menu;
class QLabel;
class QStackedWidget;
class RtcClientPort;
class ScreenInfo;

class ConferenceWindowController : public QWidget {
    Q_OBJECT
public:
    // Names of the window notifications this window re-posts.
    static const QString windowDidResizeNotification;
    static const QString windowDidMoveNotification;
    static const QString windowWillCloseNotification;
    // Posted 250 ms after the last resize (the end of a live resize).
    static const QString windowDidEndLiveResizeNotification;

    explicit ConferenceWindowController(RtcClientPort& rtc, QWidget* parent = nullptr);
    ~ConferenceWindowController() override;

    // Bound by the application: several projections share the meeting, and
    // the room command "leave".
    std::function<bool()> isMultiShare;
    std::function<void()> sendRoomLeave;
    // The direct-call dial command of the real-time facade.
    std::function<void(const RTCP2PDialCommandType&)> sendP2PDialCommand;
    // Alerts and screens: the application's when not set.
    AlertPresenter* alerts = nullptr;
    const ScreenInfo* screens = nullptr;
    // The call records of failed joins: the shared database when not set.
    DBProvider* records = nullptr;
    // The name sent with a join: the data cache's when not set.
    std::function<QString()> effectiveNickName;
    // Clears the process-wide "opened from the contact list" flag on a joined meeting.
    std::function<void()> clearContactJoin;

    CallType callType = CallType::create_room;
    bool banVideo = false;
    bool banMic = false;
    bool isStopRecvAudio = false;
    bool isScreenOnly = false;
    bool isWirelessScreenJoin = false;
    QString roomNum;
    QString roomPwd;
    bool isFromJoin = false;
    bool isP2PToRoom = false;
    bool inviteMain = false;
    QString mainNumber;
    std::optional<ContactItem> contactItem;
    bool remoteBanVideo = true;
    bool remoteBanMic = true;
    bool isRejoin = false;
    int connectExpire = 30;
    rt::TimerHandle connectTimer;

    QWidget* titleBarView;
    QLabel* lblTitle;
    FlatButton* btnRadio;
    QLabel* imgLogo;
    QLabel* lblTime;
    std::unique_ptr<Menu> radioMenu;
    QStackedWidget* contentSlot;

    // Content.
    void setMeetingPage(std::shared_ptr<MeetingPage> page);
    void setCallPage(std::shared_ptr<CallPage> page);
    const std::shared_ptr<MeetingPage>& meetingPage() const { return meetingPage_; }
    const std::shared_ptr<CallPage>& callPage() const { return callPage_; }
    bool hasContent() const { return meetingPage_ || callPage_; }
    void clearContent();

    void setupTitle(const QString& title, bool isShare, bool isPuase, bool hideRadio);
    void updateTime(const QString& text);
    void clean(bool closeChat);
    std::unique_ptr<Menu> makeRadioMenu();
    void radioMenuSelect(double radio);
    void copyNumber();
    void showMediaInfo();

    // Meeting join: restarts the watchdog, then creates, joins or rejoins by
    // callType. Main thread.
    void roomCall(bool isRejoin, bool isScreenOnly, bool isWirelessScreenJoin);
    // The result of a join or rejoin, from any thread; handled on the main
    // thread while the window exists.
    void joinRoomComplete(RoomStatusCode code);
    // Unless isP2PToRoom, records the meeting (a share record for a wireless
    // join), then clean(closeChat).
    void recordAndClean(bool closeChat);

    // Direct call: prepares the call page (when it is the content) and dials.
    void callContact(const ContactItem& contact, CallType type, bool banVideo, bool banMic, bool remoteVideoOpen);
    void p2pCall();
    // One tick of the connect watchdog.
    void connectTimeout();
    // The watchdog starts again at 30 (a running one is dropped first).
    void restartConnectTimer();
    // The watchdog stops and the count goes back to 30.
    void stopConnectTimer();

    // A join began: a pending leave from an earlier clean-up is dropped.
    void noteJoinStarted() { ++joinGeneration_; }

    int logoRightInset() const { return logoRightInset_; }
    int clockWidth() const { return clockWidth_; }
    // The title without the meeting password, as logged and as the window's title.
    QString titleWithoutPassword(const QString& title) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTitleBar();
    void layoutTitleBar();
    void observeNotifications();
    void windowWillClose();
    void installCallCallbacks(const std::shared_ptr<CallPage>& page);
    void callConnectionChanged(const std::shared_ptr<CallPage>& page, RTCConnectionStatus status,
                               const QString& number);
    void callStatusChanged(CallStatusCode code, const std::optional<QVariantMap>& info);
    void showCleanAlert(const QString& title, const QString& message);
    void showJoinAlert(const QString& title, const QString& message, std::function<void()> action);
    static void deliverJoinResult(const QPointer<ConferenceWindowController>& window, RoomStatusCode code);
    void handleJoinResult(RoomStatusCode code);
    void handOverMeeting();
    void saveJoinRecord();
    void loginNotified();
    QString joinNickName() const;
    AlertPresenter& alertPresenter() const;

    RtcClientPort& rtc_;
    std::shared_ptr<MeetingPage> meetingPage_;
    std::shared_ptr<CallPage> callPage_;
    int logoRightInset_ = 70;
    int clockWidth_ = 40;
    quint64 joinGeneration_ = 0;
    rt::TimerHandle resizeEnd_;
    // Presence after a new login is published off the main thread.
    std::unique_ptr<rt::SerialQueue> presenceQueue_;
    rx::DisposeBag bag_;
};
