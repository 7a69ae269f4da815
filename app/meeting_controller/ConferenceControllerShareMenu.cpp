// The share control bar's actions on the meeting page: the page as the
// actions' host.

#include "meeting_controller/ConferenceController.h"
#include "meeting_controller/MeetingMediaPort.h"

#include "capture/DesktopRecorder.h"
#include "kit/FlatButton.h"
#include "sharing/MeetingShareMenuActions.h"
#include "sharing/ShareListWinController.h"

#include <QCheckBox>

// Lets the share control bar act on the meeting page without knowing it. The bar calls the actions
// object, which reaches the page through this host; most overrides pass straight on to the page,
// its media port or its buttons. The host keeps no state of its own, so page and bar work on the
// same flags and models. It is made on first demand and is a child of the page, so it must not be
// used after the page is gone.
class ConferenceController::ShareHost final : public QObject, public MeetingShareHost {
    ConferenceController& page_;

public:
    // page_ is declared before actions and so is set first; actions gets the host both as its
    // interface and as its QObject.
    explicit ShareHost(ConferenceController& page) : QObject(&page), page_(page), actions(*this, this) {}

    bool usesRecorderPath() const override { return page_.usesRecorderRoad(); }
    void stopRecorder() override
    {
        if (page_.shareServices.recorder)
            page_.shareServices.recorder->stop();
    }
    void operateScreenShare(const ScreenShareOperateType& operation) override
    {
        page_.media().operateScreenShare(operation);
    }
    void sendDeviceCommand(const RTCDeviceCommandType& command) override { page_.media().sendDeviceCommand(command); }
    void clearShareModels() override
    {
        // The observed state is looked up by winID, so it is cleared while shareWinVM still
        // exists.
        if (page_.shareWinVM && page_.shareServices.desktop)
            page_.shareServices.desktop->clearObservedState(page_.shareWinVM->winID);
        page_.shareWinVM.reset();
        page_.hasShareWinVM = false;
        page_.shareViewModel.reset();
    }
    void closeBorderWindow() override { page_.closeBorderWindow(); }
    void hideShareWindow() override { page_.hideShareWindow(); }
    void reloadSourcesAfterShareStop() override
    {
        // The sources may be ready only after the page is gone, so the callback checks a weak
        // pointer before it refreshes the view.
        QPointer<ConferenceController> weak(&page_);
        page_.constructSources([weak] {
            if (weak)
                weak->updateDataSourceUIOnMain(true, std::nullopt, std::nullopt, {});
        });
    }
    void clickShareButton() override { click(page_.btnShareScreen); }
    void clickMemberButton() override { click(page_.btnMember); }
    void clickChatButton() override { click(page_.btnChat); }
    void clickVideoButton() override { click(page_.btnVideo); }
    void clickMicButton() override { click(page_.btnMic); }
    void showWhiteboardTool() override { page_.showWhiteboardTool(); }
    // The choice is stored on the page as well as sent, so the page's own record matches the
    // device in use.
    void useOutputDevice(const AudioDevice& device) override
    {
        page_.outputDevice = device.id;
        page_.media().sendDeviceCommand(RTCDeviceCommandType::speakerSwitch{device.id});
    }
    void useInputDevice(const AudioDevice& device) override
    {
        page_.inputDevice = device.id;
        page_.media().sendDeviceCommand(RTCDeviceCommandType::micSwitch{device.id});
    }
    // Only remembered here, with no command; screenShareConnectSuccess hands it to the next bar
    // model.
    void useCaptureDevice(const std::shared_ptr<CaptureDevice>& device) override { page_.captureDevice = device; }
    bool stopReceive() const override { return page_.stopReceive; }
    void setStopReceive(bool stop) override { page_.stopReceive = stop; }
    void closeVoice(bool close) override { page_.closeVoice(close); }
    void stopReceiveAudio(bool isStop) override { page_.stopReceiveAudio(isStop); }
    ShareWindowViewModelPtr shareWinVM() const override { return page_.shareWinVM; }
    void setPickerChecks(bool isFluency, bool isShareVoice) override
    {
        QWidget* window = page_.shareListWinVC ? page_.shareListWinVC->window() : nullptr;
        // The cast gives null for no window as well as for a picker of another class, so the test
        // below covers both. A hidden picker is left alone.
        auto* picker = qobject_cast<ShareListWinController*>(window);
        if (picker && picker->isVisible())
            picker->setChecks(isFluency, isShareVoice);
    }
    bool isLaserToolSelected() const override
    {
        // Without a tool the answer is false, not an error.
        return page_.toolVC && page_.toolVC->currentSelBtn() == page_.toolVC->laserButton();
    }
    void attachWhiteboardView(bool active) override { page_.attachWhiteboard(active); }
    void sendWhiteboardMessage(const QString& type, const QString& message) override
    {
        page_.sendWhiteboardMessage(type, message);
    }

    MeetingShareMenuActions actions;

private:
    // Goes through the page's real button, so a click on the bar takes the same path as one on the
    // page. A button not yet made is skipped.
    static void click(FlatButton* button)
    {
        if (button)
            button->click();
    }
};

// Returns a pointer into the host, which the page owns; repeated calls give the same object, so
// each new bar shares one set of actions.
ShareMenuProtocol* ConferenceController::shareMenuDelegate()
{
    if (!shareHost_)
        shareHost_ = new ShareHost(*this);
    return &shareHost_->actions;
}
