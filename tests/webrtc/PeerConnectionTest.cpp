// Two engines in one process over 127.0.0.1 with test sources.

#include "CheckingRelay.h"
#include "LoopbackPeers.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioSource.h"
#include "webrtc/GstIceReader.h"
#include "webrtc/GstSupport.h"
#include "webrtc/RtpReceiver.h"
#include "webrtc/RtpSender.h"
#include "webrtc/SdpText.h"
#include "webrtc/VideoSource.h"

#include "support/FrameWait.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace rtc;
using namespace webrtctest;

namespace {

int indexOf(const std::vector<IceConnectionState>& v, IceConnectionState s)
{
    auto it = std::find(v.begin(), v.end(), s);
    return it == v.end() ? -1 : int(it - v.begin());
}

// This process's UDP sockets bound to the SSDP port (UPnP discovery).
int ssdpSockets()
{
    std::set<std::string> ours;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind("socket:[", 0) == 0)
            ours.insert(target.substr(8, target.size() - 9));
    }
    int n = 0;
    for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (local.size() > 5 && local.substr(local.size() - 5) == ":076C" && ours.count(inode))
                ++n;
        }
    }
    return n;
}

} // namespace

TEST(PeerConnection, OfferAnswerAndTrickleConnect)
{
    Peer a;
    Peer b;
    ASSERT_TRUE(a.pc && b.pc);
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true)));
    ASSERT_TRUE(waitConnected(a, b));

    for (Peer* p : {&a, &b}) {
        const auto states = p->recorder->iceStates();
        const int connected = indexOf(states, IceConnectionState::Connected);
        const int completed = indexOf(states, IceConnectionState::Completed);
        ASSERT_GE(connected, 0);
        if (completed >= 0) {
            EXPECT_LT(connected, completed) << "connected must come first";
        }
        EXPECT_FALSE(p->recorder->candidates().empty());
        for (const auto& c : p->recorder->candidates()) {
            EXPECT_EQ(c.sdp.rfind("candidate:", 0), 0u) << c.sdp;
            EXPECT_FALSE(c.sdpMid.empty());
        }
    }
    EXPECT_TRUE(waitUntil([&] { return a.pc->connectionState() == PeerConnectionState::Connected; }));
    // Both descriptions carry the session id of their o= line.
    EXPECT_EQ(a.pc->localDescription()->sid(), SdpText::sessionId(a.pc->localDescription()->sdp()));
    EXPECT_FALSE(b.pc->localDescription()->sid().empty());
    EXPECT_EQ(b.pc->signalingState(), SignalingState::Stable);
}

TEST(PeerConnection, DefaultConfigurationGathersLoopbackAndConnects)
{
    PeerOptions options;
    options.defaultConfiguration = true;
    options.sendVideo = false;
    Peer a(options);
    Peer b(options);
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, false)));
    ASSERT_TRUE(waitConnected(a, b));
    const auto candidates = a.recorder->candidates();
    EXPECT_TRUE(std::any_of(candidates.begin(), candidates.end(),
                            [](const IceCandidate& c) { return c.sdp.find(" 127.0.0.1 ") != std::string::npos; }));
    EXPECT_TRUE(std::none_of(candidates.begin(), candidates.end(),
                             [](const IceCandidate& c) { return c.sdp.find(" tcp ") != std::string::npos ||
                                                                c.sdp.find(" TCP ") != std::string::npos; }));
    EXPECT_EQ(ssdpSockets(), 0) << "no UPnP discovery beside ICE";
}

TEST(PeerConnection, BinaryAndTextMessagesRoundTripOverTheDataChannel)
{
    PeerOptions noMedia;
    noMedia.sendAudio = false;
    noMedia.sendVideo = false;
    Peer a(noMedia);
    Peer b(noMedia);
    auto channel = a.pc->createDataChannel("data-channel", {});
    ASSERT_TRUE(channel);
    EXPECT_FALSE(channel->send(DataBuffer::text("too early"))); // not open yet

    auto aSide = std::make_shared<ChannelRecorder>();
    channel->setObserver(aSide);
    auto bSide = std::make_shared<ChannelRecorder>();
    b.recorder->channelHook = [bSide](std::shared_ptr<DataChannel> c) {
        c->setObserver(bSide);
        std::weak_ptr<DataChannel> weak = c;
        bSide->echo = [weak](const DataBuffer& m) {
            if (auto ch = weak.lock())
                ch->send(m);
        };
    };
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(false, false)));
    ASSERT_TRUE(waitUntil([&] { return aSide->lastState() == DataChannelState::Open; }));
    EXPECT_EQ(channel->readyState(), DataChannelState::Open);

    std::vector<std::uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 7);
    bytes[10] = 0;
    ASSERT_TRUE(channel->send(DataBuffer(bytes, true)));
    ASSERT_TRUE(channel->send(DataBuffer::text("{\"ts\":123}")));
    ASSERT_TRUE(waitUntil([&] { return aSide->messages().size() == 2; }));

    const auto echoed = aSide->messages();
    EXPECT_TRUE(echoed[0].isBinary);
    EXPECT_EQ(echoed[0].data, bytes);
    EXPECT_FALSE(echoed[1].isBinary);
    EXPECT_EQ(std::string(echoed[1].data.begin(), echoed[1].data.end()), "{\"ts\":123}");
    ASSERT_EQ(b.recorder->channels().size(), 1u);
    EXPECT_EQ(b.recorder->channels()[0]->label(), "data-channel");
    EXPECT_EQ(b.recorder->channels()[0]->channelId(), channel->channelId());

    channel->close();
    EXPECT_TRUE(waitUntil([&] { return aSide->lastState() == DataChannelState::Closed; }));
    EXPECT_EQ(channel->readyState(), DataChannelState::Closed);
    EXPECT_FALSE(channel->send(DataBuffer::text("after close")));
}

TEST(PeerConnection, SendsAreRefusedWhileTooMuchIsBufferedAndNothingAcceptedIsLost)
{
    PeerOptions noMedia;
    noMedia.sendAudio = false;
    noMedia.sendVideo = false;
    Peer a(noMedia);
    Peer b(noMedia);
    auto channel = a.pc->createDataChannel("data-channel", {});
    auto bSide = std::make_shared<ChannelRecorder>();
    b.recorder->channelHook = [bSide](std::shared_ptr<DataChannel> c) { c->setObserver(bSide); };
    auto aSide = std::make_shared<ChannelRecorder>();
    channel->setObserver(aSide);
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(false, false)));
    ASSERT_TRUE(waitUntil([&] { return aSide->lastState() == DataChannelState::Open; }));

    // Far more than the limit, faster than the transport drains it.
    const std::vector<std::uint8_t> chunk(60000, 0xAB);
    int accepted = 0;
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        if (channel->send(DataBuffer(chunk, true)))
            ++accepted;
        else
            ++refused;
    }
    EXPECT_GT(refused, 0);
    EXPECT_GE(accepted, int(DataChannel::kMaxBufferedAmount / chunk.size()));
    ASSERT_TRUE(waitUntil([&] { return int(bSide->messages().size()) >= accepted; }, 20s))
        << bSide->messages().size() << " of " << accepted;
    EXPECT_EQ(int(bSide->messages().size()), accepted);
    EXPECT_EQ(bSide->messages().back().data, chunk);
    EXPECT_TRUE(waitUntil([&] { return channel->bufferedAmount() == 0; }));
    EXPECT_TRUE(channel->send(DataBuffer(chunk, true)));
}

TEST(PeerConnection, ReportHoldsCountersCodecAndFramesPerSsrc)
{
    Peer a;
    Peer b;
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true)));
    ASSERT_TRUE(waitConnected(a, b));

    nlohmann::json sent;
    nlohmann::json received;
    const bool ready = waitUntil(
        [&] {
            sent = a.stats();
            received = b.stats();
            const auto out = entryOf(sent, "outbound-rtp", "video");
            const auto in = entryOf(received, "inbound-rtp", "video");
            return !out.is_null() && !in.is_null() && out["values"].value("framesSent", 0) > 5 &&
                   in["values"].value("framesDecoded", 0) > 5 && !entryOf(received, "inbound-rtp", "audio").is_null();
        },
        10s);
    ASSERT_TRUE(ready) << sent.dump() << "\n" << received.dump();

    const auto outVideo = entryOf(sent, "outbound-rtp", "video")["values"];
    const auto outAudio = entryOf(sent, "outbound-rtp", "audio")["values"];
    EXPECT_GT(outVideo.value("bytesSent", 0), 0);
    EXPECT_GT(outVideo.value("packetsSent", 0), 0);
    EXPECT_GT(outVideo.value("framesEncoded", 0), 0);
    EXPECT_EQ(outVideo.value("frameWidth", 0), 320);
    EXPECT_EQ(outVideo.value("frameHeight", 0), 180);
    EXPECT_NE(outVideo["ssrc"], outAudio["ssrc"]);
    EXPECT_EQ(sent[outVideo.value("codecId", "")]["values"]["mimeType"], "video/H264");
    EXPECT_EQ(sent[outAudio.value("codecId", "")]["values"]["mimeType"], "audio/opus");
    EXPECT_GT(outAudio.value("packetsSent", 0), 0);

    const auto inVideo = entryOf(received, "inbound-rtp", "video")["values"];
    const auto inAudio = entryOf(received, "inbound-rtp", "audio")["values"];
    EXPECT_GT(inVideo.value("bytesReceived", 0), 0);
    EXPECT_GT(inVideo.value("packetsReceived", 0), 0);
    EXPECT_GT(inVideo.value("framesReceived", 0), 0);
    EXPECT_EQ(inVideo.value("frameWidth", 0), 320);
    EXPECT_EQ(inVideo["ssrc"], outVideo["ssrc"]);
    EXPECT_EQ(received[inVideo.value("codecId", "")]["values"]["mimeType"], "video/H264");
    EXPECT_GT(inAudio.value("packetsReceived", 0), 0);
    EXPECT_EQ(received[inAudio.value("codecId", "")]["values"]["mimeType"], "audio/opus");

    // The transport chain the managers follow for the link type.
    const std::string transport = inVideo.value("transportId", "");
    const std::string pair = received[transport]["values"].value("selectedCandidatePairId", "");
    ASSERT_TRUE(received.contains(pair)) << received.dump();
    const std::string local = received[pair]["values"].value("localCandidateId", "");
    EXPECT_EQ(received[local]["type"], "local-candidate");
    EXPECT_EQ(received[local]["values"]["candidateType"], "host");
}

TEST(PeerConnection, AnswerWithoutRemoteOfferReportsAnError)
{
    Peer a;
    auto p = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto f = p->get_future();
    a.pc->answer(receiveConstraints(true, true), [p](std::optional<SessionDescription> d, std::string error) {
        p->set_value({d.has_value(), error});
    });
    ASSERT_EQ(f.wait_for(bound(5s)), std::future_status::ready);
    const auto [hasDescription, error] = f.get();
    EXPECT_FALSE(hasDescription);
    EXPECT_FALSE(error.empty());

    // A remote description that is not SDP fails the same way.
    auto q = std::make_shared<std::promise<std::string>>();
    auto g = q->get_future();
    a.pc->setRemoteDescription(SessionDescription(SdpType::Offer, "not sdp"), [q](std::string e) { q->set_value(e); });
    ASSERT_EQ(g.wait_for(bound(5s)), std::future_status::ready);
    EXPECT_FALSE(g.get().empty());
    EXPECT_FALSE(a.pc->remoteDescription());
}

TEST(PeerConnection, CandidateWithAMidLandsOnItsMediaLine)
{
    Peer a;
    Peer b;
    // Every candidate travels with a wrong index: only its mid finds the line.
    const CandidateRoute wrongIndex = [](const IceCandidate& c) {
        IceCandidate out = c;
        out.sdpMLineIndex = 7;
        return out;
    };
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true), wrongIndex));
    EXPECT_TRUE(waitConnected(a, b));
    const auto mid = a.recorder->candidates().front().sdpMid;
    EXPECT_EQ(SdpText::mlineForCandidate(b.pc->remoteDescription()->sdp(), mid, 7),
              SdpText::mlineForMid(a.pc->localDescription()->sdp(), mid).value());
}

// A codec and, for H.264, the decoder element: each one installed is used
// somewhere (FFmpeg's where present, else OpenH264's).
struct ReceivedVideo {
    VideoCodec codec;
    const char* decoder;
    const char* name;
};

class RemoteVideoTest : public ::testing::TestWithParam<ReceivedVideo> {
protected:
    void SetUp() override
    {
        // Registers the engine's own decoder, where the build has it.
        gst::h264Decoder();
        if (*GetParam().decoder && !hasElement(GetParam().decoder))
            GTEST_SKIP() << GetParam().decoder << " is not installed";
    }
    PeerOptions sender() const
    {
        PeerOptions o;
        o.sendAudio = false;
        o.width = 640;
        o.height = 360;
        o.codec = GetParam().codec;
        return o;
    }
    PeerOptions receiver() const
    {
        PeerOptions o;
        o.sendAudio = false;
        o.sendVideo = false;
        o.codec = GetParam().codec;
        o.h264Decoder = GetParam().decoder;
        return o;
    }
};

TEST_P(RemoteVideoTest, ReceiverFollowsTheSentSizeLive)
{
    PeerOptions sending = sender();
    sending.fps = 15;
    Peer a(sending);
    Peer b(receiver());

    ASSERT_TRUE(negotiate(a, b, receiveConstraints(false, true)));
    ASSERT_TRUE(waitUntil([&] { return b.remoteTrack(MediaType::Video) != nullptr; }));
    auto remote = std::static_pointer_cast<VideoTrack>(b.remoteTrack(MediaType::Video));
    auto counter = std::make_shared<FrameCounter>();
    remote->addRenderer(counter);
    ASSERT_TRUE(testsupport::waitForCount([&] { return counter->framesOfSize(640, 360); }, 3))
        << counter->lastWidth() << "x" << counter->lastHeight();

    RtpParameters params = a.videoSender->parameters();
    ASSERT_EQ(params.encodings.size(), 1u);
    params.encodings[0].width = 320;
    params.encodings[0].height = 180;
    params.encodings[0].fps = 10;
    params.encodings[0].maxBitrateBps = 200'000;
    ASSERT_TRUE(a.videoSender->setParameters(params));
    EXPECT_EQ(a.videoSender->parameters().encodings[0].width, 320);

    ASSERT_TRUE(testsupport::waitForCount([&] { return counter->framesOfSize(320, 180); }, 3))
        << counter->lastWidth() << "x" << counter->lastHeight();
    const auto reports = counter->sizeReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(320, 180));
    EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_pair(640, 360)), reports.end());
    EXPECT_EQ(remote->frameWidth(), 320);
}

TEST_P(RemoteVideoTest, PicturesArriveFittedToWhatTheRendererWants)
{
    Peer a(sender());
    Peer b(receiver());
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(false, true)));
    ASSERT_TRUE(waitUntil([&] { return b.remoteTrack(MediaType::Video) != nullptr; }));
    auto remote = std::static_pointer_cast<VideoTrack>(b.remoteTrack(MediaType::Video));
    auto counter = std::make_shared<FrameCounter>();
    remote->addRenderer(counter);

    // Smaller, larger, as decoded, and smaller again: each switch renegotiates
    // the live branch.
    const struct {
        FrameSize wanted;
        int width, height;
    } steps[] = {{{320, 240}, 320, 180}, {{1280, 720}, 1280, 720}, {{}, 640, 360}, {{200, 200}, 200, 112}};
    for (const auto& step : steps) {
        counter->setWantedSize(step.wanted);
        EXPECT_TRUE(testsupport::waitForCount([&] { return counter->framesOfSize(step.width, step.height); }, 3))
            << "wanted " << step.wanted.width << "x" << step.wanted.height << ", got " << counter->lastWidth()
            << "x" << counter->lastHeight();
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, RemoteVideoTest,
                         ::testing::Values(ReceivedVideo{VideoCodec::H264, "zth264dec", "H264Own"},
                                           ReceivedVideo{VideoCodec::H264, "avdec_h264", "H264Ffmpeg"},
                                           ReceivedVideo{VideoCodec::H264, "openh264dec", "H264OpenH264"},
                                           ReceivedVideo{VideoCodec::VP8, "", "VP8"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeerConnection, RemoteAudioLevelRisesAndFallsToZeroWhenTheSenderMutes)
{
    PeerOptions audioOnly;
    audioOnly.sendVideo = false;
    Peer a(audioOnly);
    PeerOptions listener = audioOnly;
    listener.sendAudio = false;
    Peer b(listener);
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, false)));
    ASSERT_TRUE(waitUntil([&] { return b.remoteTrack(MediaType::Audio) != nullptr; }));
    auto remote = std::static_pointer_cast<AudioTrack>(b.remoteTrack(MediaType::Audio));
    std::atomic<int> reports{0};
    std::atomic<int> last{-1};
    remote->setLevelObserver([&](int level) {
        last = level;
        ++reports;
    });
    ASSERT_TRUE(waitUntil([&] { return last.load() > 0; })) << "level " << last.load();

    // The speaker's volume does not change the measured level.
    remote->source()->setVolume(0.0);
    const int before = reports.load();
    ASSERT_TRUE(waitUntil([&] { return reports.load() > before + 2; }));
    EXPECT_GT(last.load(), 0);
    remote->source()->setVolume(1.0);

    a.audio->setEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return last.load() == 0; })) << "level " << last.load();
    a.audio->setEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return last.load() > 0; }));
    remote->setLevelObserver(nullptr);
}

// Microphone and camera off: after a short silence (so the far end's level
// falls) nothing is encoded or sent; on again, media flows from the next frame.
TEST(PeerConnection, DisabledTracksSendNothingAndResumeWithTheNextFrames)
{
    // Declared first: the engines' threads may still call in while the peers close.
    std::atomic<int> level{-1};
    std::atomic<std::int64_t> pcm{0};
    std::atomic<int> made{0};
    const auto video = std::make_shared<FrameCounter>();
    Peer a;
    PeerOptions listener;
    listener.sendAudio = false;
    listener.sendVideo = false;
    Peer b(listener);
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true)));
    ASSERT_TRUE(waitConnected(a, b));
    ASSERT_TRUE(waitUntil([&] { return b.remoteTrack(MediaType::Audio) && b.remoteTrack(MediaType::Video); }));
    std::static_pointer_cast<VideoTrack>(b.remoteTrack(MediaType::Video))->addRenderer(video);
    auto remoteAudio = std::static_pointer_cast<AudioTrack>(b.remoteTrack(MediaType::Audio));
    remoteAudio->setLevelObserver([&](int l) { level = l; });
    remoteAudio->setPcmObserver([&](const std::int16_t*, std::size_t frames, int, int) { pcm += std::int64_t(frames); });
    ASSERT_TRUE(testsupport::waitForCount([&] { return video->frames(); }, 6));
    ASSERT_TRUE(waitUntil([&] { return level.load() > 0; }));

    const auto sent = [&](const char* media, const char* counter) {
        const auto out = entryOf(a.stats(), "outbound-rtp", media);
        return out.is_null() ? std::int64_t(-1) : out["values"].value(counter, std::int64_t(-1));
    };
    a.audio->setEnabled(false);
    a.video->setEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return level.load() == 0; })) << "level " << level.load();
    // Past the silence and what is in flight, the counters stand still.
    ASSERT_GE(sent("audio", "packetsSent"), 0);
    ASSERT_GE(sent("video", "framesSent"), 0);
    const std::int64_t heard = pcm.load();
    EXPECT_TRUE(testsupport::settledCount([&] { return sent("audio", "packetsSent"); }))
        << "audio sent while the microphone is off";
    EXPECT_TRUE(testsupport::settledCount([&] { return sent("video", "framesSent"); }))
        << "video sent while the camera is off";
    EXPECT_TRUE(testsupport::settledCount([&] { return pcm.load() + video->frames(); })) << "received while off";

    // On again: the frames the camera makes from now on reach the far end,
    // at most one or two short.
    const int before = video->frames();
    a.video->setEnabled(true);
    a.audio->setEnabled(true);
    const int sink = a.video->source()->addSink([&](const VideoFrame&) { ++made; });
    ASSERT_TRUE(testsupport::waitForCount([&] { return made.load(); }, 10));
    const int madeSoFar = made.load();
    EXPECT_TRUE(testsupport::waitForCount([&] { return video->frames() - before; }, madeSoFar - 2))
        << "made " << madeSoFar << ", received " << video->frames() - before;
    EXPECT_TRUE(waitUntil([&] { return level.load() > 0; }));
    EXPECT_GT(pcm.load(), heard);
    a.video->source()->removeSink(sink);
    remoteAudio->setLevelObserver(nullptr);
    remoteAudio->setPcmObserver(nullptr);
}

TEST(PeerConnection, PlayoutMixesReceivedAudioIntoTheCallback)
{
    std::atomic<int> loudBlocks{0};
    AudioDeviceModule::shared().setMode(AudioDeviceModule::Mode::Test);
    AudioDeviceModule::shared().setPlayoutCallback([&](const std::int16_t* s, std::size_t n, int rate, int channels) {
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(channels, 1);
        if (std::any_of(s, s + n, [](std::int16_t v) { return std::abs(v) > 1000; }))
            ++loudBlocks;
    });
    {
        PeerOptions audioOnly;
        audioOnly.sendVideo = false;
        Peer a(audioOnly);
        Peer b(audioOnly);
        ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, false)));
        EXPECT_TRUE(waitUntil([&] { return loudBlocks.load() > 5; }));
        // Each side plays the other's stream; the second may start after the first is heard.
        EXPECT_TRUE(waitUntil([] { return AudioDeviceModule::shared().playoutStreamCount() == 2; }))
            << AudioDeviceModule::shared().playoutStreamCount() << " streams played";
    }
    EXPECT_TRUE(waitUntil([] { return AudioDeviceModule::shared().playoutStreamCount() == 0; }));
    AudioDeviceModule::shared().setPlayoutCallback(nullptr);
}

TEST(PeerConnection, InjectedPcmIsWhatThePeerHears)
{
    AudioDeviceModule& adm = AudioDeviceModule::shared();
    PeerOptions audioOnly;
    audioOnly.sendVideo = false;
    Peer a(audioOnly);
    PeerOptions listener = audioOnly;
    listener.sendAudio = false;
    Peer b(listener);
    adm.setMode(AudioDeviceModule::Mode::Injected);
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, false)));

    // 10 ms blocks of a loud square wave at 16 kHz stereo; the stream starts
    // with the first block.
    std::vector<std::int16_t> block(160 * 2);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (i / 16) % 2 ? 12000 : -12000;
    std::atomic<int> last{-1};
    std::shared_ptr<AudioTrack> remote;
    const bool heard = waitUntil(
        [&] {
            adm.deliverRecordedData(block.data(), 160, 16000, 2);
            if (!remote) {
                remote = std::static_pointer_cast<AudioTrack>(b.remoteTrack(MediaType::Audio));
                if (remote)
                    remote->setLevelObserver([&](int level) { last = level; });
            }
            return last.load() > 30;
        },
        10s);
    EXPECT_TRUE(heard) << "level " << last.load();
    EXPECT_FALSE(adm.deliverRecordedData(block.data(), 0, 16000, 2));
    if (remote)
        remote->setLevelObserver(nullptr);
    adm.setMode(AudioDeviceModule::Mode::Test);
    EXPECT_FALSE(adm.deliverRecordedData(block.data(), 160, 16000, 2));
}

TEST(PeerConnection, CloseFromInsideAStateCallbackIsSafeAndIdempotent)
{
    Peer a;
    Peer b;
    std::weak_ptr<PeerConnection> weak = a.pc;
    std::atomic<int> after{0};
    std::atomic<bool> closedInside{false};
    a.recorder->iceHook = [&](IceConnectionState s) {
        if (closedInside) {
            ++after;
            return;
        }
        if (s == IceConnectionState::Connected) {
            if (auto pc = weak.lock()) {
                pc->close();
                pc->close();
                closedInside = true;
            }
        }
    };
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true)));
    ASSERT_TRUE(waitUntil([&] { return closedInside.load(); }));
    EXPECT_TRUE(a.pc->isClosed());
    EXPECT_EQ(a.pc->connectionState(), PeerConnectionState::Closed);
    EXPECT_FALSE(a.pc->createDataChannel("data-channel", {}));
    EXPECT_FALSE(a.pc->addTrack(a.audio, {"ARDAMS"}));
    a.pc->addIceCandidate({"candidate:1 1 UDP 1 127.0.0.1 9 typ host", "audio0", 0});

    // Dropping the last reference right after closing, and closing the peer
    // while media still flows, neither hangs nor reports anything more.
    a.pc.reset();
    b.pc->close();
    b.pc.reset();
    EXPECT_EQ(after.load(), 0);
}

TEST(PeerConnection, SendersSwapTracksOfTheirOwnKindOnly)
{
    Peer a;
    auto replacement = a.factory->audioTrack(a.factory->audioSource({}), "ARDAMSa0");
    EXPECT_TRUE(a.audioSender->setTrack(replacement));
    EXPECT_EQ(a.audioSender->track(), replacement);
    EXPECT_FALSE(a.audioSender->setTrack(a.video));
    EXPECT_EQ(a.pc->senders().size(), 2u);
    RtpParameters two;
    two.encodings.resize(2);
    EXPECT_FALSE(a.videoSender->setParameters(two));

    MediaConstraints off;
    off.mandatory["googEchoCancellation"] = "false";
    EXPECT_FALSE(a.factory->audioSource(off)->voiceProcessing());
    EXPECT_TRUE(a.factory->audioSource({})->voiceProcessing());
}

TEST(PeerConnection, SilentPeerIsReportedDisconnectedAndConnectedWhenHeardAgain)
{
    PeerOptions watching;
    watching.peerSilenceTimeoutMs = 1000;
    PeerOptions videoOnly;
    videoOnly.sendAudio = false;
    Peer a(watching);
    Peer b(videoOnly);
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true)));
    ASSERT_TRUE(waitConnected(a, b));
    ASSERT_TRUE(waitUntil([&] { return a.pc->connectionState() == PeerConnectionState::Connected; }));

    // No frames: the peer only sends its occasional reports.
    b.video->setEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return a.pc->connectionState() == PeerConnectionState::Disconnected; }));
    EXPECT_TRUE(a.recorder->sawIce(IceConnectionState::Disconnected));
    b.video->setEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return a.pc->connectionState() == PeerConnectionState::Connected; }));
    EXPECT_EQ(a.recorder->iceStates().back(), IceConnectionState::Connected);

    // Gone for good.
    b.pc->close();
    EXPECT_TRUE(waitUntil([&] {
        const auto states = a.recorder->connectionStates();
        return states.back() == PeerConnectionState::Disconnected && a.pc->connectionState() == states.back();
    }));
}

// A member with the camera off: the receive-only side gets no frames, only
// the sender's reports (a few seconds apart), and those keep it connected
// under the application's watch.
TEST(PeerConnection, ReceiveOnlyConnectionStaysConnectedWhileTheSenderHasVideoOff)
{
    PeerOptions watching;
    watching.sendAudio = false;
    watching.sendVideo = false;
    PeerOptions videoOnly;
    videoOnly.sendAudio = false;
    Peer a(watching);
    Peer b(videoOnly);
    const int watch = loopbackConfiguration().peerSilenceTimeoutMs;
    ASSERT_GE(watch, 10000);
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(false, true)));
    ASSERT_TRUE(waitConnected(a, b));
    ASSERT_TRUE(waitUntil([&] { return a.pc->connectionState() == PeerConnectionState::Connected; }));
    ASSERT_TRUE(waitUntil([&] { return a.remoteTrack(MediaType::Video) != nullptr; }));

    b.video->setEnabled(false);
    const auto frames = std::make_shared<FrameCounter>();
    std::static_pointer_cast<VideoTrack>(a.remoteTrack(MediaType::Video))->addRenderer(frames);
    // Longer than the watch: a connection fed by frames only would have gone.
    EXPECT_FALSE(waitExactly([&] { return a.pc->connectionState() != PeerConnectionState::Connected; },
                             std::chrono::milliseconds(watch + 2000)));
    EXPECT_FALSE(a.recorder->sawIce(IceConnectionState::Disconnected));
    // Frames already in flight may still arrive on a loaded machine; a running
    // sender would deliver hundreds over the watch.
    EXPECT_LT(frames->frames(), 60) << "the sender really stopped its frames";
}

// A peer that vanishes without a word: disconnected after the silence
// timeout, failed once the silence has lasted the failure timeout.
TEST(PeerConnection, VanishedPeerGoesDisconnectedThenFailed)
{
    testsupport::ManualClock clock;
    PeerOptions watching;
    watching.peerSilenceTimeoutMs = 10000;
    Peer a(watching);
    Peer b;
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true)));
    ASSERT_TRUE(waitConnected(a, b));
    ASSERT_TRUE(waitUntil([&] { return a.pc->connectionState() == PeerConnectionState::Connected; }));

    b.pc->close();
    std::this_thread::sleep_for(bound(300ms)); // what was in flight arrives
    clock.advance(rt::Millis(11000));
    ASSERT_TRUE(waitUntil([&] { return a.pc->connectionState() == PeerConnectionState::Disconnected; }, 5s));
    EXPECT_FALSE(a.recorder->sawIce(IceConnectionState::Failed));
    clock.advance(rt::Millis(20000));
    ASSERT_TRUE(waitUntil([&] { return a.pc->connectionState() == PeerConnectionState::Failed; }, 5s));
    EXPECT_EQ(a.pc->iceConnectionState(), IceConnectionState::Failed);
    EXPECT_TRUE(a.recorder->sawIce(IceConnectionState::Failed));
    // The observer hears of the state just after it is stored, on the signaling thread.
    EXPECT_TRUE(waitUntil([&] {
        const auto states = a.recorder->connectionStates();
        return !states.empty() && states.back() == PeerConnectionState::Failed;
    }, 5s));
}

// A publisher with camera and microphone off sends nothing, and a server that
// only receives owes it nothing back: that connection stays connected however
// long the silence lasts. Its sending again puts it back under the watch.
TEST(PeerConnection, SendOnlyConnectionWithNothingToSendIsNotJudgedBySilence)
{
    testsupport::ManualClock clock;
    PeerOptions publishing;
    publishing.sendAudio = false;
    publishing.peerSilenceTimeoutMs = 10000;
    PeerOptions server;
    server.sendAudio = false;
    server.sendVideo = false;
    Peer a(publishing);
    Peer b(server);
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(false, false)));
    ASSERT_TRUE(waitConnected(a, b));
    ASSERT_TRUE(waitUntil([&] { return a.pc->connectionState() == PeerConnectionState::Connected; }));

    a.video->setEnabled(false);
    std::this_thread::sleep_for(bound(300ms)); // what was in flight leaves
    for (int step = 0; step < 3; ++step) {
        clock.advance(rt::Millis(11000));
        // The watch looks about once a second.
        EXPECT_FALSE(waitExactly([&] { return a.pc->connectionState() != PeerConnectionState::Connected; },
                                 std::chrono::milliseconds(2500)))
            << "after " << (step + 1) * 11 << " s of silence";
    }
    EXPECT_FALSE(a.recorder->sawIce(IceConnectionState::Disconnected));

    // Sending to a peer that is gone: judged again.
    a.video->setEnabled(true);
    b.pc->close();
    // Small steps, so that frames leave between them and the sending is seen,
    // each about one look of the watch, which runs by the wall clock. Not
    // stretched on a slow machine: the transport's own checks give up on the
    // gone peer by the wall clock too, some 30 s on, without the
    // disconnection first. A watch that runs late may find the silence long
    // enough for both judgements at once: failed counts as judged too.
    const auto judged = [&] {
        const PeerConnectionState s = a.pc->connectionState();
        return s == PeerConnectionState::Disconnected || s == PeerConnectionState::Failed;
    };
    bool disconnected = false;
    for (int step = 0; step < 30 && !disconnected; ++step) {
        clock.advance(rt::Millis(2000));
        disconnected = waitExactly(judged, 1000ms);
    }
    EXPECT_TRUE(disconnected);
    EXPECT_TRUE(a.recorder->sawIce(IceConnectionState::Disconnected));
}

// Frames of the test pattern (made by another pipeline, with its own time
// stamps) leave as fast as they are made. Judged by frames, not by the wall
// clock, so a slow machine that makes fewer frames, or delivers them later,
// still passes: of the frames pushed into the sender over a window, at least
// 90 % are decoded. The window starts and ends with the source stopped and
// the receiver settled, so no frame in flight counts for or against it.
// Frames the send pipeline holds back fall out of its leaky queues and fail it.
namespace {

// A receive-only `b` connected to `a`, which sends 30 frames a second (and
// audio when `audio`); the counter of the frames `b` decodes.
std::shared_ptr<FrameCounter> receiveFrom(Peer& a, Peer& b, bool audio)
{
    if (!negotiate(a, b, receiveConstraints(audio, true)) || !waitConnected(a, b) ||
        !waitUntil([&] { return b.remoteTrack(MediaType::Video) != nullptr; }))
        return nullptr;
    auto counter = std::make_shared<FrameCounter>();
    std::static_pointer_cast<VideoTrack>(b.remoteTrack(MediaType::Video))->addRenderer(counter);
    return counter;
}

PeerOptions sending30(bool audio)
{
    PeerOptions o;
    o.sendAudio = audio;
    o.fps = 30;
    return o;
}

PeerOptions receiveOnly()
{
    PeerOptions o;
    o.sendAudio = false;
    o.sendVideo = false;
    return o;
}

} // namespace

TEST(PeerConnection, TestPatternArrivesAtFullRate)
{
    Peer a(sending30(false));
    Peer b(receiveOnly());
    const auto counter = receiveFrom(a, b, false);
    ASSERT_TRUE(counter);
    const auto decodedSoFar = [&] { return (long long)counter->frames(); };
    ASSERT_TRUE(testsupport::waitForCount(decodedSoFar, 1));

    // Frames held back fall short in every window; a machine busy with other
    // work may drop some in one, so the best of three windows is judged.
    const auto source = a.factory->videoSource();
    constexpr std::int64_t kWindow = 90;
    std::int64_t pushed = 0;
    long long decoded = 0;
    for (int window = 0; window < 3 && (window == 0 || double(decoded) < 0.9 * double(pushed)); ++window) {
        a.pattern->stop();
        const auto decodedBefore = testsupport::settledCount(decodedSoFar);
        ASSERT_TRUE(decodedBefore);
        const std::int64_t pushedBefore = source->framesPushed();
        ASSERT_TRUE(a.pattern->start());
        ASSERT_TRUE(
            testsupport::waitForCount([&] { return (long long)source->framesPushed(); }, pushedBefore + kWindow));
        a.pattern->stop();
        pushed = source->framesPushed() - pushedBefore;
        const auto decodedAfter = testsupport::settledCount(decodedSoFar);
        ASSERT_TRUE(decodedAfter);
        decoded = *decodedAfter - *decodedBefore;
        EXPECT_LE(decoded, pushed);
    }
    EXPECT_GE(double(decoded), 0.9 * double(pushed)) << decoded << " of " << pushed << " frames decoded";
}

namespace {

// Wake-ups (voluntary context switches) of this process's threads whose name
// starts with `prefix`, added up.
long long wakeUpsOfThreads(const std::string& prefix)
{
    long long total = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) != 0)
            continue;
        std::ifstream status(it->path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stoll(line.substr(line.find(':') + 1));
    }
    return total;
}

} // namespace

// Once connected, received packets are read by the one shared reading thread:
// the ICE sources' own threads sleep while frames keep arriving. A closed
// connection's sockets have left that thread when close() returns, before the
// ICE library may free them.
TEST(PeerConnection, ReceivedPacketsAreReadOnTheSharedThreadUntilClose)
{
    Peer a(sending30(true));
    Peer b(receiveOnly());
    const auto counter = receiveFrom(a, b, true);
    ASSERT_TRUE(counter);
    const auto decoded = [&] { return (long long)counter->frames(); };
    ASSERT_TRUE(testsupport::waitForCount(decoded, 10));

    const long long sourcesBefore = wakeUpsOfThreads("nicesrc");
    const long long readerBefore = wakeUpsOfThreads("ice.reader");
    const long long framesBefore = decoded();
    ASSERT_TRUE(testsupport::waitForCount(decoded, framesBefore + 60));
    // 60 frames and their audio are hundreds of packets (both peers' sources
    // counted: the sender's hears reports only).
    EXPECT_GE(wakeUpsOfThreads("ice.reader") - readerBefore, 60);
    EXPECT_LE(wakeUpsOfThreads("nicesrc") - sourcesBefore, 10);

    EXPECT_GT(rtc::gst_ice::SharedReading::socketsOnReadingThread(), 0u);
    b.pc->close();
    a.pc->close();
    EXPECT_EQ(rtc::gst_ice::SharedReading::socketsOnReadingThread(), 0u);
}

// Once the transport lets packets through, the reading thread hands them on
// itself: the transport's receive queues sleep while frames keep arriving,
// and no packet is lost where they were left out.
TEST(PeerConnection, ReceivedPacketsSkipTheTransportQueuesOnceConnected)
{
    Peer a(sending30(true));
    Peer b(receiveOnly());
    const auto counter = receiveFrom(a, b, true);
    ASSERT_TRUE(counter);
    const auto decoded = [&] { return (long long)counter->frames(); };
    ASSERT_TRUE(testsupport::waitForCount(decoded, 10));

    const long long queuesBefore = wakeUpsOfThreads("queue");
    const long long framesBefore = decoded();
    ASSERT_TRUE(testsupport::waitForCount(decoded, framesBefore + 60));
    // A packet or more per frame and audio's every 20 ms went by; a queue in
    // their way wakes for each.
    EXPECT_LE(wakeUpsOfThreads("queue") - queuesBefore, 10);
    const auto in = entryOf(b.stats(), "inbound-rtp", "video")["values"];
    EXPECT_GE(in.value("packetsReceived", 0), 60);
    EXPECT_EQ(in.value("packetsLost", std::int64_t(-1)), 0) << in.dump();
}

namespace {

bool isIpv6(const IceCandidate& c)
{
    // "candidate:<foundation> <component> <transport> <priority> <address> ..."
    std::istringstream line(c.sdp);
    std::string field;
    for (int i = 0; i < 5; ++i)
        line >> field;
    return field.find(':') != std::string::npos;
}

// The local candidates of `peer`'s selected pair, as its stats show them.
std::vector<std::string> localCandidateAddresses(const Peer& peer)
{
    std::vector<std::string> out;
    const auto report = peer.stats();
    for (const auto& [id, e] : report.items())
        if (e["type"] == "local-candidate")
            out.push_back(e["values"].value("address", std::string()));
    return out;
}

} // namespace

// Once ICE has settled, the shared thread watches only the socket of each
// transport's selected pair. A restart on other addresses of another family
// needs the other sockets again: the checks find a new pair there, media
// goes on both ways and the watch narrows to the new pair.
TEST(PeerConnection, ReadingWatchesTheSelectedSocketsOnlyAndAllAgainForARestart)
{
    if (!std::filesystem::exists("/proc/net/if_inet6"))
        GTEST_SKIP() << "no IPv6";
    PeerOptions options;
    options.defaultConfiguration = true;
    Peer a(options);
    Peer b(options);
    std::atomic<bool> v6{false};
    const CandidateRoute family = [&v6](const IceCandidate& c) {
        return isIpv6(c) == v6.load() ? c : IceCandidate{};
    };
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true), family));
    ASSERT_TRUE(waitConnected(a, b));
    const auto [atA, atB] = countVideo(a, b);
    ASSERT_TRUE(atA && atB);
    const auto frames = [&] { return std::pair{atA->frames(), atB->frames()}; };
    const auto moreFrames = [&](std::pair<int, int> from) {
        return waitUntil([&] { return atA->frames() >= from.first + 20 && atB->frames() >= from.second + 20; });
    };
    // Every interface and loopback: several sockets per transport, one
    // selected in each.
    const auto watched = [] { return (long long)rtc::gst_ice::SharedReading::socketsOnReadingThread(); };
    ASSERT_TRUE(waitUntil([&] { return watched() == 2; })) << watched() << " sockets watched";
    EXPECT_TRUE(moreFrames(frames()));
    const auto video = [&] { return entryOf(b.stats(), "inbound-rtp", "video")["values"]; };
    EXPECT_EQ(video().value("packetsLost", std::int64_t(-1)), 0) << video().dump();

    v6 = true;
    auto restart = receiveConstraints(true, true);
    restart.mandatory["IceRestart"] = "true";
    ASSERT_TRUE(negotiate(a, b, restart, family));
    EXPECT_TRUE(moreFrames(frames()));
    EXPECT_TRUE(waitUntil([&] {
        const auto addresses = localCandidateAddresses(b);
        return !addresses.empty() && addresses.front().find(':') != std::string::npos;
    })) << "no pair on IPv6";
    EXPECT_TRUE(waitUntil([&] { return watched() == 2; })) << watched() << " sockets watched";
    // What webrtcbin held while the new pairs were checked went as stale
    // once they connected; nothing is lost on the narrowed watch.
    const auto lostOnceNarrowed = video().value("packetsLost", std::int64_t(-1));
    EXPECT_TRUE(moreFrames(frames()));
    EXPECT_EQ(video().value("packetsLost", std::int64_t(-1)), lostOnceNarrowed) << video().dump();
}

namespace {

int procEntryCount(const char* dir)
{
    std::error_code ec;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

void connectAndClose(const PeerOptions& options)
{
    Peer a(options);
    Peer b(options);
    ASSERT_TRUE(a.pc && b.pc);
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(options.sendAudio, options.sendVideo)));
    ASSERT_TRUE(waitConnected(a, b));
    if (options.sendVideo) {
        ASSERT_TRUE(waitUntil([&] { return b.remoteTrack(MediaType::Video) != nullptr; }));
    }
    a.pc->close();
    b.pc->close();
}

} // namespace

// A closed connection gives back its transport: sockets, descriptors and the
// threads of its agent. The first pair also starts the engine's own queues and
// pools, which stay; the level after it is the baseline for the next pairs.
TEST(PeerConnection, ClosedConnectionsGiveBackTheirSocketsAndThreads)
{
    const auto fds = [] { return procEntryCount("/proc/self/fd"); };
    const auto threads = [] { return procEntryCount("/proc/self/task"); };
    // Each leaked pair kept over 40 descriptors; threads of idle pools come and go.
    constexpr int kFdSlack = 6;
    constexpr int kThreadSlack = 8;
    PeerOptions options;
    options.defaultConfiguration = true;

    const int fdsBefore = fds();
    connectAndClose(options);
    ASSERT_FALSE(HasFatalFailure());
    // Pipelines go down on the engine's teardown queue, at the machine's pace:
    // what is left over the slack shrinks to nothing.
    const auto leftOver = [&](int fdBase, int threadBase) {
        return -(long long)(std::max(0, fds() - fdBase - kFdSlack) + std::max(0, threads() - threadBase - kThreadSlack));
    };
    ASSERT_TRUE(testsupport::waitForCount([&] { return leftOver(fdsBefore, threads()); }, 0))
        << "descriptors " << fdsBefore << " -> " << fds() << " after the first closed pair";
    const int fdsBase = fds();
    const int threadsBase = threads();

    constexpr int kPairs = 3;
    for (int i = 0; i < kPairs; ++i) {
        connectAndClose(options);
        ASSERT_FALSE(HasFatalFailure());
    }
    const bool back = testsupport::waitForCount([&] { return leftOver(fdsBase, threadsBase); }, 0);
    EXPECT_TRUE(back) << "descriptors " << fdsBase << " -> " << fds() << ", threads " << threadsBase << " -> "
                      << threads() << " after " << kPairs << " more closed pairs";
}

namespace {

std::string firstValue(const std::string& sdp, const std::string& key)
{
    const auto at = sdp.find("a=" + key + ":");
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size() + 3;
    return sdp.substr(start, sdp.find_first_of("\r\n", start) - start);
}

} // namespace

// Either side restarts ICE with the offer option: both sides come out with
// new credentials, keep them on a later plain renegotiation, and video keeps
// arriving both ways.
TEST(PeerConnection, IceRestartOfferedByEitherSideRenewsBothCredentialsAndMediaGoesOn)
{
    for (const bool answererRestarts : {false, true}) {
        SCOPED_TRACE(answererRestarts ? "the answerer restarts" : "the offerer restarts");
        Peer a;
        Peer b;
        ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true)));
        ASSERT_TRUE(waitConnected(a, b));
        const auto [atA, atB] = countVideo(a, b);
        ASSERT_TRUE(atA && atB);
        const auto ufrags = [&] {
            return std::pair{firstValue(a.pc->localDescription()->sdp(), "ice-ufrag"),
                             firstValue(b.pc->localDescription()->sdp(), "ice-ufrag")};
        };
        const auto before = ufrags();

        auto restart = receiveConstraints(true, true);
        restart.mandatory["IceRestart"] = "true";
        Peer& offerer = answererRestarts ? b : a;
        Peer& answerer = answererRestarts ? a : b;
        ASSERT_TRUE(negotiate(offerer, answerer, restart));
        const auto after = ufrags();
        EXPECT_NE(after.first, before.first);
        EXPECT_NE(after.second, before.second);
        EXPECT_FALSE(after.first.empty());
        EXPECT_NE(firstValue(a.pc->localDescription()->sdp(), "ice-pwd"),
                  firstValue(a.pc->remoteDescription()->sdp(), "ice-pwd"));

        const int framesA = atA->frames();
        const int framesB = atB->frames();
        EXPECT_TRUE(waitUntil([&] { return atA->frames() >= framesA + 10 && atB->frames() >= framesB + 10; }))
            << atA->frames() - framesA << " at a, " << atB->frames() - framesB << " at b";

        ASSERT_TRUE(negotiate(offerer, answerer, receiveConstraints(true, true)));
        EXPECT_EQ(ufrags(), after);
    }
}

// The path the call used breaks and the peer restarts ICE. Its candidates
// reach us before its offer, with it in one burst (as a server relaying a
// batch hands them over), while we apply it (from another thread) or after
// it; they name the new credentials, as browsers' do. The peer judges our
// checks as browsers do, by the credentials of our answer, and cannot reach
// our candidates (we sit behind a NAT, say): only our checks, with the
// peer's candidates, can find the new path. None is lost to the restart and
// none is made before our answer is set: the transport never fails and
// video flows both ways within a second of the answer.
TEST(PeerConnection, ARemoteRestartRecoversMediaWithinASecondOfTheAnswerWhateverTheOrderOfItsCandidates)
{
    // Every interface, as the application gathers: several candidates a side.
    PeerOptions everywhere;
    everywhere.defaultConfiguration = true;
    Peer a(everywhere);
    Peer b(everywhere);
    // The first path: a's candidates through a relay, b's out of a's reach.
    std::vector<std::unique_ptr<CheckingRelay>> paths;
    paths.push_back(std::make_unique<CheckingRelay>(false));
    const auto fromA = [&](const IceCandidate& c) {
        const auto mine = a.recorder->candidates();
        return std::any_of(mine.begin(), mine.end(), [&](const IceCandidate& m) { return m.sdp == c.sdp; });
    };
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true),
                          [&](const IceCandidate& c) { return fromA(c) ? paths.back()->route(c) : unreachable(c); }));
    ASSERT_TRUE(waitConnected(a, b));
    const auto [atA, atB] = countVideo(a, b);
    ASSERT_TRUE(atA && atB);

    auto restart = receiveConstraints(true, true);
    restart.mandatory["IceRestart"] = "true";
    const auto setStep = [](const std::function<void(PeerConnection::ErrorCallback)>& start) {
        auto done = std::make_shared<std::promise<std::string>>();
        auto f = done->get_future();
        start([done](std::string e) { done->set_value(std::move(e)); });
        return f.wait_for(bound(kNegotiationBound)) == std::future_status::ready && f.get().empty();
    };
    const auto sdpStep = [](const std::function<void(PeerConnection::SdpCallback)>& start) {
        auto done = std::make_shared<std::promise<std::optional<SessionDescription>>>();
        auto f = done->get_future();
        start([done](std::optional<SessionDescription> d, std::string) { done->set_value(std::move(d)); });
        return f.wait_for(bound(kNegotiationBound)) == std::future_status::ready ? f.get() : std::nullopt;
    };
    const auto failures = [&] {
        const auto states = b.recorder->iceStates();
        return std::count(states.begin(), states.end(), IceConnectionState::Failed);
    };

    enum class When { beforeTheOffer, inOneBurst, whileItIsApplied, afterIt };
    const std::pair<When, const char*> whens[] = {{When::beforeTheOffer, "before the offer"},
                                                  {When::inOneBurst, "with the offer in one burst"},
                                                  {When::whileItIsApplied, "while it is applied"},
                                                  {When::afterIt, "after it"}};
    for (const auto& [when, name] : whens) {
        SCOPED_TRACE(name);
        paths.back()->cut();
        paths.push_back(std::make_unique<CheckingRelay>(true));
        CheckingRelay& path = *paths.back();
        std::mutex mutex;
        std::vector<IceCandidate> sentByA;
        a.recorder->forwardCandidate = [&](const IceCandidate& c) {
            std::lock_guard lock(mutex);
            sentByA.push_back(c);
        };
        auto toA =
            std::make_shared<CandidateLane>([pc = a.pc](const IceCandidate& c) { pc->addIceCandidate(unreachable(c)); });
        b.recorder->forwardCandidate = [toA](const IceCandidate& c) { toA->send(c); };
        const auto failedBefore = failures();

        const auto offer = sdpStep([&](auto cb) { a.pc->offer(restart, cb); });
        ASSERT_TRUE(offer);
        ASSERT_TRUE(setStep([&](auto cb) { a.pc->setLocalDescription(*offer, cb); }));
        // a sends its candidates again with the new credentials.
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(mutex);
            return !sentByA.empty();
        }));
        std::this_thread::sleep_for(200ms);
        std::vector<IceCandidate> candidates;
        {
            std::lock_guard lock(mutex);
            for (const auto& c : sentByA)
                candidates.push_back(path.route(c));
        }
        const std::string offerUfrag = firstValue(offer->sdp(), "ice-ufrag");
        for (auto& c : candidates)
            c.sdp += " ufrag " + offerUfrag;
        const auto deliver = [&] {
            for (const auto& c : candidates)
                b.pc->addIceCandidate(c);
        };

        if (when == When::beforeTheOffer)
            deliver();
        std::atomic<bool> go{false};
        std::thread courier([&] {
            while (!go.load())
                std::this_thread::yield();
            if (when == When::whileItIsApplied)
                deliver();
        });
        auto applied = std::make_shared<std::promise<std::string>>();
        auto appliedFuture = applied->get_future();
        go = true;
        b.pc->setRemoteDescription(*offer, [applied](std::string e) { applied->set_value(std::move(e)); });
        if (when == When::inOneBurst)
            deliver();
        courier.join();
        ASSERT_EQ(appliedFuture.wait_for(bound(kNegotiationBound)), std::future_status::ready);
        ASSERT_EQ(appliedFuture.get(), "");
        if (when == When::afterIt)
            deliver();
        // Our answer comes a moment later, as on a busy machine: long enough
        // for checks the agent would make before it.
        waitExactly([] { return false; }, 500ms);

        const auto answer = sdpStep([&](auto cb) { b.pc->answer(restart, cb); });
        ASSERT_TRUE(answer);
        path.expectUsername(offerUfrag + ":" + firstValue(answer->sdp(), "ice-ufrag"));
        ASSERT_TRUE(setStep([&](auto cb) { b.pc->setLocalDescription(*answer, cb); }));
        ASSERT_TRUE(setStep([&](auto cb) { a.pc->setRemoteDescription(*answer, cb); }));
        toA->open();

        const int framesA = atA->frames();
        const int framesB = atB->frames();
        EXPECT_TRUE(waitUntil([&] { return atA->frames() >= framesA + 5 && atB->frames() >= framesB + 5; }, 1s))
            << atA->frames() - framesA << " at a, " << atB->frames() - framesB << " at b; "
            << path.refusedChecks() << " checks refused";
        // The new checks succeed: the transport never fails, now or later.
        EXPECT_FALSE(waitExactly([&] { return failures() > failedBefore; }, 3s));
        EXPECT_TRUE(b.pc->iceConnectionState() == IceConnectionState::Connected ||
                    b.pc->iceConnectionState() == IceConnectionState::Completed);
    }
}
