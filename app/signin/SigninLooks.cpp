#include "signin/SigninLooks.h"

#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/ProgressHUD.h"


namespace signin_look {

QPixmap image(const QString& name, const QSize& size)
{
    if (name.isEmpty())
        return {};
    return svgPixmap(QStringLiteral(":/images/signin/%1.svg").arg(name), size);
}

void showToast(QWidget* view, const QString& text)
{
    if (!view)
        return;
    auto style = std::make_shared<ProgressHUDStyle>(ProgressHUDStyle::Mode::text, ProgressHUDStyle::Position::center,
                                                    QColor(0, 0, 0, 191), Qt::white, kitSystemFont(15), Qt::white);
    ProgressHUD::show(view, text, style);
}

} // namespace signin_look
