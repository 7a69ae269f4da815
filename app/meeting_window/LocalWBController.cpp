/*
 * Builds a grey form and passes the typed role, owner number and session to btnClickCallback when
 * the button is clicked.
 */
#include "meeting_window/LocalWBController.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

LocalWBController::LocalWBController(QWidget* parent)
    : QWidget(parent),
      txtRole(new QLineEdit(this)),
      hostNumber(new QLineEdit(this)),
      sessionid(new QLineEdit(this)),
      curSid(new QLineEdit(this)),
      btnOpen(new QPushButton(QStringLiteral("Open whiteboard"), this))
{
    // Without this a plain child widget does not paint the palette's Window colour.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::gray);
    setPalette(pal);
    curSid->setReadOnly(true);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Current session"), curSid);
    form->addRow(QStringLiteral("Session"), sessionid);
    form->addRow(QStringLiteral("Role"), txtRole);
    form->addRow(QStringLiteral("Owner number"), hostNumber);
    form->addRow(btnOpen);
    connect(btnOpen, &QPushButton::clicked, this, [this] { openWB(); });
}

void LocalWBController::openWB()
{
    // Calling an empty std::function throws, so a click before the callback is set does nothing.
    if (btnClickCallback)
        btnClickCallback(txtRole->text(), hostNumber->text(), sessionid->text());
}
