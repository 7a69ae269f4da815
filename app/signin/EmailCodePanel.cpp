/*
 * Builds the e-mail half of the code sign-in: two text fields, a Get-code button and their focus
 * lines, placed by hand in layoutControls. bindEvent joins the controls to the relays copied from
 * viewModel: taps and texts flow out, while the request status and the address flow back in, to
 * start the count-down and to free the button. viewModel must therefore be set before bindEvent,
 * which does nothing without it. Texts arrive only with reloadTexts, which also measures the
 * button again.
 */
#include "signin/EmailCodePanel.h"

#include "signin/SigninLooks.h"

#include "kit/ClearButton.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/TabLoop.h"
#include "kit/TextField.h"
#include "l10n/Localizer.h"

#include <QPointer>

EmailCodePanel::EmailCodePanel(QWidget* parent)
    : CodePanel(parent),
      txtEmail(new TextField(this)),
      txtCode(makeDigitTextField(this, 6)),
      line1(new QWidget(this)),
      line2(new QWidget(this)),
      btnEmailClear(makeClearButton(this)),
      btnCodeClear(makeClearButton(this))
{
    setObjectName(QStringLiteral("EmailCodePanel"));
    txtEmail->setFrame(false);
    txtEmail->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 12));
    for (TextField* field : {txtEmail, txtCode})
        field->setFirstResponderDelegate(this);
    for (QWidget* line : {line1, line2}) {
        paintLine(line, signin_look::line);
        line->raise();
    }
    resize(375, 100);
}

EmailCodePanel::~EmailCodePanel() = default;

void EmailCodePanel::setupUI()
{
    installTabLoop({txtEmail, txtCode});
    setupCodeButtonHover();
    layoutControls();
}

void EmailCodePanel::bindEvent()
{
    Q_ASSERT(viewModel);
    if (!viewModel)
        return;
    // The callbacks hold this copy of the relays, or the weak pointer, and never a plain pointer
    // to the panel, so a late event finds either a live stream or a null it can test.
    const EmailRelays relays = *viewModel;
    QPointer<EmailCodePanel> weak(this);
    throttledTaps(btnCode, [relays] { relays.getCodeTap.onNext({}); }).disposed(bag_);
    bindTextStream(txtEmail, [relays](const QString& t) { relays.email.accept(t); });
    bindTextStream(txtCode, [relays](const QString& t) { relays.emailCode.accept(t); });
    // The status held when the panel binds belongs to an earlier request.
    auto held = std::make_shared<bool>(true);
    // A relay hands its current value to a new subscriber at once. The shared flag drops exactly
    // that first delivery; without it, binding a fresh panel could start a count-down or show an
    // old message.
    relays.authcodeStatus
        .subscribe(this,
                   [weak, held](const std::optional<QString>& s) {
                       if (std::exchange(*held, false))
                           return;
                       if (weak)
                           weak->handleAuthcodeStatus(s);
                   })
        .disposed(bag_);
    relays.email
        .subscribe(this,
                   [weak](const std::optional<QString>& address) {
                       if (weak)
                           weak->updateCodeButton(address);
                   })
        .disposed(bag_);
}

void EmailCodePanel::setupClearButtons()
{
    attachClearButton(txtEmail, btnEmailClear);
    attachClearButton(txtCode, btnCodeClear);
    layoutControls();
}

void EmailCodePanel::reloadTexts()
{
    txtEmail->setPlaceholderText(l10n::text(QStringLiteral("email_placehold")));
    txtCode->setPlaceholderText(l10n::text(QStringLiteral("emailcode_placehold")));
    reloadCodeButtonTitle();
    // The width has to be measured after the title changes and before layoutControls, which places
    // the code field and its line from it.
    codeWidth_ = codeButtonWidth(btnCode->title());
    layoutControls();
}

void EmailCodePanel::handleAuthcodeStatus(const std::optional<QString>& status)
{
    if (!status)
        return;
    const QLatin1String success("success");
    if (!status->startsWith(success)) {
        showStatusMessage(*status);
        return;
    }
    startCountdown();
    // The seven letters of the prefix are cut off: "successSent" shows "Sent", and a bare
    // "success" leaves an empty text, which shows nothing.
    showStatusMessage(status->mid(success.size()));
}

QLineEdit* EmailCodePanel::addressField() const
{
    return txtEmail;
}

void EmailCodePanel::textFieldDidBecomeFirstResponder(QLineEdit* field)
{
    if (field == txtEmail)
        paintLine(line1, signin_look::blue);
    else if (field == txtCode)
        paintLine(line2, signin_look::blue);
}

void EmailCodePanel::textFieldDidResignFirstResponder(QLineEdit* field)
{
    if (field == txtEmail)
        paintLine(line1, signin_look::line);
    else if (field == txtCode)
        paintLine(line2, signin_look::line);
}

void EmailCodePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

// At 375 x 100 with a 120 wide button, the button starts at 375 - 26 - 120 = 229 and y 69, the
// code field is 229 - 40 - 26 = 163 wide, and line2 ends at 219. Every field and line width is
// floored at 0 for a narrow panel.
void EmailCodePanel::layoutControls()
{
    const int w = width();
    const int h = height();
    txtEmail->setGeometry(panelMargin, 0, std::max(0, w - 56 - panelMargin), 30);
    line1->setGeometry(panelMargin, 30, std::max(0, w - 2 * panelMargin), 1);
    btnCode->setGeometry(w - panelMargin - codeWidth_, h - 1 - 30, codeWidth_, 30);
    txtCode->setGeometry(panelMargin, btnCode->y(), std::max(0, btnCode->x() - 40 - panelMargin), 30);
    line2->setGeometry(panelMargin, h - 1, std::max(0, btnCode->x() - 10 - panelMargin), 1);
    // Comes last because each clear button takes its place from its field's geometry. The e-mail
    // one spans 324 to 349, ending level with line1.
    placeClearButton(txtEmail, btnEmailClear);
    placeClearButton(txtCode, btnCodeClear);
}
