/*
 * Builds the landing page and turns clicks into events on the model's input, while the settings
 * menu reaches the coordinate through the model. The constructor creates, styles and labels the
 * controls; setViewModel has to follow, because the clicks, hover looks and language observer are
 * attached there. Showing or resizing the page repeats style, badge and layout. A language change
 * ends in reloadTexts, which relabels, measures the badge again and replaces the menu. Callbacks
 * handed to menus and buttons hold the page by QPointer and do nothing once it is gone.
 */
#include "signin/LoginHomeController.h"

#include "signin/LoginHomeCoordinate.h"
#include "signin/LoginHomeViewModel.h"
#include "signin/LoginSetWindowController.h"
#include "signin/SigninLog.h"
#include "signin/SigninLooks.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/MaskView.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>
#include <QPushButton>

namespace {
// The application's build switch: true hides Sign in with Apple.
constexpr bool kSigninBuildFlag = true;

#ifdef ZT_WITH_WEBENGINE
constexpr bool kSigninHasWebEngine = true;
#else
constexpr bool kSigninHasWebEngine = false;
#endif

constexpr int kLandingWidth = 375;
} // namespace

// The controls are children of the page, so Qt deletes them with it and the raw pointers own
// nothing.
LoginHomeController::LoginHomeController(QWidget* parent)
    : QWidget(parent),
      lblAppTitle(new QLabel(this)),
      btnSetup(new FlatButton(this)),
      btnLogin(new FlatButton(this)),
      btnRegist(new FlatButton(this)),
      line1(new QWidget(this)),
      line2(new QWidget(this)),
      lblOther(new QLabel(this)),
      btnWechat(new QPushButton(this)),
      btnAppleID(new QPushButton(this)),
      btnOSS(new QPushButton(this)),
      lblPrivate(new QLabel(this))
{
    setObjectName(QStringLiteral("LoginHomeController"));
    // The size is set before setupUI, whose last step places the controls from width() and
    // height().
    resize(kLandingWidth, 667);
    // viewDidLoad: single sign-on is never offered.
    btnOSS->hide();
    setupUI();
}

// Defaulted here and not in the header, since the unique_ptr members need the complete
// LoginHomeViewModel and Menu types to delete them.
LoginHomeController::~LoginHomeController() = default;

// Takes ownership of the model. bindEvent adds connections without removing earlier ones, so a
// second call would leave the first set in place beside the new one.
void LoginHomeController::setViewModel(std::unique_ptr<LoginHomeViewModel> model)
{
    viewModel_ = std::move(model);
    bindEvent();
}

void LoginHomeController::setupUI()
{
    MaskView::insertAtBottom(this);
    btnSetup->setImage(signin_look::image(QStringLiteral("icon_set"), QSize(20, 20)));
    btnSetup->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnSetup->setButtonColor(Qt::transparent);
    btnSetup->setActiveButtonColor(Qt::transparent);

    btnLogin->setCornerRadius_cus(4);
    btnLogin->setTextColor(Qt::white);
    btnLogin->setActiveTextColor(Qt::white);

    btnRegist->setTextColor(Qt::black);
    btnRegist->setBorderColor_cus(signin_look::line);
    btnRegist->setActiveBorderColor(signin_look::line);
    btnRegist->setBorderWidth_cus(1);
    btnRegist->setCornerRadius_cus(4);

    for (QPushButton* b : {btnWechat, btnAppleID, btnOSS}) {
        b->setFlat(true);
        b->setIconSize(QSize(36, 36));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    }
    btnWechat->setIcon(signin_look::image(QStringLiteral("login_wechat"), QSize(36, 36)));
    btnAppleID->setIcon(signin_look::image(QStringLiteral("icon_appid"), QSize(36, 36)));
    btnOSS->setIcon(signin_look::image(QStringLiteral("login_sso"), QSize(36, 36)));

    lblPrivate->setAlignment(Qt::AlignCenter);
    lblPrivate->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 15));
    lblPrivate->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 7px; }")
                                  .arg(signin_look::badge.name()));

    lblAppTitle->setAlignment(Qt::AlignCenter);
    lblAppTitle->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 28));
    lblOther->setAlignment(Qt::AlignCenter);
    lblOther->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));

    // With the Apple button hidden, WeChat sits on the centre of the row. Otherwise the two stand
    // 37 to either side of it: for a centre of 187 their own centres are 150 and 224.
    if (kSigninBuildFlag) {
        wechatCenter = 0;
        btnAppleID->hide();
    } else {
        wechatCenter = -37;
        btnAppleID->show();
    }
    // The QR page needs the embedded web engine.
    btnWechat->setVisible(kSigninHasWebEngine);
    // The page is not on screen yet, so isVisible() would be false for both buttons.
    // isVisibleTo(this) tells whether they will show together with the page. btnOSS is left out
    // because the constructor has hidden it; with no button left, the caption and its two lines go
    // too.
    const bool anyOtherWay = btnWechat->isVisibleTo(this) || btnAppleID->isVisibleTo(this);
    line1->setVisible(anyOtherWay);
    line2->setVisible(anyOtherWay);
    lblOther->setVisible(anyOtherWay);
    reloadTexts();
}

// Runs again with each layout pass, so it also puts both buttons back to their resting fill
// colours; a resize during a hover therefore drops the hover blue of btnLogin.
void LoginHomeController::applyStyle()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // A plain QWidget paints its palette's window colour when autoFillBackground is on, which is
    // what makes these two widgets of height 1 visible as lines.
    for (QWidget* line : {line1, line2}) {
        line->setAutoFillBackground(true);
        QPalette lp = line->palette();
        lp.setColor(QPalette::Window, signin_look::line);
        line->setPalette(lp);
    }
    QPalette op = lblOther->palette();
    op.setColor(QPalette::WindowText, signin_look::line);
    lblOther->setPalette(op);

    btnLogin->setButtonColor(signin_look::blue);
    btnLogin->setActiveButtonColor(signin_look::bluePressed);
    btnLogin->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 16));
    btnLogin->applyStateColors(false);
    btnRegist->setTextColor(Qt::black);
    btnRegist->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 16));
    btnRegist->setButtonColor(Qt::white);
    btnRegist->applyStateColors(false);
}

// Reads the setting anew at each call, because the deployment kind can change while the page
// exists. It runs in the layout pass and when the settings window closes.
void LoginHomeController::updatePrivateBadge()
{
    lblPrivate->setVisible(Settings::isPrivateServer());
}

// Moves and restyles children but does not resize the page itself, so calling it from resizeEvent
// does not start another resize of the page.
void LoginHomeController::viewWillLayout()
{
    applyStyle();
    updatePrivateBadge();
    layoutControls();
}

// Works from the current size: title and main buttons keep fixed heights from the top, while the
// row of other ways and the badge hang from the bottom edge. At 375 by 667, cx is 187, the Login
// button spans x 39 to 334, the row lies at y 477 and the badge at y 597.
void LoginHomeController::layoutControls()
{
    const int w = width();
    const int cx = w / 2;
    btnSetup->setGeometry(w - 35, 15, 20, 20);
    lblAppTitle->setGeometry(0, 140, w, 44);
    btnLogin->setGeometry(cx - 148, 300, 295, 40);
    btnRegist->setGeometry(cx - 148, 356, 295, 40);
    const int otherY = height() - 190;
    // The caption is as wide as its text plus 20, and at least 90, so the lines keep a distance
    // from the words. With 90 at width 375 it starts at x 142; line1 runs from 40 for 102 pixels
    // and line2 from 232 for 103. The max(0, ...) keeps the lines from getting a negative width
    // when a long text or a narrow page leaves no room.
    const int otherWidth = std::max(90, lblOther->fontMetrics().horizontalAdvance(lblOther->text()) + 20);
    lblOther->setGeometry(cx - otherWidth / 2, otherY - 10, otherWidth, 20);
    line1->setGeometry(40, otherY, std::max(0, cx - otherWidth / 2 - 40), 1);
    line2->setGeometry(cx + otherWidth / 2, otherY, std::max(0, w - 40 - (cx + otherWidth / 2)), 1);
    btnWechat->setGeometry(cx + wechatCenter - 18, otherY + 30, 36, 36);
    btnAppleID->setGeometry(cx + 37 - 18, otherY + 30, 36, 36);
    btnOSS->setGeometry(cx - 18, otherY + 30, 36, 36);
    // Depends on privateWidth, which reloadTexts measures before it asks for a layout.
    lblPrivate->setGeometry(cx - privateWidth / 2, height() - 70, privateWidth, 30);
}

void LoginHomeController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    viewWillLayout();
}

// The page can be shown again at an unchanged size, when no resize event would refresh the style
// and the badge.
void LoginHomeController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    viewWillLayout();
}

// Called at the end of setupUI and for each language change. The texts and the badge width are set
// before layoutControls, which computes positions from them.
void LoginHomeController::reloadTexts()
{
    lblAppTitle->setText(l10n::text(QStringLiteral("app_title")));
    btnLogin->setTitle(l10n::text(QStringLiteral("login")));
    btnRegist->setTitle(l10n::text(QStringLiteral("register_new")));
    lblOther->setText(l10n::text(QStringLiteral("other_type_login")));
    // The settings button shows an image only: assistive tools get its name.
    btnSetup->setAccessibleName(l10n::text(QStringLiteral("setup_title")));
    const QString badgeText = l10n::text(QStringLiteral("private_server"));
    lblPrivate->setText(badgeText);
    // The font must match the one setupUI gives the badge, or the measured width will not fit the
    // drawn text. The width is rounded up and 30 is added, 15 on either side of the centred text:
    // a text 61.2 wide gives 62 + 30 = 92.
    privateWidth = int(std::ceil(widthOfString(badgeText, 30, kitFont(QStringLiteral("PingFangSC-Regular"), 15)))) + 30;
    // Lower-casing first lets codes such as "zh-Hans" match too; other languages get the QR code
    // icon in place of the WeChat one.
    const bool chinese = l10n::Localizer::shared().language().toLower() == QLatin1String("zh-hans");
    btnWechat->setIcon(signin_look::image(chinese ? QStringLiteral("login_wechat") : QStringLiteral("login_qrcode"),
                                          QSize(36, 36)));
    // A menu's titles and its selected language are fixed when it is built, so a language change
    // needs a new one. The assignment destroys the old menu.
    loginMenu_ = createMenu();
    layoutControls();
}

// Builds the settings menu from the inside out: the language submenu first, then the three top
// entries that refer to it or to the page's own actions.
std::unique_ptr<Menu> LoginHomeController::createMenu()
{
    auto languageLook = std::make_shared<SelSubMenuConfig>();
    languageLook->radius = 2;
    languageLook->presentXOffset = 0;
    languageLook->presentOffset = 0;
    languageLook->edgeInsets = QMarginsF(14, 2, 4, 2);
    languageLook->shouldRememberSel = true;
    languageLook->setContentWidth(220);
    languageLook->setMenuItemHeight(40);
    languageLook->setMaximumContentHeight(400);

    QPointer<LoginHomeController> weak(this);
    const QString current = l10n::Localizer::shared().language();
    std::vector<MenuItem> languages;
    std::optional<QUuid> selected;
    for (const QString& code : l10n::Localizer::availableLanguages()) {
        // Two texts are looked up per language, under the code and under the code followed by 1:
        // "en" gives the keys "en" and "en1". The action captures its own copy of the code, as the
        // loop variable is gone by the time it runs.
        MenuItem item(l10n::text(code), l10n::text(code + QStringLiteral("1")), std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, nullptr, true, false, QString(), [weak, code](const QUuid&) {
                          if (weak)
                              weak->chooseLanguage(code);
                      });
        // The submenu marks its selection by item id. The comparison is exact, and without a match
        // selected stays empty, so no language is passed as chosen.
        if (code == current)
            selected = item.id();
        languages.push_back(item);
    }
    auto languageMenu = std::make_shared<Menu>(std::nullopt, languages, selected, languageLook);

    auto look = std::make_shared<SubMenuConfig>();
    look->radius = 2;
    look->edgeInsets = QMarginsF(14, 2, 4, 2);
    look->setContentWidth(180);
    look->setMenuItemHeight(40);
    MenuItem language(l10n::text(QStringLiteral("language_switch")), QString(), std::nullopt, std::nullopt,
                      std::nullopt, QIcon(signin_look::image(QStringLiteral("icon_arrow_right"), QSize(12, 12))),
                      nullptr, true);
    // Has to be set before the return statement, where the item is copied into the menu's list; a
    // later assignment would not reach that copy.
    language.subMenu = languageMenu;
    MenuItem setting(l10n::text(QStringLiteral("login_setting")), QString(), std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, nullptr, true, false, QString(), [weak](const QUuid&) {
                         if (weak)
                             weak->setup();
                     });
    MenuItem aboutItem(l10n::text(QStringLiteral("about")), QString(), std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, nullptr, true, false, QString(), [weak](const QUuid&) {
                           if (weak)
                               weak->about();
                       });
    return std::make_unique<Menu>(std::nullopt, std::vector<MenuItem>{language, setting, aboutItem}, std::nullopt,
                                  look);
}

void LoginHomeController::chooseLanguage(const QString& code)
{
    // Dismissed while loginMenu_ is still the menu on screen; the language change below puts a new
    // one in its place.
    if (loginMenu_)
        loginMenu_->dismiss(true, false);
    Settings::setCurrentLanguage(code);
    // Posts the language change, which relabels the page and rebuilds the menu.
    l10n::Localizer::shared().setLanguage(code);
    SIGNIN_EVENT(QStringLiteral("切换语言：") + code, SigninEventType::other);
}

void LoginHomeController::openSettingsMenu()
{
    SIGNIN_EVENT(QStringLiteral("点击设置"), SigninEventType::click);
    if (!loginMenu_)
        return;
    loginMenu_->show(btnSetup, nullptr, true, std::nullopt);
}

void LoginHomeController::setup()
{
    SIGNIN_EVENT(QStringLiteral("打开服务器设置"), SigninEventType::enter);
    // The page passes itself along so that the coordinate can connect the window's closing signals
    // to it.
    if (viewModel_)
        viewModel_->coordinate->toSetupPage(this);
}

void LoginHomeController::about()
{
    SIGNIN_EVENT(QStringLiteral("打开关于"), SigninEventType::enter);
    if (viewModel_)
        viewModel_->coordinate->toAboutPage(this);
}

// Five buttons just emit into the model's input, whose subscribers decide what happens; the
// settings button is handled by the page itself. Without a model nothing is connected, not even
// the settings menu.
void LoginHomeController::bindEvent()
{
    if (!viewModel_)
        return;
    // Although in is a reference, [in] copies the object it refers to into each lambda, so a click
    // does not go through the model pointer. The connections have the page as context and end with
    // it.
    auto& in = *viewModel_->input;
    connect(btnLogin, &QAbstractButton::clicked, this, [in] { in.loginTap.onNext({}); });
    connect(btnRegist, &QAbstractButton::clicked, this, [in] { in.registTap.onNext({}); });
    connect(btnOSS, &QAbstractButton::clicked, this, [in] { in.ossTap.onNext({}); });
    connect(btnWechat, &QAbstractButton::clicked, this, [in] { in.wxTap.onNext({}); });
    connect(btnAppleID, &QAbstractButton::clicked, this, [in] { in.appidTap.onNext({}); });

    QPointer<LoginHomeController> weak(this);
    viewModel_->output->requestError
        .subscribe(this, [weak](const QString& text) {
            if (weak)
                signin_look::showToast(weak, text);
        })
        .endWith(this);
    connect(btnSetup, &QAbstractButton::clicked, this, &LoginHomeController::openSettingsMenu);

    btnLogin->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnLogin;
        // A release goes back to the hover colour and not to the resting one, which returns on
        // exit. applyStateColors after the switch puts the chosen colour into effect.
        switch (type) {
        case MouseType::enter: b->setButtonColor(signin_look::blueHover); break;
        case MouseType::down: b->setButtonColor(signin_look::bluePressed); break;
        case MouseType::up: b->setButtonColor(signin_look::blueHover); break;
        case MouseType::exit: b->setButtonColor(signin_look::blue); break;
        }
        b->applyStateColors(false);
    });
    btnRegist->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnRegist;
        // Here the border shows the hover and the fill shows the press, so a press leaves the
        // border in the colour it had.
        switch (type) {
        case MouseType::enter: b->setBorderColor_cus(signin_look::borderHover); break;
        case MouseType::down: b->setActiveButtonColor(signin_look::pressedFill); break;
        case MouseType::up: b->setBorderColor_cus(signin_look::borderHover); break;
        case MouseType::exit: b->setBorderColor_cus(signin_look::line); break;
        }
        b->applyStateColors(false);
    });
    btnSetup->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        // Release and exit both fall through to the plain icon.
        const char* name = type == MouseType::enter ? "icon_set_hover"
                           : type == MouseType::down ? "icon_set_press"
                                                     : "icon_set";
        weak->btnSetup->setImage(signin_look::image(QString::fromLatin1(name), QSize(20, 20)));
    });

    // Changes made through this page's menu come back this way too, so chooseLanguage does not
    // relabel anything itself.
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->reloadTexts();
                                                    });
}

// Returns nothing, so the page has no say here in whether the window closes.
void LoginHomeController::windowShouldClose(LoginSetWindowController*)
{
    logInfo(QStringLiteral("should close"));
}

// Acts for the coordinate's current settings or About window; a null or a different one is just
// logged. The content is taken out because the coordinate keeps the closed window object until it
// opens the next. The badge is refreshed since the server settings may have changed while the
// window was open.
void LoginHomeController::windowWillClose(LoginSetWindowController* window)
{
    if (viewModel_ && window && viewModel_->coordinate->setWindowController == window) {
        SIGNIN_EVENT(QStringLiteral("关闭设置窗口"), SigninEventType::leave);
        window->setContentViewController(nullptr);
        updatePrivateBadge();
    }
    logInfo(QStringLiteral("will close"));
}
