/*
 * Hosts one page widget at a time in a window that can be closed and shown again. A caller sets
 * winType and installs a page, then centreAndShow fixes the size, fits the page to it and brings
 * the window forward. closeEvent puts a signal on each side of accepting the event.
 */
#include "signin/LoginSetWindowController.h"

#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

LoginSetWindowController::LoginSetWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint)
{
    // Closing hides the window but does not destroy it, so the pointer sent with the close signals
    // stays usable.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [this](const rt::Notification&) { updateTitle(); });
}

LoginSetWindowController::~LoginSetWindowController() = default;

void LoginSetWindowController::updateTitle()
{
    // winType is a plain field: after changing it, call updateTitle, or the old title stays until
    // the next language change.
    setWindowTitle(l10n::text(winType == SetWindowType::about ? QStringLiteral("about")
                                                              : QStringLiteral("login_setting")));
}

void LoginSetWindowController::setContentViewController(QWidget* page)
{
    // Without this return, setting the current page again would hide it and schedule it for
    // deletion.
    if (content_ == page)
        return;
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = page;
    if (page) {
        page->setParent(this);
        page->setGeometry(rect());
        page->show();
    }
}

void LoginSetWindowController::centreAndShow(const QSize& contentSize)
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    // A fixed size: window managers then offer no maximising either.
    setFixedSize(contentSize);
    if (content_)
        content_->setGeometry(QRect(QPoint(0, 0), contentSize));
    // On a 1440-wide area starting at x = 0, a 400-wide window lands at 520. Adding visible.x()
    // keeps this right on a second screen.
    move(visible.x() + (visible.width() - contentSize.width()) / 2,
         visible.y() + (visible.height() - contentSize.height()) / 2);
    show();
    QPointer<LoginSetWindowController> self(this);
    rt::after(rt::Millis(10), this, [self] {
        if (!self)
            return;
        self->raise();
        self->activateWindow();
    });
}

void LoginSetWindowController::closeEvent(QCloseEvent* event)
{
    emit windowShouldClose(this);
    event->accept();
    emit windowWillClose(this);
}
