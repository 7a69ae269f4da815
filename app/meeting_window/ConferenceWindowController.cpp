/*
 * Builds the meeting window's title strip, swaps the page shown below it and returns the window to
 * idle. Qt events of the window pass through an event filter that posts them as notifications, and
 * the window observes some of these itself to lay out the strip and react to closing. At most one
 * page, meeting or call, is held at a time, and the title-strip actions go to whichever is there.
 * Clean-up resets the call state at once, but a meeting is left two seconds later, unless a new
 * join has raised the generation counter in between.
 */
#include "meeting_window/ConferenceWindowController.h"

#include "core/Log.h"
#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/MeetingImages.h"
#include "rtc/RtcClientPort.h"
#include "runtime/Clock.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"
#include "runtime/SerialQueue.h"

#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <malloc.h>

namespace {

// A meeting page outlives the window's content by its delayed leave (2 s);
// the heap is trimmed once it and what it held are gone.
constexpr rt::Millis kTrimAfterContent{5000};

const QColor kTitleBarColor(0x18, 0x1B, 0x29);

// A label that reports double clicks.
class ConferenceTitleLabel : public QLabel {
public:
    using QLabel::QLabel;
    // May be empty, in which case a double click only gets QLabel's handling. The class has no
    // Q_OBJECT, so a plain function carries the event instead of a signal.
    std::function<void()> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (onDoubleClick)
            onDoubleClick();
        QLabel::mouseDoubleClickEvent(event);
    }
};

// The object made here is always a ConferenceTitleLabel although the return type is QLabel.
// buildTitleBar() relies on that when it casts lblTitle and lblTime back with static_cast.
QLabel* conferenceWhiteLabel(QWidget* parent, const QString& text, qreal pixels, Qt::Alignment alignment)
{
    auto* label = new ConferenceTitleLabel(text, parent);
    // Titles come from outside the label, so text that looks like markup must be shown as typed
    // and not rendered.
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), pixels));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

ConferenceWindowController::ConferenceWindowController(RtcClientPort& rtc, QWidget* parent)
    : QWidget(parent), titleBarView(new QWidget(this)), contentSlot(new QStackedWidget(this)), rtc_(rtc)
{
    setWindowTitle(QStringLiteral("ZuvanorTouch"));
    resize(950, 620);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kTitleBarColor);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    titleBarView->setFixedHeight(30);
    layout->addWidget(titleBarView);
    layout->addWidget(contentSlot, 1);

    // The strip's widgets must exist before the observers are registered, since the resize
    // observer calls layoutTitleBar(), which uses them all.
    buildTitleBar();
    observeNotifications();
    // The window filters its own events, so eventFilter() sees its resizes, moves and closes
    // without separate handler overrides.
    installEventFilter(this);
}

ConferenceWindowController::~ConferenceWindowController()
{
    // The filter and the observers go first, so nothing that happens during the teardown below can
    // call back into a window that is half destroyed.
    removeEventFilter(this);
    bag_.dispose();
    // The pages own their widgets.
    clearContent();
}

void ConferenceWindowController::buildTitleBar()
{
    titleBarView->setAutoFillBackground(true);
    QPalette pal = titleBarView->palette();
    pal.setColor(QPalette::Window, kTitleBarColor);
    titleBarView->setPalette(pal);

    lblTitle = conferenceWhiteLabel(titleBarView, QString(), 15, Qt::AlignHCenter);
    btnRadio = new FlatButton(titleBarView);
    btnRadio->setFixedSize(32, 32);
    btnRadio->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnRadio->setImage(meetingImage(QStringLiteral("icon_radio_normal"), QSize(32, 32)));
    // The property holds the name of the picture now on the button. Each place in this class that
    // changes the picture sets it too, so the two stay in step.
    btnRadio->setProperty("imageName", QStringLiteral("icon_radio_normal"));
    btnRadio->setButtonColor(Qt::transparent);
    btnRadio->setActiveButtonColor(Qt::transparent);
    btnRadio->applyStateColors(false);
    btnRadio->hide();
    imgLogo = new QLabel(titleBarView);
    imgLogo->setFixedSize(65, 30);
    imgLogo->setPixmap(meetingImage(QStringLiteral("logo_white"), QSize(65, 30)));
    lblTime = conferenceWhiteLabel(titleBarView, QStringLiteral("00:00"), 13, Qt::AlignLeft);

    QPointer<ConferenceWindowController> self(this);
    static_cast<ConferenceTitleLabel*>(lblTitle)->onDoubleClick = [self] {
        if (self)
            self->copyNumber();
    };
    static_cast<ConferenceTitleLabel*>(lblTime)->onDoubleClick = [self] {
        if (self)
            self->showMediaInfo();
    };
    // Hover changes the picture only while the button is enabled. setupTitle() disables it for a
    // paused share and gives it the disabled picture, which a passing mouse must not replace.
    btnRadio->setupMouseCallback([self](MouseType type, QEvent*) {
        if (!self || !self->btnRadio->isEnabled())
            return;
        QString name;
        if (type == MouseType::enter)
            name = QStringLiteral("icon_radio_press");
        else if (type == MouseType::exit)
            name = QStringLiteral("icon_radio_normal");
        else
            return;
        self->btnRadio->setImage(meetingImage(name, QSize(32, 32)));
        self->btnRadio->setProperty("imageName", name);
    });
    connect(btnRadio, &QAbstractButton::clicked, this, [self] {
        if (!self || !self->radioMenu)
            return;
        self->radioMenu->show(self->btnRadio, nullptr, true, std::nullopt);
    });
    // Installed only after every child of the strip has been created: a resize of the strip leads
    // straight to layoutTitleBar(), which dereferences each of them.
    titleBarView->installEventFilter(this);
    layoutTitleBar();
}

void ConferenceWindowController::layoutTitleBar()
{
    const int W = titleBarView->width();
    const int H = titleBarView->height();
    // Clock and logo are placed from the right edge. With W = 950 and the initial values the clock
    // starts at 950 - 12 - 40 = 898 and the logo at 950 - 70 - 65 = 815, ending at 880, which
    // leaves 18 px between them.
    lblTime->setGeometry(W - 12 - clockWidth_, (H - 20) / 2, clockWidth_, 20);
    imgLogo->move(W - logoRightInset_ - 65, (H - 30) / 2);
    // The title is centred at its text width plus 4 px and never wider than the strip. A text of
    // 196 px gives a width of 200 and, for W = 950, x = 375.
    const int titleWidth = std::min(W, lblTitle->fontMetrics().horizontalAdvance(lblTitle->text()) + 4);
    lblTitle->setGeometry((W - titleWidth) / 2, (H - 22) / 2, titleWidth, 22);
    // QRect::right() is left + width - 1, hence the + 1 before the 25 px gap. A title at 375 with
    // width 200 has right() = 574, so the button starts at 600.
    btnRadio->move(lblTitle->geometry().right() + 1 + 25, (H - 32) / 2);
}

bool ConferenceWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == titleBarView && event->type() == QEvent::Resize)
        layoutTitleBar();
    if (watched == this) {
        auto& center = rt::NotificationCenter::defaultCenter();
        // The window travels as the notification's object, so observers can tell its events from
        // those of other senders on the same center.
        const QVariant object = QVariant::fromValue<QObject*>(this);
        switch (event->type()) {
        case QEvent::Resize: {
            center.post(windowDidResizeNotification, object);
            // X11 has no end of a live resize: it is 250 ms after the last resize.
            QPointer<ConferenceWindowController> self(this);
            // Each resize cancels the pending end and starts the wait anew. Resizes at 0, 100 and
            // 200 ms therefore give one end notification, at about 450 ms.
            resizeEnd_.cancel();
            resizeEnd_ = rt::after(rt::Millis(250), this, [self] {
                if (self)
                    rt::NotificationCenter::defaultCenter().post(windowDidEndLiveResizeNotification,
                                                                 QVariant::fromValue<QObject*>(self.data()));
            });
            break;
        }
        case QEvent::Move: center.post(windowDidMoveNotification, object); break;
        case QEvent::Close: center.post(windowWillCloseNotification, object); break;
        default: break;
        }
    }
    // The filter only watches: events go on to the base class and are not consumed here.
    return QWidget::eventFilter(watched, event);
}

void ConferenceWindowController::observeNotifications()
{
    auto& center = rt::NotificationCenter::defaultCenter();
    QPointer<ConferenceWindowController> self(this);
    center
        .observe(windowDidResizeNotification, this,
                 [self](const rt::Notification& n) {
                     // The center is shared, so a resize posted for another object is ignored. The
                     // window pointer is tested first because the comparison reads through it.
                     if (!self || n.object.value<QObject*>() != self.data())
                         return;
                     self->titleBarView->setFixedWidth(self->width());
                     self->layoutTitleBar();
                 })
        .disposed(bag_);
    center
        .observe(windowWillCloseNotification, this,
                 [self](const rt::Notification& n) {
                     if (!self || n.object.value<QObject*>() != self.data())
                         return;
                     // Delivered later on the main loop, as a window-will-close observer is.
                     rt::postToMain([self] {
                         // Tested again here, since the window may have been destroyed after the
                         // notification was posted and before the main loop got to this function.
                         if (self)
                             self->windowWillClose();
                     });
                 })
        .disposed(bag_);
    center
        .observe(QStringLiteral("login_notify"), this,
                 [self](const rt::Notification&) {
                     if (self)
                         self->loginNotified();
                 })
        .disposed(bag_);
    center
        .observe(QStringLiteral("logout_notify"), this,
                 [self](const rt::Notification&) {
                     if (!self)
                         return;
                     logAction(QStringLiteral("收到退出登录通知"), LogEventType::leave);
                     self->clean(true);
                 })
        .disposed(bag_);
}

void ConferenceWindowController::windowWillClose()
{
    logAction(QStringLiteral("收到窗口关闭通知 关闭边框"), LogEventType::leave);
    // Closing the window only takes down the page's border window and its timer. The page stays as
    // content and the call state is kept; resetting those is the work of clean().
    if (meetingPage_) {
        meetingPage_->closeBorderWindow();
        meetingPage_->releaseWinTimer();
    } else if (callPage_) {
        callPage_->closeBorderWindow();
        callPage_->releaseWinTimer();
    }
}

// --- content ---------------------------------------------------------------------

void ConferenceWindowController::setMeetingPage(std::shared_ptr<MeetingPage> page)
{
    // Clearing first drops a page of either kind, which keeps the two pointers from being set
    // together. The argument is held by value, so a page that is already the content survives this
    // and is added again. A null page leaves the slot empty.
    clearContent();
    meetingPage_ = std::move(page);
    if (meetingPage_ && meetingPage_->pageWidget()) {
        contentSlot->addWidget(meetingPage_->pageWidget());
        contentSlot->setCurrentWidget(meetingPage_->pageWidget());
    }
}

void ConferenceWindowController::setCallPage(std::shared_ptr<CallPage> page)
{
    // Same order and reason as in setMeetingPage(): the old content, a meeting page included, goes
    // before the new pointer is stored.
    clearContent();
    callPage_ = std::move(page);
    if (callPage_ && callPage_->pageWidget()) {
        contentSlot->addWidget(callPage_->pageWidget());
        contentSlot->setCurrentWidget(callPage_->pageWidget());
    }
}

void ConferenceWindowController::clearContent()
{
    if (meetingPage_ || callPage_) {
        // The pages' widgets, pictures and models are freed in the GUI
        // thread's heap after the media pipelines trimmed theirs: hand the
        // free pages back to the system too.
        rt::after(kTrimAfterContent, this, [] { malloc_trim(0); });
    }
    // The count shrinks with each removal, so index 0 is always the next one. removeWidget()
    // leaves the widget parented to the stack; the explicit setParent(nullptr) stops Qt from
    // deleting a widget that belongs to its page.
    while (contentSlot->count() > 0) {
        QWidget* w = contentSlot->widget(0);
        contentSlot->removeWidget(w);
        w->hide();
        w->setParent(nullptr);
    }
    // Released only after the widgets are detached, because dropping the last reference may free a
    // page together with its widget, which the loop above still uses.
    meetingPage_.reset();
    callPage_.reset();
}

// --- title -----------------------------------------------------------------------

QString ConferenceWindowController::titleWithoutPassword(const QString& title) const
{
    QString out = title;
    // The title ends with the password label and the password: cut there.
    const QString pwdLabel = l10n::text(QStringLiteral("room_pwd_1"));
    // An empty label must not be searched for: indexOf() would find it at 0 and the whole title
    // would be cut away. If the label read "PIN:", "Room 88 PIN: 4567" would become "Room 88".
    const int at = pwdLabel.isEmpty() ? -1 : out.indexOf(pwdLabel);
    if (at >= 0)
        out = out.left(at).trimmed();
    // Catches a password that stands elsewhere in the title: with roomPwd "4567", "Call 4567"
    // becomes "Call ******". Without the test for an empty password, replace() would put the stars
    // around every character.
    if (!roomPwd.isEmpty())
        out.replace(roomPwd, QStringLiteral("******"));
    return out;
}

void ConferenceWindowController::setupTitle(const QString& title, bool isShare, bool isPuase, bool hideRadio)
{
    const QString safeTitle = titleWithoutPassword(title);
    logAction(QStringLiteral("设置窗口 title ") + safeTitle, LogEventType::other);
    lblTitle->setText(title);
    setWindowTitle(safeTitle.isEmpty() ? QStringLiteral("ZuvanorTouch") : safeTitle);
    // The scale button and its menu live together: only a share with hideRadio false has them. In
    // the other cases an open menu is dismissed before it is destroyed.
    const bool hidden = !isShare || hideRadio;
    btnRadio->setVisible(!hidden);
    if (hidden) {
        if (radioMenu)
            radioMenu->dismiss(true, false);
        radioMenu.reset();
    } else {
        // A fresh menu is built on each call that shows the button, so its marked row is the first
        // one again, whatever scale was picked before.
        radioMenu = makeRadioMenu();
    }
    btnRadio->setEnabled(!isPuase);
    const QString image = isPuase ? QStringLiteral("icon_radio_disable") : QStringLiteral("icon_radio_normal");
    btnRadio->setImage(meetingImage(image, QSize(32, 32)));
    btnRadio->setProperty("imageName", image);
    // Needed after every title change, as the title's width and the button's place beside it
    // depend on the text.
    layoutTitleBar();
}

void ConferenceWindowController::updateTime(const QString& text)
{
    lblTime->setText(text);
    // One colon, as in "12:34", gets the narrow clock; "1:02:03" has two and gets 50 px. The
    // logo's inset grows by the same 10 px, so the gap between logo and clock stays the same. Text
    // without a colon also takes the wide form.
    if (text.count(QLatin1Char(':')) == 1) {
        logoRightInset_ = 70;
        clockWidth_ = 40;
    } else {
        logoRightInset_ = 80;
        clockWidth_ = 50;
    }
    layoutTitleBar();
}

std::unique_ptr<Menu> ConferenceWindowController::makeRadioMenu()
{
    auto config = std::make_shared<SelectMenuConfig>();
    config->shouldRememberSel = true;
    config->setMenuItemHeight(32);
    config->setContentWidth(200);
    const std::pair<const char*, double> rows[] = {{"radio_fit", 0.0}, {"radio_50", 0.5},  {"radio_100", 1.0},
                                                   {"radio_150", 1.5}, {"radio_200", 2.0}, {"radio_300", 3.0}};
    std::vector<MenuItem> items;
    QPointer<ConferenceWindowController> self(this);
    for (const auto& [key, value] : rows) {
        // Copied to a plain variable because C++17 doesn't let a lambda capture a structured
        // binding.
        const double radio = value;
        items.emplace_back(l10n::text(QString::fromLatin1(key)), QString(), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, nullptr, true, false, QString(), [self, radio](const QUuid&) {
                               if (self)
                                   self->radioMenuSelect(radio);
                           });
    }
    const QUuid first = items.front().id();
    return std::make_unique<Menu>(l10n::text(QStringLiteral("radio_title")), items, first, config);
}

void ConferenceWindowController::radioMenuSelect(double radio)
{
    logAction(QStringLiteral("设置投屏缩放比例") + QString::number(radio), LogEventType::other);
    if (meetingPage_) {
        // Either the container or its share view may be absent, for instance before a share is
        // shown; the choice is then dropped and not remembered for later.
        if (auto* container = meetingPage_->containerVC(); container && container->shareView)
            container->shareView->setupMagnification(radio);
    } else if (callPage_) {
        callPage_->setMagnification(radio);
    }
}

void ConferenceWindowController::copyNumber()
{
    if (meetingPage_)
        meetingPage_->copyRoomNumber();
}

void ConferenceWindowController::showMediaInfo()
{
    if (meetingPage_)
        meetingPage_->showMediaInfoWindow();
    else if (callPage_)
        callPage_->showMediaInfoWindow();
}

// --- clean-up --------------------------------------------------------------------

void ConferenceWindowController::clean(bool closeChat)
{
    logAction(QStringLiteral("关闭窗口 清楚状态"), LogEventType::leave);
    callType = CallType::create_room;
    banVideo = false;
    banMic = false;
    isStopRecvAudio = false;
    roomNum.clear();
    roomPwd.clear();
    isFromJoin = false;
    contactItem.reset();
    remoteBanVideo = true;
    remoteBanMic = true;
    // Also restores the count to 30, so the next call or join starts its watchdog with a full
    // wait.
    stopConnectTimer();
    // The call page's callbacks hold this window: a page that lives on must
    // not call back into a finished call.
    if (callPage_)
        callPage_->clearCallbacks();

    // With closeChat false the page isn't told to close and presence goes online at once. A
    // meeting page takes the delayed path and sets no presence here; a call page is closed
    // immediately. With no page, only the state above is reset.
    if (!closeChat) {
        rtc_.setPresence(RTCPresenceStatus::online, true);
    } else if (meetingPage_) {
        // This copy, captured by the timer below, keeps the page alive after clearContent() has
        // dropped the window's own pointer.
        auto page = meetingPage_;
        page->setIsClosed(false);
        page->setIsP2PToRoom(isP2PToRoom);
        // A join that starts within the delay keeps its meeting (the leave and
        // the page's exit belong to the meeting cleaned up here only).
        const quint64 generation = joinGeneration_;
        QPointer<ConferenceWindowController> self(this);
        rt::after(rt::Millis(2000), this, [self, page, generation] {
            // noteJoinStarted() raises the counter. If 4 was captured and a join makes it 5 within
            // the two seconds, both the leave command and closeChat() are skipped, so the new
            // meeting isn't left by the old one's clean-up.
            if (!self || self->joinGeneration_ != generation)
                return;
            if (self->sendRoomLeave)
                self->sendRoomLeave();
            page->closeChat();
        });
    } else if (callPage_) {
        callPage_->closeCall();
        rtc_.setPresence(RTCPresenceStatus::online, true);
    }

    // While several projections share the meeting the page stays in the slot, even though the
    // state above has been reset. An unset isMultiShare counts as false.
    if (!(isMultiShare && isMultiShare()))
        clearContent();
}

const QString ConferenceWindowController::windowDidResizeNotification = QStringLiteral("NSWindowDidResizeNotification");
const QString ConferenceWindowController::windowDidMoveNotification = QStringLiteral("NSWindowDidMoveNotification");
const QString ConferenceWindowController::windowDidEndLiveResizeNotification =
    QStringLiteral("NSWindowDidEndLiveResizeNotification");
const QString ConferenceWindowController::windowWillCloseNotification = QStringLiteral("NSWindowWillCloseNotification");
