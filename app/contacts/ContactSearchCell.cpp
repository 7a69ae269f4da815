/*
 * Assembles a search result from the shared cell parts and places them by hand on every resize,
 * each centred vertically; the name takes the width left between the avatar and the number column.
 */
#include "contacts/ContactSearchCell.h"

#include "contacts/ContactCellParts.h"

ContactSearchCell::ContactSearchCell(QWidget* parent)
    : QWidget(parent), imgHeader(contact_cells::makeAvatarView(this, avatarSide)),
      lblName(contact_cells::makeLabel(this, QStringLiteral("PingFangSC-Regular"), 13, Qt::black, Qt::AlignLeft)),
      lblNum(contact_cells::makeLabel(this, QStringLiteral("PingFangSC-Regular"), 13, Qt::black, Qt::AlignRight))
{
    setObjectName(QStringLiteral("ContactSearchCell"));
    contact_cells::markHoverTarget(this);
}

void ContactSearchCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect avatar(12, (height() - avatarSide) / 2, avatarSide, avatarSide);
    imgHeader->setGeometry(avatar);
    const QRect number(width() - 12 - numberWidth, (height() - lblNum->height()) / 2, numberWidth, lblNum->height());
    lblNum->setGeometry(number);
    const int left = avatar.right() + 1 + 12;
    // The avatar covers x 12 to 37, so the name starts at 50; in a cell 300 wide it gets 168 - 12
    // - 50 = 106.
    lblName->setGeometry(left, (height() - lblName->height()) / 2, std::max(0, number.left() - 12 - left),
                         lblName->height());
}
