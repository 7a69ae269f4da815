#pragma once

// The room-device page: a switch starts and stops the search for meeting-room
// devices, the devices found are rows, and a row's Connect button connects to
// that device and starts the call once the link is up. The page holds no
// session logic: it drives the shared room-device model, and every time it
// disappears it stops the whole session. GUI thread only.

#include "room_device/BYOMDiscoveredDevice.h"
#include "runtime/Disposable.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class ByomDeviceCell;
class HostAppModel;
class QLabel;
class QListWidget;
class QPSwitch;

class ByomController : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 40;
    static const QString searchingStatus; // "正在搜索局域网 BYOM 设备"

    explicit ByomController(QWidget* parent = nullptr);
    ~ByomController() override;

    QLabel* lblStartTitle = nullptr;
    QPSwitch* swtStart = nullptr;
    QLabel* lblDeviceTitle = nullptr;
    QListWidget* deviceTable = nullptr;
    QLabel* imgSeaching = nullptr;
    QLabel* lblSearching = nullptr;
    QLabel* imgEmpty = nullptr;
    QLabel* lblEmpty = nullptr;
    // Why the room device's picture is not offered as a camera: shown while
    // the camera program waits for a loopback camera device.
    QLabel* lblCameraNotice = nullptr;
    // Which of the room's camera and microphone is unavailable: shown while
    // a helper program of theirs has ended and is not back.
    QLabel* lblMediaNotice = nullptr;
    // The rows: the model's last published list.
    QList<BYOMDiscoveredDevice> devices;
    // Set by the opener before the page loads; without it the page only
    // shows and hides its views.
    std::shared_ptr<HostAppModel> byomHostModel;
    // The virtual microphone and speaker, there while the switch is on and
    // no connected device is away (VirtualAudioDriverInstaller::installIfNeeded
    // and removeDevices in the application): a meeting or call that used them
    // moves to the default devices when they go.
    std::function<void()> installVirtualAudioDriver;
    std::function<void()> removeVirtualAudioDevices;
    // Where a call that failed is told; none: the page's log only.
    AlertPresenter* alerts = nullptr;
    // Called after each disappearance, once the session is stopped.
    std::function<void()> didDisappear;

    // setupUI(), bindEvent(), refreshTexts(), the first time only.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return loaded_; }

    virtual void setupUI();
    virtual void bindEvent();
    // Microphone output, call, link and discovery stop; the device list is
    // emptied; a call waiting for the link is not started; the virtual
    // microphone and speaker go.
    virtual void stopByomSession();
    virtual void refreshTexts();

    void viewDidAppear();
    void viewDidDisappear();

    // Rebuilds every row from `devices` and the model's connection state.
    void reloadTable();
    ByomDeviceCell* cellAt(int row) const;
    // The device of a row's Connect: select it, connect, and start the
    // call when the link to it reports connected.
    void connectDevice(const BYOMDiscoveredDevice& device);
    bool hasPendingCallStart() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void switchChanged(bool on);
    void devicesChanged(const QList<BYOMDiscoveredDevice>& list);
    void setStateViewsHidden();
    void refreshMediaNotice();
    void callFailed();
    void deviceAwayChanged(bool away);

    bool loaded_ = false;
    // The virtual devices went with a device that is away.
    bool removedWhileAway_ = false;
    rx::DisposeBag cancellables_;
    rx::DisposeBag observations_;
    rx::Disposable pendingCallStart_;
};
