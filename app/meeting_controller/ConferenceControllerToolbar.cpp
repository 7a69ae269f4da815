// Toolbar hover looks and clicks, the page's notification observers and the
// two input monitors.

#include "meeting_panels/PanelWindow.h"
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

#include <QApplication>
#include <QCursor>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QScrollArea>

namespace {

const QColor toolbarHoverColor(0x40, 0x42, 0x49);
const QColor recordHoverTextColor(0x01, 0x7A, 0xFF);
const QColor recordBarHoverColor(0x98, 0x98, 0x98);
const QColor sendViewRestColor(QStringLiteral("#2b2f40"));
const QColor sendViewActiveColor(QStringLiteral("#181b29"));
constexpr rt::Millis canvasFitDelay(500);

// Where the pointer of `event` is, in its window's coordinates.
QPoint toolbarEventWindowPos(QWidget* anyInWindow, QEvent* event)
{
    if (event && event->isSinglePointEvent())
        return static_cast<QSinglePointEvent*>(event)->scenePosition().toPoint();
    return anyInWindow->window()->mapFromGlobal(QCursor::pos());
}

void setToolbarFill(QWidget* w, const QColor& color)
{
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

void ConferenceController::setBanVideo(bool ban)
{
    banVideo = ban;
    if (!buttonStatesBound_)
        return;
    btnVideo->setOn(false);
    btnVideo->setImage(controllerImage(ban ? QStringLiteral("icon_video_mute") : QStringLiteral("icon_video"),
                                       QSize(24, 24)));
}

void ConferenceController::banMicChanged()
{
    if (!buttonStatesBound_)
        return;
    btnMic->setOn(false);
    btnMic->setImage(
        controllerImage(banMic_ ? QStringLiteral("icon_mic_mute") : QStringLiteral("icon_mic"), QSize(24, 24)));
}

void ConferenceController::bindButtonStates()
{
    ensureRecordBar();
    QPointer<ConferenceController> weak(this);
    const auto inside = [](ConferenceController& self, FlatButton* button, QEvent* event) {
        const QPoint inBottom = self.bottomView->mapFrom(self.bottomView->window(),
                                                         toolbarEventWindowPos(self.bottomView, event));
        return button->rect().contains(button->mapFrom(self.bottomView, inBottom));
    };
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
    pairMain(btnVideo, btnVideoDevice, true);
    pairMain(btnMic, btnMicDevice, false);
    pairArrow(btnVideoDevice, btnVideo, true);
    pairArrow(btnMicDevice, btnMic, false);

    btnLayout->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak || !weak->containerVC())
            return;
        FlatButton* b = weak->btnLayout;
        b->setOn(false);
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

    buttonStatesBound_ = true;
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
        if (!wbToolWindow)
            showWhiteboardTool();
        break;
    default: break; // carried out by the parts that own them
    }
}

void ConferenceController::bindToolbarClicks()
{
    QPointer<ConferenceController> weak(this);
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
    bind(btnVideo, "点击视频开关", [weak] { weak->closeCamera(!weak->banVideo, true); });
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

void ConferenceController::bindEvent()
{
    addLocalMonitor();
    bindToolbarClicks();
    bindObservers();
}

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

    auto* cameras = new QMediaDevices(this);
    connect(cameras, &QMediaDevices::videoInputsChanged, this, [this] {
        logAction(QStringLiteral("收到视频设备变化 重新加载设备列表"), LogEventType::other);
        setupVideoDevices();
    });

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
    if (oldName.isEmpty() || !room->roomInfo || !room->roomInfo->room_status)
        return;
    QString roomName = room->roomInfo->room_status->roomName.value_or(QString());
    const qsizetype at = roomName.indexOf(oldName);
    if (at < 0)
        return;
    roomName.replace(at, oldName.size(), newName);
    room->roomInfo->room_status->roomName = roomName;
    if (!largeVM)
        setupTitle();
}

void ConferenceController::operateScreenShareTerminal()
{
    stopShareFromMenu();
}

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
    QWidget* member = memberWinVC ? memberWinVC->window() : nullptr;
    if (!meeting || !member || hasShareWinVM)
        return;
    const QRect frame = meeting->frameGeometry();
    // Frames side by side: the member window's decoration starts at the meeting
    // window's right edge, or over it where the screen has no room beside it.
    const QMargins margins = windowFrameMargins(member, meeting);
    const int sideWidth = 360 + margins.left() + margins.right();
    const QRect area = availableScreenArea(meeting);
    const QRect docked = dockedSideFrame(frame, area, sideWidth);
    const auto dock = [&] {
        member->setGeometry(docked.marginsRemoved(margins));
        member->update();
    };
    if (resized) {
        if (moved != meeting)
            return;
        // A meeting window grown under its side window, or too wide to have
        // it beside (maximised, say), takes it docked at its right edge,
        // where the tiles make room for it. A maximise may come as the new
        // size at the old place first: the width alone decides then.
        const bool tooWide = !area.isEmpty() && frame.width() + sideWidth > area.width();
        if (!isAttached && !member->isHidden() && (tooWide || member->frameGeometry().intersects(frame)))
            isAttached = true;
        if (isAttached)
            dock();
        else
            member->setGeometry(keptInside(QRect(member->frameGeometry().x(), frame.y(), sideWidth, frame.height()), area)
                                    .marginsRemoved(margins));
        updateSidePanelInset();
        return;
    }
    if (member->isHidden() || (moved != member && moved != meeting))
        return;
    // A docked member window moves with the meeting window, as a child window would.
    if (moved == meeting && isAttached) {
        dock();
        updateSidePanelInset();
        return;
    }
    const int distance = member->frameGeometry().x() - docked.x();
    isAttached = std::abs(distance) <= 20;
    if (isAttached)
        dock();
    updateSidePanelInset();
}

// --- Monitors ---

namespace {
// The application-wide monitor: its own filter object, so that the page's
// eventFilter sees only the windows it watches itself.
class LocalMonitorForwarder final : public QObject {
public:
    LocalMonitorForwarder(QObject* owner, std::function<void(QObject*, QEvent*)> forward)
        : QObject(owner), forward_(std::move(forward))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        forward_(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> forward_;
};
} // namespace

void ConferenceController::addLocalMonitor()
{
    removeLocalMonitors();
    // Presses anywhere in the application, moves and resizes of the meeting and member windows.
    eventMonitor = new LocalMonitorForwarder(this, [this](QObject* watched, QEvent* event) { monitorEvent(watched, event); });
    qApp->installEventFilter(eventMonitor);
    globalUpMonitor = eventMonitor;
}

void ConferenceController::removeLocalMonitors()
{
    if (eventMonitor && qApp)
        qApp->removeEventFilter(eventMonitor);
    delete eventMonitor;
    eventMonitor = nullptr;
    globalUpMonitor = nullptr;
    canvasFitTimer_.cancel();
}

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
            if (!hits(sendView) && !hits(scrollView))
                collapseChatBar();
        }
    } else if ((type == QEvent::Move || type == QEvent::Resize) && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && (w == window() || (memberWinVC && w == memberWinVC->window()))) {
            const bool resized = type == QEvent::Resize;
            QPointer<ConferenceController> weak(this);
            QPointer<QWidget> moved(w);
            QMetaObject::invokeMethod(
                this,
                [weak, moved, resized] {
                    if (weak && moved)
                        weak->meetingWindowMovedOrResized(moved, resized);
                },
                Qt::QueuedConnection);
            if (w == window()) {
                updateCanvasSize = true;
                canvasFitTimer_.cancel();
                canvasFitTimer_ = rt::after(canvasFitDelay, this, [weak] {
                    if (!weak || !weak->updateCanvasSize)
                        return;
                    weak->updateCanvasSize = false;
                    logAction(QStringLiteral("监听到鼠标抬起"), LogEventType::click);
                    if (!weak->fitWhiteboardToBorder() && weak->hasScreenWBWin && weak->containerVC())
                        weak->containerVC()->windowDidEndLiveResize();
                });
            }
        }
    }
}
