#pragma once

// The sound test page of the settings window: the speaker row (device menu,
// play button, level bar) and the microphone row (device menu, a record
// button that plays the microphone back while the pointer rests on it, level
// bar). A device choice sets the system default; nothing else is stored.
// SetupVoiceController is the page the settings window shows;
// SetupVoiceController1 is the same page in its second form (fixed buttons,
// a small tap, full volume), which nothing opens.

#include "settings/SettingsServices.h"

#include "core/AudioDeviceList.h"
#include "kit/FlatButtonLayout.h"
#include "runtime/Clock.h"
#include "runtime/Disposable.h"

#include <QWidget>

#include <memory>
#include <vector>

class CommonMenuConfig;
class FlatButton;
class MeteredPlayer;
class Menu;
class MonitorEngine;
class QLabel;
class QProgressBar;

class VoiceTestPage : public QWidget {
    Q_OBJECT
public:
    struct Variant {
        const char* objectName;
        double monitorVolume;
        int tapFrames;
        int buttonHeight;
        // Buttons as wide as the longer title + 30 (at least 100), else 100.
        bool measuredButtons;
        // Asks the engine for voice processing and logs when there is none.
        bool voiceProcessing;
    };
    static constexpr int buttonMinWidth = 100;
    static constexpr int menuWidth = 260;
    static constexpr int menuRowHeight = 32;
    static constexpr int refreshDelayMs = 500;
    static constexpr int meterIntervalMs = 150;
    static inline const QString speakerTestSound = QStringLiteral("speakertest.wav");

    VoiceTestPage(SettingsServicesPtr services, const Variant& variant, QWidget* parent = nullptr);
    ~VoiceTestPage() override;

    QWidget* playIndicatorView = nullptr;
    QWidget* recordIndicatorView = nullptr;
    QLabel* lblPlayTitle = nullptr;
    QLabel* lblPlayTip = nullptr;
    FlatButton* popPlayDevice = nullptr;
    std::unique_ptr<Menu> playMenu;
    QProgressBar* playIndicator = nullptr;
    FlatButton* btnPlay = nullptr;
    QLabel* lblRecordTitle = nullptr;
    QLabel* lblRecordTip = nullptr;
    FlatButton* popRecordDevice = nullptr;
    std::unique_ptr<Menu> recordMenu;
    QProgressBar* recordIndicator = nullptr;
    FlatButton* btnRecord = nullptr;
    std::vector<AudioDevice> outputDevices;
    std::vector<AudioDevice> inputDevices;
    const std::shared_ptr<CommonMenuConfig> config;
    std::unique_ptr<MeteredPlayer> player;
    rt::TimerHandle timer;
    std::unique_ptr<MonitorEngine> engine;

    // Widths of the two level bars, 0 to 250.
    double playIndicatorViewWidth() const { return playWidth_; }
    double recordIndicatorViewWidth() const { return recordWidth_; }

    void reloadTexts();
    // Stops a running monitor, reads both lists, rebuilds the menus 0.5 s later.
    void reloadDevices();
    void rebuildDeviceMenus();
    void selectDevice(const AudioDevice& device, bool output);
    // Connects the monitor and its level tap; does not start it.
    void prepareMonitor();
    // The play button: plays the test sound and meters it every 0.15 s.
    void preparePlayback1();
    void listenVol();
    // The end of the test sound, by itself or by a decode error.
    void playbackFinished();
    void playbackDecodeError(const QString& description);
    // The record button's pointer events.
    void recordMouse(MouseType type);
    // Opens the device menu of `popUp` (one of the two choosers).
    void popUpWillShow(FlatButton* popUp);

protected:
    virtual void setupUI();
    virtual void bindEvent();

private:
    void layoutControls();
    void resizeEvent(QResizeEvent* event) override;
    void setPlayWidth(double width);
    void setRecordWidth(double width);
    void stopEngine();
    void startEngine();
    void endSpeakerTest();
    std::unique_ptr<Menu> makeMenu(const std::vector<AudioDevice>& devices, bool output);
    static void styleTestButton(FlatButton* button, bool record);

    const SettingsServicesPtr services_;
    const Variant variant_;
    double playWidth_ = 0;
    double recordWidth_ = 0;
    int buttonWidth_ = buttonMinWidth;
    // The pointer is on the record button (an access answer after it left
    // starts nothing).
    bool pointerInRecord_ = false;
    // The chooser shows "no_device_tips" since the last rebuild.
    bool playListEmpty_ = false;
    bool recordListEmpty_ = false;
    rx::DisposeBag disposeBag_;
};

class SetupVoiceController final : public VoiceTestPage {
    Q_OBJECT
public:
    explicit SetupVoiceController(SettingsServicesPtr services, QWidget* parent = nullptr);
    void recordPrepare() { prepareMonitor(); }
};

class SetupVoiceController1 final : public VoiceTestPage {
    Q_OBJECT
public:
    explicit SetupVoiceController1(SettingsServicesPtr services, QWidget* parent = nullptr);
};
