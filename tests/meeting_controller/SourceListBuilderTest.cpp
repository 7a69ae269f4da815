/*
 * Checks what SourceListBuilder::build makes of a room: the order of the sources, the large and
 * small choice, the share update and the reuse of earlier sources. A test describes its members as
 * short Rec rows, which record() turns into participants and input() wraps into a complete build
 * input around the local user 100. Each test then changes a few input fields and builds again, so
 * two results can be compared field by field or by pointer. Where a later build must know an
 * earlier one, previousOf() turns the earlier result into the previous list; without that step a
 * build counts as the first.
 */
#include "meeting_controller/SourceListBuilder.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {

// One member in the order the tests write it, since rows are filled by position. The microphone
// and camera flags say open, the opposite of the participant's fields. stType is optional so that
// a row can leave it absent with nullopt, which is different from "normal".
struct Rec {
    QString number;
    QString idType;
    bool micOpen = false;
    bool camOpen = false;
    qint64 joinIdx = 0;
    std::optional<QString> stType = QStringLiteral("normal");
    QString scSource;
    QString nick;
};

// An empty idType or scSource is not copied, so the participant keeps its own default there. An
// empty nick becomes "n" plus the number, for example "n200", which gives each member a
// recognisable name.
ParticipantPtr record(const Rec& r)
{
    auto p = std::make_shared<Participants>();
    p->number = r.number;
    if (!r.idType.isEmpty())
        p->idType = r.idType;
    p->isCloseMic = !r.micOpen;
    p->isCloseVideo = !r.camOpen;
    p->joinIdx = r.joinIdx;
    p->stType = r.stType;
    if (!r.scSource.isEmpty())
        p->scSourceNumber = r.scSource;
    p->nickName = r.nick.isEmpty() ? QStringLiteral("n") + r.number : r.nick;
    return p;
}

// The number 100 appears in myself, in the cached user and as the saved own number. With withUser
// false the cached user stays unset and the result has no own source, though myself and ownNumber
// are still filled in.
SourceBuildInput input(std::vector<Rec> recs, QString presenter = {}, bool withUser = true)
{
    SourceBuildInput in;
    in.room.presenter = presenter;
    for (const auto& r : recs)
        in.room.participants.push_back(record(r));
    // joinIdx 7 marks this copy of the own record, so a test can tell it from a record with number
    // 100 in the participants list.
    in.room.myself = record({QStringLiteral("100"), QStringLiteral("member"), true, true, 7});
    // Set to true so that the first test can see the builder turn it off on the own source.
    in.room.myself->isHideWin = true;
    if (withUser)
        in.curUser = CachedUserSnapshot{QStringLiteral("100"), QStringLiteral("Me"), QStringLiteral("a1")};
    in.ownNumber = QStringLiteral("100");
    return in;
}

// A member without a number shows as "?", so a list comparison fails with readable output instead
// of reading an empty optional.
QStringList numbersOf(const ConferenceSources& sources)
{
    QStringList out;
    for (const auto& s : sources)
        out << s->member->number.value_or(QStringLiteral("?"));
    return out;
}

// Pairs each source with the number at the same index, which needs numbers and sources to be
// equally long and in the same order. The pointers are shared, not cloned, so reuse can be checked
// by pointer equality.
std::vector<std::pair<QString, ConferenceViewModelPtr>> previousOf(const SourceBuildResult& r)
{
    std::vector<std::pair<QString, ConferenceViewModelPtr>> out;
    for (std::size_t i = 0; i < r.sources.size(); ++i)
        out.emplace_back(r.numbers.at(qsizetype(i)), r.sources[i]);
    return out;
}

} // namespace

// Member 300 is host and 200 has the lowest joinIdx, yet 100 leads. joinIdx 7 instead of 2 proves
// that the own record comes from myself, and the list of three proves that it replaces the one in
// the participants list rather than joining it.
TEST(SourceListBuilder, OwnRecordFirstEvenWhenAnotherHostsAndReplacesTheServersRecord)
{
    auto in = input({{QStringLiteral("300"), QStringLiteral("host"), true, true, 1},
                     {QStringLiteral("100"), QStringLiteral("member"), false, false, 2},
                     {QStringLiteral("200"), QString(), true, true, 0}});
    in.tempNickName = QStringLiteral("Temp");
    const auto r = SourceListBuilder::build(in);
    EXPECT_EQ(numbersOf(r.sources), (QStringList{"100", "300", "200"}));
    const auto& own = r.sources.front()->member;
    EXPECT_EQ(own->nickName, QStringLiteral("Temp"));
    EXPECT_EQ(own->stType, QStringLiteral("normal"));
    EXPECT_FALSE(own->isHideWin);
    EXPECT_EQ(own->idType, QStringLiteral("member"));
    EXPECT_EQ(own->joinIdx, 7);
    EXPECT_EQ(own->avatarID, QStringLiteral("a1"));
    ASSERT_EQ(r.chatMemList.size(), 3u);
}

// The temporary name is left unset here. An empty effective name counts as absent, and the cached
// "Me" is then used; the "n100" that record() gave myself does not show.
TEST(SourceListBuilder, NickNameFallsBackToEffectiveThenCachedName)
{
    auto in = input({});
    in.effectiveNickName = QStringLiteral("Eff");
    EXPECT_EQ(SourceListBuilder::build(in).sources.front()->member->nickName, QStringLiteral("Eff"));
    in.effectiveNickName.clear();
    EXPECT_EQ(SourceListBuilder::build(in).sources.front()->member->nickName, QStringLiteral("Me"));
}

// The cohost leads with both devices closed. Without a presenter the open camera (202) goes before
// the open microphone (201), and with one the two swap. Either open device outranks an earlier
// joinIdx, as 203 with index 3 still follows both.
TEST(SourceListBuilder, OrderingRulesWithAndWithoutPresenter)
{
    // 201: mic only; 202: camera only; 203 and 204 tie but for joinIdx.
    const std::vector<Rec> recs{{QStringLiteral("204"), {}, false, false, 9},
                                {QStringLiteral("201"), {}, true, false, 5},
                                {QStringLiteral("203"), {}, false, false, 3},
                                {QStringLiteral("202"), {}, false, true, 6},
                                {QStringLiteral("205"), QStringLiteral("cohost"), false, false, 8}};
    auto without = input(recs, {}, false);
    EXPECT_EQ(numbersOf(SourceListBuilder::build(without).sources),
              (QStringList{"205", "202", "201", "203", "204"}));
    // No member has the number 999: a presenter that is merely set is enough to change the order.
    auto with = input(recs, QStringLiteral("999"), false);
    EXPECT_EQ(numbersOf(SourceListBuilder::build(with).sources), (QStringList{"205", "201", "202", "203", "204"}));
}

// 10900 names 100 as its source, so it is the local user's own share and is missing from both the
// sources and the chat list.
TEST(SourceListBuilder, OwnShareLeftOutOnlyWithASavedOwnNumber)
{
    const std::vector<Rec> recs{{QStringLiteral("200"), {}, true, true, 1},
                                {QStringLiteral("10900"), {}, false, false, 2, QStringLiteral("screen"),
                                 QStringLiteral("100")}};
    auto in = input(recs);
    auto r = SourceListBuilder::build(in);
    EXPECT_EQ(numbersOf(r.sources), (QStringList{"100", "200"}));
    EXPECT_EQ(r.chatMemList.size(), 2u);

    // Without a saved own number nobody with an empty scSourceNumber is dropped.
    in.ownNumber.clear();
    // Only 200 is left to lose now. Its scSourceNumber was never set, and a plain comparison with
    // the cleared own number could take the two for equal.
    in.room.participants.pop_back();
    r = SourceListBuilder::build(in);
    EXPECT_EQ(numbersOf(r.sources), (QStringList{"100", "200"}));
}

TEST(SourceListBuilder, FirstBuildGivesTheOwnSourceThePreviewAndReusesByNumber)
{
    auto in = input({{QStringLiteral("200"), {}, true, true, 1}});
    const auto first = SourceListBuilder::build(in);
    ASSERT_TRUE(first.ownPreview);
    EXPECT_EQ(first.ownPreview, first.sources.front());
    EXPECT_TRUE(first.memberWrites.empty());

    // With a previous list, 100 and 200 must come back as the same objects. The two member writes
    // match these two reused sources; 300 is new and adds none.
    in.previous = previousOf(first);
    in.room.participants.push_back(record({QStringLiteral("300"), {}, true, true, 2}));
    const auto second = SourceListBuilder::build(in);
    EXPECT_FALSE(second.ownPreview);
    EXPECT_EQ(second.sources[0], first.sources[0]);
    EXPECT_EQ(second.sources[1], first.sources[1]);
    EXPECT_EQ(second.memberWrites.size(), 2u);

    // The own source made later (no cached user before) has no preview.
    auto later = input({{QStringLiteral("200"), {}, true, true, 1}}, {}, false);
    // This previous list holds 200 alone, so source 100 is new in the next build although the
    // build is not the first.
    later.previous = previousOf(SourceListBuilder::build(later));
    later.curUser = CachedUserSnapshot{QStringLiteral("100"), {}, {}};
    EXPECT_FALSE(SourceListBuilder::build(later).ownPreview);
}

TEST(SourceListBuilder, PresenterWithoutShare)
{
    auto in = input({{QStringLiteral("200"), {}, true, true, 1}}, QStringLiteral("200"));
    auto r = SourceListBuilder::build(in);
    EXPECT_EQ(r.large->member->number, QStringLiteral("200"));
    EXPECT_EQ(r.small, r.sources.front()); // the own source
    EXPECT_EQ(r.shareUpdateType, ShareUpdateType::none());

    // The local user presents: large and small are the same source.
    in = input({{QStringLiteral("200"), {}, true, true, 1}}, QStringLiteral("100"));
    r = SourceListBuilder::build(in);
    EXPECT_EQ(r.large, r.sources.front());
    EXPECT_EQ(r.small, r.large);

    // A "6"/"8" presenter (not a shared camera) gets a fresh companion.
    in = input({{QStringLiteral("8200"), {}, true, true, 1}}, QStringLiteral("8200"));
    r = SourceListBuilder::build(in);
    EXPECT_EQ(r.large->member->number, QStringLiteral("8200"));
    ASSERT_TRUE(r.small);
    // The companion carries the same number as the large source but is an object of its own, and
    // the list must not contain it.
    EXPECT_NE(r.small, r.large);
    EXPECT_EQ(r.small->member->number, QStringLiteral("8200"));
    EXPECT_EQ(std::count(r.sources.begin(), r.sources.end(), r.small), 0);
}

// The share 10920 becomes large, and its scSourceNumber leads to the sharer 200, who becomes
// small.
TEST(SourceListBuilder, RemoteShareSetsInitInfoOnceAndKeepsIt)
{
    const std::vector<Rec> recs{{QStringLiteral("200"), {}, true, true, 1, QStringLiteral("normal"), {},
                                 QStringLiteral("Bob")},
                                {QStringLiteral("10920"), {}, false, false, 2, QStringLiteral("screen"),
                                 QStringLiteral("200"), QStringLiteral("Bob share")}};
    auto in = input(recs);
    auto r = SourceListBuilder::build(in);
    EXPECT_EQ(r.large->member->number, QStringLiteral("10920"));
    EXPECT_EQ(r.small->member->number, QStringLiteral("200"));
    EXPECT_EQ(r.shareUpdateType, ShareUpdateType::initInfo(QStringLiteral("10920"), QStringLiteral("Bob share")));
    EXPECT_EQ(r.large->member->idType, QString()); // the sharer's (absent) idType
    EXPECT_EQ(r.relayPushes.size(), 2u);

    // The values x and y differ from the current share, so getting them back shows that an
    // existing initInfo is kept and not built again from 10920.
    in.shareUpdateType = ShareUpdateType::initInfo(QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_EQ(SourceListBuilder::build(in).shareUpdateType, in.shareUpdateType);

    // Gone: back to none.
    in.room.participants.pop_back();
    // The input still holds the x and y info here, so none is a real reset. With no share and no
    // presenter nothing is large.
    r = SourceListBuilder::build(in);
    EXPECT_EQ(r.shareUpdateType, ShareUpdateType::none());
    EXPECT_FALSE(r.large);
}

// Sharer 300 is not in the room. The share still becomes large, its idType falls back to
// "publisher", and small stays null because there is nobody to show.
TEST(SourceListBuilder, SharerMissingAndAbsentStTypeCountsAsShare)
{
    auto in = input({{QStringLiteral("10930"), {}, false, false, 2, std::nullopt, QStringLiteral("300")}});
    in.room.participants.back()->isScreenPausing = true;
    const auto r = SourceListBuilder::build(in);
    ASSERT_TRUE(r.large);
    EXPECT_EQ(r.large->member->number, QStringLiteral("10930"));
    EXPECT_TRUE(r.large->member->isCloseMic);
    EXPECT_EQ(r.large->member->idType, QStringLiteral("publisher"));
    EXPECT_EQ(r.isScreenSharePuased, false);
    EXPECT_FALSE(r.small);
}

// The presenter is 200 but the share belongs to 300, so 10930 leaves the list and the presenter is
// large instead of the share.
TEST(SourceListBuilder, ShareOfNonPresenterRemovedWhilePresenterSet)
{
    auto in = input({{QStringLiteral("200"), {}, true, true, 1},
                     {QStringLiteral("10930"), {}, false, false, 2, QStringLiteral("screen"), QStringLiteral("300")}},
                    QStringLiteral("200"));
    const auto r = SourceListBuilder::build(in);
    EXPECT_EQ(numbersOf(r.sources), (QStringList{"100", "200"}));
    EXPECT_EQ(r.large->member->number, QStringLiteral("200"));
}

// Large is null here, as the room has neither a share nor a presenter. An open overlay is then
// closed unless isShareWB says it is the local user's own.
TEST(SourceListBuilder, OverlayClosedOnlyWhenForeignAndNothingLarge)
{
    auto in = input({{QStringLiteral("200"), {}, true, true, 1}});
    in.overlayOpen = true;
    EXPECT_TRUE(SourceListBuilder::build(in).closeWhiteboard);
    in.isShareWB = true;
    EXPECT_FALSE(SourceListBuilder::build(in).closeWhiteboard);
}

// Built without the cached user, so the one remaining source must be 200; joinIdx 1 identifies the
// first of the two rows.
TEST(SourceListBuilder, DuplicatesKeepTheFirst)
{
    auto in = input({{QStringLiteral("200"), {}, true, true, 1}, {QStringLiteral("200"), {}, false, false, 2}}, {},
                    false);
    const auto r = SourceListBuilder::build(in);
    ASSERT_EQ(r.sources.size(), 1u);
    EXPECT_EQ(r.sources.front()->member->joinIdx, 1);
}
