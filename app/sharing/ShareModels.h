#pragma once

// The models of screen sharing that the meeting page and the call page
// share with the picker and the control bar: one shareable window or screen
// (the source being shared is held by identity), the bar's layout and the
// bar's state.

#include <QImage>
#include <QRectF>
#include <QString>

#include "core/AudioDeviceList.h"
#include "runtime/Subjects.h"

#include <cstdint>
#include <memory>
#include <vector>

class DesktopWindowService;

struct ShareWindowViewModel {
    bool isSelected = false;
    bool isPreSelected = false;
    QString winName; // the owning application's name
    QString title;
    QImage winImage;
    std::int32_t winID = 0;
    std::int32_t pid = 0;
    QRectF winFrame; // root coordinates
    bool isScreen = false;
    bool isShareVoice = false;
    bool isFluency = false;
    bool isPlaySwitchMode = false;
    bool isInited = false;
    bool isFullscreen = false;
    bool isPresentationMode = false;

    // For uploaded logs: no window title (titles name documents and mails).
    QString description() const;
    // "isScreen: false winName: Notes title:  winID: 42 pid: 311 winFrame: {{10, 20}, {800, 600}}",
    // for the local share-switch lines.
    QString logDescription() const;
    // A window's frame read again (the zero rectangle once it has gone or is
    // under 60 high) and a new thumbnail (null when none can be taken). A
    // screen is left as it is.
    void refresh(DesktopWindowService& desktop);
};

using ShareWindowViewModelPtr = std::shared_ptr<ShareWindowViewModel>;

// Tallest frame first; equal heights keep their order.
void sortShareWindowsByHeight(std::vector<ShareWindowViewModelPtr>& windows);

// A copy with the picker's fields and the share options; the three state
// flags (inited, full screen, presentation) start false.
ShareWindowViewModelPtr copyShareWindowViewModel(const ShareWindowViewModel& vm);

class CaptureDevice;

// How the share control bar lays itself out.
struct ShareMenuType {
    enum class Kind { roomWindow, p2pWindow, wifiWindow, screenOnly, roomDesktop, p2pDesktop, wifiDesktop };
    Kind kind = Kind::roomDesktop;
    std::int32_t winID = 0; // the window cases
    bool isScreen = false;  // screenOnly

    static ShareMenuType roomWindow(std::int32_t id) { return {Kind::roomWindow, id, false}; }
    static ShareMenuType screenOnly(bool screen) { return {Kind::screenOnly, 0, screen}; }
    static ShareMenuType roomDesktop() { return {Kind::roomDesktop, 0, false}; }
    static ShareMenuType p2pDesktop() { return {Kind::p2pDesktop, 0, false}; }
    static ShareMenuType p2pWindow(std::int32_t id) { return {Kind::p2pWindow, id, false}; }
    static ShareMenuType wifiWindow(std::int32_t id) { return {Kind::wifiWindow, id, false}; }
    static ShareMenuType wifiDesktop() { return {Kind::wifiDesktop, 0, false}; }
    bool isDesktop() const
    {
        return kind == Kind::roomDesktop || kind == Kind::p2pDesktop || kind == Kind::wifiDesktop ||
               (kind == Kind::screenOnly && isScreen);
    }
    bool operator==(const ShareMenuType&) const = default;
};

// The share control bar's model: each value with the relay the bar watches.
struct ShareMenuViewModel {
    bool banVideo = false;
    rx::Relay<bool> rxIsCloseVideo{false};
    bool banMic = false;
    rx::Relay<bool> rxIsCloseMic{false};
    bool banVoice = false;
    rx::Relay<bool> rxIsCloseVoice{false};
    bool stopReceive = false;
    rx::Relay<bool> rxIsStopReceive{false};
    bool isPuase = false;
    rx::Relay<bool> rxIsPuase{false};
    std::shared_ptr<CaptureDevice> captureDevice;
    bool shareVoice = false;
    rx::Relay<bool> rxShareVoice{false};
    bool fluency = false;
    rx::Relay<bool> rxFluency{false};
    int memberCount = 0;
    rx::Relay<int> rxMemberCount{0};
    std::int32_t voiceLevel = 0;
    rx::Relay<std::int32_t> rxVoiceLevel{0};
    // The shared window is minimised (nothing sets it yet).
    bool isWinMin = false;
    // What the bar's menus offer.
    std::vector<AudioDevice> outputDevices;
    std::vector<AudioDevice> inputDevices;
    std::vector<std::shared_ptr<CaptureDevice>> videoDevices;

    // The speakers and microphones the list has now.
    void refreshAudioDevices(const AudioDeviceList& devices)
    {
        outputDevices = devices.outputDevices();
        inputDevices = devices.inputDevices();
    }

    // Each stores the value and tells the relay.
    void setIsPuase(bool v) { rxIsPuase.accept(isPuase = v); }
    void setBanMic(bool v) { rxIsCloseMic.accept(banMic = v); }
    void setBanVideo(bool v) { rxIsCloseVideo.accept(banVideo = v); }
    void setBanVoice(bool v) { rxIsCloseVoice.accept(banVoice = v); }
    void setStopReceive(bool v) { rxIsStopReceive.accept(stopReceive = v); }
    void setShareVoice(bool v) { rxShareVoice.accept(shareVoice = v); }
    void setFluency(bool v) { rxFluency.accept(fluency = v); }
    void setVoiceLevel(std::int32_t v) { rxVoiceLevel.accept(voiceLevel = v); }
    void setMemberCount(int v) { rxMemberCount.accept(memberCount = v); }
};
