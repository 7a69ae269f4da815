/*
 * Builds a meeting manager whose collaborators are all held by the fixture, so that a test can
 * drive it and read back what it did. Requests run through the port into the recorded handler
 * chain, where confCalls() finds them; service messages are injected as JSON into the port's
 * response handler and reach the manager through the callbacks it registered. Timers follow the
 * manual clock and move only when a test advances it. SetUp() wires everything, and rebuild()
 * repeats that within one test.
 */
#pragma once

// A meeting manager on fakes: recording engine, camera and media-server
// sender, the real request handlers writing into a recorder, the real
// dispatcher for injected service messages, and a manual clock.

#include "MeetingFakes.h"
#include "MeetingSignalPort.h"

#include "../signalling/ChainFixture.h"

#include "meeting/RtcRoomManager.h"
#include "rtc/ScreenCapturePath.h"

#include "support/ManualClock.h"

#include "signalling/models/XmppJoinRoomItem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace meetingtest {

class MeetingTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Three sizes that are not in order of size, so code that needs the largest has to look
        // for it and cannot take the first.
        env->conference.encodeSend = {AcvValue(640, 360, 600, 25, "H264"), AcvValue(1280, 720, 1500, 25, "H264"),
                                      AcvValue(320, 180, 200, 15, "H264")};
        env->conference.colLocalEnlarge = AcvValue(1280, 720, 1500, 25, "H264");
        env->conference.encodeShareDesktop = AcvValue(1920, 1080, 2000, 10, "H264");
        RtcRoomManager::Collaborators c;
        c.engine = engine;
        c.capture = capture;
        c.http = http;
        // A bare pointer: the fixture keeps ownership, and the clock is declared before the
        // manager so that it is destroyed after it.
        c.clock = &clock;
        c.console = [this](const QString& line) { console << line; };
        c.desktopCapture = desktop;
        c.recorder = recorder_;
        // The capture path by the one rule: the recorder path only when asked.
        setRecorderPathAvailableForTesting(withRecorder);
        manager = RtcRoomManager::create(std::move(c));
        // The port has to be set before registerXmppCallbacks(), which registers the manager's
        // callbacks on it.
        manager->setXmppClient(port);
        manager->setEnvironment(env);
        manager->registerXmppCallbacks();
        // One recorder serves as both listener and share delegate, and it keeps the two kinds of
        // deliveries in separate lists.
        manager->addDelegate(recorder);
        manager->setShareDelegate(recorder);
        manager->setCurJid(QStringLiteral("1000@localhost/pc"));
        manager->setToken(QStringLiteral("token-1"));
    }

    // The override is not part of the fixture and would carry over into the next test. A derived
    // class with its own TearDown() has to call this one.
    void TearDown() override { setRecorderPathAvailableForTesting(std::nullopt); }

    // A fresh manager on fresh fakes, for table rows.
    void rebuild()
    {
        // Goes first, so that the fixture lets go of the old manager while the fakes it was given
        // are still in place.
        manager.reset();
        engine = std::make_shared<FakeEngine>();
        capture = std::make_shared<FakeCapture>();
        http = std::make_shared<FakeSrsHttp>();
        recorder = std::make_shared<Recorder>();
        desktop = std::make_shared<FakeDesktopCapture>();
        recorder_ = std::make_shared<FakeRecorder>();
        // The environment is kept, not replaced, so its counters are reset by hand. The clock's
        // time and the console lines carry over from the row before.
        env->byomStops = 0;
        env->cameraResumes = 0;
        chain.backend->clear();
        // Comes with a new response handler, so callbacks registered by the previous manager
        // cannot answer for the new one.
        port = std::make_shared<MeetingSignalPort>([this](const BaseRequest& r) { return chain.head->handlerReq(r); },
                                                   std::make_shared<ResponseHandler>());
        completions.clear();
        // A virtual call: a derived fixture's own SetUp() runs here too.
        SetUp();
    }

    // The conference messages the handlers wrote, as "action room number content".
    std::vector<RecordingSignalBackend::Call> confCalls() const
    {
        std::vector<RecordingSignalBackend::Call> out;
        for (const auto& call : chain.backend->calls())
            if (call.kind == QLatin1String("conf"))
                out.push_back(call);
        return out;
    }
    QStringList confActions() const
    {
        QStringList out;
        for (const auto& call : confCalls())
            out << call.action;
        return out;
    }

    // Note the inversion: micOpen true is written as "isCloseMic" false.
    static nlohmann::json memberJson(const QString& number, bool micOpen, bool isPlay,
                                     const QString& host = QStringLiteral("127.0.0.1"),
                                     const QString& port = QStringLiteral("1985"))
    {
        return {{"number", number.toStdString()},
                {"nickName", ("Member " + number).toStdString()},
                {"stType", "normal"},
                {"idType", "publisher"},
                {"isCloseMic", !micOpen},
                {"isCloseVideo", false},
                {"isPlay", isPlay},
                {"pullStreamIp", host.toStdString()},
                {"pullStreamPort", port.toStdString()}};
    }

    // A successful join answer for room "8001" with the own number 1000.
    static nlohmann::json joinAnswer(const nlohmann::json& others = nlohmann::json::array(), bool roomMuted = false,
                                     const QString& idType = QStringLiteral("publisher"))
    {
        // The role is overwritten so that the own entry agrees with the answer's top-level
        // "idType".
        nlohmann::json own = memberJson(QStringLiteral("1000"), true, false);
        own["idType"] = idType.toStdString();
        return {{"return_code", true},
                {"idType", idType.toStdString()},
                {"coturn", {{"stun", "stun:first"}}},
                {"myself_info", own},
                {"roomInfo",
                 {{"room_status",
                   {{"roomId", "8001"},
                    {"host", ""},
                    {"cohost", nlohmann::json::array()},
                    {"isCloseMic", roomMuted},
                    {"srs_url", "127.0.0.1"},
                    {"srs_http_api_port", "1985"}}},
                  {"participants_exist", others}}}};
    }

    void inject(const QString& action, const nlohmann::json& body, const QString& room = QStringLiteral("8001"))
    {
        // The body is turned into text so that the handler parses it as it would a real message.
        // Processing events afterwards lets queued reactions finish before the test checks them.
        port->inject(action, room, QString::fromStdString(body.dump()));
        QCoreApplication::processEvents();
    }

    // Joins room 8001 and answers with `answer`.
    void joinWith(const nlohmann::json& answer, bool screenOnly = false)
    {
        // The request comes before the answer, as in a real join. The completion is appended to
        // completions, so a test can also see when it came twice or not at all.
        manager->join(QStringLiteral("8001"), QStringLiteral("Me"), CallMediaMode::av, QString(), false, false, false,
                      screenOnly, false, [this](RoomStatusCode code) { completions.push_back(code); });
        inject(QStringLiteral("answer_join_srs_room"), answer);
    }

    std::shared_ptr<FakeConnection> publishConnection() const
    {
        // The newest publish connection when there are several, null when there is none.
        const auto all = engine->ofMode(16);
        return all.empty() ? nullptr : all.back();
    }

    testsupport::ManualClock clock;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeSrsHttp> http = std::make_shared<FakeSrsHttp>();
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<FakeDesktopCapture> desktop = std::make_shared<FakeDesktopCapture>();
    std::shared_ptr<FakeRecorder> recorder_ = std::make_shared<FakeRecorder>();
    // Read in SetUp(), so a change takes effect with the next rebuild().
    bool withRecorder = false;
    // Declared before the port, whose send function uses it through the fixture.
    RecordedChain chain;
    std::shared_ptr<MeetingSignalPort> port = std::make_shared<MeetingSignalPort>(
        [this](const BaseRequest& r) { return chain.head->handlerReq(r); }, std::make_shared<ResponseHandler>());
    std::shared_ptr<RtcRoomManager> manager;
    QStringList console;
    std::vector<RoomStatusCode> completions;
};

} // namespace meetingtest
