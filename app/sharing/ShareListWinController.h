#pragma once

// The share picker's window: "share_choose", white, no minimise or zoom
// button, left out of screen capture. Each present() gives it a new picker
// (ShareListController) as its content; hiding the window stops the picker.

#include "sharing/ShareListController.h"

#include <QPointer>
#include <QWidget>

class ShareListWinController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 620;

    explicit ShareListWinController(ShareListController::Services services, QWidget* parent = nullptr);
    ~ShareListWinController() override;

    // A new picker with the source shared now (none: the first screen), the
    // start action and the two options; sized 900 × 620 (also its least
    // size) in the middle of its screen's free area, smaller where that is.
    // Not shown.
    void present(ShareWindowViewModelPtr selVM, ShareListController::StartCallback startCallback, bool isFluency,
                 bool isShareVoice, bool isFromOfflineShare = false);
    ShareListController* controller() const { return controller_; }
    // The two check boxes of the picker shown.
    void setChecks(bool isFluency, bool isShareVoice);
    void refreshTitle();
    // Its frame in the middle of a free area `area`: 900 × 620, or as much
    // of it as the area holds.
    static QRect frameIn(const QRect& area);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void centreOnScreen();

    ShareListController::Services services_;
    QPointer<ShareListController> controller_;
};
