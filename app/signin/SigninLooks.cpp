#include "signin/SigninLooks.h"

#include "kit/KitFonts.h"
#include "kit/ProgressHUD.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace signin_look {

QPixmap image(const QString& name, const QSize& size)
{
    const QString path = QStringLiteral(":/images/signin/%1.svg").arg(name);
    if (name.isEmpty() || !QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QImage canvas(size * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(canvas.size())));
    }
    canvas.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(canvas);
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
