#include "signin/SigninStubs.h"

#include "signin/LoginCoordinate.h"

#include "kit/KitFonts.h"
#include "l10n/Localizer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace signin_stub {

StubSheetPage::StubSheetPage(const QString& name, std::shared_ptr<LoginCoordinate> c, QWidget* parent)
    : QWidget(parent), pageName(name), coordinate(std::move(c)), btnBack_(new QPushButton(QStringLiteral("<"), this))
{
    setObjectName(name);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    btnBack_->setGeometry(14, 20, 25, 25);
    btnBack_->setFlat(true);
    auto* label = new QLabel(name, this);
    label->setGeometry(26, 120, 320, 30);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 20));
    connect(btnBack_, &QPushButton::clicked, this, [this] {
        if (coordinate)
            coordinate->dismissTopController();
    });
}

ForgetPwdController::ForgetPwdController(std::shared_ptr<LoginCoordinate> c)
    : StubSheetPage(QStringLiteral("ForgetPwdController"), std::move(c)), btnOtherTitle(new QPushButton(this))
{
    btnOtherTitle->setGeometry(26, 180, 200, 30);
    btnOtherTitle->setText(QStringLiteral("phone / e-mail"));
    connect(btnOtherTitle, &QPushButton::clicked, this, [this] {
        valiType = valiType == CheckType::phone ? CheckType::email : CheckType::phone;
    });
}

AboutController::AboutController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AboutController"));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(l10n::text(QStringLiteral("about_name")), this);
    name->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 20));
    name->setAlignment(Qt::AlignCenter);
    auto* version = new QLabel(QCoreApplication::applicationVersion(), this);
    version->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addStretch();
}

} // namespace signin_stub
