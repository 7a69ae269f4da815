/*
 * Joins device discovery, the control link, the WebRTC client and the virtual camera and
 * microphone into one model for the GUI. Reports from the services are moved to the GUI thread,
 * where they set observable values or go on to the session control object, which decides what
 * follows. Media takes another way: frames and audio packets run through the shared Route on the
 * thread that brings them, and only log lines and first-media reports cross over to the GUI
 * thread. The constructor must fill the Route before it installs the callbacks, and the destructor
 * stops the services before it marks the Route released.
 */
#include "room_device/HostAppModel.h"

#include "room_device/BYOMSessionControl.h"
#include "room_device/ExtensionActivator.h"
#include "room_device/VirtualAudioTestToneSource.h"
#include "roomwire/BYOMFrame.h"
#include "rtc/RtcClientPort.h"
#include "runtime/MainThread.h"
#include "runtime/SerialQueue.h"
#include "webrtc/VideoFrame.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

namespace {

const QString kByomWriterUnavailableText = QStringLiteral("虚拟麦克风共享通道不可用。");

} // namespace

// What the WebRTC client's threads reach: the routes of the device's video
// and audio. Its callbacks hold it weakly; the model holds it strongly.
class HostAppModel::Route : public std::enable_shared_from_this<HostAppModel::Route> {
public:
    // Shares the pixel buffer instead of copying it, so the pixels live until the worker has
    // handed them on.
    struct PendingFrame {
        std::shared_ptr<const rtc::VideoFrameBuffer> buffer;
        std::uint64_t timestampNs = 0;
    };

    std::shared_ptr<RtcClientPort> rtcClient;
    std::shared_ptr<ByomVideoOutputPort> videoOutput;
    std::shared_ptr<ByomMicrophoneWriterPort> writer;
    std::optional<QString> writerError;
    QPointer<HostAppModel> model;
    // Goes from false to true once, in the model's destructor; media that comes later is turned
    // away at the entry of each handler.
    std::atomic<bool> released{false};

    // Guards the audio gate and what goes with it.
    std::mutex remoteAudioStateLock;
    // True once a packet has passed the gate since its last switch; this is what makes a packet
    // the first.
    bool hasStartedRemoteAudioOutput = false;
    bool isRemoteAudioOutputEnabled = false;
    // Counts every switch of the gate, so that a first-packet report queued
    // before a switch is not applied after it.
    std::uint64_t remoteAudioGeneration = 0;
    // Causes of dropped packets logged since the output was last switched on.
    std::set<int> loggedRejectedRates;
    bool loggedMissingWriter = false;

    // Log lines from other threads wait here for the GUI thread, which takes
    // all that have come in one go; beyond the log's length the oldest go.
    std::mutex logLock;
    QStringList pendingLog;
    // True from the first waiting line until drainLog() takes the batch, so a burst of lines posts
    // one drain.
    bool logDrainPosted = false;

    // The first media of a call: counted per call, so that word of an
    // older call's media never reaches a newer one.
    std::atomic<std::uint64_t> mediaGeneration{0};
    // Starts true so that media arriving before the first expectRemoteMedia() is not reported.
    std::atomic<bool> mediaSeen{true};
    void noteMedia();

    std::mutex rtcDirectFrameLock;
    // One slot, not a queue: a newer frame overwrites one the worker has not taken, so a slow send
    // skips frames instead of falling behind.
    std::optional<PendingFrame> pendingRTCDirectFrame;
    // True from the moment a worker is queued until it finds the slot empty. Read and changed only
    // under rtcDirectFrameLock.
    bool isRTCDirectFrameWorkerScheduled = false;
    rt::SerialQueue rtcDirectFrameQueue{QStringLiteral("com.zuvanor.byom.rtc-direct-frame")};

    void handleVideoFrame(const rtc::VideoFrame& frame, std::uint64_t timestampNs);
    void enqueueRTCDirectFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::uint64_t timestampNs);
    void drainRTCDirectFrames();
    void handleAudioPCM(const std::vector<float>& samples, int sampleRate);
    // Any thread: the line reaches the log with the next batch.
    void postLog(const QString& message);
    // GUI thread: the lines waiting, into the log.
    void drainLog();
    // Switches the gate; the first-packet report of the old state is void.
    void setRemoteAudioOutputEnabled(bool enabled);
};

void HostAppModel::Route::noteMedia()
{
    // The exchange lets one caller through, even when the first frame and the first audio packet
    // arrive together on two threads. The report carries the generation, which
    // remoteMediaStarted() compares again on the GUI thread.
    if (mediaSeen.exchange(true))
        return;
    rt::postToMain([model = model, generation = mediaGeneration.load()] {
        if (model)
            model->remoteMediaStarted(generation);
    });
}

void HostAppModel::Route::handleVideoFrame(const rtc::VideoFrame& frame, std::uint64_t timestampNs)
{
    if (released.load())
        return;
    noteMedia();
    // Runs to its end on the calling thread; only the copy for the room device's camera is left to
    // the worker queue.
    videoOutput->write(frame, timestampNs);
    enqueueRTCDirectFrame(frame.buffer, timestampNs);
}

void HostAppModel::Route::enqueueRTCDirectFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer,
                                                std::uint64_t timestampNs)
{
    if (!buffer || !rtcClient || !rtcClient->usesBYOMCamera())
        return;
    {
        std::lock_guard lock(rtcDirectFrameLock);
        // Replaces an untaken frame. With frame 1 being sent, frame 2 waits here; if frame 3 comes
        // before the send ends, the worker takes 3 next and 2 is never sent.
        pendingRTCDirectFrame = PendingFrame{std::move(buffer), timestampNs};
        if (isRTCDirectFrameWorkerScheduled)
            return;
        isRTCDirectFrameWorkerScheduled = true;
    }
    // The job holds the Route weakly: the Route owns the queue, so a strong reference in a waiting
    // job would let the queue keep its own owner alive.
    const bool queued = rtcDirectFrameQueue.async([self = weak_from_this()] {
        if (const auto route = self.lock())
            route->drainRTCDirectFrames();
    });
    // When the queue refuses the job no worker will clear the flag, and with it left true later
    // frames would be stored without ever being sent.
    if (!queued) {
        std::lock_guard lock(rtcDirectFrameLock);
        pendingRTCDirectFrame.reset();
        isRTCDirectFrameWorkerScheduled = false;
    }
}

// Worker loop on rtcDirectFrameQueue: takes the waiting frame under the lock and sends it without
// the lock, so that new frames can be stored during a slow send.
void HostAppModel::Route::drainRTCDirectFrames()
{
    for (;;) {
        PendingFrame frame;
        {
            std::lock_guard lock(rtcDirectFrameLock);
            // The empty check and the clearing of the flag share one lock. A frame stored just
            // before is seen here, and one stored just after finds the flag false and queues a new
            // worker; none is left lying in between.
            if (!pendingRTCDirectFrame || released.load()) {
                pendingRTCDirectFrame.reset();
                isRTCDirectFrameWorkerScheduled = false;
                return;
            }
            frame = std::move(*pendingRTCDirectFrame);
            pendingRTCDirectFrame.reset();
        }
        rtcClient->sendCameraFrame(std::move(frame.buffer), frame.timestampNs);
    }
}

// Passes a packet to the microphone writer if its rate fits, a writer exists and the gate is open,
// tested in that order. The first two causes are therefore logged even while the gate is closed.
void HostAppModel::Route::handleAudioPCM(const std::vector<float>& samples, int sampleRate)
{
    if (released.load())
        return;
    // Comes before the checks, so a packet that is dropped below still counts as the call's first
    // media.
    noteMedia();
    // A wrong rate or a missing writer would repeat with every packet: each
    // cause is logged once per switch of the output.
    if (sampleRate != remoteAudioSampleRate) {
        bool first = false;
        {
            std::lock_guard lock(remoteAudioStateLock);
            // insert() reports true only for a rate not yet in the set: packets at 44100, 44100
            // and 16000 Hz give two log lines, not three.
            first = loggedRejectedRates.insert(sampleRate).second;
        }
        if (first)
            postLog(QStringLiteral("虚拟麦克风当前只接受 48 kHz PCM，收到 ") + QString::number(sampleRate) +
                    QStringLiteral(" Hz，已忽略。"));
        return;
    }
    if (!writer) {
        bool first = false;
        {
            std::lock_guard lock(remoteAudioStateLock);
            first = !std::exchange(loggedMissingWriter, true);
        }
        if (first)
            postLog(writerError.value_or(kByomWriterUnavailableText));
        return;
    }
    bool firstPacket = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(remoteAudioStateLock);
        if (!isRemoteAudioOutputEnabled)
            return;
        // The packet number is not counted, only whether one came before. The generation is read
        // under the same lock, so it belongs to the gate state that let this packet through.
        firstPacket = !std::exchange(hasStartedRemoteAudioOutput, true);
        generation = remoteAudioGeneration;
    }
    // Called without remoteAudioStateLock, so the writer's work does not hold up a switch of the
    // gate.
    writer->enqueueRealtimeSamples(samples);
    if (!firstPacket)
        return;
    // Whether the model still exists is tested on the GUI thread, where the values are set, not on
    // the audio thread.
    rt::postToMain([model = model, route = weak_from_this(), generation] {
        const auto r = route.lock();
        if (!model || !r)
            return;
        {
            std::lock_guard lock(r->remoteAudioStateLock);
            // If the packet passed in generation 7 and a stop has since made it 8, the report is
            // dropped; otherwise it would overwrite the stop's status with the text for running
            // output.
            if (r->remoteAudioGeneration != generation)
                return;
        }
        model->isOutputtingVirtualAudio.accept(true);
        model->virtualAudioStatus.accept(QStringLiteral("正在输出远端麦克风音频"));
        model->appendActivityLog(QStringLiteral("已开始向 ZUVANOR BYOM Audio 实时馈送远端 WebRTC PCM；"
                                          "输入数组以零额外复制方式移交实时队列。"));
    });
}

void HostAppModel::Route::postLog(const QString& message)
{
    {
        std::lock_guard lock(logLock);
        pendingLog.append(message);
        // One line is added per call, so removing one is enough to keep the limit.
        if (pendingLog.size() > activityLogLimit)
            pendingLog.removeFirst();
        // A drain is already on its way and will take this line along.
        if (std::exchange(logDrainPosted, true))
            return;
    }
    rt::postToMain([route = weak_from_this()] {
        if (const auto r = route.lock())
            r->drainLog();
    });
}

void HostAppModel::Route::drainLog()
{
    QStringList lines;
    {
        std::lock_guard lock(logLock);
        // Lines and flag change under one lock: a line added after the swap finds the flag false
        // and posts its own drain.
        lines.swap(pendingLog);
        logDrainPosted = false;
    }
    // The log is written after logLock is released, so other threads can go on adding lines while
    // the observers of the log run.
    if (model && !lines.isEmpty())
        model->addLogEntries(lines);
}

// Every call counts as a switch, even one that repeats the present state: preparing twice makes
// the next packet a first packet again. The logged causes are forgotten only when switching on, so
// packets that trail in after a stop do not log them anew.
void HostAppModel::Route::setRemoteAudioOutputEnabled(bool enabled)
{
    std::lock_guard lock(remoteAudioStateLock);
    isRemoteAudioOutputEnabled = enabled;
    hasStartedRemoteAudioOutput = false;
    ++remoteAudioGeneration;
    if (enabled) {
        loggedRejectedRates.clear();
        loggedMissingWriter = false;
    }
}

// The services for discovery, link, video output and WebRTC must not be null, since they are used
// without a check; the microphone writer may be missing, and then its error text is kept and shown
// as status. The session control gets a reference to the model before the body has set any
// service.
HostAppModel::HostAppModel(std::shared_ptr<RtcClientPort> rtcClient, ByomServices services, QObject* parent)
    : QObject(parent), route_(std::make_shared<Route>()), session_(std::make_unique<BYOMSessionControl>(*this))
{
    route_->rtcClient = std::move(rtcClient);
    route_->model = this;
    discovery_ = services.discovery();
    link_ = services.link();
    route_->videoOutput = services.videoOutput(videoOutputFrameRate);
    webRTC_ = services.webRTC();
    extensionActivator_ = services.extensionActivator
                              ? services.extensionActivator()
                              : std::make_unique<ExtensionActivator>(ExtensionActivator::defaultOptions());
    extensionArguments_ = extensionActivator_->programArguments();
    QString writerError;
    if (auto writer = services.microphoneWriter(virtualAudioCapacityFrames, &writerError)) {
        route_->writer = std::move(writer);
        // The tone source works on the Route's writer by reference, so it must go before the Route
        // does; the destructor resets it explicitly.
        toneSource_ = std::make_unique<VirtualAudioTestToneSource>(*route_->writer);
    } else {
        route_->writerError = writerError;
    }

    // Comes after every service and the Route are set, because the callbacks use them, and before
    // the first log lines below.
    installCallbacks();

    ByomVideoOutputPort& output = *route_->videoOutput;
    appendActivityLog(QStringLiteral("已准备外部视频输出通道。"));
    if (output.hasSurfacePublisher())
        appendActivityLog(QStringLiteral("共享 Surface 元数据通知：com.yoq.virtualcamera.surface-metadata；surfaceID=") +
                          QString::number(output.surfaceID()));
    if (route_->writerError) {
        virtualAudioStatus.accept(QStringLiteral("虚拟麦克风共享通道初始化失败"));
        appendActivityLog(*route_->writerError);
    } else {
        appendActivityLog(QStringLiteral("虚拟麦克风 PCM 共享通道已准备好。"));
    }
    if (output.hasSurfacePublisher())
        output.clearSurface();
}

// Timers are cancelled first so that no delayed step starts anything again, then the services are
// stopped, and last the routes are closed and the services destroyed.
HostAppModel::~HostAppModel()
{
    // Turns each index into a WorkItem, so the enum's values must run from 0 without gaps and
    // match the size of workItems_.
    for (std::size_t kind = 0; kind < workItems_.size(); ++kind)
        cancelWorkItem(WorkItem(kind));
    cameraWatch_.cancel();
    cameraRestart_.cancel();
    dropPendingRTCDirectFrame();
    webRTC_->stop();
    discovery_->stop();
    link_->disconnect();

    // From here on nothing reaches the model: the routes refuse work, the
    // frame worker ends, and the services go while the model still stands.
    route_->released = true;
    route_->rtcDirectFrameQueue.shutdown();
    webRTC_.reset();
    link_.reset();
    discovery_.reset();
    toneSource_.reset();
}

// The reference lives as long as the Route, which the model holds until its own end.
ByomVideoOutputPort& HostAppModel::videoOutputService() const
{
    return *route_->videoOutput;
}

// Null when the writer could not be made; virtualAudioInitializationError() then holds the reason.
ByomMicrophoneWriterPort* HostAppModel::virtualAudioWriter() const
{
    return route_->writer.get();
}

const std::optional<QString>& HostAppModel::virtualAudioInitializationError() const
{
    return route_->writerError;
}

// Connects each service's callbacks. Media and log callbacks hold the Route weakly and work on the
// caller's thread; the others capture copies of their arguments and run a step on the GUI thread
// if the model still exists then.
void HostAppModel::installCallbacks()
{
    const QPointer<HostAppModel> self(this);
    const std::weak_ptr<Route> route = route_;
    // The services' lines, from whichever thread, join the next batch; the
    // model's own lines take the ones waiting along, so the order holds.
    const auto log = [route](const QString& text) {
        if (const auto r = route.lock())
            r->postLog(text);
    };
    // Runs `step` on the GUI thread while the model lives.
    const auto onMain = [self](auto step) {
        rt::onMain([self, step = std::move(step)] {
            if (self)
                step(*self);
        });
    };

    route_->videoOutput->setOnLog(log);

    discovery_->setOnStateChange([onMain](bool isRunning, const QString& text) {
        onMain([isRunning, text](HostAppModel& m) {
            m.isDiscoveringBYOMDevices.accept(isRunning);
            m.byomDiscoveryStatus.accept(text);
        });
    });
    discovery_->setOnDevicesChanged([onMain](const QList<BYOMDiscoveredDevice>& devices) {
        onMain([devices](HostAppModel& m) { m.handleDiscoveredDevicesChanged(devices); });
    });
    discovery_->setOnLog(log);

    link_->setOnConnectionStateChange([onMain](bool isConnected, const QString& text) {
        onMain([isConnected, text](HostAppModel& m) { m.handleTCPConnectionStateChange(isConnected, text); });
    });
    link_->setOnCapabilitiesChanged([onMain](const BYOMRemoteDeviceCapabilities& capabilities) {
        onMain([capabilities](HostAppModel& m) { m.handleRemoteCapabilitiesChanged(capabilities); });
    });
    link_->setOnRTCStateChange([onMain](bool isStarted, const QString& text) {
        onMain([isStarted, text](HostAppModel& m) {
            m.isBYOMRTCStarted.accept(isStarted);
            m.byomRTCStatus.accept(text);
        });
    });
    link_->setOnOfferSDPReceived(
        [onMain](const QString& sdp) { onMain([sdp](HostAppModel& m) { m.handleRemoteOfferSDP(sdp); }); });
    link_->setOnAnswerSDPReceived(
        [onMain](const QString& sdp) { onMain([sdp](HostAppModel& m) { m.handleRemoteAnswerSDP(sdp); }); });
    // Remote candidates go straight to the WebRTC client, while offers and answers pass through
    // the session control first.
    link_->setOnCandidateReceived([onMain](const QString& candidate) {
        onMain([candidate](HostAppModel& m) { m.webRTC_->addRemoteCandidate(candidate); });
    });
    link_->setOnLog(log);

    webRTC_->setOnLocalOfferSDP(
        [onMain](const QString& sdp) { onMain([sdp](HostAppModel& m) { m.handleLocalOfferSDP(sdp); }); });
    // A local answer is sent at once over the link; a local offer goes to the session control
    // instead.
    webRTC_->setOnLocalAnswerSDP([onMain](const QString& sdp) {
        onMain([sdp](HostAppModel& m) { m.link_->sendSignalling(BYOMFrame::answerSDPDataType, sdp); });
    });
    webRTC_->setOnLocalCandidate(
        [onMain](const QString& sdp, const std::optional<QString>& mid, std::int32_t index) {
            onMain([sdp, mid, index](HostAppModel& m) { m.link_->sendCandidate(sdp, mid, index); });
        });
    // No hop to the GUI thread here, so a busy GUI does not delay the frames.
    webRTC_->setOnRemoteVideoFrame([route](const rtc::VideoFrame& frame, std::uint64_t timestampNs) {
        if (const auto r = route.lock())
            r->handleVideoFrame(frame, timestampNs);
    });
    webRTC_->setOnRemoteAudioPCM([route](const std::vector<float>& samples, int sampleRate) {
        if (const auto r = route.lock())
            r->handleAudioPCM(samples, sampleRate);
    });
    webRTC_->setOnStateChange([self](bool isStarted, const QString& text) {
        rt::postToMain([self, isStarted, text] {
            if (self)
                self->handleWebRTCStateChange(isStarted, text);
        });
    });
    webRTC_->setOnLog(log);
    // Only the text is shown; the flag is not used.
    webRTC_->setOnVirtualSpeakerState([self](bool, const QString& text) {
        rt::postToMain([self, text] {
            if (self)
                self->virtualSpeakerStatus.accept(text);
        });
    });
}

// May be called from any thread. Off the GUI thread the line joins the pending batch and gets its
// time stamp when that batch is drained, not when it was written.
void HostAppModel::appendActivityLog(const QString& message)
{
    if (!rt::isMainThread()) {
        route_->postLog(message);
        return;
    }
    // Lines still on their way from other threads came first.
    route_->drainLog();
    addLogEntries({message});
}

// GUI thread only. Takes messages oldest first and puts them reversed before the old log: messages
// A, B and log Z, Y give B, A, Z, Y, and with a limit of 3 the Y falls away. The whole batch
// shares one time stamp.
void HostAppModel::addLogEntries(const QStringList& messages)
{
    // One new list per batch, newest first, cut to the log's length.
    const QString stamp = QLatin1Char('[') + rt::now().toUTC().toString(Qt::ISODate) + QStringLiteral("] ");
    const QStringList old = activityLog.value();
    QStringList lines;
    lines.reserve(std::min<qsizetype>(activityLogLimit, messages.size() + old.size()));
    for (auto it = messages.crbegin(); it != messages.crend() && lines.size() < activityLogLimit; ++it)
        lines.append(stamp + *it);
    for (auto it = old.cbegin(); it != old.cend() && lines.size() < activityLogLimit; ++it)
        lines.append(*it);
    activityLog.accept(lines);
}

void HostAppModel::handleRemoteVideoFrame(const rtc::VideoFrame& frame, std::uint64_t timestampNs)
{
    route_->handleVideoFrame(frame, timestampNs);
}

void HostAppModel::handleRemoteAudioPCM(const std::vector<float>& samples, int sampleRate)
{
    route_->handleAudioPCM(samples, sampleRate);
}

// Silences the test tone before the feeder starts, so that the tone and the remote audio are not
// both written. The status stays at waiting until the first accepted packet reports itself.
void HostAppModel::prepareRemoteAudioOutput()
{
    route_->setRemoteAudioOutputEnabled(true);
    if (toneSource_)
        toneSource_->stop();
    if (route_->writer)
        route_->writer->startRealtimeFeeder();
    isOutputtingVirtualAudio.accept(false);
    virtualAudioStatus.accept(QStringLiteral("等待远端麦克风 PCM"));
    appendActivityLog(QStringLiteral("虚拟麦克风已准备接收远端 WebRTC PCM。"));
}

// Closing the gate first voids a first-packet report still on its way, which could otherwise set
// the status back after this stop. The values are set through onMain, so the caller need not be on
// the GUI thread.
void HostAppModel::stopRemoteAudioOutput(const QString& status)
{
    route_->setRemoteAudioOutputEnabled(false);
    if (route_->writer)
        route_->writer->stopRealtimeFeeder(true);
    rt::onMain([self = QPointer<HostAppModel>(this), status] {
        if (!self)
            return;
        self->isOutputtingVirtualAudio.accept(false);
        self->virtualAudioStatus.accept(status);
    });
}

// Stops both sources, the test tone and the remote audio, and clears the ring of the tone's
// writer. Sets the observable values directly, so it belongs on the GUI thread.
void HostAppModel::stopVirtualMicrophoneOutput()
{
    route_->setRemoteAudioOutputEnabled(false);
    if (toneSource_) {
        toneSource_->stop();
        toneSource_->writer().clearRing();
    }
    if (route_->writer)
        route_->writer->stopRealtimeFeeder(true);
    isOutputtingVirtualAudio.accept(false);
    virtualAudioStatus.accept(QStringLiteral("虚拟麦克风音频输出已停止"));
    appendActivityLog(QStringLiteral("已停止虚拟麦克风音频输出。"));
}

// Leaves the worker flag alone: a worker already queued finds the slot empty and clears it. A
// frame the worker has taken out before is still sent.
void HostAppModel::dropPendingRTCDirectFrame()
{
    std::lock_guard lock(route_->rtcDirectFrameLock);
    route_->pendingRTCDirectFrame.reset();
}

bool HostAppModel::hasPendingRTCDirectFrame() const
{
    std::lock_guard lock(route_->rtcDirectFrameLock);
    return route_->pendingRTCDirectFrame.has_value();
}

// Call before a new call's media can arrive. The generation rises before the flag is cleared; the
// other way round, a frame in between could use up the flag and report the old number, and the new
// call's media would go unreported.
void HostAppModel::expectRemoteMedia()
{
    route_->mediaGeneration.fetch_add(1);
    route_->mediaSeen.store(false);
}

// Drops word of an older call: a report made in generation 4 does nothing once expectRemoteMedia()
// has raised it to 5.
void HostAppModel::remoteMediaStarted(std::uint64_t generation)
{
    if (generation == route_->mediaGeneration.load())
        session_->handleRemoteMediaStarted();
}

// Keeps one timer per kind: scheduling a kind again cancels the one waiting, so only the latest
// step runs, with its delay counted anew. Other kinds are not touched.
void HostAppModel::scheduleWorkItem(WorkItem kind, rt::Millis delay, std::function<void(HostAppModel&)> step)
{
    rt::TimerHandle& item = workItems_[std::size_t(kind)];
    item.cancel();
    item = rt::after(delay, this, [self = QPointer<HostAppModel>(this), step = std::move(step)] {
        if (self)
            step(*self);
    });
}

void HostAppModel::cancelWorkItem(WorkItem kind)
{
    rt::TimerHandle& item = workItems_[std::size_t(kind)];
    item.cancel();
    item = rt::TimerHandle();
}

bool HostAppModel::hasPendingWorkItem(WorkItem kind) const
{
    return workItems_[std::size_t(kind)].isActive();
}

// Session control: the page's operations and the services' reports.

std::optional<BYOMDiscoveredDevice> HostAppModel::selectedBYOMDevice() const
{
    return session_->selectedBYOMDevice();
}

void HostAppModel::selectBYOMDevice(const BYOMDiscoveredDevice& device)
{
    session_->selectBYOMDevice(device);
}

void HostAppModel::connectSelectedBYOMDevice()
{
    session_->connectSelectedBYOMDevice();
}

void HostAppModel::disconnectBYOMTCP()
{
    session_->disconnectBYOMTCP();
}

void HostAppModel::clearBYOMDevices()
{
    session_->clearBYOMDevices();
}

void HostAppModel::startBYOMRTC()
{
    session_->startBYOMRTC();
}

void HostAppModel::stopBYOMRTC()
{
    session_->stopBYOMRTC();
}

void HostAppModel::sendRemoteBYOMDeviceSelection()
{
    session_->sendRemoteBYOMDeviceSelection();
}

// The handlers from here on are the targets of the steps set up in installCallbacks(), so they run
// on the GUI thread and the session control needs no lock against the page's own calls.
void HostAppModel::handleDiscoveredDevicesChanged(const QList<BYOMDiscoveredDevice>& devices)
{
    session_->handleDiscoveredDevicesChanged(devices);
}

void HostAppModel::handleTCPConnectionStateChange(bool isConnected, const QString& message)
{
    session_->handleTCPConnectionStateChange(isConnected, message);
}

void HostAppModel::handleRemoteCapabilitiesChanged(const BYOMRemoteDeviceCapabilities& capabilities)
{
    session_->handleRemoteCapabilitiesChanged(capabilities);
}

void HostAppModel::handleRemoteOfferSDP(const QString& sdp)
{
    session_->handleRemoteOfferSDP(sdp);
}

void HostAppModel::handleRemoteAnswerSDP(const QString& sdp)
{
    session_->handleRemoteAnswerSDP(sdp);
}

void HostAppModel::handleLocalOfferSDP(const QString& sdp)
{
    session_->handleLocalOfferSDP(sdp);
}

void HostAppModel::handleWebRTCStateChange(bool isStarted, const QString& message)
{
    session_->handleWebRTCStateChange(isStarted, message);
}
