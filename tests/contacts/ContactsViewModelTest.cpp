// The contacts view model over the facade fake (answering from a worker
// thread), the REST fake, a temporary database and the session cache.

#include "ContactsHarness.h"

#include "support/LogLines.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QThread>

#include <thread>

using contacts_test::ContactsHarness;
using contacts_test::acmeData;
using contacts_test::book;
using contacts_test::companyReply;
using contacts_test::contact;
using contacts_test::contactReply;
using contacts_test::flushEvents;
using nlohmann::json;

namespace {

// Counts the model's signals, and checks that each arrives on the GUI thread.
struct Signals {
    int reloads = 0;
    int searches = 0;
    int contacts = 0;
    int companies = 0;
    // Goes true when a reload or search signal arrives on another thread and is never reset, so
    // one check at the end of a test covers its whole run.
    bool offMainThread = false;
    // The callbacks write to the counters through `this`. As the last member the bag is destroyed
    // first, which ends the subscriptions while the counters still exist.
    rx::DisposeBag bag;

    // `resetLikeThePage`: after a reload the page sends false into the
    // three signals, which is what closes the gate again.
    Signals(ContactsViewModel& model, bool resetLikeThePage = true)
    {
        // The facade fake answers from a worker thread, so a signal sent straight from its
        // callback would show up here.
        auto onMain = [this] {
            if (QThread::currentThread() != qApp->thread())
                offMainThread = true;
        };
        model.output->reloadSignal
            .subscribe([this, &model, onMain, resetLikeThePage](bool v) {
                onMain();
                // The reset below sends false into this same signal and so comes back into this
                // callback. Without the return it would be counted as a reload and would send
                // false again without end.
                if (!v)
                    return;
                ++reloads;
                if (resetLikeThePage) {
                    model.output->reloadSignal.onNext(false);
                    model.contactSignal.onNext(false);
                    model.companySignal.onNext(false);
                }
            })
            .disposed(bag);
        // Adding the bool counts true as 1 and false as 0, so the resets leave the counters
        // unchanged.
        model.output->searchSignal.subscribe([this, onMain](bool v) { onMain(), searches += v; }).disposed(bag);
        model.contactSignal.subscribe([this](bool v) { contacts += v; }).disposed(bag);
        model.companySignal.subscribe([this](bool v) { companies += v; }).disposed(bag);
    }
};

QStringList names(const std::vector<ContactItem>& list)
{
    QStringList out;
    // A contact without a name becomes "-", so it still takes its place when lists are compared.
    for (const auto& c : list)
        out << c.name.value_or(QStringLiteral("-"));
    return out;
}

QStringList numbers(const std::vector<BookNodePtr>& list)
{
    QStringList out;
    for (const auto& b : list)
        out << b->qpNumber;
    return out;
}

// Opens the database file a second time, read-only, so the count tells what was really written and
// not what the model holds in memory.
int contactRows(const DBProvider& db)
{
    SQLite::Database raw(db.path().toStdString(), SQLite::OPEN_READONLY);
    return raw.execAndGet("SELECT COUNT(*) FROM ContactItem").getInt();
}

} // namespace

// loadData() sends two requests, and the reload may come only when both are answered. Either reply
// can be the first, so both orders run: the count must still be 0 after the first reply and 1
// after the second.
TEST(ContactsViewModel, LoadOpensTheReloadGateOnceInEitherReplyOrder)
{
    for (const bool contactsFirst : {true, false}) {
        SCOPED_TRACE(contactsFirst ? "contacts first" : "company book first");
        ContactsHarness h;
        auto model = h.makeModel();
        Signals seen(*model);
        testsupport::LogLines log;
        model->loadData();
        EXPECT_EQ(log.count(QStringLiteral("😁😁😁----加载联系人----😁😁😁")), 1);
        EXPECT_EQ(h.rtc->calls().filter(QStringLiteral("sendContactCommand")),
                  QStringList{QStringLiteral("sendContactCommand query 0")});
        const auto request = h.api->lastRequest(QStringLiteral("getCompanyBook"));
        ASSERT_TRUE(request);
        EXPECT_EQ(std::get<ZuvanAPI::getCompanyBook>(request->value).qpNumber, contacts_test::kOwnNumber);

        const json list = json::array({contact("Li Lei", "13900139000"), contact("Han", "8101")});
        if (contactsFirst) {
            // The reply arrives on a worker thread and takes effect only when the GUI thread
            // handles its events, so each answer needs a flush before the checks.
            ASSERT_TRUE(h.rtc->completeContactFromWorker(true, contactReply(list)));
            flushEvents();
            EXPECT_EQ(seen.reloads, 0);
            ASSERT_TRUE(h.api->answer(QStringLiteral("getCompanyBook"), companyReply(acmeData())));
        } else {
            ASSERT_TRUE(h.api->answer(QStringLiteral("getCompanyBook"), companyReply(acmeData())));
            flushEvents();
            EXPECT_EQ(seen.reloads, 0);
            ASSERT_TRUE(h.rtc->completeContactFromWorker(true, contactReply(list)));
        }
        flushEvents();
        EXPECT_EQ(seen.reloads, 1);
        EXPECT_FALSE(seen.offMainThread);
        EXPECT_EQ(names(model->localContacts.at(ContactsViewModel::personKey)),
                  (QStringList{QStringLiteral("Li Lei"), QStringLiteral("Han")}));
        // The reply is stored as well as shown: both contacts are in the database, not only in the
        // model.
        EXPECT_EQ(contactRows(*h.db), 2);
        const auto& company = model->companyContact.at(ContactsViewModel::companyKey);
        EXPECT_EQ(company->company, QStringLiteral("ACME"));
        EXPECT_EQ(h.cache->companyName.value(), QStringLiteral("ACME"));
        EXPECT_EQ(h.cache->companyNumber, QStringLiteral("AC"));
        EXPECT_EQ(h.cache->companyAdmin, QStringLiteral("Boss"));
        // The first device group with its subgroup; not the member groups.
        EXPECT_EQ(h.cache->deviceNum, 3);

        // A later load of either source alone opens nothing.
        model->loadContacts(false);
        // The resets in Signals have closed the gate by now, so the contact signal alone no longer
        // completes a pair and the count stays at 1.
        h.rtc->completeContactFromWorker(true, contactReply(list));
        flushEvents();
        EXPECT_EQ(seen.reloads, 1);
    }
}

// Stores one good contact and then sends seven bad replies. None may change the list or the
// database, yet each must still send the contact signal: the reload gate waits for it, and a
// failed contact load would otherwise hold back the company as well.
TEST(ContactsViewModel, ContactRepliesAreAllOrNothingAndAlwaysSignal)
{
    ContactsHarness h;
    auto model = h.makeModel();
    Signals seen(*model);
    model->loadContacts(false);
    h.rtc->completeContactFromWorker(true, contactReply(json::array({contact("Kept", "1")})));
    flushEvents();
    ASSERT_EQ(seen.contacts, 1);

    struct Case {
        const char* name;
        bool status;
        std::optional<QString> content;
        // True for the one row in which a contact object has a field of the wrong type.
        bool logsHyphens;
    };
    // In the first row only Bad is malformed, but Fine must not be stored either; taking the good
    // half would replace the kept list with an incomplete one.
    const Case cases[] = {
        {"a number where a text belongs", true,
         contactReply(json::array({contact("Fine", "2"), json{{"name", "Bad"}, {"num", 1300}}})), true},
        {"failed", false, contactReply(json::array({contact("New", "3")})), false},
        {"no content", true, std::nullopt, false},
        {"not JSON", true, QStringLiteral("contact"), false},
        {"empty object", true, QStringLiteral("{}"), false},
        {"no list", true, QStringLiteral(R"({"contacts":[]})"), false},
        {"list of texts", true, QStringLiteral(R"({"contact":["a"]})"), false},
    };
    for (const auto& c : cases) {
        testsupport::LogLines log;
        model->loadContacts(false);
        ASSERT_TRUE(h.rtc->completeContactFromWorker(c.status, c.content)) << c.name;
        flushEvents();
        EXPECT_EQ(names(model->localContacts.at(ContactsViewModel::personKey)), QStringList{QStringLiteral("Kept")})
            << c.name;
        EXPECT_EQ(log.containing(QStringLiteral("-----------")).size(), c.logsHyphens ? 1 : 0) << c.name;
        if (c.logsHyphens) {
            EXPECT_TRUE(log.containing(QStringLiteral("-----------"))[0].contains(QStringLiteral("------------")));
        }
    }
    // One signal for the good load and one for each row: 1 + 7 = 8.
    EXPECT_EQ(seen.contacts, 1 + int(std::size(cases)));
    EXPECT_EQ(contactRows(*h.db), 1);

    // A refresh after the service's synchronisation ends in a reload instead.
    h.rtc->notify([](RTCClientProtocol& d) { d.didSyncUpdateContact(QStringLiteral("{}")); });
    flushEvents();
    // An empty but valid list is a real answer, unlike the replies above, so it removes the
    // contact that they all left in place.
    h.rtc->completeContactFromWorker(true, contactReply(json::array()));
    flushEvents();
    EXPECT_EQ(seen.reloads, 1);
    // The contact count has not moved: this refresh reports by a reload of its own and does not go
    // through the gate.
    EXPECT_EQ(seen.contacts, 1 + int(std::size(cases)));
    EXPECT_TRUE(model->localContacts.at(ContactsViewModel::personKey).empty());
    EXPECT_FALSE(seen.offMainThread);
}

// Separates a bad reply from no reply. An invalid one empties the company data in the cache, while
// a failed request leaves the cache as it was. Both leave the placeholder in the model, and the
// company signal comes once in every row, so the reload gate is never left waiting.
TEST(ContactsViewModel, CompanyBookReplies)
{
    struct Case {
        const char* name;
        std::optional<json> reply; // nothing: the request fails
        bool company;              // ACME stored
        bool cacheEmptied;
    };
    const Case cases[] = {
        {"valid", companyReply(acmeData()), true, false},
        {"status false", json{{"status", false}, {"data", acmeData()}}, false, true},
        {"status as text", json{{"status", "true"}, {"data", acmeData()}}, false, true},
        {"data not an object", json{{"status", true}, {"data", json::array()}}, false, true},
        {"not an object", json::array(), false, true},
        {"request error", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContactsHarness h;
        // These values differ both from ACME's and from the emptied state, so the checks can tell
        // a cache that was written, emptied or left alone.
        h.cache->companyName.accept(QStringLiteral("Before"));
        h.cache->companyNumber = QStringLiteral("B");
        h.cache->deviceNum = 9;
        auto model = h.makeModel();
        Signals seen(*model);
        model->loadCompanyBook();
        if (c.reply)
            h.api->answer(QStringLiteral("getCompanyBook"), *c.reply);
        else
            h.api->fail(QStringLiteral("getCompanyBook"));
        flushEvents();
        EXPECT_EQ(seen.companies, 1);
        const auto& company = model->companyContact.at(ContactsViewModel::companyKey);
        EXPECT_EQ(company->company, c.company ? QStringLiteral("ACME") : QStringLiteral("Company contacts"));
        if (!c.company) {
            EXPECT_TRUE(company->isLeaf());
            EXPECT_TRUE(company->companyCode.isEmpty());
        }
        if (c.cacheEmptied) {
            EXPECT_EQ(h.cache->companyName.value(), QString());
            EXPECT_EQ(h.cache->companyNumber, QString());
            EXPECT_EQ(h.cache->deviceNum, 0);
        } else if (!c.company) {
            // Only the failed request gets here: without an answer nothing is known about the
            // company, so the earlier name and count stay.
            EXPECT_EQ(h.cache->companyName.value(), QStringLiteral("Before"));
            EXPECT_EQ(h.cache->deviceNum, 9);
        }
    }
}

// Only the first group counts, together with its subgroups: 2 rooms of its own and 3 in its child
// make 5. The 3 rooms of the second group are left out; with them the result would be 8.
TEST(ContactsViewModel, DeviceCountComesFromTheFirstDeviceGroup)
{
    const json twoRooms = json::array({book("A", "801"), book("B", "802")});
    const json threeRooms = json::array({book("C", "803"), book("D", "804"), book("E", "805")});
    struct Case {
        const char* name;
        json deviceTree;
        int deviceNum;
    };
    const Case cases[] = {
        {"no device groups", json::array(), 0},
        {"first group and its subgroup",
         json::array({{{"groupId", 1}, {"books", twoRooms}, {"children", json::array({{{"books", threeRooms}}})}},
                      {{"groupId", 2}, {"books", threeRooms}}}),
         5},
    };
    for (const auto& c : cases) {
        ContactsHarness h;
        auto model = h.makeModel();
        model->loadCompanyBook();
        // Only the device tree is exchanged and the rest stays valid. An invalid reply would also
        // set the count to 0, and the first row would then prove nothing.
        json data = acmeData();
        data["deviceTree"] = c.deviceTree;
        h.api->answer(QStringLiteral("getCompanyBook"), companyReply(data));
        flushEvents();
        EXPECT_EQ(h.cache->deviceNum, c.deviceNum) << c.name;
    }
}

// An empty company name can mean two things. In a valid reply it does not touch the tree that came
// along, but when the name in the cache goes from ACME to empty, the user has left and the tree is
// dropped.
TEST(ContactsViewModel, LeavingTheCompanyResetsItButAReplyWithoutANameKeepsItsTree)
{
    ContactsHarness h;
    auto model = h.makeModel();
    Signals seen(*model);
    model->loadCompanyBook();
    h.api->answer(QStringLiteral("getCompanyBook"), companyReply(acmeData()));
    flushEvents();
    ASSERT_EQ(model->companyContact.at(ContactsViewModel::companyKey)->company, QStringLiteral("ACME"));

    // A valid reply whose company has no name: the tree that came with it stays.
    model->loadCompanyBook();
    json unnamed = acmeData();
    unnamed["company"] = "";
    h.api->answer(QStringLiteral("getCompanyBook"), companyReply(unnamed));
    flushEvents();
    const auto kept = model->companyContact.at(ContactsViewModel::companyKey);
    EXPECT_EQ(kept->userTree.size(), 2u);
    EXPECT_EQ(seen.reloads, 0);

    // The user leaves: the placeholder at once and a reload, before any reply.
    h.cache->companyName.accept(QStringLiteral("ACME"));
    // The name is set to ACME just before, so that this is a real change from a company to none.
    h.cache->companyName.accept(QString());
    // There is no flushEvents() in between: the reset and the reload have to happen within
    // accept() itself.
    EXPECT_TRUE(model->companyContact.at(ContactsViewModel::companyKey)->isLeaf());
    EXPECT_EQ(seen.reloads, 1);
}

// Without an own number there is nothing to ask the company book for, so no request goes out and
// the company signal comes at once. If it were left out, the gate would never open and the
// personal contacts would not be shown either.
TEST(ContactsViewModel, WithoutAnOwnNumberTheCompanySignalStillOpensTheGate)
{
    ContactsHarness h(std::nullopt);
    auto model = h.makeModel();
    Signals seen(*model);
    model->loadData();
    EXPECT_TRUE(h.api->requestNames().isEmpty());
    EXPECT_EQ(seen.companies, 1);
    h.rtc->completeContactFromWorker(true, contactReply(json::array({contact("Li", "1")})));
    flushEvents();
    EXPECT_EQ(seen.reloads, 1);
    EXPECT_TRUE(model->companyContact.at(ContactsViewModel::companyKey)->isLeaf());
}

// Each key is looked up in names and numbers, in the personal list and in the company tree. The
// results stay in two lists; the company's is compared by number.
TEST(ContactsViewModel, SearchTable)
{
    ContactsHarness h;
    auto model = h.makeModel();
    Signals seen(*model);
    model->loadData();
    // Nobody has no number, so the search also has to cope with a contact that lacks one.
    h.answerLoad(json::array({contact("Lily", "1300"), contact("Li Lei", "13900139000"), json{{"name", "Nobody"}}}),
                 acmeData());
    struct Case {
        std::optional<QString> key;
        QStringList personal;
        QStringList company;
    };
    // The member 1300 is left out only when its personal entry is found too. For "li" the personal
    // Lily does not match, because of her capital L, so the member "lily" is shown after all.
    const Case cases[] = {
        // The member "lily" with 1300 is the personal contact 1300: shown once.
        {QStringLiteral("13"), {QStringLiteral("Lily"), QStringLiteral("Li Lei")}, {QStringLiteral("13700137000"),
                                                                               QStringLiteral("13600136000"),
                                                                               QStringLiteral("13500135000")}},
        // Case-sensitive: "Li" is not "li".
        {QStringLiteral("Li"), {QStringLiteral("Lily"), QStringLiteral("Li Lei")}, {}},
        {QStringLiteral("li"), {}, {QStringLiteral("1300")}},
        // Own entries first, then subgroups; devices before members.
        {QStringLiteral("Room"), {}, {QStringLiteral("8100001"), QStringLiteral("8100002"), QStringLiteral("8100003")}},
        {QStringLiteral("810000"), {}, {QStringLiteral("8100001"), QStringLiteral("8100002"), QStringLiteral("8100003")}},
        {QString(""), {}, {}},
        {std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        const QString label = c.key ? QStringLiteral("\"%1\"").arg(*c.key) : QStringLiteral("none");
        const int before = seen.searches;
        model->input->searchKey.accept(c.key);
        // One signal for each key, the empty and the missing one included; that is how a cleared
        // search field also clears the results.
        EXPECT_EQ(seen.searches, before + 1) << label.toStdString();
        EXPECT_EQ(names(model->searchResult), c.personal) << label.toStdString();
        EXPECT_EQ(numbers(model->companySearResult), c.company) << label.toStdString();
        EXPECT_EQ(model->searchKey, c.key.value_or(QString())) << label.toStdString();
    }
}

// A search without hits is open when the address book changes. The event makes the model ask for
// the book again, and the reply has to bring a reload and also run the kept key over the new tree.
TEST(ContactsViewModel, AddressBookChangeDuringASearchSearchesTheNewTree)
{
    ContactsHarness h;
    auto model = h.makeModel();
    Signals seen(*model);
    model->loadData();
    h.answerLoad(json::array(), acmeData());
    model->input->searchKey.accept(QStringLiteral("Zed"));
    EXPECT_TRUE(model->companySearResult.empty());
    const int searches = seen.searches;

    // The event comes on the signalling thread.
    std::thread signalling([&] { h.rtc->notify([](RTCClientProtocol& d) { d.didAddressBookChange(std::nullopt); }); });
    // Joined before the flush, so the event has surely been delivered and the harness is not used
    // by two threads at once.
    signalling.join();
    flushEvents();
    json changed = acmeData();
    // Zed exists only in this second reply, so a search that still ran over the old tree would
    // stay empty.
    changed["userTree"][0]["books"].push_back(book("Zed", "13300133000"));
    ASSERT_TRUE(h.api->answer(QStringLiteral("getCompanyBook"), companyReply(changed)));
    flushEvents();
    // One reload from the first load and one from this change.
    EXPECT_EQ(seen.reloads, 2);
    EXPECT_EQ(seen.searches, searches + 1);
    EXPECT_EQ(numbers(model->companySearResult), QStringList{QStringLiteral("13300133000")});
    EXPECT_FALSE(seen.offMainThread);
    // No company signal: the gate stays as the page left it.
    EXPECT_EQ(seen.companies, 1);
}

// The model signs up with the facade when it is made and signs off when it is destroyed. A
// registration left behind would make the facade call an object that no longer exists.
TEST(ContactsViewModel, RegistersWithTheFacadeForItsLifetime)
{
    ContactsHarness h;
    auto model = h.makeModel();
    EXPECT_EQ(h.rtc->delegateCount(), 1u);
    model.reset();
    EXPECT_EQ(h.rtc->delegateCount(), 0u);
    // An event after the model is gone reaches nothing.
    h.rtc->notify([](RTCClientProtocol& d) { d.didSyncUpdateContact(std::nullopt); });
    flushEvents();
    // A living model answers this event with a new contact query, so the absence of a waiting
    // command shows that nobody received it.
    EXPECT_EQ(h.rtc->pendingContactCommands(), 0u);
}
