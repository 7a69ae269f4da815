/*
 * Checks the meeting title and the invitation text that are built from a room record. Each case
 * makes a small record with textRoom() and compares the whole result, with translated words taken
 * from the localizer so that the expectations hold in any language.
 */
#include "meeting_controller/MeetingTexts.h"

#include "l10n/Localizer.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// An empty pwd leaves the password field unset, and the invitation then shows the localized word
// for none.
std::shared_ptr<XmppJoinRoomItem> textRoom(const QString& name, const QString& id, const QString& pwd = {})
{
    auto r = std::make_shared<XmppJoinRoomItem>();
    r->roomInfo = std::make_shared<RoomInfo>();
    r->roomInfo->room_status = std::make_shared<Room_status>();
    r->roomInfo->room_status->roomName = name;
    r->roomInfo->room_status->roomId = id;
    if (!pwd.isEmpty())
        r->roomInfo->room_status->password = pwd;
    return r;
}

} // namespace

TEST(MeetingTexts, Title)
{
    // A known default-name suffix, in either Chinese script or in English, is replaced by the
    // localized one. The match is case-sensitive, so Ann's Meeting stays as typed.
    const QString the = l10n::text(QStringLiteral("the_meeting"));
    EXPECT_EQ(meetingTitle(nullptr), QString());
    EXPECT_EQ(meetingTitle(textRoom(QStringLiteral("张三的云会议"), "1").get()), QStringLiteral("张三") + the);
    EXPECT_EQ(meetingTitle(textRoom(QStringLiteral("張三的雲會議"), "1").get()), QStringLiteral("張三") + the);
    EXPECT_EQ(meetingTitle(textRoom(QStringLiteral("Ann's meeting"), "1").get()), QStringLiteral("Ann") + the);
    EXPECT_EQ(meetingTitle(textRoom(QStringLiteral("Ann's Meeting"), "1").get()), QStringLiteral("Ann's Meeting"));
}

TEST(MeetingTexts, InvitationGoldens)
{
    const auto tr = [](const char* k) { return l10n::text(QString::fromLatin1(k)); };
    // Spells out the full layout, blank lines and indents included, so a changed space fails the
    // test.
    const auto expected = [&](const QString& number, const QString& pwd) {
        return QStringLiteral("\n    Ann") + tr("book_invite_title") + "\n    " + tr("book_meeting_subject_title") +
               ": Weekly\n    " + tr("book_meeting_join_link") + "\n    https://x/j\n\n    " + tr("room_numebr") + ": " +
               number + "\n    " + tr("book_meeting_join_pwd") + ": " + pwd + "\n\n    " + tr("app_download_address") +
               ": \n    " + tr("download_url") + "\n";
    };
    // Grouping depends on the length: 9 digits split 3-3-3, 14 split 3-3-4-4, and 12 stay in one
    // piece.
    EXPECT_EQ(invitationText(textRoom("Weekly", "123456789").get(), "Ann", "https://x/j"),
              expected("123 456 789", tr("none")));
    EXPECT_EQ(invitationText(textRoom("Weekly", "123456789", "4321").get(), "Ann", "https://x/j"),
              expected("123 456 789", "4321"));
    EXPECT_EQ(invitationText(textRoom("Weekly", "123456789012").get(), "Ann", "https://x/j"),
              expected("123456789012", tr("none")));
    EXPECT_EQ(invitationText(textRoom("Weekly", "12345678901234").get(), "Ann", "https://x/j"),
              expected("123 456 7890 1234", tr("none")));
    EXPECT_EQ(invitationText(nullptr, "Ann", "l"), QString());
}
