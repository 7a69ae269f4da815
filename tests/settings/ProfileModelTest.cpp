// The profile page's model without widgets: signing out, the nickname
// commit and its replies, and the avatar upload.

#include "SettingsHarness.h"

#include "settings/SetupProfileViewModel.h"

#include "base/ViewModel.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QImage>

using namespace settings_test;
using nlohmann::json;

namespace {

// Exercises the profile view model by feeding its input and collecting the ReqStatus values it
// emits. ModelHarness keeps every status in order, so a test can compare the full sequence, an
// empty one included. Nickname commits and avatar uploads both go out as modifyMyInfo requests,
// which reply() answers or fails before the test looks at the statuses, cache, database and
// notifications. Sending a nickname can emit a status of its own, so those tests clear the list
// between the request and its reply.
struct ModelHarness : SettingsHarness {
    std::unique_ptr<SetupProfileViewModel> model;
    std::vector<ReqStatus> statuses;

    ModelHarness()
    {
        model = ViewModel::make<SetupProfileViewModel>(std::make_shared<SetupWindowCoordinate>(api, services));
        model->reqStatusSubject.subscribe([this](const ReqStatus& s) { statuses.push_back(s); }).endWith(&context);
    }
    // The model goes while the api and services it was made with still exist, and the flush runs
    // whatever it left queued.
    ~ModelHarness()
    {
        model.reset();
        flushEvents();
    }

    // Answers the waiting profile change; nothing: the request fails.
    void reply(const std::optional<json>& answer)
    {
        // An ASSERT that fails here leaves only this helper; the calling test goes on to its next
        // line.
        if (answer)
            ASSERT_TRUE(api->answer(QStringLiteral("modifyMyInfo"), *answer));
        else
            ASSERT_TRUE(api->fail(QStringLiteral("modifyMyInfo")));
        flushEvents();
    }

    void commit(const QString& text)
    {
        // The text has to be in place before the tap, because the commit works on the name held at
        // that moment.
        model->input->name.accept(text);
        model->input->nameCommitTap.onNext({});
    }

    // Ends the subscriptions tied to it. Being declared last it is destroyed first, so the
    // subscription that fills statuses ends before statuses goes.
    QObject context;
};

// The status carries the type modifyName, which sets it apart from the plain success that signing
// out gives.
ReqStatus nameSuccess()
{
    return ReqStatus::success(QStringLiteral("modifyName"));
}

} // namespace

TEST(ProfileModel, SignOutRunsInOrderWithoutARequest)
{
    for (const bool wechat : {false, true}) {
        SCOPED_TRACE(wechat ? "WeChat sign-in" : "password sign-in");
        ModelHarness h;
        h.signIn(QStringLiteral("13800138000"), std::nullopt);
        Settings::setWechatLogin(wechat);
        // Starts as false, so the check in the notification shows that signing out sets it after a
        // WeChat sign-in and leaves it alone otherwise.
        Settings::setWechatLogout(false);
        // Records the order of the three callbacks, and the first two also check what is already
        // done when they run. At the success status the rtc logout has been called but the user is
        // still cached; at the notification the user and the own number are cleared.
        QStringList steps;
        h.model->reqStatusSubject
            .subscribe([&](const ReqStatus&) {
                steps << QStringLiteral("success");
                EXPECT_TRUE(h.rtc->calls().contains(QStringLiteral("logout")));
                EXPECT_TRUE(h.cache->curUser) << "the status comes before the session is dropped";
            })
            .endWith(&h.context);
        rt::NotificationCenter::defaultCenter().observe(k_Logout_Notify_Name, &h.context, [&](const auto&) {
            steps << QStringLiteral("logout_notify");
            EXPECT_EQ(Settings::wechatLogout(), wechat);
            // The fallback tells a number cleared to empty text from one that is missing
            // altogether; only the first passes.
            EXPECT_EQ(Settings::ownNumber().value_or(QStringLiteral("absent")), QString());
            EXPECT_FALSE(h.cache->curUser);
            EXPECT_FALSE(h.cache->userSubject.value());
        });
        h.services->toLoginPage = [&] { steps << QStringLiteral("toLoginPage"); };

        // All three steps have to run inside this call, since they are compared straight after it
        // without a flush.
        h.model->input->logoutTap.onNext({});
        EXPECT_EQ(steps, (QStringList{"success", "logout_notify", "toLoginPage"}));
        EXPECT_TRUE(h.api->requests().empty());
        ASSERT_FALSE(h.statuses.empty());
        EXPECT_EQ(h.statuses.back(), ReqStatus::success());
    }
}

TEST(ProfileModel, ACommitOfTheSameNameOrOfBlanksSendsNothing)
{
    struct Row {
        std::optional<QString> cached; // nothing: no signed-in user
        QString typed;
        ReqStatus expected;
    };
    // The typed text is trimmed and then compared with the cached name, so "  Demo \n" equals Demo
    // and succeeds without a request. Blanks trim to empty text: that matches an empty cached
    // nickname and succeeds, but is refused as empty against Demo or with nobody signed in.
    const Row rows[] = {
        {QStringLiteral("Demo"), QStringLiteral("  Demo \n"), nameSuccess()},
        {QStringLiteral("Demo"), QStringLiteral(" \t "), ReqStatus::failure(l10n::text(QStringLiteral("nickname_empty")))},
        {QString(), QStringLiteral("   "), nameSuccess()},
        {std::nullopt, QString(), ReqStatus::failure(l10n::text(QStringLiteral("nickname_empty")))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        ModelHarness h;
        // Without a cached value nobody is signed in, and there is no user whose nickname could be
        // set.
        if (row.cached) {
            h.signIn(std::nullopt, std::nullopt);
            h.cache->curUser->nickName = row.cached;
        }
        h.commit(row.typed);
        EXPECT_EQ(h.statuses, std::vector<ReqStatus>{row.expected});
        EXPECT_TRUE(h.api->requests().empty());
    }
}

TEST(ProfileModel, TheNicknameRepliesAndOnlyTheLatestCommitCounts)
{
    struct Row {
        const char* name;
        std::optional<json> reply; // nothing: the request fails
        std::vector<ReqStatus> expected;
    };
    // Only a status that is the boolean true counts as accepted. The text "true" with the number 5
    // as its message emits nothing at all, just like a refusal without a message.
    const Row rows[] = {
        {"accepted", json{{"status", true}}, {nameSuccess()}},
        {"refused with a message", json{{"status", false}, {"msg", "taken"}}, {ReqStatus::failure(QStringLiteral("taken"))}},
        {"refused silently", json{{"status", false}}, {}},
        {"status as text", json{{"status", "true"}, {"msg", 5}}, {}},
        {"transport", std::nullopt, {ReqStatus::failure(l10n::text(QStringLiteral("network_exception")))}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelHarness h;
        h.signIn(std::nullopt, std::nullopt);
        h.commit(QStringLiteral("  New name "));
        const auto request = h.api->lastRequest(QStringLiteral("modifyMyInfo"));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->parameters()["info"], (json{{"nickName", "New name"}}));
        // value() gives empty text for a missing key, so an absent reqId fails this check as an
        // empty one does.
        EXPECT_FALSE(request->parameters().value("reqId", "").empty());
        // Drops what sending emitted, so the comparison below covers the reply alone.
        h.statuses.clear();
        h.reply(row.reply);
        EXPECT_EQ(h.statuses, row.expected);
        EXPECT_EQ(h.cache->curUser->nickName, QStringLiteral("Demo")) << "the page stores the name, not the model";
    }

    // Two quick commits: the first one's reply, whenever it comes, is dropped.
    ModelHarness h;
    h.signIn(std::nullopt, std::nullopt);
    h.commit(QStringLiteral("First"));
    h.commit(QStringLiteral("Second"));
    h.statuses.clear();
    // The newer request is answered first, so its refusal is already in place when the older one's
    // acceptance is tried. That second call's result is not checked, because the older request may
    // no longer be waiting.
    ASSERT_TRUE(h.api->answerNewest(QStringLiteral("modifyMyInfo"), json{{"status", false}, {"msg", "second"}}));
    // The first one's answer, should it still come, is dropped.
    h.api->answer(QStringLiteral("modifyMyInfo"), json{{"status", true}});
    flushEvents();
    EXPECT_EQ(h.statuses, std::vector<ReqStatus>{ReqStatus::failure(QStringLiteral("second"))});
    EXPECT_EQ(h.api->lastRequest(QStringLiteral("modifyMyInfo"))->parameters()["info"]["nickName"], "Second");
}

TEST(ProfileModel, AvatarRepliesAreAllTypedSoThePageCanRevert)
{
    const QString type = QStringLiteral("modifyAvatar");
    struct Row {
        const char* name;
        std::optional<json> reply;
        std::vector<ReqStatus> expected;
        // Covers the cache, the database and the notification together: the new ID reaches all
        // three or none.
        bool stored;
    };
    // Unlike a nickname, a refused avatar always gives a failure, with no message if the service
    // sent none, and each status carries the type. An acceptance without an avatarID still
    // succeeds, but nothing is stored and nobody is notified.
    const Row rows[] = {
        {"accepted without data", json{{"status", true}}, {ReqStatus::success(type)}, false},
        {"accepted", json{{"status", true}, {"data", {{"avatarID", "a-42"}}}}, {ReqStatus::success(type)}, true},
        {"refused with a message", json{{"status", false}, {"msg", "too big"}},
         {ReqStatus::failure(QStringLiteral("too big"), type)}, false},
        {"refused silently", json{{"status", false}}, {ReqStatus::failure(std::nullopt, type)}, false},
        {"transport", std::nullopt, {ReqStatus::failure(l10n::text(QStringLiteral("network_exception")), type)}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelHarness h;
        h.signIn(std::nullopt, std::nullopt);
        int notified = 0;
        QImage sent;
        rt::NotificationCenter::defaultCenter().observe(k_Avatar_Change_Notify_Name, &h.context,
                                                        [&](const rt::Notification& n) {
                                                            ++notified;
                                                            // value() gives a null image if the notification
                                                            // carries something else, and the size check below
                                                            // would then fail.
                                                            sent = n.object.value<QImage>();
                                                        });
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        // The picture has to be set before the upload, which must send the same data URL that
        // avatarDataURL() returns.
        h.model->avatar = picture;
        EXPECT_TRUE(h.model->avatarDataURL().startsWith(QStringLiteral("data:image/png;base64,")));
        h.model->uploadAvatar();
        EXPECT_TRUE(h.statuses.empty()) << "no progress for an avatar";
        const auto request = h.api->lastRequest(QStringLiteral("modifyMyInfo"));
        ASSERT_TRUE(request);
        EXPECT_EQ(QString::fromStdString(request->parameters()["info"]["avatar"].get<std::string>()),
                  h.model->avatarDataURL());
        h.reply(row.reply);
        EXPECT_EQ(h.statuses, row.expected);
        EXPECT_EQ(notified, row.stored ? 1 : 0);
        EXPECT_EQ(h.cache->curUser->avatarID, row.stored ? std::optional<QString>(QStringLiteral("a-42")) : std::nullopt);
        // The database has to agree with the cache; an absent ID reads as empty text here.
        EXPECT_EQ(h.db->queryLatestMySelf()->avatarID.value_or(QString()), row.stored ? QStringLiteral("a-42") : QString());
        if (row.stored) {
            EXPECT_EQ(sent.size(), picture.size());
        }
    }

    ModelHarness h;
    // With neither an image nor data the result is empty, not the bare data URL prefix.
    EXPECT_EQ(h.model->avatarDataURL(), QString());
    // P is not a hex digit, so the escape ends at 89 and the array holds the four bytes 89 50 4E
    // 47. In Base64 the first three become iVBO and the last one Rw==. No image is set, so the raw
    // bytes alone are enough for a URL.
    h.model->avatarData = QByteArray("\x89PNG", 4);
    EXPECT_EQ(h.model->avatarDataURL(), QStringLiteral("data:image/png;base64,iVBORw=="));
}
