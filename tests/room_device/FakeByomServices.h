#pragma once

// Fake services for the room-device model: they record what the model asks
// of them and keep the callbacks it installs, so a test can play the
// services' reports.

#include "room_device/ByomServices.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace roomdevicetest {

// Where the fake services record what the model asks of them and keep the
// callbacks it installs; it outlives the model.
struct Hub {
    // Guards the journal alone. The callback slots and the two flags are plain members, so a test
    // should set or call them only while no other thread is changing them.
    std::mutex mutex;
    // One list for all the services, so a test can check the order of calls across them, such as a
    // link disconnect before an output stop.
    QStringList journal;
    void record(const QString& line)
    {
        std::lock_guard lock(mutex);
        journal.append(line);
    }
    QStringList lines()
    {
        std::lock_guard lock(mutex);
        // Returns a copy and leaves the journal as it is, unlike take.
        return journal;
    }
    // The lines recorded since the last call.
    QStringList take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(journal, {});
    }

    // Each slot holds the handler installed last and is empty until the model installs one. The
    // slots belong to the Hub, so a handler stays callable after the fake that received it is
    // gone; what it refers to must still be alive then.
    ByomDiscoveryPort::StateHandler discoveryState;
    ByomDiscoveryPort::DevicesHandler discoveryDevices;
    ByomDiscoveryPort::LogHandler discoveryLog;
    ByomLinkPort::StateHandler linkState;
    ByomLinkPort::CapabilitiesHandler linkCapabilities;
    ByomLinkPort::StateHandler linkRTCState;
    ByomLinkPort::TextHandler linkOffer;
    ByomLinkPort::TextHandler linkAnswer;
    ByomLinkPort::TextHandler linkCandidate;
    ByomWebRTCPort::TextHandler localOffer;
    ByomWebRTCPort::TextHandler localAnswer;
    ByomWebRTCPort::VideoFrameHandler video;
    ByomWebRTCPort::AudioHandler audio;
    ByomWebRTCPort::StateHandler rtcState;
    ByomWebRTCPort::StateHandler speakerState;
    ByomWebRTCPort::TextHandler rtcLog;
    ByomVideoOutputPort::LogHandler outputLog;

    // Frames and packets are counted rather than journaled, so they don't crowd the lines a test
    // compares. The counts add up over all fakes on this Hub, and take does not reset them.
    std::atomic<int> framesWritten{0};
    std::atomic<int> packetsWritten{0};
    // Read on each hasSurfacePublisher call, so a test can flip it midway.
    bool hasSurface = true;
    // Read only when the writer factory runs, so it has to be set before the model asks for a
    // writer.
    bool ringFails = false;
};

class FakeDiscovery final : public ByomDiscoveryPort {
public:
    explicit FakeDiscovery(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
    void setOnStateChange(StateHandler handler) override { hub_->discoveryState = std::move(handler); }
    void setOnDevicesChanged(DevicesHandler handler) override { hub_->discoveryDevices = std::move(handler); }
    void setOnLog(LogHandler handler) override { hub_->discoveryLog = std::move(handler); }
    void start() override { hub_->record("discovery start"); }
    void stop() override { hub_->record("discovery stop"); }
    void clearDevices() override { hub_->record("discovery clear"); }

private:
    std::shared_ptr<Hub> hub_;
};

class FakeLink final : public ByomLinkPort {
public:
    explicit FakeLink(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
    void setOnConnectionStateChange(StateHandler handler) override { hub_->linkState = std::move(handler); }
    void setOnCapabilitiesChanged(CapabilitiesHandler handler) override { hub_->linkCapabilities = std::move(handler); }
    void setOnRTCStateChange(StateHandler handler) override { hub_->linkRTCState = std::move(handler); }
    // Dropped, so a test has no slot through which to play link log lines.
    void setOnLog(TextHandler) override {}
    void setOnOfferSDPReceived(TextHandler handler) override { hub_->linkOffer = std::move(handler); }
    void setOnAnswerSDPReceived(TextHandler handler) override { hub_->linkAnswer = std::move(handler); }
    void setOnCandidateReceived(TextHandler handler) override { hub_->linkCandidate = std::move(handler); }
    void connect(const BYOMDiscoveredDevice& device) override
    {
        hub_->record("link connect " + device.id() + " " + device.deviceName);
    }
    void disconnect() override { hub_->record("link disconnect"); }
    void sendJSON(const nlohmann::json& message) override
    {
        // A message without "Event" is recorded with an empty name. The message must be a JSON
        // object, as value() throws on other types.
        hub_->record("link json " + QString::fromStdString(message.value("Event", std::string())));
    }
    void sendSignalling(std::uint8_t type, const QString& payload) override
    {
        // The type is promoted to int and written as a decimal number, so type 2 with payload
        // "abc" gives "link signalling 2 abc".
        hub_->record("link signalling " + QString::number(type) + " " + payload);
    }
    void reportRTCState(bool running, const QString& message) override
    {
        hub_->record(QStringLiteral("link rtc ") + (running ? "on " : "off ") + message);
    }
    void sendChangeDevice(const std::optional<BYOMRemoteMediaDevice>& camera,
                          const std::optional<BYOMRemoteMediaDevice>& microphone,
                          const std::optional<BYOMRemoteMediaDevice>& speaker) override
    {
        // An absent device becomes "-", which keeps the three positions fixed: with only a
        // microphone "m1" the line is "link change - m1 -".
        const auto id = [](const std::optional<BYOMRemoteMediaDevice>& d) { return d ? d->id : QStringLiteral("-"); };
        hub_->record("link change " + id(camera) + " " + id(microphone) + " " + id(speaker));
    }
    // Leaves no trace in the journal, so candidates sent over the link can't be checked here.
    void sendCandidate(const QString&, const std::optional<QString>&, std::int32_t) override {}

private:
    std::shared_ptr<Hub> hub_;
};

class FakeWebRTC final : public ByomWebRTCPort {
public:
    explicit FakeWebRTC(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
    void setOnLocalOfferSDP(TextHandler handler) override { hub_->localOffer = std::move(handler); }
    void setOnLocalAnswerSDP(TextHandler handler) override { hub_->localAnswer = std::move(handler); }
    void setOnLocalCandidate(CandidateHandler) override {}
    void setOnRemoteVideoFrame(VideoFrameHandler handler) override { hub_->video = std::move(handler); }
    void setOnRemoteAudioPCM(AudioHandler handler) override { hub_->audio = std::move(handler); }
    void setOnStateChange(StateHandler handler) override { hub_->rtcState = std::move(handler); }
    void setOnLog(TextHandler handler) override { hub_->rtcLog = std::move(handler); }
    void setOnVirtualSpeakerState(StateHandler handler) override { hub_->speakerState = std::move(handler); }
    void createOffer() override { hub_->record("rtc offer"); }
    // Only the call is recorded, not the SDP text; addRemoteCandidate does keep its JSON.
    void handleRemoteOffer(const QString&) override { hub_->record("rtc remote offer"); }
    void handleRemoteAnswer(const QString&) override { hub_->record("rtc remote answer"); }
    void addRemoteCandidate(const QString& json) override { hub_->record("rtc candidate " + json); }
    void stop() override { hub_->record("rtc stop"); }

private:
    std::shared_ptr<Hub> hub_;
};

class FakeOutput final : public ByomVideoOutputPort {
public:
    explicit FakeOutput(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
    void setOnLog(LogHandler handler) override { hub_->outputLog = std::move(handler); }
    void startOutput(const QString& message) override { hub_->record("output start " + message); }
    void write(const rtc::VideoFrame&, std::uint64_t) override { ++hub_->framesWritten; }
    void stopOutput(const QString& message) override { hub_->record("output stop " + message); }
    bool hasSurfacePublisher() const override { return hub_->hasSurface; }
    // A fixed number that does not depend on hasSurface, so a test can look for 4242 wherever the
    // model passes the ID on.
    std::uint32_t surfaceID() const override { return 4242; }
    void clearSurface() override { hub_->record("output clear"); }

private:
    std::shared_ptr<Hub> hub_;
};

class FakeWriter final : public ByomMicrophoneWriterPort {
public:
    explicit FakeWriter(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
    void clearRing() override { hub_->record("writer clear"); }
    // Counts calls, not samples: a vector of 480 floats adds one.
    void enqueueRealtimeSamples(const std::vector<float>&) override { ++hub_->packetsWritten; }
    void startRealtimeFeeder() override { hub_->record("writer start"); }
    // A stop that clears gives the single line "writer stop clear" and no separate "writer clear".
    void stopRealtimeFeeder(bool clear) override { hub_->record(clear ? "writer stop clear" : "writer stop"); }

private:
    std::shared_ptr<Hub> hub_;
};

// Delivers what other threads queued for the GUI thread.
inline void runGuiLoop()
{
    // Neither call waits for work to arrive, so an event posted by another thread afterwards needs
    // another run. Call it on the GUI thread, once the application object exists.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

inline ByomServices fakeServices(const std::shared_ptr<Hub>& hub)
{
    ByomServices s;
    s.discovery = [hub] { return std::make_unique<FakeDiscovery>(hub); };
    s.link = [hub] { return std::make_unique<FakeLink>(hub); };
    s.webRTC = [hub] { return std::make_unique<FakeWebRTC>(hub); };
    s.videoOutput = [hub](qint64 rate) {
        // Recorded before the fake exists, so this line comes ahead of any the new output writes;
        // a rate of 30 gives "output made at 30".
        hub->record("output made at " + QString::number(rate));
        return std::make_unique<FakeOutput>(hub);
    };
    // The return type is spelled out because nullptr and a FakeWriter pointer would not deduce to
    // one type.
    s.microphoneWriter = [hub](std::size_t capacity, QString* error) -> std::unique_ptr<ByomMicrophoneWriterPort> {
        // Comes before the failure check, so a refused request shows in the journal too.
        hub->record("writer made for " + QString::number(capacity));
        // On this path error must point to a string, as it is written before the null writer is
        // returned; on success it is left untouched.
        if (hub->ringFails) {
            *error = QStringLiteral("无法打开虚拟麦克风共享内存：Permission denied");
            return nullptr;
        }
        return std::make_unique<FakeWriter>(hub);
    };
    return s;
}

} // namespace roomdevicetest
