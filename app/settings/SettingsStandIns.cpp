#include "settings/SettingsStandIns.h"

#include "settings/BindWindowCoordinate.h"
#include "settings/SettingsLooks.h"

#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace settings_stub {

StubPage::StubPage(const QString& className, QWidget* parent) : QWidget(parent)
{
    setObjectName(className);
    settings_look::setFill(this, Qt::white);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(className, this);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(settings_look::regular(14));
    layout->addWidget(label);
}

BindStandInPage::BindStandInPage(const QString& className, std::shared_ptr<BindWindowCoordinate> coordinate,
                                 QWidget* parent)
    : StubPage(className, parent), coordinate(std::move(coordinate)), btnBack(new FlatButton(this))
{
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setGeometry(12, 12, 30, 30);
    btnBack->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnBack->setButtonColor(Qt::transparent);
    btnBack->setActiveButtonColor(Qt::transparent);
    btnBack->setImage(paletteSymbol(QStringLiteral("chevron.backward"), settings_look::title, SymbolScale::Large));
    QPointer<BindStandInPage> weak(this);
    connect(btnBack, &QAbstractButton::clicked, this, [weak] {
        if (weak && weak->coordinate)
            weak->coordinate->back();
    });
}

} // namespace settings_stub
