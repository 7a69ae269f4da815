/*
 * Builds the page for one bound phone number or e-mail address and leads its two buttons onward.
 * The constructor creates the widgets first, because setupUI, bindEvent and reloadTexts all use
 * them. Taps reach unbind() or change(), which ask the coordinate for the next page, while mouse
 * phases go to onButtonMouse and alter only the look. The constant type selects the texts and the
 * next page for as long as the page lives.
 */
#include "settings/ModifyBindController.h"

#include "settings/BindWindowCoordinate.h"
#include "settings/SettingsLooks.h"

#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/MaskView.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/TapStreams.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// An empty string counts as unbound, just like no value at all.
bool modifyIsBound(const std::optional<QString>& value)
{
    return value && !value->isEmpty();
}

} // namespace

ModifyBindController::ModifyBindController(ModifyType type, std::shared_ptr<BindWindowCoordinate> coordinate,
                                           QWidget* parent)
    : QWidget(parent), type(std::move(type)), coordinate(std::move(coordinate))
{
    setObjectName(QStringLiteral("ModifyBindController"));
    settings_look::setFill(this, Qt::white);
    lblTitle = new QLabel(this);
    lblSubTitle = new QLabel(this);
    lblDesc = new QLabel(this);
    lblDesc1 = new QLabel(this);
    btnUnbind = new FlatButton(this);
    btnUnbind->setObjectName(QStringLiteral("btnUnbind"));
    btnChangeBind = new FlatButton(this);
    btnChangeBind->setObjectName(QStringLiteral("btnChangeBind"));
    lblTips = new QLabel(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 60, 30, 30);
    column->setSpacing(0);
    column->addWidget(lblTitle);
    column->addSpacing(12);
    column->addWidget(lblSubTitle);
    column->addSpacing(24);
    column->addWidget(lblDesc);
    column->addSpacing(8);
    column->addWidget(lblDesc1);
    column->addSpacing(40);
    column->addWidget(btnChangeBind);
    column->addSpacing(16);
    column->addWidget(btnUnbind);
    column->addSpacing(16);
    column->addWidget(lblTips);
    column->addStretch(1);

    // Called during construction, these run this class's versions even when a subclass overrides
    // them.
    setupUI();
    bindEvent();
    reloadTexts();
}

ModifyBindController::~ModifyBindController() = default;

void ModifyBindController::setupUI()
{
    MaskView::insertAtBottom(this);
    lblTitle->setFont(settings_look::semibold(20));
    settings_look::setTextColor(lblTitle, settings_look::title);
    lblSubTitle->setFont(settings_look::regular(14));
    settings_look::setTextColor(lblSubTitle, settings_look::title);
    for (QLabel* desc : {lblDesc, lblDesc1}) {
        // Two lines at most.
        desc->setWordWrap(true);
        desc->setFont(settings_look::regular(12));
        desc->setMaximumHeight(desc->fontMetrics().lineSpacing() * 2);
        settings_look::setTextColor(desc, settings_look::grey);
    }
    // Stays hidden until unbind() finds that only one of the two is bound; change() hides it
    // again.
    lblTips->hide();
    lblTips->setAlignment(Qt::AlignCenter);
    lblTips->setFont(settings_look::regular(12));
    lblTips->setWordWrap(true);
    lblTips->setMinimumHeight(28);
    lblTips->setContentsMargins(8, 4, 8, 4);
    settings_look::setFill(lblTips, settings_look::systemRed);
    settings_look::setTextColor(lblTips, Qt::white);

    QPointer<ModifyBindController> weak(this);
    for (FlatButton* button : {btnUnbind, btnChangeBind}) {
        button->setFont(settings_look::medium(12));
        button->setFixedHeight(30);
        button->setBorderWidth_cus(1);
        button->setCornerRadius_cus(15);
        // The button is a child of the page, so its bare pointer is used only after weak shows
        // that the page still exists.
        button->setupMouseCallback([weak, button](MouseType mouse, QEvent*) {
            if (weak)
                weak->onButtonMouse(button, mouse);
        });
    }
    applyButtonLook();
}

// Sets the resting look of both buttons, at setup and again at every resize. The active text and
// border colours and the on state are left as onButtonMouse last set them.
void ModifyBindController::applyButtonLook()
{
    for (FlatButton* button : {btnUnbind, btnChangeBind}) {
        button->setTextColor(settings_look::title);
        button->setBorderColor_cus(settings_look::line);
        button->setActiveButtonColor(Qt::white);
        button->setButtonColor(Qt::white);
        button->applyStateColors(false);
    }
}

void ModifyBindController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyButtonLook();
}

// Turns a mouse phase into colours and the on state, then has the button apply them. Enter and up
// share one case, so releasing the button brings back the hover look. Down sets no active text
// colour and keeps the one from the last enter or up.
void ModifyBindController::onButtonMouse(FlatButton* button, MouseType type)
{
    switch (type) {
    case MouseType::enter:
    case MouseType::up:
        button->setActiveTextColor(settings_look::grey);
        button->setActiveBorderColor(settings_look::grey);
        button->setActiveButtonColor(Qt::white);
        button->setButtonColor(Qt::white);
        button->setOn(true);
        break;
    case MouseType::down:
        button->setActiveBorderColor(settings_look::pressed);
        button->setActiveButtonColor(settings_look::pressed);
        button->setButtonColor(Qt::white);
        button->setOn(true);
        break;
    case MouseType::exit:
        // Switching off is enough here, since the other cases change no resting colour except the
        // fill, which they set to the same white.
        button->setOn(false);
        break;
    }
    button->applyStateColors(true);
}

void ModifyBindController::bindEvent()
{
    QPointer<ModifyBindController> weak(this);
    disposeBag_.insert(safeDrive(taps(btnUnbind), [weak] {
        if (weak)
            weak->unbind();
    }));
    disposeBag_.insert(safeDrive(taps(btnChangeBind), [weak] {
        if (weak)
            weak->change();
    }));
    settings_look::onLanguageChange(this, [this] { reloadTexts(); });
}

void ModifyBindController::reloadTexts()
{
    const bool phone = type.kind == ModifyType::Kind::phone;
    lblTitle->setText(settings_look::text(phone ? "bindPhone_title" : "bindEmail_title"));
    // Only the prefix is translated. The value is the one given when the page was made and is not
    // read again from the user on a language change.
    lblSubTitle->setText(settings_look::text(phone ? "bindPhone_subTitle" : "bindEmail_subTitle") + type.value);
    lblDesc->setText(settings_look::text(phone ? "bindPhone_tips1" : "bindEmail_tips1"));
    lblDesc1->setText(settings_look::text(phone ? "bindPhone_tips2" : "bindEmail_tips2"));
    btnChangeBind->setTitle(settings_look::text(phone ? "changeBind_phone" : "changeBind_email"));
    btnUnbind->setTitle(settings_look::text("unbind"));
    lblTips->setText(settings_look::text("unbind_tips"));
}

void ModifyBindController::unbind()
{
    // A gap anywhere between the coordinate and the cache makes the tap do nothing.
    if (!coordinate || !coordinate->services || !coordinate->services->cache)
        return;
    const UserItemPtr user = coordinate->services->cache->curUser;
    if (!user)
        return;
    // Both must be bound so that one remains after the unbinding. With a phone number and an empty
    // e-mail address, for example, the tip appears and the page stays. Passing this check is also
    // what makes reading *user->mobile and *user->email below valid.
    if (!modifyIsBound(user->mobile) || !modifyIsBound(user->email)) {
        lblTips->show();
        return;
    }
    // The value comes from the cached user at the time of the tap, not from type.value, which
    // dates from the page's creation.
    coordinate->toValiPwdPage(type.kind == ModifyType::Kind::phone ? ValiPwdFor::unbindPhone(*user->mobile)
                                                                   : ValiPwdFor::unbindEmail(*user->email));
}

void ModifyBindController::change()
{
    // Clears a tip left by a refused unbind, even when there is no coordinate to go on with.
    lblTips->hide();
    if (!coordinate)
        return;
    const bool phone = type.kind == ModifyType::Kind::phone;
    if (Settings::isPrivateServer()) {
        if (phone)
            coordinate->toValiPhonePage();
        else
            coordinate->toValiEmailPage();
        // Without this return the password page would be requested as well.
        return;
    }
    coordinate->toValiPwdPage(phone ? ValiPwdFor::changePhone() : ValiPwdFor::changeEmail());
}
