/*
 * Gives the sign-in pages their common look and their ways of reporting errors. The style
 * functions set a button's resting colours once, then install a mouse callback that changes them
 * and calls applyStateColors to show the change. The callbacks hold the button weakly, so they do
 * nothing once it is gone.
 */
#include "signin/SigninLooks.h"

#include "core/Log.h"
#include "core/Tools.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/MaskView.h"
#include "kit/ProgressHUD.h"
#include "l10n/Localizer.h"

#include <QPointer>

namespace signin_look {

QPixmap image(const QString& name, const QSize& size)
{
    if (name.isEmpty())
        return {};
    // The name becomes a resource path: "GoBack" gives :/images/signin/GoBack.svg.
    return svgPixmap(QStringLiteral(":/images/signin/%1.svg").arg(name), size);
}

void showToast(QWidget* view, const QString& text)
{
    if (!view)
        return;
    // Alpha 191 of 255 is the 0.75 black of the toast.
    auto style = std::make_shared<ProgressHUDStyle>(ProgressHUDStyle::Mode::text, ProgressHUDStyle::Position::center,
                                                    QColor(0, 0, 0, 191), Qt::white, kitSystemFont(15), Qt::white);
    ProgressHUD::show(view, text, style);
}

void prepareSheet(QWidget* page)
{
    MaskView::insertAtBottom(page);
    // A child widget does not paint its palette background by itself; without this the page
    // beneath would show through.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
}

void styleBackButton(FlatButton* button)
{
    button->setTitle(QString());
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    button->setImage(image(QStringLiteral("GoBack"), QSize(20, 20)));
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    QPointer<FlatButton> weak(button);
    button->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        switch (type) {
        case MouseType::enter:
        // A release goes back to the hover fill, not to transparent; only leaving the button
        // clears it.
        case MouseType::up: weak->setButtonColor(pressedFill); break;
        case MouseType::down: weak->setActiveButtonColor(borderHover); break;
        case MouseType::exit: weak->setButtonColor(Qt::transparent); break;
        }
        weak->applyStateColors(true);
    });
}

void stylePrimaryButton(FlatButton* button)
{
    button->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    button->setTextColor(Qt::white);
    button->setActiveTextColor(Qt::white);
    button->setButtonColor(blue);
    button->setActiveButtonColor(bluePressed);
    button->setCornerRadius_cus(4);
    QPointer<FlatButton> weak(button);
    button->setupMouseCallback([weak](MouseType type, QEvent*) {
        // A disabled button ignores the mouse. Otherwise entering it would replace the half-opaque
        // fill of setPrimaryEnabled with the solid hover colour.
        if (!weak || !weak->isEnabled())
            return;
        switch (type) {
        case MouseType::enter:
        case MouseType::up: weak->setButtonColor(blueHover); break;
        case MouseType::down: weak->setButtonColor(bluePressed); break;
        case MouseType::exit: weak->setButtonColor(blue); break;
        }
        weak->applyStateColors(true);
    });
    // Comes last because it overwrites the full blue set above with the disabled fill.
    setPrimaryEnabled(button, false);
}

// The fill is set together with the enabled state, so change the state through this function;
// setEnabled alone would leave the old opacity.
void setPrimaryEnabled(FlatButton* button, bool enabled)
{
    button->setEnabled(enabled);
    QColor fill = blue;
    fill.setAlphaF(enabled ? 1.0 : 0.5);
    button->setButtonColor(fill);
    button->applyStateColors(true);
}

void styleSwitchButton(FlatButton* button)
{
    button->setTextColor(Qt::black);
    button->setActiveTextColor(Qt::black);
    button->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 11));
    button->setBorderWidth_cus(0);
    button->setBorderColor_cus(Qt::transparent);
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    button->setHorizontalAlignment(ContentAlignment::trailing);
    QPointer<FlatButton> weak(button);
    button->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        switch (type) {
        case MouseType::enter:
        case MouseType::up: weak->setTextColor(borderHover); break;
        // QColor built from a plain RGB number ignores the alpha bits, so this grey is opaque.
        case MouseType::down: weak->setActiveTextColor(QColor(0x9C9C9C)); break;
        case MouseType::exit: weak->setTextColor(Qt::black); break;
        }
        weak->applyStateColors(false);
    });
}

void showErrorTips(AlertPresenter* alerts, const std::optional<QString>& error)
{
    // Logged before the checks, so an error without text still leaves the line "error" even though
    // no alert follows. Reading *error further down relies on isBlank counting a missing text as
    // blank.
    logError(error.value_or(QStringLiteral("error")));
    if (!alerts || Tools::isBlank(error))
        return;
    alerts->showTipsAlert(std::nullopt, *error, l10n::text(QStringLiteral("know_title")), std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, true, 3, 400);
}

} // namespace signin_look
