#pragma once

// What the home flow uses of the rest of the application. The launch code
// fills one of these and hands it to HomeCoordinate; tests fill it with
// fakes. Every field is read on the GUI thread.

#include "core/SharedEnums.h"
#include "media/RoomCodes.h"
#include "runtime/Disposable.h"

#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AlertPresenter;
class AppDataCache;
class BookMeetingItem;
class BookingWindow;
class DBProvider;
class DeviceSchedule;
class HostAppModel;
class QDateTime;
class QWidget;
class JoinCompanyWindowHost;
class RoomDeviceGroups;
class ProjectionModule;
class RtcClientPort;
struct ContactItem;
class SetupWindowHost;
class SharePickerPort;
struct HomeShareServices;
class UserItem;
class ZuvanorAPIProtocol;

// A span confirmed on the room booking page: all of the company's room
// groups, the room, and the span's start and end.
using BookRoomConfirm = std::function<void(const std::vector<std::shared_ptr<RoomDeviceGroups>>& deviceGroups,
                                           const std::shared_ptr<DeviceSchedule>& schedule,
                                           const QDateTime& startDate, const QDateTime& endDate)>;

// A new room booking page and the start of its loading, which the opener
// runs once the page is in its shown window.
struct BookRoomPage {
    QWidget* page = nullptr;
    std::function<void()> load;
};

// The fields the home flow sets on the process's one meeting window before
// it starts joining, in the order they are set.
struct ConferenceJoinFields {
    bool isP2PToRoom = false;
    bool isFromJoin = false;
    CallType callType = CallType::join_room;
    bool banVideo = false;
    bool banMic = false;
    QString roomNum;
    QString roomPwd;
    bool isStopRecvAudio = false;
    bool isScreenOnly = false;
    bool isWirelessScreenJoin = false;
    bool inviteMain = false;
    QString mainNumber;
};

// The process's one meeting window controller as the home flow drives it;
// the launch code adapts the real controller.
class ConferenceWindowSeam {
public:
    virtual ~ConferenceWindowSeam() = default;
    // The window; null when the controller has none.
    virtual QWidget* window() const = 0;
    // A direct call whose controller is the window's content and not closed.
    virtual bool hasRunningCall() const = 0;
    // Hangs that call up and closes its controller.
    virtual void closeCall() = 0;
    // A new meeting controller becomes the content.
    virtual void installConferenceController() = 0;
    virtual void setJoinFields(const ConferenceJoinFields& fields) = 0;
    virtual void roomCall(bool isRejoin, bool isScreenOnly, bool isWirelessScreenJoin) = 0;
    // A new direct-call page becomes the content (minimum size 950 x 620)
    // and dials the contact; the banned devices stay off.
    virtual void startDirectCall(const ContactItem& contact, bool banVideo, bool banMic) = 0;
};

struct HomeServices {
    std::shared_ptr<ZuvanorAPIProtocol> provider;
    std::shared_ptr<RtcClientPort> rtc;
    AlertPresenter* alerts = nullptr;
    DBProvider* db = nullptr;
    AppDataCache* cache = nullptr;
    std::shared_ptr<ConferenceWindowSeam> conference;

    // RTCClient commands outside the facade's port.
    std::function<void(const RTCRoomCommandType&)> sendRoomCommand;
    std::function<void(const QUrl&)> requestMediaConfiguration;
    // The push socket: address and own number, and the own number alone.
    std::function<void(const QString& host, int port, const QString& number)> configurePushSocket;
    std::function<void(const QString& number)> setPushNumber;
    // LogConfig.unionId of the shared event log.
    std::function<void(const QString& unionId)> setLogUnionId;
    // Runs the action when the connection to the service is usable; else
    // tells the user why. Runs it at once when unset.
    std::function<void(QWidget* view, std::function<void()> action)> checkConnection;
    // Opens, off the GUI thread, what a join loads and keeps it while the
    // result lives (the join page holds it while it shows); unset: nothing.
    std::function<std::shared_ptr<void>()> prepareJoin;
    // The screen-capture permission; true on X11.
    std::function<bool()> canCaptureScreen;
    // The sign-in flow in the main window (LoginHomeCoordinate.start).
    std::function<void()> startLoginFlow;
    // Puts the contacts page into the tab bar, or shows the one there
    // (ContactsCoordinate.start).
    std::function<void(QWidget* tabbar)> startContacts;
    // The contact number picker (ContactSelectController) inside `host`,
    // made when `picker` is null and reused otherwise, filled with the
    // contacts page's latest directory and personal contacts; `selected`
    // gets each picked number. Returns the picker, null without one.
    std::function<QWidget*(QWidget* host, QWidget* picker, QWidget* contactsPage,
                           std::function<void(const QString& number)> selected)>
        showContactPicker;
    // The saved password of the cached account (the secret store).
    std::function<std::optional<QString>(const UserItem&)> savedPassword;
    // A join started by the contacts page waits for its password answer
    // (Settings::isJoinFromContacts).
    std::function<bool()> contactJoinPending;
    // Camera (video true) or microphone access; the answer comes on the GUI
    // thread. Granted when unset.
    std::function<void(bool video, std::function<void(bool granted)> answer)> mediaAccess;
    // Content size of the main window.
    QSize screenSize{375, 667};
    // A new settings window on the REST provider, not yet shown; no window
    // opens when unset.
    std::function<std::unique_ptr<SetupWindowHost>(const std::shared_ptr<ZuvanorAPIProtocol>& provider)>
        makeSetupWindow;
    // A new, empty join-company window on the REST provider; none opens
    // when unset.
    std::function<std::unique_ptr<JoinCompanyWindowHost>(const std::shared_ptr<ZuvanorAPIProtocol>& provider)>
        makeJoinCompanyWindow;

    // The booking pages (none opens while its maker is unset). A new booking-type
    // chooser whose meeting-room Next calls `toBookRoomPage`; a new
    // cloud-meeting form editing `item`; the invitation page of a booked
    // meeting showing `text`, made when `page` is null and reused otherwise.
    std::function<QWidget*(const HomeServices& services, std::function<void()> toBookRoomPage)> makeBookTypePage;
    std::function<QWidget*(const HomeServices& services, const std::shared_ptr<BookMeetingItem>& item)>
        makeBookMeetingPage;
    std::function<QWidget*(QWidget* page, const QString& text)> showBookInvitePage;
    // The meeting-room booking window (a plain booking window when unset),
    // and a new room booking page whose confirmed span goes to `confirm`.
    std::function<std::unique_ptr<BookingWindow>()> makeBookRoomWindow;
    std::function<BookRoomPage(const HomeServices& services, BookRoomConfirm confirm)> makeBookRoomPage;
    // The confirmation step of a room booking: a new booking of `schedule`
    // over the span whose back button calls `back`, or a page editing a
    // booked room meeting.
    std::function<QWidget*(const HomeServices& services,
                           const std::vector<std::shared_ptr<RoomDeviceGroups>>& deviceGroups,
                           const std::shared_ptr<DeviceSchedule>& schedule, const QDateTime& startDate,
                           const QDateTime& endDate, std::function<void()> back)>
        makeBookRoomConfirmPage;
    std::function<QWidget*(const HomeServices& services, const std::shared_ptr<BookMeetingItem>& item)>
        makeBookRoomEditPage;

    // Application.toLoginPage: forgets the user and shows the sign-in flow.
    // The coordinator's toLoginPage when unset.
    std::function<void()> toLoginPage;
    // Application.relogin with the account number and password.
    std::function<void(const QString& account, const QString& password)> relogin;
    // Application.isMultiShare.
    std::function<void(bool)> setMultiShare;
    // Every reachability value (the latest first) on the GUI thread until
    // the returned subscription ends.
    std::function<rx::Disposable(std::function<void(bool reachable)>)> observeReachability;
    // Opens an http(s) address in the default browser.
    std::function<void(const QUrl&)> openUrl;
    // A message to the whiteboard engine (its type and JSON text).
    std::function<void(const QString& type, const QString& text)> sendWhiteboardMessage;

    // The share picker (screens and windows) of a share from home; nothing
    // to pick from when unset.
    std::shared_ptr<SharePickerPort> sharePicker;
    // What a share from home uses; no share can start when unset.
    std::shared_ptr<const HomeShareServices> share;
    // The room-device model that the tab bar makes at the first opening of
    // the room-device page and keeps; without it the page drives no device.
    std::function<std::shared_ptr<HostAppModel>()> makeByomHostModel;
    // The virtual microphone and speaker, brought when the page's switch
    // turns on and taken away when it turns off or the page goes.
    std::function<void()> installVirtualAudioDriver;
    std::function<void()> removeVirtualAudioDevices;
    // The screen projection to room devices of the share-to-device window;
    // without it the window finds no device.
    std::shared_ptr<ProjectionModule> projection;

    // The application's services: the shared facade, alert window, database,
    // session cache, push socket, event log, secret store, reachability,
    // browser and the application's login hand-overs (through AppContext).
    // The REST provider, the meeting window, the whiteboard engine, the
    // share picker and share services and the flow hand-overs are the caller's.
    static HomeServices applicationDefaults();
};

using HomeServicesPtr = std::shared_ptr<const HomeServices>;
