/*
 * Checks how a snapshot of meeting state becomes a layout plan, with no window or media involved.
 * Each test fills a LayoutInput, calls the planner and reads fields of the returned plan; the
 * plan's style is a variant, which a helper reduces to an enum so that it can be compared. Two
 * tables cover meetings without and with a large source. The remaining tests take up the share
 * notice, the end of a share, the share button, the whiteboard and the screen-only window.
 */
#include "meeting_controller/LayoutPlanner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// The camera flag is inverted because the member stores whether video is closed. The nickname is
// "n" plus the number, so member 300 is expected as "n300" in the names checked below.
ConferenceViewModelPtr source(const QString& number, bool camOpen, const QString& stType = QStringLiteral("normal"))
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = QStringLiteral("n") + number;
    p->isCloseVideo = !camOpen;
    p->stType = stType;
    return ConferenceViewModel::make(p);
}

// Returns nothing when the plan carries no style. The last branch takes whatever is left as
// whiteboard, so a new style added to the variant would be reported as whiteboard until it gets
// its own branch.
std::optional<CurrentViewType> styleType(const LayoutPlan& plan)
{
    if (!plan.style)
        return std::nullopt;
    return std::visit(
        [](const auto& s) -> CurrentViewType {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, RoomViewStyles::avatar>)
                return CurrentViewType::avatar;
            else if constexpr (std::is_same_v<S, RoomViewStyles::tile>)
                return CurrentViewType::tile;
            else if constexpr (std::is_same_v<S, RoomViewStyles::shareScreen>)
                return CurrentViewType::shareScreen;
            else if constexpr (std::is_same_v<S, RoomViewStyles::gallery>)
                return CurrentViewType::gallery;
            else if constexpr (std::is_same_v<S, RoomViewStyles::screenOnly>)
                return CurrentViewType::screenOnly;
            else
                return CurrentViewType::whiteboard;
        },
        *plan.style);
}

} // namespace

TEST(LayoutPlanner, WithoutLargeSource)
{
    struct Case {
        const char* name;
        std::vector<bool> cameras;
        std::optional<CurrentViewType> curType;
        int curBigIndex; // -1: none
        bool localShare;
        // An empty value here or in layoutEnabled is itself the expectation: the plan must carry
        // none. It does not mean that the field goes unchecked.
        std::optional<CurrentViewType> style;
        std::optional<bool> layoutEnabled;
        bool requestNone;
    };
    // The gallery rows show what keeps that layout. With cameras {open, open} and member 201 big
    // it stays; with {open, closed} the big member's camera is off and the plan drops to tile;
    // with both closed it drops to avatar and asks for no video.
    const std::vector<Case> cases{
        {"empty", {}, std::nullopt, -1, false, CurrentViewType::avatar, false, true},
        {"all closed", {false, false}, CurrentViewType::tile, -1, false, CurrentViewType::avatar, false, true},
        {"one open", {false, true}, CurrentViewType::avatar, -1, false, CurrentViewType::tile, true, false},
        {"gallery big open", {true, true}, CurrentViewType::gallery, 1, false, CurrentViewType::gallery, true, false},
        {"gallery big closed", {true, false}, CurrentViewType::gallery, 1, false, CurrentViewType::tile, true,
         false},
        {"gallery all closed", {false, false}, CurrentViewType::gallery, 0, false, CurrentViewType::avatar, false,
         true},
        {"local share", {true}, CurrentViewType::tile, -1, true, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        LayoutInput in;
        // Members are numbered from 200 by position, so index 1 in curBigIndex means member 201.
        for (std::size_t i = 0; i < c.cameras.size(); ++i)
            in.sources.push_back(source(QString::number(200 + i), c.cameras[i]));
        in.curType = c.curType;
        // Built with an open camera in every row, even where the same number is closed in the
        // sources. The rows that leave the gallery therefore cannot get their result from this
        // object's own camera flag; it has to come from the source list.
        if (c.curBigIndex >= 0)
            in.curBig = source(QString::number(200 + c.curBigIndex), true);
        in.localShare = c.localShare;
        const auto plan = LayoutPlanner::plan(in);
        EXPECT_EQ(styleType(plan), c.style) << c.name;
        EXPECT_EQ(plan.layoutEnabled, c.layoutEnabled) << c.name;
        EXPECT_EQ(plan.requestNoVideo, c.requestNone) << c.name;
        EXPECT_EQ(plan.hideShareButton, false) << c.name;
        // A plan made while the user shares must leave the share update alone, and in the other
        // rows it must reset it.
        EXPECT_EQ(plan.resetShareUpdate, !c.localShare) << c.name;
    }
}

TEST(LayoutPlanner, RelayoutTableWithALargeSource)
{
    struct Case {
        const char* name;
        QString large;
        QString largeSt;
        // Optional because 0 is a real code, used below for a camera that opens. No code must be
        // given as an empty value, not as zero.
        std::optional<int> user;
        std::optional<int> other;
        QStringList numbers;
        bool relayout;
        bool videoCmd;
        bool dropView;
    };
    // The same code counts differently by member. Code 0 for 7001, the large source, lays out
    // again and stays a video command; for 400, which is neither large nor small, it changes
    // nothing; for 10955 it lays out again but is no longer a video command.
    const std::vector<Case> cases{
        {"109 large concerned", "10901", "screen", 3, {}, {"10901"}, true, false, false},
        {"normal large, no stream change", "200", "normal", 3, {}, {"200"}, true, false, false},
        {"share large, no stream change", "7001", "screen", 5, {}, {"7001"}, false, false, false},
        {"share large, camera opens", "7001", "screen", 0, {}, {"7001"}, true, true, false},
        {"member joined", "7001", "screen", {}, 9, {"7001"}, true, false, false},
        {"stType change", "7001", "screen", 6, {}, {"7001"}, true, false, true},
        {"small camera closes", "7001", "screen", 1, {}, {"300"}, true, true, false},
        {"small renamed", "7001", "screen", 12, {}, {"300"}, false, false, false},
        {"other member", "7001", "screen", 0, {}, {"400"}, false, false, false},
        {"other 109 member", "7001", "screen", 0, {}, {"10955"}, true, false, false},
    };
    for (const auto& c : cases) {
        LayoutInput in;
        in.large = source(c.large, false, c.largeSt);
        // Member 300 is both the small view and the sole source, so the rows naming 300 concern
        // the small view.
        in.small = source(QStringLiteral("300"), true);
        in.sources = {in.small};
        in.actTypeUser = c.user;
        in.actTypeOther = c.other;
        in.numbers = c.numbers;
        // Set in every row, so an expected false shows the planner clearing it. The two camera
        // rows, code 0 on the large member and code 1 on the small one, are those that keep it.
        in.isVideoCmd = true;
        const auto plan = LayoutPlanner::plan(in);
        // Both sides are plain booleans: a row expecting no new layout passes when the plan has no
        // style, and would also pass with a style other than shareScreen.
        EXPECT_EQ(styleType(plan) == CurrentViewType::shareScreen, c.relayout) << c.name;
        EXPECT_EQ(plan.isVideoCmd, c.videoCmd) << c.name;
        EXPECT_EQ(plan.dropLargeVideoView, c.dropView) << c.name;
        EXPECT_EQ(plan.hideShareButton, true) << c.name;
    }
}

TEST(LayoutPlanner, ShareNoticeOnlyOnFirstStreamChangeOutsideTheShareLayout)
{
    LayoutInput in;
    in.large = source(QStringLiteral("7001"), false, QStringLiteral("screen"));
    in.small = source(QStringLiteral("300"), true);
    // Carries the sharer's name "Bob", which the first plan below must not use, because a small
    // source is there to supply one.
    in.shareUpdateType = ShareUpdateType::initInfo(QStringLiteral("7001"), QStringLiteral("Bob"));
    in.actTypeOther = 9;
    in.numbers = {QStringLiteral("7001")};
    in.curType = CurrentViewType::tile;
    // Code 9 on the large member 7001 is the member-joined change from the table above. Coming
    // from the tile layout it yields a notice named after small member 300, and loading is on
    // because the share is not paused.
    auto plan = LayoutPlanner::plan(in);
    ASSERT_TRUE(plan.notice);
    EXPECT_EQ(plan.notice->name, QStringLiteral("n300"));
    EXPECT_FALSE(plan.notice->asTitle);
    EXPECT_EQ(plan.shareLoading, true);

    // The input is otherwise unchanged, so the current layout alone decides: once the share layout
    // is up, the notice is not repeated.
    in.curType = CurrentViewType::shareScreen;
    EXPECT_FALSE(LayoutPlanner::plan(in).notice);

    // A shared camera whose camera is closed: the title carries the name.
    in.curType = CurrentViewType::tile;
    in.large = source(QStringLiteral("7001"), false, QStringLiteral("scCamera"));
    // With no small source to name, the notice falls back to "Bob" from the share update.
    in.small = nullptr;
    // A paused share is expected to show no loading state, the opposite of the first plan.
    in.isScreenSharePuased = true;
    plan = LayoutPlanner::plan(in);
    ASSERT_TRUE(plan.notice);
    EXPECT_TRUE(plan.notice->asTitle);
    EXPECT_EQ(plan.notice->name, QStringLiteral("Bob"));
    EXPECT_EQ(plan.shareLoading, false);
}

TEST(LayoutPlanner, FromStopShareRelaysOutWhateverTheCodes)
{
    LayoutInput in;
    // No change code and no member number is given, so this flag alone has to bring about the new
    // layout.
    in.fromStopShare = true;
    in.large = source(QStringLiteral("7001"), false, QStringLiteral("screen"));
    const auto plan = LayoutPlanner::plan(in);
    EXPECT_EQ(styleType(plan), CurrentViewType::shareScreen);
    EXPECT_TRUE(plan.updateRemarkForLarge);
    EXPECT_FALSE(plan.isVideoCmd);
}

TEST(LayoutPlanner, ShareButtonHiddenUnlessOwnPresenterIsLarge)
{
    LayoutInput in;
    // The button stays when the large source is both the user's own member and presenter. The next
    // two steps take away one condition at a time, first the presenter role and then the own
    // number, and either is enough to hide it.
    in.ownNumber = QStringLiteral("100");
    in.large = source(QStringLiteral("100"), true);
    in.large->member->isPresenter = true;
    EXPECT_EQ(LayoutPlanner::plan(in).hideShareButton, false);
    in.large->member->isPresenter = false;
    EXPECT_EQ(LayoutPlanner::plan(in).hideShareButton, true);
    // source makes a new member, so the presenter flag has to be set again on it.
    in.large = source(QStringLiteral("200"), true);
    in.large->member->isPresenter = true;
    EXPECT_EQ(LayoutPlanner::plan(in).hideShareButton, true);
}

TEST(LayoutPlanner, WhiteboardOpenerTakesThePage)
{
    LayoutInput in;
    in.hasRoom = true;
    // The opener stands second in the list, so the planner has to search the sources and not just
    // look at the first.
    auto opener = source(QStringLiteral("200"), true);
    opener->member->whiteBoardIsOpen = true;
    in.sources = {source(QStringLiteral("100"), true), opener};
    // Quotes, angle brackets and a non-Latin letter check the escaping: the quotes must gain a
    // backslash, the other characters must pass through unchanged.
    in.myselfNickName = QStringLiteral("Me \"<李>\"");
    in.myselfNumber = QStringLiteral("100");
    in.sessionId = QStringLiteral("s1");
    in.marsHost = QStringLiteral("https://wb.example/x");
    const auto plan = LayoutPlanner::plan(in);
    EXPECT_EQ(styleType(plan), CurrentViewType::whiteboard);
    ASSERT_TRUE(plan.whiteboardJoin);
    // Compared as exact text, so the order of the keys, their spelling and the absence of spaces
    // all count. The role is 1 because the user, 100, is not the owner, 200.
    EXPECT_EQ(*plan.whiteboardJoin,
              QStringLiteral("{\"isInfinity\":0,\"marsHost\":\"https://wb.example/x\",\"nickName\":\"Me \\\"<李>\\\"\","
                             "\"number\":\"100\",\"owerNumber\":\"200\",\"role\":1,\"sessionId\":\"s1\"}"));
    EXPECT_TRUE(plan.requestNoVideo);
    EXPECT_TRUE(plan.stopVideoSender);
    EXPECT_TRUE(plan.disableCameraButtons);
    EXPECT_EQ(plan.shareEnabled, false);
    EXPECT_EQ(plan.whiteboardOpenerName, QStringLiteral("n200"));

    // Here the user's number equals the owner's, 200, which gives role 0. Parsing the text instead
    // of comparing it leaves the empty arguments out of the check.
    const auto json = nlohmann::json::parse(
        whiteboardJoinJson(QStringLiteral("A"), QStringLiteral("200"), {}, QStringLiteral("200"), {}).toStdString());
    EXPECT_EQ(json["role"], 0);

    // Without a room the whiteboard is ignored.
    in.hasRoom = false;
    // The opener's flag is still set, yet the plan is the one for two open cameras without a large
    // source: tile.
    EXPECT_EQ(styleType(LayoutPlanner::plan(in)), CurrentViewType::tile);
}

TEST(LayoutPlanner, ScreenOnlyWindow)
{
    LayoutInput in;
    in.isScreenOnlyWindow = true;
    in.sources = {source(QStringLiteral("100"), true), source(QStringLiteral("300"), false)};
    // Member 500 is not among the sources, which plays a host who has left.
    in.hostNumber = QStringLiteral("500");
    in.hasRoom = true;
    auto plan = LayoutPlanner::plan(in);
    EXPECT_EQ(styleType(plan), CurrentViewType::screenOnly);
    EXPECT_FALSE(plan.updateScreenOnly); // no host among the sources: ends
    EXPECT_FALSE(plan.shareEnabled);
    EXPECT_FALSE(plan.hideShareButton);

    // Member 300 is listed with a closed camera, so being present is what makes someone a usable
    // host, not an open camera.
    in.hostNumber = QStringLiteral("300");
    plan = LayoutPlanner::plan(in);
    EXPECT_TRUE(plan.updateScreenOnly);
    EXPECT_EQ(plan.screenOnlyHostName, QStringLiteral("n300"));
    EXPECT_EQ(plan.shareEnabled, true);
    // A named whiteboard owner turns sharing off again although the host is still there.
    in.whiteboardOwnerName = QStringLiteral("W");
    EXPECT_EQ(LayoutPlanner::plan(in).shareEnabled, false);
}
