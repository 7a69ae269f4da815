#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The device's media end of a call: a peer connection on the application's
// own WebRTC layer that sends a solid colour (VP8) and a 440 Hz tone, and
// prints the level of the audio it receives. Signalling leaves through the
// send function, on the thread that created the peer.
class SimMediaPeer {
public:
    struct Options {
        // "answer", "offer-first", "never-answer" or "bad-answer".
        QString mode = QStringLiteral("answer");
        // Candidates under "candidate"/"sdpMid"/"sdpMLineIndex" (the index as
        // text) instead of "sdp"/"mid"/"index".
        bool aliasCandidateKeys = false;
        // Hold the answer until every local candidate has been sent.
        bool earlyCandidates = false;
        QColor color = QColor(200, 40, 120);
    };
    using Send = std::function<void(std::uint8_t type, const QByteArray& payload)>;

    static bool isKnownMode(const QString& mode);

    SimMediaPeer(Options options, Send send);
    ~SimMediaPeer();
    SimMediaPeer(const SimMediaPeer&) = delete;
    SimMediaPeer& operator=(const SimMediaPeer&) = delete;

    // The call starts: offers at once in offer-first mode.
    void start();
    void handleOffer(const QString& sdp);
    void handleAnswer(const QString& sdp);
    void handleCandidate(const QString& json);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};
