/*
 * Provides plain windows and pages that show a name as text, and the helper that places a home
 * window on screen. A shell holds one page at a time: setContent() retires the old page before it
 * takes over the new one. presentHomeWindowCentred() works on any widget and needs none of these
 * classes.
 */
#include "home/HomeStandIns.h"

#include "runtime/Clock.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace home_stub {

HomeWindowShell::HomeWindowShell(const QString& className, QWidget* parent)
    : QWidget(parent, Qt::Window), layout_(new QVBoxLayout(this))
{
    setObjectName(className);
    setAttribute(Qt::WA_StyledBackground);
    // Qt style sheets write the :: of a namespaced class as two hyphens.
    setStyleSheet(QStringLiteral("home_stub--HomeWindowShell { background: white; }"));
    layout_->setContentsMargins(0, 0, 0, 0);
}

void HomeWindowShell::setContent(QWidget* page)
{
    // Setting the same page again must stop here, or the code below would delete the page it is
    // about to show.
    if (content_ == page)
        return;
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        // deleteLater() lets a page be replaced from one of its own signal handlers.
        content_->deleteLater();
    }
    content_ = page;
    if (page) {
        page->setParent(this);
        layout_->addWidget(page);
        page->show();
    }
}

StubPage::StubPage(const QString& className, QWidget* parent) : QWidget(parent)
{
    setObjectName(className);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(className, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

StubSetupWindow::StubSetupWindow() : SetupWindowHost(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("SetupWindowController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StubPage(QStringLiteral("SetupWindowController"), this));
}

} // namespace home_stub

bool presentHomeWindowCentred(QWidget* window, const QSize& contentSize, const QPoint& offset, bool fixMinimum)
{
    if (!window)
        return false;
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect visible = screen->availableGeometry();
    const QSize frame = contentSize;
    // On a 1920 x 1040 area at (0, 0), a 375 x 667 window with offset (0, 50) gets x = 772 and y =
    // 186 - 50 = 136.
    const int x = visible.x() + (visible.width() - frame.width()) / 2 + offset.x();
    // Up on screen is a smaller y here.
    const int y = visible.y() + (visible.height() - frame.height()) / 2 - offset.y();
    window->resize(frame);
    window->move(x, y);
    if (fixMinimum)
        window->setMinimumSize(frame);
    window->show();
    QPointer<QWidget> weak(window);
    // Raising waits 10 ms after show(); the weak pointer covers a window deleted in between.
    rt::after(rt::Millis(10), window, [weak] {
        if (!weak)
            return;
        weak->raise();
        weak->activateWindow();
    });
    return true;
}
