/*
 * Shows a group title in one label that is centred vertically again on each resize, while clicks
 * pass through to the outline.
 */
#include "contacts/ContactGroupView.h"

#include "contacts/ContactCellParts.h"

ContactGroupView::ContactGroupView(QWidget* parent)
    : QWidget(parent),
      lblGroup(contact_cells::makeLabel(this, QStringLiteral("PingFangSC-Regular"), 14, Qt::black, Qt::AlignLeft,
                                        Qt::ElideMiddle))
{
    setObjectName(QStringLiteral("ContactGroupView"));
    // The row's clicks belong to the outline (expand and collapse).
    contact_cells::markHoverTarget(this);
}

void ContactGroupView::setTitle(const QString& title) { lblGroup->setFullText(title); }

void ContactGroupView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width stays at titleWidth whatever the row's width; a 20-pixel label in a 40-pixel row
    // sits at y = 10.
    lblGroup->setGeometry(20, (height() - lblGroup->height()) / 2, titleWidth, lblGroup->height());
}
