/*
 * Keeps one picker at a time inside a white top-level window, and sizes and places that window on
 * its screen. present() tears down an earlier picker, hands the new one its inputs, and then lets
 * it load, sets its two boxes and centres the window. controller_ is empty until the first
 * present(), so setChecks() and hideEvent() test it first.
 */
#include "sharing/ShareListWinController.h"

#include "kit/ViewGeometry.h"
#include "l10n/Localizer.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

ShareListWinController::ShareListWinController(ShareListController::Services services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      services_(std::move(services))
{
    setObjectName(QStringLiteral("ShareListWinController"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    refreshTitle();
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [this] { refreshTitle(); });
}

ShareListWinController::~ShareListWinController() = default;

void ShareListWinController::refreshTitle() { setWindowTitle(l10n::text(QStringLiteral("share_choose"))); }

void ShareListWinController::present(ShareWindowViewModelPtr selVM, ShareListController::StartCallback startCallback,
                                     bool isFluency, bool isShareVoice, bool isFromOfflineShare)
{
    // Stopped, then deleted at once rather than later, so the old picker is out of the layout
    // before the new one joins it.
    if (controller_) {
        controller_->viewWillDisappear();
        delete controller_.data();
    }
    auto* controller = new ShareListController(services_, this);
    controller->selVM = std::move(selVM);
    controller->startCallback = std::move(startCallback);
    controller->isFromOfflineShare = isFromOfflineShare;
    layout()->addWidget(controller);
    controller_ = controller;
    controller->viewDidLoad();
    setChecks(isFluency, isShareVoice);
    centreOnScreen();
}

void ShareListWinController::setChecks(bool isFluency, bool isShareVoice)
{
    if (!controller_)
        return;
    controller_->ckbFluency->setChecked(isFluency);
    controller_->ckbShareVoice->setChecked(isShareVoice);
}

// A 1920 × 1040 area at 0,0 gives 900 × 620 at 510,210. For QRect() the size stays whole but the
// position, -450,-310, means nothing, so centreOnScreen() moves the window only when it has a
// screen.
QRect ShareListWinController::frameIn(const QRect& area)
{
    const QSize size = area.isEmpty() ? QSize(kWidth, kHeight) : QSize(kWidth, kHeight).boundedTo(area.size());
    return QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

void ShareListWinController::centreOnScreen()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Its decoration too lies on the screen (as the active window's, while
    // it has none yet).
    const QMargins decoration = windowFrameMargins(this, QApplication::activeWindow());
    const QRect frame = frameIn(screen ? screen->availableGeometry().marginsRemoved(decoration) : QRect());
    // The least size goes first, since resize() cannot go below it: a minimum left from a larger
    // screen would keep the window too large on a smaller one.
    setMinimumSize(frame.size());
    resize(frame.size());
    if (screen)
        move(frame.topLeft());
}

void ShareListWinController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (controller_)
        controller_->viewWillDisappear();
}
