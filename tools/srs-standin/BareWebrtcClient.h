#pragma once

// A webrtcbin driven directly, as a client of the stand-in: its tests' client,
// and its own at start (SrsStandin::warmUp).

#include "srs-standin/SrsMedia.h"

#include <QString>

#include <array>
#include <string>

namespace srs {

class BareWebrtcClient {
public:
    explicit BareWebrtcClient(const std::string& localAddress = "127.0.0.1");
    ~BareWebrtcClient();
    BareWebrtcClient(const BareWebrtcClient&) = delete;
    BareWebrtcClient& operator=(const BareWebrtcClient&) = delete;

    // Before the offer.
    bool addSource(const srs::TestSourceSpec& spec);
    bool addReceiver(bool video, const std::string& encodingName, int payloadType);
    void addDataChannel();

    // Creates the offer and sets it as local description; empty on failure.
    std::string offer();
    // Empty on success, else the error.
    std::string applyAnswer(const std::string& sdp);
    // Waits for ICE connected (completed counts).
    bool waitConnected(int timeoutMs);
    // What arrived on m-line `index`.
    const srs::TrackCounter& received(int index) const { return counters_.at(size_t(index)); }

private:
    static void onPadAdded(GstElement*, GstPad* pad, gpointer self);

    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    GObject* channel_ = nullptr;
    std::array<srs::TrackCounter, 8> counters_;
};

} // namespace srs
