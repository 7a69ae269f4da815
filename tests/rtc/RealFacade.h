#pragma once

// The facade as the application makes it, on the real call and meeting
// managers, logged in to a real XMPP server: the cameras are the GStreamer
// test camera, the desktop is a private X server's.

#include "support/HttpStub.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class RTCClient;
class RtcCaptureController;
class RtcManager;
class RtcRoomManager;
class ScreenRecorderPort;
class SrsStandin;
namespace mediatest {
class FakeDeviceProvider;
}
namespace x11 {
class XImageDesktopSource;
}

// The service's media configuration: small pictures, one camera layer.
QByteArray smallMediaConfiguration();

// Video frames the media-server stand-in received on the newest publish of
// `streamKey`.
long long publishedVideoFrames(const SrsStandin& srs, const QString& streamKey);

struct RealFacade {
    // With a recorder, shares capture through it (the recorder path, as the
    // application does on X11); without one through the desktop source.
    explicit RealFacade(const QString& display, std::shared_ptr<ScreenRecorderPort> recorder = nullptr);
    ~RealFacade();

    // Logs in with the connection settings of the store, takes the own
    // record and the web token, then the service's media configuration.
    bool logIn(const QString& host, quint16 port, const QString& domain, const QString& serviceJid,
               const QString& account, const QString& password);
    void logOut();
    QString allRecords();
    // Of the newest desktop source: it captures.
    bool desktopCapturing() const;

    testsupport::HttpStub config;
    // The cameras both controllers list.
    std::shared_ptr<mediatest::FakeDeviceProvider> devices;
    std::shared_ptr<RtcCaptureController> callCamera;
    std::shared_ptr<RtcCaptureController> meetingCamera;
    std::vector<std::shared_ptr<x11::XImageDesktopSource>> desktops;
    std::shared_ptr<RtcManager> p2p;
    std::shared_ptr<RtcRoomManager> room;
    std::shared_ptr<RTCClient> client;
    // The facade's event records; the XMPP engine outlives the facade and
    // may still report after it, so the sink is shared with the callback.
    struct RecordSink {
        std::mutex lock;
        std::vector<nlohmann::json> records;
    };
    std::shared_ptr<RecordSink> records = std::make_shared<RecordSink>();
};
