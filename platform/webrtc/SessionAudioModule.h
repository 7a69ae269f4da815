#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace rtc {

class PlayoutMixer;
class PulsePlayout;

// An audio module of one session's own, apart from the process-wide one: its
// capture is only the PCM its owner delivers (sent as 48 kHz stereo); once a
// speaker is selected, what it receives plays on the sound server's default
// output and goes to a callback as well. A factory made with it gives every peer connection it
// makes this module instead of the shared one.
class SessionAudioModule {
public:
    // Interleaved stereo frames.
    using PcmSink = std::function<void(const std::int16_t* samples, std::size_t frames)>;
    // Mono 48 kHz 16-bit blocks of every received stream, on an engine thread.
    using PlayoutCallback =
        std::function<void(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels)>;

    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    SessionAudioModule();
    ~SessionAudioModule();
    SessionAudioModule(const SessionAudioModule&) = delete;
    SessionAudioModule& operator=(const SessionAudioModule&) = delete;

    // Interleaved 16-bit PCM at 48 kHz of 1 or 2 channels (mono is sent on
    // both) for every local audio track. False for another rate or channel
    // count, a bad shape or while no track takes it.
    bool deliverRecordedData(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels);

    void setPlayoutCallback(PlayoutCallback callback);
    // Selecting a speaker starts the playout for good, on the sound server's
    // default output whatever the index: the user's choice of speaker (the
    // default output) moves it.
    void setSpeaker(std::uint32_t id);
    bool isPlaying() const;

    // Engine side.
    int addCaptureSink(PcmSink sink);
    void removeCaptureSink(int id);
    int captureSinkCount() const;
    int openPlayoutStream();
    void writePlayout(int stream, const std::int16_t* samples, std::size_t frames);
    void closePlayoutStream(int stream);

private:
    void startSpeakerLocked();

    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<PcmSink>> sinks_;
    int nextSink_ = 1;
    int nextStream_ = 1;
    bool playing_ = false;
    std::shared_ptr<PlayoutCallback> playout_;
    // Each open stream and its stream in the mixer; the mixer plays on the
    // speaker once one is selected while a stream is open.
    std::map<int, int> streams_;
    std::unique_ptr<PlayoutMixer> mixer_;
    std::unique_ptr<PulsePlayout> speaker_;
};

} // namespace rtc
