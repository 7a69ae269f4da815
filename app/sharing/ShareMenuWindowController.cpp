/*
 * Hosts the share bar in a frameless tool window that takes no focus: the constructor prepares the
 * content, place() fixes size and position, and each resize passes the window's whole area on to
 * the content.
 */
#include "sharing/ShareMenuWindowController.h"

#include "kit/AboveFullScreen.h"

ShareMenuWindowController::ShareMenuWindowController(ShareMenuController::Services services, bool needsTimer)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      content_(new ShareMenuController(std::move(services), this))
{
    // Also over a focused full-screen window (the shared one).
    AboveFullScreen::setKept(this);
    setObjectName(QStringLiteral("ShareMenuWindowController"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("ZuvanorTouch share bar"));
    // Set before viewDidLoad(), so the flag already holds when the content sets itself up.
    content_->needsTimer = needsTimer;
    content_->viewDidLoad();
    resize(707, ShareMenuController::kHeight);
}

ShareMenuWindowController::~ShareMenuWindowController() = default;

void ShareMenuWindowController::place(const QRectF& screen, int width)
{
    const int height = ShareMenuController::kHeight;
    setFixedSize(width, height);
    // A 707 wide bar on a 1920 wide screen at x 0 starts at 606: int() cuts 606.5.
    move(int(screen.x() + (screen.width() - width) / 2), int(screen.y() + 82 - height));
}

void ShareMenuWindowController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    content_->setGeometry(rect());
}
