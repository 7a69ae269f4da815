/*
 * Gives the base share window its object name and allows minimising.
 */
#include "sharing/ShareInputWindowController.h"

ShareInputWindowController::ShareInputWindowController(QWidget* parent) : ShareScreenWindowController(parent)
{
    setObjectName(QStringLiteral("ShareInputWindowController"));
    setMinimizable(true);
}
