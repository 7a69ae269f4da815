/*
 * Builds the home page, feeds it from the view model and the session cache, and turns its clicks
 * into calls on the coordinator. The constructor makes bare widgets; the first model given to
 * setViewModel() runs viewDidLoad(), which connects listeners and subscriptions, starts the
 * automatic login if asked for, and then adds looks, menus and texts. Meeting list, share code,
 * company name and user values move to the main thread and are checked against a weak pointer
 * before they touch widgets. The options for an instant meeting live in members and Settings and
 * are read when the meeting starts.
 */
#include "home/HomeViewController.h"

#include "sharing/HomeAnnotation.h"
#include "sharing/HomeShareController.h"
#include "sharing/HomeShareListener.h"

#include "home/HomeCoordinate.h"
#include "home/HomeLog.h"
#include "home/HomeLooks.h"

#include "core/ImageLoader.h"
#include "core/Tools.h"
#include "core/YoqConfig.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/DBSecrets.h"
#include "data/RoomConfig.h"
#include "kit/AlertPresenter.h"
#include "kit/CommonMenuConfig.h"
#include "kit/ExclusiveCheckView.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/ImageDrawing.h"
#include "kit/MaskView.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/MenuItem.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcClientPort.h"
#include "runtime/NotificationCenter.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kHomeAvatarSide = 38;
constexpr int kHomeDotSide = 14;

// The page's place among the facade's listeners: passes the session's
// status on, from any thread.
class HomeRtcListener final : public RTCClientProtocol {
public:
    explicit HomeRtcListener(std::function<void(RTCLoginStatus)> onStatus) : onStatus_(std::move(onStatus)) {}
    void didLoginStatusChanged(RTCLoginStatus status, RTCLoginFailure) override { onStatus_(status); }

private:
    std::function<void(RTCLoginStatus)> onStatus_;
};

QString homeText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}
} // namespace

// Creates and lays out the widgets without any data; nothing here may use coordinate(), which is
// null until a model is set.
HomeViewController::HomeViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeViewController"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    // The red dot: a 12 x 12 disc with a white rim, added to the page while loading.
    dotView = new QWidget();
    dotView->setObjectName(QStringLiteral("dotView"));
    dotView->setFixedSize(kHomeDotSide, kHomeDotSide);
    dotView->setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps this background from spreading to the disc inside; 7 is half
    // of the 14-pixel side, which gives a circle.
    dotView->setStyleSheet(QStringLiteral("#dotView { background: white; border-radius: 7px; }"));
    auto* disc = new QWidget(dotView);
    disc->setObjectName(QStringLiteral("dotDisc"));
    disc->setGeometry(1, 1, 12, 12);
    disc->setAttribute(Qt::WA_StyledBackground);
    disc->setStyleSheet(QStringLiteral("#dotDisc { background: #FF3E03; border-radius: 6px; }"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 20);
    root->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 24, 20, 16);
    header->setSpacing(10);
    btnHeader = new QLabel(this);
    btnHeader->setObjectName(QStringLiteral("btnHeader"));
    btnHeader->setFixedSize(kHomeAvatarSide, kHomeAvatarSide);
    btnHeader->setScaledContents(true);
    btnHeader->setCursor(Qt::PointingHandCursor);
    lblName = new QLabel(this);
    lblName->setObjectName(QStringLiteral("lblName"));
    lblName->setFont(home_look::medium(15));
    btnSetup = new FlatButton(this);
    btnSetup->setObjectName(QStringLiteral("btnSetup"));
    btnSetup->setFixedSize(20, 20);
    header->addWidget(btnHeader);
    header->addWidget(lblName, 1);
    header->addWidget(btnSetup);
    root->addLayout(header);

    lblNetTip = new QLabel(this);
    lblNetTip->setObjectName(QStringLiteral("lblNetTip"));
    root->addWidget(lblNetTip);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(12, 16, 12, 16);
    buttons->setSpacing(4);
    btnJoin = new FlatButton(this);
    btnQuick = new FlatButton(this);
    btnBook = new FlatButton(this);
    btnScreenShare = new FlatButton(this);
    // Same order as the button list in the loop below.
    const char* names[] = {"btnJoin", "btnQuick", "btnBook", "btnScreenShare"};
    int i = 0;
    for (FlatButton* b : {btnJoin, btnQuick, btnBook, btnScreenShare}) {
        b->setObjectName(QString::fromLatin1(names[i++]));
        b->setMinimumSize(60, 76);
        buttons->addWidget(b, 1);
    }
    root->addLayout(buttons);
    // Belongs to no layout: placeFloatingViews() puts this arrow over the corner of btnQuick, and
    // does so again after a resize.
    auto* check = new QToolButton(this);
    check->setObjectName(QStringLiteral("btnCheck"));
    check->setAutoRaise(true);
    check->setFixedSize(14, 14);
    check->setIcon(home_look::image(QStringLiteral("icon_quick_arrow"), QSize(10, 10)));
    check->setIconSize(QSize(10, 10));
    check->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    btnCheck = check;

    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: #EEEEEE;"));
    root->addWidget(line);

    tableView = new HomeTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    // The table and the empty view both have stretch 1 and fill the same space as long as one of
    // them is hidden; the page starts with the table hidden.
    root->addWidget(tableView, 1);
    auto* empty = new QWidget(this);
    noDataView = empty;
    empty->setObjectName(QStringLiteral("noDataView"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    imgNoData = new QLabel(empty);
    imgNoData->setObjectName(QStringLiteral("imgNoData"));
    imgNoData->setAlignment(Qt::AlignCenter);
    imgNoData->setPixmap(home_look::image(QStringLiteral("home_no_data"), QSize(72, 72)));
    lblNoData = new QLabel(empty);
    lblNoData->setObjectName(QStringLiteral("lblNoData"));
    lblNoData->setAlignment(Qt::AlignCenter);
    lblNoData->setFont(home_look::regular(12));
    lblNoData->setStyleSheet(QStringLiteral("color: #999999;"));
    emptyLayout->addWidget(imgNoData);
    emptyLayout->addWidget(lblNoData);
    emptyLayout->addStretch(1);
    root->addWidget(empty, 1);
    tableView->hide();

    btnHistory = new FlatButton(this);
    btnHistory->setObjectName(QStringLiteral("btnHistory"));
    btnHistory->setFixedHeight(32);
    root->addSpacing(12);
    root->addWidget(btnHistory, 0, Qt::AlignHCenter);
}

HomeViewController::~HomeViewController()
{
    timer.cancel();
    // The callback is cleared first so that closing the menu during destruction does not call into
    // the page.
    if (bookMenu)
        bookMenu->dismissCallback = {};
    // The listener goes before the helpers, so that the facade stops passing on session changes;
    // it exists once viewDidLoad() has run.
    if (viewModel_ && rtcListener_)
        viewModel_->coordinate->services()->rtc->removeDelegate(rtcListener_);
    // annotation_ was built on a reference to the share controller, so it has to go first.
    annotation_.reset();
    shareController_.reset();
    // This subscription is held by hand and not tied to the page through endWith().
    companyCancle.dispose();
    // Without viewDidLoad() the dot never got a parent, so Qt would not delete it.
    if (!dotView->parent())
        delete dotView;
    // The options view leaves its menu's row without a parent: it is this page's.
    quickMenu.reset();
    delete quickMeetView;
}

HomeCoordinate* HomeViewController::coordinate() const
{
    return viewModel_ ? viewModel_->coordinate.get() : nullptr;
}

// Takes ownership of the model. The page loads once, at the first model that is not null; a later
// one replaces the pointer without running viewDidLoad() again.
void HomeViewController::setViewModel(std::unique_ptr<HomeViewModel> model)
{
    viewModel_ = std::move(model);
    if (!loaded_ && viewModel_) {
        loaded_ = true;
        viewDidLoad();
    }
}

int HomeViewController::netTipHeight() const
{
    // setFixedHeight() sets the maximum height too, so this gives the height last set even while
    // the strip is hidden or not laid out.
    return lblNetTip->maximumHeight();
}

void HomeViewController::setNetTipHeight(int height)
{
    lblNetTip->setFixedHeight(height);
    // A strip of no height is not shown at all: neither painted nor read
    // out with its warning.
    lblNetTip->setVisible(height > 0);
}

// Needs viewModel_ to be set, since coordinate() is used without a null test. The order of the
// steps matters: the table comes before the subscriptions that reload its rows, the subscriptions
// before the login whose results they receive, and the options view before the menu that holds it.
void HomeViewController::viewDidLoad()
{
    MaskView::insertAtBottom(this);
    lblNetTip->setAlignment(Qt::AlignCenter);
    lblNetTip->setFont(home_look::regular(12));
    lblNetTip->setAttribute(Qt::WA_StyledBackground);
    lblNetTip->setStyleSheet(QStringLiteral("QLabel { background: #FBC0BF; color: #FF3B30; }"));
    lblNetTip->setText(homeText("share_other_error"));
    setNetTipHeight(0);
    isCheckVideo = Settings::checkVideo();
    isChecked = Settings::checkSolidNumber();
    // The status known so far comes from the cache; later changes arrive through the listener
    // added below.
    sessionLive_ = coordinate()->services()->cache->loginStatus == RTCLoginStatus::open;
    QPointer<HomeViewController> weak(this);
    // The facade may call from another thread, so the work moves to the main thread, and the weak
    // pointer is tested there because the page could have gone in the meantime.
    rtcListener_ = std::make_shared<HomeRtcListener>([weak](RTCLoginStatus status) {
        Tools::runOnMain([weak, status] {
            if (weak)
                weak->sessionChanged(status == RTCLoginStatus::open);
        });
    });
    coordinate()->services()->rtc->addDelegate(rtcListener_);
    // Without share services both helpers stay null, and the share pages are later opened with a
    // null listener.
    if (const auto& share = coordinate()->services()->share) {
        shareController_ = std::make_unique<HomeShareController>(*share, *this);
        annotation_ = std::make_unique<HomeAnnotation>(*this, *shareController_, share->rtc, share->nickName);
        annotation_->overlayWindowChanged = [this](QWidget* window) { whiteboardWindow = window; };
    }
    // The dot exists before the company name is observed, so the name
    // published at once decides whether it shows.
    dotView->setParent(this);
    dotView->hide();
    setupMeetingTable();
    bindEvent();
    if (viewModel_->shouldAutoLogin) {
        // The saved password may be in the keyring, which answers after the
        // window shows.
        QPointer<HomeViewModel> model(viewModel_.get());
        DBSecrets::whenReady(model, [model] {
            if (model)
                model->login();
        });
    }
    setupUI();
    makeQuickMeetView();
    // The menu is as wide as the options view (not the instant-meeting button).
    auto quickConfig = std::make_shared<CommonMenuConfig>();
    // The content width covers the options view plus the left and right insets: a width hint of
    // 200 with insets of 10 on both sides gives 220.
    quickConfig->setContentWidth(quickMeetView->sizeHint().width() + quickConfig->edgeInsets.left() +
                                 quickConfig->edgeInsets.right());
    quickMenu = std::make_unique<Menu>(std::nullopt, std::vector<MenuItem>{MenuItem(quickMeetView)}, std::nullopt,
                                       quickConfig);
    dotView->raise();
    placeFloatingViews();
    setLocalizedTexts();
}

// Connects clicks, model signals and cache subjects. Subscriptions ended with endWith(this) last
// as long as the page.
void HomeViewController::bindEvent()
{
    QPointer<HomeViewController> weak(this);
    // Wraps an action so that it runs with a page that still exists; the actions themselves
    // capture nothing.
    auto onClick = [this, weak](QAbstractButton* button, auto action) {
        connect(button, &QAbstractButton::clicked, this, [weak, action] {
            if (weak)
                action(*weak);
        });
    };
    onClick(btnSetup, [](HomeViewController& page) {
        HOME_EVENT(QStringLiteral("点击设置"), HomeEventType::click);
        page.coordinate()->toSetupPage(0);
        page.watchWindow(page.coordinate()->setupWinVC.get());
    });
    onClick(btnJoin, [](HomeViewController& page) {
        HOME_EVENT(QStringLiteral("点击加入会议"), HomeEventType::click);
        page.coordinate()->toJoinPage();
    });
    onClick(btnCheck, [](HomeViewController& page) { page.btnCheckClicked(); });
    onClick(btnQuick, [](HomeViewController& page) { page.btnQuickClicked(); });
    onClick(btnScreenShare, [](HomeViewController& page) { page.btnScreenShareClicked(); });
    // A plain click shares the screen directly; the context-menu request, usually a right click,
    // offers sharing by number.
    btnScreenShare->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(btnScreenShare, &QWidget::customContextMenuRequested, this, [weak] {
        if (weak)
            weak->openShareMenu();
    });
    onClick(btnBook, [](HomeViewController& page) {
        HOME_EVENT(QStringLiteral("点击预约按钮"), HomeEventType::click);
        page.coordinate()->toBookTypePage();
    });
    onClick(btnHistory, [](HomeViewController& page) {
        HOME_EVENT(QStringLiteral("点击历史会议按钮"), HomeEventType::click);
        page.coordinate()->toHistoryPage();
    });

    viewModel_->output->meetingListSignal
        .subscribe([weak](bool) {
            Tools::runOnMain([weak] {
                if (!weak)
                    return;
                // A list that arrived clears the text of an earlier failed request before the rows
                // are rebuilt.
                weak->listFailure_.clear();
                weak->reloadMeetingRows();
                // A booking just made shows its invitation once the list has it.
                if (weak->newBookId.isEmpty())
                    return;
                // When the list lacks the new booking, newBookId stays set and the next list is
                // searched again.
                for (const auto& item : weak->viewModel_->output->meetingList)
                    if (item->bookId == weak->newBookId) {
                        // Recorded before the request, so it is in place whenever the code arrives
                        // through the share-code signal.
                        weak->shareCodeFor = ShareCodeFor::show(item);
                        weak->requestShareCode(item);
                        break;
                    }
            });
        })
        .endWith(this);
    viewModel_->output->meetingShareCodeSignal
        .subscribe([weak](const std::optional<QString>& code) {
            Tools::runOnMain([weak, code] {
                if (weak)
                    weak->handleShareCode(code);
            });
        })
        .endWith(this);
    AppDataCache* cache = coordinate()->services()->cache;
    companyCancle = cache->companyName.subscribe([weak](const QString& name) {
        Tools::runOnMain([weak, name] {
            if (weak)
                weak->applyCompanyName(name);
        });
    });
    cache->userSubject
        .subscribe([weak](const UserItemPtr& user) {
            Tools::runOnMain([weak, user] {
                if (weak)
                    weak->applyUser(user);
            });
        })
        .endWith(this);
    viewModel_->reqStatusSubject
        .subscribe([weak](const ReqStatus& status) {
            // Any failure, whatever its type, becomes the list's message; without an info text the
            // general request failure is used.
            if (weak && status.kind == ReqStatus::Kind::failure) {
                weak->listFailure_ = status.info.value_or(homeText("request_failure"));
                weak->reloadMeetingRows();
                return;
            }
            // Of the successes, just the configuration request matters here, since it can bring
            // the address that avatars load from.
            if (!weak || status.kind != ReqStatus::Kind::success || status.type != QStringLiteral("config"))
                return;
            AppDataCache* c = weak->coordinate()->services()->cache;
            const auto& config = c->yoqConfig;
            if (!config || !config->server_url || !config->server_url->url_res_img)
                return;
            // Saved before applyUser(), which then asks for the avatar again with the new address
            // in place.
            Settings::setAvatarUrl(*config->server_url->url_res_img);
            weak->applyUser(c->curUser);
        })
        .endWith(this);
    // A QLabel has no clicked signal, so the page watches its events itself.
    btnHeader->installEventFilter(this);
    observeNotifications();
}

void HomeViewController::applyCompanyName(const QString& name)
{
    dotView->setVisible(name.isEmpty());
}

void HomeViewController::applyUser(const UserItemPtr& user)
{
    // The nickname wins whenever it is set, even if empty; name is used when there is no nickname.
    // With nickName unset and name "Guest" the label reads Guest; without a user it is empty.
    const std::optional<QString> name = user ? (user->nickName ? user->nickName : user->name) : std::nullopt;
    lblName->setText(name.value_or(QString()));
    QPointer<QLabel> header(btnHeader);
    // The image may arrive after the label is gone, hence the weak pointer; it is rounded to the
    // 38-pixel avatar size before it is shown.
    ImageTarget target{btnHeader, [header](const QImage& image) {
                           if (header)
                               header->setPixmap(QPixmap::fromImage(
                                   roundImage(image, QSize(kHomeAvatarSide, kHomeAvatarSide))));
                       }};
    Tools::setAvatar(target, name, user ? user->qpNum : std::nullopt, user ? user->avatarID : std::nullopt,
                     QSize(kHomeAvatarSide, kHomeAvatarSide));
}

void HomeViewController::setupUI()
{
    btnSetup->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnSetup->setButtonColor(Qt::transparent);
    btnSetup->setActiveButtonColor(Qt::transparent);
    btnSetup->setBorderWidth_cus(0);
    btnSetup->setImage(home_look::image(QStringLiteral("icon_set"), QSize(20, 20)));
    QPointer<FlatButton> setup(btnSetup);
    btnSetup->setupMouseCallback([setup](MouseType type, QEvent*) {
        if (!setup)
            return;
        // A release falls to the last branch: the pointer is still over the button, so the hover
        // icon comes back.
        const char* name = type == MouseType::enter  ? "icon_set_hover"
                           : type == MouseType::down ? "icon_set_press"
                           : type == MouseType::exit ? "icon_set"
                                                     : "icon_set_hover";
        setup->setImage(home_look::image(QString::fromLatin1(name), QSize(20, 20)));
    });
    const char* images[] = {"home_join_meeting", "home_quick_meeting", "home_book_meeting", "home_share"};
    int i = 0;
    for (FlatButton* b : {btnJoin, btnQuick, btnBook, btnScreenShare}) {
        b->setFont(home_look::medium(11));
        b->setImageTitleLayout(ImageTitleLayout::imageTop);
        b->setImage(home_look::image(QString::fromLatin1(images[i++]), QSize(48, 48)));
        b->setButtonColor(Qt::transparent);
        b->setActiveButtonColor(Qt::transparent);
        b->setBorderWidth_cus(0);
        b->setTextColor(Qt::black);
        b->setActiveTextColor(Qt::black);
        b->applyStateColors(false);
        QPointer<FlatButton> button(b);
        b->setupMouseCallback([button](MouseType type, QEvent*) {
            // Entering dims the icon to 0.8; a press, a release or leaving puts it back to full
            // opacity.
            if (button)
                button->setIconOpacity(type == MouseType::enter ? 0.8f : 1.0f);
        });
    }
    btnHistory->setFont(home_look::regular(12));
    btnHistory->setImageTitleLayout(ImageTitleLayout::imageRight);
    btnHistory->setImage(home_look::image(QStringLiteral("icon_arrow_right"), QSize(12, 12)));
    btnHistory->setTextColor(home_look::blue);
    btnHistory->setActiveTextColor(home_look::blue);
    btnHistory->applyStateColors(false);
    btnHistory->setButtonColor(Qt::white);
    btnHistory->setActiveButtonColor(home_look::historyActive);
    btnHistory->setBorderColor_cus(home_look::historyBorder);
    btnHistory->setActiveBorderColor(home_look::historyBorder);
    btnHistory->setBorderWidth_cus(1);
    btnHistory->setCornerRadius_cus(16);
    btnHistory->applyStateColors(false);
    QPointer<FlatButton> history(btnHistory);
    btnHistory->setupMouseCallback([history](MouseType type, QEvent*) {
        if (!history)
            return;
        history->setButtonColor(type == MouseType::exit ? QColor(Qt::white) : home_look::historyActive);
        history->applyStateColors(true);
    });
}

// Sets the texts from the current language and can be run again after it changes; texts made from
// data, such as the rows and the invitation, are rebuilt too.
void HomeViewController::setLocalizedTexts()
{
    btnJoin->setTitle(homeText("join_title"));
    btnQuick->setTitle(homeText("quick_title"));
    btnBook->setTitle(homeText("book_meeting"));
    btnScreenShare->setTitle(homeText("share_screen"));
    btnHistory->setTitle(homeText("sync_meeting_title"));
    const QFontMetricsF metrics(home_look::regular(12));
    // Measured in the font that setupUI() gives the button, with 45 added to the text width: a
    // text of 72.3 gives 117.3, rounded up to 118.
    btnHistory->setFixedWidth(int(std::ceil(metrics.boundingRect(homeText("sync_meeting_title")).width() + 45)));
    lblNetTip->setText(homeText("share_other_error"));
    // Named for assistive tools after what they open.
    btnSetup->setAccessibleName(homeText("setup_title"));
    btnHeader->setAccessibleName(homeText("setup_profile"));
    reloadMeetingRows();
    // A meeting whose invitation is recorded gets its text built again with the known link, so the
    // invitation follows the language.
    if (shareCodeFor && shareCodeFor->item) {
        const QString text = inviteText(*shareCodeFor->item, inviteLink);
        if (HomeCoordinate* c = coordinate())
            c->setBookInviteText(text);
    }
    const QString language = l10n::Localizer::shared().language();
    const bool narrowArrow = language.startsWith(QLatin1String("zh")) || language.startsWith(QLatin1String("en")) ||
                             language.startsWith(QLatin1String("ko"));
    // Moves the arrow 13 pixels further left for Chinese, English and Korean; it has to be set
    // before placeFloatingViews() reads it.
    checkLeft = narrowArrow ? -15 : -2;
    placeFloatingViews();
}

// Creates the options view once; later calls change nothing, so callers need not check.
void HomeViewController::makeQuickMeetView()
{
    if (quickMeetView)
        return;
    quickMeetView = new ExclusiveCheckView(this);
    quickMeetView->hide();
    // The view is filled from the page's values before checkCallback is attached, so this does not
    // write the settings back.
    quickMeetView->isChecked = isChecked;
    quickMeetView->ckbExclusiveNum->setChecked(isChecked);
    quickMeetView->isCheckVideo = isCheckVideo;
    quickMeetView->ckbVideo->setChecked(isCheckVideo);
    QPointer<HomeViewController> weak(this);
    quickMeetView->checkCallback = [weak](bool video, bool fixedNumber) {
        if (!weak)
            return;
        // The members serve the next meeting start, Settings the next page that loads; both must
        // change together or they would disagree.
        weak->isCheckVideo = video;
        weak->isChecked = fixedNumber;
        Settings::setCheckVideo(video);
        Settings::setCheckSolidNumber(fixedNumber);
    };
}

void HomeViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFloatingViews();
}

void HomeViewController::placeFloatingViews()
{
    if (btnCheck && btnQuick) {
        const QRect quick = btnQuick->geometry();
        // QRect::right() is one less than the true edge, hence the + 1. A button at (84, 94) of 80
        // x 76 has its edges at 164 and 170, so with checkLeft -15 the arrow goes to (149, 148).
        btnCheck->move(quick.right() + 1 + checkLeft, quick.bottom() + 1 - 22);
        btnCheck->raise();
    }
    // A resize before viewDidLoad() finds the dot without a parent and leaves it alone.
    if (dotView->parent() == this) {
        const QRect avatar = btnHeader->geometry();
        // For the 38-pixel avatar at (20, 24) the dot goes to (50, 24), overlapping it by 8 pixels
        // and standing out by 6.
        dotView->move(avatar.right() + 1 - 8, avatar.top());
        dotView->raise();
    }
}

void HomeViewController::btnCheckClicked()
{
    HOME_EVENT(QStringLiteral("点击选择固定会议号 弹出菜单"), HomeEventType::click);
    makeQuickMeetView();
    // Refreshed on each click, before the menu shows the view.
    quickMeetView->updateExclusiveNumber();
    if (quickMenu && !quickMenu->isOpen())
        quickMenu->show(btnQuick, nullptr, true);
}

QString HomeViewController::fixedMeetingNumber() const
{
    AppDataCache* cache = coordinate()->services()->cache;
    const QString userNumber = cache->curUser ? cache->curUser->qpNum.value_or(QString()) : QString();
    // Missing pieces are passed on as they are: a null pointer without a room configuration, an
    // empty string without a user or number. personalRoomNumber() decides the result.
    return RoomConfig::personalRoomNumber(cache->roomConfig ? &*cache->roomConfig : nullptr, userNumber);
}

void HomeViewController::btnQuickClicked()
{
    HOME_EVENT(QStringLiteral("点击快速会议"), HomeEventType::click);
    QPointer<HomeViewController> weak(this);
    // The connection check may answer later, so the step holds a weak pointer; without a check it
    // runs at once.
    auto step = [weak] {
        if (weak)
            weak->startQuickMeeting();
    };
    const auto& services = coordinate()->services();
    if (services->checkConnection)
        services->checkConnection(this, step);
    else
        step();
}

void HomeViewController::startQuickMeeting()
{
    const auto& services = coordinate()->services();
    // Starting needs an online presence. Otherwise the attempt is logged, an alert is shown if
    // there is a presenter, and nothing opens.
    if (services->rtc->presence() != RTCPresenceStatus::online) {
        HOME_PROCESS(QStringLiteral("快速会议 当前不是online"), "meeting");
        if (services->alerts)
            services->alerts->showTipsAlert(homeText("create_meeting_fail"), homeText("call_fail_error08"),
                                            homeText("know_title"), QString(), QString(), std::nullopt,
                                            std::nullopt, true, 3, 400);
        return;
    }
    // The page takes the opposite of the option: with video ticked, isCloseVideo is false.
    const bool isCloseVideo = !isCheckVideo;
    const QString flag = isCloseVideo ? QStringLiteral("true") : QStringLiteral("false");
    if (isChecked) {
        const QString number = fixedMeetingNumber();
        HOME_PROCESS(QStringLiteral("选择固定号码入会") + number + QStringLiteral(" isCheckVideo: ") + flag, "meeting");
        coordinate()->toQuickMeetingPage(number, isCloseVideo);
    } else {
        HOME_PROCESS(QStringLiteral("选择随机号码入会 0 isCheckVideo: ") + flag, "meeting");
        coordinate()->toQuickMeetingPage(QStringLiteral("0"), isCloseVideo);
    }
}

void HomeViewController::btnScreenShareClicked()
{
    HOME_EVENT(QStringLiteral("点击无线投屏按钮"), HomeEventType::click);
    const auto& services = coordinate()->services();
    // An unset permission function counts as allowed; a set one must return true.
    const bool allowed = !services->canCaptureScreen || services->canCaptureScreen();
    if (allowed)
        coordinate()->toShareScreenPage(shareController_ ? shareController_->listener() : nullptr);
    else
        HOME_PROCESS(QStringLiteral("屏幕录制权限未开启"), "share");
}

void HomeViewController::btnShareByNumberClicked()
{
    HOME_EVENT(QStringLiteral("点击号码共享"), HomeEventType::click);
    const auto& services = coordinate()->services();
    // The menu leads here without passing btnScreenShareClicked(), so the permission is tested
    // again.
    if (services->canCaptureScreen && !services->canCaptureScreen()) {
        HOME_PROCESS(QStringLiteral("屏幕录制权限未开启"), "share");
        return;
    }
    coordinate()->toShareInputPage(shareController_ ? shareController_->listener() : nullptr);
}

// Builds a new menu at each call, so its text follows the current language.
void HomeViewController::openShareMenu()
{
    auto config = std::make_shared<CommonMenuConfig>();
    config->radius = 2;
    config->edgeInsets = QMarginsF(14, 2, 4, 2);
    config->setContentWidth(160);
    config->setMenuItemHeight(28);
    QPointer<HomeViewController> weak(this);
    MenuItem byNumber(homeText("share_by_number"), QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      nullptr, true, false, QString(), [weak](const QUuid&) {
                          if (weak)
                              weak->btnShareByNumberClicked();
                      });
    // An open menu is dismissed before the assignment below destroys it.
    if (shareMenu && shareMenu->isOpen())
        shareMenu->dismiss(false, false);
    shareMenu = std::make_unique<Menu>(std::nullopt, std::vector<MenuItem>{byNumber}, std::nullopt, config);
    shareMenu->show(btnScreenShare, nullptr, true);
}
