#include "meeting_controller/SharePorts.h"

ShareMenu::~ShareMenu() = default;
SharePicker::~SharePicker() = default;
DesktopService::~DesktopService() = default;
ToolBar::~ToolBar() = default;
