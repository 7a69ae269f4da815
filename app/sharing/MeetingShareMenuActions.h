#pragma once

// What the share control bar's actions do for a share of the meeting page:
// end it, pause and resume it, press the page's own buttons, switch devices
// and fluency, and switch the annotation's laser pointer off while the bar is
// open. The page carries them out through MeetingShareHost.

#include "sharing/ShareMenuProtocol.h"
#include "sharing/ShareModels.h"

#include <QObject>
#include <QString>

struct RTCDeviceCommandType;
struct ScreenShareOperateType;

// The meeting page as the bar's actions drive it (main thread).
class MeetingShareHost {
public:
    virtual ~MeetingShareHost();

    // The share runs on the screen recorder, which then stops by itself.
    virtual bool usesRecorderPath() const = 0;
    virtual void stopRecorder() = 0;
    virtual void operateScreenShare(const ScreenShareOperateType& operation) = 0;
    virtual void sendDeviceCommand(const RTCDeviceCommandType& command) = 0;
    // Forgets the shared source and the bar's model.
    virtual void clearShareModels() = 0;
    virtual void closeBorderWindow() = 0;
    // Closes the bar and the picker.
    virtual void hideShareWindow() = 0;
    // Rebuilds the page's sources as after a stopped share.
    virtual void reloadSourcesAfterShareStop() = 0;

    // The page's own buttons, pressed.
    virtual void clickShareButton() = 0;
    virtual void clickMemberButton() = 0;
    virtual void clickChatButton() = 0;
    virtual void clickVideoButton() = 0;
    virtual void clickMicButton() = 0;
    virtual void showWhiteboardTool() = 0;

    // Kept as the page's device and made the system's default.
    virtual void useOutputDevice(const AudioDevice& device) = 0;
    virtual void useInputDevice(const AudioDevice& device) = 0;
    virtual void useCaptureDevice(const std::shared_ptr<CaptureDevice>& device) = 0;

    virtual bool stopReceive() const = 0;
    virtual void setStopReceive(bool stop) = 0;
    virtual void closeVoice(bool close) = 0;
    virtual void stopReceiveAudio(bool isStop) = 0;

    virtual ShareWindowViewModelPtr shareWinVM() const = 0;
    // The picker's two check boxes, when it is open.
    virtual void setPickerChecks(bool isFluency, bool isShareVoice) = 0;

    // The annotation tool bar is open with its laser pointer chosen.
    virtual bool isLaserToolSelected() const = 0;
    virtual void attachWhiteboardView(bool active) = 0;
    // To the whiteboard engine, when one runs.
    virtual void sendWhiteboardMessage(const QString& type, const QString& message) = 0;
};

class MeetingShareMenuActions final : public QObject, public ShareMenuProtocol {
    Q_OBJECT
public:
    static constexpr int kLaserDelayMs = 200;

    // `host` outlives the actions (it usually owns them).
    explicit MeetingShareMenuActions(MeetingShareHost& host, QObject* parent = nullptr);

    void didEndShare() override;
    void didPauseShare() override;
    void didResumeShare() override;
    void didNewShare() override;
    void didClickMember() override;
    void didClickChat() override;
    void showWhiteboardTool() override;
    void didClickVideo(bool isBan) override;
    void didClickMic(bool isBan) override;
    void didSelectSpeaker(const AudioDevice& device) override;
    void didStopReceiveAudio() override;
    void didSelectMic(const AudioDevice& device) override;
    void didSelectCamera(const std::shared_ptr<CaptureDevice>& device) override;
    void didChangeFluency(bool isFluency) override;
    void didShowShareMenu() override;
    void didHideShareMenu() override;

private:
    void switchLaser(bool enable);

    MeetingShareHost& host_;
};
