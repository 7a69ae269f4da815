#include "kit/Window.h"

#include "kit/RoundedRectangleView.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// The shadow is a one-pixel ring of the shadow colour round the content. A
// blurred graphics effect would hide the content's own effects (the menu
// scroller's fading) and turns black where no compositor blends it.
constexpr qreal kWindowShadowWidth = 1;
} // namespace

Window::Window(std::shared_ptr<Configuration> configuration, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , configuration_(std::move(configuration))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(false);
    resize(0, 0);
}

void Window::setContentView(QWidget* view)
{
    if (!view || view == childContentView_)
        return;
    if (!backgroundView_) {
        backgroundView_ = new RoundedRectangleView(view->rect(), configuration_, this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(backgroundView_);
        auto* inner = new QVBoxLayout(backgroundView_);
        const QMarginsF insets = configuration_->contentEdgeInsets();
        inner->setContentsMargins(qRound(insets.left()), qRound(insets.top()), qRound(insets.right()),
                                  qRound(insets.bottom()));
        inner->setSpacing(0);
    }
    if (childContentView_) {
        childContentView_->removeEventFilter(this);
        backgroundView_->layout()->removeWidget(childContentView_);
        childContentView_->setParent(nullptr);
    }
    childContentView_ = view;
    // The view paints the rounded fill under its own children.
    view->installEventFilter(this);
    view->setAutoFillBackground(false);
    backgroundView_->layout()->addWidget(view);
    view->show();
    updateMask();
}

QRegion Window::shapeRegion() const
{
    if (!childContentView_ || !backgroundView_)
        return QRegion();
    const qreal grow = configuration_->hasShadow() ? kWindowShadowWidth : 0;
    const QRectF frame =
        QRectF(childContentView_->mapTo(this, QPoint(0, 0)), QSizeF(childContentView_->size()))
            .adjusted(-grow, -grow, grow, grow);
    const qreal radius = configuration_->cornerRadius() + grow;
    QPainterPath path;
    path.addRoundedRect(frame, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

void Window::updateMask()
{
    const QRegion region = shapeRegion();
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
}

void Window::paintEvent(QPaintEvent*)
{
    if (!configuration_->hasShadow() || !childContentView_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(childContentView_->mapTo(this, QPoint(0, 0)), QSizeF(childContentView_->size()))
                             .adjusted(-kWindowShadowWidth, -kWindowShadowWidth, kWindowShadowWidth,
                                       kWindowShadowWidth);
    const qreal radius = configuration_->cornerRadius() + kWindowShadowWidth;
    QPainterPath ring;
    ring.addRoundedRect(frame, radius, radius);
    painter.fillPath(ring, configuration_->shadowColor());
}

bool Window::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == childContentView_
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show))
        updateMask();
    if (event->type() == QEvent::Paint && watched == childContentView_) {
        QPainter painter(childContentView_);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = configuration_->cornerRadius();
        QPainterPath path;
        path.addRoundedRect(QRectF(childContentView_->rect()), radius, radius);
        painter.fillPath(path, configuration_->backgroundColor());
    }
    return QWidget::eventFilter(watched, event);
}

MainWindowController::MainWindowController(QWidget* window, QObject* parent) : QObject(parent), window_(window)
{
}

void MainWindowController::windowDidLoad()
{
    if (window_) {
        window_->setWindowTitle(l10n::text(QStringLiteral("about_name")));
        // Without CustomizeWindowHint the window system keeps its default
        // buttons, maximise included.
        const bool visible = window_->isVisible();
        window_->setWindowFlags((window_->windowFlags() & ~Qt::WindowMaximizeButtonHint) | Qt::CustomizeWindowHint
                                | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                                | Qt::WindowCloseButtonHint);
        if (visible)
            window_->show();
        QPalette palette = window_->palette();
        palette.setColor(QPalette::Window, Qt::white);
        window_->setPalette(palette);
        window_->setAutoFillBackground(true);
    }
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [this](const rt::Notification&) {
                                                        if (window_)
                                                            window_->setWindowTitle(
                                                                l10n::text(QStringLiteral("about_name")));
                                                    });
}
