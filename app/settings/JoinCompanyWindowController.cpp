/*
 * Holds a top-level window whose content is swapped for a newly built join page on request, and
 * closes it when either of two notifications arrives. showNewPage builds the page and hands it to
 * setContent, which gives it to replaceContent together with content_. The static of() goes the
 * other way, from a page back to its window.
 */
#include "settings/JoinCompanyWindowController.h"

#include "settings/JoinCompanyController.h"
#include "settings/ModalSession.h"
#include "settings/SettingsLooks.h"

#include "kit/ViewGeometry.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"

#include <QVBoxLayout>

JoinCompanyWindowController::JoinCompanyWindowController(std::shared_ptr<ZuvanorAPIProtocol> provider,
                                                         SettingsServicesPtr services, QWidget* parent)
    : JoinCompanyWindowHost(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowCloseButtonHint)
    , provider_(std::move(provider))
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("JoinCompanyWindowController"));
    settings_look::setFill(this, Qt::white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<JoinCompanyWindowController> weak(this);
    for (const QString& name : {kJoinRoomSuccessNotify, k_Logout_Notify_Name})
        rt::NotificationCenter::defaultCenter().observe(name, this, [weak](const rt::Notification&) {
            if (!weak)
                return;
            // The modal session ends before this window closes; stop() does nothing when no
            // session runs.
            ModalSession::stop();
            weak->close();
        });
}

JoinCompanyWindowController::~JoinCompanyWindowController() = default;

void JoinCompanyWindowController::showNewPage()
{
    setContent(new JoinCompanyController(provider_, services_));
}

void JoinCompanyWindowController::setContent(QWidget* page)
{
    replaceContent(this, content_, page);
}

JoinCompanyWindowController* JoinCompanyWindowController::of(const QWidget* page)
{
    if (!page)
        return nullptr;
    auto* window = qobject_cast<JoinCompanyWindowController*>(page->window());
    // Only the current content itself counts: a replaced page, or a widget nested inside the page,
    // gives null.
    return window && window->content() == page ? window : nullptr;
}
