#pragma once

// Headless Chromium as a browser peer of the engine: one page whose script
// holds an RTCPeerConnection sending a drawn picture and a tone, driven over
// Chromium's DevTools pipe (no network between the test and the browser).

#include "support/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace webrtctest {

class ChromiumPeer {
public:
    ChromiumPeer() = default;
    ~ChromiumPeer();
    ChromiumPeer(const ChromiumPeer&) = delete;
    ChromiumPeer& operator=(const ChromiumPeer&) = delete;

    // Starts Chromium with the page ready; false with the reason when it
    // cannot start (not installed, refused to run, no page).
    bool start(std::string& error);

    // The page's calls, each awaited; nullopt when it threw or Chromium did
    // not answer in time (`error` says which).
    // A new RTCPeerConnection with the page's picture and tone, the last one closed.
    bool reset(std::string& error);
    std::optional<std::string> offer(bool iceRestart, std::string& error);
    std::optional<std::string> answer(const std::string& offer, std::string& error);
    bool accept(const std::string& answer, std::string& error);
    bool addCandidate(const nlohmann::json& candidate, std::string& error);
    struct Received {
        long frames = 0;  // video frames decoded
        long packets = 0; // audio packets received
    };
    std::optional<Received> received(std::string& error);

    // The candidates the page gathered since the last call, in order:
    // {"sdp","mid","line"}.
    std::vector<nlohmann::json> takeCandidates();

    // Chromium's own log, for a failure's message.
    std::string logTail() const;

private:
    std::optional<nlohmann::json> call(const std::string& method, const nlohmann::json& params,
                                       std::string& error, bool onPage = true);
    std::optional<nlohmann::json> evaluate(const std::string& expression, std::string& error);
    void readReplies();

    testsupport::ChildProcess process_;
    QTemporaryDir profile_;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    std::thread reader_;
    std::string session_;

    mutable std::mutex mutex_;
    std::condition_variable replied_;
    int nextId_ = 0;
    std::map<int, nlohmann::json> replies_;
    std::vector<nlohmann::json> candidates_;
    bool gone_ = false;
};

} // namespace webrtctest
