/*
 * Runs the sign-in page, which holds an e-mail form and a phone form side by side and moves one of
 * them into view. Edits and taps go into the view model's input relays; the page listens to the
 * same relays to enable Sign In by the rules of the current mode. That mode is vm.loginType, a
 * copy taken from one of three caches, so a changed cache must be copied again to count.
 * setViewModel has to come first, as it creates both forms. Saved logins fill fields, caches and
 * relays together.
 */
#include "signin/LoginController.h"

#include "signin/AccountPanel.h"
#include "signin/LoginCoordinate.h"
#include "signin/LoginRecordPanel.h"
#include "signin/LoginViewModel.h"
#include "signin/PhoneCodePanel.h"
#include "signin/SigninLooks.h"

#include "core/AccountName.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/DBSecrets.h"
#include "kit/EventMonitor.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/MaskView.h"
#include "kit/PresentationAnimators.h"
#include "kit/RegionPanel.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

namespace {
constexpr int kLoginPageWidth = 375;
constexpr int kLoginMargin = 26;
// Seconds that must have passed since the last sign-in by Return before another Return counts.
constexpr double kLoginReturnInterval = 2.0;

// Uses the monotonic clock, so a change of the system time can neither block the Return key nor
// let it through early. Only differences between two results mean anything.
double loginPageSeconds()
{
    return std::chrono::duration<double>(rt::monotonicNow().time_since_epoch()).count();
}

// Normal and active colours are set alike, so a link looks the same when pressed until a mouse
// callback gives it other colours.
void styleLink(FlatButton* b, const QColor& text, ContentAlignment alignment)
{
    b->setTextColor(text);
    b->setActiveTextColor(text);
    b->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 11));
    b->setHorizontalAlignment(alignment);
    b->setBorderWidth_cus(0);
    b->setButtonColor(Qt::transparent);
    b->setActiveButtonColor(Qt::transparent);
}

// Accepts the relay's current value again, so the rules run for a new mode.
void resend(const rx::Relay<std::optional<QString>>& relay)
{
    // A relay that has no value yet is left alone: nothing is sent and no rule runs for it.
    if (const auto v = relay.value())
        relay.accept(v);
}
} // namespace

LoginController::LoginController(QWidget* parent)
    : QWidget(parent),
      btnBack(new FlatButton(this)),
      lblCurTitle(new QLabel(this)),
      btnPhoneType(new FlatButton(this)),
      btnOtherTitle(new FlatButton(this)),
      emailRecordPanel(nullptr),
      phoneRecordPanel(nullptr),
      btnLogin(new FlatButton(this)),
      btnRegist(new FlatButton(this)),
      savePwd(new QCheckBox(this)),
      btnThirdType(new FlatButton(this))
{
    setObjectName(QStringLiteral("LoginController"));
    resize(kLoginPageWidth, 667);
}

LoginController::~LoginController()
{
    hideTipsPopover();
    // The monitor's callback holds a plain pointer to this page, so it must be gone before the
    // members it uses are.
    eventMonitor_.reset();
    // The region list is the sign-in form's; the pages that need it later
    // read it again.
    AppDataCache::shared().releaseCountries();
}

// The order matters. setupUI creates the two forms that all later steps use, and bindEvent must be
// listening before bindFillAccount may fill the form, or Sign In would not follow the filled
// values. Every call builds new forms, so one page takes one model.
void LoginController::setViewModel(std::unique_ptr<LoginViewModel> model)
{
    viewModel_ = std::move(model);
    setupUI();
    bindEvent();
    bindFillAccount();
    setupEmailRecordPanel();
    setupPhoneRecordPanel();
}

bool LoginController::isEventMonitorInstalled() const
{
    return eventMonitor_ && eventMonitor_->isRunning();
}

void LoginController::setupUI()
{
    MaskView::insertAtBottom(this);
    btnBack->setTitle(QString());
    btnBack->setButtonColor(Qt::transparent);
    btnBack->setActiveButtonColor(Qt::transparent);
    btnBack->setImage(signin_look::image(QStringLiteral("GoBack"), QSize(20, 20)));
    btnBack->setImageTitleLayout(ImageTitleLayout::imageOnly);
    lblCurTitle->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 18));
    styleLink(btnPhoneType, QColor(0x3B3B3B), ContentAlignment::leading);
    styleLink(btnOtherTitle, signin_look::blue, ContentAlignment::center);

    accountContainer = new AccountPanel(this);
    // The form gets a plain pointer to the model this page owns, and needs it before bindEvent
    // runs.
    accountContainer->viewModel = viewModel_.get();
    accountContainer->setupUI();
    accountContainer->bindEvent();
    accountContainer->setupClearButtons();

    phoneContainer = new PhoneCodePanel(this);
    // The phone form sees the model through an adapter, which must be in place before hostIn,
    // since hostIn runs the form's set-up steps at once.
    phoneContainer->viewModel = std::make_unique<LoginFormAdapter>(viewModel_.get());
    phoneContainer->hostIn(viewModel_->coordinate->services()->alerts);

    emailRecordPanel = new LoginRecordPanel(this);
    emailRecordPanel->hide();
    phoneRecordPanel = new LoginRecordPanel(this);
    phoneRecordPanel->hide();

    btnLogin->setTextColor(Qt::white);
    btnLogin->setActiveTextColor(Qt::white);
    btnLogin->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    btnLogin->setActiveButtonColor(signin_look::bluePressed);
    btnLogin->setCornerRadius_cus(4);
    btnRegist->setTextColor(Qt::black);
    btnRegist->setActiveTextColor(Qt::black);
    btnRegist->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    btnRegist->setBorderWidth_cus(0);
    btnRegist->setButtonColor(Qt::transparent);
    btnRegist->setActiveButtonColor(Qt::transparent);
    btnRegist->setCornerRadius_cus(4);
    btnRegist->setHorizontalAlignment(ContentAlignment::leading);
    savePwd->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    btnThirdType->setImage(signin_look::image(QStringLiteral("login_other"), QSize(16, 16)));
    btnThirdType->setImageTitleLayout(ImageTitleLayout::imageLeft);
    btnThirdType->setTextColor(QColor(0x989898));
    btnThirdType->setActiveTextColor(QColor(0x9C9C9C));
    btnThirdType->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    btnThirdType->setButtonColor(Qt::transparent);
    btnThirdType->setActiveButtonColor(Qt::transparent);

    // Raise the lists over the panels and the buttons below them.
    emailRecordPanel->raise();
    phoneRecordPanel->raise();

    QPointer<LoginController> weak(this);
    // Going up restores the hover fill rather than the plain one, because the pointer is still
    // over the button; leaving it brings back transparency. The weak pointer covers a callback
    // that outlives the page.
    btnBack->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnBack;
        switch (type) {
        case MouseType::enter: b->setButtonColor(signin_look::pressedFill); break;
        case MouseType::down: b->setActiveButtonColor(signin_look::borderHover); break;
        case MouseType::up: b->setButtonColor(signin_look::pressedFill); break;
        case MouseType::exit: b->setButtonColor(Qt::transparent); break;
        }
        b->applyStateColors(false);
    });
    btnOtherTitle->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnOtherTitle;
        switch (type) {
        case MouseType::enter: b->setTextColor(signin_look::bluePressed); break;
        case MouseType::down: b->setActiveTextColor(signin_look::blueHover); break;
        case MouseType::up: b->setTextColor(signin_look::bluePressed); break;
        case MouseType::exit: b->setTextColor(signin_look::blue); break;
        }
        b->applyStateColors(false);
    });
    btnPhoneType->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnPhoneType;
        switch (type) {
        case MouseType::enter: b->setTextColor(QColor(0x9C9C9C)); break;
        case MouseType::down: b->setActiveTextColor(QColor(0x7F7F7F)); break;
        case MouseType::up: b->setTextColor(QColor(0x9C9C9C)); break;
        case MouseType::exit: b->setTextColor(QColor(0x3B3B3B)); break;
        }
        b->applyStateColors(false);
    });
    // Sets loginType, which refreshTexts reads to choose the titles, so the two calls cannot be
    // swapped.
    showPhoneLogin();
    refreshTexts();
}

void LoginController::bindEvent()
{
    // The click handlers capture this copy of the relays and need no access to the page.
    auto in = *viewModel_->input;
    connect(btnBack, &QAbstractButton::clicked, this, [in] { in.backTap.onNext({}); });
    // The link to the other sign-in types sends the same tap as the back button, so both leave the
    // page the same way.
    connect(btnThirdType, &QAbstractButton::clicked, this, [in] { in.backTap.onNext({}); });
    connect(btnLogin, &QAbstractButton::clicked, this, [in] { in.loginTap.onNext({}); });
    connect(btnRegist, &QAbstractButton::clicked, this, [in] { in.registTap.onNext({}); });
    connect(savePwd, &QCheckBox::clicked, this, &LoginController::toggleSavePwd);
    connect(btnOtherTitle, &QAbstractButton::clicked, this, &LoginController::toggleAccountType);
    connect(btnPhoneType, &QAbstractButton::clicked, this, &LoginController::togglePhoneType);
    QPointer<LoginController> weak(this);
    // Both rules are subscribed for good, whichever form is showing. Each looks at loginType
    // itself and ignores changes that belong to the other form.
    auto email = [weak](const std::optional<QString>&) {
        if (weak)
            weak->updateEmailLoginEnabled();
    };
    in.account.subscribe(this, email).endWith(this);
    in.emailPwd.subscribe(this, email).endWith(this);
    auto phone = [weak](const std::optional<QString>&) {
        if (weak)
            weak->updatePhoneLoginEnabled();
    };
    in.phone.subscribe(this, phone).endWith(this);
    in.code.subscribe(this, phone).endWith(this);
    in.password.subscribe(this, phone).endWith(this);
    btnLogin->setupMouseCallback([weak](MouseType type, QEvent*) {
        // A disabled button keeps its half-transparent fill. Without this test a passing pointer
        // would paint it in the full hover colour, as if it could be pressed.
        if (!weak || !weak->btnLogin->isEnabled())
            return;
        FlatButton* b = weak->btnLogin;
        switch (type) {
        case MouseType::enter: b->setButtonColor(signin_look::blueHover); break;
        case MouseType::down: b->setButtonColor(signin_look::bluePressed); break;
        case MouseType::up: b->setButtonColor(signin_look::blueHover); break;
        case MouseType::exit: b->setButtonColor(signin_look::blue); break;
        }
        b->applyStateColors(false);
    });
    btnThirdType->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnThirdType;
        if (type == MouseType::exit) {
            b->setTextColor(QColor(0x989898));
            weak->hideTipsPopover();
        } else {
            b->setTextColor(QColor(0x7F7F7F));
            // Only entering opens the tip. A press or release over the button changes the colour
            // alone, so the tip is not rebuilt under the pointer.
            if (type == MouseType::enter)
                weak->showTipsPopover();
        }
        b->applyStateColors(false);
    });
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->refreshTexts();
                                                    });
}

// Puts the page into the phone form in the mode kept in phoneType, so coming back from e-mail
// restores code or password as it was left. The small link names the mode it leads to, not the
// current one.
void LoginController::showPhoneLogin()
{
    LoginViewModel& vm = *viewModel_;
    lblCurTitle->setText(l10n::text(QStringLiteral("phone_login")));
    btnOtherTitle->setTitle(l10n::text(QStringLiteral("email_login")));
    btnPhoneType->show();
    // A private deployment offers phone login only.
    btnOtherTitle->setVisible(!Settings::isPrivateServer());
    if (vm.phoneType == PhoneType::code) {
        btnPhoneType->setTitle(l10n::text(QStringLiteral("pwd_login")));
        vm.loginType = vm.phoneCodeCache;
        phoneContainer->phoneType = PhoneType::code;
    } else {
        btnPhoneType->setTitle(l10n::text(QStringLiteral("code_login")));
        vm.loginType = vm.phonePwdCache;
        phoneContainer->phoneType = PhoneType::pwd;
    }
    phoneContainer->updatePhoneType();
    // With the offset at -375, layoutControls puts the e-mail form at x -375 and the phone form,
    // one page width further right, at 0.
    emailPanelOffset_ = -kLoginPageWidth;
    accountContainer->hide();
    phoneContainer->show();
    layoutControls();
}

void LoginController::showEmailLogin()
{
    LoginViewModel& vm = *viewModel_;
    lblCurTitle->setText(l10n::text(QStringLiteral("email_login")));
    btnOtherTitle->setTitle(l10n::text(QStringLiteral("phone_login")));
    btnPhoneType->hide();
    // Copies the e-mail cache into loginType. From here on updateEmailLoginEnabled acts and
    // updatePhoneLoginEnabled returns early.
    vm.loginType = vm.emailCache;
    emailPanelOffset_ = 0;
    accountContainer->show();
    phoneContainer->hide();
    layoutControls();
}

// Remembers the choice because layoutControls runs again on every resize and must place the link
// the same way: across the full width when centred, else 100 wide at the right margin.
void LoginController::layoutRegistLink(bool centred)
{
    registCentred_ = centred;
    btnRegist->setHorizontalAlignment(centred ? ContentAlignment::center : ContentAlignment::leading);
    layoutControls();
}

// Each branch changes loginType first, through the show method, and only then sends the relays
// again, so that Sign In is judged by the new form's rule and not the old one's.
void LoginController::toggleAccountType()
{
    LoginViewModel& vm = *viewModel_;
    if (vm.loginType.isPhone()) {
        showEmailLogin();
        resend(vm.input->account);
        resend(vm.input->emailPwd);
        savePwd->show();
        layoutRegistLink(false);
    } else {
        showPhoneLogin();
        resend(vm.input->phone);
        // A code is used once and never stored, so the save-password box goes and the register
        // link takes the whole row.
        if (vm.phoneType == PhoneType::code) {
            savePwd->hide();
            layoutRegistLink(true);
        } else {
            resend(vm.input->password);
            savePwd->show();
            layoutRegistLink(false);
        }
    }
}

void LoginController::togglePhoneType()
{
    LoginViewModel& vm = *viewModel_;
    resend(vm.input->phone);
    if (vm.phoneType == PhoneType::code) {
        btnPhoneType->setTitle(l10n::text(QStringLiteral("code_login")));
        vm.phoneType = PhoneType::pwd;
        vm.loginType = vm.phonePwdCache;
        // updatePhoneType takes no argument, so the form's own phoneType must be set before the
        // call. The page keeps it equal to vm.phoneType.
        phoneContainer->phoneType = PhoneType::pwd;
        phoneContainer->updatePhoneType();
        // Sent after loginType has changed, so that updatePhoneLoginEnabled now asks for a
        // password instead of a code.
        resend(vm.input->password);
        savePwd->show();
        layoutRegistLink(false);
    } else {
        btnPhoneType->setTitle(l10n::text(QStringLiteral("pwd_login")));
        vm.phoneType = PhoneType::code;
        vm.loginType = vm.phoneCodeCache;
        phoneContainer->phoneType = PhoneType::code;
        phoneContainer->updatePhoneType();
        resend(vm.input->code);
        savePwd->hide();
        layoutRegistLink(true);
    }
    layoutControls();
}

// Both password caches take the choice, so it survives a switch between the forms. loginType is
// only a copy and has to be taken again from the cache of the current kind; in code mode it holds
// no password and stays as it is.
void LoginController::toggleSavePwd()
{
    LoginViewModel& vm = *viewModel_;
    const bool on = savePwd->isChecked();
    vm.input->savePwd.accept(on);
    vm.phonePwdCache.setSavePwd(on);
    vm.emailCache.setSavePwd(on);
    if (vm.loginType.kind == AccountType::Kind::phonePwd)
        vm.loginType = vm.phonePwdCache;
    else if (vm.loginType.kind == AccountType::Kind::email)
        vm.loginType = vm.emailCache;
}

// Enabled state and fill always change together: full blue when enabled, the same blue at half
// opacity when not.
void LoginController::setLoginEnabled(bool enabled)
{
    btnLogin->setEnabled(enabled);
    QColor fill = signin_look::blue;
    fill.setAlphaF(enabled ? 1.0 : 0.5);
    btnLogin->setButtonColor(fill);
    btnLogin->applyStateColors(true);
}

void LoginController::updateEmailLoginEnabled()
{
    LoginViewModel& vm = *viewModel_;
    if (!vm.loginType.isEmail())
        return;
    // An address made only of spaces counts as missing. The password is not trimmed, so spaces in
    // it count as characters.
    const auto account = vm.input->account.value();
    const auto pwd = vm.input->emailPwd.value();
    // An address the form cannot take is refused with its reason at Sign In.
    setLoginEnabled(account && pwd && !account->trimmed().isEmpty() && !pwd->isEmpty());
}

// Code mode asks for a number and a code that are not empty; password mode asks for digits in the
// number and a password. In e-mail mode it returns without touching the button, which then belongs
// to the other rule.
void LoginController::updatePhoneLoginEnabled()
{
    LoginViewModel& vm = *viewModel_;
    const auto phone = vm.input->phone.value();
    switch (vm.loginType.kind) {
    case AccountType::Kind::email: return;
    case AccountType::Kind::phoneCode: {
        const auto code = vm.input->code.value();
        setLoginEnabled(phone && code && !phone->isEmpty() && !code->isEmpty());
        return;
    }
    case AccountType::Kind::phonePwd: {
        const auto pwd = vm.input->password.value();
        // A number however it is written; one of another region is refused at Sign In.
        setLoginEnabled(phone && pwd && account_name::hasPhoneDigits(*phone) && !pwd->isEmpty());
        return;
    }
    }
}

// Rebuilds every title from the current mode, so it serves after a language change as well as
// after a prefill. It needs both forms and a set loginType.
void LoginController::refreshTexts()
{
    const bool email = viewModel_->loginType.isEmail();
    lblCurTitle->setText(l10n::text(email ? QStringLiteral("email_login") : QStringLiteral("phone_login")));
    btnOtherTitle->setTitle(l10n::text(email ? QStringLiteral("phone_login") : QStringLiteral("email_login")));
    btnPhoneType->setTitle(l10n::text(viewModel_->phoneType == PhoneType::pwd ? QStringLiteral("code_login")
                                                                               : QStringLiteral("pwd_login")));
    btnLogin->setTitle(l10n::text(QStringLiteral("login")));
    btnRegist->setTitle(l10n::text(QStringLiteral("register_new")));
    savePwd->setText(l10n::text(QStringLiteral("save_pwd")));
    btnThirdType->setTitle(l10n::text(QStringLiteral("other_type_login")));
    accountContainer->reloadTexts();
    phoneContainer->reloadTexts();
    // A tip that is open during a language change gets its new text in place.
    if (popover)
        if (auto* label = popover->findChild<QLabel*>())
            label->setText(l10n::text(QStringLiteral("other_login_tip")));
    // Several widths come from the titles just set, so the layout has to follow them.
    layoutControls();
}

void LoginController::showTipsPopover()
{
    // Closes an earlier tip first, so at most one is open and popover always points to the latest.
    hideTipsPopover();
    auto* tip = new QWidget(this, Qt::ToolTip | Qt::FramelessWindowHint);
    tip->setObjectName(QStringLiteral("PopoverTipsController"));
    // Closing the tip also deletes it, so hideTipsPopover needs no delete of its own.
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->setStyleSheet(QStringLiteral("#PopoverTipsController { background: white; border: 1px solid #E5E5E5; }"));
    tip->setAttribute(Qt::WA_StyledBackground);
    auto* label = new QLabel(l10n::text(QStringLiteral("other_login_tip")), tip);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    label->setWordWrap(true);
    label->setFixedWidth(220);
    label->move(10, 8);
    // The height for the wrapped text is known only once the width is fixed and adjustSize has
    // run. The tip then adds 10 on each side, 220 + 20 = 240, and 8 above and below.
    label->adjustSize();
    tip->resize(240, label->height() + 16);
    // The tip is a window of its own, so it is placed in screen coordinates: centred on the button
    // and 6 above it. A button centred at 500 puts the left edge at 500 - 120 = 380.
    const QPoint top = btnThirdType->mapToGlobal(QPoint(btnThirdType->width() / 2, 0));
    tip->move(top.x() - tip->width() / 2, top.y() - tip->height() - 6);
    tip->show();
    popover = tip;
}

void LoginController::hideTipsPopover()
{
    if (popover)
        popover->close();
    popover = nullptr;
}

void LoginController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

// Places everything from the top down, each row starting from the one before. The title spans 120
// to 146, the forms start at 146 + 50 = 196, Sign In at 196 + 100 + 35 = 331, and the row below it
// at 376. Only the link to other sign-in types hangs from the bottom edge.
void LoginController::layoutControls()
{
    // The constructor's resize and other early events can come before setupUI has made the forms;
    // there is nothing to place until then.
    if (!accountContainer)
        return;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    const int w = width();
    btnBack->setGeometry(14, 20, 20, 20);
    const int titleWidth = std::min(170, lblCurTitle->sizeHint().width());
    lblCurTitle->setGeometry(kLoginMargin, 120, titleWidth, 26);
    const int phoneTypeWidth =
        std::max(100, int(std::ceil(widthOfString(btnPhoneType->title(), 30,
                                                  kitFont(QStringLiteral("PingFangSC-Regular"), 11)))) + 10);
    // QRect::bottom() is the last row inside the rectangle, here 145, so 1 is added to get the
    // edge below it.
    btnPhoneType->setGeometry(kLoginMargin, lblCurTitle->geometry().bottom() + 1 + 10, phoneTypeWidth, 20);
    const int otherWidth = std::min(160, btnOtherTitle->sizeHint().width() + 10);
    btnOtherTitle->setGeometry(w - kLoginMargin - otherWidth, lblCurTitle->geometry().center().y() - 10, otherWidth,
                               20);
    const int panelTop = lblCurTitle->geometry().bottom() + 1 + 50;
    // The two forms always lie one page width apart and move together through emailPanelOffset_:
    // at 0 the e-mail form is in view and the phone form starts at 375.
    accountContainer->setGeometry(emailPanelOffset_, panelTop, kLoginPageWidth, 100);
    phoneContainer->setGeometry(emailPanelOffset_ + kLoginPageWidth, panelTop, kLoginPageWidth, 100);
    for (auto [panel, container] : {std::pair<LoginRecordPanel*, QWidget*>{emailRecordPanel, accountContainer},
                                    std::pair<LoginRecordPanel*, QWidget*>{phoneRecordPanel, phoneContainer}}) {
        const QRect c = container->geometry();
        // The list drops down from just under the first field of its form and is as wide as the
        // form less its margins, 375 - 52 = 323. Its height follows the number of records; before
        // any are set it is 100.
        panel->setGeometry(c.x() + kLoginMargin, c.y() + 31, c.width() - 2 * kLoginMargin,
                           panel->records() ? LoginRecordPanel::heightFor(panel->records()->size()) : 100);
    }
    const int loginTop = panelTop + 100 + 35;
    btnLogin->setGeometry(kLoginMargin, loginTop, w - 2 * kLoginMargin, 35);
    const int belowLogin = loginTop + 35 + 10;
    savePwd->setGeometry(kLoginMargin, belowLogin, std::min(160, savePwd->sizeHint().width()), 40);
    if (registCentred_)
        btnRegist->setGeometry(kLoginMargin, belowLogin, w - 2 * kLoginMargin, 35);
    else
        btnRegist->setGeometry(w - kLoginMargin - 100, belowLogin, 100, 35);
    // 150 wide, wider where its title needs it (within the page's margins).
    const int thirdWidth = std::clamp(btnThirdType->sizeHint().width() + 8, 150, std::max(150, w - 2 * kLoginMargin));
    // Stays 58 above the bottom edge: on a page 667 high it starts at 667 - 58 - 32 = 577.
    btnThirdType->setGeometry((w - thirdWidth) / 2, height() - 58 - 32, thirdWidth, 32);
}

// --- prefill, saved logins and the Return key ---

void LoginController::bindFillAccount()
{
    QPointer<LoginController> weak(this);
    // Only a true value fills the form; false is ignored and clears nothing.
    viewModel_->fillAccount
        .subscribe(this, [weak](bool fill) {
            if (weak && fill)
                weak->applyFillAccount();
        })
        .endWith(this);
}

QString LoginController::savedPassword(const LoginRecord& record) const
{
    // Only a password the user asked to keep comes back (it is the only one stored).
    if (!record.savePwd)
        return QString();
    // A password already in the record is used as it is. Otherwise the database is asked, and a
    // missing database or entry gives an empty text, which callers treat as no password.
    if (!record.password.isEmpty())
        return record.password;
    DBProvider* db = viewModel_->coordinate->services()->db;
    return db ? db->loginRecordPassword(record).value_or(QString()) : QString();
}

// Fills the form from the account held in the cache or, failing that, from the latest saved login.
// The kind of account picks the form, and fields, caches and relays all get the same values. With
// neither source the page stays as it was.
void LoginController::applyFillAccount()
{
    LoginViewModel& vm = *viewModel_;
    const auto& services = *vm.coordinate->services();
    std::optional<AccountItem> item = services.cache ? services.cache->accountItem : std::nullopt;
    std::optional<LoginRecord> record;
    // The database is asked only when the cache has no account, so at most one of item and record
    // is set below.
    if (!item && services.db)
        record = services.db->queryLastestLoginRecord();
    if (!item && !record)
        return;

    bool isEmail = false;
    QString account;
    QString password;
    bool keep = false;
    QString phone;
    QString region = QStringLiteral("CN");
    QString regionCode = QStringLiteral("86");
    if (record) {
        keep = record->savePwd;
        // A saved login with a phone number is a phone login; without one its e-mail is used. Its
        // password is not read here: it stays empty until fillKeptPassword brings it.
        if (!record->phone.isEmpty()) {
            phone = record->phone;
            region = record->region;
            regionCode = record->regionCode;
        } else {
            isEmail = true;
            account = record->email;
        }
    } else {
        keep = item->savePwd;
        password = item->savePwd ? item->pwd : QString();
        // The account name from the settings stands in when the cached item lacks its own address
        // or number.
        const QString saved = Settings::account().value_or(QString());
        if (item->type == CheckType::email) {
            isEmail = true;
            account = item->email.value_or(saved);
        } else {
            phone = item->phone.value_or(saved);
            region = item->country.value_or(QStringLiteral("CN"));
            regionCode = item->countryCode.value_or(QStringLiteral("86"));
        }
    }

    // A private deployment signs in by phone only: an e-mail account is not
    // put into a form the user could not leave.
    if (isEmail && Settings::isPrivateServer())
        return;
    // The form takes its kind now, before it shows; only a kept password,
    // which may be in the keyring, can come later.
    savePwd->setChecked(keep);
    if (isEmail) {
        // The cache is set first because showEmailLogin copies it into loginType. The relays come
        // last, so the rule that enables Sign In already finds the e-mail mode.
        vm.emailCache = AccountType::makeEmail(account, password, keep);
        showEmailLogin();
        accountContainer->txtAccount->setText(account);
        accountContainer->txtPwd->setText(password);
        vm.input->account.accept(account);
        vm.input->emailPwd.accept(password);
    } else {
        // Both phone caches get the number and region, so switching to code mode later keeps them.
        // The form itself opens in password mode.
        vm.phonePwdCache = AccountType::makePhonePwd(region, regionCode, phone, password, keep);
        vm.phoneCodeCache = AccountType::makePhoneCode(region, regionCode, phone, std::nullopt);
        vm.phoneType = PhoneType::pwd;
        showPhoneLogin();
        fillPhonePanel(phone, password, regionCode, region);
        vm.input->phone.accept(phone);
        vm.input->password.accept(password);
    }
    vm.input->savePwd.accept(keep);
    // Both forms have a password at this point, so the box is shown and the register link makes
    // room for it.
    savePwd->show();
    layoutRegistLink(false);
    refreshTexts();
    if (record && keep) {
        QPointer<LoginController> weak(this);
        // The callback may run long after this method returns, so it carries its own copy of the
        // record and checks that the page still exists.
        DBSecrets::whenReady(this, [weak, kept = *record, isEmail] {
            if (weak)
                weak->fillKeptPassword(kept, isEmail);
        });
    }
}

void LoginController::fillKeptPassword(const LoginRecord& record, bool isEmail)
{
    // Nothing the user typed meanwhile is replaced.
    LoginViewModel& vm = *viewModel_;
    SecureTextField* field = isEmail ? accountContainer->txtPwd : phoneContainer->txtPwd;
    const QString password = savedPassword(record);
    // The field is tested when the password arrives, not when it was asked for, so text typed in
    // between stays.
    if (password.isEmpty() || !field->text().isEmpty())
        return;
    field->setText(password);
    if (isEmail) {
        vm.emailCache.setPassword(password);
        // The user may have changed the form while the password was on its way. Then only the
        // cache takes it, and loginType picks it up when that form is shown again.
        if (vm.loginType.isEmail())
            vm.loginType = vm.emailCache;
        vm.input->emailPwd.accept(password);
    } else {
        vm.phonePwdCache.setPassword(password);
        if (vm.loginType.kind == AccountType::Kind::phonePwd)
            vm.loginType = vm.phonePwdCache;
        vm.input->password.accept(password);
    }
}

void LoginController::fillPhonePanel(const QString& phone, const QString& password, const QString& regionCode,
                                     const QString& region)
{
    phoneContainer->txtPhone->setText(phone);
    phoneContainer->txtPwd->setText(password);
    // Without a loaded region list the number and password are still filled in, and the selected
    // region stays what it was.
    const auto& countries = AppDataCache::shared().countries();
    if (!countries)
        return;
    // Several regions share a dialling code (+44, +1): the saved region
    // decides, the first with the code otherwise.
    for (const auto& item : *countries)
        if (item.country_code == region && bareRegionCode(item) == regionCode) {
            // Both the region and the code must match: for code "1" and region "CA", an earlier
            // entry with "1" but another region is passed over.
            phoneContainer->selectRegion(item);
            return;
        }
    if (const auto item = regionForPhoneCode(*countries, regionCode))
        phoneContainer->selectRegion(*item);
}

// Both record-panel set-ups call this, and the first call wins: the two lists share one monitor
// with the Return key.
void LoginController::installEventMonitor()
{
    if (eventMonitor_)
        return;
    eventMonitor_ = std::make_unique<EventMonitor>(
        EventMonitor::MonitorType::local, QSet<QEvent::Type>{QEvent::MouseButtonPress, QEvent::KeyPress}, nullptr,
        [this](QWindow* window, QEvent* event) { return handleLocalEvent(window, event); });
    eventMonitor_->start();
}

void LoginController::setupEmailRecordPanel()
{
    installEventMonitor();
    LoginViewModel& vm = *viewModel_;
    // No list at all leaves the panel and the history button untouched, while an empty list hides
    // the button and gives its width back to the field.
    if (!vm.emailRecordList)
        return;
    emailRecordPanel->recordType = RecordType::email;
    emailRecordPanel->setRecords(vm.emailRecordList);
    emailRecordPanel->clearCallback = [this] { clearEmailRecords(); };
    emailRecordPanel->selCallback = [this](const LoginRecord& r) { selectEmailRecord(r); };
    const bool any = !vm.emailRecordList->empty();
    accountContainer->btnHistory->setVisible(any);
    accountContainer->setHistoryButtonWidth(any ? 30 : 0);
    // A copy made at set-up. Each opening hands this same list to the panel, and later changes to
    // vm.emailRecordList do not reach it.
    const auto held = *vm.emailRecordList;
    accountContainer->recordHandler = [this, held] {
        emailRecordPanel->setRecords(held);
        showRecordPanel(emailRecordPanel);
    };
    layoutControls();
}

void LoginController::setupPhoneRecordPanel()
{
    installEventMonitor();
    LoginViewModel& vm = *viewModel_;
    // Follows the same rules as the e-mail list: nothing is set up without a list, and the history
    // button appears only for a list that has entries.
    if (!vm.phoneRecordList)
        return;
    phoneRecordPanel->recordType = RecordType::phone;
    phoneRecordPanel->setRecords(vm.phoneRecordList);
    phoneRecordPanel->clearCallback = [this] { clearPhoneRecords(); };
    phoneRecordPanel->selCallback = [this](const LoginRecord& r) { selectPhoneRecord(r); };
    const bool any = !vm.phoneRecordList->empty();
    phoneContainer->btnHistory->setVisible(any);
    phoneContainer->setHistoryButtonWidth(any ? 30 : 0);
    const auto held = *vm.phoneRecordList;
    phoneContainer->recordHandler = [this, held] {
        phoneRecordPanel->setRecords(held);
        showRecordPanel(phoneRecordPanel);
    };
    layoutControls();
}

// The flag tells handleLocalEvent that a click outside should close the list, so it must be true
// for as long as the list shows.
void LoginController::showRecordPanel(LoginRecordPanel* panel)
{
    (panel == emailRecordPanel ? emailPanelShow : phonePanelShow) = true;
    // The height depends on the number of records, which the caller has just set, so the layout
    // runs before the list appears.
    layoutControls();
    panel->show();
    panel->raise();
    panel->setFocus();
}

void LoginController::hideRecordPanel(LoginRecordPanel* panel)
{
    (panel == emailRecordPanel ? emailPanelShow : phonePanelShow) = false;
    panel->clearFocus();
    panel->hide();
}

// Puts a saved login into the fields, the relays and the cache together. If one were left out, the
// text on screen and the login that is sent could differ. loginType can be set directly, as this
// list belongs to the e-mail form.
void LoginController::selectEmailRecord(const LoginRecord& record)
{
    LoginViewModel& vm = *viewModel_;
    const QString password = savedPassword(record);
    savePwd->setChecked(record.savePwd);
    accountContainer->txtAccount->setText(record.email);
    accountContainer->txtPwd->setText(password);
    vm.input->account.accept(record.email);
    vm.input->emailPwd.accept(password);
    vm.input->savePwd.accept(record.savePwd);
    vm.emailCache = AccountType::makeEmail(record.email, password, record.savePwd);
    vm.loginType = vm.emailCache;
    hideRecordPanel(emailRecordPanel);
}

void LoginController::selectPhoneRecord(const LoginRecord& record)
{
    LoginViewModel& vm = *viewModel_;
    const QString password = savedPassword(record);
    vm.phonePwdCache = AccountType::makePhonePwd(record.region, record.regionCode, record.phone, password,
                                                 record.savePwd);
    vm.phoneCodeCache = AccountType::makePhoneCode(record.region, record.regionCode, record.phone, std::nullopt);
    // Picking a record does not change the mode. In code mode the number is taken over at once,
    // while the password waits in its own cache until the user switches.
    vm.loginType = vm.phoneType == PhoneType::code ? vm.phoneCodeCache : vm.phonePwdCache;
    savePwd->setChecked(record.savePwd);
    fillPhonePanel(record.phone, password, record.regionCode, record.region);
    vm.input->phone.accept(record.phone);
    vm.input->password.accept(password);
    vm.input->savePwd.accept(record.savePwd);
    hideRecordPanel(phoneRecordPanel);
}

// Clears the list in memory and, when there is a database, the stored logins too, then removes the
// button that offers them. What is already typed into the form stays.
void LoginController::clearEmailRecords()
{
    LoginViewModel& vm = *viewModel_;
    if (vm.emailRecordList)
        vm.emailRecordList->clear();
    if (DBProvider* db = vm.coordinate->services()->db)
        db->clearAllEmailLoginRecord();
    accountContainer->btnHistory->hide();
    accountContainer->setHistoryButtonWidth(0);
    hideRecordPanel(emailRecordPanel);
}

void LoginController::clearPhoneRecords()
{
    LoginViewModel& vm = *viewModel_;
    if (vm.phoneRecordList)
        vm.phoneRecordList->clear();
    if (DBProvider* db = vm.coordinate->services()->db)
        db->clearAllPhoneLoginRecord();
    phoneContainer->btnHistory->hide();
    phoneContainer->setHistoryButtonWidth(0);
    hideRecordPanel(phoneRecordPanel);
}

// Sees left clicks to close an open list, and the Return key to sign in. It returns false in one
// case only, for the Return press it has turned into a click on Sign In; everything else returns
// true.
bool LoginController::handleLocalEvent(QWindow*, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        for (LoginRecordPanel* panel : {emailRecordPanel, phoneRecordPanel}) {
            const bool open = panel == emailRecordPanel ? emailPanelShow : phonePanelShow;
            // Both the list's frame and the click are taken in screen coordinates, so they compare
            // correctly whichever widget was clicked. A click inside the list leaves it open.
            const QRect frame(panel->mapToGlobal(QPoint(0, 0)), panel->size());
            if (open && !frame.contains(mouse->globalPosition().toPoint()))
                hideRecordPanel(panel);
        }
        return true;
    }
    // Qt reports the Enter key of the number pad as Key_Enter, so only the main Return key comes
    // here.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
        const double now = loginPageSeconds();
        // Nothing else may be presented over the login page.
        const auto pages = parentWidget() ? Presentation::presentedPages(parentWidget()) : QList<QWidget*>();
        // This page must be the last one presented over its parent. With a sheet above it, or
        // without a parent, Return does nothing here.
        const bool onTop = !pages.isEmpty() && pages.last() == this;
        // After a Return at 10.0 s, one at 12.0 s is still refused, since exactly two seconds
        // counts as too soon; one at 12.1 s goes through. Sign-ins by mouse do not set the time.
        // Visibility is tested too, because the monitor is started at set-up, perhaps before the
        // page shows.
        if (!btnLogin->isEnabled() || (interval && now - *interval <= kLoginReturnInterval) || !onTop ||
            !isVisible())
            return true;
        btnLogin->click();
        interval = now;
        // If the click has left the button switched on, it is switched off again and its colours
        // are applied anew.
        if (btnLogin->isOn()) {
            btnLogin->setOn(false);
            btnLogin->applyStateColors(false);
        }
        return false;
    }
    return true;
}

void LoginController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Restarts the monitor that hideEvent stopped. Before setViewModel there is none yet, hence
    // the null test.
    if (eventMonitor_ && !eventMonitor_->isRunning())
        eventMonitor_->start();
}

void LoginController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The tip is a separate window and does not vanish with the page, so it is closed here.
    hideTipsPopover();
    if (eventMonitor_)
        eventMonitor_->stop();
}
