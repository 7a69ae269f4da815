// What travels inside the room-device link's JSON frames: the device's media
// lists found in whatever layout it sends, and the messages the application
// writes.

#include "room_device/BYOMTCPClientService.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

using nlohmann::json;

namespace {

// "id/name" of each device, sorted when the order is not promised.
QStringList ids(const QList<BYOMRemoteMediaDevice>& devices, bool sorted = true)
{
    QStringList out;
    for (const auto& device : devices)
        out << device.id + QLatin1Char('/') + device.name;
    // The joined text is sorted, so the id decides first. Pass false when the order in which
    // devices were found is itself under test.
    if (sorted)
        out.sort();
    return out;
}

// A null log drops the lines, so a caller interested only in the result can leave it out.
std::optional<BYOMRemoteDeviceCapabilities> handle(const QString& text, QStringList* log = nullptr)
{
    return BYOMTCPClientService::handleJSONMessage(text, [log](const QString& line) {
        if (log)
            *log << line;
    });
}

} // namespace

TEST(BYOMCapabilitySearchTest, FindsListsUnderEveryKindOfKey)
{
    // The expected lists are written in sorted order because ids() sorts by default: {"c1/C",
    // "v1/V"} holds whichever of the two members is searched first. An empty list means that
    // nothing may be found for that kind, so a key matching too much fails as well.
    const struct {
        const char* what;
        const char* text;
        QStringList cameras, microphones, speakers;
    } cases[] = {
        {"keys match after normalising and by substring",
         R"({"Event":"DeviceList","Video_Devices":[{"Name":"V","ID":"v1"}],"AUDIO-OUTPUT":[{"name":"S","id":"s1"}],
             "Mics":["M"],"data":{"cameraList":[{"Name":"C","ID":"c1"}]}})",
         {"c1/C", "v1/V"}, {"M/M"}, {"s1/S"}},
        {"a matching key holding a text is one device",
         R"({"MicrophoneName":"Desk","videoMode":"HD"})", {"HD/HD"}, {"Desk/Desk"}, {}},
        {"lists nested at any depth",
         R"({"a":[{"b":{"c":[{"Speakers":[{"Title":"T","Path":"/p"}]}]}}]})", {}, {}, {"/p/T"}},
        {"a container's own texts become devices too",
         R"({"cameras":{"type":"usb","items":[{"Name":"A","uid":"a"}]}})", {"a/A", "usb/usb"}, {}, {}},
        {"numbers and booleans as text",
         R"({"cameras":[{"Name":"N","ID":7},{"Name":"B","id":true},{"Name":3.5}]})", {"1/B", "3.5/3.5", "7/N"}, {}, {}},
        {"an empty name is passed over for the label",
         R"({"speakers":[{"Name":"","Label":"L","Value":"v"}]})", {}, {}, {"v/L"}},
        {"a name without an id is its own id", R"({"microphones":[{"deviceName":"Only"}]})", {}, {"Only/Only"}, {}},
        {"an object of named devices is a container",
         R"({"cameras":{"x":{"Name":"X"},"y":{"Name":"Y"}}})", {"X/X", "Y/Y"}, {}, {}},
        {"one member can feed two lists", R"({"MicSpeaker":["io"]})", {}, {"io/io"}, {"io/io"}},
        {"a top-level array", R"([{"Event":"x"},{"inputAudio":[{"label":"In"}]}])", {}, {"In/In"}, {}},
        {"nothing readable under a matching key", R"({"cameras":[null,1,"",{}],"mic":false})", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // json::parse throws on malformed text, so each case has to be valid JSON. The search
        // works on the parsed value, not on the text.
        const json value = json::parse(c.text);
        const BYOMRemoteDeviceCapabilities found = BYOMTCPClientService::parseRemoteCapabilities(value);
        EXPECT_EQ(ids(found.cameras), c.cameras);
        EXPECT_EQ(ids(found.microphones), c.microphones);
        EXPECT_EQ(ids(found.speakers), c.speakers);
        // The kind comes from the list a device was put in, since the JSON names none. The two
        // loops cover cameras and speakers.
        for (const auto& d : found.cameras)
            EXPECT_EQ(d.kind, QStringLiteral("camera"));
        for (const auto& d : found.speakers)
            EXPECT_EQ(d.kind, QStringLiteral("speaker"));
    }
}

TEST(BYOMCapabilitySearchTest, TheFirstDeviceOfAnIdStaysInItsPlace)
{
    // Id 1 repeats inside one list and id 2 repeats across two. The later entries "A again" and
    // "C" are dropped and D is appended. nlohmann's default object iterates in key order, so
    // "cameras" is searched before "video".
    const json value = json::parse(R"({"cameras":[{"Name":"A","ID":"1"},{"Name":"B","ID":"2"},{"Name":"A again","ID":"1"}],
                                       "video":[{"Name":"C","ID":"2"},{"Name":"D","ID":"3"}]})");
    // Unsorted on purpose: sorting would hide a repeated device that moved to the end.
    EXPECT_EQ(ids(BYOMTCPClientService::parseRemoteCapabilities(value).cameras, false),
              (QStringList{"1/A", "2/B", "3/D"}));
    // Lower-casing and dropping both separators is what lets one spelling of a key match
    // "Video_Devices", "AUDIO-OUTPUT" and the like.
    EXPECT_EQ(BYOMTCPClientService::normalizedCapabilityKey(QStringLiteral("Audio_Input-Devices")),
              QStringLiteral("audioinputdevices"));
}

TEST(BYOMJSONMessageTest, ReportsOnlyNonEmptyListsAndLogsOnlyTheConnectEvent)
{
    QStringList log;
    // One message can have both effects: its lists are returned and, being a Connect event, its
    // raw text is logged.
    const auto found = handle(QStringLiteral(R"({"Event":"Connect","cameras":["Cam"]})"), &log);
    ASSERT_TRUE(found);
    EXPECT_EQ(ids(found->cameras), QStringList{"Cam/Cam"});
    EXPECT_EQ(log, QStringList{QStringLiteral(R"(远端连接事件：{"Event":"Connect","cameras":["Cam"]})")});

    // The event name is compared with its case, and an Event that is a number must be passed over
    // without an exception. Lists that are present but empty count as no lists, so the result is
    // nullopt.
    for (const char* text : {R"({"Event":"connect"})", R"({"Event":1,"cameras":[]})", R"({"Result":"ok"})",
                             R"({"cameras":[],"microphones":[],"speakers":[]})", "[]"}) {
        log.clear();
        EXPECT_FALSE(handle(QString::fromUtf8(text), &log)) << text;
        EXPECT_TRUE(log.isEmpty()) << text;
    }
}

TEST(BYOMJSONMessageTest, TextThatIsNotAnObjectOrArrayOrNestsTooDeepIsAParseFailure)
{
    // Both texts are well-formed JSON, so only the nesting can make the deep one fail: 100 arrays
    // around the object are refused, 60 are accepted.
    const QString deep = QString(100, QLatin1Char('[')) + QStringLiteral(R"({"cameras":["C"]})") +
                         QString(100, QLatin1Char(']'));
    QString fine = QString(60, QLatin1Char('[')) + QStringLiteral(R"({"cameras":["C"]})") + QString(60, QLatin1Char(']'));
    EXPECT_TRUE(handle(fine)) << "60 levels are searched";

    // "text" and 42 are valid JSON on their own, yet they are refused like the empty and truncated
    // texts, because only an object or array can hold a message.
    for (const QString& text : {deep, QString(), QStringLiteral("\"text\""), QStringLiteral("42"),
                                QStringLiteral("{\"cameras\":"), QStringLiteral("{oops")}) {
        QStringList log;
        EXPECT_FALSE(handle(text, &log)) << text.left(20).toStdString();
        // Exactly one line per failure; the ASSERT also guards the access to log[0] below.
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("BYOM TCP JSON 解析失败："))) << log[0].toStdString();
    }
}

TEST(BYOMMessagesTest, ChangeDeviceCarriesTheMembersOfEachDeviceGiven)
{
    const BYOMRemoteMediaDevice camera{QStringLiteral("c1"), QStringLiteral("Cam"), QStringLiteral("camera")};
    const BYOMRemoteMediaDevice mic{QStringLiteral("m1"), QStringLiteral("Mic"), QStringLiteral("microphone")};
    const BYOMRemoteMediaDevice speaker{QStringLiteral("s1"), QStringLiteral("Spk"), QStringLiteral("speaker")};

    // The id is written under two names, Microphone and AudioInputDevice. Devices not given add no
    // member at all, rather than an empty or null one.
    EXPECT_EQ(BYOMTCPClientService::changeDeviceMessage(std::nullopt, mic, std::nullopt),
              json({{"Event", "ChangeDevice"},
                    {"Microphone", "m1"},
                    {"MicrophoneName", "Mic"},
                    {"AudioInputDevice", "m1"}}));
    EXPECT_EQ(BYOMTCPClientService::changeDeviceMessage(std::nullopt, std::nullopt, std::nullopt),
              json({{"Event", "ChangeDevice"}}));
    const json all = BYOMTCPClientService::changeDeviceMessage(camera, mic, speaker);
    // Event plus nine members for the three devices, three of which are the microphone's as
    // compared in full above.
    EXPECT_EQ(all.size(), 10u);
    EXPECT_EQ(all["VideoDevice"], "c1");
    EXPECT_EQ(all["CameraName"], "Cam");
    EXPECT_EQ(all["AudioOutputDevice"], "s1");
    EXPECT_EQ(all["SpeakerName"], "Spk");
}
