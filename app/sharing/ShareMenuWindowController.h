#pragma once

// The share control bar's window: frameless, without a background of its
// own (only the bar's strip or row is drawn), above other windows, never
// focused and left out of screen capture. The owner sizes it with the bar
// width of its layout and places it.

#include "sharing/ShareMenuController.h"

#include <QWidget>

class ShareMenuWindowController : public QWidget {
    Q_OBJECT
public:
    // `needsTimer`: the bar runs its own share clock from now on.
    explicit ShareMenuWindowController(ShareMenuController::Services services, bool needsTimer = false);
    ~ShareMenuWindowController() override;

    ShareMenuController* contentViewController() const { return content_; }
    // Horizontally centred on `screen` with the lower edge 82 below its top,
    // `width` wide.
    void place(const QRectF& screen, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ShareMenuController* content_;
};
