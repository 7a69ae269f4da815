#pragma once

// Internal: a peer connection as one pipeline around webrtcbin.

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include "webrtc/GstIceReader.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/PeerConnectionFactory.h"

#include <atomic>
#include <mutex>

namespace rtc {

class GstDataChannel;
class GstRtpTransceiver;
class PeerConnectionObserver;

class GstPeerConnection final : public PeerConnection, public std::enable_shared_from_this<GstPeerConnection> {
public:
    static std::shared_ptr<GstPeerConnection> create(const RtcConfiguration& configuration,
                                                     const FactoryOptions& options,
                                                     std::weak_ptr<PeerConnectionObserver> observer);
    ~GstPeerConnection() override;

    std::shared_ptr<RtpSender> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                        const std::vector<std::string>& streamIds) override;
    std::shared_ptr<RtpTransceiver> addTransceiver(MediaType kind, TransceiverDirection direction) override;
    std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const override;
    std::vector<std::shared_ptr<RtpSender>> senders() const override;
    std::vector<std::shared_ptr<RtpReceiver>> receivers() const override;

    void offer(const MediaConstraints& constraints, SdpCallback done) override;
    void answer(const MediaConstraints& constraints, SdpCallback done) override;
    void setLocalDescription(const SessionDescription& description, ErrorCallback done) override;
    void setRemoteDescription(const SessionDescription& description, ErrorCallback done) override;
    std::optional<SessionDescription> localDescription() const override;
    std::optional<SessionDescription> remoteDescription() const override;
    void addIceCandidate(const IceCandidate& candidate, ErrorCallback done) override;
    std::shared_ptr<DataChannel> createDataChannel(const std::string& label,
                                                   const DataChannelConfiguration& config) override;
    void statistics(StatsCallback done) override;
    void setMicrophoneIndex(std::uint32_t deviceId) override;
    void setSpeakerIndex(std::uint32_t deviceId) override;
    void setSyncGroup(const std::string& group) override;

    SignalingState signalingState() const override { return SignalingState(signaling_.load()); }
    IceConnectionState iceConnectionState() const override { return IceConnectionState(ice_.load()); }
    PeerConnectionState connectionState() const override { return PeerConnectionState(connection_.load()); }
    IceGatheringState iceGatheringState() const override { return IceGatheringState(gathering_.load()); }

    void close() override;
    bool isClosed() const override { return closed_.load(); }

private:
    GstPeerConnection() = default;
    bool init(const RtcConfiguration& configuration);
    void configureIce(const RtcConfiguration& configuration);
    // Addresses the machine gained since the agent was told its own, for
    // the streams a restart gathers.
    void nameNewAddresses();

    // Runs `fn` on the signaling thread unless the connection is gone or closed.
    void post(std::function<void(GstPeerConnection&)> fn);
    void notify(std::function<void(PeerConnectionObserver&)> fn);
    void completeSdp(SdpCallback done, std::optional<SessionDescription> desc, std::string error);
    void completeError(ErrorCallback done, std::string error);

    void createDescription(SdpType type, SdpCallback done, bool newIceCredentials);
    void applyDirections(const MediaConstraints& constraints, bool answer);
    void setDescription(bool local, const SessionDescription& description, ErrorCallback done);
    // `restartOffer`: the peer's offer restarting ICE, whose candidates wait
    // for our answer.
    void afterRemoteDescription(const SessionDescription& description, bool restartOffer);
    void settleSendersFromOffer(const std::string& sdp);
    void settleSendersFromAnswer(const std::string& sdp);
    void applyCandidate(const IceCandidate& candidate);
    // Candidates held while no remote description (or no new credentials of
    // a restart, or not yet our answer to it) was in place go to the agent
    // now, if a remote description is.
    void applyHeldCandidates();
    // An offer, ours or the peer's, with new ICE credentials.
    static bool restartsIce(const SessionDescription& description, const std::optional<SessionDescription>& previous);
    // Gives the transport new ICE streams, whose checks start from nothing
    // (blocks while the agent is busy).
    void restartTransport(bool local);
    // Once the local description with the new credentials is applied: the
    // new streams gather (or, where the agent only restarted, its candidates
    // go out again, the peer having dropped them).
    void gatherAfterRestart();
    // Once our answer is applied: the peer's candidates held through its
    // restart go to the agent, at once, or when the peer first checks the
    // new streams (at the latest a moment later).
    void awaitPeerChecks();
    // `serial`: of the restart whose wait ends (-1: any).
    void stopAwaitingPeerChecks(int serial);
    static void onFirstPeerCheck(GObject*, guint stream, gpointer data);
    // A stream of the ICE agent changed state (the agent's threads).
    static void onStreamState(GObject*, guint stream, guint component, guint state, gpointer data);
    // An ICE stream of the transports and the one a restart made to replace it.
    struct StreamSwitch {
        unsigned before = 0;
        unsigned after = 0;
        bool sending = false; // our media goes out on `after` already
        bool failed = false;  // the checks of `after` failed: media stays on `before`
        std::int64_t settledUs = 0; // monotonic: `after` was nominated
        // Process clock (ms): both sides' new credentials are in place, and
        // `after` has its bound to connect from here.
        std::int64_t checkingSinceMs = 0;
    };
    // Runs `step` for `stream` on the restart queue, in turn with the
    // restarts, which change what switches.
    static void inTurnWithRestarts(std::weak_ptr<GstPeerConnection> weak, unsigned stream,
                                   void (GstPeerConnection::*step)(unsigned));
    // The switch to the new stream `stream`, or the end (mutex_ held).
    std::vector<StreamSwitch>::iterator switchTo(unsigned stream);
    // The checks of the new stream `stream` of a restart failed: our media
    // goes back to the stream it was to replace, which stays open.
    void newStreamFailed(unsigned stream);
    // Restart queue: a failed new stream whose old one still carries the
    // call is given up, and webrtcbin takes the old one back.
    void giveUpSwitch(unsigned stream);
    // Once the restart's answer is applied: its new streams have their
    // bound to connect from now.
    void startConnectBound();
    // Looks at the restart under way within a moment, unless already due to.
    void watchRestart();
    // Restart queue: a new stream that has not connected within its bound
    // fails, and a failed one is given up once its old stream is heard.
    void lookAtRestart();
    // The peer is heard on the stream `s` was to replace.
    bool oldStreamCarries(const StreamSwitch& s) const;
    // A restart's new stream failed while the one it was to replace still
    // brings the peer's packets: the connection stands on that one, and a
    // failed state of the transport (which follows the new stream until it
    // is given up) is not the connection's.
    bool standsOnOldStream() const;
    // The new stream `stream` of a restart has its pair nominated, or its
    // checks failed: the stream it replaced goes once quiet (restart queue).
    void settleSwitch(unsigned stream);
    void settleLater(unsigned stream, int ms);
    void closeOldStream(const StreamSwitch& s, const std::shared_ptr<gst_ice::SharedReading>& reading);
    void refreshTransceivers();
    std::shared_ptr<GstRtpTransceiver> wrapperFor(GstWebRTCRTPTransceiver* t, MediaType fallbackKind);

    // Signal handlers (engine threads).
    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data);
    static void onDataChannelAdded(GstElement*, GstWebRTCDataChannel* channel, gpointer data);
    static void onPadAdded(GstElement*, GstPad* pad, gpointer data);
    static void onIceStateNotify(GObject*, GParamSpec*, gpointer data);
    static void onConnectionStateNotify(GObject*, GParamSpec*, gpointer data);
    static void onSignalingStateNotify(GObject*, GParamSpec*, gpointer data);
    static void onGatheringStateNotify(GObject*, GParamSpec*, gpointer data);
    // On the signaling thread: tells the observer the gathering state.
    void reportGatheringState(bool afterCandidates);
    static GstCaps* onRequestPtMap(GstElement*, guint session, guint pt, gpointer data);
    // RTP caps for `pt` as our own or the peer's description maps it, for a
    // payload type the peer sends although its answer left it out.
    GstCaps* describedPayloadCaps(int pt) const;
    void handleIceState(IceConnectionState state);
    // The peer-silence watch (signaling thread).
    void watchInbound();
    // Stamps `stamp` with the time of every packet (or every RTP packet)
    // through the `padName` pad of webrtcbin's `factory` elements not yet in
    // `watched`. `staleAfterMs` above 0: an RTP packet that reaches the pad
    // that long after it was read is dropped there (and not stamped).
    void stampPackets(const char* factory, const char* padName, std::vector<GstElement*>& watched,
                      const std::shared_ptr<std::atomic<std::int64_t>>& stamp, bool rtpOnly, int staleAfterMs = 0);
    void checkInbound();

    FactoryOptions options_;
    std::weak_ptr<PeerConnectionObserver> observer_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    std::vector<gulong> handlers_;

    mutable std::mutex mutex_;
    std::string syncGroup_; // under mutex_
    std::vector<std::shared_ptr<GstRtpTransceiver>> transceivers_;
    std::vector<std::shared_ptr<GstDataChannel>> channels_;
    std::optional<SessionDescription> local_;
    std::optional<SessionDescription> remote_;
    std::vector<IceCandidate> pendingCandidates_;
    // Whose offer waits for its answer, as the descriptions were given: an
    // offer of the other side meanwhile (both restarting ICE at once) is
    // refused before anything changes, and the one waiting stands. Ours
    // stands when the peer's crosses it: webrtcbin cannot roll back, and a
    // peer that follows the standard rolls its own back and answers ours.
    enum class OfferWaiting { none, ours, peers };
    OfferWaiting offerWaiting_ = OfferWaiting::none;
    // The peer restarts ICE: its candidates wait until its new credentials
    // and our answer's are in place, or the restart would drop them.
    bool restarting_ = false;
    // Descriptions given to webrtcbin through the restart queue, still to go:
    // later ones follow them there, in order.
    int queuedDescriptions_ = 0;
    bool remoteIceRestart_ = false; // the remote offer changed the peer's ICE credentials
    std::pair<std::string, std::string> iceCredentials_; // ufrag and password since our last restart
    std::vector<IceCandidate> localCandidates_; // every one gathered, for restarts without new streams
    bool announceAfterRestart_ = false;         // the next local description sends them again
    std::vector<gst_ice::RenewedStream> renewedStreams_; // made by the last restart
    // The streams of the transports and the ones that replace them once connected.
    std::vector<StreamSwitch> switching_;
    bool renewing_ = false; // a restart is making new streams
    bool restartWatched_ = false; // lookAtRestart() is due
    bool gatherPending_ = false;      // they gather once the next local description is applied
    int restartSerial_ = 0;           // restarts so far
    bool peerRenewal_ = false;        // the last restart, on new streams, awaits the peer's checks
    bool peerCheckedNew_ = false;     // the peer has checked a stream of the last restart
    bool awaitingPeerChecks_ = false; // its candidates wait for the peer's first check
    bool keyFrameAfterRestart_ = false; // video senders send a key frame once connected again
    bool restartUnsettled_ = false;     // not connected again since the last restart
    std::vector<std::string> turnServers_;      // accepted by webrtcbin, for the streams a restart makes
    bool namesInterfaces_ = false;              // the agent gathers on every interface's address, named
    std::vector<std::string> namedAddresses_;   // restart queue after creation
    int serial_ = 0;

    std::atomic<bool> closed_{false};
    std::atomic<int> signaling_{0};
    std::atomic<int> ice_{0};
    std::atomic<int> connection_{0};
    std::atomic<int> gathering_{0};
    int reportedIce_ = -1; // signaling thread only

    // Steady milliseconds of the last packet read from the peer, written by
    // the streaming thread of the transport.
    std::shared_ptr<std::atomic<std::int64_t>> lastReadMs_ = std::make_shared<std::atomic<std::int64_t>>(0);
    // The same for the last one webrtcbin let through to decryption: while
    // its transport is not connected it holds what is read.
    std::shared_ptr<std::atomic<std::int64_t>> lastDeliveredMs_ = std::make_shared<std::atomic<std::int64_t>>(0);
    // Steady milliseconds of the last RTP packet sent (RTCP, DTLS and ICE
    // checks not counted), written by the transport's sending threads.
    std::shared_ptr<std::atomic<std::int64_t>> lastOutboundMediaMs_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
    // The peer's description sends audio or video (signaling thread only).
    bool peerSendsMedia_ = true;
    int silenceTimeoutMs_ = 0;
    int failTimeoutMs_ = 0;
    // A received RTP packet webrtcbin held longer than this can no longer be
    // played in time: dropped, not handed on in a burst.
    int staleAfterMs_ = 0;
    GstClockID silenceTimer_ = nullptr;        // guarded by mutex_
    std::vector<GstElement*> watchedSources_;  // signaling thread only, not owned
    std::vector<GstElement*> watchedDecoders_; // signaling thread only, not owned
    std::vector<GstElement*> watchedSinks_;    // signaling thread only, not owned
    bool silenced_ = false;                    // signaling thread only
    // Received packets read on the shared thread once connected; released
    // after the pipeline stops (guarded by mutex_).
    std::shared_ptr<gst_ice::SharedReading> reading_ = std::make_shared<gst_ice::SharedReading>();
};

} // namespace rtc
