/*
 * Gives the settings pages a common look: images from the resources, fonts, localised texts,
 * widget colours and the pop-up button style. The helpers keep no state of their own; the colour
 * setters change the widget they are given, and onLanguageChange() registers a handler with the
 * notification centre.
 */
#include "settings/SettingsLooks.h"

#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QWidget>

namespace settings_look {

QPixmap image(const QString& name, const QSize& size)
{
    // An empty name would otherwise turn into the path of a file called ".svg".
    if (name.isEmpty())
        return {};
    return svgPixmap(QStringLiteral(":/images/settings/%1.svg").arg(name), size);
}

QFont regular(qreal points)
{
    return kitFont(QStringLiteral("PingFangSC-Regular"), points);
}

QFont medium(qreal points)
{
    return kitFont(QStringLiteral("PingFangSC-Medium"), points);
}

QFont semibold(qreal points)
{
    return kitFont(QStringLiteral("PingFangSC-Semibold"), points);
}

QString text(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

QString text(const QString& key)
{
    return l10n::text(key);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // The palette is copied, changed in one role and set back, so its other colours survive.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    widget->setPalette(pal);
}

void setFill(QWidget* widget, const QColor& color)
{
    // Without this a child widget does not paint its Window colour.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

void stylePopUp(FlatButton* button)
{
    button->setFont(regular(14));
    button->setTextColor(Qt::black);
    button->setActiveTextColor(Qt::black);
    button->setButtonColor(Qt::white);
    button->setActiveButtonColor(menuOn);
    button->setBorderColor_cus(line);
    button->setActiveBorderColor(line);
    button->setBorderWidth_cus(1);
    button->setCornerRadius_cus(4);
    button->setImageTitleLayout(ImageTitleLayout::imageRight);
    button->setImage(paletteSymbol(QStringLiteral("chevron.down"), title, SymbolScale::Small));
    button->setTitle(QString());
}

// Does not run `reload` at once, so a page fills in its first texts itself.
void onLanguageChange(QObject* owner, std::function<void()> reload)
{
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, owner,
                                                    [reload = std::move(reload)](const rt::Notification&) { reload(); });
}

} // namespace settings_look
