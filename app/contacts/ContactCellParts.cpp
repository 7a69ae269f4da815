/*
 * Builds the labels and avatar views that contact rows are made of. A label keeps its full text
 * apart from the shown one, so it can be cut afresh whenever the text or the width changes.
 * Avatars are requested through Tools and arrive by callback.
 */
#include "contacts/ContactCellParts.h"

#include "core/ImageLoader.h"
#include "core/Tools.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"

#include <QPointer>

namespace contact_cells {

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode elide) : QLabel(parent), elide_(elide)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    refresh();
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLabel::refresh()
{
    // Cut from full_ and not from the shown text, so a label that grows wider gets its letters
    // back.
    const QString shown = fontMetrics().elidedText(full_, elide_, std::max(0, width()));
    if (text() != shown)
        setText(shown);
    // The tooltip gives the whole text only when some of it is cut off.
    setToolTip(shown == full_ ? QString() : full_);
}

ElidedLabel* makeLabel(QWidget* parent, const QString& font, qreal pixels, const QColor& color,
                       Qt::Alignment alignment, Qt::TextElideMode elide)
{
    auto* label = new ElidedLabel(parent, elide);
    label->setFont(kitFont(font, pixels));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->setAlignment(alignment | Qt::AlignVCenter);
    // Measured after setFont(), because the height follows the font.
    label->setFixedHeight(label->fontMetrics().height());
    return label;
}

QLabel* makeAvatarView(QWidget* parent, int side)
{
    auto* view = new QLabel(parent);
    view->setFixedSize(side, side);
    view->setScaledContents(true);
    return view;
}

void loadAvatar(QLabel* view, const QString& name, const QString& number, const std::optional<QString>& avatarId,
                int side)
{
    QPointer<QLabel> weak(view);
    ImageTarget target{view, [weak](const QImage& image) {
                           // The row may be destroyed before its image arrives; the picture is
                           // then dropped.
                           if (weak)
                               weak->setPixmap(QPixmap::fromImage(roundImage(image, image.size())));
                       }};
    Tools::setAvatar(target, name, number, avatarId, QSize(side, side));
}

void markHoverTarget(QWidget* widget) { widget->setAttribute(Qt::WA_TransparentForMouseEvents); }

} // namespace contact_cells
