#pragma once

// What in-call sharing needs of the sharing subsystem (picker, control bar,
// desktop window service) and of the desktop (bringing an application
// forward). The sharing subsystem is not built yet: the types here stand in
// for its own, and the shell binds the ports; tests use fakes.

#include "capture/SharedWindowState.h"
#include "core/AudioDeviceList.h"
#include "media/MediaInfo.h"
#include "runtime/Subjects.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CaptureDevice;
class QWidget;

// Own namespace: the meeting page has types of the same names.
namespace callshare {

// One shareable window or screen. Frames are in root coordinates.
struct ShareWindowViewModel {
    bool isSelected = false;
    bool isPreSelected = false;
    QString winName; // owner application
    QString title;
    QImage winImage;
    std::int32_t winID = 0;
    std::int32_t pid = 0;
    QRectF winFrame;
    bool isScreen = false;
    bool isShareVoice = false;
    bool isFluency = false;
    bool isPlaySwitchMode = false;
    bool isInited = false;
    bool isFullscreen = false;
    bool isPresentationMode = false;
};
using ShareWindowViewModelPtr = std::shared_ptr<ShareWindowViewModel>;

// What the control bar shows: a whole screen or one window of a call.
struct ShareMenuType {
    bool isDesktop = true;
    std::int32_t winID = 0;
    static ShareMenuType p2pDesktop() { return {true, 0}; }
    static ShareMenuType p2pWindow(std::int32_t id) { return {false, id}; }
    bool operator==(const ShareMenuType&) const = default;
};

// The control bar's state; every field has a relay the bar follows.
struct ShareMenuViewModel {
    bool isPuase = false;
    bool banMic = false;
    bool banVideo = false;
    bool banVoice = false;
    bool stopReceive = false;
    bool shareVoice = false;
    bool fluency = false;
    std::int32_t voiceLevel = 0;
    std::shared_ptr<CaptureDevice> captureDevice;
    rx::Relay<bool> rxIsPuase{false};
    rx::Relay<bool> rxIsCloseMic{false};
    rx::Relay<bool> rxIsCloseVideo{false};
    rx::Relay<bool> rxIsCloseVoice{false};
    rx::Relay<bool> rxIsStopReceive{false};
    rx::Relay<bool> rxShareVoice{false};
    rx::Relay<bool> rxFluency{false};
    rx::Relay<std::int32_t> rxVoiceLevel{0};

    void setIsPuase(bool v) { rxIsPuase.accept(isPuase = v); }
    void setBanMic(bool v) { rxIsCloseMic.accept(banMic = v); }
    void setBanVideo(bool v) { rxIsCloseVideo.accept(banVideo = v); }
    void setBanVoice(bool v) { rxIsCloseVoice.accept(banVoice = v); }
    void setStopReceive(bool v) { rxIsStopReceive.accept(stopReceive = v); }
    void setShareVoice(bool v) { rxShareVoice.accept(shareVoice = v); }
    void setFluency(bool v) { rxFluency.accept(fluency = v); }
    void setVoiceLevel(std::int32_t v) { rxVoiceLevel.accept(voiceLevel = v); }
};

} // namespace callshare

using callshare::ShareMenuType;
using callshare::ShareMenuViewModel;
using callshare::ShareWindowViewModel;
using callshare::ShareWindowViewModelPtr;

// The control bar's callbacks, in the bar's order; each does nothing unless
// an adopter says otherwise.
class ShareMenuProtocol {
public:
    virtual ~ShareMenuProtocol();
    virtual void shareMenuDidEndShare() {}                 // 0
    virtual void shareMenuWillEndShare() {}                // 1
    virtual void shareMenuPause() {}                       // 2
    virtual void shareMenuResume() {}                      // 3
    virtual void shareMenuNewShare() {}                    // 4
    virtual void shareMenuMembers() {}                     // 5
    virtual void shareMenuChat() {}                        // 6
    virtual void shareMenuAnnotation() {}                  // 7
    virtual void shareMenuReserved() {}                    // 8
    virtual void shareMenuCamera(bool /*isCloseVideo*/) {} // 9
    virtual void shareMenuMic(bool /*isCloseMic*/) {}      // 10
    virtual void shareMenuSpeakerChosen(const AudioDevice&) {}                        // 11
    virtual void shareMenuStopReceiveAudio() {}                                       // 12
    virtual void shareMenuMicChosen(const AudioDevice&) {}                            // 13
    virtual void shareMenuCameraChosen(const std::shared_ptr<CaptureDevice>&) {}      // 14
    virtual void shareMenuFluencyChanged(bool) {}                                     // 15
    virtual void shareMenuShareVoiceChanged(bool) {}                                  // 16
    virtual void shareMenuOther(int /*17, 18 or 19*/) {}
};

// The share picker window (screens and windows).
class SharePickerPort {
public:
    using StartCallback = std::function<void(const ShareWindowViewModelPtr&, bool isShareVoice, bool isFluency)>;
    virtual ~SharePickerPort();
    // Opens (or brings forward) the picker with the running share selected.
    virtual void open(const ShareWindowViewModelPtr& selVM, bool isFluency, bool isShareVoice,
                      StartCallback startCallback) = 0;
    virtual bool isOpen() const = 0;
    // The fluency and system-audio check boxes.
    virtual void setChecks(bool isFluency, bool isShareVoice) = 0;
    virtual void close() = 0;
};

// The desktop window service: window frames and the observed state of a
// shared window as dictionaries.
class DesktopServicePort {
public:
    virtual ~DesktopServicePort();
    virtual void clearFullscreenDic() = 0;
    // {"rect", "isOnScreen"}; a zero rectangle and false for an absent window.
    virtual QVariantMap getWinFrame(std::int32_t winID) = 0;
    virtual QVariantMap observedWindowState(std::int32_t winID, std::int32_t preferredPID, const QString& ownerName,
                                            const QString& title) = 0;
    virtual QVariantMap replacementWindow(std::int32_t winID, std::int32_t preferredPID, const QString& ownerName,
                                          const QString& title, bool allowLooseSpecialMatch,
                                          bool preferFullscreen) = 0;
    virtual bool hasWindowFamily(std::int32_t pid, const QString& ownerName, const QString& title,
                                 bool allowLooseSpecialMatch) = 0;
};

// Desktop requests of the window manager.
class DesktopWindowOps {
public:
    virtual ~DesktopWindowOps();
    // Brings the application's topmost window forward; false when it has none.
    virtual bool activateApplication(std::int32_t pid) = 0;
    // The window stays on every desktop.
    virtual void setSticky(QWidget* window) = 0;
};

// The screen recorder's tracking of a shared window.
class SharedWindowTracker {
public:
    virtual ~SharedWindowTracker();
    virtual void startObservingSharedWindow(std::int32_t windowID, std::int32_t pid, const QString& title,
                                            const QRectF& frame) = 0;
    virtual void stopObservingSharedWindow() = 0;
    // The latest published state; none while the recorder has none.
    virtual std::optional<SharedWindowState> sharedWindowState() const = 0;
};
