#pragma once

// Recorders and wiring for peer connection clients on loopback.

#include "media/AudioInputDevices.h"
#include "media/RtcPeerConnectionClient.h"
#include "media/RtcPeerConnectionDelegate.h"

#include "../webrtc/LoopbackPeers.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace rtc {
class TestPatternSource;
}

namespace peertest {

using namespace std::chrono_literals;
using webrtctest::kNegotiationBound;

// Records every report of a client.
class DelegateRecorder final : public RtcPeerConnectionDelegate {
public:
    struct CandidateReport {
        QString sdp;
        QString mid;
        std::int32_t lineIndex = 0;
    };

    void rtcPeerConnectionDidGenerateIceCandidate(RtcPeerConnectionClient& client, const QString& candidate,
                                                  const QString& mid, std::int32_t lineIndex) override;
    void rtcPeerConnectionDidChangeIceConnectionState(RtcPeerConnectionClient& client,
                                                      RtcConnectionStateCode state) override;
    void rtcPeerConnectionDidChangeAudioLevel(RtcPeerConnectionClient& client, std::int32_t level,
                                              const QString& sourceNumber) override;
    void rtcPeerConnectionDidChangeLocalAudioLevel(RtcPeerConnectionClient& client, std::int32_t level) override;
    void rtcPeerConnectionClosed(RtcPeerConnectionClient& client) override;
    void rtcPeerConnectionDisconnect(RtcPeerConnectionClient& client) override;
    void rtcPeerConnectionUpdateCursorWithPosition(RtcPeerConnectionClient& client, QPointF position) override;
    void rtcPeerConnectionUpdateCursorWithImageData(RtcPeerConnectionClient& client, const QByteArray& pngData,
                                                    QPointF position, QSizeF size) override;

    std::vector<CandidateReport> candidates() const;
    std::vector<RtcConnectionStateCode> iceCodes() const;
    // Remote levels since the last clear, with the source numbers they came with.
    std::vector<std::pair<int, QString>> audioLevels() const;
    std::vector<int> localLevels() const;
    void clearLevels();
    int closed() const { return closed_.load(); }
    int disconnects() const { return disconnects_.load(); }
    int cursorPositions() const { return cursorPositions_.load(); }
    int cursorPictures() const { return cursorPictures_.load(); }

    // Where local candidates go: the lane to the other client (see pair()).
    void setLane(std::shared_ptr<webrtctest::CandidateLane> lane);
    std::shared_ptr<webrtctest::CandidateLane> lane() const;

private:
    mutable std::mutex mutex_;
    std::vector<CandidateReport> candidates_;
    std::vector<RtcConnectionStateCode> iceCodes_;
    std::vector<std::pair<int, QString>> audioLevels_;
    std::vector<int> localLevels_;
    std::atomic<int> closed_{0};
    std::atomic<int> disconnects_{0};
    std::atomic<int> cursorPositions_{0};
    std::atomic<int> cursorPictures_{0};
    std::shared_ptr<webrtctest::CandidateLane> lane_;
};

class LogRecorder {
public:
    RtcPeerConnectionClient::ReportLog callback();
    std::vector<nlohmann::json> withMessage(const std::string& message) const;
    std::vector<nlohmann::json> all() const;
    void clear();

private:
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<nlohmann::json>> entries_ = std::make_shared<std::vector<nlohmann::json>>();
};

// Every call of an SDP completion.
class CompletionRecorder {
public:
    struct Call {
        std::optional<QString> error;
        std::optional<QString> sdp;
        std::optional<QString> type;
        std::optional<QString> sid;
    };
    RtcPeerConnectionClient::SdpCompletion callback();
    std::vector<Call> calls() const;
    int count() const;
    // Waits for the first call.
    std::optional<Call> wait(std::chrono::milliseconds timeout = kNegotiationBound) const;

private:
    struct Shared {
        std::mutex mutex;
        std::vector<Call> calls;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// A scripted list of audio inputs.
class FakeInputDevices final : public AudioInputDevices {
public:
    std::uint32_t inputDeviceInUse() override;
    QString deviceName(std::uint32_t deviceId) override;
    bool isMonitor(std::uint32_t deviceId) override;
    void set(std::map<std::uint32_t, QString> names, std::uint32_t defaultId, std::set<std::uint32_t> monitors = {});

private:
    std::mutex mutex_;
    std::map<std::uint32_t, QString> names_;
    std::set<std::uint32_t> monitors_;
    std::uint32_t default_ = 0;
};

// A client on loopback with its recorders.
struct TestClient {
    TestClient(std::int64_t mode, const QString& number);
    ~TestClient();

    std::shared_ptr<DelegateRecorder> delegate = std::make_shared<DelegateRecorder>();
    std::shared_ptr<FakeInputDevices> inputs = std::make_shared<FakeInputDevices>();
    LogRecorder log;
    std::shared_ptr<RtcPeerConnectionClient> client;
};

// A moving picture into the client's video source, started.
std::unique_ptr<rtc::TestPatternSource> movingPattern(const TestClient& t, int width = 160, int height = 90);

// Loopback only, a short jitter buffer and the given peer-silence watch.
rtc::RtcConfiguration loopbackConfiguration(int peerSilenceTimeoutMs = 10000);

// Waits until every engine report queued so far for the client has run.
bool engineBarrier(RtcPeerConnectionClient& client);

// Each side's candidates go to the other as over a signalling channel:
// behind the description that side sent last, held until the first one.
void pair(TestClient& a, TestClient& b);

// `to` is given a description `from` made (see pair()): candidates `from`
// sends meanwhile reach `to` after it, in order. An offer also holds `to`'s
// own candidates until its answer has been handed back.
void handDescription(const TestClient& from, const TestClient& to, const QString& sdp, const QString& type,
                     RtcPeerConnectionClient::SdpCompletion completion);
void handDescription(const DelegateRecorder& from, const DelegateRecorder& toDelegate, RtcPeerConnectionClient& to,
                     const QString& sdp, const QString& type, RtcPeerConnectionClient::SdpCompletion completion);

struct Negotiation {
    std::optional<CompletionRecorder::Call> offer;
    std::optional<CompletionRecorder::Call> answer;
    CompletionRecorder offererRemote; // completion of applying the answer
    CompletionRecorder answererRemote;
};

// The answerer is made ready with answerCall, the offerer runs `startOffer`
// with the completion, then the descriptions cross. Empty results on timeout.
Negotiation negotiate(TestClient& offerer, TestClient& answerer,
                      const std::function<void(RtcPeerConnectionClient::SdpCompletion)>& startOffer);

// Both sides reported ICE connected.
bool waitConnected(TestClient& a, TestClient& b, std::chrono::milliseconds timeout = kNegotiationBound);

} // namespace peertest
