// The cloud-meeting form on a fake REST provider and a manual clock in
// Shanghai: its defaults, the two meeting-number types with their own
// passwords, the submit's checks and requests, the replies, editing a booked
// meeting and the time-zone list.

#include "booking/BookMeetingController.h"
#include "booking/TimeTextField.h"
#include "booking/TimezoneView.h"

#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "core/YoqConfig.h"
#include "data/AppDataCache.h"
#include "data/BookMeetingItem.h"
#include "data/DBProvider.h"
#include "data/RestApi.h"
#include "data/RoomConfig.h"
#include "data/UserItem.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/TextField.h"
#include "kit/TimeUtils.h"
#include "kit/TimezoneModel.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeApiProvider.h"
#include "support/HttpStub.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"
#include "support/RealPointer.h"
#include "support/ScopedTimeZone.h"
#include "support/WaitBound.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

using nlohmann::json;

namespace {

// Qt's processEvents does not run deferred deletions when called outside a running event loop, so
// they are sent explicitly. Handling one event can post others, hence several rounds.
void settleForm()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The zone is named explicitly, so the instant is the same whatever the system zone of the form
// is.
QDateTime shanghai(int h, int m)
{
    return QDateTime(QDate(2026, 3, 9), QTime(h, m), QTimeZone("Asia/Shanghai"));
}

// Owns everything the page uses and drives it as a user would. The services hold raw pointers to
// cache and alerts, and the toast callback writes into toasts, so the page must be gone before
// these members are destroyed.
struct Form {
    testsupport::ScopedTimeZone zone;
    testsupport::ManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<DBProvider> db;
    std::unique_ptr<AppDataCache> cache;
    std::shared_ptr<testsupport::FakeApiProvider> api = std::make_shared<testsupport::FakeApiProvider>();
    testsupport::FakeAlertPresenter alerts;
    QWidget window;
    BookMeetingController* page = nullptr;
    QStringList toasts;

    // The defaults give a user called Ann at 10:10 in Shanghai. A null nickname leaves the user
    // without one, and a provider passed here replaces the fake, after which api records nothing.
    explicit Form(const QString& nickName = QStringLiteral("Ann"), int hour = 10, int minute = 10,
                  std::shared_ptr<ZuvanorAPIProtocol> provider = nullptr, const char* systemZone = "Asia/Shanghai")
        : zone(systemZone)
    {
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
        // The clock has to be set before the page is created, because the page works out its
        // default times from it.
        clock.setWallTime(shanghai(hour, minute));
        db = std::make_unique<DBProvider>(dir.filePath(QStringLiteral("book.sqlite")));
        db->createUserTableIfNeeded();
        cache = std::make_unique<AppDataCache>(*db);
        auto user = std::make_shared<UserItem>();
        if (!nickName.isNull())
            user->nickName = nickName;
        user->qpNum = QStringLiteral("8001234");
        cache->curUser = user;
        auto services = std::make_shared<BookingServices>();
        services->provider = provider ? provider : api;
        services->cache = cache.get();
        services->alerts = &alerts;
        page = new BookMeetingController(services);
        // Records the text key or server text handed to the toast, so tests compare keys and need
        // no translated strings.
        page->toast = [this](QWidget*, const QString& key) { toasts << key; };
        // A fixed number in place of a random one, so that tests can expect the generated password
        // "4321".
        page->randomPassword = [] { return 4321; };
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window.resize(375, 667);
        window.show();
        page->reloadTexts();
        settleForm();
    }
    ~Form()
    {
        // Deleted here and not left to the window's destructor, because toasts is destroyed before
        // the window. The settling afterwards lets pending deletions run while the cache and
        // alerts still exist. If a test has already deleted the page and set the pointer to null,
        // this does nothing.
        delete page;
        settleForm();
    }

    void setZone(const char* id)
    {
        page->zoneSelected(std::make_shared<TimezoneModel>(QString::fromLatin1(id), QString::fromLatin1(id), 0));
    }
    void switchPassword() { page->cbkPwd->click(); }
    void submit()
    {
        // The settling lets queued work run, but a reply comes only when the test answers the fake
        // provider.
        page->submit();
        settleForm();
    }
    // Gives nothing when no booking was sent, so callers can assert on the result before they read
    // its fields.
    std::optional<ZuvanAPI::bookMeeting> lastBooking() const
    {
        const auto request = api->lastRequest(QStringLiteral("bookMeeting"));
        if (!request)
            return std::nullopt;
        return std::get<ZuvanAPI::bookMeeting>(request->value);
    }
};

// A meeting on 10 March 2026 from 14:00 to 15:30 in Tokyo, with the times in the service's form of
// year, month, day, hour and minute without separators. A null joinPsw stands for a meeting
// without a password.
std::shared_ptr<BookMeetingItem> bookedItem(const QString& joinPsw)
{
    auto item = std::make_shared<BookMeetingItem>();
    item->roomSubject = QStringLiteral("Weekly");
    item->startT = QStringLiteral("202603101400");
    item->endT = QStringLiteral("202603101530");
    item->roomId = QStringLiteral("600100");
    item->bookId = QStringLiteral("B-7");
    item->type = QStringLiteral("0");
    item->joinPsw = joinPsw;
    item->timeZone = QStringLiteral("(GMT+09:00) Tokyo");
    item->timeZoneId = QStringLiteral("Asia/Tokyo");
    // Has to come after the time strings are set, since it derives the dates from them.
    item->resolveDates();
    return item;
}

} // namespace

TEST(BookForm, NewBookingDefaults)
{
    Form f;
    EXPECT_EQ(f.page->txtSubject->text(), l10n::text(QStringLiteral("book_meeting_subject")).arg(QStringLiteral("Ann")));
    // At 10:10 the start is the next half hour, 10:30, and the end is 30 minutes later.
    EXPECT_EQ(f.page->txtStartTime->text(), QStringLiteral("10:30"));
    EXPECT_EQ(f.page->txtEndTime->text(), QStringLiteral("11:00"));
    EXPECT_EQ(f.page->selStartDate, QDate(2026, 3, 9));
    // Only the first ten characters, the date itself, are compared.
    EXPECT_EQ(f.page->lblStartDate->text().left(10), QStringLiteral("2026-03-09"));
    ASSERT_TRUE(f.page->zoneItem);
    EXPECT_EQ(f.page->zoneItem->timezoneIdString, QStringLiteral("Asia/Shanghai"));
    EXPECT_EQ(f.page->lblNumber->text(), l10n::text(QStringLiteral("quick_meeting_random_type")));
    EXPECT_FALSE(f.page->cbkPwd->isChecked());
    EXPECT_TRUE(f.page->txtPwd->isHidden());
    EXPECT_EQ(f.window.windowTitle(), l10n::text(QStringLiteral("book_cloud_meeting")));

    // A nickname is an argument, never the format.
    Form odd(QStringLiteral("50%1 %2"));
    // The nickname holds place markers itself. A second arg() call on the result would replace
    // them, so the expected text is built with a single one.
    EXPECT_EQ(odd.page->txtSubject->text(),
              l10n::text(QStringLiteral("book_meeting_subject")).arg(QStringLiteral("50%1 %2")));
    // Without a nickname the subject stays empty; the template is not shown with a gap in it.
    Form nobody{QString()};
    EXPECT_EQ(nobody.page->txtSubject->text(), QString());

    // Late in the evening the end is on the next day.
    Form late(QStringLiteral("Ann"), 23, 10);
    // At 23:10 the start is 23:30, so 30 minutes more gives 00:00 and the end date has to move to
    // 10 March.
    EXPECT_EQ(late.page->selEndDate, QDate(2026, 3, 10));
    EXPECT_EQ(late.page->txtEndTime->text(), QStringLiteral("00:00"));
}

TEST(BookForm, ChoosingAStartMovesTheEnd)
{
    Form f;
    // The menu lists the day in half hours from midnight, so an index is twice the hour: 44 is
    // 22:00, 47 is 23:30 and 20 is 10:00. The choice is passed by the item's id, as the menu
    // would.
    const auto choose = [&](int index) {
        f.page->startTimeSelected(f.page->startTimeMenu->item(index)->id());
    };
    choose(44); // 22:00
    EXPECT_EQ(f.page->selEndTime, QStringLiteral("22:30"));
    EXPECT_EQ(f.page->selEndDate, QDate(2026, 3, 9));
    choose(47); // 23:30
    EXPECT_EQ(f.page->txtEndTime->text(), QStringLiteral("00:00"));
    EXPECT_EQ(f.page->selEndDate, QDate(2026, 3, 10));
    // Picking a start day keeps the end on the next day after 23:30.
    f.page->startDatePicked(QDate(2026, 3, 20));
    EXPECT_EQ(f.page->selEndDate, QDate(2026, 3, 21));
    // A start at 10:00 ends at 10:30 on the same day, so the next picked date is used for both
    // start and end.
    choose(20);
    f.page->startDatePicked(QDate(2026, 3, 22));
    EXPECT_EQ(f.page->selEndDate, QDate(2026, 3, 22));
}

TEST(BookForm, TypedTimesGoThroughTheFieldRules)
{
    Form f;
    TimeTextField* start = f.page->txtStartTime;
    start->setFocus();
    // The caret goes behind the last digit of "10:30". Typing 9 there turns the minutes into 09,
    // so the text keeps its five characters.
    start->setCursorPosition(5);
    QTest::keyClick(start, Qt::Key_9);
    EXPECT_EQ(start->text(), QStringLiteral("10:09"));
    EXPECT_EQ(f.page->selStartTime, QStringLiteral("10:09"));
    // A letter is swallowed and changes neither the text nor the caret's digits.
    QTest::keyClick(start, Qt::Key_A);
    EXPECT_EQ(start->text(), QStringLiteral("10:09"));
    start->setCursorPosition(2);
    // Backspace behind "10" removes the 0, and the remaining 1 is padded to 01, so the hour keeps
    // two digits. The caret stays where it was.
    QTest::keyClick(start, Qt::Key_Backspace);
    EXPECT_EQ(start->text(), QStringLiteral("01:09"));
    EXPECT_EQ(start->cursorPosition(), 2);
    // Typing moves neither the end nor a date.
    EXPECT_EQ(f.page->selEndTime, QStringLiteral("11:00"));
}

TEST(BookForm, EachNumberTypeKeepsItsOwnPassword)
{
    Form f;
    // The personal password must be in the cache before the fixed type is chosen, as that is the
    // source of the fixed password here.
    f.cache->roomConfig = RoomConfig{};
    f.cache->roomConfig->joinPsw = QStringLiteral("5678");

    // Switching on with the random type has no stored password to take, so it fills in the
    // generated one.
    f.switchPassword();
    EXPECT_TRUE(f.page->cbkPwd->isChecked());
    EXPECT_EQ(f.page->txtPwd->text(), QStringLiteral("4321"));
    EXPECT_EQ(f.page->randomPwd, QStringLiteral("4321"));

    // The fixed number takes the personal meeting's password.
    f.page->fixedNumberSelected(QStringLiteral(" (8001234)"));
    EXPECT_EQ(f.page->lblNumber->text(),
              l10n::text(QStringLiteral("quick_meeting_fixed_type")) + QStringLiteral(" (8001234)"));
    EXPECT_EQ(f.page->txtPwd->text(), QStringLiteral("5678"));
    EXPECT_TRUE(f.page->cbkPwd->isChecked());

    // Off empties the fixed password only.
    f.switchPassword();
    EXPECT_EQ(f.page->fixedPwd, QString());
    EXPECT_TRUE(f.page->txtPwd->isHidden());
    // Going back to the random type brings back both its password and its checked box, which shows
    // that switching the fixed one off left them alone.
    f.page->randomNumberSelected();
    EXPECT_EQ(f.page->txtPwd->text(), QStringLiteral("4321"));
    EXPECT_TRUE(f.page->cbkPwd->isChecked());
    EXPECT_FALSE(f.page->txtPwd->isHidden());

    // Typing changes the current type's password.
    f.page->txtPwd->setText(QStringLiteral("1111"));
    EXPECT_EQ(f.page->randomPwd, QStringLiteral("1111"));
    EXPECT_EQ(f.page->fixedPwd, QString());

    // Without a personal password the fixed type starts switched off.
    Form g;
    g.page->fixedNumberSelected(QStringLiteral(" (8001234)"));
    EXPECT_FALSE(g.page->cbkPwd->isChecked());
    EXPECT_TRUE(g.page->txtPwd->isHidden());
    // A password changed elsewhere reaches the fixed type.
    g.cache->roomConfig = RoomConfig{};
    // The fixed type is already selected at this point, so the page has to hear of the change
    // itself. A password that arrives this way also switches the box on.
    RoomConfig::changeJoinPassword(&*g.cache->roomConfig, QStringLiteral("2468"));
    EXPECT_EQ(g.page->fixedPwd, QStringLiteral("2468"));
    EXPECT_TRUE(g.page->cbkPwd->isChecked());
}

TEST(BookForm, SubmitChecksInOrder)
{
    // A null toast means that the form passes every check and sends its request.
    struct Case {
        const char* name;
        std::function<void(Form&)> arrange;
        const char* toast;
    };
    // All cases start from the defaults, 10:30 to 11:00 with the clock at 10:10, and write most
    // values straight into the page to get past the widgets' own rules. A length of exactly 24
    // hours is refused and one minute less accepted. An end equal to the start is refused too. In
    // Tokyo 10:30 is 09:30 in Shanghai, which lies before 10:10 and so in the past.
    const Case cases[] = {
        {"empty subject", [](Form& f) { f.page->txtSubject->clear(); }, "no_subject"},
        {"empty subject before bad times",
         [](Form& f) {
             f.page->txtSubject->clear();
             f.page->selStartTime.clear();
         },
         "no_subject"},
        {"spaces are no subject", [](Form& f) { f.page->txtSubject->setText(QStringLiteral("  ")); }, "no_subject"},
        {"24 hours", [](Form& f) { f.page->selEndDate = QDate(2026, 3, 10); f.page->selEndTime = "10:30"; },
         "date_tips1"},
        {"23 h 59", [](Form& f) { f.page->selEndDate = QDate(2026, 3, 10); f.page->selEndTime = "10:29"; }, nullptr},
        {"end before start", [](Form& f) { f.page->selEndTime = QStringLiteral("10:30"); }, "date_tips2"},
        {"past in Tokyo", [](Form& f) { f.setZone("Asia/Tokyo"); }, "date_tips3"},
        {"in the past", [](Form& f) { f.page->selStartTime = QStringLiteral("10:00"); }, "date_tips3"},
        {"password too short",
         [](Form& f) {
             f.switchPassword();
             f.page->txtPwd->setText(QStringLiteral("12"));
         },
         "pwd_length_tips"},
        {"password empty",
         [](Form& f) {
             f.switchPassword();
             f.page->txtPwd->clear();
         },
         "pwd_empty_tips"},
    };
    for (const Case& c : cases) {
        // Each case gets a new form, so no toast, request or changed field carries over.
        Form f;
        c.arrange(f);
        f.submit();
        if (c.toast) {
            EXPECT_EQ(f.toasts, QStringList{QLatin1String(c.toast)}) << c.name;
            // A failed check must stop the submit before anything is sent.
            EXPECT_TRUE(f.api->requestNames().isEmpty()) << c.name;
        } else {
            EXPECT_TRUE(f.toasts.isEmpty()) << c.name;
            EXPECT_EQ(f.api->requestNames(), QStringList{QStringLiteral("bookMeeting")}) << c.name;
        }
    }
}

TEST(BookForm, RequestArgumentsPerMode)
{
    {
        Form f;
        f.submit();
        const auto b = f.lastBooking();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->subject, l10n::text(QStringLiteral("book_meeting_subject")).arg(QStringLiteral("Ann")));
        // Date and time are joined without separators: 9 March 2026 and 10:30 give 202603091030.
        EXPECT_EQ(b->startT, QStringLiteral("202603091030"));
        EXPECT_EQ(b->endT, QStringLiteral("202603091100"));
        // With the random type the room is sent as "0" and the password stays empty. The fixed
        // type sends the user's own number, and an edited meeting sends the room it was booked
        // with.
        EXPECT_EQ(b->roomId, QStringLiteral("0"));
        EXPECT_EQ(b->joinPwd, QString());
        EXPECT_EQ(b->bookId, QString());
        EXPECT_EQ(b->type, QStringLiteral("0"));
        EXPECT_EQ(b->deviceNumbers, QString());
        EXPECT_EQ(b->oprType, QStringLiteral("1"));
        EXPECT_EQ(b->timeZoneId, QStringLiteral("Asia/Shanghai"));
        EXPECT_EQ(b->timeZone, f.page->zoneItem->timezoneString.value_or(QString()));
    }
    {
        // The fixed number with a password becomes the personal room's
        // password once the booking went through, not before.
        Form f;
        f.page->fixedNumberSelected(QStringLiteral(" (8001234)"));
        // This form has no room configuration, so the fixed type starts without a password and
        // switching it on generates 4321.
        f.switchPassword();
        f.submit();
        // While the booking has no answer, the password change must not have been sent.
        EXPECT_EQ(f.api->requestNames(), QStringList{QStringLiteral("bookMeeting")});
        const auto b = f.lastBooking();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->roomId, QStringLiteral("8001234"));
        EXPECT_EQ(b->joinPwd, QStringLiteral("4321"));
        ASSERT_TRUE(f.api->answer(QStringLiteral("bookMeeting"), json{{"code", 200}, {"data", {{"bookId", "N-1"}}}}));
        settleForm();
        EXPECT_EQ(f.api->requestNames(), (QStringList{QStringLiteral("bookMeeting"), QStringLiteral("modifyMyInfo")}));
        // The password travels as one alternative of the request's type variant, so reading it as
        // joinPsw also checks that this is the field being changed.
        const auto save = std::get<ZuvanAPI::modifyMyInfo>(f.api->lastRequest(QStringLiteral("modifyMyInfo"))->value);
        EXPECT_EQ(std::get<ModifyMyInfo::joinPsw>(save.type.value).value, QStringLiteral("4321"));
    }
    {
        Form f;
        f.page->loadItem(bookedItem(QStringLiteral("9999")));
        f.submit();
        const auto b = f.lastBooking();
        ASSERT_TRUE(b);
        // The booking id of the loaded meeting marks the request as a change to that meeting; a
        // new booking sends it empty.
        EXPECT_EQ(b->bookId, QStringLiteral("B-7"));
        EXPECT_EQ(b->roomId, QStringLiteral("600100"));
        EXPECT_EQ(b->joinPwd, QStringLiteral("9999"));
        EXPECT_EQ(b->subject, QStringLiteral("Weekly"));
        EXPECT_EQ(b->timeZoneId, QStringLiteral("Asia/Tokyo"));
        EXPECT_EQ(f.api->requestNames(), QStringList{QStringLiteral("bookMeeting")});
    }
}

TEST(BookForm, RepliesAndOneRequestAtATime)
{
    Form f;
    QVariantMap posted;
    int posts = 0;
    QObject context;
    // The observer is tied to context, a local object, and its captured variables are declared
    // before it, so they outlive the observation.
    rt::NotificationCenter::defaultCenter().observe(k_Book_Meeting_Success_Notify_Name, &context,
                                                    [&](const rt::Notification& n) {
                                                        ++posts;
                                                        posted = n.userInfo;
                                                    });
    f.submit();
    f.submit();
    // The second submit came while the first was still waiting, so it must send nothing.
    EXPECT_EQ(f.api->waitingCount(QStringLiteral("bookMeeting")), 1);

    // A refusal the program knows has its own text, another says what the
    // server said; an answer without a booking says the request failed,
    // never that the user must sign in again.
    const std::pair<json, const char*> refused[] = {
        {json{{"code", 200}, {"msg", "success"}, {"data", json::object()}}, "success"},
        {json{{"code", "200"}, {"data", {{"bookId", "X"}}}}, "req_error"},
        {json{{"code", 200}, {"data", {{"bookId", 7}}}}, "req_error"},
        {json{{"code", 500}, {"data", {{"bookId", "X"}}}}, "req_error"},
        {json{{"code", 4999}, {"msg", " The room is taken \n"}}, "The room is taken"},
        {json{{"code", 4999}, {"msg", "  "}}, "req_error"},
        {json{{"code", 4109}, {"msg", "a room is booked at that time already"}}, "room_booked_tips"},
        {json::array(), "req_error"},
    };
    for (const auto& [reply, shown] : refused) {
        // The first reply answers the request still waiting from the double submit. Each later
        // round finds none waiting and submits again, which also shows that a refusal frees the
        // form.
        if (f.api->waitingCount(QStringLiteral("bookMeeting")) == 0)
            f.submit();
        ASSERT_TRUE(f.api->answer(QStringLiteral("bookMeeting"), reply)) << reply.dump();
        settleForm();
        EXPECT_EQ(f.toasts.takeLast(), QLatin1String(shown)) << reply.dump();
        EXPECT_TRUE(f.window.isVisible()) << reply.dump();
    }
    // A failed transfer is told as a network failure and the form may send again.
    f.submit();
    ASSERT_TRUE(f.api->fail(QStringLiteral("bookMeeting")));
    settleForm();
    EXPECT_EQ(f.toasts.takeLast(), QStringLiteral("network_exception"));
    // None of the refusals nor the failed transfer may announce a booking.
    EXPECT_EQ(posts, 0);

    f.submit();
    ASSERT_TRUE(f.api->answer(QStringLiteral("bookMeeting"), json{{"code", 200}, {"data", {{"bookId", "N-1"}}}}));
    settleForm();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(posted.value(QStringLiteral("bookId")).toString(), QStringLiteral("N-1"));
    EXPECT_FALSE(f.window.isVisible());
    // Eight refusals, one failed transfer and one success make ten requests. The second submit at
    // the start would have been the eleventh.
    EXPECT_EQ(f.api->requestNames().size(), 10);
}

TEST(BookForm, SavingTheJoinPassword)
{
    // The cached column is the room password expected after the reply: 4321 only if the service
    // accepted it, otherwise the old 0000. A refusal raises an alert only when its message holds
    // more than white space.
    struct Case {
        json reply;
        const char* cached;
        QStringList alerts;
    };
    const Case cases[] = {
        {json{{"status", true}}, "4321", {}},
        {json{{"status", false}, {"msg", " \n"}}, "0000", {}},
        {json{{"status", false}, {"msg", "Not allowed"}}, "0000", {QStringLiteral("tips |Not allowed")}},
    };
    for (const Case& c : cases) {
        Form f;
        f.cache->roomConfig = RoomConfig{};
        f.cache->roomConfig->joinPsw = QStringLiteral("0000");
        // Choosing the fixed number first loads 0000 into the field, so the new password has to be
        // typed after it.
        f.page->fixedNumberSelected(QStringLiteral(" (8001234)"));
        f.page->txtPwd->setText(QStringLiteral("4321"));
        f.submit();
        ASSERT_TRUE(f.api->answer(QStringLiteral("bookMeeting"), json{{"code", 200}, {"data", {{"bookId", "N-1"}}}}));
        settleForm();
        // The form is gone before the answer: the answer still counts.
        delete f.page;
        // Keeps the destructor of the form from deleting the page a second time.
        f.page = nullptr;
        // The reply handler runs without the page here, so it must work on the cache and the
        // alerts alone.
        ASSERT_TRUE(f.api->answer(QStringLiteral("modifyMyInfo"), c.reply));
        settleForm();
        EXPECT_EQ(f.cache->roomConfig->joinPsw, QLatin1String(c.cached)) << c.reply.dump();
        EXPECT_EQ(f.alerts.calls(), c.alerts) << c.reply.dump();
    }
}

TEST(BookForm, EditingABookedMeeting)
{
    Form fresh;
    // The position of the password row on a new booking, taken from a second form of the same size
    // as the measure for the row's move.
    const int newPasswordTop = fresh.page->cbkPwd->geometry().top();

    Form f;
    f.page->loadItem(bookedItem(QStringLiteral("9999")));
    settleForm();
    EXPECT_EQ(f.page->txtSubject->text(), QStringLiteral("Weekly"));
    EXPECT_EQ(f.page->selStartTime, QStringLiteral("14:00"));
    EXPECT_EQ(f.page->selEndTime, QStringLiteral("15:30"));
    EXPECT_EQ(f.page->selStartDate, QDate(2026, 3, 10));
    EXPECT_EQ(f.page->zoneItem->timezoneIdString, QStringLiteral("Asia/Tokyo"));
    // The label comes from the zone's identifier through TimeUtils, not from the zone text stored
    // with the meeting.
    EXPECT_EQ(f.page->lblZone->text(), TimeUtils::timezoneInfo(QStringLiteral("Asia/Tokyo")).label);
    EXPECT_TRUE(f.page->cbkPwd->isChecked());
    EXPECT_EQ(f.page->txtPwd->text(), QStringLiteral("9999"));
    EXPECT_EQ(f.window.windowTitle(), l10n::text(QStringLiteral("book_meeting_edit_title")));
    // No meeting-number row; the password row moves up.
    EXPECT_TRUE(f.page->setupView->isHidden());
    EXPECT_TRUE(f.page->lblSetup->isHidden());
    EXPECT_LT(f.page->cbkPwd->geometry().top(), newPasswordTop);
    EXPECT_EQ(f.page->numberType, 0);

    // Without a password the new-booking state stays.
    Form g;
    // A null password must leave the box off, and loading the meeting must not generate one.
    g.page->loadItem(bookedItem(QString()));
    EXPECT_FALSE(g.page->cbkPwd->isChecked());
    EXPECT_TRUE(g.page->txtPwd->isHidden());
}

TEST(BookForm, LanguageChangeKeepsTheValues)
{
    Form f;
    f.page->txtSubject->setText(QStringLiteral("Kept"));
    f.page->fixedNumberSelected(QStringLiteral(" (8001234)"));
    // Kept to show that the menu is built anew, since its entries carry texts in the old language.
    const auto before = f.page->numberMenu;
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    settleForm();
    EXPECT_EQ(f.page->btnFinish->title(), l10n::text(QStringLiteral("complete")));
    EXPECT_EQ(f.page->txtSubject->text(), QStringLiteral("Kept"));
    // The bracketed number has to survive the change while the type's name in front of it is
    // translated again.
    EXPECT_EQ(f.page->lblNumber->text(),
              l10n::text(QStringLiteral("quick_meeting_fixed_type")) + QStringLiteral(" (8001234)"));
    EXPECT_NE(f.page->numberMenu, before);
    // The localizer is shared by the whole program, so the language is put back for the tests that
    // follow.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    settleForm();
}

TEST(TimezoneList, ClicksMarksAndScrolling)
{
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    QList<std::shared_ptr<TimezoneModel>> zones;
    // Forty zones make the list much taller than the 300 pixel view, so there is something to
    // scroll. Each zone's number is also its row.
    for (int i = 0; i < 40; ++i)
        zones << std::make_shared<TimezoneModel>(QStringLiteral("Zone %1").arg(i), QStringLiteral("Z/%1").arg(i), 0);
    TimezoneView view;
    view.resize(320, 300);
    QList<QString> picked;
    // The selected zone is a separate object with the same identifier as row 20, so the list has
    // to find it by value and not by pointer.
    view.reload(std::make_shared<TimezoneModel>(QStringLiteral("Zone 20"), QStringLiteral("Z/20"), 0), zones,
                [&](const std::shared_ptr<TimezoneModel>& zone) { picked << *zone->timezoneIdString; });
    view.show();
    settleForm();

    // Before the rows of far zones exist it scrolls but marks nothing.
    view.scrollToSelected();
    // Row 20 ends up at the top of the view, with the twenty rows before it above the edge.
    EXPECT_EQ(view.tableView->verticalScrollBar()->value(), 20 * TimezoneView::rowHeight);
    settleForm();

    // Works only for rows in view, as the click is sent to the row's place in the viewport. The
    // settling afterwards lets the list update its marks before they are read.
    const auto clickRow = [&](int row) {
        const QRect r = view.tableView->visualRect(view.tableView->model()->index(row, 0));
        ASSERT_TRUE(r.isValid()) << row;
        QTest::mouseClick(view.tableView->viewport(), Qt::LeftButton, {}, r.center());
        settleForm();
    };
    clickRow(21);
    // A click on the row that is already chosen must be reported again.
    clickRow(21);
    EXPECT_EQ(picked, (QList<QString>{QStringLiteral("Z/21"), QStringLiteral("Z/21")}));
    // The mark moves: the clicked row takes the blue and the zone chosen before returns to black.
    EXPECT_EQ(view.nameColor(21), QColor(0x01, 0x7A, 0xFF));
    EXPECT_EQ(view.nameColor(20), QColor(Qt::black));
    HomeRowView* old = view.tableView->rowView(20, false);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->backgroundColor(), QColor(Qt::transparent));
    // The mark is the list's own color; the table's selection must stay empty, or a second
    // highlight would appear.
    EXPECT_TRUE(view.tableView->selectionModel() == nullptr ||
                view.tableView->selectionModel()->selectedIndexes().isEmpty());

    // A chosen zone that is not listed leaves the position.
    const int position = view.tableView->verticalScrollBar()->value();
    // Set directly, so that only the scrolling is tested and neither the rows nor the callback
    // change.
    view.selItem = std::make_shared<TimezoneModel>(QStringLiteral("Else"), QStringLiteral("Else/Where"), 0);
    view.scrollToSelected();
    EXPECT_EQ(view.tableView->verticalScrollBar()->value(), position);
}

// The form over the real REST client and a loopback stub of the service: the
// personal room's password changes only with a booking that went through,
// and a failure says what failed.
TEST(BookFormOverHttp, OnlyABookingThatWentThroughChangesTheRoomPassword)
{
    testsupport::HttpStub stub;
    // The stub listens on a port chosen at run time, so the port is passed through the settings.
    // The booking's full address is given separately in the system configuration.
    UserDefaults::set(QStringLiteral("RestApi.port"), QString::number(stub.port()));
    Settings::setServerUrl(QStringLiteral("127.0.0.1"));
    SysConfig sys;
    sys.api_roombook_set = stub.baseUrl() + QStringLiteral("/restapi/roombook/set");
    YoqConfig config;
    config.sys_config = sys;
    // The configuration goes into the shared cache, which is a different object from the cache
    // each form creates for itself.
    AppDataCache::shared().yoqConfig = config;
    RestApi::Options options;
    options.online = rx::Observable<bool>::just(true);
    options.consoleOutput = [](const QString&) {};
    std::shared_ptr<ZuvanorAPIProtocol> rest = RestApi::make(std::move(options));

    testsupport::StubResponse dropped;
    dropped.dropConnection = true;
    struct Case {
        const char* name;
        testsupport::StubResponse booking;
        const char* shown; // nullptr: booked, the window closes
    };
    // The second case carries its reason in the body of a 500 reply, so the form has to show the
    // server's text for an error status too. Only a connection dropped without a reply counts as a
    // network failure.
    const Case cases[] = {
        {"refused with a reason",
         testsupport::StubResponse::json(200, R"({"code":4999,"msg":"The room is taken"})"), "The room is taken"},
        {"refused by status", testsupport::StubResponse::json(500, R"({"code":500,"msg":"Try later"})"), "Try later"},
        {"no answer", dropped, "network_exception"},
        {"booked", testsupport::StubResponse::json(200, R"({"code":200,"msg":"success","data":{"bookId":"B-9"}})"),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the stub recorded for the case before, so that the count of saves and the
        // first request belong to this case alone.
        stub.clear();
        stub.setRoute("POST", "/restapi/roombook/set", c.booking);
        stub.setRoute("POST", "/restapi/myinf/set", testsupport::StubResponse::json(200, R"({"status":true})"));
        Form f(QStringLiteral("Ann"), 10, 10, rest);
        f.cache->roomConfig = RoomConfig{};
        f.cache->roomConfig->joinPsw = QStringLiteral("0000");
        f.page->fixedNumberSelected(QStringLiteral(" (8001234)"));
        f.page->txtPwd->setText(QStringLiteral("4321"));
        // Called on the page directly, since the reply comes over a socket and settling the form
        // would not be enough. The wait below ends on either outcome: a toast for a failure or a
        // closed window for a booking.
        f.page->submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.toasts.isEmpty() || !f.window.isVisible(); },
                                    testsupport::waitBound(10000)));
        const auto saves = [&] {
            int n = 0;
            for (const auto& request : stub.requests())
                n += request.path == "/restapi/myinf/set";
            return n;
        };
        if (c.shown) {
            EXPECT_EQ(f.toasts, QStringList{QString::fromLatin1(c.shown)});
            EXPECT_TRUE(f.window.isVisible());
            EXPECT_EQ(saves(), 0);
            EXPECT_EQ(f.cache->roomConfig->joinPsw, QStringLiteral("0000"));
        } else {
            EXPECT_TRUE(f.toasts.isEmpty());
            // The save is a second request, sent after the booking succeeded. The window may close
            // before its answer arrives, so the cache needs a wait of its own.
            EXPECT_TRUE(QTest::qWaitFor([&] { return f.cache->roomConfig->joinPsw == QLatin1String("4321"); },
                                        testsupport::waitBound(10000)));
            EXPECT_EQ(saves(), 1);
            ASSERT_FALSE(stub.requests().isEmpty());
            // The booking must reach the service first; the save depends on its reply.
            EXPECT_EQ(stub.requests().front().path, QByteArray("/restapi/roombook/set"));
        }
    }
    // These settings outlive the test, so they are taken back here.
    AppDataCache::shared().yoqConfig.reset();
    UserDefaults::remove(QStringLiteral("RestApi.port"));
}

// On a real display (through run-on-xvfb.sh), on a machine whose zone is
// "Etc/UTC", a name the platform's zone list does not use: clicking a date,
// a time or the zone opens its picker as the arrow does, and the zone list
// marks the machine's zone.
TEST(BookFormX11, TextsOpenTheirPickersAndTheZoneListMarksTheSystemZone)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the xcb platform (run through run-on-xvfb.sh)";
    testsupport::XTestPointer pointer;
    ASSERT_TRUE(pointer.available());
    Form f(QStringLiteral("Ann"), 10, 10, nullptr, "Etc/UTC");
    f.window.move(300, 60);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    BookMeetingController* page = f.page;
    // The zone by its name, not its identifier.
    EXPECT_EQ(page->lblZone->text(), QStringLiteral("(GMT+00:00) Coordinated Universal Time - UTC"));

    struct Case {
        const char* name;
        QWidget* text;
        // A reference to the page's member, so that after the click it gives the menu the page
        // holds then and not the one it held when the table was built.
        std::shared_ptr<Menu>& menu;
    };
    const Case cases[] = {
        {"start date", page->lblStartDate, page->pickMenu},
        {"end time", page->txtEndTime, page->endTimeMenu},
        {"zone", page->lblZone, page->zoneMenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pointer.click(c.text, QPoint(12, c.text->height() / 2))) << pointer.failure().toStdString();
        ASSERT_TRUE(c.menu);
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.menu->isOpen(); }, testsupport::waitBound(5000)));
        // The end time can also be typed, so opening its menu must not take the keyboard focus
        // from the field.
        if (c.text == page->txtEndTime)
            EXPECT_TRUE(page->txtEndTime->hasFocus()) << "typing goes on";
        // The zone menu stays open because its list is examined below. The others are closed so
        // that they do not lie over the next click.
        if (c.text != page->lblZone)
            c.menu->dismiss(false, false);
    }

    // The list holds the machine's zone under the name it uses ("UTC"),
    // scrolled to and marked.
    f.clock.advance(rt::Millis(100));
    settleForm();
    TimezoneView* list = page->zoneContentView;
    int marked = -1;
    for (int i = 0; i < list->zones.size(); ++i)
        if (list->nameColor(i) == QColor(0x01, 0x7A, 0xFF))
            marked = marked < 0 ? i : -2;
    ASSERT_GE(marked, 0) << "exactly one row marked";
    // Compared as zones and not as text, since the list's identifier differs from "Etc/UTC"
    // although both mean the same zone.
    EXPECT_TRUE(TimeUtils::isSameZone(list->zones[marked]->timezoneIdString, QStringLiteral("Etc/UTC")));
    const QRect row = list->tableView->visualRect(list->tableView->model()->index(marked, 0));
    // It is enough that part of the marked row is in view.
    EXPECT_TRUE(list->tableView->viewport()->rect().intersects(row));
    page->zoneMenu->dismiss(false, false);
    // The pointer is the display's real one and stays where the last click left it, so it is moved
    // out of the way of later windows.
    testsupport::realPointerToCorner();
}
