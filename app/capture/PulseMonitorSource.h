#pragma once

#include "capture/PcmBuffer.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// System audio from the PulseAudio monitor of the default sink (what the
// speakers play, this process's own sound included). An explicit opt-in:
// nothing starts it for the screen share.
class PulseMonitorSource {
public:
    using BufferHandler = std::function<void(const PcmBuffer& buffer)>;

    static constexpr int32_t kChannels = 2;
    static constexpr int32_t kSampleRate = 48000;
    static constexpr uint32_t kFramesPerRead = 480;

    // An empty server means the one the environment names (PULSE_SERVER, or
    // the user's default).
    explicit PulseMonitorSource(QString server = {});
    ~PulseMonitorSource();
    PulseMonitorSource(const PulseMonitorSource&) = delete;
    PulseMonitorSource& operator=(const PulseMonitorSource&) = delete;

    // Connects and starts reading on a thread of its own, which hands every
    // 10 ms of interleaved f32 stereo at 48 kHz to `handler`. False with the
    // server's reason in `error` when it can't record; false when running.
    bool start(BufferHandler handler, QString* error = nullptr);
    // Stops reading; waits for a handler call in progress, not for a sound
    // server that has stopped answering (its reader is then left to end on
    // its own, and disconnects when it does). Returns within about
    // kStopWait. Not from the handler itself.
    void stop();
    static constexpr int kStopWaitMs = 500;
    // False after stop() or once the server has gone away.
    bool isRunning() const;

private:
    // What one reading shares with its thread, which may outlive this object.
    struct Reading;
    static void readLoop(const std::shared_ptr<Reading>& reading);

    const QString server_;
    std::mutex controlMutex_;
    std::shared_ptr<Reading> reading_;
    std::atomic<bool> running_{false};
};
