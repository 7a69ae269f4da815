/*
 * Shows the end pages of registration and password reset from one base class, SuccessPage. The
 * base constructor creates the common widgets and wires the main button, but leaves the first
 * reloadTexts to the derived constructors, because the virtual calls inside it reach a derived
 * class only once its own members exist. Later a language change runs reloadTexts again, and a
 * resize runs layoutControls alone. Taps are sent to the input of SuccessViewModel, which does the
 * navigation.
 */
#include "registration/SuccessPages.h"

#include "registration/SuccessViewModel.h"

#include "signin/LoginCoordinate.h"

#include "signin/CodePanel.h"
#include "kit/ReturnKeyMonitor.h"
#include "signin/SigninLooks.h"

#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>

namespace {
QLabel* successLabel(QWidget* page, const QString& font, int size)
{
    auto* label = new QLabel(page);
    label->setFont(kitFont(font, size));
    // Plain text keeps a translated string or a number from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // With wrapping on, the height depends on the width, which is why the layouts ask
    // heightForWidth for the title and the tip.
    label->setWordWrap(true);
    return label;
}
} // namespace

// The keys are kept as raw pointers and read again at each language change, so they must outlive
// the page; the derived classes pass string literals.
SuccessPage::SuccessPage(const QString& name, std::unique_ptr<SuccessViewModel> model, const char* titleKey,
                         const char* tipKey, bool takesReturn)
    : lblTitle(successLabel(this, QStringLiteral("PingFangSC-Medium"), 20)),
      lblTips(successLabel(this, QStringLiteral("PingFangSC-Regular"), 12)),
      btnToLogin(new FlatButton(this)),
      viewModel_(std::move(model)),
      titleKey_(titleKey),
      tipKey_(tipKey)
{
    setObjectName(name);
    resize(375, 667);
    signin_look::prepareSheet(this);
    signin_look::stylePrimaryButton(btnToLogin);
    signin_look::setPrimaryEnabled(btnToLogin, true);
    // The button's lambda holds this copy of the input, so it needs no pointer to the page.
    const auto in = *viewModel_->input;
    throttledTaps(btnToLogin, [in] { in.toLoginTap.onNext({}); }).endWith(this);
    QPointer<SuccessPage> weak(this);
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->reloadTexts();
                                                    });
    // Pages that pass false leave returnKey null, so test it before use.
    if (takesReturn)
        returnKey = new ReturnKeyMonitor(this, btnToLogin);
}

SuccessPage::~SuccessPage() = default;

// Sets the texts before the layout, because the label heights depend on them. Must not be called
// from the base constructor: reloadOwnTexts and layoutControls would then run in their base
// versions.
void SuccessPage::reloadTexts()
{
    lblTitle->setText(l10n::text(QString::fromLatin1(titleKey_)));
    lblTips->setText(l10n::text(QString::fromLatin1(tipKey_)));
    btnToLogin->setTitle(l10n::text(QStringLiteral("toLogin1")));
    reloadOwnTexts();
    layoutControls();
}

void SuccessPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

int SuccessPage::tipsBottom() const
{
    // QRect::bottom() is the last row inside the label, so one is added to get the first row below
    // it.
    return lblTips->geometry().bottom() + 1;
}

void SuccessPage::layoutControls()
{
    const int w = width();
    const int textWidth = w - 40;
    lblTitle->setGeometry(20, 60, textWidth, lblTitle->heightForWidth(textWidth));
    // Needs the title's new geometry. With a title at 60 that is 28 high, bottom() is 87 and the
    // tip starts at 87 + 1 + 22 = 110.
    lblTips->setGeometry(20, lblTitle->geometry().bottom() + 1 + 22, textWidth, lblTips->heightForWidth(textWidth));
    btnToLogin->setGeometry(26, tipsBottom() + 54, w - 52, 40);
}

RegistSuccessController::RegistSuccessController(std::unique_ptr<SuccessViewModel> model)
    : SuccessPage(QStringLiteral("RegistSuccessController"), std::move(model), "regist_success", "regist_success_tip",
                  true),
      btnBack(new FlatButton(this))
{
    signin_look::styleBackButton(btnBack);
    const auto in = *viewModel()->input;
    throttledTaps(btnBack, [in] { in.backTap.onNext({}); }).endWith(this);
    // btnBack must exist by now, since the layoutControls override reached from here places it.
    reloadTexts();
}

// Replaces the base layout instead of extending it, so a change to the base spacing has to be
// repeated here. The texts keep a fixed width of 325 and are centred: on a page 375 wide they
// start at 25.
void RegistSuccessController::layoutControls()
{
    const int w = width();
    btnBack->setGeometry(14, 20, 25, 25);
    lblTitle->setGeometry((w - 325) / 2, 60, 325, lblTitle->heightForWidth(325));
    lblTips->setGeometry((w - 325) / 2, lblTitle->geometry().bottom() + 1 + 22, 325, lblTips->heightForWidth(325));
    btnToLogin->setGeometry(26, tipsBottom() + 54, w - 52, 40);
}

PrivateRegistSuccessController::PrivateRegistSuccessController(std::unique_ptr<SuccessViewModel> model)
    : SuccessPage(QStringLiteral("PrivateRegistSuccessController"), std::move(model), "pri_regist_success",
                  "pri_regist_success_tip", true),
      lblNumber(successLabel(this, QStringLiteral("PingFangSC-Semibold"), 24)),
      btnCopy(new FlatButton(this))
{
    btnCopy->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    btnCopy->setTextColor(signin_look::blue);
    btnCopy->setActiveTextColor(signin_look::bluePressed);
    btnCopy->setButtonColor(Qt::transparent);
    btnCopy->setActiveButtonColor(Qt::transparent);
    QPointer<PrivateRegistSuccessController> weak(this);
    throttledTaps(btnCopy, [weak] {
        if (weak)
            weak->copyNumber();
    }).endWith(this);
    // Runs after lblNumber and btnCopy have been created, because both overrides reached from here
    // use them.
    reloadTexts();
}

void PrivateRegistSuccessController::copyNumber()
{
    // Takes the number from the settings and not from the label, whose text may carry a dialling
    // code.
    QGuiApplication::clipboard()->setText(Settings::ownNumber().value_or(QString()));
    signin_look::showToast(this, l10n::text(QStringLiteral("invite_copy_success")));
}

void PrivateRegistSuccessController::reloadOwnTexts()
{
    const QString number = Settings::ownNumber().value_or(QString());
    // The number signs in with the region it was taken for: its dialling
    // code stands before it.
    QString shown = addBlank(number);
    const AppDataCache* cache = viewModel()->coordinate->services()->cache;
    // The cached country code counts only if the cached phone equals the number shown; otherwise
    // the code of a different account could end up before it. With code 86 the label starts with
    // "+86 ". A missing cache, item or code leaves the number without a prefix.
    if (const auto& item = cache ? cache->accountItem : std::nullopt;
        item && item->phone == number && item->countryCode && !item->countryCode->isEmpty())
        shown = QLatin1Char('+') + *item->countryCode + QLatin1Char(' ') + shown;
    lblNumber->setText(shown);
    btnCopy->setTitle(l10n::text(QStringLiteral("copy_number")));
}

void PrivateRegistSuccessController::layoutControls()
{
    // Places the title and the tip, which tipsBottom() needs. The button position it sets is
    // overwritten at the end, once the copy button has its place.
    SuccessPage::layoutControls();
    const int w = width();
    lblNumber->setGeometry(20, tipsBottom() + 30, w - 40, lblNumber->sizeHint().height());
    btnCopy->setGeometry((w - 120) / 2, lblNumber->geometry().bottom() + 1 + 6, 120, 24);
    btnToLogin->setGeometry(26, btnCopy->geometry().bottom() + 1 + 40, w - 52, 40);
}

// Passes false for Return and overrides neither hook, so the base texts and layout are the whole
// page.
ResetSuccessController::ResetSuccessController(std::unique_ptr<SuccessViewModel> model)
    : SuccessPage(QStringLiteral("ResetSuccessController"), std::move(model), "reset_success", "reset_success_tip",
                  false)
{
    reloadTexts();
}
