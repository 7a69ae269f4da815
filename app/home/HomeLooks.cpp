/*
 * Supplies the home windows' images, fonts and toasts by handing names, sizes and keys to the
 * kit's helpers.
 */
#include "home/HomeLooks.h"

#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/ProgressHUD.h"
#include "l10n/Localizer.h"


namespace home_look {

QPixmap image(const QString& name, const QSize& size)
{
    // An empty name gives a null pixmap without building a resource path.
    if (name.isEmpty())
        return {};
    return svgPixmap(QStringLiteral(":/images/home/%1.svg").arg(name), size);
}

QFont regular(qreal points)
{
    return kitFont(QStringLiteral("PingFangSC-Regular"), points);
}

QFont medium(qreal points)
{
    return kitFont(QStringLiteral("PingFangSC-Medium"), points);
}

void showToast(QWidget* view, const QString& key)
{
    ProgressHUD::showText(view, l10n::text(key));
}

} // namespace home_look
