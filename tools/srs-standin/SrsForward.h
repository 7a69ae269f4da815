#pragma once

// The play side of the stand-in, as a media server forwards what a publisher
// sends: the RTP packets of a stream a client publishes go on to every play
// of it, each with the play's payload type, SSRC and sequence; a simulated
// member, which nobody publishes, has a test track encoded once whose
// packets go to every play of it.

#include "srs-standin/SrsMedia.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace srs {

class MemberSource;
struct ForwardedPlayer;

// Of `layers`, the one a play asking for `height` takes, as a media server
// picks among a publisher's layers: the first of that height, else the
// smallest above it, else the largest; nullptr when there are none.
template <typename Layer, typename HeightOf>
const Layer* fittingLayer(const std::vector<const Layer*>& layers, int height, HeightOf heightOf)
{
    const Layer* exact = nullptr;
    const Layer* above = nullptr;
    const Layer* largest = nullptr;
    for (const Layer* layer : layers) {
        const int h = heightOf(*layer);
        if (h == height && !exact)
            exact = layer;
        if (h > height && (!above || h < heightOf(*above)))
            above = layer;
        if (!largest || h > heightOf(*largest))
            largest = layer;
    }
    return exact ? exact : above ? above : largest;
}

// A stream as its publishes send it and its plays take it. Its plays stay
// when its publish ends, and a new publish of the stream takes them over. A
// video play takes, of the layers being sent, the one that fits its height,
// and moves when the layers sent change (a sender that shares its screen
// sends only its smallest): to a layer sent again from that layer's key frame.
class PublishedStream : public std::enable_shared_from_this<PublishedStream> {
public:
    struct Track {
        int mline = 0;
        bool video = false;
        std::string encodingName; // "H264", "VP8", "OPUS"
        int height = 0;           // the layer's height the publish announced; 0 unknown
    };

    // The stream of `key`, made now when nobody holds it.
    static std::shared_ptr<PublishedStream> obtain(const std::string& key);
    // The stream of `key` while a publish sends it; nullptr otherwise.
    static std::shared_ptr<PublishedStream> published(const std::string& key);
    ~PublishedStream();

    // Publish `session` sends the stream now, with these tracks.
    void publish(int session, std::vector<Track> tracks);
    // Its publish ended; a newer publish keeps the stream.
    void unpublish(int session);
    // The packets of `session`'s track at `mline` arrive at `pad` (a source
    // pad of its webrtcbin): they go on from there, and key frames are asked
    // for through it.
    void attachPad(int session, int mline, GstPad* pad);

    // The track a play of `video` asking for `height` takes now.
    std::optional<Track> trackFor(bool video, int height) const;

    // A play's publisher is asked for a key frame once the play's transport
    // is up (as a media server starts a play), not before: an encoder that
    // serves one ask at once and holds the next for a while would spend its
    // ask on a key frame the play cannot receive.
    void addPlayer(const std::shared_ptr<ForwardedPlayer>& player);
    // The play's transport is up: a key frame is asked for now.
    void transportUp(ForwardedPlayer* player);
    void removePlayer(const ForwardedPlayer* player);
    // A player lost a picture (or a new one waits for its first): its
    // publisher is asked for a key frame, at most twice a second (an ask
    // held back is made once the half second has passed) unless
    // `soonAfterAnother`.
    void requestKeyFrame(const ForwardedPlayer* player, bool soonAfterAnother = false);

    // From a publish's streaming thread.
    void deliver(int session, int mline, GstBuffer* buffer);

private:
    struct Source {
        int session = 0;
        Track track;
        GstPad* pad = nullptr;
        gint64 keyFrameAskedUs = 0;
        // A key frame was asked for too soon after the last ask: asked once
        // the gap has passed, unless a key frame came meanwhile.
        bool keyFrameOwed = false;
        // When its last packet came (monotonic); 0 none yet.
        gint64 lastPacketUs = 0;
    };

    PublishedStream() = default;
    // Under mutex_: the source of the current publish a player takes at
    // `now`: of the layers being sent, the one that fits its height best.
    const Source* sourceFor(const ForwardedPlayer& player, gint64 now) const;
    // Under mutex_: the source of the current publish sending `session`'s
    // track at `mline`.
    Source* sourceAt(int session, int mline);
    // Under mutex_: the pad of a player's source, referenced, when a key
    // frame may be asked for now.
    GstPad* keyFramePadLocked(const ForwardedPlayer& player, gint64 now, bool soonAfterAnother = false);
    static void askForKeyFrame(GstPad* pad);
    void dropSourcesOf(int session);

    std::string key_;
    mutable std::mutex mutex_;
    int current_ = 0; // the publish that sends the stream now; 0 none
    std::vector<Source> sources_;
    std::vector<std::shared_ptr<ForwardedPlayer>> players_;
};

// One play's feed; the packets stop when it goes.
class ForwardedTrack {
public:
    ~ForwardedTrack();
    ForwardedTrack(const ForwardedTrack&) = delete;
    ForwardedTrack& operator=(const ForwardedTrack&) = delete;

    // Feeds a new sink pad of `webrtc` in `pipeline` from the test source
    // `spec` describes, shared by every play with the same `key` (a member
    // source runs while a play of it does). The video frames sent are counted
    // into spec.framesSent. Returns nullptr when it cannot be set up;
    // `transceiver` gets the sink pad's transceiver (a new reference). With
    // `awaited`, a publish of that stream takes the play over once it sends
    // (its video layer the one that fits `awaitedHeight`), whichever came
    // first: a play that reached a restarted server before its publisher
    // did carries the publisher's media as soon as it comes.
    static std::unique_ptr<ForwardedTrack> create(const std::string& key, GstElement* pipeline, GstElement* webrtc,
                                                  const TestSourceSpec& spec, const std::string& msid,
                                                  GstWebRTCRTPTransceiver** transceiver,
                                                  const std::shared_ptr<PublishedStream>& awaited = nullptr,
                                                  int awaitedHeight = 0);
    // Feeds a new sink pad of `webrtc` with the packets of `stream`'s track
    // of spec.video that fits spec.height, sent as spec.encodingName with
    // spec.payloadType; the video frames sent are counted into spec.framesSent.
    static std::unique_ptr<ForwardedTrack> forward(const std::shared_ptr<PublishedStream>& stream,
                                                   GstElement* pipeline, GstElement* webrtc,
                                                   const TestSourceSpec& spec, const std::string& msid,
                                                   GstWebRTCRTPTransceiver** transceiver);

    // The play's transport is up: what was sent before it did not arrive, so
    // the play starts from a key frame asked for now.
    void transportUp();

private:
    ForwardedTrack() = default;
    std::shared_ptr<MemberSource> source_;
    std::shared_ptr<PublishedStream> stream_;
    std::shared_ptr<ForwardedPlayer> player_;
    GstElement* appsrc_ = nullptr;
};

} // namespace srs
