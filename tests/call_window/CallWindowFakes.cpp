/*
 * Gives the call window's test doubles their behaviour: commands from the page become text lines
 * in a log that tests compare, and questions from the page are answered from fields the test has
 * filled. CallFixture ties the doubles to one P2PController, which gets raw pointers to them and
 * so must die first. A test sets fields, calls page(), drives the page and then reads the logs and
 * counters. The command log sits behind a mutex because completeAccept answers on a worker thread,
 * where the handler may send further commands.
 */
#include "CallWindowFakes.h"

#include "runtime/NotificationCenter.h"

#include <QApplication>
#include <QCoreApplication>

namespace cwtest {

// A new accept replaces the stored completion, so completeAccept answers the latest one. Whatever
// is not accept, hangup or call falls to the last branch and is logged as refuseCall.
void FakeCallCommands::sendP2PDialCommand(const RTCP2PDialCommandType& command)
{
    std::lock_guard g(mutex_);
    if (auto* a = std::get_if<RTCP2PDialCommandTypeCases::accept>(&command)) {
        acceptCompletion = a->complete;
        calls_ << QStringLiteral("accept");
    } else if (std::holds_alternative<RTCP2PDialCommandTypeCases::hangup>(command)) {
        calls_ << QStringLiteral("hangup");
    } else if (auto* c = std::get_if<RTCP2PDialCommandTypeCases::call>(&command)) {
        calls_ << QStringLiteral("call ") + c->number;
    } else {
        calls_ << QStringLiteral("refuseCall");
    }
}

// The line is built before the lock is taken, so the mutex covers just the append. A device switch
// also stores the id in the audio fake, which then reports that device as chosen; with audio left
// null the switch is still logged.
void FakeCallCommands::sendDeviceCommand(const RTCDeviceCommandType& command)
{
    QString line;
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, RTCDeviceCommandTypeCases::speaker>)
                line = QStringLiteral("speaker mute=%1").arg(int(c.mute));
            else if constexpr (std::is_same_v<T, RTCDeviceCommandTypeCases::mic>)
                line = QStringLiteral("mic mute=%1").arg(int(c.mute));
            else if constexpr (std::is_same_v<T, RTCDeviceCommandTypeCases::video>)
                line = QStringLiteral("video mute=%1").arg(int(c.mute));
            else if constexpr (std::is_same_v<T, RTCDeviceCommandTypeCases::speakerSwitch>) {
                line = QStringLiteral("speakerSwitch %1").arg(c.deviceId);
                if (audio)
                    audio->chosenOutput = c.deviceId;
            } else if constexpr (std::is_same_v<T, RTCDeviceCommandTypeCases::micSwitch>) {
                line = QStringLiteral("micSwitch %1").arg(c.deviceId);
                if (audio)
                    audio->chosenInput = c.deviceId;
            }
            else if constexpr (std::is_same_v<T, RTCDeviceCommandTypeCases::videoSwitch>)
                line = QStringLiteral("videoSwitch %1").arg(c.device ? c.device->uniqueID : QString());
            else
                line = QStringLiteral("receiveAudio stop=%1").arg(int(c.isStop));
        },
        static_cast<const RTCDeviceCommandType::variant&>(command));
    std::lock_guard g(mutex_);
    calls_ << line;
}

FakeCallCommands::~FakeCallCommands()
{
    // The QPointer is null if a parent has already destroyed the widget. A live widget with a
    // parent is left for that parent to delete.
    if (preview && !preview->parent())
        delete preview.data();
}

QWidget* FakeCallCommands::localVideoView()
{
    // Also true after the former widget was destroyed, so a new one is made then. Otherwise the
    // same widget is handed out again, with a new log line each time.
    if (!preview) {
        preview = new QWidget();
        preview->setObjectName(QStringLiteral("localPreview"));
        preview->setStyleSheet(QStringLiteral("background:#2E7D32;"));
    }
    std::lock_guard g(mutex_);
    calls_ << QStringLiteral("localVideoView");
    return preview;
}

void FakeCallCommands::setLocalVideoMirror(bool isMirror)
{
    std::lock_guard g(mutex_);
    calls_ << QStringLiteral("mirror %1").arg(int(isMirror));
}

void FakeCallCommands::clearP2PResource()
{
    std::lock_guard g(mutex_);
    calls_ << QStringLiteral("clearP2PResource");
}

// Flags are printed as 0 or 1, as in "fluency 1". The spelling puase follows the case name, and
// tests must compare with it.
void FakeCallCommands::operateScreenShare(const ScreenShareOperateType& operation)
{
    QString line;
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            using C = ScreenShareOperateTypeCases;
            if constexpr (std::is_same_v<T, C::startShare>)
                line = QStringLiteral("startShare %1 %2 screen=%3 fluency=%4")
                           .arg(c.desktopId)
                           .arg(c.processId)
                           .arg(int(c.isScreen))
                           .arg(int(c.isFluency));
            else if constexpr (std::is_same_v<T, C::switchShare>)
                line = QStringLiteral("switchShare %1 %2 screen=%3 fluency=%4 resume=%5")
                           .arg(c.desktopId)
                           .arg(c.processId)
                           .arg(int(c.isScreen))
                           .arg(int(c.isFluency))
                           .arg(int(c.shouldResume));
            else if constexpr (std::is_same_v<T, C::fluency>)
                line = QStringLiteral("fluency %1").arg(int(c.isFluency));
            else if constexpr (std::is_same_v<T, C::puase>)
                line = QStringLiteral("puase");
            else if constexpr (std::is_same_v<T, C::resume>)
                line = QStringLiteral("resume");
            else
                line = QStringLiteral("terminal");
        },
        static_cast<const ScreenShareOperateType::variant&>(operation));
    std::lock_guard g(mutex_);
    calls_ << line;
}

QStringList FakeCallCommands::calls() const
{
    std::lock_guard g(mutex_);
    return calls_;
}

void FakeCallCommands::clear()
{
    std::lock_guard g(mutex_);
    calls_.clear();
}

// An accept must have been sent before, as fn is called without a check. The join means the
// handler has finished, and processEvents then runs what it queued for the calling thread, so a
// test can check the page right after.
void FakeCallCommands::completeAccept(CallStatusCode code, std::optional<QVariantMap> info)
{
    CallResultHandler fn;
    {
        std::lock_guard g(mutex_);
        // Copied out so the lock is free while the handler runs: a command sent from the handler
        // locks mutex_ again, and std::mutex is not recursive.
        fn = acceptCompletion;
    }
    std::thread([fn, code, info] { fn(code, info); }).join();
    QCoreApplication::processEvents();
}

void FakeSharePicker::open(const ShareWindowViewModelPtr& selVM, bool isFluency, bool isShareVoice,
                           StartCallback startCallback)
{
    opened = true;
    selected = selVM;
    start = std::move(startCallback);
    calls << QStringLiteral("open fluency=%1 voice=%2").arg(int(isFluency)).arg(int(isShareVoice));
}

void FakeSharePicker::setChecks(bool isFluency, bool isShareVoice)
{
    calls << QStringLiteral("checks fluency=%1 voice=%2").arg(int(isFluency)).arg(int(isShareVoice));
}

// Logs just a close that ends an open picker, so closing twice leaves one line.
void FakeSharePicker::close()
{
    if (opened)
        calls << QStringLiteral("close");
    opened = false;
}

// An unknown window gets an empty rectangle marked as off screen, not an empty map. The lookup
// leaves no line in calls.
QVariantMap FakeDesktopService::getWinFrame(std::int32_t winID)
{
    const auto it = frames.find(winID);
    if (it != frames.end())
        return it->second;
    return {{QStringLiteral("rect"), QRectF()}, {QStringLiteral("isOnScreen"), false}};
}

// With states A and B the calls return A, B, B and so on; with none scripted the answer is an
// empty map. The window id is logged but does not choose the state.
QVariantMap FakeDesktopService::observedWindowState(std::int32_t winID, std::int32_t, const QString&, const QString&)
{
    calls << QStringLiteral("observe %1").arg(winID);
    if (states.empty())
        return {};
    QVariantMap state = states.front();
    if (states.size() > 1)
        states.erase(states.begin());
    return state;
}

QVariantMap FakeDesktopService::replacementWindow(std::int32_t winID, std::int32_t, const QString&, const QString&,
                                                  bool, bool preferFullscreen)
{
    calls << QStringLiteral("replacement %1 full=%2").arg(winID).arg(int(preferFullscreen));
    return replacement;
}

bool FakeDesktopService::hasWindowFamily(std::int32_t pid, const QString&, const QString&, bool)
{
    calls << QStringLiteral("family %1").arg(pid);
    return family;
}

std::shared_ptr<CaptureDevice> camera(const QString& id)
{
    auto d = std::make_shared<CaptureDevice>();
    d->uniqueID = id;
    d->localizedName = QStringLiteral("Camera ") + id;
    return d;
}

// The name fills both string fields, so tests can compare the uid with the name.
AudioDevice audio(quint32 id, const QString& name) { return AudioDevice{id, name, name}; }

// Links the command fake to the audio fake, so a switch command shows up as the chosen device. The
// observers capture this, so the fixture must stay where it was built.
CallFixture::CallFixture()
{
    commands.cameras = {camera(QStringLiteral("cam1"))};
    commands.audio = &audioDevices;
    audioDevices.outputs = {audio(1, QStringLiteral("speaker1"))};
    audioDevices.inputs = {audio(2, QStringLiteral("mic1"))};
    audioDevices.defaultOutput = audioDevices.outputs.front();
    audioDevices.defaultInput = audioDevices.inputs.front();
    auto& center = rt::NotificationCenter::defaultCenter();
    for (const char* name : {"kJoinRoomSuccessNotify", "kExitRoomSuccessNotify", "kShowAudioSetupNotifyName"}) {
        const QString n = QString::fromLatin1(name);
        center.observe(n, nullptr, [this, n](const rt::Notification&) { ++posts[n]; }).disposed(bag);
    }
}

CallFixture::~CallFixture()
{
    // The page goes first, while the fakes it points to still exist; events already queued are run
    // next.
    controller.reset();
    QCoreApplication::processEvents();
    // Pages let go with deleteLater must go before the fakes they use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// useRecorder is read once here, so set it before the page is made; multiShare is read through the
// lambda at each call and can change later.
std::unique_ptr<P2PController> CallFixture::makePage()
{
    P2PController::Services s;
    s.rtc = &rtc;
    s.commands = &commands;
    s.audio = &audioDevices;
    s.alerts = &alerts;
    s.host = &host;
    s.screens = &screens;
    s.picker = &picker;
    s.desktop = &desktop;
    s.desktopOps = &desktopOps;
    s.windowServer = &windowServer;
    s.recorder = useRecorder ? &recorder : nullptr;
    s.isMultiShare = [this] { return multiShare; };
    s.sendReport = [this](const QString& type, const nlohmann::json& body) { reports.emplace_back(type, body); };
    return std::make_unique<P2PController>(s);
}

// Builds the page at the first call, so set up the fakes before it. After controller.reset() the
// next call makes a new page over the same fakes.
P2PController& CallFixture::page()
{
    if (!controller)
        controller = makePage();
    return *controller;
}

// Names outside the three observed in the constructor give 0, as does one not yet posted.
int CallFixture::posted(const QString& name) const
{
    const auto it = posts.find(name);
    return it == posts.end() ? 0 : it->second;
}

} // namespace cwtest
