/*
 * Turns a press of Return into a click on the page's button. An event filter on the page starts
 * the key monitor on Show and stops it on Hide, and the monitor passes each key press to handle().
 * There a chain of tests lets the event go on by returning true; a press that passes them all
 * clicks the button and returns false.
 */
#include "kit/ReturnKeyMonitor.h"

#include "kit/EventMonitor.h"
#include "kit/FlatButton.h"
#include "kit/PresentationAnimators.h"
#include "runtime/Clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace {
double returnKeySeconds()
{
    return std::chrono::duration<double>(rt::monotonicNow().time_since_epoch()).count();
}
} // namespace

ReturnKeyMonitor::ReturnKeyMonitor(QWidget* page, FlatButton* button, double guardSeconds,
                                   CurrentPageTest isCurrentPage)
    : QObject(page), page_(page), button_(button), guard_(guardSeconds), isCurrentPage_(std::move(isCurrentPage))
{
    monitor_ = std::make_unique<EventMonitor>(EventMonitor::MonitorType::local, QSet<QEvent::Type>{QEvent::KeyPress},
                                              nullptr,
                                              [this](QWindow* window, QEvent* event) { return handle(window, event); });
    page->installEventFilter(this);
    // A page already on screen sends no Show event for the filter to catch, so the monitor starts
    // here.
    if (page->isVisible())
        monitor_->start();
}

// Defined here because destroying the unique_ptr needs the complete EventMonitor type, which the
// header only declares.
ReturnKeyMonitor::~ReturnKeyMonitor() = default;

bool ReturnKeyMonitor::isWindowContent(const QWidget* page)
{
    return page && page->window() != page && page->parentWidget() == page->window();
}

bool ReturnKeyMonitor::isRunning() const
{
    return monitor_->isRunning();
}

bool ReturnKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == page_) {
        if (event->type() == QEvent::Show)
            monitor_->start();
        else if (event->type() == QEvent::Hide)
            monitor_->stop();
    }
    return QObject::eventFilter(watched, event);
}

bool ReturnKeyMonitor::handle(QWindow* window, QEvent* event)
{
    // The cast relies on the monitor being set up for KeyPress events alone.
    if (!page_ || !button_ || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Return)
        return true;
    const double now = returnKeySeconds();
    // With a guard of 2 s and a click at 10.0, a Return at 12.0 is still passed on, while one at
    // 12.1 clicks. Before the first click `interval` is empty and no wait applies.
    if (!button_->isEnabled() || (interval && now - *interval <= guard_))
        return true;
    // A Return typed in another window of the application is not ours.
    QWidget* top = page_->window();
    if (!top->windowHandle() || window != top->windowHandle() || QApplication::activeWindow() != top)
        return true;
    if (isCurrentPage_) {
        if (!isCurrentPage_(page_))
            return true;
    } else {
        const auto pages =
            page_->parentWidget() ? Presentation::presentedPages(page_->parentWidget()) : QList<QWidget*>();
        if (pages.isEmpty() || pages.last() != page_)
            return true;
    }
    button_->click();
    interval = now;
    if (button_ && button_->isOn()) {
        button_->setOn(false);
        button_->applyStateColors(true);
    }
    return false;
}
