/*
 * Lays out two labels on a common bottom edge; the owner fills in their text through the public
 * pointers.
 */
#include "home/HomeDateCellView.h"

#include "home/HomeLooks.h"

#include <QHBoxLayout>
#include <QLabel>

HomeDateCellView::HomeDateCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DateCellID"));
    setMouseTracking(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 6);
    layout->setSpacing(8);
    lblDay = new QLabel(this);
    lblDay->setObjectName(QStringLiteral("lblDay"));
    lblDay->setFont(home_look::medium(24));
    lblDay->setStyleSheet(QStringLiteral("color: #333333;"));
    lblDateInfo = new QLabel(this);
    lblDateInfo->setObjectName(QStringLiteral("lblDateInfo"));
    lblDateInfo->setFont(home_look::regular(12));
    lblDateInfo->setStyleSheet(QStringLiteral("color: #999999;"));
    // With the labels transparent to the mouse, pointer moves over the text reach the cell itself.
    for (QLabel* label : {lblDay, lblDateInfo})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(lblDay, 0, Qt::AlignBottom);
    // Stretch 1 gives this label the spare width, so the day keeps its own.
    layout->addWidget(lblDateInfo, 1, Qt::AlignBottom);
}
