/*
 * Shows a placeholder sheet with its own name as the label, and a back button that asks the
 * coordinate to dismiss the top page.
 */
#include "registration/PendingPage.h"

#include "signin/LoginCoordinate.h"
#include "signin/SigninLooks.h"

#include "kit/FlatButton.h"
#include "kit/KitFonts.h"

#include <QLabel>

PendingPage::PendingPage(const QString& name, std::shared_ptr<LoginCoordinate> c) : coordinate(std::move(c))
{
    setObjectName(name);
    signin_look::prepareSheet(this);
    auto* back = new FlatButton(this);
    signin_look::styleBackButton(back);
    back->setGeometry(14, 20, 25, 25);
    auto* label = new QLabel(name, this);
    label->setGeometry(26, 120, 320, 30);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 18));
    // With the page as context the connection ends with it, so the captured this stays valid.
    connect(back, &QAbstractButton::clicked, this, [this] { coordinate->dismissTopController(); });
}
