/*
 * Builds a hidden image-only button and ties it to a text field through two callbacks and a click
 * stream. The field decides when the button shows; a click goes through a subject into safeDrive,
 * which ends by emptying the field and hiding the button. The callbacks hold guarded pointers, so
 * they neither keep a widget alive nor dangle once it is gone.
 */
#include "kit/ClearButton.h"

#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/TextFieldBase.h"
#include "kit/base/TapStreams.h"
#include "runtime/Subjects.h"

#include <QPointer>

namespace {
QPixmap clearButtonImage()
{
    return svgPixmap(QStringLiteral(":/images/icon_cancel_black.svg"), QSize(16, 16));
}
} // namespace

FlatButton* makeClearButton(QWidget* parent)
{
    auto* button = new FlatButton(parent);
    button->setTitle(QString());
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    button->setImage(clearButtonImage());
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    button->setFocusPolicy(Qt::NoFocus);
    button->resize(25, 25);
    button->hide();
    return button;
}

void showClearButton(FlatButton* button)
{
    // A button destroyed earlier arrives here as null from the guarded pointers in
    // attachClearButton.
    if (!button)
        return;
    button->setEnabled(true);
    button->show();
    button->raise();
}

void hideClearButton(FlatButton* button)
{
    if (!button)
        return;
    button->hide();
    button->setEnabled(false);
}

void clearTextField(QLineEdit* field, FlatButton* button)
{
    if (field) {
        field->clear();
        // QLineEdit::clear sends textChanged but not textEdited, so that signal is sent by hand.
        emit field->textEdited(QString());
    }
    hideClearButton(button);
}

void attachClearButton(QLineEdit* field, FlatButton* button)
{
    QPointer<FlatButton> b(button);
    QPointer<QLineEdit> f(field);
    if (auto* clearing = qobject_cast<ClearingTextField*>(field)) {
        clearing->showClear = [b] { showClearButton(b); };
        clearing->hideClear = [b] { hideClearButton(b); };
    }
    // One clear per 500 ms, as the other form buttons.
    rx::PublishSubject<rx::Unit> taps;
    QObject::connect(button, &QAbstractButton::clicked, button, [taps] { taps.onNext({}); });
    safeDrive(taps.asObservable(), [f, b] { clearTextField(f, b); }).endWith(button);
}
