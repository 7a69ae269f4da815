#include "kit/TextFieldBase.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

TextFieldBase::TextFieldBase(QWidget* parent)
    : QLineEdit(parent)
{
}

TextFieldDelegate* TextFieldBase::firstResponderDelegate() const
{
    return delegateToken_.expired() ? nullptr : delegate_;
}

void TextFieldBase::setFirstResponderDelegate(TextFieldDelegate* delegate)
{
    delegate_ = delegate;
    delegateToken_ = delegate ? delegate->lifetimeToken() : std::weak_ptr<void>();
}

void TextFieldBase::setFocused(bool focused)
{
    isFocused_ = focused;
    focusStep(focused);
}

void TextFieldBase::tellDelegate(bool became)
{
    TextFieldDelegate* delegate = firstResponderDelegate();
    if (!delegate)
        return;
    if (became)
        delegate->textFieldDidBecomeFirstResponder(this);
    else
        delegate->textFieldDidResignFirstResponder(this);
}

void TextFieldBase::setBorderWidth(qreal width)
{
    borderWidth_ = width;
    update();
}

void TextFieldBase::setBorderCornerRadius(qreal radius)
{
    borderCornerRadius_ = radius;
    update();
}

void TextFieldBase::setBorderColor(const QColor& color)
{
    borderColor_ = color;
    update();
}

void TextFieldBase::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Coming back from a context menu or another window, editing goes on.
    if (!isFocused_)
        editingBegan();
}

void TextFieldBase::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A context menu or a window switch does not end editing.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    if (isFocused_)
        setFocused(false);
}

void TextFieldBase::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (borderWidth_ <= 0 || !borderColor_.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = borderWidth_ / 2;
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    painter.setPen(QPen(borderColor_, borderWidth_));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(r, borderCornerRadius_, borderCornerRadius_);
}

ClearingTextField::ClearingTextField(QWidget* parent)
    : TextFieldBase(parent)
{
    // Only the user's edits (and a clear, which reports itself as one) call
    // the hooks; a page setting the text calls neither.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (isFocused())
            callClear(!text.isEmpty());
    });
}

void ClearingTextField::focusStep(bool focused)
{
    tellDelegate(focused);
    applyFocusBorder(focused);
    callClear(focused && !text().isEmpty());
}

void ClearingTextField::callClear(bool show) const
{
    const auto& closure = show ? showClear : hideClear;
    if (closure)
        closure();
}
