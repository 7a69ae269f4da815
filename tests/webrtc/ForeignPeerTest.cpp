// The engine against descriptions shaped as browser-style peers and media
// servers write them, and against itself with their payload numbering.

#include "LoopbackPeers.h"

#include "webrtc/RtpReceiver.h"
#include "webrtc/SdpText.h"

#include <gtest/gtest.h>

#include <regex>

using namespace rtc;
using namespace webrtctest;

namespace {

// The BUNDLE group names the mids that kAudio (0), videoSection (1) and kApplication (2) declare,
// so an offer built on this head needs all three sections. Each piece ends with CRLF so that plain
// concatenation gives a well-formed description.
const char* const kOfferHead = "v=0\r\n"
                               "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
                               "s=-\r\n"
                               "t=0 0\r\n"
                               "a=group:BUNDLE 0 1 2\r\n"
                               "a=extmap-allow-mixed\r\n"
                               "a=msid-semantic: WMS stream\r\n";

// Each payload number on the m-line has its rtpmap below. The ICE credentials and the fingerprint
// repeat in the other two sections because bundled media share one transport. There is no
// candidate and nobody behind the offer, so tests built on it can read the answer but never
// connect.
const char* const kAudio = "m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8 13 110 126\r\n"
                           "c=IN IP4 0.0.0.0\r\n"
                           "a=rtcp:9 IN IP4 0.0.0.0\r\n"
                           "a=ice-ufrag:Gw5e\r\n"
                           "a=ice-pwd:Yq3HnXd3Gzyn0Z9eWUqkN6Ft\r\n"
                           "a=ice-options:trickle\r\n"
                           "a=fingerprint:sha-256 "
                           "5B:8C:0A:A3:5E:D1:8F:24:73:0F:45:1E:11:7C:65:1A:91:0D:8E:36:C4:9D:5F:44:0A:7B:31:2E:6C:22:90:EE\r\n"
                           "a=setup:actpass\r\n"
                           "a=mid:0\r\n"
                           "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
                           "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
                           "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
                           "a=sendrecv\r\n"
                           "a=msid:stream audio-track\r\n"
                           "a=rtcp-mux\r\n"
                           "a=rtpmap:111 opus/48000/2\r\n"
                           "a=rtcp-fb:111 transport-cc\r\n"
                           "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
                           "a=rtpmap:63 red/48000/2\r\n"
                           "a=fmtp:63 111/111\r\n"
                           "a=rtpmap:9 G722/8000\r\n"
                           "a=rtpmap:0 PCMU/8000\r\n"
                           "a=rtpmap:8 PCMA/8000\r\n"
                           "a=rtpmap:13 CN/8000\r\n"
                           "a=rtpmap:110 telephone-event/48000\r\n"
                           "a=rtpmap:126 telephone-event/8000\r\n"
                           "a=ssrc:1001 cname:peercname\r\n"
                           "a=ssrc:1001 msid:stream audio-track\r\n";

// `formats` goes on the m-line and `maps` supplies the matching attribute lines; nothing here
// checks that they agree. With `bundleOnly` the port is 0 and a=bundle-only is added: without that
// attribute a zero port would mean a rejected section.
std::string videoSection(const std::string& formats, const std::string& maps, bool bundleOnly)
{
    return std::string("m=video ") + (bundleOnly ? "0" : "9") + " UDP/TLS/RTP/SAVPF " + formats +
           "\r\n"
           "c=IN IP4 0.0.0.0\r\n"
           "a=rtcp:9 IN IP4 0.0.0.0\r\n"
           "a=ice-ufrag:Gw5e\r\n"
           "a=ice-pwd:Yq3HnXd3Gzyn0Z9eWUqkN6Ft\r\n"
           "a=ice-options:trickle\r\n"
           "a=fingerprint:sha-256 "
           "5B:8C:0A:A3:5E:D1:8F:24:73:0F:45:1E:11:7C:65:1A:91:0D:8E:36:C4:9D:5F:44:0A:7B:31:2E:6C:22:90:EE\r\n"
           "a=setup:actpass\r\n"
           "a=mid:1\r\n" +
           (bundleOnly ? "a=bundle-only\r\n" : "") +
           "a=extmap:14 urn:ietf:params:rtp-hdrext:toffset\r\n"
           "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
           "a=extmap:13 urn:3gpp:video-orientation\r\n"
           "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
           "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
           "a=sendrecv\r\n"
           "a=msid:stream video-track\r\n"
           "a=rtcp-mux\r\n"
           "a=rtcp-rsize\r\n" +
           maps +
           "a=ssrc-group:FID 2001 2002\r\n"
           "a=ssrc:2001 cname:peercname\r\n"
           "a=ssrc:2001 msid:stream video-track\r\n"
           "a=ssrc:2002 cname:peercname\r\n"
           "a=ssrc:2002 msid:stream video-track\r\n";
}

const char* const kVp8Maps = "a=rtpmap:96 VP8/90000\r\n"
                             "a=rtcp-fb:96 goog-remb\r\n"
                             "a=rtcp-fb:96 transport-cc\r\n"
                             "a=rtcp-fb:96 ccm fir\r\n"
                             "a=rtcp-fb:96 nack\r\n"
                             "a=rtcp-fb:96 nack pli\r\n"
                             "a=rtpmap:97 rtx/90000\r\n"
                             "a=fmtp:97 apt=96\r\n";

// Four H.264 variants that differ in their fmtp alone: 102 and 104 share profile 42001f but have
// packetization modes 1 and 0, while 106 and 108 have mode 1 with other profiles. An answer has to
// match the whole combination, not just the encoding name, to land on 102.
const char* const kH264Maps = "a=rtpmap:102 H264/90000\r\n"
                              "a=rtcp-fb:102 goog-remb\r\n"
                              "a=rtcp-fb:102 transport-cc\r\n"
                              "a=rtcp-fb:102 ccm fir\r\n"
                              "a=rtcp-fb:102 nack\r\n"
                              "a=rtcp-fb:102 nack pli\r\n"
                              "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\r\n"
                              "a=rtpmap:103 rtx/90000\r\n"
                              "a=fmtp:103 apt=102\r\n"
                              "a=rtpmap:104 H264/90000\r\n"
                              "a=fmtp:104 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42001f\r\n"
                              "a=rtpmap:106 H264/90000\r\n"
                              "a=rtcp-fb:106 nack pli\r\n"
                              "a=fmtp:106 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
                              "a=rtpmap:108 H264/90000\r\n"
                              "a=fmtp:108 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=4d001f\r\n";

// Redundancy formats rather than codecs: they share the m-line with the real ones and must not
// come first in the answer.
const char* const kRedMaps = "a=rtpmap:116 red/90000\r\n"
                             "a=rtpmap:117 ulpfec/90000\r\n";

const char* const kApplication = "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
                                 "c=IN IP4 0.0.0.0\r\n"
                                 "a=ice-ufrag:Gw5e\r\n"
                                 "a=ice-pwd:Yq3HnXd3Gzyn0Z9eWUqkN6Ft\r\n"
                                 "a=ice-options:trickle\r\n"
                                 "a=fingerprint:sha-256 "
                                 "5B:8C:0A:A3:5E:D1:8F:24:73:0F:45:1E:11:7C:65:1A:91:0D:8E:36:C4:9D:5F:44:0A:7B:31:2E:6C:22:90:EE\r\n"
                                 "a=setup:actpass\r\n"
                                 "a=mid:2\r\n"
                                 "a=sctp-port:5000\r\n"
                                 "a=max-message-size:262144\r\n";

// One case of ForeignOfferTest: a complete offer and what the first video codec of the answer must
// be. `name` also becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct ForeignOffer {
    const char* name;
    std::string sdp;
    std::string expectEncoding; // what the answer must send
    // The number the offer itself gives to expectEncoding; an answerer may not substitute its own.
    int expectPayload;
    std::string expectProfile; // empty for VP8
};

// GoogleTest finds this through the namespace of ForeignOffer. Without it a failure would print
// the object's raw bytes instead of the case's name.
void PrintTo(const ForeignOffer& offer, std::ostream* os)
{
    *os << offer.name;
}

// Two cases list VP8 (96) ahead of H.264 (102) and still expect H.264: the default Peer's own
// preference decides, not the order of the offer. Vp8Only shows the fallback when H.264 is not on
// offer.
std::vector<ForeignOffer> foreignOffers()
{
    // Held as a std::string because `+` cannot join two character pointers; starting from it makes
    // the whole chain below string concatenation.
    const std::string head = kOfferHead;
    return {
        {"Vp8FirstH264At102", head + kAudio + videoSection("96 97 102 103 104 106 108 116 117", std::string(kVp8Maps) + kH264Maps + kRedMaps, false) + kApplication,
         "H264", 102, "42001f"},
        {"H264AloneAt102", head + kAudio + videoSection("102 103 104 106 108", kH264Maps, false) + kApplication, "H264",
         102, "42001f"},
        {"Vp8Only", head + kAudio + videoSection("96 97", kVp8Maps, false) + kApplication, "VP8", 96, ""},
        {"BundleOnlyVideo", head + kAudio + videoSection("96 97 102 103 104 106 108", std::string(kVp8Maps) + kH264Maps, true) + kApplication,
         "H264", 102, "42001f"},
    };
}

// Gives the first section of that kind, from its m-line through its last CRLF, or an empty string
// when there is none.
std::string sectionOf(const std::string& sdp, const std::string& kind)
{
    const auto start = sdp.find("m=" + kind);
    if (start == std::string::npos)
        return {};
    // The search pattern begins with CRLF, so it skips the section's own m-line. `end` is the
    // position of that CRLF and the 2 keeps it: in "m=video 9\r\na=mid:1\r\nm=audio" start is 0,
    // end is 18 and 20 characters are taken. The last section has no end and is passed as npos,
    // since npos - 0 + 2 would wrap round to 1.
    const auto end = sdp.find("\r\nm=", start);
    return sdp.substr(start, end == std::string::npos ? std::string::npos : end - start + 2);
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Plays the answerer's whole part in the required order: remote offer, answer, local description.
// A step that fails or exceeds its time gives nullopt. On success the answer is already applied,
// so the caller may inspect the transceivers as negotiated.
std::optional<SessionDescription> answerOffer(Peer& peer, const std::string& offer)
{
    // The callback shares ownership of the promise, so one that arrives after the wait has timed
    // out still writes to a live object rather than to a stack frame that is gone.
    auto set = std::make_shared<std::promise<std::string>>();
    auto setDone = set->get_future();
    peer.pc->setRemoteDescription(SessionDescription(SdpType::Offer, offer),
                                  [set](std::string e) { set->set_value(std::move(e)); });
    // The order of the two tests matters: get() would block without limit if the result were not
    // ready. An empty string means success.
    if (setDone.wait_for(bound(10s)) != std::future_status::ready || !setDone.get().empty())
        return std::nullopt;
    auto made = std::make_shared<std::promise<std::optional<SessionDescription>>>();
    auto madeDone = made->get_future();
    peer.pc->answer(receiveConstraints(true, true),
                    [made](std::optional<SessionDescription> d, std::string) { made->set_value(std::move(d)); });
    if (madeDone.wait_for(bound(10s)) != std::future_status::ready)
        return std::nullopt;
    // A future gives its value once, so the result is kept for both the check and the return.
    auto answer = madeDone.get();
    if (!answer)
        return std::nullopt;
    auto local = std::make_shared<std::promise<std::string>>();
    auto localDone = local->get_future();
    peer.pc->setLocalDescription(*answer, [local](std::string e) { local->set_value(std::move(e)); });
    if (localDone.wait_for(bound(10s)) != std::future_status::ready || !localDone.get().empty())
        return std::nullopt;
    return answer;
}

// Renumbers the engine's offer as browser-style peers number their codecs:
// VP8 at 96, H.264 at 102.
std::string browserNumbering(const std::string& sdp)
{
    // Relies on the offer numbering its first codec 96 and its second 97. With H.264 preferred,
    // "m=video 9 UDP/TLS/RTP/SAVPF 96 97" becomes "... 102 96": the order stays, the numbers
    // change.
    std::string out = std::regex_replace(sdp, std::regex("(m=video [^\r\n]*) 96 97"), "$1 102 96");
    for (const char* attr : {"rtpmap", "fmtp", "rtcp-fb"}) {
        // 96 has to be moved away before 97 takes its place, or both codecs would end up at 102.
        // The interim mark is spelled with the letter O, so it is no payload number, and the third
        // replacement must spell it the same way. The H.264 line goes from "a=rtpmap:96 " through
        // "a=rtpmap:1O2 " to "a=rtpmap:102 ".
        out = std::regex_replace(out, std::regex(std::string("a=") + attr + ":96 "), std::string("a=") + attr + ":1O2 ");
        out = std::regex_replace(out, std::regex(std::string("a=") + attr + ":97 "), std::string("a=") + attr + ":96 ");
        out = std::regex_replace(out, std::regex(std::string("a=") + attr + ":1O2 "), std::string("a=") + attr + ":102 ");
    }
    return out;
}

} // namespace

class ForeignOfferTest : public ::testing::TestWithParam<ForeignOffer> {
};

// Judges the answer's text and the transceivers behind it; no media flows, as the offer comes from
// a constant and not from a running peer.
TEST_P(ForeignOfferTest, AnswerSendsAndReceivesWithTheOffersNumbering)
{
    const ForeignOffer& offer = GetParam();
    Peer peer;
    ASSERT_TRUE(peer.pc);
    const auto answer = answerOffer(peer, offer.sdp);
    ASSERT_TRUE(answer) << offer.name;
    const std::string video = sectionOf(answer->sdp(), "video");
    const std::string audio = sectionOf(answer->sdp(), "audio");
    ASSERT_FALSE(video.empty()) << answer->sdp();

    EXPECT_TRUE(has(video, "a=sendrecv")) << video;
    EXPECT_TRUE(has(audio, "a=sendrecv")) << audio;
    EXPECT_TRUE(has(video, "a=ssrc:")) << video;
    EXPECT_TRUE(has(audio, "a=ssrc:")) << audio;
    // The index is dereferenced unchecked, which the assertion above on a non-empty video section
    // allows. The first codec listed is the preferred one, hence the one compared.
    const auto codecs = SdpText::codecs(answer->sdp(), *SdpText::nthMline(answer->sdp(), "video", 0));
    ASSERT_FALSE(codecs.empty()) << video;
    EXPECT_EQ(codecs.front().encoding, offer.expectEncoding) << video;
    EXPECT_EQ(codecs.front().payloadType, offer.expectPayload) << video;
    if (!offer.expectProfile.empty()) {
        EXPECT_EQ(codecs.front().parameter("profile-level-id"), offer.expectProfile) << video;
        // The profile alone cannot tell payload 102 from 104, which differ in this mode.
        EXPECT_EQ(codecs.front().parameter("packetization-mode"), "1") << video;
    }
    // The video transceiver that sends is the one bound to the offer's video.
    int paired = 0;
    for (const auto& t : peer.pc->transceivers()) {
        // A negative index marks a transceiver not tied to any section; such a one is passed over
        // here, and the count below still demands exactly one that is tied.
        if (t->mediaType() == MediaType::Video && t->mlineIndex() >= 0) {
            ++paired;
            EXPECT_EQ(t->sender()->track(), peer.video);
        }
    }
    EXPECT_EQ(paired, 1);
}

// The generator replaces the running index with the case's name, giving for example
// Shapes/ForeignOfferTest.AnswerSendsAndReceivesWithTheOffersNumbering/Vp8Only.
INSTANTIATE_TEST_SUITE_P(Shapes, ForeignOfferTest, ::testing::ValuesIn(foreignOffers()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ForeignPeer, OfferCarriesBothCodecsPreferredFirstWithAProfile)
{
    for (VideoCodec preferred : {VideoCodec::H264, VideoCodec::VP8}) {
        PeerOptions options;
        options.codec = preferred;
        Peer peer(options);
        auto made = std::make_shared<std::promise<std::optional<SessionDescription>>>();
        auto done = made->get_future();
        peer.pc->offer(receiveConstraints(true, true),
                       [made](std::optional<SessionDescription> d, std::string) { made->set_value(std::move(d)); });
        ASSERT_EQ(done.wait_for(bound(10s)), std::future_status::ready);
        const auto offer = done.get();
        ASSERT_TRUE(offer);
        const auto codecs = SdpText::codecs(offer->sdp(), *SdpText::nthMline(offer->sdp(), "video", 0));
        // Fatal, because the next lines index the first two entries.
        ASSERT_GE(codecs.size(), 2u) << offer->sdp();
        EXPECT_EQ(codecs[0].encoding, preferred == VideoCodec::H264 ? "H264" : "VP8");
        EXPECT_EQ(codecs[1].encoding, preferred == VideoCodec::H264 ? "VP8" : "H264");
        for (const auto& c : codecs) {
            if (c.encoding == "H264") {
                // Profile 42 with constraint bits e0 is constrained baseline, and 1f is 31, that
                // is level 3.1.
                EXPECT_EQ(c.parameter("profile-level-id"), "42e01f");
                EXPECT_EQ(c.parameter("packetization-mode"), "1");
            }
        }
        EXPECT_TRUE(has(offer->sdp(), "msid:ARDAMS ARDAMSv0")) << offer->sdp();
    }
}

// Each side with its own codec setting, numbered as browser-style peers do:
// video arrives both ways.
TEST(ForeignPeer, FramesFlowBothWaysWithBrowserNumberingAndMixedSettings)
{
    PeerOptions vp8;
    vp8.codec = VideoCodec::VP8;
    Peer a;
    Peer b(vp8);
    // The last argument rewrites the offer's text: `a` prefers H.264, so b is offered H.264 at 102
    // and VP8 at 96.
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true), {}, browserNumbering));
    ASSERT_TRUE(waitConnected(a, b));
    const auto [atA, atB] = countVideo(a, b);
    ASSERT_TRUE(atA && atB);
    EXPECT_TRUE(waitUntil([&] { return atA->frames() >= 10 && atB->frames() >= 10; }))
        << atA->frames() << " " << atB->frames();
    const std::string answer = b.pc->localDescription()->sdp();
    const auto codecs = SdpText::codecs(answer, *SdpText::nthMline(answer, "video", 0));
    ASSERT_FALSE(codecs.empty());
    // b prefers VP8, which the offer numbered 96.
    EXPECT_EQ(codecs.front().encoding, "VP8");
    EXPECT_EQ(codecs.front().payloadType, 96);
}

namespace {

// The answer's video as a peer writes it that accepts only our second codec
// (VP8 at 97) and still sends the first one we offered (H.264 at 96).
std::string answerListingOnlyVp8(const std::string& sdp)
{
    // Expects 96 to be the last number on the answer's video line: "... SAVPF 96" becomes "...
    // SAVPF 97". If the answer has another shape the replacement does nothing, which is why the
    // test checks the edited text before relying on it.
    std::string out = std::regex_replace(sdp, std::regex("(m=video [^\r\n]*) 96\r\n"), "$1 97\r\n");
    out = std::regex_replace(out, std::regex("a=rtpmap:96 H264/90000\r\n"), "a=rtpmap:97 VP8/90000\r\n");
    // These parameters describe H.264 and have no meaning for VP8, so the line goes instead of
    // being renumbered.
    out = std::regex_replace(out, std::regex("a=fmtp:96 [^\r\n]*\r\n"), "");
    return std::regex_replace(out, std::regex("a=rtcp-fb:96 "), "a=rtcp-fb:97 ");
}

// A failed ASSERT leaves this function but not the test that called it, so callers keep it as
// their last step.
void countBothWays(Peer& a, Peer& b)
{
    ASSERT_TRUE(waitConnected(a, b));
    const auto [atA, atB] = countVideo(a, b);
    ASSERT_TRUE(atA && atB);
    EXPECT_TRUE(waitUntil([&] { return atA->frames() >= 10 && atB->frames() >= 10; }))
        << atA->frames() << " at the offerer, " << atB->frames() << " at the answerer";
}

} // namespace

TEST(ForeignPeer, OffererDecodesAnOfferedCodecTheAnswerLeftOut)
{
    Peer a;
    Peer b;
    std::string edited;
    // The edited text is what `a` is given as the answer, while b keeps its own. From then on `a`
    // has been told VP8 at 97 but receives H.264 at 96, which it must still decode because it
    // offered it.
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true), {}, {}, [&](const std::string& answer) {
        edited = answerListingOnlyVp8(answer);
        return edited;
    }));
    const auto codecs = SdpText::codecs(edited, *SdpText::nthMline(edited, "video", 0));
    // These checks guard the set-up: had the edit missed, or b not been sending at 96, the frames
    // counted at the end would prove nothing.
    ASSERT_EQ(codecs.size(), 1u) << edited;
    ASSERT_EQ(codecs.front().encoding, "VP8");
    // b still sends H.264 at 96, as its own answer says.
    const std::string sent = b.pc->localDescription()->sdp();
    ASSERT_EQ(SdpText::codecs(sent, *SdpText::nthMline(sent, "video", 0)).front().payloadType, 96);
    countBothWays(a, b);
}

// A track added between the remote offer and the answer goes out on the
// offer's transceiver, which the answer makes sendrecv.
TEST(ForeignPeer, TrackAddedBeforeTheAnswerUsesTheOffersTransceiver)
{
    Peer a;
    PeerOptions audioOnly;
    audioOnly.sendVideo = false;
    Peer b(audioOnly);
    // The last argument runs once b has the remote offer and before it answers. b starts without
    // video, so the offer's video transceiver has no track of b's until addTrack finds it.
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(true, true), {}, {}, {}, [&] {
        b.video = b.factory->videoTrack(b.factory->videoSource(), "late");
        b.videoSender = b.pc->addTrack(b.video, {"ARDAMS"});
        // Stored in the peer because the source must outlive this callback: a local one would be
        // destroyed on return and `a` would receive no frames to count.
        b.pattern = std::make_unique<TestPatternSource>(b.factory->videoSource(), 320, 180, 15);
        b.pattern->start();
    }));
    ASSERT_TRUE(b.videoSender);
    const std::string answer = b.pc->localDescription()->sdp();
    // An answer must have as many sections as its offer; a track given a transceiver of its own
    // must not show up as an extra one.
    EXPECT_EQ(SdpText::media(answer).size(), SdpText::media(a.pc->localDescription()->sdp()).size()) << answer;
    EXPECT_TRUE(has(sectionOf(answer, "video"), "a=sendrecv")) << answer;
    int videoTransceivers = 0;
    for (const auto& t : b.pc->transceivers()) {
        if (t->mediaType() == MediaType::Video) {
            // Counts video transceivers whether tied to a section or not, so a second one made by
            // addTrack would fail the test even if it stayed out of the answer.
            ++videoTransceivers;
            EXPECT_EQ(t->sender()->track(), b.video);
            EXPECT_EQ(t->mlineIndex(), *SdpText::nthMline(answer, "video", 0));
        }
    }
    EXPECT_EQ(videoTransceivers, 1);
    countBothWays(a, b);
}
