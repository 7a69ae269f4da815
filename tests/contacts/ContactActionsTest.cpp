// A contact's menu and what its entries do: call, join, delete, share the
// screen and copy the meeting link, through the real page on fakes.

#include "ContactsHarness.h"

#include "contacts/DirectoryTreeModel.h"

#include "core/YoqConfig.h"
#include "contacts/ContactOutlineView.h"
#include "kit/CommonMenuConfig.h"
#include "kit/HomeRowView.h"
#include "kit/TextField.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "kit/Window.h"
#include "kit/base/NotificationNames.h"
#include "media/ShareCodes.h"
#include "runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>

#include <thread>

using contacts_test::ContactsHarness;
using contacts_test::acmeData;
using contacts_test::contact;
using contacts_test::contactReply;
using contacts_test::flushEvents;
using nlohmann::json;

namespace {

// Builds a contact from the user's own list. A null num skips the assignment, so the contact keeps
// the default it is created with; the "personal without a number" menu case and the join that must
// do nothing rely on that.
ContactItem personalContact(const char* name, const char* num)
{
    ContactItem c;
    c.name = QString::fromUtf8(name);
    if (num)
        c.num = QString::fromUtf8(num);
    return c;
}

// Builds a company directory entry. Apart from name and number the fields are fixed, so two
// entries in a test differ only by those. The fixed "av1" comes back in ContactCall, which checks
// that it reaches the call as the avatar.
BookNode entry(const char* name, const char* number)
{
    return BookNode(1, QString::fromUtf8(number), QStringLiteral("av1"), QString::fromUtf8(name), QStringLiteral("AC/5"));
}

// A started contacts page with both of its lists loaded, which each test drives through the menu
// of an item. The outcomes are read from the fakes in h: tips, toasts, conference steps and
// real-time calls.
struct ActionPage {
    ContactsHarness h;
    ContactsController* page = nullptr;

    ActionPage()
    {
        // Comes before the page is started so that texts are their own keys from the outset. That
        // is why the tests can compare titles, tips and toasts with names such as "ct_menu_edit".
        h.useKeyTexts();
        page = h.startPage();
        // The load has to be asked for before the next line can answer it. The reply puts Li Lei
        // first among the personal contacts, and the right-click test depends on that row.
        page->viewModel()->loadData();
        h.answerLoad(json::array({contact("Li Lei", "13900139000"), contact("Room", "8123456789")}), acmeData());
    }
    QStringList tipsInfos() const
    {
        QStringList out;
        // A tip without an info text adds an empty string instead of being skipped, so the list
        // has one element per tip and comparing it also checks how many were shown.
        for (const auto& t : h.alerts.tips())
            out << t.info.value_or(QString());
        return out;
    }
    QStringList menuTitles(const ContactRowItem& item) const
    {
        auto menu = page->makeItemMenu(item, QPoint(100, 100), 110);
        QStringList titles;
        // No menu and a menu without entries both give an empty list, so a caller cannot tell them
        // apart by the result.
        if (menu)
            for (const auto& i : menu->items())
                titles << i.title();
        return titles;
    }
    // Runs the entry of the title key.
    void choose(const ContactRowItem& item, const QString& key)
    {
        auto menu = page->makeItemMenu(item, QPoint(100, 100), 110);
        // A failed ASSERT leaves only this function and not the test that called it; the test goes
        // on with nothing chosen.
        ASSERT_TRUE(menu);
        // Entries are found by their localized title in the language set at this moment. A key
        // that is not in the menu runs nothing and reports nothing, so the caller has to check for
        // an effect of the action.
        for (const auto& i : menu->items())
            if (i.title() == l10n::text(key))
                i.action()(i.id());
    }
    // The facade's share outcome, from the real-time layer's thread.
    void shareOutcome(bool success, const WirelessShareCode& code)
    {
        std::thread layer([&] {
            h.rtc->notify([&](RTCClientProtocol& d) { d.didWirelessShareStatus(success, code); });
        });
        // Joining first makes sure the notification has been delivered on the other thread. Only
        // then are this thread's events flushed, so whatever was queued for it in the meantime is
        // handled before the caller's checks.
        layer.join();
        flushEvents();
    }
};

} // namespace

TEST(ContactMenu, EntriesByKindOfItem)
{
    ActionPage p;
    // The lists are compared in order, and the order differs by origin: a personal device has
    // screen sharing before joining, a company device has it after. Sharing is the one entry that
    // sets a device apart from a person of the same origin.
    const QStringList personalDevice{"ct_menu_videoCall", "ct_menu_screenShare", "ct_menu_joinCloudMeet",
                                     "ct_menu_copyLink",  "ct_menu_copyNumber",  "ct_menu_edit",
                                     "ct_menu_delete"};
    struct Case {
        const char* name;
        ContactRowItem item;
        QStringList titles;
    };
    // The device rows use numbers starting with 8 or 6, the person rows 139 and 137. A missing
    // number still gives the full six entries of a person, and std::monostate stands for a row
    // that is no entry at all.
    const Case cases[] = {
        {"personal device", personalContact("Room", "8123"), personalDevice},
        {"personal person", personalContact("Li", "139"),
         {"ct_menu_videoCall", "ct_menu_joinCloudMeet", "ct_menu_copyLink", "ct_menu_copyNumber", "ct_menu_edit",
          "ct_menu_delete"}},
        {"personal without a number", personalContact("Li", nullptr),
         {"ct_menu_videoCall", "ct_menu_joinCloudMeet", "ct_menu_copyLink", "ct_menu_copyNumber", "ct_menu_edit",
          "ct_menu_delete"}},
        {"company device", entry("Hall", "6123"),
         {"ct_menu_videoCall", "ct_menu_joinCloudMeet", "ct_menu_screenShare", "ct_menu_copyLink",
          "ct_menu_copyNumber"}},
        {"company member", entry("Anna", "137"),
         {"ct_menu_videoCall", "ct_menu_joinCloudMeet", "ct_menu_copyLink", "ct_menu_copyNumber"}},
        {"header or group", std::monostate{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.menuTitles(c.item), c.titles) << c.name;

    auto menu = p.page->makeItemMenu(personalContact("Li", "139"), QPoint(300, 200), 110);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->configuration()->menuItemHeight(), 40);
    EXPECT_EQ(menu->configuration()->contentWidth(), 110);
    // The menu point is given in global coordinates while the offset counts from the left edge of
    // the page's screen. On a screen that starts at 0 the offset is 300; on one that starts at 100
    // it would be 200.
    EXPECT_EQ(menu->configuration()->contentXOffset(), 300 - p.page->screen()->geometry().left());
}

TEST(ContactMenu, RightClicksOpenItOnEntriesButNotOverASearchOrOnHeaders)
{
    ActionPage p;
    ContactOutlineView* view = p.page->outlineView;
    DirectoryTreeModel& m = *p.page->outlineModel();
    // Without animation the rows have their final place as soon as the group is expanded. The
    // clicks below aim at the centre of visualRect, which is empty for a row inside a collapsed
    // group.
    view->setAnimated(false);
    view->expand(m.personalIndex());
    flushEvents();
    const auto rightClick = [&](const QModelIndex& index) {
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(index).center());
        flushEvents();
    };
    // The first personal row is Li Lei with 13900139000, a person and not a device, hence six
    // entries and no screen sharing.
    rightClick(m.index(0, 0, m.personalIndex()));
    ASSERT_TRUE(p.page->itemMenu && p.page->itemMenu->isOpen());
    EXPECT_EQ(p.page->itemMenu->numberOfItems(), 6);
    // A header closes the open menu and opens none.
    rightClick(m.personalIndex());
    EXPECT_FALSE(p.page->itemMenu);
    // Over a search the outline has no menu; the results have theirs.
    QTest::keyClicks(p.page->sfSearch, QStringLiteral("Li"));
    flushEvents();
    const QPoint at = view->visualRect(m.index(0, 0, m.personalIndex())).center();
    // The event is built by hand and passed straight to the handler, so this check does not depend
    // on whether the outline can still receive a real click while the search is showing.
    QMouseEvent overSearch(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::RightButton,
                           Qt::RightButton, Qt::NoModifier);
    p.page->outlineRightClicked(&overSearch, m.index(0, 0, m.personalIndex()));
    EXPECT_FALSE(p.page->itemMenu);
    HomeRowView* row = p.page->searchTableView->rowView(0, true);
    ASSERT_TRUE(row);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    // The result row is also driven through its callback. The menu must again have six entries,
    // which shows that a search result gets the same number as the outline row of that contact.
    row->rightClickCallback(&click, *row);
    ASSERT_TRUE(p.page->itemMenu);
    EXPECT_EQ(p.page->itemMenu->numberOfItems(), 6);
    // The menu is still open at this point and is closed before the page and its harness go away.
    p.page->itemMenu->dismiss(false, false);
}

TEST(ContactCall, CallsOtherNumbersAndRefusesItsOwn)
{
    struct Case {
        const char* name;
        std::optional<QString> num;
        std::optional<QString> own;
        bool self;
    };
    // The rows pin how numbers are matched. 13800138000 equals 38613800138000 because an
    // eleven-digit number may gain 386. In 00120034 each 00 counts as 3, giving 3, 12, 3, 34, that
    // is 312334. Eleven digits that start with 3, or only ten digits, gain no 386 and so do not
    // match. Two absent numbers count as equal, which makes the contact the user's own.
    const Case cases[] = {
        {"the own number", QStringLiteral("13800138000"), QStringLiteral("13800138000"), true},
        {"no numbers at all", std::nullopt, std::nullopt, true},
        {"386 before eleven digits", QStringLiteral("13800138000"), QStringLiteral("38613800138000"), true},
        {"00 at the start and in the middle", QStringLiteral("00120034"), QStringLiteral("312334"), true},
        {"a leading 3 is kept", QStringLiteral("31380013800"), QStringLiteral("38631380013800"), false},
        {"another number", QStringLiteral("13900139000"), QStringLiteral("13800138000"), false},
        {"ten digits get no prefix", QStringLiteral("1380013800"), QStringLiteral("3861380013800"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContactsController::isOwnNumber(c.num, c.own), c.self) << c.name;

    ActionPage p;
    // 13800138000 is the number the harness is signed in with; the share test below shows it as
    // the caller in startWirelessShare. The refusal must come before the conference is touched.
    p.choose(personalContact("Self", "13800138000"), QStringLiteral("ct_menu_videoCall"));
    EXPECT_EQ(p.tipsInfos(), QStringList{QStringLiteral("call_self_tips")});
    EXPECT_FALSE(p.h.conference->called);

    // A member of the company: the call takes its name, number and avatar;
    // a refused camera starts it without video.
    p.h.cameraGranted = false;
    p.choose(entry("Anna", "13700137000"), QStringLiteral("ct_menu_videoCall"));
    ASSERT_TRUE(p.h.conference->called);
    EXPECT_EQ(p.h.conference->steps.last(), QStringLiteral("startDirectCall Anna 13700137000 1 0"));
    EXPECT_EQ(p.h.conference->called->avatarID, QStringLiteral("av1"));
    // The count covers both choices made in this test, the refused call to the own number
    // included, so just one of the two went through a connection check.
    EXPECT_EQ(p.h.connectionChecks, 1);
}

TEST(ContactCall, OfflineRefusesCallsAndJoins)
{
    ActionPage p;
    p.h.rtc->presenceValue = RTCPresenceStatus::call;
    p.choose(personalContact("Li", "139"), QStringLiteral("ct_menu_videoCall"));
    p.choose(personalContact("Li", "139"), QStringLiteral("ct_menu_joinCloudMeet"));
    // Both refusals give a tip, but only the join has a title. The size is asserted first because
    // the lines below index into the list.
    ASSERT_EQ(p.h.alerts.tips().size(), 2u);
    EXPECT_FALSE(p.h.alerts.tips()[0].title.has_value());
    EXPECT_EQ(p.h.alerts.tips()[0].info, QStringLiteral("call_fail_error08"));
    EXPECT_EQ(p.h.alerts.tips()[1].title, QStringLiteral("join_meeting_fail"));
    EXPECT_TRUE(p.h.conference->steps.isEmpty());
    // This flag is not part of the page but shared state, so a refused join has to leave it as it
    // was; a successful join turns it on, as the next test checks.
    EXPECT_FALSE(Settings::isJoinFromContacts);
}

TEST(ContactJoin, ClosesTheOldMeetingFirstAndJoinsMuted)
{
    ActionPage p;
    // Filled in beforehand so that the check for an empty nickname further down proves that
    // joining clears it.
    p.h.cache->nickName = QStringLiteral("Typed before");
    p.choose(personalContact("Room", "812 345 6789"), QStringLiteral("ct_menu_joinCloudMeet"));
    // The order is the point of this check. The fields are in place and the close command for the
    // old meeting has gone out before roomCall starts the new one.
    EXPECT_EQ(p.h.conference->steps, (QStringList{QStringLiteral("install"), QStringLiteral("fields"),
                                                  QStringLiteral("sendRoomCommand"), QStringLiteral("roomCall 0 0 0")}));
    EXPECT_EQ(p.h.roomCommands, QStringList{QStringLiteral("close")});
    const ConferenceJoinFields& f = p.h.conference->fields;
    // The spaces of the stored number are dropped: "812 345 6789" is joined as 8123456789.
    EXPECT_EQ(f.roomNum, QStringLiteral("8123456789"));
    EXPECT_EQ(f.roomPwd, QString());
    EXPECT_TRUE(f.isFromJoin && f.banVideo && f.banMic);
    EXPECT_FALSE(f.isP2PToRoom || f.isStopRecvAudio || f.isScreenOnly || f.isWirelessScreenJoin || f.inviteMain);
    EXPECT_EQ(f.callType, CallType::join_room);
    EXPECT_TRUE(f.mainNumber.isEmpty());
    EXPECT_TRUE(Settings::isJoinFromContacts);
    EXPECT_TRUE(p.h.cache->nickName.isEmpty());
    EXPECT_TRUE(std::holds_alternative<ContactItem>(p.page->joinItem));
    // A contact without a number joins nothing.
    p.h.conference->steps.clear();
    p.choose(personalContact("None", nullptr), QStringLiteral("ct_menu_joinCloudMeet"));
    EXPECT_TRUE(p.h.conference->steps.isEmpty());
}

TEST(ContactCopy, NumberAsStored)
{
    ActionPage p;
    // The number is copied without regrouping, unlike in the invitation text, where 8123456789 is
    // written as 812 345 6789.
    p.choose(entry("Anna", "13700137000"), QStringLiteral("ct_menu_copyNumber"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("13700137000"));
    EXPECT_EQ(p.h.toasts, QStringList{QStringLiteral("invite_copy_success")});
}

TEST(ContactDelete, AsksByLanguageAndReloadsOnlyWhenConfirmed)
{
    struct Case {
        const char* language;
        AlertClickType click;
        std::optional<QString> reply;
        bool namedInMessage;
        QStringList toasts;
    };
    // Only the zh-Hans question names the contact. A reply of false and a reply that is not JSON,
    // "?", both end in the failure toast. The row without a reply is the cancelled one, where no
    // request may go out.
    const Case cases[] = {
        {"zh-Hans", AlertClickType::confirm, QStringLiteral(R"({"return_code":true})"), true, {"delete_success"}},
        {"en", AlertClickType::confirm, QStringLiteral(R"({"return_code":false})"), false, {"delete_failure"}},
        {"en", AlertClickType::confirm, QStringLiteral("?"), false, {"delete_failure"}},
        {"en", AlertClickType::cancel, std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ActionPage p;
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(c.language));
        // Loading the page has already made calls, so the number made so far is remembered and
        // later checks look only at what comes after it.
        const QStringList before = p.h.rtc->calls();
        p.choose(personalContact("Zoë", "555"), QStringLiteral("ct_menu_delete"));
        ASSERT_EQ(p.h.alerts.tips().size(), 1u);
        const auto tip = p.h.alerts.tips()[0];
        EXPECT_EQ(tip.info->contains(QString::fromUtf8("Zoë")), c.namedInMessage);
        EXPECT_FALSE(tip.countdown);
        p.h.alerts.answer(c.click);
        const QStringList sent = p.h.rtc->calls().mid(before.size());
        if (!c.reply) {
            EXPECT_TRUE(sent.isEmpty());
            continue;
        }
        EXPECT_EQ(sent, QStringList{QStringLiteral("sendContactCommand delete 555")});
        // The reply arrives from a worker thread, so the events have to be flushed before the
        // toast and a possible reload can be seen.
        p.h.rtc->completeContactFromWorker(true, c.reply);
        flushEvents();
        EXPECT_EQ(p.h.toasts, c.toasts);
        // Only a deletion loads the lists again.
        EXPECT_EQ(p.h.rtc->calls().mid(before.size()).contains(QStringLiteral("sendContactCommand query 0")),
                  c.toasts == QStringList{"delete_success"});
    }
}

TEST(ContactShare, StartsAWirelessShareOfTheWholeScreen)
{
    ActionPage p;
    p.choose(entry("Hall", "6123"), QStringLiteral("ct_menu_screenShare"));
    EXPECT_TRUE(p.h.alerts.progressShowing());
    // The expected string is positional: the user's own number comes first, then the number of the
    // chosen device, and later its name. A change in the order or number of arguments fails here.
    EXPECT_EQ(p.h.rtc->calls().last(), QStringLiteral("startWirelessShare 13800138000 6123 -1 -1 false false Hall "
                                                      "none true true false false false"));
    // Screen capture refused: a notice, no share, no progress.
    ActionPage q;
    q.h.screenCaptureAllowed = false;
    q.choose(personalContact("Room", "8123"), QStringLiteral("ct_menu_screenShare"));
    EXPECT_FALSE(q.h.alerts.progressShowing());
    // The load has left other calls in the list, so the check filters by name instead of expecting
    // an empty list.
    EXPECT_TRUE(q.h.rtc->calls().filter(QStringLiteral("startWirelessShare")).isEmpty());
    EXPECT_EQ(q.tipsInfos(), QStringList{QStringLiteral("share_capture_denied")});
}

TEST(ContactShare, OnlyTheAnswerToItsOwnShareIsActedOn)
{
    using C = WirelessShareCodeCases;
    ActionPage p;
    QList<QVariant> posted;
    rt::NotificationCenter::defaultCenter().observe(k_Contact_ScreenShare_Notify_Name, p.page,
                                                    [&](const rt::Notification& n) { posted << n.object; });
    // Asks for a share with 6123. The outcomes below are accepted or ignored according to this
    // number and to whether a share is still waiting for its answer.
    const auto share = [&p] { p.choose(entry("Hall", "6123"), QStringLiteral("ct_menu_screenShare")); };
    struct Success {
        const char* name;
        WirelessShareCode code;
        QVariantMap notice;
    };
    // Builds the expected notice. The type is stored as an int, so the posted map is compared by
    // its plain number.
    const auto map = [](const char* ori, const char* number, ShareJoinType type, bool mic, bool video, bool recv) {
        return QVariantMap{{"oriNumber", ori},     {"number", number},     {"type", int(type)},
                           {"isCloseMic", mic},    {"isCloseVideo", video}, {"isRecvAudio", recv}};
    };
    // A share-only join is announced as a room join with microphone and camera closed and no audio
    // received, plus inviteMain. The other notices must not have that key, since comparing the
    // maps fails on an extra one.
    QVariantMap onlyJoin = map("6123", "6123", ShareJoinType::forRoom, true, true, false);
    onlyJoin.insert("inviteMain", true);
    // Either number of an outcome can tie it to the share: the room case has 6123 first and 600
    // second, the random case has 1 first and 6123 second. Both are accepted, and both numbers are
    // passed on unchanged.
    const Success successes[] = {
        {"p2p", C::p2p{"6123", "6123", true, false, true},
         map("6123", "6123", ShareJoinType::forP2P, true, false, true)},
        {"room", C::room{"6123", "600", false, true, false},
         map("6123", "600", ShareJoinType::forRoom, false, true, false)},
        {"random", C::random{"1", "6123", false, false, false},
         map("1", "6123", ShareJoinType::forRoom, false, false, false)},
        {"share only", C::shareOnlyJoin{"6123", "6123", true}, onlyJoin},
    };
    for (const auto& s : successes) {
        posted.clear();
        // An outcome uses up the share it answers, so each round has to ask for a new one.
        share();
        p.shareOutcome(true, s.code);
        ASSERT_EQ(posted.size(), 1) << s.name;
        EXPECT_EQ(posted[0].toMap(), s.notice) << s.name;
        EXPECT_FALSE(p.h.alerts.progressShowing()) << s.name;
    }
    struct Failure {
        WirelessShareCode code;
        const char* toast;
    };
    // These codes are built without a number, so there is nothing to match against 6123; they
    // count because a share is waiting. The lock and other codes both give the general failure
    // text.
    const Failure failures[] = {
        {C::wrong{}, "share_number_error"},  {C::block{}, "call_fail_error05"},   {C::logout{}, "call_fail_error06"},
        {C::offline{}, "share_offline_error"}, {C::call{}, "device_busy"},      {C::upgrade{}, "call_fail_error03"},
        {C::noExist{}, "call_fail_error04"}, {C::limit{}, "share_disable_tips"}, {C::lock{}, "share_failure"},
        {C::other{}, "share_failure"},
    };
    for (const auto& f : failures) {
        p.h.toasts.clear();
        share();
        p.shareOutcome(false, f.code);
        EXPECT_EQ(p.h.toasts, QStringList{QString::fromLatin1(f.toast)});
        EXPECT_FALSE(p.h.alerts.progressShowing());
    }

    // Not answers to this page's share: with none asked for, a meeting's or
    // a call's own share (capture and connection), another window's lookup;
    // while one is asked for, the outcome for another number, and a second
    // answer after the first.
    p.h.toasts.clear();
    posted.clear();
    // Progress is put up by hand so that the outcomes arriving before any share is asked for meet
    // one that is already showing.
    p.h.alerts.showProgressAlert();
    p.shareOutcome(true, C::captureSuccess{});
    p.shareOutcome(true, C::connectSuccess{"90001", "Room"});
    p.shareOutcome(false, C::offline{});
    p.shareOutcome(true, C::p2p{"7777", "7777", true, true, false});
    share();
    p.shareOutcome(true, C::captureSuccess{});
    p.shareOutcome(true, C::p2p{"7777", "7777", true, true, false});
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(p.h.toasts.isEmpty());
    EXPECT_TRUE(p.h.alerts.progressShowing());
    // The same failure is sent twice. The first answers the waiting share and gives the toast, the
    // second finds none waiting, so the list holds one toast and not two.
    p.shareOutcome(false, C::offline{});
    p.shareOutcome(false, C::offline{});
    EXPECT_EQ(p.h.toasts, QStringList{QStringLiteral("share_offline_error")});

    // The answer counts also when another tab has become current since.
    share();
    p.h.tabbar->showContent(new QWidget());
    p.h.tabbar->curTab = p.h.tabbar->btnHome;
    p.shareOutcome(true, C::p2p{"6123", "6123", true, true, false});
    // The list has stayed empty since it was last cleared, so the one notice belongs to this last
    // share.
    EXPECT_EQ(posted.size(), 1);
}

TEST(ContactLink, InvitationTable)
{
    // The password here is the text "NULL", not a JSON null. The checks below expect it to be
    // treated as no password, both in the request and in the copied text.
    const json user = {{"number", "8123456789"}, {"joinPsw", "NULL"}, {"nickName", "Ann"}};
    struct Case {
        const char* name;
        std::optional<json> userReply; // nothing: the request fails
        std::optional<json> codeReply; // nothing: not asked, or fails when asked
        const char* base;
        const char* notice;            // nullptr: copied
        const char* link;
    };
    const Case cases[] = {
        {"copied", json{{"code", 200}, {"data", json::array({user})}},
         json{{"status", true}, {"data", {{"share_code", "abc-1"}}}}, "https://x.test/share/", nullptr,
         "https://x.test/share/abc-1"},
        {"base without its slash", json{{"code", 200}, {"data", json::array({user})}},
         json{{"status", true}, {"data", {{"share_code", "abc"}}}}, "https://x.test/share", nullptr,
         "https://x.test/share/abc"},
        {"code 500", json{{"code", 500}, {"data", json::array({user})}}, std::nullopt, "https://x.test/",
         "request_failure", nullptr},
        {"code as text", json{{"code", "200"}, {"data", json::array({user})}}, std::nullopt, "https://x.test/",
         "request_failure", nullptr},
        {"no such user", json{{"code", 200}, {"data", json::array()}}, std::nullopt, "https://x.test/", "code_error4",
         nullptr},
        {"user without a nickname", json{{"code", 200}, {"data", json::array({{{"number", "1"}, {"joinPsw", ""}}})}},
         std::nullopt, "https://x.test/", "request_failure", nullptr},
        {"user query fails", std::nullopt, std::nullopt, "https://x.test/", "request_failure", nullptr},
        {"share code fails", json{{"code", 200}, {"data", json::array({user})}}, std::nullopt, "https://x.test/",
         "request_failure", nullptr},
        {"a path in the code", json{{"code", 200}, {"data", json::array({user})}},
         json{{"status", true}, {"data", {{"share_code", "../x"}}}}, "https://x.test/", "request_failure", nullptr},
        {"a plain http base", json{{"code", 200}, {"data", json::array({user})}},
         json{{"status", true}, {"data", {{"share_code", "abc"}}}}, "http://x.test/", "request_failure", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionPage p;
        YoqConfig config;
        config.sys_config = SysConfig();
        config.sys_config->url_room_share = QString::fromLatin1(c.base);
        // The address is put into the cache after the page has started but before the entry is
        // chosen, so it has to be read from there when the link is made.
        p.h.cache->yoqConfig = config;
        // The clipboard is shared by the whole application, so text copied in an earlier row would
        // break the check that a failure leaves it empty.
        QGuiApplication::clipboard()->clear();
        p.choose(personalContact("Ann", "8123456789"), QStringLiteral("ct_menu_copyLink"));
        EXPECT_TRUE(p.h.alerts.progressShowing());
        const auto asked = p.h.api->lastRequest(QStringLiteral("queryUserInfoBatch"));
        ASSERT_TRUE(asked);
        EXPECT_EQ(std::get<ZuvanAPI::queryUserInfoBatch>(asked->value).numbers, QStringList{"8123456789"});
        if (c.userReply)
            p.h.api->answer(QStringLiteral("queryUserInfoBatch"), *c.userReply);
        else
            p.h.api->fail(QStringLiteral("queryUserInfoBatch"));
        flushEvents();
        // The second request is answered only if it is waiting; a row that ends at the user query
        // passes this block by.
        if (p.h.api->waitingCount(QStringLiteral("bookMeetingShareCode")) > 0) {
            const auto share = std::get<ZuvanAPI::bookMeetingShareCode>(
                p.h.api->lastRequest(QStringLiteral("bookMeetingShareCode"))->value);
            EXPECT_EQ(share.roomId, QStringLiteral("8123456789"));
            // "NULL" is no password.
            EXPECT_EQ(share.roomPwd, QString());
            // With key texts the subject is the nickname followed directly by the key
            // "the_meeting", hence "Annthe_meeting".
            EXPECT_EQ(share.roomSubject, QStringLiteral("Annthe_meeting"));
            EXPECT_EQ(share.inviteSlogan, QStringLiteral("Annbook_invite_title"));
            EXPECT_TRUE(share.startTime.isEmpty() && share.endTime.isEmpty() && share.timeZoneId.isEmpty());
            if (c.codeReply)
                p.h.api->answer(QStringLiteral("bookMeetingShareCode"), *c.codeReply);
            else
                p.h.api->fail(QStringLiteral("bookMeetingShareCode"));
            flushEvents();
        }
        // Every path ends the wait.
        EXPECT_FALSE(p.h.alerts.progressShowing());
        if (c.notice) {
            EXPECT_EQ(p.tipsInfos(), QStringList{QString::fromLatin1(c.notice)});
            EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
            continue;
        }
        EXPECT_EQ(p.h.toasts, QStringList{QStringLiteral("invite_copy_success")});
        // The expected text comes from the same function the page uses, so this checks what is
        // passed in: the nickname, the number in groups of three, three and four, no password, and
        // the finished link. The wording itself is pinned in the next test.
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  ContactsController::invitationText(QStringLiteral("Ann"), QStringLiteral("812 345 6789"), QString(),
                                                     QString::fromLatin1(c.link)));
    }
}

TEST(ContactLink, InvitationText)
{
    ContactsHarness h;
    h.useKeyTexts();
    // No page is needed because the text depends only on the arguments and the localized strings.
    // An empty password is written as the key "none". The text lines are indented by four spaces,
    // the blank ones are not.
    EXPECT_EQ(ContactsController::invitationText(QStringLiteral("Ann"), QStringLiteral("812 345 6789"), QString(),
                                                 QStringLiteral("https://x.test/abc")),
              QStringLiteral("    Annbook_invite_title\n"
                             "    book_meeting_subject_title: Annthe_meeting\n"
                             "    book_meeting_join_link\n"
                             "    https://x.test/abc\n"
                             "\n"
                             "    room_numebr: 812 345 6789\n"
                             "    book_meeting_join_pwd: none\n"
                             "\n"
                             "    app_download_address: \n"
                             "    download_url"));
    // A password that is given takes the place of "none", and the other arguments may be left
    // empty.
    EXPECT_TRUE(ContactsController::invitationText({}, {}, QStringLiteral("1234"), {})
                    .contains(QStringLiteral("book_meeting_join_pwd: 1234\n")));
}
