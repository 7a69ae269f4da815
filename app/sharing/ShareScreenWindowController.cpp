/*
 * Hosts one page at a time in a top-level window and tells it when the window closes. Two
 * notifications, observed from construction on, lead to close() on the main thread; closeEvent
 * then emits windowWillClose, which setContent has connected to the page if it is a
 * ShareScreenController. Whether the user may close or minimise is kept in two flags that
 * setUserClosable alone turns into window flags.
 */
#include "sharing/ShareScreenWindowController.h"

#include "sharing/ShareScreenController.h"

#include "core/Tools.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWindow>

ShareScreenWindowController::ShareScreenWindowController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ShareScreenWindowController"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setWindowTitle(l10n::text(QStringLiteral("share_screen1")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The close may run after the window is gone; the QPointer is null by then and the close is
    // skipped.
    QPointer<ShareScreenWindowController> weak(this);
    auto closeWindow = [weak](const auto&) {
        Tools::runOnMain([weak] {
            if (weak)
                weak->close();
        });
    };
    auto& center = rt::NotificationCenter::defaultCenter();
    center.observe(kJoinRoomSuccessNotify, this, closeWindow);
    center.observe(k_Logout_Notify_Name, this, closeWindow);
}

ShareScreenWindowController::~ShareScreenWindowController() = default;

void ShareScreenWindowController::setContent(QWidget* page)
{
    if (content_ == page)
        return;
    if (content_) {
        // deleteLater keeps the former page alive until the event loop runs, so without this a
        // close in between would still call its windowWillClose.
        disconnect(this, nullptr, content_, nullptr);
        // The former page leaves at once, not only when it is deleted.
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = page;
    if (page) {
        page->setParent(this);
        layout()->addWidget(page);
        page->show();
        if (auto* share = qobject_cast<ShareScreenController*>(page))
            connect(this, &ShareScreenWindowController::windowWillClose, share,
                    &ShareScreenController::windowWillClose);
    }
}

void ShareScreenWindowController::setUserClosable(bool closable)
{
    userClosable_ = closable;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowCloseButtonHint, closable);
    // With minimizable_ true, refusing the close removes both buttons and allowing it again
    // restores both.
    flags.setFlag(Qt::WindowMinimizeButtonHint, closable && minimizable_);
    flags.setFlag(Qt::WindowMaximizeButtonHint, false);
    // A shown window takes new hints in place: QWidget::setWindowFlags would
    // hide it.
    if (QWindow* handle = windowHandle()) {
        handle->setFlags(flags);
        // Only stores the flags, so that windowFlags(), the starting point of the next change,
        // matches the native window.
        overrideWindowFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void ShareScreenWindowController::setMinimizable(bool minimizable)
{
    minimizable_ = minimizable;
    setUserClosable(userClosable_);
}

// A close() from code is not spontaneous, so the notifications close the window even while
// userClosable_ is false.
void ShareScreenWindowController::closeEvent(QCloseEvent* event)
{
    // The window manager's close while the page refuses it.
    if (event->spontaneous() && !userClosable_) {
        event->ignore();
        return;
    }
    emit windowWillClose();
    QWidget::closeEvent(event);
}
