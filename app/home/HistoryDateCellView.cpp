/*
 * Builds the header that opens a day in the history table; the owner fills the labels and the
 * check box and moves the inset for manage mode, and paintEvent lays the fill beneath them.
 */
#include "home/HistoryDateCellView.h"

#include "home/HomeLooks.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

HistoryDateCellView::HistoryDateCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HistoryDateCellViewID"));
    setMouseTracking(true);
    cbkCheck = new QCheckBox(this);
    cbkCheck->hide();
    lblDate = new QLabel(this);
    lblDate->setFont(home_look::medium(13));
    lblDate->setStyleSheet(QStringLiteral("color: #333333;"));
    lblYear = new QLabel(this);
    lblYear->setFont(home_look::regular(12));
    lblYear->setStyleSheet(QStringLiteral("color: #999999;"));
    for (QLabel* l : {lblDate, lblYear})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    row->addWidget(cbkCheck);
    row->addWidget(lblDate, 1);
    row->addWidget(lblYear);
}

void HistoryDateCellView::setLeftPadding(int padding)
{
    leftPadding_ = padding;
    QMargins m = layout()->contentsMargins();
    // A padding of 50 gives 50 - 34 = 16, so the check box starts where the date stood at padding
    // 16.
    m.setLeft(padding > 16 ? padding - 34 : padding);
    layout()->setContentsMargins(m);
}

void HistoryDateCellView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Fills only the area being repainted.
    painter.fillRect(event->rect(), QColor(0xF6, 0xF8, 0xFB));
}
