#include "sharing/ShareMenuWindowController.h"


ShareMenuWindowController::ShareMenuWindowController(ShareMenuController::Services services, bool needsTimer)
    // Outside the window manager, which would stack a focused full-screen
    // window (the shared one) over it.
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint),
      content_(new ShareMenuController(std::move(services), this))
{
    setObjectName(QStringLiteral("ShareMenuWindowController"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("ZuvanorTouch share bar"));
    content_->needsTimer = needsTimer;
    content_->viewDidLoad();
    resize(707, ShareMenuController::kHeight);
}

ShareMenuWindowController::~ShareMenuWindowController() = default;

void ShareMenuWindowController::place(const QRectF& screen, int width)
{
    const int height = ShareMenuController::kHeight;
    setFixedSize(width, height);
    move(int(screen.x() + (screen.width() - width) / 2), int(screen.y() + 82 - height));
}

void ShareMenuWindowController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    content_->setGeometry(rect());
}
