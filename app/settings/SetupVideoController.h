#pragma once

// The Video page of the settings window: the cameras in a popup menu, a live
// preview of the chosen one, and the mirror switch that meetings and direct
// calls follow. The chosen camera only drives this preview; it is not kept.

#include "settings/CameraBackend.h"
#include "settings/SettingsServices.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class CameraPreviewView;
class FlatButton;
class Menu;
class QLabel;
class QPSwitch;

class SetupVideoController : public QWidget {
    Q_OBJECT
public:
    static constexpr int menuWidth = 250;
    static constexpr int menuRowHeight = 32;

    explicit SetupVideoController(SettingsServicesPtr services, QWidget* parent = nullptr);
    ~SetupVideoController() override;

    QLabel* lblTitle = nullptr;
    FlatButton* popDevice = nullptr;
    CameraPreviewView* renderV = nullptr;
    QLabel* imgNoDevice = nullptr;
    QLabel* lblMirrorTitle = nullptr;
    QLabel* lblMirrorSubTitle = nullptr;
    QPSwitch* swtMirror = nullptr;

    QList<CameraInfo> devices;
    std::optional<CameraInfo> captureDevice;
    bool isMirror = false;
    std::unique_ptr<Menu> captureMenu;

    // Camera discovery: run at load and on every change of the camera list.
    void reloadDevices();
    // Checks access, then previews `camera`.
    void startPreview(const CameraInfo& camera);
    void selectCamera(const CameraInfo& camera);
    // The switch's report: stores, announces, then mirrors a running preview.
    void mirrorChanged(bool on);
    void applyMirror(bool on);
    // Opens the camera menu under popDevice.
    void onPopUpWillShow();
    // The settings window leaves the page, and shows it again.
    void leavePage();
    void showPage();

protected:
    virtual void setupUI();
    virtual void bindEvent();
    virtual void setupText();

private:
    void showAccessAlert();
    void layoutControls();
    void resizeEvent(QResizeEvent* event) override;

    SettingsServicesPtr services_;
    std::shared_ptr<CameraBackend> cameras_;
    // The settings window shows another page: the camera stays off.
    bool previewLeft_ = false;
};
