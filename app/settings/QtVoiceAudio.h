#pragma once

// The sound tests on Qt Multimedia: a decoder feeding an audio sink with a
// meter over what was played, and the microphone monitor (an audio source
// written into an audio sink) on a thread of its own.

#include "settings/VoiceAudio.h"

#include <QAudioFormat>
#include <QByteArray>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QAudioDecoder;
class QAudioSink;
class QBuffer;
class QFile;
class QThread;

class QtMeteredPlayer final : public MeteredPlayer {
    Q_OBJECT
public:
    explicit QtMeteredPlayer(QObject* parent = nullptr);
    ~QtMeteredPlayer() override;

    std::optional<QString> play(const QString& path, double volume) override;
    double averagePower() override;
    void stop() override;

private:
    void collectBuffer();
    void decodingFinished();
    void fail(const QString& description);

    std::unique_ptr<QFile> file_;
    std::unique_ptr<QAudioDecoder> decoder_;
    std::unique_ptr<QBuffer> pcm_;
    std::unique_ptr<QAudioSink> sink_;
    QAudioFormat format_;
    QByteArray data_;
    std::vector<float> meterSamples_; // channel 0, normalised
    double volume_ = 1.0;
};

class QtMonitorEngine final : public MonitorEngine {
public:
    QtMonitorEngine();
    ~QtMonitorEngine() override;

    // Qt's audio input has no echo cancellation or noise suppression to switch on:
    // the caller logs the refusal and monitors the plain input.
    bool enableVoiceProcessing() override { return false; }
    void prepare(double volume, int blockFrames, Tap tap) override;
    std::optional<QString> start() override;
    void stop() override;
    void reset() override;
    bool isRunning() const override { return running_.load(); }

private:
    class Worker;

    std::unique_ptr<QThread> thread_;
    Worker* worker_ = nullptr; // lives on thread_
    std::atomic<bool> running_{false};
};
