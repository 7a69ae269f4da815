/*
 * Wires a client to real call and meeting managers whose media stays on the loopback address, then
 * takes it through a login. The constructor builds the capture controllers first, wraps them for
 * the managers, and hands both managers to the client. logIn() must succeed before the client has
 * its media configuration, which a local HTTP stub serves. Captured desktops and event records are
 * kept in shared objects, so the test can read them while the client side still uses them.
 */
#include "RealFacade.h"

#include "../media/MediaFakes.h"

#include "call/RtcManager.h"
#include "core/Settings.h"
#include "meeting/MeetingDesktopCapture.h"
#include "meeting/RtcRoomManager.h"
#include "media/RtcCaptureController.h"
#include "rtc/GstRtcMediaEngine.h"
#include "rtc/RTCClient.h"
#include "rtc/XMPPClientAdapter.h"
#include "srs-standin/SrsStandin.h"
#include "signalling/models/XmppUserItem.h"

#include "x11/XImageDesktopSource.h"
#include "xmpp/RTCZuvanirXmpp.h"

#include <QTest>

#include <future>

using nlohmann::json;

namespace {

// The desktop source the capture controller takes, still readable by the test.
class WatchedDesktopSource final : public x11::DesktopCaptureSource {
public:
    // Shares ownership of the real source. The controller takes its source as a unique pointer, so
    // without this wrapper the test could not keep a handle on the same object.
    explicit WatchedDesktopSource(std::shared_ptr<x11::DesktopCaptureSource> inner) : inner_(std::move(inner)) {}
    void setFrameHandler(FrameHandler handler) override { inner_->setFrameHandler(std::move(handler)); }
    int start(const x11::CaptureTarget& target) override { return inner_->start(target); }
    int select(const x11::CaptureTarget& target) override { return inner_->select(target); }
    int stop() override { return inner_->stop(); }
    void setFluencyPreferred(bool fluency) override { inner_->setFluencyPreferred(fluency); }
    bool isCapturing() const override { return inner_->isCapturing(); }

private:
    std::shared_ptr<x11::DesktopCaptureSource> inner_;
};

json mediaEntry(int width, int height, int bitRate, int frame)
{
    return {{"videoSizeWidth", width},
            {"videoSizeHeight", height},
            {"bitRate", bitRate},
            {"frame", frame},
            {"videoType", "H.264"}};
}

} // namespace

// The camera entry under send1 is the one logIn() waits for: it becomes the single send layer with
// a width of 320. Changing that size or adding a layer here means changing the condition there.
QByteArray smallMediaConfiguration()
{
    const json camera = mediaEntry(320, 180, 300, 15);
    const json desktop = mediaEntry(640, 480, 500, 5);
    const json video = {
        {"p2p", {{"encode", {{"camera", camera}, {"desktop", desktop}}},
                 {"collect", {{"camera", camera}, {"desktop", desktop}}}}},
        {"conference",
         {{"encode", {{"send1", camera}, {"screenShareDesktop", desktop}, {"screenShareDesktop2", desktop}}},
          {"collect",
           {{"localEnlarge", camera}, {"notEnlarge", camera}, {"screenShareCamera", camera},
            {"screenShareDesktop", desktop}}}}}};
    return QByteArray::fromStdString(json{{"data", json::array({{{"content", {{"video", video}}}}})}}.dump());
}

// Gives 0 when no publish matches the key. Playing streams are skipped, and so are audio tracks.
long long publishedVideoFrames(const SrsStandin& srs, const QString& streamKey)
{
    long long frames = 0;
    for (const auto& stream : srs.streams()) {
        if (stream.kind != QLatin1String("publish") || stream.streamKey != streamKey)
            continue;
        // Starts again for each matching publish, so the last one listed wins: publishes with 120
        // and then 7 video frames give 7, not 127.
        frames = 0;
        for (const auto& track : stream.tracks)
            if (track.kind == QLatin1String("video"))
                frames += track.frames;
    }
    return frames;
}

RealFacade::RealFacade(const QString& display, std::shared_ptr<ScreenRecorderPort> recorder)
{
    rtc::RtcConfiguration loopback;
    loopback.localAddresses = {"127.0.0.1"};
    rtc::FactoryOptions options;
    options.defaultVideoBitrateBps = 300'000;

    devices = std::make_shared<mediatest::FakeDeviceProvider>();
    devices->devices = {mediatest::testCamera(QStringLiteral("Test camera"), 320, 180, 15)};
    // Runs whenever a controller asks for a source and appends to desktops, which makes the last
    // element the newest. It keeps a plain pointer to this object, so it must not run after the
    // facade is gone.
    const auto desktopSource = [this, display] {
        auto inner = std::make_shared<x11::XImageDesktopSource>(display);
        desktops.push_back(inner);
        return std::make_unique<WatchedDesktopSource>(inner);
    };

    // A call's camera and desktop share one controller, as in the application.
    RtcCaptureController::Backends callBackends;
    callBackends.devices = devices;
    callBackends.desktopSource = desktopSource;
    callCamera = RtcCaptureController::create(nullptr, callBackends);
    RtcManager::Collaborators call;
    call.engine = std::make_shared<GstRtcMediaEngine>(options, loopback);
    call.capture = std::make_shared<GstRtcCameraCapture>(callCamera);
    call.console = [](const QString&) {};
    // Wraps the same controller as the camera capture above, so stopping callCamera in the
    // destructor covers the call's desktop too.
    call.desktopCapture = std::make_shared<GstMeetingDesktopCapture>(callCamera);
    call.recorder = recorder;
    p2p = RtcManager::create(std::move(call));

    // A meeting gets two controllers instead, one with cameras only and one with a desktop source
    // only, so that its camera and its desktop can run side by side.
    RtcCaptureController::Backends cameraBackends;
    cameraBackends.devices = devices;
    meetingCamera = RtcCaptureController::create(nullptr, cameraBackends);
    RtcCaptureController::Backends desktopBackends;
    desktopBackends.desktopSource = desktopSource;
    RtcRoomManager::Collaborators meeting;
    meeting.engine = std::make_shared<GstRtcMediaEngine>(options, loopback);
    meeting.capture = std::make_shared<GstRtcCameraCapture>(meetingCamera);
    meeting.console = [](const QString&) {};
    meeting.desktopCapture =
        std::make_shared<GstMeetingDesktopCapture>(RtcCaptureController::create(nullptr, desktopBackends));
    meeting.recorder = recorder;
    room = RtcRoomManager::create(std::move(meeting));

    RTCClient::Collaborators c{p2p, room, std::make_shared<XMPPClientAdapter>(),
                               [] { return std::optional<QString>("3.1.4"); }};
    c.cameras = devices;
    c.serviceHost = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
    c.recorder = recorder;
    // Noted before the collaborators are moved into the client; the parameter itself was copied,
    // not moved.
    const bool recorderPath = recorder != nullptr;
    client = RTCClient::create(std::move(c));
    // Without a recorder the framework's desktop capture, whatever the display offers.
    client->setDebugOSTag(recorderPath);
}

// The body runs before the members are destroyed, so capture is stopped while the managers and the
// client still exist.
RealFacade::~RealFacade()
{
    callCamera->stopCapture();
    meetingCamera->stopCapture();
}

// Each step needs the one before it, and the first that fails or takes longer than 10 s ends the
// login with false. The caller must still call logOut() to clear the stored settings.
bool RealFacade::logIn(const QString& host, quint16 port, const QString& domain, const QString& serviceJid,
                       const QString& account, const QString& password)
{
    RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
    // The settings are stored before setup and login, so that the connection is made with them.
    Settings::setXmppDomain(domain);
    Settings::setXmppServiceJid(serviceJid);
    Settings::setXmppPlainOnLoopback(true);
    // The callback may run on another thread, hence the lock, which allRecords() takes as well.
    client->setup(host, port, [sink = records](const json& record) {
        std::lock_guard guard(sink->lock);
        sink->records.push_back(record);
    });
    // Waits by polling with a zero timeout inside qWaitFor, which keeps the Qt event loop running;
    // blocking on the future would hold up replies that arrive through it. get() is reached only
    // when the value is ready. A promise hands out its future once, so this may be called once per
    // promise.
    const auto done = [](auto& promise) {
        auto f = promise->get_future();
        return QTest::qWaitFor([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                               10000) &&
               f.get();
    };
    // Shared with the callback, so that a reply arriving after the timeout still finds a live
    // promise.
    auto loggedIn = std::make_shared<std::promise<bool>>();
    client->login(account, password, RTCResourceType::macOS,
                  [loggedIn](bool status, const std::optional<QString>&, const json&, SignalErrorRef) {
                      loggedIn->set_value(status);
                  });
    if (!done(loggedIn))
        return false;
    // The own record and the web token are requested together and awaited afterwards. An empty
    // user list counts as a failure even when the status is good.
    auto own = std::make_shared<std::promise<bool>>();
    client->queryUserInfo("", [own](bool status, const std::vector<std::shared_ptr<XmppUserItem>>& users,
                                    const json&, SignalErrorRef) { own->set_value(status && !users.empty()); });
    auto token = std::make_shared<std::promise<bool>>();
    client->requestWebToken([token](bool status, const std::optional<QString>&, const json&, SignalErrorRef) {
        token->set_value(status);
    });
    if (!done(own) || !done(token))
        return false;
    // The stub needs its answer before the client asks for it.
    config.setDefaultResponse(testsupport::StubResponse::json(200, smallMediaConfiguration()));
    client->requestMediaConfiguration(QUrl(config.baseUrl() + QStringLiteral("/avcfg")), RTCResourceType::macOS);
    // The request takes no callback here, so the result is polled. Checking the width as well as
    // the count makes sure that the served values arrived.
    return QTest::qWaitFor(
        [&] {
            const auto c = client->acvConference();
            return c.encodeSend.size() == 1 && c.encodeSend[0].videoSizeWidth == 320;
        },
        10000);
}

// The settings are static and outlive this object, so they are cleared to keep a later test from
// inheriting them.
void RealFacade::logOut()
{
    client->logout();
    client->releaseResource();
    Settings::setXmppDomain(std::nullopt);
    Settings::setXmppServiceJid(std::nullopt);
    Settings::setXmppPlainOnLoopback(std::nullopt);
}

// Gives one JSON array as text, "[]" when nothing was recorded, which lets a test search all
// records at once.
QString RealFacade::allRecords()
{
    std::lock_guard guard(records->lock);
    return QString::fromStdString(json(records->records).dump());
}

// The check for an empty list comes first, because back() on an empty vector is undefined.
bool RealFacade::desktopCapturing() const { return !desktops.empty() && desktops.back()->isCapturing(); }
