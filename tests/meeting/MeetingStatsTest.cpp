// The statistics reader, and the meeting's statistics tick on fakes whose
// reports are loaded from JSON.

#include "MeetingTestBase.h"

#include "meeting/RTCStatsSafeReader.h"

#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"

#include <nlohmann/json.hpp>

using namespace meetingtest;
using nlohmann::json;

namespace {

// The text must be valid JSON; the parse throws on anything else, which fails the calling test.
rtc::StatisticsReport reportOf(const char* text) { return rtc::StatisticsReport::fromJson(json::parse(text)); }

// Reads each value three ways, as text, integer and real, because a reader that accepts a value in
// one form may have to refuse it in another. A refusal is nullopt, never a zero that could pass
// for a measurement.
TEST(RTCStatsSafeReaderTest, ConversionTable)
{
    const auto report = reportOf(R"({"E": {"type": "outbound-rtp", "values": {
        "int": 1234, "neg": -12, "half": 0.5, "negReal": -3.7, "real": 3.7, "yes": true, "no": false,
        "t42": "42", "tplus": "+42", "tminus": "-7", "tspace": " 42", "tfrac": "4.2", "tword": "abc", "tempty": "",
        "tbig": "9223372036854775808", "tmin": "-9223372036854775808", "treal": "1.5", "texp": "-2.5e3",
        "list": [1, 2], "map": {"a": 1}, "huge": 1e300, "name": "video/H264"}}})");
    const rtc::Statistics* e = RTCStatsSafeReader::value(report, "E");
    ASSERT_NE(e, nullptr);
    using R = RTCStatsSafeReader;
    // One key with its three expected readings; nullopt means that the conversion is refused.
    struct Row {
        const char* key;
        std::optional<std::string> text;
        std::optional<std::int64_t> integer;
        std::optional<double> real;
    };
    // Real numbers lose their fraction towards zero as integers, so -3.7 gives -3 and 0.5 gives 0.
    // Text is stricter: "4.2" gives no integer but reads as the real 4.2, and a leading space
    // spoils both. The limits matter too: 9223372036854775808 is one more than a 64-bit integer
    // holds, so it is refused as an integer, while its negative is exactly the minimum and fits.
    // Lists and maps have no reading at all.
    const std::vector<Row> rows = {
        {"int", "1234", 1234, 1234.0},
        {"neg", "-12", -12, -12.0},
        {"half", "0.5", 0, 0.5},
        {"negReal", "-3.7", -3, -3.7},
        {"real", "3.7", 3, 3.7},
        {"yes", "1", 1, 1.0},
        {"no", "0", 0, 0.0},
        {"t42", "42", 42, 42.0},
        {"tplus", "+42", 42, 42.0},
        {"tminus", "-7", -7, -7.0},
        {"tspace", " 42", std::nullopt, std::nullopt},
        {"tfrac", "4.2", std::nullopt, 4.2},
        {"tword", "abc", std::nullopt, std::nullopt},
        {"tempty", "", std::nullopt, std::nullopt},
        {"tbig", "9223372036854775808", std::nullopt, 9223372036854775808.0},
        {"tmin", "-9223372036854775808", std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0},
        {"treal", "1.5", std::nullopt, 1.5},
        {"texp", "-2.5e3", std::nullopt, -2500.0},
        {"list", std::nullopt, std::nullopt, std::nullopt},
        {"map", std::nullopt, std::nullopt, std::nullopt},
        {"huge", "1e+300", std::nullopt, 1e300},
        {"missing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        // Names the key in a failure message, since the expectations below are the same lines for
        // every row.
        SCOPED_TRACE(row.key);
        EXPECT_EQ(R::string(*e, row.key), row.text);
        EXPECT_EQ(R::integer(*e, row.key), row.integer);
        EXPECT_EQ(R::real(*e, row.key), row.real);
    }
    // An empty id and an unknown one both give null, so callers can follow a missing link without
    // a check of their own beforehand.
    EXPECT_EQ(R::value(report, ""), nullptr);
    EXPECT_EQ(R::value(report, "nope"), nullptr);
    EXPECT_EQ(R::statistics(report).size(), 1u);
    EXPECT_TRUE(R::statistics(rtc::StatisticsReport()).empty());
    // A report built from JSON that is no object holds no entries and does not throw.
    EXPECT_TRUE(R::statistics(rtc::StatisticsReport::fromJson(json("not a map"))).empty());
    // An entry without values reads as empty.
    const rtc::Statistics bare;
    EXPECT_TRUE(R::valuesDictionary(bare).empty());
    EXPECT_EQ(R::integer(bare, "int"), std::nullopt);
}

// The publish connection's report: two camera encodings, sent audio, a
// received audio stream, links to transport, pair and candidates.
const char* kUpReport = R"({
  "T1": {"type": "transport", "values": {"selectedCandidatePairId": "CP1"}},
  "CP1": {"type": "candidate-pair",
          "values": {"currentRoundTripTime": 0.025, "localCandidateId": "L1", "remoteCandidateId": "R1"}},
  "L1": {"type": "local-candidate", "values": {"candidateType": "host"}},
  "R1": {"type": "remote-candidate", "values": {"candidateType": "srflx"}},
  "COpus": {"type": "codec", "values": {"mimeType": "audio/opus"}},
  "OA": {"type": "outbound-rtp", "values": {"mediaType": "audio", "codecId": "COpus", "bytesSent": 20480,
         "packetsSent": 100, "packetsLost": 0, "transportId": "T1"}},
  "OVsmall": {"type": "outbound-rtp", "values": {"mediaType": "video", "frameWidth": 640, "frameHeight": 360,
              "bytesSent": 10240, "packetsSent": 50, "packetsLost": 5, "framesEncoded": 25, "framesSent": 24,
              "transportId": "T1"}},
  "OVbig": {"type": "outbound-rtp", "values": {"mediaType": "video", "frameWidth": 1280, "frameHeight": 720,
            "bytesSent": BIG, "packetsSent": 90, "packetsLost": 0, "framesEncoded": 25, "transportId": "T1",
            "targetMediaBitrateBps": 819200}},
  "OVnoheight": {"type": "outbound-rtp", "values": {"mediaType": "video", "frameWidth": 320, "bytesSent": 999}},
  "IA": {"type": "inbound-rtp", "values": {"mediaType": "audio", "bytesReceived": 4096}},
  "NoKind": {"type": "outbound-rtp", "values": {"bytesSent": 1}}
})";

// The template is not valid JSON until BIG is replaced by a number, so the replacement has to come
// before the parse. The search is case-sensitive and therefore passes over the "OVbig" key.
rtc::StatisticsReport upReport(std::int64_t bigBytes)
{
    std::string text = kUpReport;
    text.replace(text.find("BIG"), 3, std::to_string(bigBytes));
    return rtc::StatisticsReport::fromJson(json::parse(text));
}

// A played audio stream without codec, "packetsLost" or a transport that exists.
const char* kAudioPullReport = R"({
  "IA": {"type": "inbound-rtp", "values": {"mediaType": "audio", "bytesReceived": 2048, "packetsReceived": 40,
         "transportId": "Tgone", "jitterBufferCurrentDelayMs": 60}}
})";

// A played video without "frameHeight", with a pair that names no remote candidate.
const char* kVideoPullReport = R"({
  "T1": {"type": "transport", "values": {"selectedCandidatePairId": "CP1"}},
  "CP1": {"type": "candidate-pair", "values": {"currentRoundTripTime": 0.5, "localCandidateId": "L1"}},
  "L1": {"type": "local-candidate", "values": {"candidateType": "host"}},
  "CV": {"type": "codec", "values": {"mimeType": "video/H264"}},
  "IV": {"type": "inbound-rtp", "values": {"mediaType": "video", "codecId": "CV", "frameWidth": 640,
         "bytesReceived": 8192, "packetsReceived": 10, "packetsLost": 0, "framesReceived": 30,
         "framesDecoded": 29, "transportId": "T1", "jitter": 0.012, "maxDecodeTimeMs": "7"}}
})";

class MeetingStatsTest : public MeetingTestBase {
protected:
    // Joined with member 1002 (open microphone), published with three
    // encodings, 1002's audio and its middle video played.
    void joinWithPulls()
    {
        joinWith(joinAnswer(json::array({memberJson("1002", true, true)})));
        // Needs the join above: publishConnection() is null until the engine has made a publish
        // connection.
        publishConnection()->completeOffer();
        QCoreApplication::processEvents();
        for (const auto& m : *manager->roomModule()->roomInfo->participants_exist)
            if (m->number == "1002") {
                // The address is written into the member before the video pull is requested below.
                m->srsVideoUrl = QStringLiteral("127.0.0.1");
                m->srsVideoPort = QStringLiteral("1985");
            }
        manager->updateVideoPeerConnections({{"1002", RTCResolutionType::Middle}});
        // The pull's key is the member's number plus the height, "1002:360" for the middle size. A
        // failed ASSERT here leaves just this helper; the test body goes on.
        ASSERT_EQ(manager->videoPeerConnectionClients().count("1002:360"), 1u);
        ASSERT_EQ(manager->audioPeerConnectionClients().count("1002"), 1u);
    }
    std::shared_ptr<FakeConnection> fakeOf(const std::shared_ptr<RtcMediaConnection>& c) const
    {
        // Gives null for a connection that is not a fake.
        return std::dynamic_pointer_cast<FakeConnection>(c);
    }
    void tick()
    {
        // One second is one timer period, so a call makes at most one delivery per listener while
        // a single timer runs. The events are processed afterwards so that queued work is done
        // before the test looks at the result.
        clock.advance(rt::Millis(1000));
        QCoreApplication::processEvents();
    }
    // Keeps the order of the rows, so comparing the result also checks the sorting.
    static QStringList numbers(const std::vector<MediaInfo>& rows)
    {
        QStringList out;
        for (const auto& r : rows)
            out << r.number;
        return out;
    }
};

} // namespace

// Follows two ticks with known reports. A tick delivers the rows as they stood before its own
// reports were folded in, so values are checked in mediaInfos() after the first tick and in the
// delivery after the second.
TEST_F(MeetingStatsTest, TicksFoldReportsIntoTheirRowsAndDeliverSortedLiveRows)
{
    joinWithPulls();
    auto up = fakeOf(manager->upPeerConnectionClient());
    auto audio = fakeOf(manager->audioPeerConnectionClients().at("1002"));
    auto video = fakeOf(manager->videoPeerConnectionClients().at("1002:360"));
    // The reports are put in place before the timer starts, since the fakes answer the first tick
    // with them.
    up->statsReport = upReport(40960);
    audio->statsReport = reportOf(kAudioPullReport);
    video->statsReport = reportOf(kVideoPullReport);

    manager->startMediaStats(true);
    tick();
    EXPECT_EQ(up->statsRequests, 1);
    EXPECT_EQ(audio->statsRequests, 1);
    EXPECT_EQ(video->statsRequests, 1);

    auto rows = manager->mediaInfos();
    // Each camera encoding has its own row, the largest first.
    const MediaInfo& big = rows.at("Local1");
    EXPECT_EQ(big.resolution, "1280*720");
    EXPECT_EQ(big.bytes, 40960);
    // The report gives seconds and the row holds milliseconds: 0.025 becomes 25.
    EXPECT_EQ(big.roundTripTime, 25.0);
    // Found by following links: the entry names T1, T1 selects CP1, and CP1 names L1 (host) and R1
    // (srflx).
    EXPECT_EQ(big.linkType, "host-srflx");
    EXPECT_TRUE(big.codeName.isEmpty()); // sent video reads no codec
    const MediaInfo& small = rows.at("Local2");
    EXPECT_EQ(small.width, "640");
    EXPECT_EQ(small.height, "360");
    // The loss is counted against sent plus lost packets: 5 / (50 + 5) = 9.09%, where 5 / 50 would
    // give 10%.
    EXPECT_EQ(small.packetLossRate, "9.09%");
    EXPECT_EQ(small.framesSent, 24);
    // The entry without a height changed nothing.
    EXPECT_TRUE(rows.at("Local3").resolution.isEmpty());
    // The entry does carry 999 bytes, but without a height it is skipped whole, not folded in
    // part.
    EXPECT_EQ(rows.at("Local3").bytes, 0);
    EXPECT_EQ(rows.at("LocalAudio").codeName, "audio/opus");
    EXPECT_EQ(rows.at("LocalAudio").codecType, 2);
    // Stays empty although the sent audio entry names T1, whose candidates are both known.
    EXPECT_TRUE(rows.at("LocalAudio").linkType.isEmpty());
    // First stored here: no number, never delivered.
    EXPECT_TRUE(rows.at("RemoteAudio").number.isEmpty());
    EXPECT_EQ(rows.at("RemoteAudio").bytes, 4096);
    // Audio pull: no codec link, no "packetsLost", a transport that is not there.
    const MediaInfo& a = rows.at("1002");
    EXPECT_EQ(a.type, "1");
    EXPECT_TRUE(a.codeName.isEmpty());
    EXPECT_TRUE(a.packetLossRate.isEmpty());
    // Counted from zero: 2048 bytes / 1024 = 2 for the first second.
    EXPECT_EQ(a.bps, "2");
    // The entry points to "Tgone", which the report lacks, so the round trip keeps its zero.
    EXPECT_EQ(a.roundTripTime, 0.0);
    EXPECT_EQ(a.jitterBufferCurrentDelayMs, 60);
    // Video pull: no height, a pair without its remote candidate.
    const MediaInfo& v = rows.at("1002:360");
    EXPECT_EQ(v.codeName, "video/H264");
    // The report has a width of 640, but width and height are taken together or not at all.
    EXPECT_TRUE(v.width.isEmpty());
    EXPECT_EQ(v.roundTripTime, 500.0);
    EXPECT_TRUE(v.linkType.isEmpty());
    EXPECT_EQ(v.framesDecode, 29);
    // The report holds the text "7", which the reader accepts as an integer.
    EXPECT_EQ(v.maxDecodeTimeMs, 7);
    EXPECT_DOUBLE_EQ(v.jitterBufferDelay, 0.012);

    // The second tick delivers what the first folded in; bytes move to bps.
    up->statsReport = upReport(40960 + 102400);
    // The byte count grows by 102400 during this second, and 102400 / 1024 gives the 100 expected
    // below.
    tick();
    EXPECT_EQ(manager->mediaInfos().at("Local1").bps, "100");
    ASSERT_EQ(recorder->statsDeliveries.size(), 2u);
    const auto delivered = recorder->statsDeliveries.back();
    // Digits sort before letters, so the pulled streams come first. RemoteAudio is absent because
    // its row has no number.
    EXPECT_EQ(numbers(delivered),
              (QStringList{"1002", "1002:360", "Local1", "Local2", "Local3", "LocalAudio"}));
    // Index 2 is Local1 in the order above; its size comes from the first tick's report.
    EXPECT_EQ(delivered[2].resolution, "1280*720");
    ASSERT_EQ(recorder->shareStatsDeliveries.size(), 2u);
    EXPECT_EQ(numbers(recorder->shareStatsDeliveries.back()), numbers(delivered));

    // A removed pull keeps its row but is no longer delivered; a late report
    // for a connection without a row creates none.
    manager->removeVideoPeerConnection("1002");
    ASSERT_TRUE(manager->videoPeerConnectionClients().empty());
    tick();
    EXPECT_EQ(manager->mediaInfos().count("1002:360"), 1u);
    EXPECT_FALSE(numbers(recorder->statsDeliveries.back()).contains("1002:360"));
    auto stranger = std::make_shared<FakeConnection>(8);
    stranger->setNumber(QStringLiteral("1003:360"));
    // Handed over directly, as a report would be that arrives after its pull has gone.
    manager->parsePullStats(reportOf(kVideoPullReport), stranger, false);
    EXPECT_EQ(manager->mediaInfos().count("1003:360"), 0u);
}

// Counts deliveries to tell how many timers run: two starts must still give one delivery per tick,
// and none may follow a stop or a clean-up.
TEST_F(MeetingStatsTest, StartReplacesTheTimerStopAndCleanUpEndIt)
{
    // Without a meeting the tick still delivers, an empty list.
    manager->startMediaStats(true);
    // If the first timer survived this second start, the tick below would deliver twice.
    manager->startMediaStats(true);
    tick();
    ASSERT_EQ(recorder->statsDeliveries.size(), 1u);
    EXPECT_TRUE(recorder->statsDeliveries[0].empty());
    EXPECT_EQ(recorder->shareStatsDeliveries.size(), 1u);
    tick();
    EXPECT_EQ(recorder->statsDeliveries.size(), 2u);

    manager->startMediaStats(false);
    // A stop with no timer running must be harmless.
    manager->startMediaStats(false);
    tick();
    EXPECT_EQ(recorder->statsDeliveries.size(), 2u);

    manager->startMediaStats(true);
    EXPECT_TRUE(manager->statsTimerActive());
    // Ends the timer by itself, without a startMediaStats(false) before it.
    manager->cleanRoomResource();
    EXPECT_FALSE(manager->statsTimerActive());
    tick();
    EXPECT_EQ(recorder->statsDeliveries.size(), 2u);

    // A listener that leaves from inside the delivery does not block the tick.
    manager->startMediaStats(true);
    // Despite its name this recorder stays registered and does the counting; the listener that
    // removes itself is the leaver below.
    auto leaving = std::make_shared<Recorder>();
    manager->addDelegate(leaving);
    struct Leaver final : RTCClientProtocol {
        std::function<void()> onStats;
        void didUpdateMediaStats(const std::vector<MediaInfo>&) override { onStats(); }
    };
    auto leaver = std::make_shared<Leaver>();
    // The weak pointer avoids a cycle: the function is stored in the leaver itself, so a strong
    // one would keep it alive for good.
    leaver->onStats = [this, weak = std::weak_ptr<Leaver>(leaver)] {
        if (auto self = weak.lock())
            manager->removeDelegate(self);
    };
    manager->addDelegate(leaver);
    // The leaver removes itself during the first tick's delivery. The second tick shows that the
    // list of listeners is still in order, so the other recorder must have counted both.
    tick();
    tick();
    EXPECT_EQ(leaving->statsDeliveries.size(), 2u);
}
