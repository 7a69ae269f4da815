/*
 * Lays out a contact row by hand: the avatar centred vertically, with the name and number to its
 * right, reaching 3 pixels above and below it.
 */
#include "contacts/ContactCellView.h"

#include "contacts/ContactCellParts.h"

#include "kit/base/Palette.h"

ContactCellView::ContactCellView(QWidget* parent)
    : QWidget(parent), imgHeader(contact_cells::makeAvatarView(this, avatarSide)),
      lblName(contact_cells::makeLabel(this, QStringLiteral("PingFangSC-Regular"), 15, Qt::black, Qt::AlignLeft)),
      lblNum(contact_cells::makeLabel(this, QStringLiteral("PingFangSC-Regular"), 11, Palette::fromRGB(0x3B3B3B),
                                      Qt::AlignLeft))
{
    setObjectName(QStringLiteral("ContactCellView"));
    contact_cells::markHoverTarget(this);
}

void ContactCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect avatar(20, (height() - avatarSide) / 2, avatarSide, avatarSide);
    imgHeader->setGeometry(avatar);
    // The avatar covers x = 20 to 49, so the text starts at 49 + 1 + 8 = 58; a 200-pixel row
    // leaves 200 - 58 - 8 = 134 for it.
    const int left = avatar.right() + 1 + 8;
    const int width = std::max(0, this->width() - left - 8);
    lblName->setGeometry(left, avatar.top() - 3, width, lblName->height());
    lblNum->setGeometry(left, avatar.bottom() + 1 + 3 - lblNum->height(), width, lblNum->height());
}
