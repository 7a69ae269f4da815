/*
 * Provides the shell of a booking window, which holds one page at a time, lets it go again and
 * closes itself on two notifications, plus a small factory that passes on the join-company window
 * of the services.
 */
#include "home/HomeWindows.h"

#include "home/HomeServices.h"

#include "kit/ViewGeometry.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"

#include <QPointer>
#include <QVBoxLayout>

BookingWindow::BookingWindow(const QString& className, QWidget* parent)
    : QWidget(parent, Qt::Window), layout_(new QVBoxLayout(this))
{
    setObjectName(className);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("BookingWindow { background: white; }"));
    layout_->setContentsMargins(0, 0, 0, 0);
}

void BookingWindow::setContent(QWidget* page)
{
    replaceContent(this, content_, page);
}

// Clearing content_ ends the window's hold on the page, so a later setContent() finds no former
// page to replace. Returns null when there is none.
QWidget* BookingWindow::takeContent()
{
    QWidget* page = content_;
    if (!page)
        return nullptr;
    if (layout_)
        layout_->removeWidget(page);
    page->hide();
    content_ = nullptr;
    return page;
}

void BookingWindow::useBookingLooks()
{
    // Qt hides a visible window when its flags change, so this belongs before show().
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QPointer<BookingWindow> weak(this);
    for (const QString& name : {kJoinRoomSuccessNotify, k_Logout_Notify_Name})
        rt::NotificationCenter::defaultCenter().observe(name, this, [weak](const rt::Notification&) {
            if (weak)
                weak->close();
        });
}

std::unique_ptr<JoinCompanyWindowHost> makeJoinCompanyWindow(const HomeServices& services)
{
    // The hook is optional, so it is tested before the call.
    return services.makeJoinCompanyWindow ? services.makeJoinCompanyWindow(services.provider) : nullptr;
}
