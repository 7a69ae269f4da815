/*
 * Checks the view model behind one conference member: how it is created, how its value records
 * compare, what an update publishes and what a copy inherits. The tests build a model through
 * make(), drive it with setters, update() and pushVoiceLevel(), then read its relays by value or
 * through subscriptions. A relay hands its current value to a new subscriber, so the subscription
 * tests either count that first delivery or discard it. The QWidgets are plain stack objects used
 * for their addresses.
 */
#include "MeetingWindowTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

using mwtest::member;

TEST(ConferenceViewModel, MakeNeedsAMemberAndPushesNothingAtFirst)
{
    // A missing member gives a null result instead of an empty model, so callers have to test what
    // make() returns.
    EXPECT_EQ(ConferenceViewModel::make(nullptr), nullptr);

    QWidget view;
    auto vm = ConferenceViewModel::make(member("100"), &view);
    ASSERT_TRUE(vm);
    EXPECT_EQ(vm->videoView(), &view);
    EXPECT_EQ(vm->localView(), nullptr);
    EXPECT_EQ(vm->voiceLevel, 0);
    EXPECT_EQ(vm->videoSize, QSizeF(0, 0));
    // The constructor's view is stored without a push.
    EXPECT_FALSE(vm->rxVideo().value().has_value());

    // First subscription: closed devices, no roles, no name or avatar.
    EXPECT_TRUE(vm->rxIsCloseVideo().value());
    EXPECT_TRUE(vm->rxIsCloseMic().value());
    EXPECT_TRUE(vm->rxIsCloseSpeaker().value());
    EXPECT_FALSE(vm->rxIsHost().value());
    EXPECT_FALSE(vm->rxIsCoHost().value());
    EXPECT_FALSE(vm->rxName().value());
    EXPECT_FALSE(vm->rxHeader().value());
    EXPECT_FALSE(vm->rxLocalVideo().value());
    EXPECT_FALSE(vm->rxVoiceLevel().value());
}

TEST(ConferenceViewModel, RecordsCompareNumbersAsOptionalsAndViewsByIdentity)
{
    QWidget a;
    QWidget b;
    EXPECT_EQ((videoData{QString("1"), &a}), (videoData{QString("1"), &a}));
    EXPECT_NE((videoData{QString("1"), &a}), (videoData{QString("1"), &b}));
    // An absent number and an empty one are different records, because an empty optional never
    // equals an optional holding a string. The voice level below follows the same rule: no level
    // is not level 0.
    EXPECT_NE((videoData{std::nullopt, &a}), (videoData{QString(""), &a}));
    EXPECT_EQ((localVideoData{std::nullopt, nullptr}), (localVideoData{std::nullopt, nullptr}));
    EXPECT_EQ((voiceLevelData{QString("1"), 5}), (voiceLevelData{QString("1"), 5}));
    EXPECT_NE((voiceLevelData{QString("1"), std::nullopt}), (voiceLevelData{QString("1"), 0}));

    // The same view twice: a subscriber that drops repeats sees it once.
    auto vm = ConferenceViewModel::make(member("100"));
    std::vector<std::optional<videoData>> seen;
    // distinctUntilChanged relies on the record equality checked above. Five values arrive (the
    // initial none, a, a, b, null view) and the second a is dropped, which leaves four.
    auto d = vm->rxVideo().asObservable().distinctUntilChanged().subscribe(
        [&](const std::optional<videoData>& v) { seen.push_back(v); });
    vm->setVideoView(&a);
    vm->setVideoView(&a);
    vm->setVideoView(&b);
    // Clearing the view still publishes a record: it carries number 100 with a null view, unlike
    // the initial empty optional.
    vm->setVideoView(nullptr);
    ASSERT_EQ(seen.size(), 4u); // initial none, a, b, none-view
    EXPECT_EQ(seen[1]->video.data(), &a);
    EXPECT_EQ(seen[2]->video.data(), &b);
    EXPECT_EQ(*seen[3]->number, QString("100"));
    EXPECT_EQ(seen[3]->video.data(), nullptr);
}

TEST(ConferenceViewModel, UpdatePublishesInOrderAndRolesByExactText)
{
    struct Case {
        std::optional<QString> idType;
        bool host;
        bool cohost;
    };
    // The last row shows that role matching is case-sensitive: "HOST" makes the member neither
    // host nor co-host.
    const Case cases[] = {{std::nullopt, false, false},
                          {QString("host"), true, false},
                          {QString("cohost"), false, true},
                          {QString("HOST"), false, false}};
    for (const auto& c : cases) {
        auto vm = ConferenceViewModel::make(member("100"));
        QStringList order;
        // Declared after vm and order, so it is destroyed before them, while the list that the
        // callbacks append to still exists.
        rx::DisposeBag bag;
        vm->rxName().subscribe([&](const auto&) { order << "name"; }).disposed(bag);
        vm->rxHeader().subscribe([&](const auto&) { order << "header"; }).disposed(bag);
        vm->rxIsCloseVideo().subscribe([&](const bool&) { order << "video"; }).disposed(bag);
        vm->rxIsCloseMic().subscribe([&](const bool&) { order << "mic"; }).disposed(bag);
        vm->rxIsCloseSpeaker().subscribe([&](const bool&) { order << "speaker"; }).disposed(bag);
        vm->rxIsHost().subscribe([&](const bool&) { order << "host"; }).disposed(bag);
        vm->rxIsCoHost().subscribe([&](const bool&) { order << "cohost"; }).disposed(bag);
        // Subscribing has already added one entry per relay. Without this clear the list would
        // hold those seven as well as the seven from update().
        order.clear();

        auto next = member("100", "Bob");
        next->idType = c.idType;
        next->avatarID = QString("av1");
        next->isCloseMic = false;
        next->isCloseSpeaker = false;
        vm->update(next);
        EXPECT_EQ(order, (QStringList{"name", "header", "video", "mic", "speaker", "host", "cohost"}));
        EXPECT_EQ(vm->member, next);
        EXPECT_EQ(vm->rxName().value(), QString("Bob"));
        EXPECT_EQ(vm->rxHeader().value(), QString("av1"));
        EXPECT_FALSE(vm->rxIsCloseVideo().value());
        EXPECT_FALSE(vm->rxIsCloseMic().value());
        EXPECT_EQ(vm->rxIsHost().value(), c.host) << c.idType.value_or("<none>").toStdString();
        EXPECT_EQ(vm->rxIsCoHost().value(), c.cohost) << c.idType.value_or("<none>").toStdString();
        // Video and level relays are left alone.
        EXPECT_FALSE(vm->rxVideo().value());
        EXPECT_FALSE(vm->rxVoiceLevel().value());
    }
}

TEST(ConferenceViewModel, CopyHasFreshRelaysAndIgnoresTheOriginal)
{
    QWidget remote;
    QWidget preview;
    auto vm = ConferenceViewModel::make(member("100"), &remote);
    vm->setLocalView(&preview);
    // The rename and the level are pushed before copying, so a copy that took over relay values
    // would show "Renamed" and 40 below.
    vm->update(member("100", "Renamed"));
    vm->pushVoiceLevel(40);

    auto copy = vm->copy();
    ASSERT_NE(copy, vm);
    EXPECT_EQ(copy->member, vm->member);
    EXPECT_EQ(copy->videoView(), &remote);
    EXPECT_EQ(copy->localView(), &preview);
    EXPECT_EQ(copy->voiceLevel, 0);
    // The preview relay already holds a record in the copy, whereas the name and level relays
    // start empty.
    EXPECT_EQ(copy->rxLocalVideo().value()->localVideo.data(), &preview);
    EXPECT_FALSE(copy->rxName().value()); // fresh, not "Renamed"
    EXPECT_FALSE(copy->rxVoiceLevel().value());

    std::vector<std::optional<QString>> names;
    auto d = copy->rxName().subscribe([&](const std::optional<QString>& n) { names.push_back(n); });
    vm->update(member("100", "Again"));
    vm->pushVoiceLevel(80);
    // The single entry is the empty name delivered on subscribing; "Again" went to the original's
    // relay alone.
    EXPECT_EQ(names.size(), 1u);
    EXPECT_FALSE(copy->rxVoiceLevel().value());
}
