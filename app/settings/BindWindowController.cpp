/*
 * Builds a modal dialog around one content page and keeps its coordinator's page pointers in step
 * with it. The constructor prepares an empty layout and subscribes to the notifications that close
 * the window; setContentViewController then supplies the page, and runModal sizes, centres and
 * runs the dialog. Pages find their way back to the window through of().
 */
#include "settings/BindWindowController.h"

#include "settings/BindWindowCoordinate.h"
#include "settings/ModalSession.h"
#include "settings/SettingsLooks.h"

#include "kit/ViewGeometry.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

BindWindowController::BindWindowController(std::shared_ptr<BindWindowCoordinate> coordinate, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , coordinate(std::move(coordinate))
{
    setObjectName(QStringLiteral("BindWindowController"));
    // Closing the dialog also deletes it, so it must be created on the heap and pointers kept
    // elsewhere must be guarded.
    setAttribute(Qt::WA_DeleteOnClose);
    settings_look::setFill(this, Qt::white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<BindWindowController> weak(this);
    for (const QString& name : {kJoinRoomSuccessNotify, k_Logout_Notify_Name})
        rt::NotificationCenter::defaultCenter().observe(name, this, [weak](const rt::Notification&) {
            if (weak)
                weak->close();
        });
}

BindWindowController::~BindWindowController() = default;

void BindWindowController::setContentViewController(QWidget* page)
{
    replaceContent(this, content_, page);
    if (coordinate) {
        // Both pointers start at the first page; pages presented later move viewController alone.
        coordinate->rootViewController = page;
        coordinate->viewController = page;
    }
}

void BindWindowController::runModal()
{
    // Without a coordinator or its services the window falls back to 375 x 667.
    const QSize size = coordinate && coordinate->services ? coordinate->services->screenSize : QSize(375, 667);
    QScreen* screen = QGuiApplication::primaryScreen();
    resize(size);
    setMinimumSize(size);
    if (screen) {
        const QRect visible = screen->availableGeometry();
        // On an available area 1440 wide starting at x = 0, a 375-wide window lands at x = 532.
        move(visible.x() + (visible.width() - size.width()) / 2, visible.y() + (visible.height() - size.height()) / 2);
    }
    ModalSession::run(this);
}

BindWindowController* BindWindowController::of(QWidget* page)
{
    return page ? qobject_cast<BindWindowController*>(page->window()) : nullptr;
}
