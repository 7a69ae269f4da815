#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rtc {

// The process-wide audio device module. It captures once (the microphone, PCM
// injected by the application, or a test tone) and hands the samples to every
// local audio track; it mixes every received stream into one playout (the
// speaker, a callback, or a fake sink in test mode). Audio inside the engine
// is 48 kHz mono 16-bit.
class AudioDeviceModule {
public:
    enum class Mode {
        Devices = 0,  // PulseAudio capture and playout
        Injected = 1, // capture from deliverRecordedData; playout to the speaker or the callback
        Test = 2,     // a test tone as capture, a fake sink as playout
    };

    struct Device {
        std::uint32_t id = 0; // stable for the process per device name
        std::string name;     // the sound server's name of the device
        std::string description;
        bool isDefault = false;
    };

    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 1;

    using PcmSink = std::function<void(const std::int16_t* samples, std::size_t frames)>;
    using PlayoutCallback =
        std::function<void(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels)>;

    static AudioDeviceModule& shared();

    AudioDeviceModule(const AudioDeviceModule&) = delete;
    AudioDeviceModule& operator=(const AudioDeviceModule&) = delete;

    // Rebuilds running capture and playout for the new mode.
    void setMode(Mode mode);
    Mode mode() const;

    // Injected mode: 16-bit PCM, interleaved, normally 10 ms at a time. False
    // when not in injected mode or nothing captures.
    bool deliverRecordedData(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels);

    // When set, the mixed playout goes to `callback` (10 ms blocks, on an
    // engine thread) instead of a device; nullptr restores the device.
    void setPlayoutCallback(PlayoutCallback callback);

    // From one device monitor started on first use and kept running; the
    // lists are read again only after it reports a change.
    std::vector<Device> captureDevices();
    std::vector<Device> playoutDevices();
    // Times the lists were read from the monitor.
    int deviceListReads() const;
    // The default input device (0 when none is known).
    std::uint32_t defaultCaptureDevice();
    // Description of a known device; empty when unknown.
    std::string deviceDescription(std::uint32_t id);

    // Chooses the capture or playout device by id (0 = the default device).
    // A capture opens the chosen microphone only while the sound server
    // lists it: one removed since it was chosen is never opened, the default
    // one is. A running capture reopens only its source; its voice
    // processing goes on. Both return at once: devices open on a thread of
    // the module's, which a stalled sound server may hold.
    void setMicrophone(std::uint32_t id);
    void setSpeaker(std::uint32_t id);
    std::uint32_t microphone() const;
    std::uint32_t speaker() const;

    // Engine side. Capture runs while at least one sink is registered.
    int addCaptureSink(bool voiceProcessing, PcmSink sink);
    void removeCaptureSink(int id);
    // Microphone level, 0 to 100, every 100 ms while capturing.
    int addCaptureLevelListener(std::function<void(int)> fn);
    void removeCaptureLevelListener(int id);
    // The microphone could not be opened (gone, busy, refused) or gave no
    // samples for five seconds: called with the device's name ("" for the
    // default), on a thread of the module's.
    // Nothing is captured until the capture starts again.
    int addCaptureFailureListener(std::function<void(const std::string& device)> fn);
    void removeCaptureFailureListener(int id);
    // Playout runs while at least one stream is open; the speaker's stream
    // opens on the module's thread.
    int openPlayoutStream();
    void writePlayout(int stream, const std::int16_t* samples, std::size_t frames);
    void closePlayoutStream(int stream);
    // How long the stream's sound takes from its arrival to the ear; none
    // while it does not play.
    std::optional<std::chrono::microseconds> playoutDelay(int stream) const;

    // A capture runs or its device is opening.
    bool isCapturing() const;
    int playoutStreamCount() const;

    struct Impl;

private:
    AudioDeviceModule();
    ~AudioDeviceModule();
    std::unique_ptr<Impl> impl_;
};

} // namespace rtc
