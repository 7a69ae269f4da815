/*
 * Sets button titles, turns clicks into an observable stream and removes focus rectangles through
 * a proxy style.
 */
#include "kit/ButtonExtensions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>

void setTitle(QAbstractButton* button, const QString& title, const QColor& color, const QFont& font)
{
    if (!button)
        return;
    button->setText(title);
    button->setFont(font);
    QPalette palette = button->palette();
    // Different kinds of button take their text colour from different roles; check boxes, for one,
    // use WindowText.
    for (const auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        palette.setColor(role, color);
    button->setPalette(palette);
}

rx::Observable<rx::Unit> taps(QAbstractButton* button)
{
    QPointer<QAbstractButton> guard(button);
    return rx::Observable<rx::Unit>::create([guard](const rx::Observer<rx::Unit>& o) {
        // The button may be destroyed between the call to taps() and the subscription; the stream
        // then completes at once.
        if (!guard) {
            o.onCompleted();
            return rx::Disposable();
        }
        const auto clicked = QObject::connect(guard, &QAbstractButton::clicked, guard, [o] { o.onNext({}); });
        const auto destroyed = QObject::connect(guard, &QObject::destroyed, [o] { o.onCompleted(); });
        return rx::Disposable([clicked, destroyed] {
            QObject::disconnect(clicked);
            QObject::disconnect(destroyed);
        });
    });
}

void NoFocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    if (element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void installNoFocusRingStyle()
{
    // A second call must not wrap the proxy in another one. The new proxy gets its base by name,
    // as a fresh instance, because setStyle deletes the application's old style.
    if (qobject_cast<NoFocusRingStyle*>(QApplication::style()))
        return;
    // The application takes ownership of the new style.
    QApplication::setStyle(new NoFocusRingStyle(QApplication::style()->name()));
}
