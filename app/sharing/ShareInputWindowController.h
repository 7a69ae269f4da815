#pragma once

// The share-by-number window: white, titled "share_screen1", with close and
// minimise buttons but no zoom; closed when a meeting is joined and at
// log-out. While its page says the user may not close it (the contact
// picker shows), the title bar's close is refused.

#include "sharing/ShareScreenWindowController.h"

class ShareInputWindowController : public ShareScreenWindowController {
    Q_OBJECT
public:
    explicit ShareInputWindowController(QWidget* parent = nullptr);
};
