/*
 * Builds the update panel and the frameless window that carries it. UpdateController lays out the
 * labels and buttons and turns clicks into calls of two replaceable functions, openUrl and quit.
 * Both buttons end in exitApplication(); the update button first tries the download address.
 * UpdateWindowController wraps the panel at a fixed size, centres it on the screen and, having no
 * title bar, moves itself with the mouse.
 */
#include "shell/UpdateController.h"

#include "core/UserDefaults.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

void styleUpdateButton(FlatButton* button, const QString& titleKey)
{
    // The panel opens in its final look, without fading in.
    button->setOnAnimationDuration(0);
    button->setOffAnimationDuration(0);
    button->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    button->setTextColor(Qt::black);
    button->setActiveTextColor(Qt::black);
    button->setButtonColor(Qt::white);
    button->setActiveButtonColor(Qt::white);
    button->setCornerRadius_cus(2);
    button->setBorderWidth_cus(1);
    button->setBorderColor_cus(QColor(0x9C, 0x9C, 0x9C));
    button->setActiveBorderColor(QColor(0x9C, 0x9C, 0x9C));
    // The title goes in before the size is taken, as the width below comes from sizeHint(). A hint
    // of 100 gives 124 and so the minimum of 140; a hint of 150 gives 174.
    button->setTitle(l10n::text(titleKey));
    // 140 wide, wider where the title needs it ("Quit ZuvanorTouch").
    button->setFixedSize(std::max(140, button->sizeHint().width() + 24), 36);
}

QLabel* updatePanelLabel(const QString& text, qreal pixels, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // A version text that happens to contain markup is shown as it is, not rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), pixels));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

} // namespace

UpdateController::UpdateController(const QString& verInfo, QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    lblTitle_ = updatePanelLabel(l10n::text(QStringLiteral("ver_new")), 18, this);
    lblVersion_ = updatePanelLabel(l10n::text(QStringLiteral("ver_client")) + QStringLiteral(" : ") + verInfo, 14,
                                   this);
    btnUpdate_ = new FlatButton(this);
    styleUpdateButton(btnUpdate_, QStringLiteral("ver_update"));
    btnExit_ = new FlatButton(this);
    styleUpdateButton(btnExit_, QStringLiteral("close_zuvanor"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnUpdate_);
    buttons->addSpacing(24);
    buttons->addWidget(btnExit_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 28, 24, 28);
    layout->addWidget(lblTitle_);
    layout->addSpacing(8);
    layout->addWidget(lblVersion_);
    layout->addStretch();
    layout->addLayout(buttons);

    // The click handlers read these members at click time, so a replacement set after construction
    // takes effect.
    openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    quit = [] { QCoreApplication::quit(); };
    QPointer<UpdateController> self(this);
    connect(btnUpdate_, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->updateApplication();
    });
    connect(btnExit_, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->exitApplication();
    });
}

QUrl UpdateController::downloadUrl()
{
    // The default address applies only when the setting is absent. Strict parsing leaves a
    // malformed setting as an invalid QUrl instead of correcting it, and updateApplication() then
    // opens nothing.
    const QString text = UserDefaults::string(QString::fromLatin1(downloadUrlSetting))
                             .value_or(QString::fromLatin1(defaultDownloadUrl));
    return QUrl(text, QUrl::StrictMode);
}

void UpdateController::updateApplication()
{
    const QUrl url = downloadUrl();
    // An invalid address or an empty openUrl skips only this step, and the result of openUrl is
    // not looked at: exitApplication() runs in each case.
    if (url.isValid() && openUrl)
        openUrl(url);
    exitApplication();
}

void UpdateController::exitApplication()
{
    // Posted before quit() is called, so the notification goes out before the event loop is asked
    // to end.
    rt::NotificationCenter::defaultCenter().post(k_App_Terminal_Notify_Name);
    if (quit)
        quit();
}

UpdateWindowController::UpdateWindowController(const QString& verInfo)
    : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowModality(Qt::ApplicationModal);
    // Qt must not delete the window on close; its lifetime stays with whoever created it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral(" "));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    controller_ = new UpdateController(verInfo, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller_);
    setFixedSize(UpdateController::panelWidth, UpdateController::panelHeight);
}

bool UpdateWindowController::showPanel()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    // The available area may start away from 0,0, for example below a desktop panel, so its origin
    // is added. An area at 0,40 of 1920 x 1040 puts the window at x = 1440 / 2 = 720 and y = 40 +
    // 820 / 2 = 450.
    const QRect visible = screen->availableGeometry();
    move(visible.x() + (visible.width() - UpdateController::panelWidth) / 2,
         visible.y() + (visible.height() - UpdateController::panelHeight) / 2);
    show();
    raise();
    activateWindow();
    return true;
}

void UpdateWindowController::closeEvent(QCloseEvent* event)
{
    // Only the buttons end it, by ending the application.
    event->ignore();
}

void UpdateWindowController::mousePressEvent(QMouseEvent* event)
{
    // Keeps where inside the window the press landed. With the window at 480,280 and a press at
    // 500,300 the offset is 20,20; moving the pointer to 510,305 then puts the window at 490,285.
    // Presses on the panel and its labels arrive here because plain widgets pass unhandled mouse
    // events to their parent.
    if (event->button() == Qt::LeftButton)
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void UpdateWindowController::mouseMoveEvent(QMouseEvent* event)
{
    // Move events carry the held buttons in buttons(); button() is always NoButton for them.
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}
