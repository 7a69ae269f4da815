#pragma once

#include "call_window/CallWindowPorts.h"
#include "call_window/P2PController.h"
#include "media/CaptureDevice.h"
#include "meeting_window/ScreenInfo.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"

#include <QStringList>

#include <mutex>
#include <thread>

namespace cwtest {

// Records every command as a line ("video mute=1", "hangup", ...) and keeps
// the accept completion for the test to answer.
class FakeCallCommands final : public CallCommandPort {
public:
    void sendP2PDialCommand(const RTCP2PDialCommandType& command) override;
    void sendDeviceCommand(const RTCDeviceCommandType& command) override;
    std::vector<std::shared_ptr<CaptureDevice>> captureDevices() override { return cameras; }
    QWidget* localVideoView() override;
    void setLocalVideoMirror(bool isMirror) override;
    void clearP2PResource() override;

    QStringList calls() const;
    int count(const QString& line) const { return int(calls().count(line)); }
    void clear();
    // Answers the latest accept on a worker thread and waits for it.
    void completeAccept(CallStatusCode code, std::optional<QVariantMap> info);

    std::vector<std::shared_ptr<CaptureDevice>> cameras;
    CallResultHandler acceptCompletion;

private:
    mutable std::mutex mutex_;
    QStringList calls_;
};

class FakeAudioDevices final : public AudioDeviceList {
public:
    std::vector<AudioDevice> outputDevices() const override { return outputs; }
    std::vector<AudioDevice> inputDevices() const override { return inputs; }
    std::optional<AudioDevice> defaultOutputDevice() const override { return defaultOutput; }
    std::optional<AudioDevice> defaultInputDevice() const override { return defaultInput; }
    bool setDefaultOutputDevice(const AudioDevice& d) override;
    bool setDefaultInputDevice(const AudioDevice& d) override;

    std::vector<AudioDevice> outputs;
    std::vector<AudioDevice> inputs;
    std::optional<AudioDevice> defaultOutput;
    std::optional<AudioDevice> defaultInput;
    QStringList setDefaultCalls;
};

class FakeHost final : public CallWindowHost {
public:
    void setupTitle(const QString& title, bool, bool, bool) override { titles << title; }
    void updateTime(const QString& text) override { times << text; }
    QWidget* callWindow() const override { return nullptr; }
    void closeWindow() override { ++closed; }

    QStringList titles;
    QStringList times;
    int closed = 0;
};

class FakeScreens final : public ScreenInfo {
public:
    std::optional<QRect> firstScreenAvailableGeometry() const override { return QRect(0, 0, 1440, 900); }
    QList<QSize> screenSizes() const override { return {QSize(1440, 900)}; }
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

    testsupport::ManualClock clock;
    testsupport::FakeRtcClient rtc;
    FakeCallCommands commands;
    FakeAudioDevices audioDevices;
    testsupport::FakeAlertPresenter alerts;
    FakeHost host;
    FakeScreens screens;
    std::unique_ptr<P2PController> controller;
    std::map<QString, int> posts;
    rx::DisposeBag bag;
};

} // namespace cwtest
