#pragma once

// The one meeting window of the process: a 30-px title strip (title,
// share-scale button and menu, logo, clock) over a content slot that holds
// the meeting page or the direct-call page, and the clean-up back to idle.

#include "meeting_window/ConferencePages.h"
#include "runtime/Disposable.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FlatButton;
class Menu;
class QLabel;
class QStackedWidget;
class RtcClientPort;

enum class CallType { call, incoming, create_room, join_room, invite_join_room, quick_meeting };

class ConferenceWindowController : public QWidget {
    Q_OBJECT
public:
    // Names of the window notifications this window re-posts.
    static const QString windowDidResizeNotification;
    static const QString windowDidMoveNotification;
    static const QString windowWillCloseNotification;

    explicit ConferenceWindowController(RtcClientPort& rtc, QWidget* parent = nullptr);
    ~ConferenceWindowController() override;

    // Bound by the application: several projections share the meeting, and
    // the room command "leave".
    std::function<bool()> isMultiShare;
    std::function<void()> sendRoomLeave;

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
    std::optional<QString> contactNumber;
    bool remoteBanVideo = true;
    bool remoteBanMic = true;
    bool isRejoin = false;
    int connectExpire = 30;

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

    RtcClientPort& rtc_;
    std::shared_ptr<MeetingPage> meetingPage_;
    std::shared_ptr<CallPage> callPage_;
    int logoRightInset_ = 70;
    int clockWidth_ = 40;
    quint64 joinGeneration_ = 0;
    rx::DisposeBag bag_;
};
