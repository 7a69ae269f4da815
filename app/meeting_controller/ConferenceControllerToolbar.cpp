// Toolbar hover looks and clicks, the page's notification observers and the
// two input monitors.

#include "meeting_panels/PanelWindow.h"
#include "meeting_panels/SeperateWindowController.h"
#include "meeting_controller/ConferenceController.h"

#include "meeting_controller/ControllerImages.h"
#include "meeting_controller/MeetingMediaPort.h"

#include "core/AudioDevicesManager.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/UserItem.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/ViewGeometry.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/VoiceView.h"
#include "rtc/RtcClientPort.h"
#include "runtime/MainThread.h"
#include "runtime/SettingsStore.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "x11/FrameExtents.h"

#include <QApplication>
#include <QCursor>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QScrollArea>

namespace {

// Wires the toolbar and keeps the windows around the meeting window in place. bindButtonStates
// installs the hover looks, while bindEvent sets up the application-wide monitor, the clicks and
// the notification observers, whose subscriptions live in deviceBag_. Moves, resizes and state
// changes seen by monitorEvent reach meetingWindowMovedOrResized through queued calls, which then
// places the member window and moves detached panels out of the way. The placing code shares
// isAttached, sideOnLeft_, sideWidth_ and restoredFrom_, which say whether, where and how wide the
// member window follows.
const QColor toolbarHoverColor(0x40, 0x42, 0x49);
const QColor recordHoverTextColor(0x01, 0x7A, 0xFF);
const QColor recordBarHoverColor(0x98, 0x98, 0x98);
const QColor sendViewRestColor(QStringLiteral("#2b2f40"));
const QColor sendViewActiveColor(QStringLiteral("#181b29"));
// How long the meeting window must stay still before the canvas is fitted; each move or resize
// starts the wait again.
constexpr rt::Millis canvasFitDelay(500);

// Where the pointer of `event` is, in its window's coordinates.
QPoint toolbarEventWindowPos(QWidget* anyInWindow, QEvent* event)
{
    // Mouse and enter events carry their own position. A leave event does not, nor does a null
    // one, so for those the current cursor position is used.
    if (event && event->isSinglePointEvent())
        return static_cast<QSinglePointEvent*>(event)->scenePosition().toPoint();
    return anyInWindow->window()->mapFromGlobal(QCursor::pos());
}

void setToolbarFill(QWidget* w, const QColor& color)
{
    // Without this Qt does not paint a child widget's Window colour, and the new palette would not
    // show.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
}

void paintButton(FlatButton* b, const QColor& color)
{
    b->setButtonColor(color);
    b->applyStateColors(true);
}

} // namespace

// Keeps the flag in any case, but touches the button only once bindButtonStates has run.
void ConferenceController::setBanVideo(bool ban)
{
    banVideo = ban;
    if (!buttonStatesBound_)
        return;
    btnVideo->setOn(false);
    btnVideo->setImage(controllerImage(ban ? QStringLiteral("icon_video_mute") : QStringLiteral("icon_video"),
                                       QSize(24, 24)));
}

// Only redraws the button from banMic_, which must already hold its new value.
void ConferenceController::banMicChanged()
{
    if (!buttonStatesBound_)
        return;
    btnMic->setOn(false);
    btnMic->setImage(
        controllerImage(banMic_ ? QStringLiteral("icon_mic_mute") : QStringLiteral("icon_mic"), QSize(24, 24)));
}

// Installs one mouse callback per button. Each holds the page weakly and does nothing once it is
// gone.
void ConferenceController::bindButtonStates()
{
    // Comes first because the record bar's buttons get callbacks further down; the loop there
    // skips one that is still null.
    ensureRecordBar();
    QPointer<ConferenceController> weak(this);
    // Goes from window coordinates to the bottom bar and then to the button. This lets an event
    // delivered to one button be tested against its neighbour.
    const auto inside = [](ConferenceController& self, FlatButton* button, QEvent* event) {
        const QPoint inBottom = self.bottomView->mapFrom(self.bottomView->window(),
                                                         toolbarEventWindowPos(self.bottomView, event));
        return button->rect().contains(button->mapFrom(self.bottomView, inBottom));
    };
    // For buttons that stand alone. With enabledOnly a disabled button keeps its present look; any
    // mouse type other than exit gives the hover fill.
    const auto plain = [weak](FlatButton* button, bool enabledOnly) {
        button->setupMouseCallback([weak, button, enabledOnly](MouseType type, QEvent*) {
            if (!weak || (enabledOnly && !button->isEnabled()))
                return;
            button->setOn(false);
            paintButton(button, type == MouseType::exit ? QColor(Qt::transparent) : toolbarHoverColor);
        });
    };
    plain(btnRemark, true);
    plain(btnShareScreen, true);
    plain(btnInvite, false);
    plain(btnMember, false);
    plain(btnChat, false);

    // For the wide button of a pair. If the pointer is already over the arrow, the arrow is lit
    // and this button cleared, whatever the event type. Leaving towards anywhere else clears both.
    const auto pairMain = [weak, inside](FlatButton* main, FlatButton* partner, bool enabledOnly) {
        main->setupMouseCallback([weak, inside, main, partner, enabledOnly](MouseType type, QEvent* event) {
            if (!weak || (enabledOnly && !main->isEnabled()))
                return;
            if (inside(*weak, partner, event)) {
                paintButton(partner, toolbarHoverColor);
                paintButton(main, Qt::transparent);
                return;
            }
            main->setOn(false);
            if (type == MouseType::exit) {
                paintButton(main, Qt::transparent);
                paintButton(partner, Qt::transparent);
            } else {
                paintButton(main, toolbarHoverColor);
            }
        });
    };
    // For the arrow of a pair. Moving from it onto the wide button lights both, and they stay so
    // because pairMain does not clear the arrow while the pointer is over the wide button. Leaving
    // elsewhere clears the arrow alone, and entering the arrow clears the wide button.
    const auto pairArrow = [weak, inside](FlatButton* arrow, FlatButton* partner, bool enabledOnly) {
        arrow->setupMouseCallback([weak, inside, arrow, partner, enabledOnly](MouseType type, QEvent* event) {
            if (!weak || (enabledOnly && !arrow->isEnabled()))
                return;
            if (type == MouseType::exit) {
                if (inside(*weak, partner, event)) {
                    paintButton(arrow, toolbarHoverColor);
                    paintButton(partner, toolbarHoverColor);
                } else {
                    paintButton(arrow, Qt::transparent);
                }
                return;
            }
            paintButton(partner, Qt::transparent);
            paintButton(arrow, toolbarHoverColor);
        });
    };
    // The camera pair ignores the pointer while disabled; the microphone pair reacts either way.
    pairMain(btnVideo, btnVideoDevice, true);
    pairMain(btnMic, btnMicDevice, false);
    pairArrow(btnVideoDevice, btnVideo, true);
    pairArrow(btnMicDevice, btnMic, false);

    btnLayout->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak || !weak->containerVC())
            return;
        FlatButton* b = weak->btnLayout;
        b->setOn(false);
        // The icon is read from the container on each mouse event, so it is right even if the
        // layout changed by other means.
        b->setImage(controllerImage(weak->containerVC()->isGallery.value() ? QStringLiteral("icon_layout_gallery")
                                                                            : QStringLiteral("icon_layout_tile"),
                                    QSize(24, 24)));
        paintButton(b, type == MouseType::exit ? QColor(Qt::transparent) : toolbarHoverColor);
    });

    btnRecord->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnRecord;
        b->setOn(false);
        // Image and text colour change on enter and exit only. The hover image is the status image
        // with a suffix: while recording, "record_end" becomes "record_end_hover".
        if (type == MouseType::exit || type == MouseType::enter) {
            const bool hover = type == MouseType::enter;
            QString image;
            switch (weak->recordStatus) {
            case RecordStatus::unstart: image = QStringLiteral("record_start"); break;
            case RecordStatus::recording: image = QStringLiteral("record_end"); break;
            case RecordStatus::puased: image = QStringLiteral("record_resume"); break;
            }
            b->setImage(controllerImage(hover ? image + QStringLiteral("_hover") : image, QSize(24, 24)));
            b->setTextColor(hover ? recordHoverTextColor : QColor(Qt::white));
        }
        b->applyStateColors(false);
    });

    btnShowSend->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        if (type == MouseType::enter)
            weak->btnShowSend->setImage(controllerImage(QStringLiteral("icon_show_hover"), QSize(16, 16)));
        else if (type == MouseType::exit)
            weak->btnShowSend->setImage(controllerImage(QStringLiteral("icon_show"), QSize(16, 16)));
    });
    // The quick chat bar lights up under the pointer and while its input has the focus.
    const auto sendViewHover = [weak](FlatButton* button, const char* image, const char* hoverImage) {
        button->setupMouseCallback([weak, button, image, hoverImage](MouseType type, QEvent*) {
            if (!weak)
                return;
            if (type == MouseType::exit) {
                if (image)
                    button->setImage(controllerImage(QString::fromLatin1(image), QSize(20, 20)));
                if (!weak->isInputFocus)
                    setToolbarFill(weak->sendView, sendViewRestColor);
            } else if (type == MouseType::enter) {
                setToolbarFill(weak->sendView, sendViewActiveColor);
                if (hoverImage)
                    button->setImage(controllerImage(QString::fromLatin1(hoverImage), QSize(20, 20)));
            }
        });
    };
    sendViewHover(btnEmoji, "icon_emoji", "icon_emoji_hover");
    // Has no images of its own, so it only changes the fill of the bar.
    sendViewHover(btnPlaceholder, nullptr, nullptr);
    sendViewHover(btnHidesend, "icon_hide", "icon_hide_hover");

    for (FlatButton* b : {btnResume, btnEnd}) {
        if (!b)
            continue;
        b->setupMouseCallback([weak, b](MouseType type, QEvent*) {
            if (!weak)
                return;
            if (type == MouseType::exit)
                paintButton(b, Qt::transparent);
            else if (type == MouseType::enter)
                paintButton(b, recordBarHoverColor);
        });
    }

    // From here on setBanVideo and banMicChanged may change the buttons.
    buttonStatesBound_ = true;
    // The icon follows layout changes by itself only if the container exists by now; otherwise it
    // is refreshed on mouse events alone.
    if (ContainerController* container = containerVC()) {
        container->isGallery
            .subscribe(this,
                       [weak](const bool& gallery) {
                           if (!weak)
                               return;
                           weak->btnLayout->setOn(false);
                           weak->btnLayout->setImage(controllerImage(gallery ? QStringLiteral("icon_layout_gallery")
                                                                             : QStringLiteral("icon_layout_tile"),
                                                                     QSize(24, 24)));
                       })
            .disposed(deviceBag_);
    }
}

// The one place where toolbar actions turn into calls. Chat and its unread badge open the same
// thing.
void ConferenceController::toolbarAction(ToolbarAction action)
{
    switch (action) {
    case ToolbarAction::record: showRecordMenu(); break;
    case ToolbarAction::resume: togglePauseRecording(); break;
    case ToolbarAction::end: stopRecording(); break;
    case ToolbarAction::shareScreen: shareScreenTapped(); break;
    case ToolbarAction::layout: switchLayout(); break;
    case ToolbarAction::invite: inviteClicked(); break;
    case ToolbarAction::member: memberClicked(); break;
    case ToolbarAction::chat:
    case ToolbarAction::unread: chatClicked(); break;
    case ToolbarAction::quit: showLeaveConfirmation(); break;
    case ToolbarAction::showSend: quickChatTabClicked(); break;
    case ToolbarAction::emoji: emojiButtonClicked(); break;
    case ToolbarAction::hideSend: quickChatCollapseClicked(); break;
    case ToolbarAction::placeholder: placeholderClicked(); break;
    case ToolbarAction::remark:
        // A further click while the tool window is there does nothing, so there is never a second
        // one from here.
        if (!wbToolWindow)
            showWhiteboardTool();
        break;
    default: break; // carried out by the parts that own them
    }
}

// Connects each button's taps to a log entry and an action.
void ConferenceController::bindToolbarClicks()
{
    QPointer<ConferenceController> weak(this);
    // Skips buttons that do not exist and logs before acting, if there is a message. It checks the
    // page right before calling the action, which is why the lambdas passed in below use weak
    // without a check of their own.
    const auto bind = [this, weak](FlatButton* button, const char* message, std::function<void()> action) {
        if (!button)
            return;
        const QString text = message ? QString::fromUtf8(message) : QString();
        safeDrive(taps(button), [weak, text, action = std::move(action)] {
            if (!weak)
                return;
            if (!text.isEmpty())
                logAction(text, LogEventType::click);
            action();
        }).disposed(deviceBag_);
    };
    const auto act = [weak](ToolbarAction a) {
        return [weak, a] {
            if (weak)
                weak->toolbarAction(a);
        };
    };
    bind(btnLocalWB, nullptr, act(ToolbarAction::localWhiteboard));
    bind(btnRemark, "点击批注按钮", act(ToolbarAction::remark));
    bind(btnMicDevice, "点击选择音频设备", [weak] { weak->openAudioDeviceMenu(); });
    bind(btnVideoDevice, "点击选择摄像头设备", [weak] { weak->openCameraMenu(); });
    // The argument is the state wanted after the click: with banVideo false the camera is closed,
    // with true it is opened.
    bind(btnVideo, "点击视频开关", [weak] { weak->closeCamera(!weak->banVideo, true); });
    // When the click is about to mute, the meter is set to zero first. didChangeLocalAudioLevel
    // drops levels while the microphone is banned, so no later level from there would bring it
    // down.
    bind(btnMic, "点击麦克风开关", [weak] {
        if (!weak->banMic_ && weak->voiceView && weak->voiceView->rect)
            weak->voiceView->levelPath(0, *weak->voiceView->rect);
        weak->closeMic(!weak->banMic_, true);
    });
    bind(btnShareScreen, nullptr, act(ToolbarAction::shareScreen));
    bind(btnLayout, nullptr, act(ToolbarAction::layout));
    bind(btnInvite, "点击会议邀请", act(ToolbarAction::invite));
    bind(btnMember, "点击成员", act(ToolbarAction::member));
    bind(btnChat, "点击聊天", act(ToolbarAction::chat));
    bind(btnUnread, nullptr, act(ToolbarAction::unread));
    bind(btnRecord, nullptr, act(ToolbarAction::record));
    bind(btnResume, nullptr, act(ToolbarAction::resume));
    bind(btnEnd, nullptr, act(ToolbarAction::end));
    bind(btnQuit, "点击离开会议", act(ToolbarAction::quit));
    bind(btnShowSend, "点击快捷聊天", act(ToolbarAction::showSend));
    bind(btnEmoji, nullptr, act(ToolbarAction::emoji));
    bind(btnHidesend, "点击收起聊天", act(ToolbarAction::hideSend));
    bind(btnPlaceholder, nullptr, act(ToolbarAction::placeholder));
}

// Call once for a given deviceBag_. addLocalMonitor replaces its earlier monitor, but the click
// and observer subscriptions are added without removing earlier ones, so a second call would run
// each action twice.
void ConferenceController::bindEvent()
{
    addLocalMonitor();
    bindToolbarClicks();
    bindObservers();
}

// Draws nothing until the view has its rectangle.
void ConferenceController::showLocalLevel(qint32 level)
{
    if (voiceView && voiceView->rect)
        voiceView->levelPath(level, *voiceView->rect);
}

void ConferenceController::bindObservers()
{
    QPointer<ConferenceController> weak(this);
    auto& center = rt::NotificationCenter::defaultCenter();
    const auto observe = [&](const QString& name, std::function<void(const rt::Notification&)> handler) {
        center.observe(name, this, std::move(handler)).disposed(deviceBag_);
    };
    // Makes a handler that logs at once on the notifying thread but rebuilds the device list on
    // the main thread, checking the page again there.
    const auto audioChanged = [weak](const QString& message) {
        return [weak, message](const rt::Notification&) {
            logAction(message, LogEventType::other);
            rt::onMain([weak] {
                if (weak)
                    weak->setupAudioDevices();
            });
        };
    };
    observe(audioDeviceListDidChange, audioChanged(QStringLiteral("收到音频设备变化 重新加载设备列表")));
    observe(defaultInputDeviceDidChange, audioChanged(QStringLiteral("收到默认麦克风设备变化，保持会议当前选择")));
    observe(defaultOutputDeviceDidChange, audioChanged(QStringLiteral("收到默认扬声器设备变化，保持会议当前选择")));

    // Must stay alive to send its signal, so the page owns it.
    auto* cameras = new QMediaDevices(this);
    connect(cameras, &QMediaDevices::videoInputsChanged, this, [this] {
        logAction(QStringLiteral("收到视频设备变化 重新加载设备列表"), LogEventType::other);
        setupVideoDevices();
    });

    // Equal neighbours are dropped first: 3, 3, 5 goes on as 3, 5. The rest moves to the main
    // thread and is thinned to about one redraw per 100 ms, so a fast stream of levels cannot
    // flood the meter.
    localLevelSignal.asObservable()
        .distinctUntilChanged()
        .observeOnMain()
        .throttleLatest(rt::Millis(100))
        .subscribe(this,
                   [weak](const qint32& level) {
                       if (weak)
                           weak->showLocalLevel(level);
                   })
        .disposed(deviceBag_);

    observe(k_Language_Change_Notify_Name, [weak](const rt::Notification&) {
        if (weak)
            weak->setupButtonTitles();
    });
    observe(k_App_Terminal_Notify_Name, [weak](const rt::Notification&) {
        if (!weak)
            return;
        logAction(QStringLiteral("收到app结束通知"), LogEventType::leave);
        // The leave message goes out before the panels are closed.
        if (weak->environment.sendLeave)
            weak->environment.sendLeave();
        weak->closeChatPanels();
    });
    observe(k_Setup_Mirror_Effect_Notify_Name, [weak](const rt::Notification&) {
        logAction(QStringLiteral("收到设置镜像通知"), LogEventType::other);
        if (weak)
            weak->media().setLocalVideoMirror(
                rt::openSettingsStore().value(QStringLiteral("mirrorEffect"), false).toBool());
    });
    observe(k_Nickname_Change_Notify_Name, [weak](const rt::Notification&) {
        if (weak)
            weak->ownNameChanged();
    });
    observe(k_Avatar_Change_Notify_Name, [weak](const rt::Notification&) {
        if (!weak)
            return;
        logAction(QStringLiteral("收到头像变化通知"), LogEventType::other);
        // The interface is updated from the callback, once the sources are rebuilt. The page is
        // checked again there because it may have gone in the meantime.
        weak->constructSources([weak] {
            if (weak)
                weak->updateDataSourceUIOnMain(false, std::nullopt, std::nullopt, {});
        });
    });
    observe(k_End_Share, [weak](const rt::Notification& n) {
        if (weak)
            weak->endShareNotified(n);
    });
}

void ConferenceController::closeChatPanels()
{
    closeChat();
}

// Rebuilds the sources, then carries the new name into the room data. Without a room nothing
// happens, not even a log entry. A user without a nickname gives an empty new name.
void ConferenceController::ownNameChanged()
{
    const auto room = rtc().roomModule();
    if (!room)
        return;
    logAction(QStringLiteral("收到昵称变化通知"), LogEventType::other);
    QPointer<ConferenceController> weak(this);
    constructSources([weak] {
        if (weak)
            weak->updateDataSourceUIOnMain(false, std::nullopt, std::nullopt, {});
    });
    QString newName;
    if (const auto user = AppDataCache::shared().curUser; user && user->nickName)
        newName = *user->nickName;
    if (!room->myself_info)
        return;
    const QString oldName = room->myself_info->nickName.value_or(QString());
    // The own name always follows; the room name only when it holds a non-empty old name.
    room->myself_info->nickName = newName;
    // An empty old name must stop here: indexOf would find it at position 0 and the new name would
    // be put in front of the room name.
    if (oldName.isEmpty() || !room->roomInfo || !room->roomInfo->room_status)
        return;
    QString roomName = room->roomInfo->room_status->roomName.value_or(QString());
    const qsizetype at = roomName.indexOf(oldName);
    if (at < 0)
        return;
    // Replaces the first occurrence only. With Ann renamed to Bea, "Ann's meeting" becomes "Bea's
    // meeting".
    roomName.replace(at, oldName.size(), newName);
    room->roomInfo->room_status->roomName = roomName;
    // The title is left alone while a large view is open.
    if (!largeVM)
        setupTitle();
}

void ConferenceController::operateScreenShareTerminal()
{
    stopShareFromMenu();
}

// Ignored unless a share is on. Both ways end in stopShareFromMenu; a closed window is first
// explained to the user, provided at least one of the two texts is not blank.
void ConferenceController::endShareNotified(const rt::Notification& notification)
{
    if (!hasShareWinVM)
        return;
    logAction(QStringLiteral("收到结束共享通知"), LogEventType::other);
    const QString reason = notification.userInfo.value(QStringLiteral("shareEndReason")).toString();
    if (reason == QLatin1String("windowClosed")) {
        const QString title = l10n::text(QStringLiteral("share_end_title"));
        const QString text = l10n::text(QStringLiteral("share_window_close"));
        if (environment.alerts && (!title.trimmed().isEmpty() || !text.trimmed().isEmpty()))
            environment.alerts->showTipsAlert(title, text, l10n::text(QStringLiteral("know_title")), QString());
        // A closed window sends no more frames: the share ends as well.
        operateScreenShareTerminal();
        return;
    }
    stopShareFromMenu();
}

// --- Window moves and the member window ---

void ConferenceController::meetingWindowMovedOrResized(QWidget* moved, bool resized)
{
    QWidget* meeting = window();
    if (!meeting)
        return;
    QWidget* member = memberWinVC ? memberWinVC->window() : nullptr;
    // Placing applies only to a visible member window that is a window of its own, and not during
    // a share. If it moved itself, the question is whether it still belongs beside the meeting
    // window; if the meeting window moved, it follows.
    if (member && member != meeting && !hasShareWinVM && !member->isHidden()) {
        if (moved == member) {
            if (resized)
                sideWindowResized();
            else
                sideWindowMoved();
        } else if (moved == meeting) {
            followMeetingWindow();
        }
    }
    // Comes after the following step because it reads the member window's frame to keep panels off
    // it.
    if (moved == meeting)
        keepDetachedPanelsClear();
}

namespace {

// What the side window of a meeting window needs to know to follow it
// (outer frames, the available area of the meeting window's screen).
struct SideFollow {
    QRect meeting;
    QRect area;
    QMargins margins;
    // The side window's width now (widened by hand, say) and at least.
    int sideWidth = 0;
    int leastWidth = 0;
    // No room beside it anywhere on the screen.
    bool tooWide = false;

    // Beside it on that side, as wide as it is where the screen has room,
    // at least its least width; null where the screen has not.
    QRect beside(bool left) const
    {
        // With the screen from 0 to 1919 and the meeting window from 400 to 1399 there are 400
        // pixels on the left and 520 on the right. A side window 450 wide gets 400 on the left and
        // its full 450 on the right. If the screen area is unknown (empty), the wanted width
        // counts as available.
        const int room = area.isEmpty() ? sideWidth : left ? meeting.left() - area.left() : area.right() - meeting.right();
        if (room < leastWidth)
            return {};
        const int w = std::min(sideWidth, room);
        return keptInside(QRect(left ? meeting.left() - w : meeting.right() + 1, meeting.y(), w, meeting.height()), area);
    }
};

// Takes the side window's width without its frame and works in outer widths from there. With a
// frame of 1 pixel on each side, 300 becomes 302 but is raised to the least width, 362.
SideFollow sideFollow(QWidget* meeting, QWidget* member, int sideWidth)
{
    SideFollow f;
    f.meeting = windowOuterFrame(meeting);
    f.area = availableScreenArea(meeting);
    f.margins = windowFrameMargins(member, meeting);
    f.leastWidth = 360 + f.margins.left() + f.margins.right();
    f.sideWidth = std::max(sideWidth + f.margins.left() + f.margins.right(), f.leastWidth);
    // A maximised or full screen meeting window leaves no room by definition. Otherwise the two
    // must fit together: 1600 plus 362 is more than 1920, so that counts as too wide.
    f.tooWide = meeting->isMaximized() || meeting->isFullScreen()
        || (!f.area.isEmpty() && f.meeting.width() + f.leastWidth > f.area.width());
    return f;
}

} // namespace

// Tries in turn: the fresh placing after a restore, leaving a detached window alone, a place
// beside the meeting window, and last a place over its right part. Each way out updates the panel
// inset. memberWinVC must be set; meetingWindowMovedOrResized checks that before coming here.
void ConferenceController::followMeetingWindow()
{
    QWidget* meeting = window();
    QWidget* member = memberWinVC->window();
    SideFollow f = sideFollow(meeting, member, sideWidth_);
    // Back from maximised or full screen, once its new geometry is there:
    // beside it as when it opened, the meeting window moving to make room.
    if (restoredFrom_ && !meeting->isMaximized() && !meeting->isFullScreen() && f.meeting != *restoredFrom_) {
        // Cleared at once so that the fresh placing happens a single time. If there is still no
        // room, the normal steps below take over.
        restoredFrom_.reset();
        if (!f.tooWide) {
            const SideWindowPlace place = sideWindowPlace(f.meeting, f.area, f.leastWidth, meetingBands());
            isAttached = true;
            // Compared with where the meeting window will be after making room, not with where it
            // is now.
            sideOnLeft_ = place.side.left() < place.meeting.value_or(f.meeting).left();
            if (place.meeting)
                moveMeetingWindow(*place.meeting);
            setSideFrame(place.side);
            updateSidePanelInset();
            return;
        }
    }
    // A detached window that the meeting window has come to overlap is attached again and placed
    // by the steps below.
    if (!isAttached) {
        // A side window put elsewhere by hand stays, unless the meeting window comes over it.
        if (!windowOuterFrame(member).intersects(f.meeting)) {
            updateSidePanelInset();
            return;
        }
        isAttached = true;
    }
    QRect side;
    if (!f.tooWide) {
        // Beside it where the screen has room, on the side it was on first.
        for (const bool left : {sideOnLeft_, !sideOnLeft_})
            if (const QRect r = f.beside(left); !r.isNull()) {
                // The remembered side is tried first; if only the other one fits, it becomes the
                // remembered side.
                side = r;
                sideOnLeft_ = left;
                break;
            }
    }
    // The width is cut to half the meeting window but not below the least width. A side window of
    // 700 over a meeting window of 1000 gets 500; over one of 600, with a least width of 362, it
    // gets 362 and not 300.
    if (side.isNull()) {
        // Over its right part, between its title bars and its tool bar; the
        // tiles make room (half the page at most).
        f.sideWidth = std::min(f.sideWidth, std::max(f.leastWidth, f.meeting.width() / 2));
        side = dockedSideFrame(f.meeting, f.area, f.sideWidth, meetingBands());
        sideOnLeft_ = false;
    }
    setSideFrame(side);
    updateSidePanelInset();
}

// Reached after any size change of the member window, by hand or by the following itself.
// Comparing with sideFrameSet_ tells the two apart, so a width squeezed by lack of room does not
// replace the one the user chose.
void ConferenceController::sideWindowResized()
{
    QWidget* meeting = window();
    QWidget* member = memberWinVC->window();
    QRect side = windowOuterFrame(member);
    // Sized by hand (not by following): the width it keeps from now on.
    if (side != sideFrameSet_)
        sideWidth_ = member->width();
    // Measured after sideWidth_ is up to date, so the result already uses the new width.
    const SideFollow f = sideFollow(meeting, member, sideWidth_);
    // A detached window, or one that does not reach into the meeting window, needs no making of
    // room.
    if (!isAttached || !side.intersects(f.meeting)) {
        updateSidePanelInset();
        return;
    }
    if (f.tooWide) {
        // Over the meeting window's right part: it stays there, the tiles make room.
        followMeetingWindow();
        return;
    }
    // Widened by hand into the meeting window: the meeting window makes
    // room as far as the screen lets it; the rest the side window gives back.
    const int overlap = sideOnLeft_ ? side.right() - f.meeting.left() + 1 : f.meeting.right() - side.left() + 1;
    // The free space on the far side of the meeting window, which is where it would be pushed.
    const int room = f.area.isEmpty() ? overlap
                                      : (sideOnLeft_ ? f.area.right() - f.meeting.right() : f.meeting.left() - f.area.left());
    // With the side window on the right, starting at 1300, and the meeting window from 400 to
    // 1399, the overlap is 100. If 60 pixels are free on the left, the meeting window moves by 60
    // and the side window gives back 40. The frames intersect here, so the overlap is at least 1
    // and the bounds are in order; a meeting window already past the screen edge gives a shift of
    // 0.
    const int shift = std::clamp(room, 0, overlap);
    const QRect moved = f.meeting.translated(sideOnLeft_ ? shift : -shift, 0);
    if (shift > 0)
        moveMeetingWindow(moved);
    // Moves only the edge facing the meeting window. The outer edge stays where the user has it,
    // so the width changes.
    if (sideOnLeft_)
        side.setRight(moved.left() - 1);
    else
        side.setLeft(moved.right() + 1);
    setSideFrame(side);
    updateSidePanelInset();
}

// Decides from where the side window now stands whether it is attached and on which side.
void ConferenceController::sideWindowMoved()
{
    QWidget* meeting = window();
    QWidget* member = memberWinVC->window();
    const SideFollow f = sideFollow(meeting, member, sideWidth_);
    const QRect side = windowOuterFrame(member);
    // Let go near a side of the meeting window (or where following puts
    // it), it follows the meeting window again; elsewhere it stays.
    const QRect docked = dockedSideFrame(f.meeting, f.area, side.width(), meetingBands());
    // Only the horizontal position counts, within 20 pixels. With the meeting window ending at
    // 1399, a side window at 1412 is 12 away from 1400 and attaches; at 1421 it does not, unless
    // it is near one of the other places.
    const auto near = [&](int x) { return std::abs(side.x() - x) <= 20; };
    if (near(docked.x()) || near(f.meeting.right() + 1)) {
        sideOnLeft_ = false;
        isAttached = true;
    } else if (near(f.meeting.left() - side.width())) {
        sideOnLeft_ = true;
        isAttached = true;
    } else {
        isAttached = false;
    }
    // Following snaps an attached window exactly into place; a detached one stays where it was
    // dropped.
    if (isAttached)
        followMeetingWindow();
    else
        updateSidePanelInset();
}

// Moves the separate chat and member windows, but only one that covers an area the meeting window
// needs free. The others keep the place the user gave them. Nothing happens while the meeting
// window is hidden or minimised.
void ConferenceController::keepDetachedPanelsClear()
{
    QWidget* meeting = window();
    if (!meeting || !meeting->isVisible() || meeting->isMinimized())
        return;
    const std::vector<QRect> clear = meetingKeepClear();
    const QRect area = availableScreenArea(meeting);
    for (SeperateWindowController* win : {seperateChatWinVC.data(), seperateMemberWinVC.data()}) {
        if (!win || !win->isVisible())
            continue;
        const QRect frame = windowOuterFrame(win);
        if (std::none_of(clear.begin(), clear.end(), [&](const QRect& k) { return k.intersects(frame); }))
            continue;
        // Gathered anew for each window, because the pass before may have moved one of them. The
        // window being placed is left out, or it would be in its own way.
        std::vector<QRect> others;
        for (QWidget* w : {static_cast<QWidget*>(memberWinVC.data()), static_cast<QWidget*>(seperateChatWinVC.data()),
                           static_cast<QWidget*>(seperateMemberWinVC.data())})
            if (w && w != win && w->isVisible())
                others.push_back(windowOuterFrame(w));
        const PanelSpot spot = panelSpot(frame.size(), windowOuterFrame(meeting), clear, others, area, false);
        // The spot is an outer frame while setGeometry takes the area inside it, so the frame's
        // margins come off first.
        win->setGeometry(spot.frame.marginsRemoved(windowFrameMargins(win)));
    }
}

// --- Monitors ---

namespace {
// The application-wide monitor: its own filter object, so that the page's
// eventFilter sees only the windows it watches itself.
class LocalMonitorForwarder final : public QObject {
public:
    // The owner becomes the QObject parent, so the filter goes away with the page if it was not
    // removed before.
    LocalMonitorForwarder(QObject* owner, std::function<void(QObject*, QEvent*)> forward)
        : QObject(owner), forward_(std::move(forward))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        forward_(watched, event);
        // Returning false lets the event go on to its receiver; the monitor watches and never
        // consumes.
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> forward_;
};
} // namespace

// Takes down earlier monitors first, so calling it again leaves a single filter on the
// application.
void ConferenceController::addLocalMonitor()
{
    removeLocalMonitors();
    // Presses anywhere in the application, moves and resizes of the meeting and member windows.
    eventMonitor = new LocalMonitorForwarder(this, [this](QObject* watched, QEvent* event) { monitorEvent(watched, event); });
    qApp->installEventFilter(eventMonitor);
    // The same object under a second name, not a second filter; removeLocalMonitors deletes it
    // once.
    globalUpMonitor = eventMonitor;
    QPointer<ConferenceController> weak(this);
    frameExtentsWatch_ = std::make_shared<x11::FrameExtentsWatch>([weak](std::uint32_t changed) {
        QWidget* meeting = weak ? weak->window() : nullptr;
        QWidget* member = meeting && weak->memberWinVC ? weak->memberWinVC->window() : nullptr;
        // Checks that the native window exists before asking for its id, because winId() would
        // otherwise create one.
        const auto is = [changed](QWidget* w) {
            return w && w->testAttribute(Qt::WA_WState_Created) && std::uint32_t(w->winId()) == changed;
        };
        if (!is(meeting) && !is(member))
            return;
        // Off the display's event handling.
        QMetaObject::invokeMethod(
            weak.data(),
            [weak] {
                // Reported as a move of the meeting window even when the member window's frame
                // changed, because that is the way that places the side window anew with the
                // current margins.
                if (weak && weak->window())
                    weak->meetingWindowMovedOrResized(weak->window(), false);
            },
            Qt::QueuedConnection);
    });
}

// May be called with nothing installed. The filter is taken off the application before it is
// deleted, and a waiting canvas fit is cancelled with it.
void ConferenceController::removeLocalMonitors()
{
    if (eventMonitor && qApp)
        qApp->removeEventFilter(eventMonitor);
    delete eventMonitor;
    eventMonitor = nullptr;
    globalUpMonitor = nullptr;
    frameExtentsWatch_.reset();
    canvasFitTimer_.cancel();
}

// Sees the events of the whole application, so it sorts by type first and leaves placing of
// windows to queued calls, which run after the event itself has been handled.
void ConferenceController::monitorEvent(QObject* watched, QEvent* event)
{
    if (!eventMonitor)
        return;
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* target = static_cast<QWidget*>(watched);
        auto* press = static_cast<QMouseEvent*>(event);
        // Only presses in the meeting window, hit-tested in each view's own coordinates.
        if (press->button() == Qt::LeftButton && target->window() == window() && sendView) {
            const QPoint global = press->globalPosition().toPoint();
            const auto hits = [&](QWidget* view) {
                return view && view->isVisible() && view->rect().contains(view->mapFromGlobal(global));
            };
            // A press outside both the chat bar and the scroll view folds the bar; a hidden or
            // missing view counts as not hit.
            if (!hits(sendView) && !hits(scrollView))
                collapseChatBar();
        }
    } else if (type == QEvent::WindowStateChange && watched == window() && watched != this) {
        // Back from maximised or full screen: the side window goes beside it
        // once its new geometry is there (it may have come first).
        auto* meeting = static_cast<QWidget*>(watched);
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const Qt::WindowStates big = Qt::WindowMaximized | Qt::WindowFullScreen;
        // True only for the step out of maximised or full screen, not for a change between the
        // two.
        if ((change->oldState() & big) && !(meeting->windowState() & big) && memberWinVC) {
            const SideFollow f = sideFollow(meeting, memberWinVC, sideWidth_);
            // If there still seems to be no room, the frame may be the old large one, so it is
            // remembered and followMeetingWindow waits for a different one. Otherwise an empty
            // rectangle is stored, which differs from any real frame, so the next pass places the
            // side window at once.
            restoredFrom_ = f.tooWide ? windowOuterFrame(meeting) : QRect();
            QPointer<ConferenceController> weak(this);
            QMetaObject::invokeMethod(
                this,
                [weak] {
                    if (weak && weak->window())
                        weak->meetingWindowMovedOrResized(weak->window(), true);
                },
                Qt::QueuedConnection);
        } else if (meeting->windowState() & big) {
            // Going large again drops a restore that was still waiting.
            restoredFrom_.reset();
        }
    } else if ((type == QEvent::Move || type == QEvent::Resize) && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // Moves of child widgets and of other windows are ignored.
        if (w->isWindow() && (w == window() || (memberWinVC && w == memberWinVC->window()))) {
            const bool resized = type == QEvent::Resize;
            QPointer<ConferenceController> weak(this);
            QPointer<QWidget> moved(w);
            // Queued so that the windows are placed outside the event being delivered. Both
            // pointers are weak because either window may be gone by then.
            QMetaObject::invokeMethod(
                this,
                [weak, moved, resized] {
                    if (weak && moved)
                        weak->meetingWindowMovedOrResized(moved, resized);
                },
                Qt::QueuedConnection);
            if (w == window()) {
                updateCanvasSize = true;
                // Each event restarts the wait: with moves at 0, 200 and 400 ms the canvas is
                // fitted once, at about 900 ms.
                canvasFitTimer_.cancel();
                canvasFitTimer_ = rt::after(canvasFitDelay, this, [weak] {
                    if (!weak || !weak->updateCanvasSize)
                        return;
                    weak->updateCanvasSize = false;
                    logAction(QStringLiteral("监听到鼠标抬起"), LogEventType::click);
                    // The container is told only if the whiteboard was not fitted to the border
                    // and a screen whiteboard window is open.
                    if (!weak->fitWhiteboardToBorder() && weak->hasScreenWBWin && weak->containerVC())
                        weak->containerVC()->windowDidEndLiveResize();
                });
            }
        }
    }
}
