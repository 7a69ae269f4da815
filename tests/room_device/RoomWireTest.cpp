// The room-device wire formats on their own: frames cut from a byte stream,
// the discovery datagrams and where a query is sent.

#include "roomwire/BYOMDiscoveryDatagram.h"
#include "roomwire/BYOMFrame.h"
#include "roomwire/BYOMLocalNetwork.h"
#include "roomwire/RoomWireText.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>

#include <string>
#include <vector>

namespace {

// Takes ints so that values above 0x7F can be written without casts; each is narrowed to one byte,
// so 0xDC becomes the byte DC.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// A header announcing `length` bytes of `type`.
QByteArray header(std::uint8_t type, std::uint32_t length)
{
    // The length goes out lowest byte first: 27 gives 1B 00 00 00, and 1048577 (0x100001) gives 01
    // 00 10 00. The last shift needs no mask because at most 8 bits remain.
    return bytes({0x56, 0x5A, type, int(length & 0xFF), int((length >> 8) & 0xFF), int((length >> 16) & 0xFF),
                  int(length >> 24)});
}

// What one round of reading produced. Frames and oversized lengths are kept apart, so their order
// relative to each other is lost; within each list it is kept.
struct Cut {
    std::vector<BYOMFrame> frames;
    std::vector<std::uint32_t> oversized;
};

// Reads until the reader has nothing whole to give. Bytes of an unfinished frame stay in the
// reader, which is therefore passed by reference and can be fed and read again.
Cut readAll(BYOMFrameReader& reader)
{
    Cut cut;
    while (auto item = reader.next()) {
        if (const auto* big = std::get_if<BYOMFrameReader::Oversized>(&*item))
            cut.oversized.push_back(big->length);
        else
            cut.frames.push_back(std::get<BYOMFrame>(*item));
    }
    return cut;
}

} // namespace

// The JSON text is 27 bytes long, which is the length the header must announce. An empty payload
// is a valid frame too: 7 header bytes with length 0.
TEST(BYOMFrameTest, EncodesMagicTypeAndLittleEndianLength)
{
    EXPECT_EQ(BYOMFrame::encode(1, QByteArrayView(R"({"Event":"QueryDeviceList"})")),
              header(1, 27) + QByteArray(R"({"Event":"QueryDeviceList"})"));
    EXPECT_EQ(BYOMFrame::encode(100, QByteArrayView()), header(100, 0));
}

TEST(BYOMFrameTest, PayloadAtTheLimitIsDeliveredOneByteOverIsDroppedAndTheStreamResynchronises)
{
    // A payload of exactly the limit must pass, which pins the comparison as "greater than" and
    // not "greater or equal".
    const QByteArray atLimit(BYOMFrame::maximumPayloadLength, 'x');
    BYOMFrameReader reader;
    reader.append(BYOMFrame::encode(101, atLimit));
    Cut cut = readAll(reader);
    ASSERT_EQ(cut.frames.size(), 1u);
    EXPECT_EQ(cut.frames[0].type, 101);
    EXPECT_EQ(cut.frames[0].payload.size(), BYOMFrame::maximumPayloadLength);
    EXPECT_EQ(reader.buffered(), 0);

    // Over the limit: only the 7 header bytes go; what follows is searched
    // for the magic, so the next whole frame still arrives.
    reader.append(header(1, 1048577) + QByteArray("junk") + BYOMFrame::encode(1, QByteArrayView("{}")));
    cut = readAll(reader);
    EXPECT_EQ(cut.oversized, std::vector<std::uint32_t>{1048577});
    ASSERT_EQ(cut.frames.size(), 1u);
    EXPECT_EQ(cut.frames[0].payload, QStringLiteral("{}"));
}

// The stream is 14 + 12 + 18 = 44 bytes. Steps of 1 and 3 cut inside headers and payloads, 7 ends
// the first piece exactly between header and payload, and the full size delivers three frames in
// one append.
TEST(BYOMFrameTest, SplitAndJoinedFramesComeOutWholeAndInOrder)
{
    const QByteArray stream = BYOMFrame::encode(1, QByteArrayView(R"({"a":1})")) +
                              BYOMFrame::encode(100, QByteArrayView("v=0\r\n")) +
                              BYOMFrame::encode(102, QByteArrayView(R"({"sdp":"c"})"));
    for (const qsizetype step : {qsizetype(1), qsizetype(3), qsizetype(7), stream.size()}) {
        BYOMFrameReader reader;
        std::vector<BYOMFrame> frames;
        for (qsizetype at = 0; at < stream.size(); at += step) {
            // `sliced` requires the range to lie inside the view, so the last piece is shortened:
            // with a step of 3, the piece at 42 has 2 bytes.
            reader.append(QByteArrayView(stream).sliced(at, std::min(step, stream.size() - at)));
            Cut cut = readAll(reader);
            frames.insert(frames.end(), cut.frames.begin(), cut.frames.end());
        }
        ASSERT_EQ(frames.size(), 3u) << "step " << step;
        EXPECT_EQ(frames[0].payload, QStringLiteral(R"({"a":1})"));
        EXPECT_EQ(frames[1].type, 100);
        EXPECT_EQ(frames[1].payload, QStringLiteral("v=0\r\n"));
        EXPECT_EQ(frames[2].type, 102);
    }
}

TEST(BYOMFrameTest, GarbageIsDroppedAndSixBytesNeverMakeAFrame)
{
    BYOMFrameReader reader;
    // A header short of its last byte: nothing yet, nothing dropped.
    reader.append(bytes({0x56, 0x5A, 0x01, 0x03, 0x00, 0x00}));
    EXPECT_FALSE(reader.next().has_value());
    EXPECT_EQ(reader.buffered(), 6);

    // Its last byte and payload, then stray bytes (one of them half a magic)
    // before the next frame.
    reader.append(bytes({0x00}) + QByteArray("abc") + bytes({0x11, 0x56, 0x22, 0x5A}) +
                  BYOMFrame::encode(1, QByteArrayView("[1]")));
    const Cut cut = readAll(reader);
    ASSERT_EQ(cut.frames.size(), 2u);
    EXPECT_EQ(cut.frames[0].payload, QStringLiteral("abc"));
    EXPECT_EQ(cut.frames[1].payload, QStringLiteral("[1]"));
    EXPECT_TRUE(cut.oversized.empty());
    // Nothing is left over: stray bytes are discarded along the way and don't pile up in the
    // buffer.
    EXPECT_EQ(reader.buffered(), 0);
}

// The three payloads are a text ending in a lead byte with no continuation, an encoded surrogate,
// and one valid three-byte character. A bad payload still comes out as a frame, with empty text,
// so type and order are preserved and the next frame is read normally.
TEST(BYOMFrameTest, InvalidUtf8PayloadIsTheEmptyText)
{
    BYOMFrameReader reader;
    reader.append(BYOMFrame::encode(100, QByteArrayView("v=0\xC3", 4)) + BYOMFrame::encode(101, QByteArrayView("\xED\xA0\x80", 3)) +
                  BYOMFrame::encode(1, QByteArrayView("\xE4\xBD\xA0", 3)));
    const Cut cut = readAll(reader);
    ASSERT_EQ(cut.frames.size(), 3u);
    EXPECT_EQ(cut.frames[0].payload, QString());
    // The byte length stays at the size on the wire, which tells an undecodable payload from one
    // that was really empty.
    EXPECT_EQ(cut.frames[0].byteLength, 4);
    EXPECT_EQ(cut.frames[1].payload, QString());
    EXPECT_EQ(cut.frames[2].payload, QStringLiteral("你"));
}

// The layout is 4 magic bytes, the port with its low byte first (65500 is 0xFFDC, sent as DC FF),
// the kind 01, the name's length 17, the name and a closing zero: 4 + 2 + 1 + 1 + 17 + 1 = 26.
TEST(BYOMDiscoveryDatagramTest, QueryLayout)
{
    const QByteArray query = BYOMDiscoveryDatagram::makeQuery(65500, QStringLiteral("SERVICE_TYPE_BYOM"));
    EXPECT_EQ(query, bytes({0x4D, 0x4F, 0x59, 0x42, 0xDC, 0xFF, 0x01, 17}) + QByteArray("SERVICE_TYPE_BYOM") +
                         bytes({0x00}));
    EXPECT_EQ(query.size(), 26);
    EXPECT_TRUE(BYOMDiscoveryDatagram::isQueryPacket(query, QStringLiteral("SERVICE_TYPE_BYOM")));
    EXPECT_FALSE(BYOMDiscoveryDatagram::isQueryPacket(query, QStringLiteral("OTHER")));
    // The name's length has one byte, so 255 is the most it can say. A name of 256 gives an empty
    // datagram instead of a wrapped length.
    EXPECT_TRUE(BYOMDiscoveryDatagram::makeQuery(1, QString(256, QLatin1Char('s'))).isEmpty());
}

// The cases fit one rule: read the pair low byte first, and if that gives less than 1024, read it
// high byte first. 90 1F gives 0x1F90 = 8080 and stands; 58 02 would give 600, so it becomes
// 0x5802 = 22530; FF 03 would give 1023, so it becomes 0xFF03 = 65283.
TEST(BYOMDiscoveryDatagramTest, PortRule)
{
    const struct {
        int byte7, byte8, port;
    } cases[] = {{0x04, 0x00, 1024}, {0x90, 0x1F, 8080}, {0x58, 0x02, 22530}, {0x00, 0x00, 0}, {0xFF, 0x03, 65283}};
    for (const auto& c : cases)
        EXPECT_EQ(BYOMDiscoveryDatagram::replyPort(std::uint8_t(c.byte7), std::uint8_t(c.byte8)), c.port)
            << c.byte7 << " " << c.byte8;
}

namespace {

const QString kWireService = QStringLiteral("SERVICE_TYPE_BYOM");

// Nine bytes: the magic in either byte order, DC FF, the kind 02 that marks a reply, and the port
// bytes 90 1F at offsets 7 and 8, which read as 8080.
QByteArray replyHead(bool bigEndianMagic = false)
{
    return (bigEndianMagic ? bytes({0x42, 0x59, 0x4F, 0x4D}) : bytes({0x4D, 0x4F, 0x59, 0x42})) +
           bytes({0xDC, 0xFF, 0x02, 0x90, 0x1F});
}

// Three length bytes follow the head, then the three strings, each closed by a zero. The lengths
// count bytes, not characters: 会议室 is 9.
QByteArray longReply(const QByteArray& name, const QByteArray& number, const QByteArray& service,
                     bool bigEndianMagic = false)
{
    return replyHead(bigEndianMagic) + bytes({int(name.size()), int(number.size()), int(service.size())}) + name +
           bytes({0}) + number + bytes({0}) + service + bytes({0});
}

// Has two length bytes and no number, and ends right after the service name with no closing zero;
// the tests add that byte where they need it.
QByteArray shortReply(const QByteArray& name, const QByteArray& service)
{
    return replyHead() + bytes({int(name.size()), int(service.size())}) + name + bytes({0}) + service;
}

} // namespace

TEST(BYOMDiscoveryDatagramTest, RepliesInBothFormsAndByteOrders)
{
    auto reply = BYOMDiscoveryDatagram::parseReply(longReply("Room 1", "800100", "SERVICE_TYPE_BYOM"), kWireService);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->deviceName, QStringLiteral("Room 1"));
    EXPECT_EQ(reply->yoqNum, QStringLiteral("800100"));
    EXPECT_EQ(reply->serviceName, kWireService);
    EXPECT_EQ(reply->tcpPort, 8080);

    reply = BYOMDiscoveryDatagram::parseReply(longReply("会议室", "", "SERVICE_TYPE_BYOM", true), kWireService);
    ASSERT_TRUE(reply) << "big-endian magic, no number";
    EXPECT_EQ(reply->deviceName, QStringLiteral("会议室"));
    // A missing number is reported as empty text and doesn't refuse the reply. Qt treats null and
    // empty strings as equal, so this check accepts either.
    EXPECT_EQ(reply->yoqNum, QString());

    // The short form needs one byte after the service name.
    const QByteArray exact = shortReply("Room 2", "SERVICE_TYPE_BYOM");
    // The 12 is 9 bytes of head, 2 lengths and the zero after the name; then come 6 bytes of name
    // and 17 of service, 35 in all. One byte more is what makes it acceptable.
    EXPECT_EQ(exact.size(), 12 + 6 + 17);
    EXPECT_FALSE(BYOMDiscoveryDatagram::parseReply(exact, kWireService));
    reply = BYOMDiscoveryDatagram::parseReply(exact + bytes({0}), kWireService);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->deviceName, QStringLiteral("Room 2"));
    EXPECT_EQ(reply->yoqNum, QString());
}

TEST(BYOMDiscoveryDatagramTest, RefusedReplies)
{
    // Each datagram breaks one rule. The first is 9 + 2 = 11 bytes, one under the minimum. The
    // last has its service name starting at offset 19, so a cut at 30 leaves 11 of its 17 bytes,
    // and the parser must compare the announced lengths with the real size before reading.
    const struct {
        const char* what;
        QByteArray datagram;
    } cases[] = {
        {"shorter than 12 bytes", replyHead() + bytes({1, 0})},
        {"wrong magic", bytes({0x4D, 0x4F, 0x59, 0x43}) + longReply("R", "1", "SERVICE_TYPE_BYOM").mid(4)},
        {"a query, not a reply", BYOMDiscoveryDatagram::makeQuery(1, kWireService) + bytes({0, 0, 0})},
        {"another service", longReply("Room", "1", "SERVICE_TYPE_OTHER")},
        {"invalid UTF-8 name", longReply("Ro\xFFm", "1", "SERVICE_TYPE_BYOM")},
        {"empty name", longReply("", "1", "SERVICE_TYPE_BYOM")},
        {"cut inside the service name", longReply("Room", "1", "SERVICE_TYPE_BYOM").left(30)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(BYOMDiscoveryDatagram::parseReply(c.datagram, kWireService)) << c.what;
}

TEST(BYOMLocalNetworkTest, EveryNonLoopbackIPv4AddressGivesItsSlash24Broadcast)
{
    const QList<BYOMInterfaceAddress> addresses = {
        {QStringLiteral("192.168.0.5"), 16, false}, {QStringLiteral("10.1.2.3"), 8, false},
        {QStringLiteral("127.0.0.1"), 8, true},     {QStringLiteral("10.1.2.77"), 24, false},
        {QStringLiteral("fe80::1"), 64, false},     {QStringLiteral("127.0.0.1"), 8, false},
    };
    EXPECT_EQ(BYOMLocalNetwork::broadcastTargets(addresses),
              (QStringList{QStringLiteral("10.1.2.255"), QStringLiteral("192.168.0.255")}));
    // With no usable address left, the query goes to the limited broadcast address, so the list of
    // targets isn't empty.
    EXPECT_EQ(BYOMLocalNetwork::broadcastTargets({{QStringLiteral("127.0.0.1"), 8, true}}),
              QStringList{QStringLiteral("255.255.255.255")});
    EXPECT_EQ(BYOMLocalNetwork::broadcastTargets({}), QStringList{QStringLiteral("255.255.255.255")});
}

TEST(BYOMLocalNetworkTest, RepliesCountOnlyFromOwnNetworks)
{
    const QList<BYOMInterfaceAddress> addresses = {{QStringLiteral("10.77.0.1"), 24, false},
                                                   {QStringLiteral("127.0.0.1"), 8, true}};
    EXPECT_TRUE(BYOMLocalNetwork::isLocalSender(QStringLiteral("10.77.0.2"), addresses));
    EXPECT_TRUE(BYOMLocalNetwork::isLocalSender(QStringLiteral("127.0.0.1"), addresses));
    EXPECT_FALSE(BYOMLocalNetwork::isLocalSender(QStringLiteral("10.77.1.2"), addresses));
    EXPECT_FALSE(BYOMLocalNetwork::isLocalSender(QStringLiteral("8.8.8.8"), addresses));
}

TEST(BYOMLocalNetworkTest, BothDiscoveryReadersTakeRepliesByOneRule)
{
    const QList<BYOMInterfaceAddress> addresses = {{QStringLiteral("10.77.0.1"), 24, false}};
    const QByteArray reply = longReply("Room 1", "800100", "SERVICE_TYPE_BYOM");
    QByteArray portZero = reply;
    // Offsets 7 and 8 hold the port in the reply head. The rest stays valid, so the port alone is
    // the reason for the refusal.
    portZero[7] = 0;
    portZero[8] = 0;
    struct Case {
        const char* what;
        QByteArray datagram;
        QHostAddress sender;
        QString accepted; // the sender's text; empty when refused
    };
    const Case cases[] = {
        {"local sender", reply, QHostAddress(QStringLiteral("10.77.0.2")), QStringLiteral("10.77.0.2")},
        {"IPv4-mapped local sender", reply, QHostAddress(QStringLiteral("::ffff:10.77.0.3")), QStringLiteral("10.77.0.3")},
        {"another network", reply, QHostAddress(QStringLiteral("10.78.0.2")), QString()},
        {"IPv6 sender", reply, QHostAddress(QStringLiteral("fe80::2")), QString()},
        {"TCP port 0", portZero, QHostAddress(QStringLiteral("10.77.0.2")), QString()},
        {"not a reply", bytes({1, 2, 3}), QHostAddress(QStringLiteral("10.77.0.2")), QString()},
    };
    for (const Case& c : cases) {
        // A new string for each case, so the check below also shows that a refused reply leaves
        // the sender's text empty.
        QString from;
        const auto accepted = BYOMLocalNetwork::acceptReply(c.datagram, kWireService, c.sender, addresses, &from);
        EXPECT_EQ(accepted.has_value(), !c.accepted.isEmpty()) << c.what;
        EXPECT_EQ(from, c.accepted) << c.what;
        if (accepted)
            EXPECT_EQ(accepted->tcpPort, 8080) << c.what;
    }
}

TEST(RoomWireTextTest, OnlyWholeValidUtf8IsText)
{
    EXPECT_EQ(strictUtf8(QByteArrayView("abc")), QStringLiteral("abc"));
    // Empty input is valid text and gives an empty string, which is different from the empty
    // optional returned for bad bytes.
    EXPECT_EQ(strictUtf8(QByteArrayView()), QString());
    // E4 announces three bytes and two are present. C0 AF is a two-byte spelling of "/", which
    // UTF-8 forbids because one byte is enough, and ED A0 80 would decode to the surrogate U+D800.
    EXPECT_FALSE(strictUtf8(QByteArrayView("\xE4\xBD", 2))) << "truncated sequence";
    EXPECT_FALSE(strictUtf8(QByteArrayView("\xC0\xAF", 2))) << "overlong form";
    EXPECT_FALSE(strictUtf8(QByteArrayView("\xED\xA0\x80", 3))) << "encoded surrogate";
}
