#pragma once

#include "media/CallCodes.h" // RtcConnectionStateCode

#include <QByteArray>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cstdint>

class RtcPeerConnectionClient;


// Receiver of a peer connection client's reports. Every method is optional.
// Calls come from the engine's threads (states, candidates, levels) and from
// the cursor handler's queue; move interface work to the main thread.
class RtcPeerConnectionDelegate {
public:
    virtual ~RtcPeerConnectionDelegate() = default;

    // A local candidate: its SDP line, media id and media-line index.
    virtual void rtcPeerConnectionDidGenerateIceCandidate(RtcPeerConnectionClient& client, const QString& candidate,
                                                          const QString& mid, std::int32_t lineIndex)
    {
        (void)client;
        (void)candidate;
        (void)mid;
        (void)lineIndex;
    }
    // ICE became connected or failed; other ICE states are not reported.
    virtual void rtcPeerConnectionDidChangeIceConnectionState(RtcPeerConnectionClient& client,
                                                              RtcConnectionStateCode state)
    {
        (void)client;
        (void)state;
    }
    // The level of the received audio, with the client's own number.
    virtual void rtcPeerConnectionDidChangeAudioLevel(RtcPeerConnectionClient& client, std::int32_t level,
                                                      const QString& sourceNumber)
    {
        (void)client;
        (void)level;
        (void)sourceNumber;
    }
    // The microphone level.
    virtual void rtcPeerConnectionDidChangeLocalAudioLevel(RtcPeerConnectionClient& client, std::int32_t level)
    {
        (void)client;
        (void)level;
    }
    // Kept for adopters; the client never sends it.
    virtual void rtcPeerConnectionDidAddStream(RtcPeerConnectionClient& client) { (void)client; }
    // The connection failed or closed.
    virtual void rtcPeerConnectionClosed(RtcPeerConnectionClient& client) { (void)client; }
    // The connection was lost for now.
    virtual void rtcPeerConnectionDisconnect(RtcPeerConnectionClient& client) { (void)client; }
    // The remote cursor (see MouseDataDelegate for the coordinates).
    virtual void rtcPeerConnectionUpdateCursorWithPosition(RtcPeerConnectionClient& client, QPointF position)
    {
        (void)client;
        (void)position;
    }
    virtual void rtcPeerConnectionUpdateCursorWithImageData(RtcPeerConnectionClient& client, const QByteArray& pngData,
                                                            QPointF position, QSizeF size)
    {
        (void)client;
        (void)pngData;
        (void)position;
        (void)size;
    }
};
