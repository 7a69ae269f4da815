/*
 * Gives the three abstract interfaces their virtual destructors, each defined once.
 */
#include "meeting_controller/SharePorts.h"

ShareMenu::~ShareMenu() = default;
SharePicker::~SharePicker() = default;
ToolBar::~ToolBar() = default;
