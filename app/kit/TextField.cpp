#include "kit/TextField.h"

#include "kit/CenteredText.h"
#include "core/CountFormat.h"
#include "kit/base/Palette.h"

#include "l10n/Localizer.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

// How long the notice of a refused paste stays.
constexpr int kRefusedPasteNoticeMs = 5000;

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
    const QString before = text();
    ClearingTextField::keyPressEvent(event);
    if (event->matches(QKeySequence::Paste) && text() == before)
        explainRefusedPaste(QClipboard::Clipboard);
}

void SecureTextField::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The field pastes first (it was connected first), then the paste is judged.
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste")))
        connect(paste, &QAction::triggered, this, [this, before = text()] {
            if (text() == before)
                explainRefusedPaste(QClipboard::Clipboard);
        });
    menu->popup(event->globalPos());
}

void SecureTextField::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button pastes the selection.
    const QString before = text();
    ClearingTextField::mouseReleaseEvent(event);
    if (event->button() == Qt::MiddleButton && text() == before)
        explainRefusedPaste(QClipboard::Selection);
}

void SecureTextField::explainRefusedPaste(QClipboard::Mode mode)
{
    QString pasted = QGuiApplication::clipboard()->text(mode);
    int end = int(pasted.size());
    CountFormat::dropEndingLineBreaks(pasted, end);
    if (!std::any_of(pasted.begin(), pasted.end(), CountFormat::isLineBreak))
        return;
    QToolTip::showText(mapToGlobal(QPoint(0, height())), l10n::text(QStringLiteral("paste_line_break")), this, rect(),
                       kRefusedPasteNoticeMs);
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
