#pragma once

// The floating share control bar: a narrow status strip that expands into a
// row of buttons (camera, microphone, members, chat, annotation, new share,
// share settings, pause, end) while the pointer is over it. It shows the
// share's state from its ShareMenuViewModel, lays itself out for its
// ShareMenuType, opens the device and settings menus, and reports every
// action to its owner through ShareMenuProtocol; it changes no device itself.

#include "sharing/ShareMenuProtocol.h"
#include "sharing/ShareModels.h"

#include "capture/SharedWindowState.h"
#include "media/MediaInfo.h"

#include "runtime/Clock.h"
#include "runtime/Disposable.h"

#include <QPointer>
#include <QWidget>

#include "meeting_window/MenuListController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AlertPresenter;
class DesktopService;
class FlatButton;
class MediaInfoOwner;
class PermissionService;
class QLabel;
class VoiceView;
struct DeviceItem;

class ShareMenuController : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // The speakers and microphones, and the system's defaults.
        AudioDeviceList* audio = nullptr;
        // The cameras the real-time layer knows.
        std::function<std::vector<std::shared_ptr<CaptureDevice>>()> captureDevices;
        PermissionService* permissions = nullptr;
        AlertPresenter* alerts = nullptr;
        // Several projections share the meeting (the application's flag).
        std::function<bool()> isMultiShare;
        // The screen recorder's state of the window it tracks, and whether
        // the bar follows it (the recorder path).
        const rx::Relay<std::optional<SharedWindowState>>* sharedWindowState = nullptr;
        std::function<bool()> watchesSharedWindow;
        // Whether the shared window's application still has a window.
        DesktopService* desktop = nullptr;
        // Follow the system's device lists (off in tests, which drive them).
        bool watchDevices = false;
    };

    static constexpr int kHeight = 48;
    static constexpr int kStripHeight = 34;
    static constexpr rt::Millis kWatchQuietTime{2000};
    static constexpr rt::Millis kLevelInterval{100};

    // The window width of a layout: meeting 707, call 462, screen-only 543,
    // projection 232 when several share, else 362 in a meeting, else 287.
    static int barWidth(bool isRoomWireless, const ShareMenuType& type, bool isMultiShare);
    // "00:59", "01:01", "1:00:00", "10:01:01".
    static QString durationText(qint64 seconds);

    explicit ShareMenuController(Services services, QWidget* parent = nullptr);
    ~ShareMenuController() override;

    // --- The row and the strip ---
    QWidget* menuView = nullptr;
    FlatButton* btnVideo = nullptr;
    FlatButton* btnVideoDevice = nullptr;
    FlatButton* btnMic = nullptr;
    FlatButton* btnMicDevice = nullptr;
    FlatButton* btnMember = nullptr;
    FlatButton* btnChat = nullptr;
    QWidget* line = nullptr;
    FlatButton* btnRemark = nullptr;
    FlatButton* btnNewShare = nullptr;
    FlatButton* btnShareSet = nullptr;
    FlatButton* btnPuase = nullptr;
    FlatButton* btnEnd = nullptr;
    QLabel* lblTime = nullptr;
    QLabel* lblStatusTips1 = nullptr;
    QWidget* statusView = nullptr;
    FlatButton* btnMenuSwt = nullptr;
    QLabel* imgStatus = nullptr;
    QLabel* lblStatusTips = nullptr;
    FlatButton* btnStatusEnd = nullptr;
    VoiceView* voiceView = nullptr;
    // The hover areas: the whole row, and the strip without its end button.
    QWidget* menuTrackV = nullptr;
    QWidget* statusTrackV = nullptr;

    // --- State ---
    bool needsTimer = false;
    qint64 shareDuration = 0;
    std::int32_t winID = -1;
    bool isRoomWireless = false;
    std::shared_ptr<ShareMenuViewModel> viewModel;

    // The owner, held weakly through `owner`.
    void setDelegate(ShareMenuProtocol* delegate, QObject* owner);
    ShareMenuProtocol* delegate() const;

    const ShareMenuType& shareType() const { return shareType_; }
    // Stores the type and lays the bar out for it.
    void setShareType(const ShareMenuType& type);
    void applyShareType();

    // Starts the owner's clock (needsTimer) and sets the texts; once.
    void viewDidLoad();
    // Follows the model's relays; after `viewModel` is set.
    void bindViewModel();
    void setupLanguage();

    // --- Expanding and collapsing ---
    bool isExpanded() const;
    bool isPopoverShow() const { return isPopoverShow_; }
    void setPopoverShow(bool show);
    void expandMenu();
    // The row's exit: collapses and tells the owner, unless a menu is open.
    void collapseMenu();
    // Collapses without telling the owner, unless a menu is open.
    void collapseToStatus();

    // --- Window watch and clock ---
    void startRefresh(std::int32_t windowID);
    void stopRefresh();
    bool isWatching() const { return !winStatusCancel_.isDisposed(); }
    void startTimer();
    void stopTimer();

    // --- Actions ---
    void pauseOrResume();
    void endShare();
    void showShareSettingMenu();
    void showAudioDeviceMenu();
    void showCameraMenu();
    // Shows `items` under (or over) `anchor`, a control of the row.
    void showMenuPopover(std::vector<DeviceItem> items, QWidget* anchor);
    MenuPopover* popover() const;
    void handleMenuSelection(const DeviceItem& item);

    std::vector<DeviceItem> shareSettingItems() const;
    std::vector<DeviceItem> audioDeviceItems() const;
    std::vector<DeviceItem> cameraItems() const;

    // --- Statistics ---
    void showMediaInfo();
    void hideMediaInfo();
    bool isShowMediaInfo() const;
    const std::vector<MediaInfo>& mediaInfos() const { return mediaInfos_; }
    void setMediaInfos(const std::vector<MediaInfo>& infos);

    // The name of the camera button's current image.
    const QString& videoImageName() const { return videoImageName_; }

    // The width the button row needs with its current controls and its
    // longest texts; a bar narrower than this would draw texts over others.
    int rowWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupViews();
    void setupHoverCallbacks();
    void bindEvent();
    void layoutStrip();
    void updateMask();
    void setVideoImage(const QString& name);
    void setButtonImage(FlatButton* button, const QString& name);
    void setStatusTexts(const QString& status, bool paused);
    void watchedState(const SharedWindowState& state);
    // The shared window is really closed: stop watching and have the share's
    // owner end it.
    void endWatchedShare();
    // Asks for the permission, then runs `show`; the alert when refused.
    void checkAccess(bool video, std::function<void()> show);
    void fitLabel(QLabel* label);

    Services services_;
    ShareMenuType shareType_;
    ShareMenuProtocol* delegate_ = nullptr;
    QPointer<QObject> delegateOwner_;
    bool loaded_ = false;
    bool isPopoverShow_ = false;
    // Held as a widget: the destroyed handler compares it while the menu is half gone.
    QPointer<QWidget> popover_;
    QString videoImageName_;
    // The strip's status in full (the label may show it cut).
    QString statusText_;
    QWidget* newShareLeft_ = nullptr;
    QWidget* remarkLeft_ = nullptr;
    rt::TimerHandle timer_;
    rx::Disposable winStatusCancel_;
    rt::TimerHandle watchQuiet_;
    std::vector<MediaInfo> mediaInfos_;
    std::unique_ptr<MediaInfoOwner> media_;
    rx::DisposeBag bindings_;
    rx::DisposeBag modelBindings_;
};
