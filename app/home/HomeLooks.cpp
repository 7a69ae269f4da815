#include "home/HomeLooks.h"

#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"


namespace home_look {

QPixmap image(const QString& name, const QSize& size)
{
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

} // namespace home_look
