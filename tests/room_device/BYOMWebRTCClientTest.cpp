// The room-device WebRTC session against the simulated device on loopback,
// the signalling carried by the real TCP link: either side offers, media
// flows both ways, and the sequences around it (early candidates, a second
// offer, an answer after stop, a refused answer, no speaker ring).

#include "DeviceSim.h"
#include "VirtualAudioScope.h"

#include "core/Settings.h"
#include "room_device/BYOMTCPClientService.h"
#include "room_device/BYOMWebRTCClient.h"
#include "room_device/VirtualSpeakerPCMReader.h"
#include "support/ChildProcess.h"
#include "support/PrivatePulseServer.h"
#include "support/SinkListening.h"
#include "support/WaitBound.h"
#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioTrack.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/PeerConnectionObserver.h"
#include "webrtc/RtpReceiver.h"
#include "webrtc/RtpTransceiver.h"
#include "webrtc/SdpText.h"
#include "webrtc/VideoFrame.h"
#include "support/BuildTree.h"
#include "tool-support/ToneMeter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMetaObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <future>
#include <mutex>

using roomdevicetest::DeviceSim;
using roomdevicetest::VirtualAudioScope;

namespace byomrtctest {

// What the client reported, from whichever thread it came.
struct ClientRecord {
    // One mutex guards all the fields below, as the client's callbacks and the test's thread both
    // use them. It is mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    QStringList states;
    QStringList speakerStates;
    QStringList log;
    QStringList offers;
    QStringList answers;
    QStringList candidates;
    int frames = 0;
    std::array<std::uint8_t, 4> centre{};
    int frameWidth = 0;
    std::vector<std::uint64_t> frameTimes;
    std::size_t pcmSamples = 0;
    // Level (dBFS) and pitch (Hz) of each 100 ms heard after the first half
    // second, which may hold the decoder's start.
    std::vector<std::pair<double, double>> toneWindows;
    // Samples that do not fill a window yet; they wait here for the next block.
    std::vector<std::int16_t> toneBuffer;

    // The handlers hold a pointer to this record, so the record must outlive the client or the
    // client must be destroyed first, as ~Call() does.
    void attach(BYOMWebRTCClient& client)
    {
        // The flag becomes a leading "+" or "-", so one string comparison checks both the flag and
        // the text.
        client.setOnStateChange([this](bool ok, const QString& t) { add(states, (ok ? "+" : "-") + t); });
        client.setOnVirtualSpeakerState([this](bool ok, const QString& t) { add(speakerStates, (ok ? "+" : "-") + t); });
        client.setOnLog([this](const QString& t) { add(log, t); });
        client.setOnLocalOfferSDP([this](const QString& t) { add(offers, t); });
        client.setOnLocalAnswerSDP([this](const QString& t) { add(answers, t); });
        client.setOnLocalCandidate([this](const QString& sdp, const std::optional<QString>&, std::int32_t) {
            add(candidates, sdp);
        });
        client.setOnRemoteVideoFrame([this](const rtc::VideoFrame& f, std::uint64_t ns) {
            std::lock_guard lock(mutex);
            ++frames;
            frameWidth = f.width();
            frameTimes.push_back(ns);
            // Reads the middle pixel and takes the picture as packed with 4 bytes a pixel. At a
            // width of 320 it lies 640 bytes into its row.
            const std::uint8_t* p = f.buffer->plane(0) + (f.height() / 2) * f.buffer->stride(0) + 4 * (f.width() / 2);
            centre = {p[0], p[1], p[2], p[3]};
        });
        client.setOnRemoteAudioPCM([this](const std::vector<float>& s, int rate) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(rate, 48000);
            // 24000 samples are half a second at 48 kHz. The count is raised after this test, so
            // the block that crosses the limit is itself left out.
            if (pcmSamples > 24000) {
                for (float v : s)
                    toneBuffer.push_back(std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
                // 100 ms at 48 kHz, the same length the meter is told.
                constexpr std::size_t window = 4800;
                // A loop, because one block may complete more than one window; what is left over
                // stays for the next call.
                while (toneBuffer.size() >= window) {
                    // A new meter for each window keeps a disturbed window from colouring the ones
                    // after it.
                    ToneMeter meter(48000, 100);
                    meter.add(toneBuffer.data(), window);
                    toneWindows.emplace_back(meter.levelDb(), meter.frequency());
                    toneBuffer.erase(toneBuffer.begin(), toneBuffer.begin() + window);
                }
            }
            pcmSamples += s.size();
        });
    }
    // The list belongs to this same record and is touched after the lock is taken. Calling this
    // with the mutex already held would deadlock.
    void add(QStringList& list, const QString& text)
    {
        std::lock_guard lock(mutex);
        list << text;
    }
    // The caller gets its own list and can search it without the lock while the client goes on
    // reporting.
    QStringList copy(const QStringList& list) const
    {
        std::lock_guard lock(mutex);
        return list;
    }
    // The condition runs with the mutex held, so it must read the fields directly and not call
    // copy() or add(). The wait keeps the event loop running, which the queued signalling of Call
    // depends on: a plain sleep on the main thread would stop the SDP from being sent.
    bool waitFor(const std::function<bool()>& done, int ms = 20000) const
    {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex);
                return done();
            },
            ms);
    }
    bool waitForState(const QString& state) const
    {
        return waitFor([&] { return states.contains(state); });
    }
    bool waitForLog(const QString& start) const
    {
        // Anchored at the start and escaped, so the dots and brackets of a log text are taken
        // literally.
        return waitFor([&] { return !log.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(start))).isEmpty(); });
    }
};

// The client and the simulated device joined by the TCP link, as the model
// will join them: SDP and candidates both ways, on the main thread.
struct Call {
    // The speaker ring under a name of the test's own.
    VirtualAudioScope scope;
    DeviceSim sim;
    BYOMTCPClientService link;
    // A pointer, because the client is made in start() from the test's options and has to go
    // before the other members.
    std::unique_ptr<BYOMWebRTCClient> client;
    ClientRecord record;
    // Queued calls are bound to this object and run on the thread it was made on. As the last
    // member it is destroyed first, and Qt discards the calls still queued for it, so none of them
    // can reach a link that is gone.
    QObject context;

    // Wires everything before the link connects, so no early message finds a handler missing.
    // Returns false when the simulator does not start or the link is not up within 10 seconds; the
    // tests go no further then.
    bool start(const QStringList& simArgs, BYOMWebRTCClient::Options options = {})
    {
        if (!options.iceLoopbackOnly)
            options.iceLoopbackOnly = true;
        client = std::make_unique<BYOMWebRTCClient>(std::move(options));
        // Has to come before the three setters below: they replace the handlers put in here, which
        // is why each of them adds to the record itself.
        record.attach(*client);
        // The client may report from a thread of its own while the link is used on the main
        // thread. Queued delivery also keeps the order of the calls, so the SDP leaves before the
        // candidates reported after it.
        auto onMain = [this](std::function<void()> fn) {
            QMetaObject::invokeMethod(&context, std::move(fn), Qt::QueuedConnection);
        };
        // The record keeps its own handlers; forward on top of them.
        client->setOnLocalOfferSDP([this, onMain](const QString& sdp) {
            record.add(record.offers, sdp);
            // The text is captured by value, since the reference ends with the callback and the
            // send happens later.
            onMain([this, sdp] { link.sendSignalling(BYOMFrame::offerSDPDataType, sdp); });
        });
        client->setOnLocalAnswerSDP([this, onMain](const QString& sdp) {
            record.add(record.answers, sdp);
            onMain([this, sdp] { link.sendSignalling(BYOMFrame::answerSDPDataType, sdp); });
        });
        client->setOnLocalCandidate([this, onMain](const QString& sdp, const std::optional<QString>& mid,
                                                   std::int32_t index) {
            record.add(record.candidates, sdp);
            onMain([this, sdp, mid, index] { link.sendCandidate(sdp, mid, index); });
        });
        // The opposite way needs no hop: the link's callbacks hand their text straight to the
        // client.
        link.setOnOfferSDPReceived([this](const QString& sdp) { client->handleRemoteOffer(sdp); });
        link.setOnAnswerSDPReceived([this](const QString& sdp) { client->handleRemoteAnswer(sdp); });
        link.setOnCandidateReceived([this](const QString& c) { client->addRemoteCandidate(c); });
        bool up = false;
        link.setOnConnectionStateChange([&up](bool ok, const QString&) { up = ok; });
        if (!sim.start(QStringList{QStringLiteral("--no-udp"), QStringLiteral("--tcp-bind"),
                                   QStringLiteral("127.0.0.1")} +
                       simArgs))
            return false;
        // Filled in by hand, since the test does not go through discovery. The port is the one the
        // simulator reports, so it can be read only after the simulator has started.
        BYOMDiscoveredDevice device;
        device.deviceName = QStringLiteral("Room Device");
        device.ip = QStringLiteral("127.0.0.1");
        device.tcpPort = std::uint16_t(sim.tcpPort());
        link.connect(device);
        return QTest::qWaitFor([&] { return up; }, 10000);
    }
    ~Call()
    {
        // The client goes first, because its callbacks use the record and the link; then the link,
        // and last the device it talks to.
        client.reset();
        link.disconnect();
        sim.stop();
    }
};

// Asks for the kind at any position; the order of the sections is not judged here.
bool hasSection(const std::vector<rtc::SdpText::Media>& media, const std::string& kind)
{
    return std::any_of(media.begin(), media.end(), [&](const auto& m) { return m.kind == kind; });
}

TEST(BYOMWebRTCClientTest, WeOfferTheDeviceAnswersAndMediaFlowsBothWays)
{
    Settings::setByomIceLoopbackOnly(true);
    Call call;
    BYOMWebRTCClient::Options options;
    options.iceLoopbackOnly = std::nullopt; // the setting decides
    ASSERT_TRUE(call.start({QStringLiteral("--video-color"), QStringLiteral("#c82878")}, options));
    call.client->createOffer();
    // The ICE state stands for the whole exchange: offer out, answer back and candidates both ways
    // over the link. On failure the simulator's output is printed, as the cause may lie on its
    // side.
    ASSERT_TRUE(call.record.waitForState(QStringLiteral("+WebRTC ICE 已连接"))) << call.sim.output().toStdString();

    // The offer: exactly one audio (send and receive) and one video section
    // (receive only, VP8 and H.264); ICE gathered on loopback only.
    const QStringList offers = call.record.copy(call.record.offers);
    ASSERT_EQ(offers.size(), 1);
    const std::string offer = offers[0].toStdString();
    const auto media = rtc::SdpText::media(offer);
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].kind, "audio");
    EXPECT_EQ(media[1].kind, "video");
    EXPECT_EQ(BYOMWebRTCClient::audioDirectionDescription(offers[0]), QStringLiteral("sendrecv"));
    EXPECT_TRUE(offers[0].contains(QStringLiteral("a=recvonly")));
    EXPECT_TRUE(offers[0].contains(QStringLiteral("zuvanor-byom-speaker-stream")));
    EXPECT_TRUE(offers[0].contains(QStringLiteral("VP8/90000")));
    EXPECT_TRUE(offers[0].contains(QStringLiteral("H264/90000")));
    EXPECT_TRUE(offers[0].contains(QStringLiteral("a=fingerprint:")));
    for (const QString& c : call.record.copy(call.record.candidates))
        EXPECT_TRUE(c.contains(QStringLiteral(" 127.0.0.1 "))) << c.toStdString();
    Settings::setByomIceLoopbackOnly(std::nullopt);

    // The device's picture arrives as its colour in BGRA, with rising times.
    ASSERT_TRUE(call.record.waitFor([&] { return call.record.frames >= 10; }));
    {
        std::lock_guard lock(call.record.mutex);
        const auto c = call.record.centre;
        // BGRA puts blue first, so #c82878 is read backwards: 0x78, 0x28, 0xc8. The tolerance of
        // 12 leaves room for lossy video coding and the colour conversion.
        EXPECT_NEAR(c[0], 0x78, 12);
        EXPECT_NEAR(c[1], 0x28, 12);
        EXPECT_NEAR(c[2], 0xc8, 12);
        EXPECT_EQ(c[3], 255);
        EXPECT_EQ(call.record.frameWidth, 320);
        // Sorted alone would allow equal neighbours; together with the search for an equal pair
        // below, it proves that the times rise strictly.
        EXPECT_TRUE(std::is_sorted(call.record.frameTimes.begin(), call.record.frameTimes.end()));
        EXPECT_EQ(std::adjacent_find(call.record.frameTimes.begin(), call.record.frameTimes.end()),
                  call.record.frameTimes.end());
    }
    // Its 440 Hz tone at half scale (-9 dBFS) arrives as 48 kHz mono PCM,
    // judged as a listener hears it: most windows at that level and pitch.
    ASSERT_TRUE(call.record.waitFor([&] { return call.record.toneWindows.size() >= 5; }));
    {
        std::lock_guard lock(call.record.mutex);
        std::vector<double> db, hz;
        for (const auto& [level, pitch] : call.record.toneWindows) {
            db.push_back(level);
            hz.push_back(pitch);
        }
        // Finds the median without a full sort: with 5 windows, index 2. One or two spoiled
        // windows cannot move it far, whereas they would shift an average. A sine at half scale
        // has a level of 20·log10(0.5/√2), about −9.03 dB.
        std::nth_element(db.begin(), db.begin() + db.size() / 2, db.end());
        std::nth_element(hz.begin(), hz.begin() + hz.size() / 2, hz.end());
        EXPECT_NEAR(db[db.size() / 2], -9.0, 2.0);
        EXPECT_NEAR(hz[hz.size() / 2], 440.0, 15.0);
    }
    const QStringList log = call.record.copy(call.record.log);
    // Exactly one switch: the decoded track takes over from playout once and the source does not
    // flip back during the call.
    EXPECT_EQ(log.filter(QStringLiteral("远端音频 PCM 来源已切换")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("已选择 WebRTC 默认扬声器设备 index=0")).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("当前环境不可用 RTCMTLNSVideoView，无法进行原生预览验证。")));
    // Neither SDP nor a candidate line goes into the log whole.
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(QStringLiteral("a=ice-pwd"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("candidate:"))) << line.toStdString();
    }

    // A driver playing into the virtual speaker: the device hears it.
    testsupport::ChildProcess driver;
    QTemporaryDir dir;
    // 144000 frames in chunks of 480, one every 10 ms, are 300 chunks or about 3 seconds of tone
    // at 48 kHz.
    ASSERT_TRUE(driver.start(testsupport::builtFile(ZT_FAKE_VIRTUAL_AUDIO_DRIVER),
                             {QStringLiteral("--speaker-tone"), QStringLiteral("--frames"), QStringLiteral("144000"),
                              QStringLiteral("--chunk"), QStringLiteral("480"), QStringLiteral("--period-us"),
                              QStringLiteral("10000")},
                             dir.filePath(QStringLiteral("driver.log"))));
    // Judged from the device's own events, so the sound must have gone through the speaker ring
    // and the connection. Events of other kinds lack these keys and fall back to the defaults,
    // which do not match. A peak above 0.2 rules out silence.
    ASSERT_TRUE(call.sim.waitFor(
        [](const std::vector<nlohmann::json>& events) {
            return std::any_of(events.begin(), events.end(), [](const nlohmann::json& e) {
                return e.value("event", "") == "audio_level" && e.value("peak", 0.0) > 0.2;
            });
        },
        20000))
        << call.sim.output().toStdString();
    EXPECT_TRUE(call.record.waitFor(
        [&] { return call.record.speakerStates.contains(QStringLiteral("+正在把虚拟扬声器音频发送到远端")); }));
    EXPECT_TRUE(call.record.waitForLog(QStringLiteral("虚拟扬声器首包 PCM 已注入 WebRTC：Int16 interleaved，480 帧，2 声道，48000 Hz。")));
    driver.stop();

    call.client->stop();
    ASSERT_TRUE(call.record.waitForState(QStringLiteral("-WebRTC 已停止")));
    // Read without waiting, so the forwarding must have been reported stopped before the session's
    // own stop.
    EXPECT_TRUE(call.record.copy(call.record.speakerStates).contains(QStringLiteral("-虚拟扬声器音频转发已停止")));
}

TEST(BYOMWebRTCClientTest, TheDeviceOffersFirstAndWeAnswerWithTheSameSections)
{
    Call call;
    ASSERT_TRUE(call.start({QStringLiteral("--rtc-mode"), QStringLiteral("offer-first"),
                            QStringLiteral("--candidate-alias-keys")}));
    // The test does not call createOffer() here; this message makes the device send its offer.
    call.link.sendJSON({{"Event", "StartRTCCall"}});
    ASSERT_TRUE(call.record.waitForState(QStringLiteral("+已发送 WebRTC Answer"))) << call.sim.output().toStdString();
    ASSERT_TRUE(call.record.waitForState(QStringLiteral("+WebRTC ICE 已连接"))) << call.sim.output().toStdString();
    const QStringList answers = call.record.copy(call.record.answers);
    ASSERT_EQ(answers.size(), 1);
    const auto media = rtc::SdpText::media(answers[0].toStdString());
    EXPECT_TRUE(hasSection(media, "audio"));
    EXPECT_TRUE(hasSection(media, "video"));
    // Answering must not produce an offer of our own as well, or both sides would be offering.
    EXPECT_EQ(call.record.copy(call.record.offers).size(), 0);
    ASSERT_TRUE(call.record.waitFor([&] { return call.record.frames >= 3; })) << call.sim.output().toStdString();
    const QStringList log = call.record.copy(call.record.log);
    // The device's candidates, under the alias keys, were all taken.
    EXPECT_FALSE(log.filter(QRegularExpression(QStringLiteral("^(已补加暂存远端 Candidate|已添加远端 Candidate)")))
                     .isEmpty());
    // A key the parser did not know would leave a parse failure in the log even if ICE connected
    // through other candidates.
    EXPECT_TRUE(log.filter(QStringLiteral("远端 Candidate JSON 解析失败")).isEmpty());
}

TEST(BYOMWebRTCClientTest, CandidatesBeforeTheAnswerWaitAndFollowItInOrder)
{
    Call call;
    ASSERT_TRUE(call.start({QStringLiteral("--early-candidates")}));
    call.client->createOffer();
    ASSERT_TRUE(call.sim.waitForEvent("sent_answer")) << call.sim.output().toStdString();
    // The device says itself how many candidates it sent ahead of its answer, so the counts below
    // follow the machine's real number.
    const int early = call.sim.events("sent_answer")[0].value("candidates_before", 0);
    // With no early candidate the checks below would have nothing to hold back.
    ASSERT_GT(early, 0);
    ASSERT_TRUE(call.record.waitForState(QStringLiteral("+WebRTC ICE 已连接")));
    const QStringList log = call.record.copy(call.record.log);
    // Each early candidate leaves one line saying it is held, so none was dropped or applied too
    // soon.
    EXPECT_EQ(log.filter(QStringLiteral("远端 SDP 未设置，暂存 Candidate：candidate 类型 host")).size(), early);
    const QStringList flushed = log.filter(QStringLiteral("已补加暂存远端 Candidate："));
    // All the held candidates go in with one flush, whose line carries their number.
    ASSERT_EQ(flushed.size(), 1);
    EXPECT_EQ(flushed[0], QStringLiteral("已补加暂存远端 Candidate：%1 条。").arg(early));
    // The flush comes right after the remote answer is applied.
    const auto answerLine = log.indexOf(QRegularExpression(QStringLiteral("已选择 WebRTC 默认扬声器设备.*设置远端 Answer 后。")));
    EXPECT_EQ(log.indexOf(flushed[0]), answerLine + 1) << log.join('\n').toStdString();
}

TEST(BYOMWebRTCClientTest, ASecondOfferReplacesTheFirstAndAnAnswerAfterStopIsIgnored)
{
    Call call;
    // Without an answer the first connection has no remote description, so it is still pending
    // when the second offer replaces it.
    ASSERT_TRUE(call.start({QStringLiteral("--rtc-mode"), QStringLiteral("never-answer")}));
    call.client->createOffer();
    ASSERT_TRUE(call.record.waitFor([&] { return call.record.offers.size() == 1; }));
    // No remote SDP is set, so this candidate is held and not applied. It belongs to the first
    // connection and must not turn up in the second.
    call.client->addRemoteCandidate(QStringLiteral(R"({"sdp":"candidate:1 1 udp 1 127.0.0.1 9 typ host","index":0})"));
    call.client->createOffer();
    ASSERT_TRUE(call.record.waitFor([&] { return call.record.offers.size() == 2; }));
    const QStringList offers = call.record.copy(call.record.offers);
    // Different session ids show that the second offer comes from a new connection and is not the
    // first text sent again.
    EXPECT_NE(rtc::SdpText::sessionId(offers[0].toStdString()), rtc::SdpText::sessionId(offers[1].toStdString()));
    // The first connection went down with its held candidate and its forwarding.
    call.client->waitForIdle();
    const QStringList speaker = call.record.copy(call.record.speakerStates);
    // The count is exact: two offers, no stop() yet, and two such lines. A teardown that reported
    // twice would fail here.
    EXPECT_EQ(speaker.count(QStringLiteral("-虚拟扬声器音频转发已停止")), 2) << speaker.join('\n').toStdString();

    call.client->stop();
    // Our own second offer serves as the text. It does not need to be a valid answer, because with
    // no connection left it is ignored before it could be applied.
    call.client->handleRemoteAnswer(offers[1]);
    call.client->waitForIdle();
    const QStringList log = call.record.copy(call.record.log);
    EXPECT_TRUE(log.contains(QStringLiteral("收到 Answer 但 PeerConnection 尚未创建，已忽略。")));
    // The candidate held for the first connection was thrown away with it; a flush line would mean
    // that it outlived the connection.
    EXPECT_TRUE(log.filter(QStringLiteral("已补加暂存远端 Candidate")).isEmpty());
    // The late answer may leave a log line but no new state, so stopped remains the last word.
    EXPECT_EQ(call.record.copy(call.record.states).last(), QStringLiteral("-WebRTC 已停止"));
}

TEST(BYOMWebRTCClientTest, ARefusedAnswerIsReportedAndAMissingSpeakerRingSaysWhy)
{
    Call call;
    BYOMWebRTCClient::Options options;
    // Replaces the real reader with one that fails to open: it fills in the error and returns
    // null. The session has to go on without a speaker, as the offer and the refused answer below
    // still take place.
    options.makeSpeakerReader = [](std::size_t, VirtualSpeakerPCMReaderError* error) {
        error->kind = VirtualSpeakerPCMReaderError::Kind::openFailed;
        error->code = 13;
        return std::unique_ptr<VirtualSpeakerPCMReader>();
    };
    ASSERT_TRUE(call.start({QStringLiteral("--rtc-mode"), QStringLiteral("bad-answer")}, options));
    call.client->createOffer();
    // The ".+" demands a reason after the colon; the bare failure text would not do.
    ASSERT_TRUE(call.record.waitFor([&] {
        return !call.record.states.filter(QRegularExpression(QStringLiteral("^-设置远端 Answer 失败：.+"))).isEmpty();
    })) << call.sim.output().toStdString();
    // An equal error is built here and asked for its own description, so the test checks that kind
    // and code got through without repeating the wording.
    VirtualSpeakerPCMReaderError expected;
    expected.kind = VirtualSpeakerPCMReaderError::Kind::openFailed;
    expected.code = 13;
    const QStringList speaker = call.record.copy(call.record.speakerStates);
    EXPECT_TRUE(speaker.contains(QStringLiteral("-") + expected.description())) << speaker.join('\n').toStdString();
    // With no ring open, the client must not claim to be waiting for audio from it.
    EXPECT_FALSE(speaker.contains(QStringLiteral("+等待会议 App 向虚拟扬声器播放音频")));
    // A candidate that cannot be read is dropped with its size, not its text.
    const QString unreadable = QStringLiteral(R"({"sdp":"candidate:secret"})");
    // The text has a candidate line but no index, so it is refused. Its length of 26 goes into the
    // log, while the content stays out.
    call.client->addRemoteCandidate(unreadable);
    call.client->waitForIdle();
    EXPECT_TRUE(call.record.copy(call.record.log)
                    .contains(QStringLiteral("远端 Candidate JSON 解析失败：长度 %1").arg(unreadable.size())));
}

// A call of the shared audio module (as a meeting holds it) keeps sending
// while a room-device session runs beside it with its own module.
struct SharedPeer : rtc::PeerConnectionObserver {
    std::shared_ptr<rtc::PeerConnection> pc;
    std::shared_ptr<rtc::PeerConnection> other;
    std::mutex mutex;
    std::shared_ptr<rtc::AudioTrack> remote;
    void onIceCandidate(const rtc::IceCandidate& c) override
    {
        // Without a partner set, a candidate is dropped, so both partners must be in place before
        // the first description is applied and gathering starts.
        if (other)
            other->addIceCandidate(c);
    }
    void onTrack(std::shared_ptr<rtc::RtpTransceiver> t) override
    {
        // The track may arrive on a thread other than the one that polls for it. The cast below
        // relies on the media type having been checked first.
        std::lock_guard lock(mutex);
        if (t->mediaType() == rtc::MediaType::Audio)
            remote = std::static_pointer_cast<rtc::AudioTrack>(t->receiver()->track());
    }
};

TEST(BYOMWebRTCClientTest, AMeetingOnTheSharedModuleKeepsItsAudio)
{
    // The shared module belongs to the whole process, so its mode is remembered and put back at
    // the end for the tests that follow.
    const auto previousMode = rtc::AudioDeviceModule::shared().mode();
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    rtc::PeerConnectionFactory factory;
    rtc::RtcConfiguration config;
    config.localAddresses = {"127.0.0.1"};
    auto a = std::make_shared<SharedPeer>();
    auto b = std::make_shared<SharedPeer>();
    a->pc = factory.peerConnection(config, {}, a);
    b->pc = factory.peerConnection(config, {}, b);
    ASSERT_TRUE(a->pc && b->pc);
    // Each peer now holds the other's connection, a ring of shared ownership that the resets at
    // the end open again.
    a->other = b->pc;
    b->other = a->pc;
    a->pc->addTrack(factory.audioTrack(factory.audioSource({}), "meeting-mic"), {"meeting"});
    rtc::MediaConstraints receive;
    receive.mandatory["OfferToReceiveAudio"] = "true";
    std::promise<bool> done;
    auto ok = done.get_future();
    // Each step starts in the completion of the one before, because a description can be answered
    // only once it is applied: offer, A local, B remote, answer, B local, A remote. The
    // descriptions are captured by value, as the parameters end with their callbacks. The promise
    // is set by the last step alone.
    a->pc->offer(receive, [&](std::optional<rtc::SessionDescription> offer, std::string) {
        a->pc->setLocalDescription(*offer, [&, offer](std::string) {
            b->pc->setRemoteDescription(*offer, [&](std::string) {
                b->pc->answer(receive, [&](std::optional<rtc::SessionDescription> answer, std::string) {
                    b->pc->setLocalDescription(*answer, [&, answer](std::string) {
                        a->pc->setRemoteDescription(*answer, [&](std::string e) { done.set_value(e.empty()); });
                    });
                });
            });
        });
    });
    ASSERT_EQ(ok.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(ok.get());

    // Atomic, since the observer counts while this thread reads.
    std::atomic<std::size_t> heard{0};
    std::atomic<int> loud{0};
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(b->mutex);
        return b->remote != nullptr;
    }, 10000));
    b->remote->setPcmObserver([&](const std::int16_t* s, std::size_t n, int, int) {
        heard += n;
        // Values above 1000 of 32767 count as loud, so the test tells real sound from blocks of
        // silence that merely keep arriving. Widening to int first keeps the absolute value of
        // −32768 in range.
        for (std::size_t i = 0; i < n; ++i)
            if (std::abs(int(s[i])) > 1000)
                ++loud;
    });

    Call call;
    ASSERT_TRUE(call.start({}));
    call.client->createOffer();
    ASSERT_TRUE(call.record.waitForState(QStringLiteral("+WebRTC ICE 已连接")));
    // One second of the device's sound at 48 kHz, so the second session is really running before
    // the meeting is measured.
    ASSERT_TRUE(call.record.waitFor([&] { return call.record.pcmSamples > 48000; }));
    // Taken after the room session is running, so what the meeting heard before it cannot satisfy
    // the checks.
    const std::size_t before = heard.load();
    const int loudBefore = loud.load();
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard.load() > before + 12000 && loud.load() > loudBefore; },
                                testsupport::waitBound(10000)));
    // Repeats the two halves of the wait one by one, so a failure tells whether the blocks stopped
    // or came as silence.
    EXPECT_GT(heard.load(), before + 12000);
    EXPECT_GT(loud.load(), loudBefore);
    // The observer refers to the local counters, so it is removed before anything is torn down.
    b->remote->setPcmObserver(nullptr);
    a->pc->close();
    b->pc->close();
    a->other.reset();
    b->other.reset();
    rtc::AudioDeviceModule::shared().setMode(previousMode);
}

} // namespace byomrtctest

namespace byomrtctest {

// The sink each playing stream of the sound server plays on, by name.
QStringList sinkInputSinks()
{
    // Starts pactl with this process's environment, so it asks whichever sound server the test has
    // put there. If it fails or takes longer than 5 seconds the output is empty or partial, and
    // the callers poll again.
    const auto run = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // Each line is split at tabs. A sink line gives its number and its name; a stream line gives
    // the number of its sink in the second column, so the names must be collected first.
    std::map<QString, QString> sinkNames;
    for (const QString& line : run({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
                                   .split('\n', Qt::SkipEmptyParts))
        sinkNames[line.section('\t', 0, 0)] = line.section('\t', 1, 1);
    QStringList sinks;
    for (const QString& line : run({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                                   .split('\n', Qt::SkipEmptyParts))
        sinks << sinkNames[line.section('\t', 1, 1)];
    return sinks;
}

// What `sink` plays once it plays anything (false: nothing within the
// bound). A null sink at rest renders in blocks of two seconds: a stream
// that comes in the middle of one is played from its end on, and a
// recording that ends just after it holds only a few blocks.
bool heardOnceItPlays(const QString& sink, testsupport::Heard& heard)
{
    // Short recordings of 500 ms are repeated until one holds any sound at all. If none does
    // within the bound, `heard` is left as it was.
    if (!QTest::qWaitFor([&] { return testsupport::listenToSink(sink, 500).soundingShare > 0; },
                         testsupport::waitBound(10000)))
        return false;
    // Records anew, as the poll that found the sound may have caught just its first blocks.
    heard = testsupport::listenToSink(sink);
    return true;
}

} // namespace byomrtctest

using namespace byomrtctest;

// The room is heard: during a call the device's tone plays on the sound
// server's default output, and moves with it when the user picks another.
TEST(BYOMWebRTCClientTest, TheRoomPlaysOnTheDefaultOutputAndFollowsAnotherChoice)
{
    if (!testsupport::PrivatePulseServer::available() ||
        QStandardPaths::findExecutable(QStringLiteral("parecord")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        GTEST_SKIP() << "no pulseaudio";
    // Two null sinks give the server two outputs to choose between without any sound hardware.
    testsupport::PrivatePulseServer sound({QStringLiteral("module-null-sink sink_name=room_a"),
                                           QStringLiteral("module-null-sink sink_name=room_b")});
    ASSERT_TRUE(sound.start()) << sound.logText().toStdString();
    struct Saved {
        QByteArray name, value;
        bool wasSet;
    };
    // Whether a variable was set is kept apart from its value, because an empty variable and an
    // unset one are not the same to the programs that read it.
    std::vector<Saved> saved;
    for (const QString& entry : sound.environment()) {
        const QByteArray name = entry.section('=', 0, 0).toUtf8();
        saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        // Takes everything after the first "=", so a value that contains one itself stays whole.
        // The old value must have been saved by now.
        qputenv(name, entry.section('=', 1).toUtf8());
    }
    // Runs on each way out of the test, a failed assertion included. It is declared after the
    // server, so the environment is restored before the server object goes.
    const auto restore = qScopeGuard([&] {
        for (const Saved& s : saved) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    });
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("room_a")}),
              0);

    {
        // A block of its own, so the call and its streams are gone before the sound server is
        // stopped.
        Call call;
        ASSERT_TRUE(call.start({}));
        call.client->createOffer();
        ASSERT_TRUE(call.record.waitForState(QStringLiteral("+WebRTC ICE 已连接"))) << call.sim.output().toStdString();
        ASSERT_TRUE(call.record.waitFor([&] { return call.record.pcmSamples > 48000; }));

        // Comparing the whole list also proves that there is just one stream; a second one, even
        // on the same sink, would fail.
        ASSERT_TRUE(QTest::qWaitFor([] { return sinkInputSinks() == QStringList{QStringLiteral("room_a")}; }, 10000))
            << sinkInputSinks().join(' ').toStdString();
        testsupport::Heard heard;
        EXPECT_TRUE(heardOnceItPlays(QStringLiteral("room_a"), heard));
        // More than half of the recording must sound, so a short blip does not count as hearing
        // the room.
        EXPECT_GT(heard.soundingShare, 0.5) << heard.frequency;
        EXPECT_NEAR(heard.frequency, 440.0, 50.0) << heard.soundingShare;

        // The user picks the other speaker as the default output.
        ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("room_b")}),
                  0);
        // The same single stream must now be on room_b. It is polled, as the move takes a moment
        // after the default changes.
        ASSERT_TRUE(QTest::qWaitFor([] { return sinkInputSinks() == QStringList{QStringLiteral("room_b")}; }, 10000))
            << sinkInputSinks().join(' ').toStdString();
        EXPECT_TRUE(heardOnceItPlays(QStringLiteral("room_b"), heard));
        EXPECT_GT(heard.soundingShare, 0.5) << heard.frequency;
        EXPECT_NEAR(heard.frequency, 440.0, 50.0) << heard.soundingShare;
        // Exactly zero: the tone must have left the old output altogether, not play on both.
        EXPECT_EQ(testsupport::listenToSink(QStringLiteral("room_a"), 1000).soundingShare, 0.0);

        // The call ends: nothing plays any more.
        call.client->stop();
        ASSERT_TRUE(call.record.waitForState(QStringLiteral("-WebRTC 已停止")));
        // The stream itself has to disappear from the server; one that stayed open and silent
        // would still be listed.
        EXPECT_TRUE(QTest::qWaitFor([] { return sinkInputSinks().isEmpty(); }, 10000))
            << sinkInputSinks().join(' ').toStdString();
    }
    sound.stop();
}
