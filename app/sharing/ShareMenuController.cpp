/*
 * Runs the bar shown during a share: a strip that unfolds into a row of buttons when the pointer
 * enters it and folds again when the pointer leaves. Clicks and menu choices go to the owner
 * through delegate(), and the view model's streams bring back icons, titles and the paused state.
 * The share type decides which buttons have room and whether a shared window is watched; a watched
 * window that goes away ends the share through a notification. isPopoverShow_ holds the row open
 * while a menu is up. viewModel is set before bindViewModel(), needsTimer before viewDidLoad().
 */
#include "sharing/ShareMenuController.h"

#include "sharing/DesktopService.h"

#include "base/PermissionService.h"
#include "core/AudioDevicesManager.h"
#include "core/Log.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/ColorAdjust.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "media/CaptureDevice.h"
#include "meeting_panels/MediaInfoController.h"
#include "meeting_window/DeviceItem.h"
#include "meeting_window/MeetingImages.h"
#include "meeting_window/MenuListController.h"
#include "meeting_window/VoiceView.h"
#include "runtime/NotificationCenter.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSvgRenderer>

namespace {

const QColor kHoverColor(0x40, 0x42, 0x49);
const QColor kEndColor(0xFF, 0x3E, 0x03);
const QColor kSelectedTitle(0x01, 0x7A, 0xFF);
constexpr QSize kIconSize(24, 24);

QString barText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

// Drawn into 48 × 48 real pixels marked with a ratio of 2, so the painter works in 24 × 24 units
// and the icon stays sharp on dense screens. A name without a file under :/sharing/images/ is
// looked up through meetingImage() instead.
QPixmap barImage(const QString& name)
{
    const QString path = QStringLiteral(":/sharing/images/") + name + QStringLiteral(".svg");
    if (!QFile::exists(path))
        return meetingImage(name, kIconSize);
    QPixmap pixmap(kIconSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QSvgRenderer(path).render(&painter, QRectF(QPointF(), QSizeF(kIconSize)));
    return pixmap;
}

// Normal and active backgrounds are both transparent: the hover tint comes from the
// setButtonColor() calls in setupHoverCallbacks(), which go back to transparent on exit.
FlatButton* makeButton(QWidget* parent, const QString& objectName)
{
    auto* button = new FlatButton(parent);
    button->setObjectName(objectName);
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    button->setTextColor(Qt::white);
    button->setActiveTextColor(Qt::white);
    button->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    // Reached by Tab from the annotation tool bar; a click takes no keyboard.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// A button with its icon above its title.
FlatButton* makeToolButton(QWidget* parent, const QString& objectName, const char* icon, int width)
{
    auto* button = makeButton(parent, objectName);
    button->setImageTitleLayout(ImageTitleLayout::imageTop);
    button->setImageTitleSpacing(1);
    button->setImage(barImage(QString::fromLatin1(icon)));
    // The 4 taken off the height are the row's top and bottom margins of 2 each, set in
    // setupViews().
    button->setFixedSize(width, ShareMenuController::kHeight - 4);
    return button;
}

FlatButton* makeArrowButton(QWidget* parent, const QString& objectName)
{
    auto* button = makeButton(parent, objectName);
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    button->setImage(barImage(QStringLiteral("icon_down_arrow")));
    button->setFixedSize(12, ShareMenuController::kHeight - 4);
    return button;
}

// Shown with `width`, or hidden with width 0.
void showWithWidth(QWidget* w, bool shown, int width)
{
    // Hiding leaves a fixed width of 0 behind, so showing again has to pass the real width;
    // setVisible(true) alone would bring back a widget without any room.
    w->setFixedWidth(shown ? width : 0);
    w->setVisible(shown);
}

} // namespace

// --- widths and texts ----------------------------------------------------------------

int ShareMenuController::barWidth(bool isRoomWireless, const ShareMenuType& type, bool isMultiShare)
{
    using Kind = ShareMenuType::Kind;
    // For the wifi kinds isMultiShare is asked before isRoomWireless: with both set the width is
    // 232, with room wireless alone 362, with neither 287. The other kinds ignore both flags.
    switch (type.kind) {
    case Kind::roomWindow:
    case Kind::roomDesktop:
        return 707;
    case Kind::p2pWindow:
    case Kind::p2pDesktop:
        return 462;
    case Kind::screenOnly:
        return 543;
    case Kind::wifiWindow:
    case Kind::wifiDesktop:
        return isMultiShare ? 232 : isRoomWireless ? 362 : 287;
    }
    return 707;
}

// Hours appear only when there are some, and are not padded: 59 gives 00:59 and 3725 gives
// 1:02:05. Minutes wrap at 60 but hours do not wrap at 24, so 100 hours read 100:00:00.
QString ShareMenuController::durationText(qint64 seconds)
{
    const auto two = [](qint64 v) { return v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v); };
    const qint64 hours = seconds / 3600;
    const QString text = two((seconds / 60) % 60) + QLatin1Char(':') + two(seconds % 60);
    return hours != 0 ? QString::number(hours) + QLatin1Char(':') + text : text;
}

// --- construction ---------------------------------------------------------------------

ShareMenuController::ShareMenuController(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), media_(std::make_unique<MediaInfoOwner>())
{
    setObjectName(QStringLiteral("ShareMenuController"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The views come first: the hover callbacks and click handlers set up next take hold of the
    // buttons made here.
    setupViews();
    setupHoverCallbacks();
    bindEvent();
}

ShareMenuController::~ShareMenuController()
{
    logInfo(QStringLiteral("😁😁😁----ShareMenuController deinit----😁😁😁"));
    stopTimer();
    winID = -1;
    winStatusCancel_.dispose();
    watchQuiet_.cancel();
    // Gone before the row it would fold.
    if (popover_) {
        // The menu's destroyed handler would call setPopoverShow(false) and fold the row in the
        // midst of teardown; cutting the connection first lets the delete run without it.
        popover_->disconnect(this);
        delete popover_.data();
    }
}

void ShareMenuController::setupViews()
{
    const QString black = QStringLiteral("background:#000000;");
    menuView = new QWidget(this);
    menuView->setObjectName(QStringLiteral("menuView"));
    menuView->setAttribute(Qt::WA_StyledBackground);
    menuView->setStyleSheet(QStringLiteral("#menuView{background:#000000;border-radius:6px;}"));
    // The row's hover area is the row itself.
    menuTrackV = menuView;
    // A Leave event on the row is what folds it, see eventFilter().
    menuTrackV->installEventFilter(this);

    btnVideo = makeToolButton(menuView, QStringLiteral("btnVideo"), "icon_video", 70);
    btnVideoDevice = makeArrowButton(menuView, QStringLiteral("btnVideoDevice"));
    btnMic = makeToolButton(menuView, QStringLiteral("btnMic"), "icon_mic", 70);
    btnMicDevice = makeArrowButton(menuView, QStringLiteral("btnMicDevice"));
    btnMember = makeToolButton(menuView, QStringLiteral("btnMember"), "icon_member", 85);
    btnChat = makeToolButton(menuView, QStringLiteral("btnChat"), "icon_chat", 70);
    line = new QWidget(menuView);
    line->setObjectName(QStringLiteral("line"));
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("#line{background:rgba(203,203,203,102);}"));
    line->setFixedSize(1, 24);
    // remarkLeft_ and newShareLeft_ are empty spacers. lead() in applyShareType() gives a width to
    // one of them and 0 to the other, so the gap stands before whichever of the two buttons leads.
    remarkLeft_ = new QWidget(menuView);
    btnRemark = makeToolButton(menuView, QStringLiteral("btnRemark"), "icon_remark", 70);
    newShareLeft_ = new QWidget(menuView);
    btnNewShare = makeToolButton(menuView, QStringLiteral("btnNewShare"), "icon_shareScreen", 70);
    btnShareSet = makeArrowButton(menuView, QStringLiteral("btnShareSet"));
    btnPuase = makeToolButton(menuView, QStringLiteral("btnPuase"), "icon_record_puase", 70);
    lblTime = new QLabel(QStringLiteral("00:00"), menuView);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblStatusTips1 = new QLabel(menuView);
    lblStatusTips1->setObjectName(QStringLiteral("lblStatusTips1"));
    lblStatusTips1->hide();
    for (QLabel* label : {lblTime, lblStatusTips1}) {
        label->setStyleSheet(QStringLiteral("color:#FFFFFF;"));
        label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 13));
    }
    // Room for the longest clock from the start: the row never grows under the pointer.
    lblTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTime->setMinimumWidth(QFontMetrics(lblTime->font()).horizontalAdvance(QStringLiteral("00:00:00")) + 4);
    btnEnd = makeButton(menuView, QStringLiteral("btnEnd"));
    btnEnd->setTextColor(kEndColor);
    btnEnd->setActiveTextColor(Qt::white);
    btnEnd->setActiveButtonColor(kEndColor);
    btnEnd->setBorderColor_cus(kEndColor);
    btnEnd->setActiveBorderColor(kEndColor);
    btnEnd->setBorderWidth_cus(1);
    btnEnd->setCornerRadius_cus(3);
    btnEnd->setImageTitleLayout(ImageTitleLayout::titleOnly);
    btnEnd->setFixedHeight(28);

    auto* row = new QHBoxLayout(menuView);
    row->setContentsMargins(4, 2, 6, 2);
    row->setSpacing(0);
    for (QWidget* w : std::initializer_list<QWidget*>{btnVideo, btnVideoDevice, btnMic, btnMicDevice, btnMember, btnChat})
        row->addWidget(w);
    row->addSpacing(4);
    row->addWidget(line);
    row->addWidget(remarkLeft_);
    row->addWidget(btnRemark);
    row->addWidget(newShareLeft_);
    row->addWidget(btnNewShare);
    row->addWidget(btnShareSet);
    row->addWidget(btnPuase);
    row->addStretch(1);
    row->addWidget(lblTime);
    row->addSpacing(6);
    row->addWidget(lblStatusTips1);
    row->addSpacing(4);
    row->addWidget(btnEnd);

    // The level glyph over the microphone's icon.
    voiceView = new VoiceView(menuView);
    voiceView->isBottomIcon = true;
    // The glyph is in no layout: eventFilter() copies btnMic's geometry to it on a move or resize.
    // It covers the button, so mouse events have to pass through it or the microphone could not be
    // clicked.
    voiceView->setAttribute(Qt::WA_TransparentForMouseEvents);
    btnMic->installEventFilter(this);

    statusView = new QWidget(this);
    statusView->setObjectName(QStringLiteral("statusView"));
    statusView->setAttribute(Qt::WA_StyledBackground);
    statusView->setStyleSheet(QStringLiteral("#statusView{background:#000000;border-radius:6px;}"));
    // Entering this part expands the bar. layoutStrip() ends it where btnStatusEnd begins, so
    // pointing at the strip's end button does not swap the strip for the row.
    statusTrackV = new QWidget(statusView);
    statusTrackV->setObjectName(QStringLiteral("statusTrackV"));
    statusTrackV->installEventFilter(this);
    imgStatus = new QLabel(statusTrackV);
    imgStatus->setPixmap(barImage(QStringLiteral("icon_sharing")));
    lblStatusTips = new QLabel(statusTrackV);
    lblStatusTips->setObjectName(QStringLiteral("lblStatusTips"));
    lblStatusTips->setStyleSheet(QStringLiteral("color:#FFFFFF;"));
    lblStatusTips->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 13));
    btnMenuSwt = makeButton(statusTrackV, QStringLiteral("btnMenuSwt"));
    btnMenuSwt->setImageTitleLayout(ImageTitleLayout::imageOnly);
    // It does nothing: Tab passes it by.
    btnMenuSwt->setFocusPolicy(Qt::NoFocus);
    btnMenuSwt->setImage(barImage(QStringLiteral("icon_down_arrow")));
    btnStatusEnd = makeButton(statusView, QStringLiteral("btnStatusEnd"));
    const QColor darkEnd = Palette::darken(kEndColor, 0.2);
    btnStatusEnd->setButtonColor(darkEnd);
    btnStatusEnd->setActiveButtonColor(kEndColor);
    btnStatusEnd->setBorderColor_cus(darkEnd);
    btnStatusEnd->setActiveBorderColor(darkEnd);
    btnStatusEnd->setBorderWidth_cus(1);
    btnStatusEnd->setCornerRadius_cus(3);
    btnStatusEnd->setImageTitleLayout(ImageTitleLayout::titleOnly);
    btnStatusEnd->setFixedHeight(24);

    // The bar starts folded. isExpanded() reads the hidden state of menuView and not whether it
    // can be seen, so its answer holds even before the bar's window is shown.
    menuView->hide();
    statusView->show();
    // Gives videoImageName_ its first value; the rxIsCloseVideo handler in bindViewModel() does
    // nothing while that name is empty.
    setVideoImage(QStringLiteral("icon_video"));
    setFixedHeight(kHeight);
}

void ShareMenuController::setButtonImage(FlatButton* button, const QString& name)
{
    button->setImage(barImage(name));
    // The name is kept beside the pixmap, which cannot tell which image it was made from.
    button->setProperty("imageName", name);
}

void ShareMenuController::setVideoImage(const QString& name)
{
    videoImageName_ = name;
    setButtonImage(btnVideo, name);
}

void ShareMenuController::setupHoverCallbacks()
{
    QPointer<ShareMenuController> self(this);
    // Background on enter and exit; `each` first, on every event it accepts.
    const auto hover = [self](FlatButton* button, std::function<bool()> each, std::function<void()> onExit = {}) {
        // The callback tests self before anything else, so the `each` functions may use it without
        // a test of their own. When `each` returns false the event is dropped whole, background
        // and onExit included.
        button->setupMouseCallback([self, button, each, onExit](MouseType type, QEvent*) {
            if (!self || (each && !each()))
                return;
            if (type == MouseType::enter) {
                button->setButtonColor(kHoverColor);
            } else if (type == MouseType::exit) {
                button->setButtonColor(Qt::transparent);
                if (onExit)
                    onExit();
            }
        });
    };
    // Any mouse event here redraws the icon from banVideo, which also replaces a hover picture by
    // the plain one. Leaving the button clears the background of the arrow beside it as well as
    // its own.
    hover(btnVideo, [self] {
        if (!self->btnVideo->isEnabled() || !self->viewModel)
            return false;
        self->setVideoImage(self->viewModel->banVideo ? QStringLiteral("icon_video_mute") : QStringLiteral("icon_video"));
        self->btnVideo->setOn(false);
        return true;
    }, [self] { self->btnVideoDevice->setButtonColor(Qt::transparent); });
    hover(btnVideoDevice, [self] {
        if (!self->btnVideoDevice->isEnabled())
            return false;
        self->setButtonImage(self->btnVideoDevice, QStringLiteral("icon_down_arrow"));
        return true;
    });
    hover(btnMic, [self] {
        if (!self->viewModel)
            return false;
        self->setButtonImage(self->btnMic, self->viewModel->banMic ? QStringLiteral("icon_mic_mute") : QStringLiteral("icon_mic"));
        self->btnMic->setOn(false);
        return true;
    });
    for (FlatButton* arrow : {btnMicDevice, btnShareSet})
        hover(arrow, [self, arrow] {
            self->setButtonImage(arrow, QStringLiteral("icon_down_arrow"));
            return true;
        });
    for (FlatButton* plain : {btnMember, btnChat, btnRemark, btnNewShare})
        hover(plain, [plain] {
            plain->setOn(false);
            return true;
        });
    hover(btnPuase, [self] {
        if (!self->viewModel)
            return false;
        self->setButtonImage(self->btnPuase, self->viewModel->isPuase ? QStringLiteral("icon_record_resume")
                                                                       : QStringLiteral("icon_record_puase"));
        self->btnPuase->setOn(false);
        return true;
    });
    // The title colour has to change together with the background: kEndColor on transparent, white
    // on kEndColor. `hover` handles the background alone, hence a callback of its own.
    btnEnd->setupMouseCallback([self](MouseType type, QEvent*) {
        if (!self)
            return;
        if (type == MouseType::enter) {
            self->btnEnd->setButtonColor(kEndColor);
            self->btnEnd->setTextColor(Qt::white);
        } else if (type == MouseType::exit) {
            self->btnEnd->setButtonColor(Qt::transparent);
            self->btnEnd->setTextColor(kEndColor);
        }
    });
    // The strip's end button lies outside the strip's hover area, yet tells
    // the owner as if the bar opened and closed.
    btnStatusEnd->setupMouseCallback([self](MouseType type, QEvent*) {
        if (!self)
            return;
        if (type == MouseType::enter) {
            self->btnStatusEnd->setButtonColor(kEndColor);
            if (auto* d = self->delegate())
                d->didShowShareMenu();
        } else if (type == MouseType::exit) {
            self->btnStatusEnd->setButtonColor(Palette::darken(kEndColor, 0.2));
            if (auto* d = self->delegate())
                d->didHideShareMenu();
        }
    });
}

void ShareMenuController::bindEvent()
{
    QPointer<ShareMenuController> self(this);
    // needsModel drops the click while no view model is set, so the actions bound with it can use
    // viewModel untested; the others work without one. The statistics panel is closed before the
    // action runs, whichever button it was.
    const auto on = [this, self](FlatButton* button, bool needsModel, std::function<void()> action) {
        connect(button, &QAbstractButton::clicked, this, [self, needsModel, action] {
            if (!self || (needsModel && !self->viewModel))
                return;
            self->hideMediaInfo();
            action();
        });
    };
    // Hands the owner the present ban state and leaves the model untouched; the icon changes when
    // rxIsCloseVideo reports. The microphone button works the same way with rxIsCloseMic.
    on(btnVideo, true, [self] {
        if (auto* d = self->delegate())
            d->didClickVideo(self->viewModel->banVideo);
    });
    on(btnMic, true, [self] {
        if (auto* d = self->delegate())
            d->didClickMic(self->viewModel->banMic);
    });
    on(btnMember, false, [self] {
        if (auto* d = self->delegate())
            d->didClickMember();
    });
    on(btnChat, false, [self] {
        if (auto* d = self->delegate())
            d->didClickChat();
    });
    on(btnRemark, false, [self] {
        if (auto* d = self->delegate())
            d->showWhiteboardTool();
    });
    on(btnNewShare, false, [self] {
        if (auto* d = self->delegate())
            d->didNewShare();
    });
    on(btnPuase, true, [self] { self->pauseOrResume(); });
    on(btnEnd, false, [self] { self->endShare(); });
    on(btnStatusEnd, false, [self] { self->endShare(); });
    on(btnShareSet, true, [self] { self->showShareSettingMenu(); });
    // Both device menus open only once access is granted: false asks for the microphone, true for
    // the camera.
    on(btnMicDevice, true, [self] { self->checkAccess(false, [self] { self->showAudioDeviceMenu(); }); });
    on(btnVideoDevice, true, [self] { self->checkAccess(true, [self] { self->showCameraMenu(); }); });

    // Refreshes the model's lists. A menu already open keeps the rows it was built with, since
    // showMenuPopover() is given a finished list.
    rt::NotificationCenter::defaultCenter()
        .observe(audioDeviceListDidChange, this,
                 [self](const rt::Notification&) {
                     if (self && self->viewModel && self->services_.audio)
                         self->viewModel->refreshAudioDevices(*self->services_.audio);
                 })
        .disposed(bindings_);
    // Without watchDevices the camera list is filled by bindViewModel() alone and does not follow
    // cameras being plugged in or out.
    if (services_.watchDevices) {
        auto* devices = new QMediaDevices(this);
        connect(devices, &QMediaDevices::videoInputsChanged, this, [self] {
            if (self && self->viewModel && self->services_.captureDevices)
                self->viewModel->videoDevices = self->services_.captureDevices();
        });
    }
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [this] { setupLanguage(); });
}

// Later calls do nothing, so needsTimer counts at the first one. A clock already running keeps its
// count instead of starting again from 0. setupLanguage() then supplies the titles and the end
// buttons' width, and lays out the strip.
void ShareMenuController::viewDidLoad()
{
    if (loaded_)
        return;
    loaded_ = true;
    if (needsTimer && !timer_.isActive()) {
        shareDuration = 0;
        startTimer();
    }
    setupLanguage();
}

// --- owner, type and layout -----------------------------------------------------------

void ShareMenuController::setDelegate(ShareMenuProtocol* delegate, QObject* owner)
{
    delegate_ = delegate;
    delegateOwner_ = owner;
}

// Gives null once the owner is gone, or when setDelegate() was given none, so the bare pointer is
// not used past its owner's life. Ask again right before a call rather than keeping the result
// across calls that may take the owner away.
ShareMenuProtocol* ShareMenuController::delegate() const { return delegateOwner_ ? delegate_ : nullptr; }

void ShareMenuController::setShareType(const ShareMenuType& type)
{
    shareType_ = type;
    applyShareType();
}

// Starts or stops the window watch, sets the widths and enabled states for the kind, and redoes
// the strip last, because the strip copies its positions from the row.
void ShareMenuController::applyShareType()
{
    using Kind = ShareMenuType::Kind;
    // One gap or the other: a leading remark button gets 8 before it and the new-share gap becomes
    // 0. Otherwise the new-share button gets the gap passed in, which is 20 for the p2p kinds and
    // 35 for the wifi kinds without a remark button.
    const auto lead = [this](bool remarkLeads, int newShareLeft) {
        remarkLeft_->setFixedWidth(remarkLeads ? 8 : 0);
        newShareLeft_->setFixedWidth(remarkLeads ? 0 : newShareLeft);
    };
    int newShareLeft = 20;
    const auto media = [this](bool shown) {
        showWithWidth(btnVideo, shown, 70);
        showWithWidth(btnVideoDevice, shown, 12);
        showWithWidth(btnMic, shown, 70);
        showWithWidth(btnMicDevice, shown, 12);
    };
    const auto meeting = [this](bool shown) {
        showWithWidth(btnMember, shown, 85);
        showWithWidth(btnChat, shown, 70);
        showWithWidth(btnRemark, shown, 70);
    };
    switch (shareType_.kind) {
    case Kind::roomWindow:
    case Kind::roomDesktop:
    case Kind::p2pWindow:
    case Kind::p2pDesktop: {
        const bool window = shareType_.kind == Kind::roomWindow || shareType_.kind == Kind::p2pWindow;
        const bool room = shareType_.kind == Kind::roomWindow || shareType_.kind == Kind::roomDesktop;
        if (window)
            startRefresh(shareType_.winID);
        else
            stopRefresh();
        media(true);
        meeting(room);
        showWithWidth(line, true, 1);
        lead(room, newShareLeft);
        // The p2p kinds show the camera button and its arrow but keep them disabled; the
        // microphone stays usable.
        btnVideo->setEnabled(room);
        btnVideoDevice->setEnabled(room);
        break;
    }
    case Kind::screenOnly:
        // This kind takes no window id from the type: it goes on with winID, the window set last.
        // If that is -1, startRefresh() returns without a subscription.
        if (shareType_.isScreen)
            stopRefresh();
        else
            startRefresh(winID);
        media(false);
        meeting(true);
        showWithWidth(line, true, 1);
        lead(true, newShareLeft);
        btnVideo->setEnabled(true);
        btnVideoDevice->setEnabled(true);
        break;
    case Kind::wifiWindow:
    case Kind::wifiDesktop: {
        if (shareType_.kind == Kind::wifiWindow)
            startRefresh(shareType_.winID);
        else
            stopRefresh();
        media(false);
        showWithWidth(btnMember, false, 0);
        showWithWidth(btnChat, false, 0);
        showWithWidth(line, false, 0);
        // An unset isMultiShare counts as no multi-share. Multi-share wins over isRoomWireless,
        // the same order as in barWidth().
        const bool multiShare = services_.isMultiShare && services_.isMultiShare();
        if (isRoomWireless && !multiShare) {
            lead(true, newShareLeft);
            showWithWidth(btnRemark, true, 70);
            showWithWidth(btnPuase, true, 70);
        } else {
            newShareLeft = 35;
            lead(false, newShareLeft);
            showWithWidth(btnRemark, false, 0);
            if (multiShare)
                showWithWidth(btnPuase, false, 0);
        }
        break;
    }
    }
    layoutStrip();
    updateMask();
}

// --- expanding and collapsing ----------------------------------------------------------

bool ShareMenuController::isExpanded() const { return !menuView->isHidden(); }

// There is no test for a row already open: the strip's Enter event leads here, and the strip is
// hidden while the row shows. The owner is told before the row appears.
void ShareMenuController::expandMenu()
{
    if (auto* d = delegate())
        d->didShowShareMenu();
    menuView->show();
    statusView->hide();
    updateMask();
}

void ShareMenuController::collapseMenu()
{
    // Moving from the row onto an open menu raises Leave too, so isPopoverShow_ blocks the fold
    // until setPopoverShow(false) makes up for it. The isExpanded() test keeps the owner from
    // being told of a fold that does not happen.
    if (!isExpanded() || isPopoverShow_)
        return;
    if (auto* d = delegate())
        d->didHideShareMenu();
    menuView->hide();
    statusView->show();
    updateMask();
}

// The same fold as collapseMenu() without the call to the owner; setPopoverShow(false) uses it
// once the menu is gone.
void ShareMenuController::collapseToStatus()
{
    if (isPopoverShow_ || !isExpanded())
        return;
    menuView->hide();
    statusView->show();
    updateMask();
}

void ShareMenuController::setPopoverShow(bool show)
{
    isPopoverShow_ = show;
    if (!show)
        collapseToStatus();
}

// The filter only looks on: the base class returns false, so the watched widgets still get their
// events. For btnMic a move matters as much as a resize, because the layout can shift the button
// without changing its size.
bool ShareMenuController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == menuTrackV && event->type() == QEvent::Leave)
        collapseMenu();
    else if (watched == statusTrackV && event->type() == QEvent::Enter)
        expandMenu();
    else if (watched == btnMic && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        voiceView->setGeometry(btnMic->geometry());
    return QWidget::eventFilter(watched, event);
}

void ShareMenuController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    menuView->setGeometry(rect());
    layoutStrip();
    updateMask();
}

int ShareMenuController::rowWidth() const
{
    // The row as laid out now, with the pause text at its widest whether
    // it shows or not: pausing never widens the bar.
    const QFont font = kitFont(QStringLiteral("PingFangSC-Regular"), 13);
    int paused = 0;
    for (const char* key : {"share_paused", "share_paused_min"})
        paused = std::max(paused, int(std::ceil(widthOfString(QStringLiteral("| ") + barText(key), 30, font))) + 20);
    int width = menuView->layout()->minimumSize().width() + paused;
    // A label on show is already part of the layout's minimum, so its width comes off again. With
    // a widest text of 110, a running share gives 600 + 110 = 710; paused with a label of 90 it
    // gives 690 + 110 - 90 = 710 too. The measure and the extra 20 must match fitLabel(), or the
    // two sums drift apart.
    if (!lblStatusTips1->isHidden())
        width -= lblStatusTips1->width();
    return width;
}

void ShareMenuController::layoutStrip()
{
    // The strip folds the row: its arrow lies over the row's share-settings
    // arrow and its end button over the row's, so that expanding under the
    // pointer never puts another control where it was about to click. The
    // status sits just left of the arrow, cut to the room there.
    if (width() <= 0)
        return;
    menuView->setGeometry(rect());
    // The row may be hidden, and Qt puts off the layout of hidden widgets, so it is laid out by
    // hand; otherwise the two rectangles read next could be out of date.
    menuView->layout()->setGeometry(menuView->rect());
    const QRect arrow = btnShareSet->geometry();
    const QRect end = btnEnd->geometry();
    // The row and the strip both start at x 0 of the bar, and statusTrackV at x 0 of the strip.
    // That is why the row's x values can be used below without mapping.
    statusView->setGeometry(0, (height() - kStripHeight) / 2, width(), kStripHeight);
    btnStatusEnd->setGeometry(end.x(), (kStripHeight - btnStatusEnd->height()) / 2, end.width(),
                              btnStatusEnd->height());
    statusTrackV->setGeometry(0, 0, end.x(), kStripHeight);
    btnMenuSwt->setGeometry(arrow.x(), 0, arrow.width(), kStripHeight);
    const QSize icon = imgStatus->sizeHint();
    constexpr int gap = 6;
    const int right = arrow.x() - gap;
    // With the arrow at 400 and an icon 24 wide, right is 394 and room 354. A text measuring 58
    // takes 60, so it starts at 334 and the icon at 304. A text too long gets all 354, which puts
    // the icon at 10, the least left margin. A bar too narrow for any text gives 0 and not a
    // negative width.
    const int room = std::max(0, right - 10 - icon.width() - gap);
    // Taken from statusText_ and not from the label, which may hold a shortened text from an
    // earlier, narrower layout.
    const QString& text = statusText_;
    const QFontMetrics metrics(lblStatusTips->font());
    const int textWidth = std::min(room, metrics.horizontalAdvance(text) + 2);
    lblStatusTips->setText(metrics.elidedText(text, Qt::ElideRight, textWidth));
    lblStatusTips->setGeometry(right - textWidth, 0, textWidth, kStripHeight);
    imgStatus->setGeometry(lblStatusTips->x() - gap - icon.width(), (kStripHeight - icon.height()) / 2,
                           icon.width(), icon.height());
}

void ShareMenuController::updateMask()
{
    // Only the strip or the row is drawn: shaped, no compositor is needed.
    QWidget* top = window();
    if (!top || top->width() <= 0)
        return;
    // The mask clips the whole window to the half now on show, so each swap or resize has to end
    // here: with the strip's mask left in place, the row would be cut to the strip's shape.
    const QWidget* shown = isExpanded() ? menuView : statusView;
    QPainterPath path;
    path.addRoundedRect(QRectF(shown->geometry()), 6, 6);
    top->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// --- window watch and clock ----------------------------------------------------------------

void ShareMenuController::startRefresh(std::int32_t windowID)
{
    // The old watch and its waiting state go first, so a late state of the previous window cannot
    // be judged against the new id. windowID is a copy, which matters when applyShareType() passes
    // winID itself, as it is reset here.
    winID = -1;
    winStatusCancel_.dispose();
    watchQuiet_.cancel();
    winID = windowID;
    // winID keeps the new id even when no watch starts: for an id under 1, without a state source,
    // or when watchesSharedWindow is unset or says no.
    if (windowID < 1 || !services_.sharedWindowState || !services_.watchesSharedWindow ||
        !services_.watchesSharedWindow())
        return;
    QPointer<ShareMenuController> self(this);
    // Empty states are dropped; a state is taken once none followed it for 2 s.
    winStatusCancel_ = services_.sharedWindowState->subscribe(this, [self](const std::optional<SharedWindowState>& state) {
        if (!self || !state)
            return;
        // Each state restarts the wait: states at 0 s and 1.5 s lead to one check, of the second,
        // at 3.5 s. An empty state has already returned above, so it leaves a wait under way
        // alone.
        self->watchQuiet_.cancel();
        const SharedWindowState settled = *state;
        self->watchQuiet_ = rt::after(kWatchQuietTime, self, [self, settled] {
            if (self)
                self->watchedState(settled);
        });
    });
}

void ShareMenuController::stopRefresh()
{
    winID = -1;
    winStatusCancel_.dispose();
    watchQuiet_.cancel();
}

// Decides whether the watched source still exists. The owner is given each settled state first,
// including those that lead to nothing more here.
void ShareMenuController::watchedState(const SharedWindowState& state)
{
    QPointer<ShareMenuController> self(this);
    if (auto* d = delegate())
        d->didHighShareChangeMode(state);
    // The owner's reaction may have deleted the bar or moved the watch to another window; in the
    // second case this state no longer speaks about winID.
    if (!self || state.sourceWindowID() != winID)
        return;
    // A source not seen that the window service no longer lists, with no
    // other window in its place, is closed whatever its last frame said (a
    // window closed while full screen leaves a screen-sized frame behind).
    const bool unlisted = !state.isClosed() && !state.isOnScreen() && state.activeWindowID() == winID &&
                          !state.isPresentationMode() && services_.desktop &&
                          services_.desktop->getWinFrame(winID).value(QStringLiteral("rect")).toRectF().isEmpty();
    // A frame without a `rect` reads as an empty QRectF, so a window the service does not know
    // counts as unlisted. A state that is both closed and minimised does not end the share at this
    // point; the checks below decide.
    if ((state.isClosed() && !state.isMinimized()) || unlisted) {
        endWatchedShare();
        return;
    }
    // The source is still its own active window, or is presenting or full screen, so the share
    // goes on. Past this point some other window id is active in its place.
    if (state.activeWindowID() == winID || state.isPresentationMode() || state.isFullscreen())
        return;
    const QString ids = QString::number(winID) + QStringLiteral(" activeWinID:") +
                        QString::number(state.activeWindowID()) + QStringLiteral(" pid:") +
                        QString::number(state.pid());
    // The function name is the watch's own, whichever callback runs it.
    if (services_.desktop && services_.desktop->hasWindowFamily(state.pid(), QString(), QString(), true)) {
        ::logdetail::info(QStringLiteral("😁😁😁-----ShareMenuController 13+ 源窗口暂时丢失但同应用窗口仍存在，等待恢复切换 "
                                         "sourceWinID:") + ids,
                          __FILE__, "startRefresh(_:)", __LINE__);
        // The subscription stays, so the next settled state decides again. Without a desktop
        // service this branch cannot be taken, and the share ends below.
        return;
    }
    ::logdetail::info(QStringLiteral("😁😁😁-----ShareMenuController 13+ 检测到源窗口已丢失且没有演示替代窗口，按真实关窗处理 "
                                     "sourceWinID:") + ids,
                      __FILE__, "startRefresh(_:)", __LINE__);
    endWatchedShare();
}

// The watch stops before the post, so no waiting state can end the share a second time. This path
// reports through the notification, with windowClosed as its reason, while endShare() calls the
// owner directly.
void ShareMenuController::endWatchedShare()
{
    stopRefresh();
    rt::NotificationCenter::defaultCenter().post(k_End_Share, QVariant(),
                                                 QVariantMap{{QStringLiteral("shareEndReason"), QStringLiteral("windowClosed")}});
}

void ShareMenuController::startTimer()
{
    // shareDuration is not reset here: a restart counts on, and viewDidLoad() sets it to 0 before
    // its own start. It goes up by one per tick, so it counts ticks and is not read from a clock.
    stopTimer();
    QPointer<ShareMenuController> self(this);
    timer_ = rt::every(rt::Millis(1000), this, [self] {
        if (!self)
            return;
        ++self->shareDuration;
        self->lblTime->setText(durationText(self->shareDuration));
    });
}

// Ends the window watch along with the clock, while winID keeps its value. startTimer() begins
// with this call, so a watch started earlier does not outlast it; applying a window share type
// sets up a new one.
void ShareMenuController::stopTimer()
{
    timer_.cancel();
    timer_ = rt::TimerHandle();
    winStatusCancel_.dispose();
    watchQuiet_.cancel();
}

// --- actions ---------------------------------------------------------------------------------

void ShareMenuController::pauseOrResume()
{
    if (!viewModel)
        return;
    // A share paused with its window minimised cannot be resumed from the button: the model and
    // the owner are left alone. The tip needs the alert service, the refusal does not.
    if (viewModel->isPuase && viewModel->isWinMin) {
        if (services_.alerts)
            services_.alerts->showTipsAlert(std::nullopt, barText("share_window_min_tip"), barText("know_title"),
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, 3, 400);
        return;
    }
    // The flag is flipped first and the owner is told by its new value, so a running share ends up
    // in didPauseShare().
    viewModel->setIsPuase(!viewModel->isPuase);
    if (auto* d = delegate()) {
        if (viewModel->isPuase)
            d->didPauseShare();
        else
            d->didResumeShare();
    }
}

// Both end buttons lead here. The clock and the watch stop before the owner hears of it, so
// neither reports on a share being taken down. delegate() is asked again for the second call, as
// the owner may have gone during the first.
void ShareMenuController::endShare()
{
    hideMediaInfo();
    timer_.cancel();
    timer_ = rt::TimerHandle();
    stopRefresh();
    if (auto* d = delegate())
        d->didManualEndShare();
    if (auto* d = delegate())
        d->didEndShare();
}

// Runs `show` at once when there is no permission service, else when access is granted. A refusal
// brings up an alert instead, and its confirm button opens the matching page of the system
// settings. The bar may be gone by the time an answer or a click arrives, so both callbacks test
// self.
void ShareMenuController::checkAccess(bool video, std::function<void()> show)
{
    if (!services_.permissions) {
        show();
        return;
    }
    QPointer<ShareMenuController> self(this);
    services_.permissions->mediaAccess(video ? MediaType::video : MediaType::audio).subscribe([self, video, show](const bool& granted) {
        if (!self)
            return;
        if (granted) {
            show();
            return;
        }
        if (!self->services_.alerts)
            return;
        PermissionService* permissions = self->services_.permissions;
        self->services_.alerts->showTipsAlert(
            std::nullopt, barText(video ? "video_access_error" : "voice_access_error"),
            barText("access_confirm_setting"), barText("cancel"), std::nullopt, std::nullopt, std::nullopt, true, 3,
            400, [self, permissions, video](AlertClickType type) {
                if (type == AlertClickType::confirm && self && permissions)
                    permissions->openSystemSettings(video ? PrivacyPane::camera : PrivacyPane::microphone);
            });
    });
}

std::vector<DeviceItem> ShareMenuController::shareSettingItems() const
{
    DeviceItem title;
    title.name = barText("share_setup_title");
    title.isTitle = true;
    // handleMenuSelection() has no case for this type, so a title row that did get chosen would
    // change nothing and just close the menu.
    title.type = PopoverType::none;
    title.icon = barImage(QStringLiteral("icon_share_set")).toImage();
    DeviceItem fluency;
    fluency.name = barText("fluency_priority");
    fluency.isSel = viewModel && viewModel->fluency;
    fluency.isSelectable = true;
    fluency.type = PopoverType::fluency;
    return {title, fluency};
}

std::vector<DeviceItem> ShareMenuController::audioDeviceItems() const
{
    // The devices in use: the ones chosen, else the system's defaults.
    std::optional<AudioDevice> output;
    std::optional<AudioDevice> input;
    // Without an audio service neither device is known, and no row gets a mark.
    if (services_.audio) {
        output = services_.audio->chosenOutputDevice();
        if (!output)
            output = services_.audio->defaultOutputDevice();
        input = services_.audio->chosenInputDevice();
        if (!input)
            input = services_.audio->defaultInputDevice();
    }
    const auto rows = [](const std::vector<AudioDevice>& devices, PopoverType type, const std::optional<AudioDevice>& current,
                         bool markCurrent) {
        std::vector<DeviceItem> out;
        for (const AudioDevice& d : devices) {
            DeviceItem item;
            item.name = d.name;
            // Devices are matched by id, since two of them may carry the same name.
            item.isSel = markCurrent && current && current->id == d.id;
            item.isSelectable = true;
            item.type = type;
            item.device = d;
            out.push_back(item);
        }
        return out;
    };
    if (!viewModel)
        return MenuListController::audioMenuItems({}, {}, false);
    // The microphone in use is marked only while it is on; the speaker always.
    return MenuListController::audioMenuItems(rows(viewModel->outputDevices, PopoverType::voice, output, true),
                                              rows(viewModel->inputDevices, PopoverType::mic, input, !viewModel->banMic),
                                              viewModel->stopReceive);
}

std::vector<DeviceItem> ShareMenuController::cameraItems() const
{
    std::vector<DeviceItem> rows;
    if (!viewModel)
        return rows;
    for (const auto& camera : viewModel->videoDevices) {
        if (!camera)
            continue;
        DeviceItem item;
        item.name = camera->localizedName;
        // Compared by uniqueID and not by pointer: the list is fetched anew when cameras change,
        // so the chosen camera may be in it as a different object.
        item.isSel = viewModel->captureDevice && viewModel->captureDevice->uniqueID == camera->uniqueID;
        item.isSelectable = true;
        item.type = PopoverType::video;
        item.device = camera;
        rows.push_back(item);
    }
    return rows;
}

void ShareMenuController::showShareSettingMenu() { showMenuPopover(shareSettingItems(), btnShareSet); }

void ShareMenuController::showAudioDeviceMenu() { showMenuPopover(audioDeviceItems(), btnMicDevice); }

void ShareMenuController::showCameraMenu()
{
    if (!viewModel)
        return;
    // An empty list brings up a tip in place of a menu without rows.
    if (viewModel->videoDevices.empty()) {
        if (services_.alerts)
            services_.alerts->showTipsAlert(barText("hint"), barText("no_cam_device"), barText("know_title"),
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, 3, 400);
        return;
    }
    showMenuPopover(cameraItems(), btnVideoDevice);
}

void ShareMenuController::showMenuPopover(std::vector<DeviceItem> items, QWidget* anchor)
{
    if (popover_)
        popover_->close();
    auto* menu = new MenuPopover(std::move(items), this);
    QPointer<ShareMenuController> self(this);
    QPointer<MenuPopover> weakMenu(menu);
    // handleMenuSelection() closes the menu itself, which may already have deleted it, so the
    // second close goes through a weak pointer.
    menu->content()->selCallback = [self, weakMenu](const DeviceItem& item) {
        if (self)
            self->handleMenuSelection(item);
        if (weakMenu)
            weakMenu->close();
    };
    // QPointers to the menu are already empty when destroyed is sent, so an empty popover_ means
    // that no other menu is up and the row may fold. If a newer menu has taken over, popover_
    // names that one and the row stays open for it. `menu` serves as an address to compare and is
    // not followed.
    connect(menu, &QObject::destroyed, this, [self, menu] {
        if (self && (!self->popover_ || self->popover_.data() == static_cast<QWidget*>(menu)))
            self->setPopoverShow(false);
    });
    popover_ = menu;
    // Set before show(): the pointer's move onto the menu raises Leave on the row, and
    // collapseMenu() must find the flag set by then.
    isPopoverShow_ = true;
    // The menu is centred under its arrow: an arrow 12 wide at 500 has its centre at 505, so a
    // menu 200 wide starts at 405. The height comes from the bar's lower edge and not from the
    // arrow's.
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // Below the bar: it sits at the top of the screen.
    const QPoint below(anchorRect.center().x() - menu->width() / 2, mapToGlobal(QPoint(0, height())).y() + 4);
    menu->move(below);
    menu->show();
}

void ShareMenuController::handleMenuSelection(const DeviceItem& item)
{
    if (!viewModel)
        return;
    ShareMenuProtocol* d = delegate();
    switch (item.type) {
    case PopoverType::video:
        // any_cast on an address gives null when the row carries something else, and then the menu
        // closes without any change. Choosing a camera while video is banned lifts the ban before
        // the owner hears of the camera.
        if (const auto* camera = std::any_cast<std::shared_ptr<CaptureDevice>>(&item.device)) {
            if (viewModel->banVideo)
                viewModel->setBanVideo(false);
            viewModel->captureDevice = *camera;
            if (d)
                d->didSelectCamera(*camera);
        }
        break;
    case PopoverType::voice:
        if (const auto* device = std::any_cast<AudioDevice>(&item.device)) {
            // As with the camera, choosing a speaker lifts its ban first; the microphone rows
            // below do the same with banMic.
            if (viewModel->banVoice)
                viewModel->setBanVoice(false);
            if (d)
                d->didSelectSpeaker(*device);
        }
        break;
    case PopoverType::mic:
        if (const auto* device = std::any_cast<AudioDevice>(&item.device)) {
            if (viewModel->banMic)
                viewModel->setBanMic(false);
            if (d)
                d->didSelectMic(*device);
        }
        break;
    // The model is left as it is here: the owner gets the bare call, without a value.
    case PopoverType::stopReceive:
        if (d)
            d->didStopReceiveAudio();
        break;
    case PopoverType::audioSetup:
        rt::NotificationCenter::defaultCenter().post(kShowAudioSetupNotifyName);
        break;
    case PopoverType::shareVoice:
        // This row and the fluency row are switches: the model is flipped first, and the owner is
        // given the new value.
        viewModel->setShareVoice(!viewModel->shareVoice);
        if (d)
            d->didChangeShareVoice(viewModel->shareVoice);
        break;
    case PopoverType::fluency:
        viewModel->setFluency(!viewModel->fluency);
        if (d)
            d->didChangeFluency(viewModel->fluency);
        break;
    default:
        break;
    }
    if (popover_)
        popover_->close();
}

// --- bindings and texts ------------------------------------------------------------------------

void ShareMenuController::bindViewModel()
{
    // To be called again after viewModel is replaced: the old model's subscriptions go first, or
    // both models would write to the same buttons. Without a model the bar keeps the texts it had.
    modelBindings_.dispose();
    if (!viewModel)
        return;
    // The device lists are filled here because the signals connected in bindEvent() report
    // changes, not what is already plugged in.
    if (services_.audio)
        viewModel->refreshAudioDevices(*services_.audio);
    if (services_.captureDevices)
        viewModel->videoDevices = services_.captureDevices();
    QPointer<ShareMenuController> self(this);
    const auto model = viewModel;
    model->rxIsCloseVideo.subscribe(this, [self](const bool& closed) {
        if (!self || self->videoImageName_.isEmpty())
            return;
        // A hover picture gives way to the hover picture of the new state and a plain one to a
        // plain one: icon_video_hover becomes icon_video_mute_hover when video closes. The title
        // colour follows the same choice.
        const bool hovered = self->videoImageName_.endsWith(QLatin1String("hover"));
        if (hovered)
            self->setVideoImage(closed ? QStringLiteral("icon_video_mute_hover") : QStringLiteral("icon_video_hover"));
        else
            self->setVideoImage(closed ? QStringLiteral("icon_video_mute") : QStringLiteral("icon_video"));
        self->btnVideo->setTextColor(hovered ? kSelectedTitle : QColor(Qt::white));
        self->btnVideo->applyStateColors(false);
    }).disposed(modelBindings_);
    model->rxIsCloseMic.subscribe(this, [self](const bool& closed) {
        if (!self)
            return;
        self->setButtonImage(self->btnMic, closed ? QStringLiteral("icon_mic_mute") : QStringLiteral("icon_mic"));
        // The title names what a click would do, hence open_mic1 while the microphone is closed.
        // The level glyph is hidden then, as it lies over the icon.
        self->btnMic->setTitle(barText(closed ? "open_mic1" : "close_mic"));
        self->voiceView->setVisible(!closed);
    }).disposed(modelBindings_);
    model->rxIsPuase.subscribe(this, [self, model](const bool& paused) {
        if (!self)
            return;
        self->btnPuase->setTitle(barText(paused ? "share_continue" : "share_pause"));
        self->setButtonImage(self->btnPuase, paused ? QStringLiteral("icon_record_resume")
                                                    : QStringLiteral("icon_record_puase"));
        // isWinMin picks between the two paused texts at the moment the pause state is reported;
        // while the share runs it has no say.
        self->setStatusTexts(barText(!paused ? "share_ing" : model->isWinMin ? "share_paused_min" : "share_paused"),
                             paused);
    }).disposed(modelBindings_);
    // Repeated levels are dropped first and the rest thinned out by kLevelInterval, so the glyph
    // is not redrawn for every sample. A level that arrives while voiceView has no rect is
    // skipped, and a later one draws.
    model->rxVoiceLevel.asObservable()
        .distinctUntilChanged()
        .throttleLatest(kLevelInterval)
        .subscribe(this, [self](const std::int32_t& level) {
            if (self && self->voiceView->rect)
                self->voiceView->levelPath(level, *self->voiceView->rect);
        })
        .disposed(modelBindings_);
    model->rxMemberCount.asObservable()
        .distinctUntilChanged()
        .subscribe(this, [self](const int& count) {
            if (self)
                self->btnMember->setTitle(barText("member") + QStringLiteral("(%1)").arg(count));
        })
        .disposed(modelBindings_);
}

// Rounded up before the margin is added, so the last letter is not cut: a text of 85.2 gives 86 +
// 20 = 106. rowWidth() repeats this sum.
void ShareMenuController::fitLabel(QLabel* label)
{
    const qreal width = widthOfString(label->text(), 30, kitFont(QStringLiteral("PingFangSC-Regular"), 13));
    label->setFixedWidth(int(std::ceil(width)) + 20);
}

void ShareMenuController::setStatusTexts(const QString& status, bool paused)
{
    // Keeps the whole text for layoutStrip(), which may shorten what the label shows.
    statusText_ = status;
    lblStatusTips->setText(status);
    if (paused) {
        lblStatusTips1->setText(QStringLiteral("| ") + status);
        fitLabel(lblStatusTips1);
    }
    // While the share runs the label keeps its last paused text, hidden. Showing or hiding it
    // shifts the row's other controls, so the strip has to be laid out again.
    lblStatusTips1->setVisible(paused);
    layoutStrip();
    updateMask();
}

void ShareMenuController::setupLanguage()
{
    // Texts that the model's handlers also set are set again here from its present state, since
    // those handlers run on a change in the model and not on a new language.
    const bool paused = viewModel && viewModel->isPuase;
    btnVideo->setTitle(barText("video_swt"));
    btnMic->setTitle(barText(viewModel && viewModel->banMic ? "open_mic1" : "close_mic"));
    btnMember->setTitle(barText("member"));
    btnChat->setTitle(barText("chat"));
    btnRemark->setTitle(barText("share_remark"));
    btnNewShare->setTitle(barText("share_new"));
    btnPuase->setTitle(barText(paused ? "share_continue" : "share_pause"));
    setStatusTexts(barText(paused ? "share_paused" : "share_ing"), paused);
    btnEnd->setTitle(barText("share_end"));
    btnStatusEnd->setTitle(barText("share_end"));
    // A text of 31 gives 47; one of 20 gives 36, raised to 40. Both end buttons take the same
    // width because layoutStrip() lays one over the other. setStatusTexts() above laid out the
    // strip with the old width, so it is done once more below.
    const qreal endWidth = widthOfString(barText("share_end"), 30, btnEnd->font());
    btnEnd->setFixedWidth(std::max(40, int(std::ceil(endWidth)) + 16));
    btnStatusEnd->setFixedWidth(btnEnd->width());
    layoutStrip();
    updateMask();
}

// --- statistics ------------------------------------------------------------------------------------

void ShareMenuController::showMediaInfo()
{
    std::optional<QRect> available;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    media_->toggle(available);
    // The panel is given the last statistics right after the toggle, so that one just opened need
    // not wait for the next setMediaInfos().
    media_->update(mediaInfos_);
}

void ShareMenuController::hideMediaInfo() { media_->close(); }

bool ShareMenuController::isShowMediaInfo() const { return media_->isShowMediaInfo(); }

void ShareMenuController::setMediaInfos(const std::vector<MediaInfo>& infos)
{
    // Kept as well as passed on, for the panel that showMediaInfo() opens later.
    mediaInfos_ = infos;
    media_->update(infos);
}

MenuPopover* ShareMenuController::popover() const
{
    // popover_ is assigned in showMenuPopover() and there takes a MenuPopover; the unchecked cast
    // relies on that, so a popover of another type must not be stored in it.
    return static_cast<MenuPopover*>(popover_.data());
}
