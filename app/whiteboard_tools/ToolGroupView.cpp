/*
 * Takes over existing buttons and places them at a fixed pitch; the placement is repeated on each
 * resize, so the buttons follow the group's height.
 */
#include "whiteboard_tools/ToolGroupView.h"

#include <QAbstractButton>

ToolGroupView::ToolGroupView(std::vector<QAbstractButton*> buttons, QWidget* parent)
    : QWidget(parent), buttons_(std::move(buttons))
{
    for (QAbstractButton* button : buttons_) {
        button->setParent(this);
        button->show();
    }
    setFixedWidth(groupWidth(int(buttons_.size())));
    layoutButtons();
}

int ToolGroupView::groupWidth(int count)
{
    // Three buttons give 48 + 2 × 56 = 160: no gap follows the last.
    return count <= 0 ? 0 : buttonWidth + (count - 1) * buttonPitch;
}

void ToolGroupView::layoutButtons()
{
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setGeometry(int(i) * buttonPitch, 0, buttonWidth, height());
}

void ToolGroupView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}
