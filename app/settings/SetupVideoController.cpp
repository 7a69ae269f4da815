/*
 * Keeps the popup menu, the chosen camera and the preview in step with a camera backend shared
 * through the services. A change of the camera list runs reloadDevices(), a pick from the menu
 * runs selectCamera(), and both start the camera through startPreview(); from then on frames reach
 * renderV by signal. captureDevice says which camera to preview and previewLeft_ whether the page
 * is out of sight, so leavePage() can stop the camera and showPage() can resume the same one.
 */
#include "settings/SetupVideoController.h"

#include "settings/CameraPreviewView.h"
#include "settings/SettingsLooks.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/MaskView.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "kit/Window.h"
#include "kit/QPSwitch.h"

#include <QLabel>
#include <QPointer>

namespace {

constexpr int kVideoLeft = 40;
constexpr int kVideoTop = 28;
constexpr QSize kPreviewSize{384, 216};
const QColor kPreviewBackground{0x18, 0x1B, 0x29};

} // namespace

// cameras_ is read from the member services_, because the parameter is already moved from; this
// needs services_ declared before cameras_. The widgets must exist before setupUI(), and isMirror
// must be loaded before reloadDevices(), which sets the switch from it. If a camera is present,
// that last call also starts the preview.
SetupVideoController::SetupVideoController(SettingsServicesPtr services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), cameras_(services_->cameras)
{
    setObjectName(QStringLiteral("SetupVideoController"));
    isMirror = Settings::mirrorEffect();
    lblTitle = new QLabel(this);
    popDevice = new FlatButton(this);
    popDevice->setObjectName(QStringLiteral("popDevice"));
    renderV = new CameraPreviewView(this);
    renderV->setObjectName(QStringLiteral("renderV"));
    imgNoDevice = new QLabel(renderV);
    lblMirrorTitle = new QLabel(this);
    lblMirrorSubTitle = new QLabel(this);
    swtMirror = new QPSwitch(22.0, this);
    swtMirror->setObjectName(QStringLiteral("swtMirror"));

    setupUI();
    bindEvent();
    setupText();
    reloadDevices();
}

SetupVideoController::~SetupVideoController()
{
    if (captureMenu && captureMenu->isOpen())
        captureMenu->dismiss(false, false);
    captureMenu.reset();
    // The backend is shared and may outlive the page, so destroying the page does not by itself
    // turn the camera off.
    if (cameras_)
        cameras_->stop();
}

void SetupVideoController::setupUI()
{
    settings_look::setFill(this, Qt::white);
    MaskView::insertAtBottom(this);
    lblTitle->setFont(settings_look::medium(16));
    settings_look::setTextColor(lblTitle, settings_look::title);
    lblMirrorTitle->setFont(settings_look::regular(14));
    settings_look::setTextColor(lblMirrorTitle, settings_look::title);
    lblMirrorSubTitle->setFont(settings_look::regular(12));
    settings_look::setTextColor(lblMirrorSubTitle, settings_look::subText);

    settings_look::stylePopUp(popDevice);

    renderV->setBackground(kPreviewBackground);
    imgNoDevice->setObjectName(QStringLiteral("imgNoDevice"));
    imgNoDevice->setPixmap(settings_look::image(QStringLiteral("no_camera"), QSize(72, 72)));
    imgNoDevice->setAlignment(Qt::AlignCenter);
    imgNoDevice->hide();
    layoutControls();
}

void SetupVideoController::bindEvent()
{
    QPointer<SetupVideoController> weak(this);
    swtMirror->callback = [weak](bool on) {
        if (weak)
            weak->mirrorChanged(on);
    };
    settings_look::onLanguageChange(this, [this] { setupText(); });
    connect(popDevice, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->onPopUpWillShow();
    });
    // Without a backend there is nothing to connect; reloadDevices() then works with an empty list
    // and shows the no-camera state.
    if (!cameras_)
        return;
    connect(cameras_.get(), &CameraBackend::videoInputsChanged, this, [weak] {
        if (weak)
            weak->reloadDevices();
    });
    // A frame delivered after the camera stopped or the page was left is dropped; it would
    // otherwise paint over the view that leavePage() cleared.
    connect(cameras_.get(), &CameraBackend::frameReady, this, [weak](const QImage& frame) {
        if (weak && weak->cameras_->isRunning() && !weak->previewLeft_)
            weak->renderV->setFrame(frame);
    });
    connect(cameras_.get(), &CameraBackend::failed, this, [weak](const QString& error) {
        if (!weak || weak->previewLeft_)
            return;
        logError(QStringLiteral("startPreview(_:) ") + error);
        weak->renderV->clearFrame();
    });
}

void SetupVideoController::setupText()
{
    lblTitle->setText(settings_look::text("setup_video"));
    lblMirrorTitle->setText(settings_look::text("mirror_title"));
    lblMirrorSubTitle->setText(settings_look::text("mirror_subTitle"));
    // With cameras present the button carries a camera's own description, so only the no-device
    // text is renewed on a language change.
    if (devices.isEmpty())
        popDevice->setTitle(settings_look::text("no_device_tips"));
    // The mirror title may have a new width now, and the switch is placed to the right of it.
    layoutControls();
}

void SetupVideoController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void SetupVideoController::layoutControls()
{
    lblTitle->setGeometry(kVideoLeft, kVideoTop, 400, 24);
    popDevice->setGeometry(kVideoLeft, kVideoTop + 36, menuWidth, 30);
    // QRect::bottom() is top + height - 1. The button runs from 64 to 93, so the preview starts at
    // 108 and ends at 323, and the mirror row starts at 341.
    const int previewTop = popDevice->geometry().bottom() + 15;
    renderV->setGeometry(kVideoLeft, previewTop, kPreviewSize.width(), kPreviewSize.height());
    // The label is a child of renderV, so it takes the view's local rect and not its geometry in
    // the page.
    imgNoDevice->setGeometry(renderV->rect());
    const int mirrorTop = renderV->geometry().bottom() + 18;
    lblMirrorTitle->adjustSize();
    lblMirrorTitle->setGeometry(kVideoLeft, mirrorTop, lblMirrorTitle->width(), 24);
    const QSize knob = swtMirror->sizeHint();
    // Centres the switch on the 24 px title row: one 20 px high sits 2 px below mirrorTop.
    swtMirror->setGeometry(lblMirrorTitle->geometry().right() + 16, mirrorTop + (24 - knob.height()) / 2,
                           knob.width(), knob.height());
    lblMirrorSubTitle->setGeometry(kVideoLeft, mirrorTop + 26, std::max(width() - kVideoLeft - 20, 100), 20);
}

void SetupVideoController::reloadDevices()
{
    devices = cameras_ ? cameras_->videoInputs() : QList<CameraInfo>();
    if (devices.isEmpty()) {
        popDevice->setEnabled(false);
        popDevice->setTitle(settings_look::text("no_device_tips"));
        imgNoDevice->show();
        swtMirror->setOn(isMirror);
        swtMirror->setEnable(false);
        // Forgetting the camera makes the next non-empty list choose its first entry and start it,
        // even if the same camera comes back.
        captureDevice.reset();
        if (cameras_ && cameras_->isRunning())
            cameras_->stop();
        renderV->clearFrame();
        return;
    }
    swtMirror->setOn(isMirror);
    swtMirror->setEnable(true);
    imgNoDevice->hide();
    popDevice->setEnabled(true);

    // The menu object is replaced below, so an open one is closed first.
    if (captureMenu && captureMenu->isOpen())
        captureMenu->dismiss(false, false);
    auto config = std::make_shared<CommonMenuConfig>();
    config->setContentWidth(menuWidth);
    config->setMenuItemHeight(menuRowHeight);
    std::vector<MenuItem> items;
    QPointer<SetupVideoController> weak(this);
    for (const CameraInfo& camera : devices)
        items.emplace_back(camera.description, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           nullptr, true, false, QString(), [weak, camera](const QUuid&) {
                               if (weak)
                                   weak->selectCamera(camera);
                           });
    captureMenu = std::make_unique<Menu>(std::nullopt, std::move(items), std::nullopt, config);

    // A chosen camera that is still listed keeps its preview running. With A chosen from A and B,
    // adding C only rebuilds the menu; removing A moves on to B.
    if (captureDevice && devices.contains(*captureDevice))
        return;
    captureDevice = devices.first();
    popDevice->setTitle(captureDevice->description);
    if (previewLeft_) {
        // Out of sight the camera stays off; showing the page starts it.
        if (cameras_->isRunning())
            cameras_->stop();
        return;
    }
    startPreview(*captureDevice);
}

// Does nothing without a backend, and shows the alert without starting when access is missing. The
// view is cleared before the start, so a failed start leaves it blank and not on the previous
// camera's last frame.
void SetupVideoController::startPreview(const CameraInfo& camera)
{
    if (!cameras_)
        return;
    if (!cameras_->hasAccess(camera)) {
        showAccessAlert();
        return;
    }
    renderV->clearFrame();
    if (const std::optional<QString> error = cameras_->start(camera)) {
        logError(QStringLiteral("startPreview(_:) ") + *error);
        return;
    }
    // mirrorChanged() skips the view while the camera is off, so the stored choice is applied
    // here.
    applyMirror(isMirror);
}

void SetupVideoController::selectCamera(const CameraInfo& camera)
{
    // Picking the camera already chosen must not restart its preview.
    if (captureDevice && *captureDevice == camera)
        return;
    captureDevice = camera;
    popDevice->setTitle(camera.description);
    startPreview(camera);
}

void SetupVideoController::mirrorChanged(bool on)
{
    Settings::setMirrorEffect(on);
    isMirror = on;
    if (cameras_ && cameras_->isRunning())
        applyMirror(on);
}

void SetupVideoController::applyMirror(bool on)
{
    renderV->setMirrored(on);
}

void SetupVideoController::onPopUpWillShow()
{
    // The menu of an earlier list survives when the last camera goes; the disabled button is what
    // keeps it from opening.
    if (!captureMenu || !popDevice->isEnabled())
        return;
    captureMenu->show(popDevice, nullptr, true, std::nullopt);
}

void SetupVideoController::leavePage()
{
    popDevice->clearFocus();
    // Set before stop(), so that a frame or failure reported during the stop is already ignored.
    // captureDevice stays, for showPage() to resume.
    previewLeft_ = true;
    if (captureMenu && captureMenu->isOpen())
        captureMenu->dismiss(false, false);
    if (cameras_)
        cameras_->stop();
    renderV->clearFrame();
}

// Also picks up a camera that reloadDevices() chose while the page was out of sight; with no
// camera chosen it starts nothing.
void SetupVideoController::showPage()
{
    previewLeft_ = false;
    if (captureDevice)
        startPreview(*captureDevice);
}

void SetupVideoController::showAccessAlert() { showDeviceAccessAlert(services_, "video_access_error"); }
