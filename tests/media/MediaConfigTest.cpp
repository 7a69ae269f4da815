/*
 * Checks how the media configuration records are built and how a JSON reply changes them. AcvValue
 * holds a configured size next to one aligned to 16, and the first tests pin down that arithmetic
 * and the portrait swap. The others start from default AcvP2P and AcvConference records, pass a
 * reply through applyMediaConfigReply and compare both records whole, so a field changed by
 * mistake fails as well as one left out.
 */
#include "media/MediaConfigReply.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

using nlohmann::json;

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of AcvValue. The configured size comes first and the aligned one in brackets, because two values
// can differ in the first alone.
inline void PrintTo(const AcvValue& v, std::ostream* os)
{
    *os << v.oriVideoSizeWidth << "x" << v.oriVideoSizeHeight << " (" << v.videoSizeWidth << "x"
        << v.videoSizeHeight << ") " << v.bitRate << "kbit/s " << v.frame << "fps \"" << v.videoType.toStdString()
        << "\"";
}

// Sizes go down to a multiple of 16: 1080 is 67 * 16 + 8 and gives 1072. Those from 1 to 15 would
// become 0 that way and are raised to 16 instead, while 0 and negative sizes pass through
// unchanged.
TEST(AcvValue, AlignsSizesTo16AndKeepsTheConfiguredOnes)
{
    const std::pair<int, int> cases[] = {
        {1920, 1920}, {1080, 1072}, {720, 720}, {360, 352}, {180, 176}, {17, 16},
        {16, 16},     {10, 16},     {8, 16},    {1, 16},    {0, 0},     {-5, -5},
    };
    for (const auto& [configured, aligned] : cases) {
        EXPECT_EQ(AcvValue::alignedTo16(configured), aligned) << configured;
        const AcvValue value(configured, configured, 100, 15, "H.264");
        EXPECT_EQ(value.oriVideoSizeWidth, configured);
        EXPECT_EQ(value.oriVideoSizeHeight, configured);
        EXPECT_EQ(value.videoSizeWidth, aligned);
        EXPECT_EQ(value.videoSizeHeight, aligned);
    }
}

// The swap needs both the flag and a landscape size. A portrait value stays as it is even with
// true, so swapping an already swapped value does not turn it back.
TEST(AcvValue, SwapsLandscapeSizesForPortrait)
{
    const AcvValue landscape(1280, 720, 720, 25, "H.264");
    EXPECT_EQ(landscape.swappedForPortrait(true), AcvValue(720, 1280, 720, 25, "H.264"));
    EXPECT_EQ(landscape.swappedForPortrait(false), landscape);

    const AcvValue portrait(720, 1280, 720, 25, "H.264");
    EXPECT_EQ(portrait.swappedForPortrait(true), portrait);

    // Alignment is worked out again from the exchanged configured sizes.
    const AcvValue full = AcvValue(1920, 1080, 960, 5, "").swappedForPortrait(true);
    // The configured height 1080 becomes the width and is aligned to 1072; 1920 is 120 * 16 and
    // stays.
    EXPECT_EQ(full.oriVideoSizeWidth, 1080);
    EXPECT_EQ(full.videoSizeWidth, 1072);
    EXPECT_EQ(full.videoSizeHeight, 1920);
}

TEST(MediaConfig, BuiltInDefaults)
{
    const AcvP2P p2p;
    EXPECT_EQ(p2p.encodeDesktop, AcvValue(1920, 1080, 960, 5, "H.264"));
    EXPECT_EQ(p2p.encodeCamera, AcvValue(1280, 720, 720, 25, "H.264"));
    EXPECT_EQ(p2p.colDesktop, AcvValue(1920, 1080, 960, 5, ""));
    EXPECT_EQ(p2p.colCamera, AcvValue(1280, 720, 720, 25, ""));

    const AcvConference conference;
    // Checked apart from the whole value because 1080 also aligns to 1072: only the configured
    // height can tell the two apart.
    EXPECT_EQ(conference.encodeShareDesktop.oriVideoSizeHeight, 1072); // configured as 1072
    EXPECT_EQ(conference.encodeShareDesktop, AcvValue(1920, 1072, 960, 5, "H.264"));
    EXPECT_EQ(conference.encodeMultiShareDesktop, AcvValue(640, 360, 240, 5, "H.264"));
    EXPECT_FALSE(conference.encodeLocalEnlarge.has_value());
    // The built-in list runs from the largest picture to the smallest, whereas a list read from a
    // reply is sorted by ascending height.
    EXPECT_EQ(conference.encodeSend, (std::vector<AcvValue>{AcvValue(1280, 720, 720, 25, "H.264"),
                                                            AcvValue(640, 360, 240, 15, "H.264"),
                                                            AcvValue(320, 180, 120, 10, "H.264")}));
    EXPECT_EQ(conference.colShareCamera, AcvValue(320, 180, 120, 5, ""));
    EXPECT_EQ(conference.colShareDesktop, AcvValue(1920, 1080, 960, 5, ""));
    EXPECT_EQ(conference.colLocalEnlarge, AcvValue(1920, 1080, 1600, 25, ""));
    EXPECT_EQ(conference.colNotEnlarge, AcvValue(1280, 720, 720, 25, ""));
    EXPECT_EQ(conference.render, AcvRender(9, "h", "l"));
}

namespace {

// Puts the text in as the video member of the first data entry, without any escaping. It must
// therefore be a complete JSON value; the closing text ends content, the entry, the array and the
// reply.
std::string replyWithVideo(const char* video)
{
    return std::string(R"({"code":0,"data":[{"content":{"video":)") + video + "}}]}";
}

} // namespace

TEST(MediaConfig, ReplyEntriesReplaceTheirFields)
{
    using Expect = std::function<void(AcvP2P&, AcvConference&)>;
    // One reply and the changes it should make. The expectation edits records that already hold
    // the defaults, so an empty function means that nothing may change.
    struct Case {
        const char* name;
        const char* video;
        Expect expect; // applied to the defaults
    };
    // A render entry counts as a whole: with num as a JSON number or without n2 it is dropped, and
    // n1 is not taken over either. A num that is text but unusable, such as "abc", still lets n1
    // and n2 through and only sets the count to 9.
    const Case cases[] = {
        {"whole p2p entries",
         R"({"p2p":{"encode":{"camera":{"videoSizeWidth":640,"videoSizeHeight":480,"bitRate":500,"frame":20,"videoType":"VP8"}},
                    "collect":{"desktop":{"videoSizeWidth":1280,"videoSizeHeight":800,"bitRate":800,"frame":8,"videoType":"H.264"}}}})",
         [](AcvP2P& p, AcvConference&) {
             p.encodeCamera = AcvValue(640, 480, 500, 20, "VP8");
             p.colDesktop = AcvValue(1280, 800, 800, 8, ""); // capture entries carry no codec
         }},
        {"missing and wrong-typed numbers take the table's values",
         R"({"p2p":{"encode":{"desktop":{"videoSizeHeight":900,"frame":"10","bitRate":25.5,"videoType":"h264"},
                               "camera":{"videoSizeWidth":4294967296,"bitRate":true,"frame":30.0,"videoType":"H.264"}}},
             "conference":{"collect":{"screenShareCamera":{"videoSizeWidth":640},
                                      "screenShareDesktop":{"videoSizeWidth":1280,"videoType":"none"}}}})",
         [](AcvP2P& p, AcvConference& c) {
             // The width is missing, "10" is text and 25.5 is no whole number, so all three fall
             // back, to 1920, 5 and 960. The codec text is kept as spelled.
             p.encodeDesktop = AcvValue(1920, 900, 960, 5, "h264");
             // 4294967296 is 2^32, too large for a 32-bit int, and true is no number, so width and
             // bit rate fall back. 30.0 has a whole value and is accepted as 30.
             p.encodeCamera = AcvValue(1280, 720, 720, 30, "H.264");
             c.colShareCamera = AcvValue(640, 180, 120, 10, ""); // 10 although the record default is 5
             // The codec "none" does not drop a collect entry, as it does an encode entry.
             c.colShareDesktop = AcvValue(1280, 1080, 960, 5, ""); // 1080, not the record's 1072
         }},
        {"encode entries without a usable codec are ignored",
         R"({"p2p":{"encode":{"desktop":{"videoSizeWidth":1,"videoType":"NONE"},
                               "camera":{"videoSizeWidth":1,"videoType":""}}},
             "conference":{"encode":{"screenShareDesktop":{"videoSizeWidth":1},
                                     "screenShareDesktop2":{"videoSizeWidth":1,"videoType":7},
                                     "localEnlarge":{"videoType":"None"}}}})",
         [](AcvP2P&, AcvConference& c) { c.encodeSend.clear(); }},
        {"conference encode entries",
         R"({"conference":{"encode":{"localEnlarge":{"videoSizeWidth":1280,"videoType":"H.264"},
                                     "screenShareDesktop":{"bitRate":2000,"videoType":"H.264"},
                                     "screenShareDesktop2":{"videoSizeWidth":960,"videoSizeHeight":540,"videoType":"H.264"}}}})",
         [](AcvP2P&, AcvConference& c) {
             // This field is empty by default; the entry creates it, with the three missing
             // numbers filled in as 1080, 960 and 5.
             c.encodeLocalEnlarge = AcvValue(1280, 1080, 960, 5, "H.264");
             // The missing height becomes 1080 and not the 1072 of the default record: gaps are
             // filled from separate fallback values, not from what the record held.
             c.encodeShareDesktop = AcvValue(1920, 1080, 2000, 5, "H.264");
             // The bit rate shows the same: 960 here, although the default record has 240.
             c.encodeMultiShareDesktop = AcvValue(960, 540, 960, 5, "H.264");
             c.encodeSend.clear(); // an encode object without send members
         }},
        {"send list sorted by height, keys matched in any case",
         R"({"conference":{"encode":{
               "send1":{"videoSizeWidth":1280,"videoSizeHeight":720,"bitRate":720,"frame":25,"videoType":"H.264"},
               "Send2":{"videoSizeWidth":640,"videoSizeHeight":360,"bitRate":240,"frame":15,"videoType":"H.264"},
               "SENDsmall":{"videoSizeHeight":180,"videoType":"H.264"},
               "send4":{"videoSizeWidth":320,"videoSizeHeight":90,"videoType":"none"},
               "send5":"320x180",
               "resend":{"videoSizeWidth":320,"videoSizeHeight":90,"videoType":"H.264"}}}})",
         [](AcvP2P&, AcvConference& c) {
             // Keys count when they begin with "send" in any case, which leaves out "resend".
             // "send4" falls out for its codec and "send5" for being text. Numbers missing from a
             // send entry become 0, as in the 0x180 value, which sorts first by its height.
             c.encodeSend = {AcvValue(0, 180, 0, 0, "H.264"), AcvValue(640, 360, 240, 15, "H.264"),
                             AcvValue(1280, 720, 720, 25, "H.264")};
         }},
        {"only send member has an empty codec",
         R"({"conference":{"encode":{"send1":{"videoSizeWidth":640,"videoSizeHeight":360,"videoType":""}}}})",
         [](AcvP2P&, AcvConference& c) { c.encodeSend.clear(); }},
        {"conference collect entries",
         R"({"conference":{"collect":{"localEnlarge":{"frame":30},"notEnlarge":{"videoSizeWidth":960,"videoSizeHeight":540},
                                      "screenShareCamera":"x"}}})",
         [](AcvP2P&, AcvConference& c) {
             // Only frame was given, so the other numbers are the fallbacks. The screenShareCamera
             // entry is text and not an object, so colShareCamera keeps its default.
             c.colLocalEnlarge = AcvValue(1920, 1080, 1600, 30, "");
             c.colNotEnlarge = AcvValue(960, 540, 720, 25, "");
         }},
        {"p2p of the wrong type does not stop the conference part",
         R"({"p2p":[1],"conference":{"collect":{"notEnlarge":{"frame":12}}}})",
         [](AcvP2P&, AcvConference& c) { c.colNotEnlarge = AcvValue(1280, 720, 720, 12, ""); }},
        // The tile count is kept only in 1...9; anything else gives 9.
        {"render as texts", R"({"conference":{"render":{"num":"4","n1":"a","n2":"b"}}})",
         [](AcvP2P&, AcvConference& c) { c.render = AcvRender(4, "a", "b"); }},
        {"render num above 9", R"({"conference":{"render":{"num":"16","n1":"a","n2":"b"}}})",
         [](AcvP2P&, AcvConference& c) { c.render = AcvRender(9, "a", "b"); }},
        {"render num not a decimal number", R"({"conference":{"render":{"num":"abc","n1":"h","n2":"m"}}})",
         [](AcvP2P&, AcvConference& c) { c.render = AcvRender(9, "h", "m"); }},
        {"render num as a JSON number", R"({"conference":{"render":{"num":12,"n1":"a","n2":"b"}}})",
         [](AcvP2P&, AcvConference&) {}},
        {"render without n2", R"({"conference":{"render":{"num":"12","n1":"a"}}})", [](AcvP2P&, AcvConference&) {}},
        {"render num of 0", R"({"conference":{"render":{"num":"0","n1":"a","n2":"b"}}})",
         [](AcvP2P&, AcvConference& c) { c.render = AcvRender(9, "a", "b"); }},
        {"render num below 0", R"({"conference":{"render":{"num":"-4","n1":"a","n2":"b"}}})",
         [](AcvP2P&, AcvConference& c) { c.render = AcvRender(9, "a", "b"); }},
        {"render num beyond 64 bits", R"({"conference":{"render":{"num":"99999999999999999999","n1":"a","n2":"b"}}})",
         [](AcvP2P&, AcvConference& c) { c.render = AcvRender(9, "a", "b"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AcvP2P p2p;
        AcvConference conference;
        // Ends the whole test at the first reply that is refused, so later cases do not run; the
        // trace names the case.
        ASSERT_TRUE(applyMediaConfigReply(QByteArray::fromStdString(replyWithVideo(c.video)), p2p, conference));
        AcvP2P expectedP2P;
        AcvConference expectedConference;
        c.expect(expectedP2P, expectedConference);
        EXPECT_EQ(p2p, expectedP2P);
        EXPECT_EQ(conference, expectedConference);
    }
}

// The replies break off at different steps: no JSON at all, data empty or not an array, content
// that is text, video missing or not an object.
TEST(MediaConfig, RepliesWithoutAVideoObjectChangeNothing)
{
    const char* replies[] = {
        "",
        "not json",
        "[]",
        R"({"data":[]})",
        R"({"data":{"content":{"video":{}}}})",
        R"({"data":[{"content":"x"}]})",
        R"({"data":[{"content":{"video":[]}}]})",
        R"({"data":[{"content":{"audio":{}}}]})",
        "{\"data\":[{\"content\":{\"video\":{\"p2p\":\"\xff\"}}}]}", // not UTF-8
    };
    for (const char* reply : replies) {
        AcvP2P p2p;
        AcvConference conference;
        // Moves one field off its default, so that a refused reply which reset the record would be
        // noticed.
        p2p.colCamera = AcvValue(1, 2, 3, 4, "");
        const AcvP2P before = p2p;
        EXPECT_FALSE(applyMediaConfigReply(QByteArray(reply), p2p, conference)) << reply;
        EXPECT_EQ(p2p, before);
        EXPECT_EQ(conference, AcvConference());
    }
}

TEST(MediaConfig, LaterRepliesUpdateOnlyWhatTheyCarry)
{
    AcvP2P p2p;
    AcvConference conference;
    // Sets the render entry to something other than the defaults first. Without this, the 9, "h",
    // "l" expected below would hold even if the second reply did nothing.
    ASSERT_TRUE(applyMediaConfigReply(
        QByteArray::fromStdString(replyWithVideo(R"({"conference":{"render":{"num":"4","n1":"x","n2":"y"}}})")),
        p2p, conference));
    ASSERT_TRUE(applyMediaConfigReply(
        QByteArray::fromStdString(replyWithVideo(
            R"({"conference":{"render":{"num":"0","n1":"h","n2":"l"},"collect":{"notEnlarge":{"frame":10}}}})")),
        p2p, conference));
    EXPECT_EQ(conference.render, AcvRender(9, "h", "l")); // a tile count of 0 gives 9
    EXPECT_EQ(conference.colNotEnlarge.frame, 10);
    // An encode object without send members would have emptied this list; its absence has to keep
    // the three defaults.
    EXPECT_EQ(conference.encodeSend.size(), 3u); // no encode object: the send list stays
}
