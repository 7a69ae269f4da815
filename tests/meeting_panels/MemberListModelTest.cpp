/*
 * Checks the rules behind the member list without building a widget. The model takes a full list
 * and the current share through setMembers, keeps the rows the share allows in members(), and
 * offers those that also match the search in dataSource(). The remaining tests call free functions
 * that get their whole input as arguments: display names, menu items, chat permission and card
 * geometry. Rules with several inputs are written as tables, one line for each combination.
 */
#include "meeting_panels/MemberListModel.h"

#include "l10n/Localizer.h"
#include "PanelsTestSupport.h"

#include <gtest/gtest.h>

using namespace panels;

namespace {

// Expected texts are looked up in the localizer like the real ones, so the comparisons hold in
// whatever language is loaded.
QString modelTr(const char* key) { return l10n::Localizer::shared().text(QString::fromLatin1(key)); }

// A member without a number becomes an empty entry instead of being skipped, so the result has as
// many entries as the list.
QStringList numbers(const Sources& list)
{
    QStringList out;
    for (const auto& vm : list)
        out << vm->member->number.value_or(QString());
    return out;
}

} // namespace

TEST(MemberListModel, SearchMatchesNamesIgnoringCaseAndNumbersExactly)
{
    MemberListModel model;
    model.setMembers({ptest::source("1001", "alice"), ptest::source("2002", "Bob"), ptest::source("3003", "ALAN"),
                      ptest::source("40ab", "Dan")},
                     nullptr);
    // Names and numbers are matched by part: "AL" finds alice and ALAN, "200" finds 2002. Only
    // names ignore case, and an empty search lets all rows through.
    const struct {
        const char* search;
        QStringList expected;
    } cases[] = {
        {"", {"1001", "2002", "3003", "40ab"}},
        {"AL", {"1001", "3003"}},
        {"al", {"1001", "3003"}},
        {"200", {"2002"}},
        {"AB", {}},  // the number "40ab" only matches its own characters
        {"ab", {"40ab"}},
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        model.setSearch(QString::fromLatin1(c.search));
        EXPECT_EQ(numbers(model.dataSource()), c.expected) << c.search;
    }
    // A new member list keeps the search.
    model.setSearch("bo");
    // The search "bo" was set before this list came in, and it still admits bonnie and drops Eve.
    model.setMembers({ptest::source("5005", "bonnie"), ptest::source("6006", "Eve")}, nullptr);
    EXPECT_EQ(numbers(model.dataSource()), QStringList{"5005"});
}

TEST(MemberListModel, DeviceShareKeepsOnlyCameraRows)
{
    // One row with the helper's default type, one share stream and one without a type.
    const Sources list{ptest::source("1001", "a"), ptest::source("1002", "a-share", {}, QStringLiteral("scSHARE")),
                       ptest::source("1003", "no type", {}, std::nullopt)};
    MemberListModel model;
    // Both sharers below have the type scSHARE, so the type alone doesn't start the filter. With
    // 1091234 sharing, the share stream and the row without a type drop out; with 2001 sharing,
    // all three rows stay.
    model.setMembers(list, ptest::source("1091234", "room", {}, QStringLiteral("scSHARE")));
    EXPECT_EQ(numbers(model.members()), QStringList{"1001"});
    model.setMembers(list, ptest::source("2001", "b", {}, QStringLiteral("scSHARE")));
    EXPECT_EQ(numbers(model.members()), (QStringList{"1001", "1002", "1003"}));
    // Each call starts from the list it is given, so rows hidden by an earlier share come back.
    model.setMembers(list, nullptr);
    EXPECT_EQ(model.members().size(), 3u);
}

TEST(MemberListModel, SpeakersLineNamesFirstThreeOpenMicrophones)
{
    Sources list;
    for (const char* name : {"A", "B", "C", "D", "E"})
        list.push_back(ptest::source(QString("10") + name, name));
    MemberListModel model;
    model.setMembers(list, nullptr);
    EXPECT_EQ(model.speakersLine(), modelTr("cur_speakers"));
    // The model holds the same row objects as this list, so new levels count without another
    // setMembers.
    for (auto& vm : list)
        vm->voiceLevel = 5;
    list[1]->member->isCloseMic = true;  // muted: never named, whatever its level
    list[3]->voiceLevel = 0;
    // B is muted and D silent, which leaves A, C and E.
    EXPECT_EQ(model.speakersLine(), modelTr("cur_speakers") + "A,C,E");
    list[3]->voiceLevel = 1;
    // List order decides, not loudness: D at level 1 pushes out E at level 5, because the line
    // stops after three names.
    EXPECT_EQ(model.speakersLine(), modelTr("cur_speakers") + "A,C,D");
}

TEST(MemberListModel, DisplayNameCarriesRoles)
{
    const struct {
        const char* idType;
        bool presenter;
        QString expected;
    } cases[] = {
        {"host", true, "Ann(" + modelTr("host_title") + "," + modelTr("presenter") + ")"},
        {"host", false, "Ann(" + modelTr("host_title") + ")"},
        {"cohost", true, "Ann(" + modelTr("cohost_title") + "," + modelTr("presenter") + ")"},
        {"cohost", false, "Ann(" + modelTr("cohost_title") + ")"},
        {"", true, "Ann(" + modelTr("presenter") + ")"},
        {"publisher", false, "Ann"},
    };
    for (const auto& c : cases) {
        Participants p;
        p.nickName = "Ann";
        // An empty string in the table means that the id type stays unset.
        if (*c.idType)
            p.idType = QString::fromLatin1(c.idType);
        p.isPresenter = c.presenter;
        // The role comes before "presenter", and an id type without a title, such as publisher,
        // adds no brackets.
        EXPECT_EQ(memberDisplayName(p), c.expected) << c.idType << c.presenter;
    }
}

TEST(MemberListModel, OperationMenuFollowsTheMember)
{
    using A = MemberAction;
    const QString own = "9000";
    auto member = [](const QString& number, const char* idType, const char* stType = "normal") {
        Participants p;
        p.number = number;
        if (*idType)
            p.idType = QString::fromLatin1(idType);
        p.stType = QString::fromLatin1(stType);
        return p;
    };
    // Returns the title keys in menu order, so the order is checked along with the choice of
    // items.
    auto keys = [&](const Participants& p) {
        QStringList out;
        for (const auto& item : buildOprMenuItems(p, own))
            out << item.titleKey;
        return out;
    };
    EXPECT_EQ(keys(member(own, "")), QStringList{"modify_tempNickname"});
    // The own row never gets chat, video or removal items; a cohost may still take over
    // presenting.
    EXPECT_EQ(keys(member(own, "cohost")), (QStringList{"modify_tempNickname", "set_presenter"}));
    EXPECT_EQ(keys(member("2001", "host")), (QStringList{"chat_private", "req_mute_video", "set_presenter"}));
    auto cohost = member("2002", "cohost");
    cohost.isPresenter = true;
    cohost.isCloseVideo = true;
    // Flags turn an item into its opposite: closed video offers opening, a presenter can be
    // cancelled. Host and cohost can't be removed from the meeting.
    EXPECT_EQ(keys(cohost), (QStringList{"chat_private", "req_open_video", "cancel_presenter", "cancel_cohost"}));
    auto screenOnly = member("2003", "");
    screenOnly.isScreenOnly = true;
    EXPECT_EQ(keys(screenOnly), (QStringList{"chat_private", "kickout_meeting"}));
    // The numbers 8001 and 6001 get no private chat item, so their menu starts with the video
    // item.
    EXPECT_EQ(keys(member("8001", "")), (QStringList{"req_mute_video", "set_presenter", "set_cohost", "kickout_meeting"}));
    EXPECT_EQ(keys(member("6001", "")).first(), "req_mute_video");
    // A share stream can only be removed, and not even that when it belongs to the host or a
    // cohost, which leaves the menu empty.
    EXPECT_EQ(keys(member("2004", "", "scSHARE")), QStringList{"kickout_meeting"});
    EXPECT_TRUE(keys(member("2005", "host", "scSHARE")).isEmpty());
    EXPECT_TRUE(keys(member("2006", "cohost", "scSHARE")).isEmpty());
    // With no own number stored, a member without a number is no own row.
    Participants anonymous;
    // Two empty numbers are equal, so a bare comparison would take this member for the own row and
    // offer renaming.
    EXPECT_EQ(buildOprMenuItems(anonymous, QString()).front().action, A::chatPrivate);
}

TEST(MemberListModel, PrivateChatPermissionTable)
{
    const struct {
        ChatAuthority authority;
        QString refusalForPlainPair;
        bool targetLeaderOpens;
        bool viewerLeaderOpens;
    } cases[] = {
        {ChatAuthority::freedom, "", true, true},
        {ChatAuthority::publicOnly, "publish_only", true, true},
        {ChatAuthority::privateToHost, "private_toHost", true, true},
        {ChatAuthority::forbidden, "forbidden", false, true},
    };
    for (const auto& c : cases) {
        // The function returns the key of the refusal, empty when the chat may open. The flags
        // after the authority are target leader and viewer leader: under forbidden only the
        // viewer's role opens the chat.
        EXPECT_EQ(chatPrivateRefusal(c.authority, false, false), c.refusalForPlainPair);
        EXPECT_EQ(chatPrivateRefusal(c.authority, true, false).isEmpty(), c.targetLeaderOpens);
        EXPECT_EQ(chatPrivateRefusal(c.authority, false, true).isEmpty(), c.viewerLeaderOpens);
        EXPECT_TRUE(chatPrivateRefusal(c.authority, true, true).isEmpty());
    }
}

TEST(MemberListModel, ChatPermission)
{
    EXPECT_EQ(chatAuthority(nullptr), ChatAuthority::freedom);
    auto r = ptest::room("1", "");
    r->roomInfo->room_status->chatPermission = rawValue(ChatAuthority::forbidden);
    EXPECT_EQ(chatAuthority(r.get()), ChatAuthority::forbidden);
    r->roomInfo->room_status->chatPermission = "nonsense";
    // An unknown permission text is treated like a missing room: chat is free.
    EXPECT_EQ(chatAuthority(r.get()), ChatAuthority::freedom);
}

TEST(MemberListModel, CardSitsBesideTheListWindow)
{
    // 290 points fit to the right: 5 points right of it, level with the row.
    EXPECT_EQ(memberCardRect(QRect(100, 50, 300, 600), 120, 800), QRect(405, 170, 280, 80));
    // At the screen edge: to the left.
    EXPECT_EQ(memberCardRect(QRect(500, 50, 300, 600), 120, 800), QRect(210, 170, 280, 80));
    EXPECT_EQ(memberCardRect(QRect(210, 0, 300, 600), 0, 800).x(), 515);  // 510 + 290 == 800 still fits
}

TEST(MemberListModel, PrivateButtonIsAtLeastSixty)
{
    EXPECT_EQ(privateButtonWidth(""), 60);
    EXPECT_GT(privateButtonWidth("A much longer private chat title"), 60);
}
