#include "kit/TextField.h"

#include "kit/CenteredText.h"
#include "core/CountFormat.h"
#include "kit/base/Palette.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor& textFieldFocusedBorder()
{
    static const QColor c = Palette::fromRGB(0x017AFF);
    return c;
}

} // namespace

TextField::TextField(QWidget* parent)
    : ClearingTextField(parent)
{
    setBorderColor(Palette::fromRGB(0xCBCBCB));
    // One line, whatever is pasted; a page may set a formatter with a limit.
    setValidator(new CountFormat(CountFormat::unlimited, false, this));
}

void TextField::applyFocusBorder(bool focused)
{
    setBorderColor(focused ? textFieldFocusedBorder() : Palette::fromRGB(0xCBCBCB));
}

void TextField::focusInEvent(QFocusEvent* event)
{
    ClearingTextField::focusInEvent(event);
    // Tab focus selects everything; the caret goes after the last character
    // instead. A click places the caret afterwards as usual.
    deselect();
    end(false);
    setBorderColor(textFieldFocusedBorder());
}

SecureTextField::SecureTextField(QWidget* parent)
    : ClearingTextField(parent)
{
    // Password echo refuses copy, cut and drag of the text.
    setEchoMode(QLineEdit::Password);
    // What was typed, apart from a pasted line end.
    setValidator(new CountFormat(CountFormat::unlimited, false, this, true));
}

void SecureTextField::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        event->accept();
        return;
    }
    ClearingTextField::keyPressEvent(event);
}

SearchTextField::SearchTextField(QWidget* parent)
    : TextFieldBase(parent)
{
    setClearButtonEnabled(true);
    setBorderColor(Palette::fromRGB(0xEEEEEE));
    // A search is one line: a pasted line break finds nothing.
    setValidator(new CountFormat(CountFormat::unlimited, false, this));
    setTextMargins(static_cast<int>(searchMagnifierSide()) + 8, 0, 0, 0);
}

QRectF SearchTextField::magnifierRect() const
{
    return searchMagnifierRect(QRectF(rect()));
}

void SearchTextField::focusStep(bool /*focused*/)
{
    // A plain value here: the delegate is told where editing begins and ends.
}

void SearchTextField::editingBegan()
{
    setFocused(true);
    tellDelegate(true);
}

void SearchTextField::focusOutEvent(QFocusEvent* event)
{
    const bool wasFocused = isFocused();
    TextFieldBase::focusOutEvent(event);
    if (wasFocused && !isFocused()) {
        tellDelegate(false);
        setBorderColor(Palette::fromRGB(0xEEEEEE));
    }
}

void SearchTextField::mousePressEvent(QMouseEvent* event)
{
    TextFieldBase::mousePressEvent(event);
    setBorderColor(textFieldFocusedBorder());
}

void SearchTextField::paintEvent(QPaintEvent* event)
{
    TextFieldBase::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = magnifierRect();
    const qreal ring = r.width() * 0.62;
    QPen pen(palette().color(QPalette::PlaceholderText), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawEllipse(QRectF(r.left() + 1, r.top() + 1, ring, ring));
    const qreal handle = r.left() + 1 + ring * 0.85;
    painter.drawLine(QPointF(handle, r.top() + 1 + ring * 0.85), QPointF(r.right() - 1, r.bottom() - 1));
}
