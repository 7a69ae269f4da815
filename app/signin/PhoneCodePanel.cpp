/*
 * Lays out a phone number row above a second row that holds either a verification code or a
 * password, and passes edits and taps on to the adapter in viewModel. The constructor creates the
 * controls of all variants; setupUI then picks a region and bindEvent connects the streams, and
 * both read viewModel to tell a login form from the others. Region, row choice, texts and width
 * can change later, and each such change ends in layoutControls, which places everything from the
 * current size and stored widths.
 */
#include "signin/PhoneCodePanel.h"

#include "signin/SigninLooks.h"

#include "core/CountFormat.h"
#include "data/AppDataCache.h"
#include "kit/ClearButton.h"
#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/Menu.h"
#include "kit/RegionPanel.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "l10n/Localizer.h"

#include <QPointer>

namespace {
constexpr int kPanelMargin = CodePanel::panelMargin;
} // namespace

PhoneCodePanel::PhoneCodePanel(QWidget* parent)
    : CodePanel(parent),
      btnZoom(new FlatButton(this)),
      txtPhone(makeDigitTextField(this, 18, true)),
      txtCode(makeDigitTextField(this, 6)),
      line1(new QWidget(this)),
      line2(new QWidget(this)),
      line3(new QWidget(this)),
      btnHistory(new FlatButton(this)),
      txtPwd(new SecureTextField(this)),
      btnForget(new FlatButton(this)),
      btnPhoneClear(makeClearButton(this)),
      btnCodeClear(makeClearButton(this)),
      btnPwdClear(makeClearButton(this))
{
    setObjectName(QStringLiteral("PhoneCodePanel"));
    btnZoom->setButtonColor(Qt::transparent);
    btnZoom->setActiveButtonColor(Qt::transparent);
    btnZoom->setTextColor(Qt::black);
    btnZoom->setActiveTextColor(Qt::black);
    btnZoom->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 12));
    btnZoom->setImage(paletteSymbol(QStringLiteral("chevron.down"), Qt::black, SymbolScale::Small));
    btnZoom->setImageTitleLayout(ImageTitleLayout::imageRight);
    btnZoom->setImageTitleSpacing(2);

    btnHistory->setButtonColor(Qt::transparent);
    btnHistory->setActiveButtonColor(Qt::transparent);
    btnHistory->setImage(signin_look::image(QStringLiteral("icon_drapdow_black"), QSize(14, 14)));
    btnHistory->setImageTitleLayout(ImageTitleLayout::imageOnly);

    txtPwd->setFrame(false);
    txtPwd->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 12));
    txtPwd->setValidator(new CountFormat(20, false, txtPwd, true));

    btnForget->setTextColor(Qt::black);
    btnForget->setActiveTextColor(Qt::black);
    btnForget->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 11));
    btnForget->setButtonColor(Qt::transparent);
    btnForget->setActiveButtonColor(Qt::transparent);
    btnForget->setBorderWidth_cus(0);

    for (QWidget* line : {line1, line2, line3})
        paintLine(line, signin_look::line);
    // The panel hears about focus changes from all three fields, which is what recolours the line
    // under the active one.
    for (QLineEdit* field : {static_cast<QLineEdit*>(txtPhone), static_cast<QLineEdit*>(txtCode),
                             static_cast<QLineEdit*>(txtPwd)})
        static_cast<TextFieldBase*>(field)->setFirstResponderDelegate(this);
    // Controls that belong to the login form alone start hidden, so the other forms need not
    // switch them off.
    btnHistory->hide();
    txtPwd->hide();
    btnForget->hide();
    // The lines stay over the fields they underline.
    for (QWidget* line : {line1, line2, line3})
        line->raise();
    resize(375, 100);
}

PhoneCodePanel::~PhoneCodePanel()
{
    // The order matters: the menu holds an item built on regionPanel_, so it is closed and
    // destroyed before the panel is deleted. The panel is created without a parent, hence the
    // explicit delete.
    if (regionMenu)
        regionMenu->dismiss(false, false);
    regionMenu.reset();
    delete regionPanel_;
}

void PhoneCodePanel::setupUI()
{
    const auto* cache = &AppDataCache::shared();
    std::optional<CountryItem> region;
    if (cache->countries())
        region = defaultRegion(*cache->countries());
    // Before a country list is loaded the button has no title, and the dialling code falls back to
    // "86".
    btnZoom->setTitle(region ? region->phone_code : QString());
    countryCode.accept(QStringLiteral("CN"));
    regionCode.accept(region ? bareRegionCode(*region) : QStringLiteral("86"));
    regionMenu = makeRegionMenu();

    setTabOrder(txtPhone, txtCode);
    const bool loginForm = viewModel && viewModel->isLoginForm();
    // Stays hidden after setup. setHistoryButtonWidth changes its width, not its visibility.
    btnHistory->setVisible(false);
    if (!loginForm) {
        txtPwd->hide();
        btnForget->hide();
    }
    QPointer<PhoneCodePanel> weak(this);
    // Entering and releasing both give the hover grey, since the pointer is normally still over
    // the button on release; leaving restores black. The colours take effect through
    // applyStateColors, so that call has to follow the switch.
    btnForget->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnForget;
        switch (type) {
        case MouseType::enter: b->setTextColor(QColor(0x9C9C9C)); break;
        case MouseType::down: b->setActiveTextColor(QColor(0x7F7F7F)); break;
        case MouseType::up: b->setTextColor(QColor(0x9C9C9C)); break;
        case MouseType::exit: b->setTextColor(Qt::black); break;
        }
        b->applyStateColors(false);
    });
    setupCodeButtonHover();
    // Hands the starting region to the form, which would otherwise learn of one only when the user
    // picks it.
    if (viewModel)
        viewModel->regionChosen(countryCode.value(), regionCode.value(), phoneType);
    updatePhoneType();
    layoutControls();
}

std::unique_ptr<Menu> PhoneCodePanel::makeRegionMenu()
{
    const auto* cache = &AppDataCache::shared();
    std::vector<CountryItem> list = cache->countries().value_or(std::vector<CountryItem>{});
    // Sorted for the language in use at this moment; reloadTexts does not sort the list again.
    list = sortedRegions(std::move(list), l10n::Localizer::shared().language());
    // The panel is kept and refilled if the menu is built again, so regionPanel() goes on
    // returning the same object.
    if (!regionPanel_)
        regionPanel_ = new RegionPanel();
    regionPanel_->regions = list;
    regionPanel_->reloadData();
    regionPanel_->setPanelWidth(312);
    regionPanel_->setFixedHeight(320);
    QPointer<PhoneCodePanel> weak(this);
    regionPanel_->selCallback = [weak](const CountryItem& item) {
        if (weak)
            weak->regionChoice(item);
    };
    auto look = std::make_shared<CommonMenuConfig>();
    look->setContentWidth(320);
    return std::make_unique<Menu>(std::nullopt, std::vector<MenuItem>{MenuItem(regionPanel_)}, std::nullopt, look);
}

void PhoneCodePanel::showRegionMenu()
{
    if (!regionMenu)
        return;
    regionMenu->show(btnZoom, nullptr, true, std::nullopt);
}

void PhoneCodePanel::regionChoice(const CountryItem& item)
{
    // The path for a pick in the menu: apply the region, then close. selectRegion can also be
    // called directly, with no menu open.
    selectRegion(item);
    if (regionMenu)
        regionMenu->dismiss(true, false);
}

void PhoneCodePanel::selectRegion(const CountryItem& item)
{
    btnZoom->setTitle(item.phone_code);
    // Both relays are updated before the adapter is told, because regionChosen is given their
    // values.
    countryCode.accept(item.country_code);
    regionCode.accept(bareRegionCode(item));
    layoutControls();
    // The adapter can outlast the model behind it, so a non-null viewModel is not enough; isAlive
    // is asked as well.
    if (viewModel && viewModel->isAlive())
        viewModel->regionChosen(countryCode.value(), regionCode.value(), phoneType);
}

void PhoneCodePanel::bindEvent()
{
    // These two connections come before the viewModel test, so the region menu and the history
    // button work without an adapter.
    connect(btnZoom, &QAbstractButton::clicked, this, &PhoneCodePanel::showRegionMenu);
    connect(btnHistory, &QAbstractButton::clicked, this, [this] {
        if (recordHandler)
            recordHandler();
    });
    if (!viewModel)
        return;
    // The callbacks keep this raw pointer. The panel owns the adapter, so testing weak first also
    // covers vm, provided viewModel is not replaced after binding.
    PhoneFormAdapter* vm = viewModel.get();
    QPointer<PhoneCodePanel> weak(this);
    // Forgot-password and password edits are bound for the login form alone; the other forms never
    // show those controls.
    if (vm->isLoginForm())
        throttledTaps(btnForget, [vm, weak] {
            if (weak)
                vm->forgetTap();
        }).disposed(bag_);
    throttledTaps(btnCode, [vm, weak] {
        if (weak)
            vm->getCodeTap();
    }).disposed(bag_);
    bindTextStream(txtPhone, [vm, weak](const QString& t) {
        if (weak && vm->isAlive())
            vm->phoneEdited(t);
    });
    bindTextStream(txtCode, [vm, weak](const QString& t) {
        if (weak && vm->isAlive())
            vm->codeEdited(t);
    });
    if (vm->isLoginForm())
        bindTextStream(txtPwd, [vm, weak](const QString& t) {
            if (weak && vm->isAlive())
                vm->passwordEdited(t);
        });
    vm->authcodeStatus()
        .subscribe(this, [weak](const std::optional<QString>& s) {
            if (weak)
                weak->handleAuthcodeStatus(s);
        })
        .disposed(bag_);
    // The Get-code button follows the model's phone value, not the field's text, so a number set
    // by the model updates it too.
    vm->phone()
        .subscribe(this, [weak](const std::optional<QString>& p) {
            if (weak)
                weak->updateCodeButton(p);
        })
        .disposed(bag_);
}

void PhoneCodePanel::setupClearButtons()
{
    attachClearButton(txtPhone, btnPhoneClear);
    attachClearButton(txtCode, btnCodeClear);
    if (viewModel && viewModel->isLoginForm())
        attachClearButton(txtPwd, btnPwdClear);
    layoutControls();
}

void PhoneCodePanel::reloadTexts()
{
    txtPhone->setPlaceholderText(l10n::text(QStringLiteral("phone_placehold")));
    txtCode->setPlaceholderText(l10n::text(QStringLiteral("code_placehold")));
    txtPwd->setPlaceholderText(l10n::text(QStringLiteral("pwd_placehold")));
    reloadCodeButtonTitle();
    btnForget->setTitle(l10n::text(QStringLiteral("forget_pwd")) + QStringLiteral("?"));
    // Measured after the titles are set and before the layout: a longer translation widens its
    // button and narrows the field beside it.
    codeWidth_ = codeButtonWidth(btnCode->title());
    forgetWidth_ = codeButtonWidth(btnForget->title());
    layoutControls();
}

void PhoneCodePanel::updatePhoneType()
{
    // Other forms keep the code row they were built with, so there is nothing to switch.
    if (!viewModel || !viewModel->isLoginForm())
        return;
    // panelPhoneType exists on the login adapter only, hence the cast. It is updated first, so the
    // adapter knows the new kind before the rows change.
    if (auto* login = dynamic_cast<LoginFormAdapter*>(viewModel.get()))
        login->panelPhoneType = phoneType;
    const bool code = phoneType == PhoneType::code;
    txtCode->setVisible(code);
    btnCode->setVisible(code);
    txtPwd->setVisible(!code);
    btnForget->setVisible(!code);
    if (code) {
        setTabOrder(txtPhone, txtCode);
        setTabOrder(txtCode, txtPhone);
        // The clear button is a child of the panel, not of the field, so hiding the field would
        // leave it on screen.
        btnPwdClear->hide();
    } else {
        setTabOrder(txtPhone, txtPwd);
        setTabOrder(txtPwd, txtPhone);
        btnCodeClear->hide();
    }
    layoutControls();
}

void PhoneCodePanel::setHistoryButtonWidth(int width)
{
    // In the login form a width of 0 instead of 30 gives the phone field 30 more pixels.
    historyWidth_ = width;
    layoutControls();
}

void PhoneCodePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void PhoneCodePanel::layoutControls()
{
    const int w = width();
    const int h = height();
    const bool loginForm = viewModel && viewModel->isLoginForm();
    btnZoom->setGeometry(kPanelMargin, 0, 50, 30);
    line1->setGeometry(btnZoom->geometry().right() + 1, 0, 1, 30);
    // QRect::right() is x + width - 1, hence the + 1. With margin M the button covers M to M + 49,
    // the divider sits at M + 50, and the phone field starts at M + 61, ten pixels after it.
    const int phoneLeft = line1->geometry().right() + 1 + 10;
    int phoneRight = w - 56;
    if (loginForm) {
        btnHistory->setGeometry(w - kPanelMargin - historyWidth_, 0, historyWidth_, 30);
        // At width 375 with a 30-pixel history button the field ends at 303 - M; in the other
        // forms it ends at 319.
        phoneRight = btnHistory->x() - 42;
    }
    // A narrow panel could make the difference negative; the clamp gives an empty field instead of
    // an invalid rectangle.
    txtPhone->setGeometry(phoneLeft, 0, std::max(0, phoneRight - phoneLeft), 30);
    line2->setGeometry(kPanelMargin, 30, w - 2 * kPanelMargin, 1);

    // The second row hangs from the bottom edge. At height 100 the code row covers 68 to 97 and
    // line3 lies at 99, while the password row covers 70 to 99 and so shares its last pixel row
    // with line3; that is why the lines are raised.
    btnCode->setGeometry(w - kPanelMargin - codeWidth_, h - 2 - 30, codeWidth_, 30);
    txtCode->setGeometry(kPanelMargin, btnCode->y(), std::max(0, btnCode->x() - 40 - kPanelMargin), 30);
    btnForget->setGeometry(w - kPanelMargin - forgetWidth_, h - 30, forgetWidth_, 30);
    txtPwd->setGeometry(kPanelMargin, h - 30, std::max(0, btnForget->x() - 30 - kPanelMargin), 30);
    // In the code row the line stops 10 pixels before the Get-code button; in the password row it
    // runs the full width, under the forgot-password button too.
    if (!loginForm || phoneType == PhoneType::code)
        line3->setGeometry(kPanelMargin, h - 1, std::max(0, btnCode->x() - 10 - kPanelMargin), 1);
    else
        line3->setGeometry(kPanelMargin, h - 1, w - 2 * kPanelMargin, 1);

    // Placed last, because each clear button is positioned from its field and needs the geometry
    // set above.
    placeClearButton(txtPhone, btnPhoneClear);
    placeClearButton(txtCode, btnCodeClear);
    placeClearButton(txtPwd, btnPwdClear);
}

void PhoneCodePanel::handleAuthcodeStatus(const std::optional<QString>& status)
{
    // The status relay starts out empty, so a null means no request has reported yet and nothing
    // is shown.
    if (!status)
        return;
    if (status->startsWith(QLatin1String("success")))
        startCountdown();
    else
        showStatusMessage(*status);
}

QLineEdit* PhoneCodePanel::addressField() const
{
    return txtPhone;
}

void PhoneCodePanel::textFieldDidBecomeFirstResponder(QLineEdit* field)
{
    if (field == txtPhone)
        paintLine(line2, signin_look::blue);
    else if (field == txtCode || field == txtPwd)
        paintLine(line3, signin_look::blue);
}

void PhoneCodePanel::textFieldDidResignFirstResponder(QLineEdit* field)
{
    if (field == txtPhone)
        paintLine(line2, signin_look::line);
    else if (field == txtCode || field == txtPwd)
        paintLine(line3, signin_look::line);
}
