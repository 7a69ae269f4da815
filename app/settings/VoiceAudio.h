#pragma once

// The audio behind the sound tests: a player that meters what it plays, and
// the microphone monitor that plays the microphone back and hands its blocks
// to a tap. The application uses the Qt Multimedia ones; tests use fakes.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Plays one sound file through the default output and meters it.
class MeteredPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the file and starts playing it at `volume` (0 to 1); the error's
    // description when it cannot be opened.
    virtual std::optional<QString> play(const QString& path, double volume) = 0;
    // Average power of channel 0 over the last 0.15 s played, in decibels
    // (minus infinity for silence).
    virtual double averagePower() = 0;
    virtual void stop() = 0;

signals:
    // Playback reached the end (or stopped by itself).
    void finished();
    // The file could not be decoded while playing.
    void decodeError(const QString& description);
};

// The microphone routed straight to the default output, with a tap on its
// blocks.
class MonitorEngine {
public:
    // Channel 0 of one block: `frames` samples, `stride` floats apart. Runs
    // on the engine's own thread.
    using Tap = std::function<void(const float* samples, qsizetype frames, qsizetype stride)>;

    virtual ~MonitorEngine();

    // Voice processing (echo cancelling) on the input; false when the
    // system offers none.
    virtual bool enableVoiceProcessing() = 0;
    // Connects the default input to the default output at `volume` and puts
    // `tap` on blocks of `blockFrames` frames, replacing an earlier tap. Does
    // not start.
    virtual void prepare(double volume, int blockFrames, Tap tap) = 0;
    // The error's description when it cannot start.
    virtual std::optional<QString> start() = 0;
    virtual void stop() = 0;
    // Drops what is buffered; a prepared engine stays prepared.
    virtual void reset() = 0;
    virtual bool isRunning() const = 0;
};
