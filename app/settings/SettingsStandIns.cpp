/*
 * Builds a plain white page with the given name centred on it; the same name becomes the object
 * name, by which the widget can be looked up.
 */
#include "settings/SettingsStandIns.h"

#include "settings/SettingsLooks.h"


#include <QLabel>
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

} // namespace settings_stub
