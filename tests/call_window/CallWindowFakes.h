/*
 * Declares in-memory implementations of the interfaces a call page depends on, and a fixture that
 * holds them together with the page. Tests script answers by writing public fields and check
 * results through logs and counters. The command and audio fakes share state: a device switch sent
 * to the first changes the choice reported by the second. Member order in CallFixture matters,
 * since members are destroyed in reverse.
 */
#pragma once

#include "call_window/CallSharePorts.h"
#include "call_window/CallWindowPorts.h"
#include "capture/WindowServer.h"
#include "call_window/P2PController.h"
#include "media/CaptureDevice.h"
#include "meeting_window/ScreenInfo.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"

#include <QPointer>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

namespace cwtest {

class FakeAudioDevices;

// Records every command as a line ("video mute=1", "hangup", ...) and keeps
// the accept completion for the test to answer.
class FakeCallCommands final : public CallCommandPort {
public:
    ~FakeCallCommands() override;
    void sendP2PDialCommand(const RTCP2PDialCommandType& command) override;
    void sendDeviceCommand(const RTCDeviceCommandType& command) override;
    // Returns the current list, so a test plugs or unplugs a camera by editing cameras.
    std::vector<std::shared_ptr<CaptureDevice>> captureDevices() override { return cameras; }
    QWidget* localVideoView() override;
    void setLocalVideoMirror(bool isMirror) override;
    void clearP2PResource() override;
    void operateScreenShare(const ScreenShareOperateType& operation) override;

    QStringList calls() const;
    // Matches whole lines, so "speakerSwitch 1" does not count "speakerSwitch 12".
    int count(const QString& line) const { return int(calls().count(line)); }
    void clear();
    // Answers the latest accept on a worker thread and waits for it.
    void completeAccept(CallStatusCode code, std::optional<QVariantMap> info);

    std::vector<std::shared_ptr<CaptureDevice>> cameras;
    // Where a device switch makes the choice, as the facade does.
    FakeAudioDevices* audio = nullptr;
    // Kept after it has been answered, so completeAccept can fire the same handler again.
    CallResultHandler acceptCompletion;
    // The camera's preview: one view for every call, as the call manager's
    // camera has, living as long as the camera.
    QPointer<QWidget> preview;

private:
    // Guards calls_ and, inside the methods, the stored completion; mutable lets the const calls()
    // lock it.
    mutable std::mutex mutex_;
    QStringList calls_;
};

// Choices are stored as ids and looked up in the current list at each question. With one output of
// id 1 and chosenOutput 3 there is no chosen device; once a device 3 is listed it is reported
// without a new choice.
class FakeAudioDevices final : public AudioDeviceList {
public:
    std::vector<AudioDevice> outputDevices() const override { return outputs; }
    std::vector<AudioDevice> inputDevices() const override { return inputs; }
    std::optional<AudioDevice> defaultOutputDevice() const override { return defaultOutput; }
    std::optional<AudioDevice> defaultInputDevice() const override { return defaultInput; }
    std::optional<AudioDevice> chosenOutputDevice() const override { return listed(outputs, chosenOutput); }
    std::optional<AudioDevice> chosenInputDevice() const override { return listed(inputs, chosenInput); }

    std::vector<AudioDevice> outputs;
    std::vector<AudioDevice> inputs;
    // Independent of the lists: a test that empties outputs must reset this too, or the removed
    // device is still reported as the default.
    std::optional<AudioDevice> defaultOutput;
    std::optional<AudioDevice> defaultInput;
    // The process's choice, by id (shown while listed).
    std::optional<quint32> chosenOutput;
    std::optional<quint32> chosenInput;

private:
    // An unset id matches nothing, even a device whose id is 0.
    static std::optional<AudioDevice> listed(const std::vector<AudioDevice>& list, std::optional<quint32> id)
    {
        for (const AudioDevice& d : list)
            if (id && d.id == *id)
                return d;
        return std::nullopt;
    }
};

// callWindow() is null unless the test sets window, and closeWindow() just counts, so nothing is
// really closed.
class FakeHost final : public CallWindowHost {
public:
    void setupTitle(const QString& title, bool, bool, bool) override { titles << title; }
    void updateTime(const QString& text) override { times << text; }
    QWidget* callWindow() const override { return window; }
    void closeWindow() override { ++closed; }

    QStringList titles;
    QStringList times;
    int closed = 0;
    QWidget* window = nullptr;
};

// One screen of 1440 by 900 with nothing reserved, the base of the window positions tests expect:
// a 960 wide window centred on it starts at x 240.
class FakeScreens final : public ScreenInfo {
public:
    std::optional<QRect> firstScreenAvailableGeometry() const override { return QRect(0, 0, 1440, 900); }
    QList<QSize> screenSizes() const override { return {QSize(1440, 900)}; }
};

// Records openings and closings; the test chooses through `start`.
class FakeSharePicker final : public SharePickerPort {
public:
    void open(const ShareWindowViewModelPtr& selVM, bool isFluency, bool isShareVoice,
              StartCallback startCallback) override;
    bool isOpen() const override { return opened; }
    void setChecks(bool isFluency, bool isShareVoice) override;
    void close() override;

    bool opened = false;
    ShareWindowViewModelPtr selected;
    // Filled by open and kept after close; calling it plays the user's choice.
    StartCallback start;
    QStringList calls;
};

// One scripted state per call of observedWindowState; the other answers
// from fields.
class FakeDesktopService final : public DesktopService {
public:
    void clearFullscreenDic() override { calls << QStringLiteral("clearFullscreenDic"); }
    // Logged with its id; the scripted states are left as they are.
    void clearObservedState(std::int64_t sourceID) override
    {
        calls << QStringLiteral("clearObservedState %1").arg(sourceID);
    }
    QVariantMap getWinFrame(std::int32_t winID) override;
    QVariantMap observedWindowState(std::int32_t winID, std::int32_t preferredPID, const QString& ownerName,
                                    const QString& title) override;
    QVariantMap replacementWindow(std::int32_t winID, std::int32_t preferredPID, const QString& ownerName,
                                  const QString& title, bool allowLooseSpecialMatch, bool preferFullscreen) override;
    bool hasWindowFamily(std::int32_t pid, const QString& ownerName, const QString& title,
                         bool allowLooseSpecialMatch) override;

    std::vector<QVariantMap> states; // consumed front first; the last one repeats
    std::map<std::int32_t, QVariantMap> frames;
    QVariantMap replacement;
    bool family = true;
    QStringList calls;
};

// Activation succeeds each time, and the pids are kept in order.
class FakeDesktopOps final : public DesktopWindowOps {
public:
    bool activateApplication(std::int32_t pid, std::int64_t) override
    {
        activated.push_back(pid);
        return true;
    }
    void setSticky(QWidget*) override { ++sticky; }
    std::vector<std::int32_t> activated;
    int sticky = 0;
};

// sharedWindowState() returns whatever the test put in state; start and stop are logged and do not
// change it. The page gets this tracker when useRecorder is set.
class FakeRecorder final : public SharedWindowTracker {
public:
    void startObservingSharedWindow(std::int32_t windowID, std::int32_t, const QString&, const QRectF&) override
    {
        calls << QStringLiteral("start %1").arg(windowID);
    }
    void stopObservingSharedWindow() override { calls << QStringLiteral("stop"); }
    std::optional<SharedWindowState> sharedWindowState() const override { return state; }

    std::optional<SharedWindowState> state;
    QStringList calls;
};

class FakeWindowServer final : public WindowServer {
public:
    std::optional<std::vector<WindowServerWindow>> windowList() override { return windows; }
    std::vector<QRectF> screens() override { return screenFrames; }
    std::optional<ShareableContent> shareableContent(QString*) override { return std::nullopt; }
    QImage windowImage(std::uint32_t) override { return {}; }
    QImage displayImage(const ShareableDisplay&) override { return {}; }

    // Unset is a different answer from an empty list: windowList() gives nullopt until a test
    // supplies windows.
    std::optional<std::vector<WindowServerWindow>> windows;
    std::vector<QRectF> screenFrames{QRectF(0, 0, 1440, 900)};
};

std::shared_ptr<CaptureDevice> camera(const QString& id);
AudioDevice audio(quint32 id, const QString& name);

// A call page over fakes: one camera, one speaker, one microphone.
struct CallFixture {
    CallFixture();
    ~CallFixture();
    std::unique_ptr<P2PController> makePage();
    P2PController& page();
    // Counts posts of a notification name.
    int posted(const QString& name) const;

    // First in the fixture, so it is built before the other members and outlives them.
    testsupport::ManualClock clock;
    testsupport::FakeRtcClient rtc;
    FakeCallCommands commands;
    FakeAudioDevices audioDevices;
    testsupport::FakeAlertPresenter alerts;
    FakeHost host;
    FakeScreens screens;
    FakeSharePicker picker;
    FakeDesktopService desktop;
    FakeDesktopOps desktopOps;
    FakeWindowServer windowServer;
    FakeRecorder recorder;
    // Read when the page is made; setting it later has no effect on an existing page.
    bool useRecorder = false;
    bool multiShare = false;
    std::vector<std::pair<QString, nlohmann::json>> reports;
    // Declared after the fakes it points to, so it would be destroyed before them even without the
    // reset in the destructor.
    std::unique_ptr<P2PController> controller;
    std::map<QString, int> posts;
    // Last, so it is destroyed before posts, the map its observers write to.
    rx::DisposeBag bag;
};

} // namespace cwtest
