// Construction of the meeting page: toolbar looks, quick chat bar, message
// list, emoji panel, tip banner, record bar, page container and titles.

#include "meeting_controller/ConferenceController.h"

#include "meeting_controller/LayoutPlanner.h"
#include "meeting_controller/MeetingMediaPort.h"
#include "meeting_controller/MeetingTexts.h"

#include "core/Log.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "meeting_panels/ChatRules.h"
#include "meeting_panels/SeperateWindowController.h"
#include "meeting_window/ContainerController.h"
#include "meeting_controller/ControllerImages.h"
#include "meeting_window/VoiceView.h"
#include "rtc/RtcClientPort.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollArea>

#include <algorithm>

namespace {

// Turns an absent value into an empty string, so callers can join it or test isEmpty() without a
// separate branch for nullopt.
QString pageText(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// Normal and active colours are set alike, so pressing a button does not change its look. With a
// null image the button keeps its current picture, layout and spacing.
void styleToolButton(FlatButton* b, const char* image)
{
    b->setButtonColor(Qt::transparent);
    b->setActiveButtonColor(Qt::transparent);
    b->setTextColor(Qt::white);
    b->setActiveTextColor(Qt::white);
    if (image) {
        b->setImage(controllerImage(QString::fromLatin1(image), QSize(24, 24)));
        b->setImageTitleLayout(ImageTitleLayout::imageTop);
        b->setImageTitleSpacing(1);
    }
}

// Works through the palette, not a style sheet. Child widgets may inherit the colour, but they do
// not paint it unless they fill their own background too.
void fillBackground(QWidget* w, const QColor& color)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
}

} // namespace

// Builds the page once the toolbar buttons, bottomView, btnView and voiceView exist, since they
// are used here without a test. Layout runs twice: setupRoomUI() lays out the page while most
// widgets below are still missing, and the final layoutPage() places them. This relies on those
// pointers being null until they are created here.
void ConferenceController::setupChatUI()
{
    // Toolbar looks.
    btnQuit->setButtonColor(Qt::transparent);
    btnQuit->setActiveButtonColor(Qt::transparent);
    btnQuit->setTextColor(Qt::red);
    btnQuit->setActiveTextColor(Qt::red);
    btnQuit->setBorderColor_cus(Qt::red);
    btnQuit->setBorderWidth_cus(1);
    btnQuit->setCornerRadius_cus(3);
    btnQuit->setFixedHeight(28);
    styleToolButton(btnRemark, "icon_remark_disable");
    // Stays out of the tool bar until didRoomStatusChange() opens a whiteboard for user action 13
    // and shows it.
    btnRemark->hide();
    btnRemark->setEnabled(false);
    styleToolButton(btnVideo, "icon_video");
    styleToolButton(btnMic, "icon_mic");
    styleToolButton(btnVideoDevice, "icon_top_arrow");
    styleToolButton(btnMicDevice, "icon_top_arrow");
    styleToolButton(btnShareScreen, "icon_shareScreen");
    styleToolButton(btnLayout, "icon_layout_tile");
    styleToolButton(btnInvite, "icon_invite");
    styleToolButton(btnMember, "icon_member");
    styleToolButton(btnChat, "icon_chat");
    styleToolButton(btnRecord, "record_start");
    btnRecord->setTitle(QStringLiteral("开始录制"));

    // The level glyph covers the microphone button.
    voiceView->setParent(bottomView);
    voiceView->isBottomIcon = true;

    setupRoomUI();

    // Tip banner.
    tipView = new QWidget(this);
    // An alpha of 102 out of 255 is 40 percent, so the page stays visible through the banner.
    fillBackground(tipView, QColor(255, 0, 0, 102));
    lblTips = new QLabel(tipView);
    // Tips are shown literally. With automatic format detection, a text that looks like markup
    // would be rendered as rich text.
    lblTips->setTextFormat(Qt::PlainText);
    lblTips->setStyleSheet(QStringLiteral("color: white;"));
    tipView->hide();

    // Record bar.
    recordView = new QWidget(this);
    recordView->setObjectName(QStringLiteral("recordView"));
    // The #recordView selector limits the rule to this widget; a bare declaration would cascade to
    // its children as well.
    recordView->setStyleSheet(QStringLiteral("#recordView { border-radius: 2px; }"));
    recordView->hide();

    // Unread badge on the chat button.
    btnUnread = new FlatButton(btnView);
    btnUnread->setButtonColor(Qt::red);
    btnUnread->setActiveButtonColor(Qt::red);
    btnUnread->setTextColor(Qt::white);
    // Half of the 10 pixel side used in placeToolbarRow(), so a badge of that size is drawn as a
    // circle.
    btnUnread->setCornerRadius_cus(5);
    QFont badgeFont = btnUnread->font();
    badgeFont.setPointSize(9);
    btnUnread->setFont(badgeFont);
    btnUnread->hide();

    // Quick chat bar: emoji 30, placeholder 100, field 180, close 30.
    btnShowSend = new FlatButton(this);
    btnShowSend->setImageTitleLayout(ImageTitleLayout::imageRight);
    btnShowSend->setTitle(QStringLiteral(" "));
    btnShowSend->setCornerRadius_cus(4);
    btnShowSend->setButtonColor(Qt::transparent);
    btnShowSend->setActiveButtonColor(Qt::transparent);
    btnShowSend->setImage(controllerImage(QStringLiteral("icon_show"), QSize(16, 16)));
    msgListView = new QWidget(this);
    msgListView->setObjectName(QStringLiteral("msgListView"));
    btnShowSend->hide();
    sendView = new QWidget(this);
    sendView->hide(); // opened by the quick chat bar
    fillBackground(sendView, QColor(QStringLiteral("#2b2f40")));
    btnEmoji = new FlatButton(sendView);
    btnEmoji->setCornerRadius_cus(4);
    btnEmoji->setButtonColor(Qt::transparent);
    btnEmoji->setActiveButtonColor(Qt::transparent);
    btnEmoji->setImage(controllerImage(QStringLiteral("icon_emoji"), QSize(20, 20)));
    txtMsgInput = new TextField(sendView);
    txtMsgInput->setValidator(new panels::ChatInputValidator(txtMsgInput));
    txtMsgInput->setPlaceholderText(l10n::text(QStringLiteral("input_placeholder")));
    // The field and btnPlaceholder share the same strip of the bar, so showing both would make
    // them overlap. The bar starts with the button.
    txtMsgInput->hide();
    btnPlaceholder = new FlatButton(sendView);
    btnPlaceholder->setButtonColor(Qt::transparent);
    btnPlaceholder->setActiveButtonColor(Qt::transparent);
    btnPlaceholder->setTextColor(QColor(0x98, 0x98, 0x98));
    btnPlaceholder->setHorizontalAlignment(ContentAlignment::leading);
    btnHidesend = new FlatButton(sendView);
    btnHidesend->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnHidesend->setButtonColor(Qt::transparent);
    btnHidesend->setActiveButtonColor(Qt::transparent);
    btnHidesend->setImage(controllerImage(QStringLiteral("icon_hide"), QSize(16, 16)));
    // Qt clamps setGeometry() to these limits, so they must agree with the rectangles in
    // layoutPage(). The two 30s and the 180 match exactly, and 100 is below the 190 the
    // placeholder gets there. Raising a limit here without changing layoutPage() makes neighbours
    // overlap.
    btnEmoji->setFixedWidth(30);
    btnPlaceholder->setMinimumWidth(100);
    txtMsgInput->setMinimumWidth(180);
    btnHidesend->setFixedWidth(30);

    // Emoji panel.
    scrollView = new QScrollArea(this);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below hands its ownership to the scroll area.
    auto* emojiGrid = new QWidget;
    fillBackground(emojiGrid, QColor(QStringLiteral("#181b29")));
    scrollView->setWidget(emojiGrid);
    // Lets the grid follow the viewport's size; otherwise it would keep its own size inside the
    // scroll area.
    scrollView->setWidgetResizable(true);
    scrollView->hide();

    layoutPage();
}

// Creates the container once and picks its first view. An open camera gives tiles, and no open
// camera gives avatars. containerVC_ is assigned after the view is set up, so a callback fired
// during that setup still finds it unset.
void ConferenceController::setupRoomUI()
{
    if (containerVC_)
        return;
    ContainerCallbacks callbacks;
    // The callbacks hold a QPointer in place of this, so one that arrives after the page is
    // destroyed does nothing.
    QPointer<ConferenceController> weak(this);
    callbacks.loadVideoCallback = [weak](const ConferenceSources& shown) {
        if (weak)
            weak->requestVisibleVideo(shown);
    };
    callbacks.exitGallaryCallback = [weak] {
        if (weak)
            weak->exitGalleryLayout();
    };
    callbacks.wbtoolEnableCallback = [weak](const QString& type, bool enabled) {
        if (weak)
            weak->setWhiteboardToolButton(type, enabled);
    };
    callbacks.bgColorSwitchCallback = [weak](bool dark) {
        if (weak)
            weak->switchWhiteboardBackground(dark);
    };
    callbacks.historyDealedCallback = [weak](bool) {
        if (weak)
            weak->whiteboardHistoryDealt();
    };
    callbacks.laserActiveCallback = [weak](bool active) {
        if (weak)
            weak->setLaserActive(active);
    };
    callbacks.shareWBCallback = [weak](std::optional<QSizeF> size) {
        if (weak)
            weak->handleShareWhiteboardSize(size);
    };
    auto* container = new ContainerController(rtc_, std::move(callbacks), this);
    const auto room = rtc_.roomModule();
    // Tests from the outside in: room, room info, participant list, then each entry, since any of
    // them may be null. A missing list counts as no open whiteboard.
    const bool whiteboardOpen = room && room->roomInfo && room->roomInfo->participants_exist
                                && std::any_of(room->roomInfo->participants_exist->begin(),
                                               room->roomInfo->participants_exist->end(),
                                               [](const auto& p) { return p && p->whiteBoardIsOpen; });
    // Without a room, or with a whiteboard already open, no view is chosen here and btnLayout
    // keeps its state.
    if (room && !whiteboardOpen) {
        // A view model may lack its member, which counts as a closed camera, but sources itself
        // must not hold null entries. With two members, one closed and one open, the result is
        // true and the tile view is used.
        const bool anyOpen = std::any_of(sources.begin(), sources.end(), [](const ConferenceViewModelPtr& vm) {
            return vm->member && !vm->member->isCloseVideo;
        });
        if (anyOpen) {
            container->setupViewStyle(RoomViewStyles::tile{meetingTilePageConfig(), sources});
            btnLayout->setEnabled(true);
        } else {
            container->setupViewStyle(RoomViewStyles::avatar{sources});
            btnLayout->setEnabled(false);
            // No camera is open, so the request names no streams.
            media_.requestVideoStreams({});
        }
    }
    containerVC_ = container;
    // Puts the container behind its sibling widgets, so the tool bar and overlays stay visible
    // over the video. The show() is needed because a child added to an already visible parent
    // stays hidden otherwise.
    container->lower();
    container->show();
    layoutPage();
}

// Places everything by hand from the page's current size, on each resize and after setup. Most
// widgets are tested because the first call comes before they exist, but bottomView must exist
// already. With a 1000 by 700 page and an inset of 300, the container gets 700 by 645 while the
// tool bar keeps the full 1000 at y 645.
void ConferenceController::layoutPage()
{
    // A docked side window over the page's right part, above the tool bar:
    // the tiles beside it.
    const int w = width() - sidePanelInset_;
    const int h = height();
    // A page lower than the 55 pixel tool bar would give a negative height, hence the lower bound
    // of 0.
    if (containerVC_)
        containerVC_->setGeometry(0, 0, w, std::max(0, h - 55));
    bottomView->setGeometry(0, h - 55, width(), 55);
    layoutToolbarRow();
    if (msgListView) {
        msgListView->setGeometry(10, h - 150 - 300, 208, 300);
        layoutChatBubbles();
    }
    // Shares its bottom edge, h - 150, with the message list, so an open panel covers the list's
    // lowest 100 pixels. For a height of 800 the list runs from 350 to 650 and the panel from 550
    // to 650.
    if (scrollView)
        scrollView->setGeometry(10, h - 150 - 100, 200, 100);
    if (sendView) {
        // Adds up to 250. The field takes 35 to 215 with a gap of 5 on both sides, while the
        // placeholder fills 30 to 220 without gaps. The bar ends 8 pixels above the tool bar.
        const int barWidth = 30 + 5 + 180 + 5 + 30;
        sendView->setGeometry(10, h - 55 - 40, barWidth, 32);
        btnEmoji->setGeometry(0, 0, 30, 32);
        txtMsgInput->setGeometry(35, 0, 180, 32);
        btnPlaceholder->setGeometry(30, 0, barWidth - 60, 32);
        btnHidesend->setGeometry(barWidth - 30, 0, 30, 32);
        layoutQuickChat();
    }
    if (tipView) {
        tipView->setGeometry(0, 0, w, 30);
        lblTips->setGeometry(10, 0, w - 20, 30);
    }
}

// Layouts cache their size hint. Invalidating first makes placeToolbarRow() centre the row by the
// present button widths; called directly, that method may use the cached hint.
void ConferenceController::layoutToolbarRow()
{
    if (!bottomView || !btnView)
        return;
    // The row's size counts the buttons' widths as they are now.
    if (QLayout* row = btnView->layout())
        row->invalidate();
    placeToolbarRow();
}

// Centres the row and cuts it to the bar's width. In a bar of 1000, a hint of 700 gives x 150; a
// hint of 1200 gives x 0 and width 1000.
void ConferenceController::placeToolbarRow()
{
    if (!bottomView || !btnView)
        return;
    const int w = bottomView->width();
    const QSize bar = btnView->sizeHint();
    btnView->setGeometry(std::max(0, (w - bar.width()) / 2), 0, std::min(w, bar.width()), 55);
    // The button's rectangle is relative to btnView but the glyph is a child of bottomView, so the
    // row's offset is added. That is why the row has to be positioned first.
    if (voiceView)
        voiceView->setGeometry(btnMic->geometry().translated(btnView->pos()));
    // Centres a 10 pixel badge 10 pixels right of the chat button's middle: a middle of 600 gives
    // a left edge of 605. Once updateUnreadBadge() has fixed another width, Qt keeps that width
    // and the left edge stays.
    if (btnUnread)
        btnUnread->setGeometry(btnChat->geometry().center().x() + 10 - 5, 8, 10, 10);
}

void ConferenceController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

// Sets the texts first and fits the button widths afterwards, then passes the new texts on to the
// side windows and the window title.
void ConferenceController::setupButtonTitles()
{
    // Hides QObject::tr inside this method, so the keys go to l10n::text() and not to Qt's own
    // translators.
    const auto tr = [](const char* key) { return l10n::text(QString::fromLatin1(key)); };
    btnRemark->setTitle(tr("wb_remark"));
    btnVideo->setTitle(tr("video_swt"));
    // The title names what a press would do, not the present state: a muted microphone offers to
    // open it.
    btnMic->setTitle(tr(banMic_ ? "open_mic1" : "close_mic"));
    btnShareScreen->setTitle(tr("share_title"));
    btnLayout->setTitle(tr("layout"));
    btnInvite->setTitle(tr("invite"));
    // The member count stays once the meeting has its members.
    setMemberButtonTitle(!sources.empty());
    btnChat->setTitle(tr("chat"));
    btnRecord->setTitle(tr("record"));
    btnQuit->setTitle(tr("quit_title"));
    if (btnPlaceholder)
        btnPlaceholder->setTitle(tr("input_placeholder"));
    for (FlatButton* b : {btnVideo, btnMic, btnShareScreen, btnLayout, btnInvite, btnMember, btnChat, btnRecord, btnQuit})
        fitButtonWidth(b);
    // Copies the button's text, so it has to follow setMemberButtonTitle() above.
    if (seperateMemberWinVC)
        seperateMemberWinVC->setWindowTitle(btnMember->title());
    if (seperateChatWinVC)
        seperateChatWinVC->setWindowTitle(tr("chat"));
    // The arrow buttons get no title here, so a screen reader depends on these names.
    btnMicDevice->setAccessibleName(tr("audio_device_menu"));
    btnVideoDevice->setAccessibleName(tr("camera_device_menu"));
    // One test covers three buttons, because setupChatUI() creates them in the same run.
    if (btnShowSend) {
        btnShowSend->setAccessibleName(tr("quick_chat"));
        btnEmoji->setAccessibleName(tr("quick_chat_emoji"));
        btnHidesend->setAccessibleName(tr("quick_chat_hide"));
    }
    setupTitle();
}

// setupTitle() checks for a room before calling this; a caller that does not would pass a null
// pointer on to meetingTitle().
QString ConferenceController::meetingDisplayName() const
{
    return meetingTitle(rtc_.roomModule().get());
}

// Writes the ordinary title, and also brings it back after a share has replaced it, which is why
// didRoomStatusChange() calls it when sharing ends. Without a room or a window controller the
// title is left as it is.
void ConferenceController::setupTitle()
{
    const auto room = rtc_.roomModule();
    if (!room)
        return;
    auto* wc = windowController();
    if (!wc)
        return;
    const auto status = room->roomInfo ? room->roomInfo->room_status : nullptr;
    const QString plain = meetingDisplayName() + QLatin1Char('(')
                          + addBlank(status ? pageText(status->roomId) : QString()) + QLatin1Char(')');
    const QString password = status ? pageText(status->password) : QString();
    // The password is appended only when there is one. Keeping the plain text apart gives the log
    // line below a version without it.
    const QString title =
        password.isEmpty() ? plain : plain + QLatin1Char(' ') + l10n::text(QStringLiteral("room_pwd_1")) + password;
    wc->setupTitle(title, false, false, false);
    // The password stays out of the log.
    logProcess(QStringLiteral("设置窗口title") + plain, LogProcessType::meeting);
}
