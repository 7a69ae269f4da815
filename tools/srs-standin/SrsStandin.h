#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A loopback stand-in for the media server's WebRTC HTTP interface. It
// answers POST "/rtc/v1/publish/" and "/rtc/v1/play/" with SDP answers of a
// webrtcbin of its own, receives what clients publish into counting sinks,
// forwards each publish to its plays and plays test sources for streams
// nobody publishes, checks and records every request, and fails on demand.
// The service tells it of a member who left a room (POST "/rtc/v1/leave/",
// {"roomId", "zuvanor_number"}): that member's publishes and plays end.
//
// HTTP runs on a thread of its own (QTcpServer, HTTP/1.1 keep-alive),
// GStreamer on a GLib loop thread of its own; every method may be called
// from any thread.
class SrsStandin {
public:
    struct Options {
        QString bindAddress = QStringLiteral("127.0.0.1");
        quint16 port = 0; // 0: any free port
        // Expected "jid" and "vwt" headers; empty: any non-empty value.
        QString jid;
        QString vwt;
        // A play of a stream nobody publishes gets 404 instead of a test source.
        bool strictPlay = false;
        // Upper bound of the wait for the answer's candidates.
        int gatherTimeoutMs = 2000;
        // Frame rate of the test video a play gets, and its size when both
        // are set (otherwise the size the play asks for).
        int videoFps = 15;
        // The rate a play's test video runs at for `fps` given: 15 unless set.
        static int playedFps(int fps) { return fps > 0 ? fps : 15; }
        int videoWidth = 0;
        int videoHeight = 0;
        // The test video's pattern (a videotestsrc pattern name); empty: one
        // per stream, so that members differ.
        QString videoPattern;
        // The test video's bit rate in bit/s.
        int videoBitrate = 300000;
        // When given, the layers of every simulated member's test video, as
        // a sending client publishes them: a play takes the one that fits
        // the height it asks for, at that layer's size, rate and bit rate
        // (the fixed size, rate and bit rate above are left unused).
        struct VideoLayer {
            int width = 0;
            int height = 0;
            int fps = 0;
            int bitrate = 0; // bit/s
        };
        std::vector<VideoLayer> videoLayers;
        // Capture times drawn into the test video's pictures.
        bool videoStamp = false;
        // A play whose peer sent nothing for this long ends: its player left
        // (a client that leaves says nothing; the service says so at once when
        // it knows), and its test source stops encoding. Counted from the
        // peer's first packet. A publish is kept while its ICE is alive,
        // sending or not (a member may join muted with the camera off): it
        // ends once its peer stops answering checks.
        int peerTimeoutMs = 15000;
        // How many requests (and refusals) are kept for requests() and
        // violations(); the oldest go first.
        int requestLimit = 4096;
    };

    enum class Route { Any, Publish, Play };

    enum class Fault {
        Delay,               // answers normally `delayMs` later
        ErrorStatusSuccess,  // HTTP 500 carrying a success body
        CodeAsString,        // "code": "0", a JSON string
        NoSdp,               // "code": 0 without "sdp"
        UnusableSdp,         // "code": 0 with an "sdp" that describes no media
        Code400,             // HTTP 200 with "code": 400
        NotJson,             // a body that is not JSON
        EmptyBody,           // HTTP 200 with no body
        CloseWithoutReply,   // the connection is closed, nothing is sent
        NeverReply,          // the connection stays open, nothing is sent
        UnusedPortCandidate, // a success whose candidates name an unused port
    };

    struct FaultRule {
        Fault fault = Fault::Delay;
        Route route = Route::Any;
        QString streamUrl; // empty: any stream
        QString playType;  // empty: any play type
        int count = 1;     // the next N matching requests; < 0: until cleared
        int delayMs = 0;
    };

    struct RecordedRequest {
        int id = 0;
    qint64 receivedMs = 0; // since the epoch
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        nlohmann::json json; // the parsed body, null when not JSON
        QString streamUrl;
        QString streamKey; // "<roomId>/<number>"
        QString playType;
        int status = 0;   // HTTP status sent, 0 when none
        QString outcome;  // "answered", "rejected: …", "fault: …", "not published"
    };

    struct Violation {
        QByteArray method;
        QByteArray path;
        QString what;
    };

    struct TrackInfo {
        int mline = 0;
        QString mid;
        QString kind;    // "audio" or "video"
        QString trackId; // the msid track id of the offer, else the mid
        QString codec;   // "H264", "VP8", "OPUS"
        int payloadType = 0;
        long long packets = 0;
        long long bytes = 0; // of the RTP packets, headers included
        long long frames = 0; // received and decoded; of a play's video, sent
        bool forwarded = false; // a play's track passing a client's publish on (not encoded here)
        QSize lastVideoSize;
        // Of received video: its newest picture made small (rows of red,
        // green and blue bytes), empty before one is decoded.
        QByteArray picture;
        QSize pictureSize;
        // Of received audio, over its last 200 ms decoded: the level in dBFS
        // and the tone's frequency in Hz (0 without a tone).
        double levelDb = -100.0;
        double toneHz = 0;
    };

    struct StreamInfo {
        int id = 0;
        QString kind; // "publish" or "play"
        QString streamKey;
        QString streamUrl;
        QString playType;
        QString requester; // "zuvanor_number" of the request
        int width = 0;
        int height = 0;
        QString iceState;        // "new", "checking", "connected", "failed", "disconnected", "closed"
        QString dtlsState;       // "new", "connecting", "connected", "failed", "closed"
        QString connectionState; // the peer connection's overall state
        bool dataChannel = false;
        std::vector<TrackInfo> tracks;
    };

    SrsStandin();
    explicit SrsStandin(Options options);
    ~SrsStandin();
    SrsStandin(const SrsStandin&) = delete;
    SrsStandin& operator=(const SrsStandin&) = delete;

    // Runs one room through this server's own sessions and ends it, as a
    // media server is ready before anyone joins: a publish of audio, video
    // and a data channel, a play of it and a play of a member nobody
    // publishes, from loopback clients of its own. What a first room sets up
    // for the process's life (element types, DTLS and SRTP state, codec
    // tables, helper threads) then exists before the server is idle, and
    // every later room ends where it began. Nothing of it shows: no stream,
    // no request, no session id taken. False when it did not get through.
    bool warmUp(int timeoutMs = 10000);
    // Listens; after the first start always on the same port.
    bool start();
    // Closes the listener and every connection and drops every stream.
    void stop();
    // Drops every stream (as a restarted server would); keeps listening.
    void restart();
    bool isListening() const;
    quint16 port() const;
    QString address() const;
    QString baseUrl() const; // "http://<address>:<port>"

    void setCredentials(const QString& jid, const QString& vwt);
    void setStrictPlay(bool strict);

    void addFault(const FaultRule& rule);
    void clearFaults();

    QList<RecordedRequest> requests() const;
    QList<Violation> violations() const;
    void clearRecords();
    std::vector<StreamInfo> streams() const;

    // Waits until a stream matches; pumps the Qt event loop when called on
    // the application's thread.
    std::optional<StreamInfo> waitForStream(const std::function<bool(const StreamInfo&)>& match, int timeoutMs);
    // A stream of `kind` under `streamKey` whose ICE state is `iceState`.
    std::optional<StreamInfo> waitForStream(const QString& streamKey, const QString& kind,
                                            const QString& iceState = QStringLiteral("connected"),
                                            int timeoutMs = 10000);
    bool waitForRequests(int count, int timeoutMs);

    // Of the newest publish of `streamKey`; `track` is a track id, a mid or
    // an m-line index.
    long long framesReceived(const QString& streamKey, const QString& track) const;
    QSize lastVideoSize(const QString& streamKey, const QString& track) const;

    struct Shared;

private:
    std::shared_ptr<Shared> d;
};
