#pragma once

// One WebRTC session of the stand-in: a pipeline with a webrtcbin that
// answers a publish or play offer. Lives on the GLib loop thread.

#include "srs-standin/SrsForward.h"
#include "srs-standin/SrsMedia.h"
#include "srs-standin/SrsStandin.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace srs {

class SrsSession : public std::enable_shared_from_this<SrsSession> {
public:
    struct Setup {
        int id = 0;
        bool publish = true;
        QString streamKey;
        QString streamUrl;
        QString playType; // play only: "Audio" or "Video"
        QString requester;
        int width = 0;
        int height = 0;
        // publish only: the height of each video layer, in the order of its
        // video sections ("VideoInfo").
        std::vector<int> layerHeights;
        std::string offer;
        std::string bindAddress;
        int gatherTimeoutMs = 2000;
        // The test video a play sends: frame rate and, when set, a fixed size.
        int sourceFps = 15;
        int sourceWidth = 0;
        int sourceHeight = 0;
        std::string sourcePattern;
        int sourceBitrate = 300000;
        bool sourceStamp = false;
        // When not empty, a play sends the layer that fits its height instead.
        std::vector<SrsStandin::Options::VideoLayer> sourceLayers;
        // The answer's candidates name a port nobody listens on.
        bool unusedPortCandidates = false;

        // The server's own: its address, gathering bound and test video.
        void takeServerOptions(const SrsStandin::Options& options);
    };
    // answer empty: `error` says why.
    using Done = std::function<void(const std::string& answer, const std::string& error)>;
    using Changed = std::function<void()>;

    SrsSession(GlibLoopThread& loop, Setup setup, Changed changed);
    ~SrsSession();

    // On the loop thread: builds the pipeline, answers, waits (bounded) for
    // gathering and calls `done` there.
    void begin(Done done);
    // On the loop thread: stops the pipeline. Idempotent.
    void close();
    bool isClosed() const { return closed_.load(); }
    // Monotonic ms of the close; 0 while open.
    qint64 closedAtMs() const { return closedAtMs_.load(); }
    // On the loop thread: the answer went, or its failure.
    bool hasAnswered() const { return finished_; }

    int id() const { return setup_.id; }
    // Monotonic ms of the newest packet from the peer; 0 before the first.
    qint64 lastHeardMs() const { return lastHeardMs_.load(); }
    // The peer is gone: a player sent nothing for `silentMs` (it reports what
    // it receives while it stays); a publisher no longer answers the ICE
    // checks (muted with the camera off it sends no media at all).
    bool peerLeft(qint64 nowMs, int silentMs) const;
    const Setup& setup() const { return setup_; }
    SrsStandin::StreamInfo info() const;

private:
    struct Track {
        int mline = 0;
        QString mid;
        QString kind;
        QString trackId;
        QString codec;
        int payloadType = 0;
        bool forwarded = false;
        TrackCounter counter;
    };
    struct Candidate {
        guint mline;
        std::string line;
    };

    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer self);
    static void onStateNotify(GObject*, GParamSpec*, gpointer self);
    static void onPadAdded(GstElement*, GstPad* pad, gpointer self);
    static void onDataChannel(GstElement*, GObject* channel, gpointer self);
    static void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer self);
    // A publisher hears from the server now and then, as from the media
    // server's reports: a small message on its data channel every 5 s.
    void keepPublisherAlive();

    // Play side: a test track of the played member, from the one encoder
    // every play of it shares; the transceiver (a new reference) or nullptr.
    GstWebRTCRTPTransceiver* addPlayedTrack(const TestSourceSpec& spec);
    // Play side: the packets of a stream a client publishes.
    GstWebRTCRTPTransceiver* addForwardedTrack(const std::shared_ptr<PublishedStream>& stream,
                                               const TestSourceSpec& spec);
    // The track kept while the play runs, and its transceiver; nullptr (and
    // the transceiver let go) without a track.
    GstWebRTCRTPTransceiver* keepPlayedTrack(std::unique_ptr<ForwardedTrack> track,
                                             GstWebRTCRTPTransceiver* transceiver);
    void endPlayedTracks();
    // The stream as every session of this stand-in names it.
    std::string streamIdentity() const;

    void finishAnswer();
    std::string answerWithCandidates() const;
    void readStates();

    GlibLoopThread& loop_;
    Setup setup_;
    Changed changed_;
    Done done_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    GstWebRTCDTLSTransport* dtls_ = nullptr;
    std::string answer_;
    std::atomic<bool> closed_{false};
    std::atomic<qint64> closedAtMs_{0};
    std::atomic<qint64> lastHeardMs_{0};
    bool finished_ = false;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Track>> tracks_;
    // Loop thread only.
    std::vector<std::unique_ptr<ForwardedTrack>> played_;
    // A publish's stream, as its plays take it; set before the pipeline runs.
    std::shared_ptr<PublishedStream> published_;
    std::vector<Candidate> candidates_;
    QString iceState_ = QStringLiteral("new");
    QString connectionState_ = QStringLiteral("new");
    QString gatheringState_ = QStringLiteral("new");
    QString dtlsState_ = QStringLiteral("new");
    bool dataChannel_ = false;
    GObject* publishChannel_ = nullptr;
};

} // namespace srs
