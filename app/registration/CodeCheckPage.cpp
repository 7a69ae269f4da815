/*
 * Builds a page with two code panels side by side and keeps its Next button in step with what is
 * typed. The panels write into the model's input relays; a change in an account or code relay runs
 * updateNext, and a tap on Next goes into the model's nextTap. The model's checkType decides which
 * texts count for Next, while showTab moves the panels, so a tab switch has to update both.
 */
#include "registration/CodeCheckPage.h"

#include "registration/CodeCheckViewModel.h"

#include "signin/EmailCodePanel.h"
#include "signin/LoginChecks.h"
#include "signin/LoginCoordinate.h"
#include "signin/PhoneCodePanel.h"
#include "core/AccountName.h"
#include "kit/ReturnKeyMonitor.h"
#include "signin/SigninLooks.h"

#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>
#include <QPointer>

#include <cmath>

namespace {
// The width of the pages of the login window.
constexpr int kCodePageWidth = 375;
} // namespace

CodeCheckPage::CodeCheckPage(const QString& name, std::unique_ptr<CodeCheckViewModel> model)
    : btnBack(new FlatButton(this)),
      lblCurTitle(new QLabel(this)),
      btnOtherTitle(new FlatButton(this)),
      btnNext(new FlatButton(this)),
      model_(std::move(model))
{
    setObjectName(name);
    resize(kCodePageWidth, 667);
}

CodeCheckPage::~CodeCheckPage() = default;

// Run from the subclass's constructor, the virtual layoutControls called through showTab can reach
// that subclass's override; from this class's own constructor it could not.
void CodeCheckPage::setupPage()
{
    signin_look::prepareSheet(this);
    signin_look::styleBackButton(btnBack);
    lblCurTitle->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 18));
    lblCurTitle->setTextFormat(Qt::PlainText);
    signin_look::styleSwitchButton(btnOtherTitle);
    signin_look::stylePrimaryButton(btnNext);

    CodeCheckViewModel& vm = *model_;
    AlertPresenter* alerts = vm.coordinate->services()->alerts;
    phoneContainer = new PhoneCodePanel(this);
    phoneContainer->viewModel =
        std::make_unique<PhoneRelayAdapter>(vm.input->phoneRelays(vm.output->phoneAuthcodeStatus), &vm);
    phoneContainer->hostIn(alerts);
    emailContainer = new EmailCodePanel(this);
    emailContainer->viewModel = vm.input->emailRelays(vm.output->emailAuthcodeStatus);
    emailContainer->hostIn(alerts);

    // The copy shares its streams with the model's input, so a tap sent through it still reaches
    // the model.
    const CodeFormInput in = *vm.input;
    throttledTaps(btnNext, [in] { in.nextTap.onNext({}); }).endWith(this);
    QPointer<CodeCheckPage> weak(this);
    auto next = [weak](const std::optional<QString>&) {
        if (weak)
            weak->updateNext();
    };
    for (const auto* relay : {&in.phone, &in.phoneCode, &in.email, &in.emailCode})
        relay->subscribe(this, next).endWith(this);
    vm.output->error
        .subscribe(this, [alerts](const std::optional<QString>& error) { signin_look::showErrorTips(alerts, error); })
        .endWith(this);
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->reloadTexts();
                                                    });
    returnKey = new ReturnKeyMonitor(this, btnNext);
    // showTab uses phoneContainer without a check, so it must come after the panels are made.
    showTab(vm.checkType);
    updateNext();
}

void CodeCheckPage::showTab(CheckType type)
{
    // The phone panel's x is the record of the tab in view: 0 for phone, -375 for e-mail.
    // layoutControls reads its sign, so the move has to come first.
    phoneContainer->move(type == CheckType::email ? -kCodePageWidth : 0, phoneContainer->y());
    layoutControls();
}

void CodeCheckPage::updateNext()
{
    const CodeFormInput& in = *model_->input;
    const bool email = model_->checkType == CheckType::email;
    const auto account = (email ? in.email : in.phone).value();
    const auto code = (email ? in.emailCode : in.phoneCode).value();
    // What the account cannot be is said, with its reason, at Next.
    const bool filled = account && code && !account->trimmed().isEmpty() && !code->isEmpty();
    // An account of spaces only does not count as filled, but a code of spaces does. The phone tab
    // also needs phone digits in the account; the e-mail tab asks for nothing more here.
    signin_look::setPrimaryEnabled(
        btnNext, filled && (email || account_name::hasPhoneDigits(*account)));
}

void CodeCheckPage::reloadPanelTexts()
{
    phoneContainer->reloadTexts();
    emailContainer->reloadTexts();
    // The layout measures the title and the switch, so a subclass should set their new texts
    // before calling this.
    layoutControls();
}

int CodeCheckPage::panelsBottom() const
{
    return phoneContainer ? phoneContainer->geometry().bottom() + 1 : 0;
}

void CodeCheckPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void CodeCheckPage::layoutControls()
{
    // A resize can arrive before setupPage has made the panels. Both are made in that one call, so
    // testing the first is enough.
    if (!phoneContainer)
        return;
    const int w = width();
    btnBack->setGeometry(14, 20, 25, 25);
    const QSize title = lblCurTitle->sizeHint();
    lblCurTitle->setGeometry(26, 140, std::min(150, title.width()), title.height());
    // The text width is rounded up, given 4 spare pixels and capped at 150. A text 61.3 wide gives
    // 66, and on a 375 wide page the switch then runs from x = 283 to the right margin at 349.
    const int switchWidth =
        std::min(150, int(std::ceil(widthOfString(btnOtherTitle->title(), 20, btnOtherTitle->font()))) + 4);
    btnOtherTitle->setGeometry(w - 26 - switchWidth, lblCurTitle->geometry().center().y() - 10, switchWidth, 20);
    const int panelTop = lblCurTitle->geometry().bottom() + 1 + 50;
    const int offset = phoneContainer->x() < 0 ? -kCodePageWidth : 0;
    // Both panels shift together: offset 0 puts them at 0 and 375, offset -375 puts them at -375
    // and 0, so one fills the page and the other lies outside it.
    phoneContainer->setGeometry(offset, panelTop, kCodePageWidth, 100);
    emailContainer->setGeometry(offset + kCodePageWidth, panelTop, kCodePageWidth, 100);
    // panelsBottom reads the geometry set just above, so this line must stay last. With a title 25
    // high the panels start at 215, end at 315, and Next sits at 395.
    btnNext->setGeometry(26, panelsBottom() + 80, w - 52, 35);
}
