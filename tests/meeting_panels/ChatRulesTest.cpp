/*
 * Checks the chat rules as plain functions, without opening a chat window: time lines, link
 * detection and markup, who may be written to, the send key, the length limit, row heights and the
 * unread badge. Most tests feed a table of inputs to one rule and compare the results. The limit
 * is tested twice, first as the function that cuts an insertion and then through the validator
 * that applies a cut to a whole field and its cursor. Tests that use clock times fix the time zone
 * first.
 */
#include "meeting_panels/ChatRules.h"

#include "signalling/models/Participants.h"
#include "support/ScopedTimeZone.h"
#include "support/TestText.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace panels;

namespace {

// The text has no offset, so it is read as local time. A ScopedTimeZone must already be in force
// when this is called, or the result depends on the machine.
double chatTestTime(const char* local)
{
    return QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate).toSecsSinceEpoch();
}

std::shared_ptr<Participants> chatMember(const QString& number, const QString& nick, const QString& idType = {},
                                         const QString& stType = QStringLiteral("normal"))
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = nick;
    p->stType = stType;
    // Left unset for ordinary members, so the rules also meet a participant with no idType.
    if (!idType.isEmpty())
        p->idType = idType;
    return p;
}

// Keeps the list's order, so comparisons check the order of recipients as well as who is in it.
QStringList chatNumbers(const RecipientChoice& c)
{
    QStringList out;
    for (const auto& r : c.list)
        out << r.first;
    return out;
}

} // namespace

TEST(ChatRules, MinuteLabelShowsChangedMinutesOnly)
{
    testsupport::ScopedTimeZone zone("Asia/Shanghai");
    const double first = chatTestTime("2026-03-01T23:59:05");
    // With no earlier message the label is always shown. After that it appears only when the
    // minute differs: 23:59:05 to 23:59:58 gives none, and 00:00:01 gives "00:00".
    EXPECT_EQ(minuteLabel(std::nullopt, first), "23:59");
    EXPECT_EQ(minuteLabel(first, chatTestTime("2026-03-01T23:59:58")), "");
    EXPECT_EQ(minuteLabel(first, chatTestTime("2026-03-02T00:00:01")), "00:00");
    // Same clock minute on another day: no line (the rule compares "HH:mm").
    EXPECT_EQ(minuteLabel(first, chatTestTime("2026-03-02T23:59:30")), "");
    MessageItem m;
    EXPECT_FALSE(m.isPrivate());
    m.toNickName = "Ann";
    // A nickname alone doesn't make a message private; the recipient's number does.
    EXPECT_FALSE(m.isPrivate());
    m.toNumber = "2001";
    EXPECT_TRUE(m.isPrivate());
}

TEST(ChatRules, LinksOnlyForWebAddresses)
{
    const struct {
        const char* text;
        QStringList urls;
    } cases[] = {
        {"see https://example.com/a?b=1.", {"https://example.com/a?b=1"}},
        {"go to www.example.org", {"https://www.example.org"}},
        {"end http://x.test/path", {"http://x.test/path"}},
        {"javascript:alert(1) file:///etc/passwd smb://host/share", {}},
        {"two: http://a.test, https://b.test)", {"http://a.test", "https://b.test"}},
        {"awww.example.com", {}},
        {"no link here", {}},
    };
    for (const auto& c : cases) {
        QStringList urls;
        for (const auto& link : findChatLinks(QString::fromLatin1(c.text)))
            urls << link.url;
        EXPECT_EQ(urls, c.urls) << c.text;
    }
    const QString longText = QString(500, 'x') + " https://end.test";
    const auto links = findChatLinks(longText);
    ASSERT_EQ(links.size(), 1u);
    // The start counts from the beginning of the whole text: 500 letters and one space put the
    // link at 501.
    EXPECT_EQ(links[0].start, 501);
    EXPECT_TRUE(isOpenableChatLink("https://a.test"));
    // Opening has its own check, so another scheme is refused even if it did not come from
    // findChatLinks.
    EXPECT_FALSE(isOpenableChatLink("javascript:alert(1)"));
    EXPECT_FALSE(isOpenableChatLink("file:///etc/passwd"));
}

TEST(ChatRules, ContentMarkupEscapesEverythingButLinks)
{
    const QString html = chatContentHtml("<b>x</b> & https://a.test/?q=<i>");
    EXPECT_TRUE(html.startsWith("&lt;b&gt;x&lt;/b&gt; &amp; <a href=\"https://a.test/?q=\" style=\"color:#017aff\">"))
        << html.toStdString();
    EXPECT_FALSE(html.contains("<b>"));
    EXPECT_FALSE(html.contains("<i>"));
}

TEST(ChatRules, RecipientsFollowRoleAndPermission)
{
    const std::vector<std::shared_ptr<Participants>> members{
        chatMember("9000", "Me"),          chatMember("2001", "Host", "host"),
        chatMember("2002", "Bob"),         chatMember("2003", "Co", "cohost"),
        chatMember("8001", "Room device"), chatMember("2004", "Share", {}, "scSHARE"),
    };
    const QString own = "9000";
    // A leader may write to everyone even when chat is forbidden. The entry "0" stands for all and
    // takes its name from the last argument; the own number, 8001 and the scSHARE entry are left
    // out.
    const auto leader = buildRecipients(members, own, true, ChatAuthority::forbidden, "2002", "All");
    ASSERT_TRUE(leader);
    EXPECT_EQ(chatNumbers(*leader), (QStringList{"0", "2001", "2002", "2003"}));
    EXPECT_EQ(leader->selected, "2002");
    EXPECT_EQ(leader->list.front().second, "All");

    const auto free = buildRecipients(members, own, false, ChatAuthority::freedom, "7777", "All");
    EXPECT_EQ(chatNumbers(*free), (QStringList{"0", "2001", "2002", "2003"}));
    // The earlier choice 7777 is not in the list, so the selection falls back to "0".
    EXPECT_EQ(free->selected, "0");
    // Ordinary members drop out and the hosts stay, so the earlier choice 2002 is lost and becomes
    // "0".
    const auto publicOnly = buildRecipients(members, own, false, ChatAuthority::publicOnly, "2002", "All");
    EXPECT_EQ(chatNumbers(*publicOnly), (QStringList{"0", "2001", "2003"}));
    EXPECT_EQ(publicOnly->selected, "0");
    const auto toHost = buildRecipients(members, own, false, ChatAuthority::privateToHost, "0", "All");
    // There is no entry for all in this mode, so the selection moves to the first one, the host
    // 2001.
    EXPECT_EQ(chatNumbers(*toHost), (QStringList{"2001", "2003"}));
    EXPECT_EQ(toHost->selected, "2001");
    const auto noHost = buildRecipients({chatMember("2002", "Bob")}, own, false, ChatAuthority::privateToHost, "2002", "All");
    // With no host present the result still exists but its list is empty. That differs from the
    // forbidden case below, which gives no result at all.
    EXPECT_TRUE(noHost->list.empty());
    EXPECT_EQ(noHost->selected, "0");
    EXPECT_FALSE(buildRecipients(members, own, false, ChatAuthority::forbidden, "0", "All"));
}

// Setting 0 sends when the flag is false and setting 1 when it is true. All other pairs, including
// both with setting 2, leave the key unconsumed.
TEST(ChatRules, SendShortcutAndLengthLimit)
{
    EXPECT_EQ(sendKeyAction(false, 0), SendKeyResult::send);
    EXPECT_EQ(sendKeyAction(true, 0), SendKeyResult::notConsumed);
    EXPECT_EQ(sendKeyAction(false, 1), SendKeyResult::notConsumed);
    EXPECT_EQ(sendKeyAction(true, 1), SendKeyResult::send);
    EXPECT_EQ(sendKeyAction(false, 2), SendKeyResult::notConsumed);
    EXPECT_EQ(sendKeyAction(true, 2), SendKeyResult::notConsumed);
}

// The limit is 600, where a plain letter counts 1 and a Chinese character 2, so 300 of those fill
// it. Cutting stops at the first character that doesn't fit: after 599 letters a Chinese character
// is refused, and the "b" behind it is not taken either. The joined family counts 13, so 586 + 1 +
// 13 = 600 fits and the "c" is cut.
TEST(ChatRules, InsertionsAreCutToTheRemainingLength)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // 3 of the length
    // A family: four people joined into one character, never split.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString zhong(1, QChar(0x4e2d));
    struct Row {
        QString kept, inserted, fitting;
    } rows[] = {
        {QString(599, 'a'), QString(1000, 'b'), "b"},
        {QString(600, 'a'), "b", ""},
        {QString(600, 'a'), "", ""},
        {QString(300, QChar(0x4e2d)), "b", ""},
        {QString(), QString(200000, 'x'), QString(600, 'x')},
        {QString(597, 'a'), smile + smile, smile},
        {QString(598, 'a'), smile, ""},
        {QString(599, 'a'), zhong + "b", ""},
        {QString(598, 'a'), zhong + "b", zhong},
        {QString(590, 'a'), family + "b", ""},
        {QString(586, 'a'), "b" + family + "c", "b" + family},
        {"short", "fits whole", "fits whole"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(chatFittingInsertion(r.kept, r.inserted), r.fitting) << r.kept.size() << " + " << r.inserted.size();
}

TEST(ChatRules, QuickBarFieldKeepsWhatFitsOfAnInsertion)
{
    ChatInputValidator validator;
    struct Row {
        QString input;
        int pos;
        QString result;
        int resultPos;
    } rows[] = {
        {QString(600, 'a'), 600, QString(600, 'a'), 600},
        // 590 before the cursor and 5 after it, of which "bbbbbbbbbbbb" was just pasted.
        {QString(585, 'a') + QString(12, 'b') + "ccccc", 597, QString(585, 'a') + QString(10, 'b') + "ccccc", 595},
        {QString(200000, 'x'), 200000, QString(600, 'x'), 600},
    };
    // Copied for each pass because validate changes the text and the cursor in place.
    for (auto r : rows) {
        // Text that is too long is shortened and accepted, not rejected, since a rejected paste
        // would be lost whole. In the second row 585 + 12 + 5 = 602 is two over, so two "b" go,
        // the five "c" after the cursor stay, and the cursor moves from 597 to 595.
        EXPECT_EQ(validator.validate(r.input, r.pos), QValidator::Acceptable);
        EXPECT_EQ(r.input, r.result);
        EXPECT_EQ(r.pos, r.resultPos);
    }
}

TEST(ChatRules, HeightsAndCounts)
{
    MessageItem text;
    text.type = "text";
    EXPECT_EQ(chatRowHeight(text, 17), 52);
    text.timeStr = "10:00";
    // A time line adds 24 to either kind of row: 52 becomes 76 and 68 becomes 92.
    EXPECT_EQ(chatRowHeight(text, 17), 76);
    text.timeStr.clear();
    text.type = "emoji";
    EXPECT_EQ(chatRowHeight(text, 17), 68);
    text.timeStr = "10:00";
    EXPECT_EQ(chatRowHeight(text, 17), 92);
    text.type = "text";
    // A fractional text height is rounded up, 40.2 to 41, so the last line isn't clipped. The 17
    // used above gives 76 and not 48 + 17 + 4 = 69, as short text gets a minimum height.
    EXPECT_EQ(chatRowHeight(text, 40.2), 48 + 41 + 4);

    // The height is 56 plus 32 for each entry, up to 300: 7 entries give 280, while 8 would need
    // 312 and are held to 300.
    EXPECT_EQ(pickerHeight(7), 280);
    EXPECT_EQ(pickerHeight(8), 300);
    EXPECT_EQ(pickerHeight(0), 56);

    EXPECT_EQ(historyScrollRow(40, 18), std::optional<int>(20));
    // With a single message there is no row to scroll to, so the result is empty rather than a
    // negative row.
    EXPECT_EQ(historyScrollRow(1, 0), std::nullopt);

    const struct {
        int unread;
        QString title;
        int offset;
    } badges[] = {{1, "1", 10}, {9, "9", 10}, {10, "10", 15}, {99, "99", 15}, {100, "99+", 20}, {250, "99+", 20}};
    // The offset grows with the width of the title: 10 for one character, 15 for two and 20 for
    // three. Counts from 100 on all read "99+".
    for (const auto& b : badges)
        EXPECT_EQ(unreadBadge(b.unread), std::make_pair(b.title, b.offset)) << b.unread;
}
