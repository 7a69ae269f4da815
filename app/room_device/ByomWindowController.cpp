/*
 * Sets up the window once and then swaps pages in and out of its single layout. The window deletes
 * the page it replaces, but holds it through a QPointer, so a page deleted elsewhere reads as
 * null.
 */
#include "room_device/ByomWindowController.h"

#include "room_device/ByomController.h"

#include "kit/base/NotificationNames.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"

#include <QVBoxLayout>

ByomWindowController::ByomWindowController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ByomWindowController"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setupWindow();
}

ByomWindowController::~ByomWindowController() = default;

void ByomWindowController::setupWindow()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setWindowTitle(QStringLiteral("BYOM"));
    // setupWindow() is public and may run again; without this check a second run would add a
    // second logout observer.
    if (didBindCloseNotifications)
        return;
    didBindCloseNotifications = true;
    QPointer<ByomWindowController> weak(this);
    rt::NotificationCenter::defaultCenter().observe(k_Logout_Notify_Name, this, [weak](const auto&) {
        rt::onMain([weak] {
            if (weak)
                weak->close();
        });
    });
}

void ByomWindowController::setContentViewController(ByomController* page)
{
    // Passing the current page again must not delete it. Null does delete the former page.
    if (content_ && content_ != page) {
        layout_->removeWidget(content_);
        delete content_.data();
    }
    content_ = page;
    if (!page)
        return;
    page->setParent(this);
    layout_->addWidget(page);
    // Loaded before it is shown, so the views exist when the show event arrives.
    page->loadViewIfNeeded();
    page->show();
}

ByomController* ByomWindowController::contentViewController() const
{
    return content_;
}
