/*
 * Builds a small About page with the localized name above the application version, held in the
 * middle by a stretch at each end.
 */
#include "signin/SigninStubs.h"

#include "kit/KitFonts.h"
#include "l10n/Localizer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace signin_stub {

AboutController::AboutController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AboutController"));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(l10n::text(QStringLiteral("about_name")), this);
    name->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 20));
    name->setAlignment(Qt::AlignCenter);
    // Read once here, so the application version must be set before the page is built.
    auto* version = new QLabel(QCoreApplication::applicationVersion(), this);
    version->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addStretch();
}

} // namespace signin_stub
