#include "kit/Window.h"

#include "kit/RoundedRectangleView.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>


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
    if (configuration_->hasShadow()) {
        auto* shadow = new QGraphicsDropShadowEffect(view);
        shadow->setColor(configuration_->shadowColor());
        shadow->setOffset(0, 0);
        shadow->setBlurRadius(2);
        view->setGraphicsEffect(shadow);
    }
    backgroundView_->layout()->addWidget(view);
    view->show();
}

bool Window::eventFilter(QObject* watched, QEvent* event)
{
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
        window_->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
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
