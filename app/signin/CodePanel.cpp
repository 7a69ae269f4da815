#include "signin/CodePanel.h"

#include "signin/SigninLooks.h"

#include "core/DigitFormat.h"
#include "core/Tools.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/TextField.h"
#include "kit/base/StringHelpers.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "runtime/Subjects.h"

#include <QPointer>

#include <cmath>

rx::Disposable throttledTaps(QAbstractButton* button, std::function<void()> onTap)
{
    rx::PublishSubject<rx::Unit> taps;
    QObject::connect(button, &QAbstractButton::clicked, button, [taps] { taps.onNext({}); });
    return safeDrive(taps.asObservable(), std::move(onTap));
}

void bindTextStream(QLineEdit* field, std::function<void(const QString&)> handler)
{
    handler(field->text());
    QObject::connect(field, &QLineEdit::textEdited, field, [handler](const QString& text) { handler(text); });
}

CodePanel::CodePanel(QWidget* parent) : QWidget(parent), btnCode(new FlatButton(this))
{
    btnCode->setTextColor(Qt::black);
    btnCode->setActiveTextColor(Qt::black);
    btnCode->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 10));
    btnCode->setButtonColor(Qt::transparent);
    btnCode->setActiveButtonColor(Qt::transparent);
    btnCode->setBorderWidth_cus(1);
    btnCode->setBorderColor_cus(signin_look::line);
    btnCode->setActiveBorderColor(signin_look::line);
    btnCode->setCornerRadius_cus(4);
    btnCode->setEnabled(false);
}

CodePanel::~CodePanel()
{
    countdown_.cancel();
    bag_.dispose();
}

void CodePanel::hostIn(AlertPresenter* messages)
{
    alerts = messages;
    setupUI();
    bindEvent();
    setupClearButtons();
}

void CodePanel::placeClearButton(QWidget* field, QWidget* button)
{
    const QRect f = field->geometry();
    button->setGeometry(f.right() + 1 + 5, f.center().y() - 12, 25, 25);
}

int CodePanel::codeButtonWidth(const QString& title)
{
    return std::max(120, int(std::ceil(widthOfString(title, 30, kitFont(QStringLiteral("PingFangSC-Regular"), 11)))) + 10);
}

TextField* CodePanel::makeDigitTextField(QWidget* parent, qint64 maxCount, bool phoneNumber)
{
    auto* field = new TextField(parent);
    field->setFrame(false);
    field->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 12));
    auto* digits = new DigitFormat(field);
    digits->maxCount = maxCount;
    digits->phoneNumber = phoneNumber;
    field->setValidator(digits);
    return field;
}

void CodePanel::paintLine(QWidget* line, const QColor& color)
{
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, color);
    line->setPalette(pal);
}

void CodePanel::setupCodeButtonHover()
{
    QPointer<CodePanel> weak(this);
    btnCode->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak || !weak->btnCode->isEnabled())
            return;
        FlatButton* b = weak->btnCode;
        switch (type) {
        case MouseType::enter: b->setBorderColor_cus(signin_look::pressedFill); break;
        case MouseType::down: b->setActiveButtonColor(signin_look::pressedFill); break;
        case MouseType::up: b->setBorderColor_cus(signin_look::pressedFill); break;
        case MouseType::exit: b->setBorderColor_cus(signin_look::line); break;
        }
        b->applyStateColors(true);
    });
}

void CodePanel::reloadCodeButtonTitle()
{
    btnCode->setTitle(l10n::text(QStringLiteral("getcode")));
}

void CodePanel::updateCodeButton(const std::optional<QString>& address)
{
    btnCode->setEnabled(address && !address->isEmpty() && !isCountdown);
}

void CodePanel::showStatusMessage(const QString& text) const
{
    if (Tools::isBlank(text) || !alerts)
        return;
    alerts->showTipsAlert(std::nullopt, text, l10n::text(QStringLiteral("know_title")), std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, true, 3, 400.0);
}

void CodePanel::startCountdown()
{
    if (isCountdown)
        return;
    countdown_.cancel();
    countdownTicks_ = 0;
    QPointer<CodePanel> weak(this);
    countdown_ = rt::every(
        rt::Millis(1000), this,
        [weak] {
            if (!weak)
                return;
            const int remaining = countDownSeconds - weak->countdownTicks_++;
            if (remaining > 0)
                weak->showCountdown(remaining);
            else
                weak->endCountdown();
        },
        rt::Millis(1000));
}

void CodePanel::showCountdown(int remaining)
{
    btnCode->setTitle(l10n::text(QStringLiteral("resend_code")) + QString::number(remaining) + QStringLiteral("s"));
    btnCode->setEnabled(false);
    isCountdown = true;
}

void CodePanel::endCountdown()
{
    countdown_.cancel();
    btnCode->setTitle(l10n::text(QStringLiteral("getcode")));
    btnCode->setEnabled(!addressField()->text().isEmpty());
    isCountdown = false;
}
