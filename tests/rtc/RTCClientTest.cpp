// The facade's creation, listener sets, set-up and teardown, on fakes.

#include "RtcFixture.h"

#include "support/WaitBound.h"

#include <QStringList>

#include <chrono>
#include <future>
#include <thread>

using nlohmann::json;
using rtctest::RtcFixture;

namespace {

// In the order in which the facade subscribes to them at creation.
const QStringList kContactTypes = {"notice_addrbook_chg", "sync-update-contact", "get-contact",
                                   "contact-delete",      "contact-update",      "contact-add"};

// Counts the events it receives.
class CountingListener : public RTCClientProtocol {
public:
    void didAddressBookChange(const std::optional<QString>& content) override
    {
        ++addressBook;
        // Kept as an optional, so that a message without content differs from one with empty
        // content.
        lastContent = content;
    }
    void didSyncUpdateContact(const std::optional<QString>&) override { ++byEvent["sync"]; }
    void didGetContact(const std::optional<QString>&) override { ++byEvent["get"]; }
    void didDeleteContact(const std::optional<QString>&) override { ++byEvent["delete"]; }
    void didUpdateContact(const std::optional<QString>&) override { ++byEvent["update"]; }
    void didAddContact(const std::optional<QString>&) override { ++byEvent["add"]; }
    void didLogOff() override { ++logOffs; }

    // The counters are atomic because an event may arrive on another thread than the test's. The
    // map and the last content are plain and are used only where delivery and check happen on the
    // same thread.
    std::atomic<int> addressBook{0};
    std::atomic<int> logOffs{0};
    // Reading an event that never came inserts it with 0, so a test can compare with zero
    // directly.
    std::map<std::string, int> byEvent;
    std::optional<QString> lastContent;
};

// Not a listener of the facade's events.
class OtherListener : public RtcListener {};

// Removes itself, and adds a newcomer, from inside an event.
class SelfRemovingListener : public RTCClientProtocol, public std::enable_shared_from_this<SelfRemovingListener> {
public:
    explicit SelfRemovingListener(std::shared_ptr<RTCClient> c) : client(std::move(c)) {}
    void didAddressBookChange(const std::optional<QString>&) override
    {
        ++calls;
        // Calls back into the facade while it is delivering, which works only if no lock needed by
        // removeDelegate is held during the event. shared_from_this() requires the listener to be
        // owned by a shared_ptr.
        client->removeDelegate(shared_from_this());
        if (newcomer)
            client->addDelegate(newcomer);
    }
    // A strong reference, while the facade holds its listeners weakly, so the two do not keep each
    // other alive.
    std::shared_ptr<RTCClient> client;
    std::shared_ptr<CountingListener> newcomer;
    std::atomic<int> calls{0};
};

} // namespace

// Creates no client by itself: these tests choose the first presences, or look at what creation
// leaves behind.
class RTCClientCreation : public RtcFixture {};

TEST_F(RTCClientCreation, WiresManagersPublishesBothPresencesThenSubscribesContactsInOrder)
{
    // Different first values show which manager's presence went out first.
    makeClient(RTCPresenceStatus::call, RTCPresenceStatus::upgrade);
    // The description doubles as the owner key under which the client subscribes.
    const QString owner = client->description();
    // The whole log is compared, so an extra, missing or swapped call fails. Both managers have
    // the signalling client and the environment before their callbacks are registered. Presences
    // travel as numbers: call goes out as 1 and then upgrade as 2, which is why the client's
    // presence ends at upgrade.
    const QStringList expected = {
        "p2p setXmppClient",
        "room setXmppClient",
        "p2p setEnvironment",
        "room setEnvironment",
        "p2p registerXmppCallbacks",
        "room registerXmppCallbacks",
        R"(xmpp send PresenceRequest {"show":1})",
        R"(xmpp send PresenceRequest {"show":2})",
        "xmpp subscribe " + owner + " notice_addrbook_chg",
        "xmpp subscribe " + owner + " sync-update-contact",
        "xmpp subscribe " + owner + " get-contact",
        "xmpp subscribe " + owner + " contact-delete",
        "xmpp subscribe " + owner + " contact-update",
        "xmpp subscribe " + owner + " contact-add",
    };
    EXPECT_EQ(log->entries(), expected);
    EXPECT_EQ(client->presence(), RTCPresenceStatus::upgrade);
    // The manager holds the environment weakly, so something else must keep it alive after
    // creation.
    EXPECT_FALSE(p2p->environment.expired());
    EXPECT_EQ(p2p->xmppClient, xmpp);
    EXPECT_EQ(room->xmppClient, xmpp);
}

TEST_F(RTCClientCreation, DefaultStateAndOneOnlinePublication)
{
    makeClient();
    // Both managers publish online: the service hears it once.
    const auto presences = xmpp->sentOfKind("PresenceRequest");
    // A repeated value is not published again: online from the second manager adds nothing,
    // whereas the two different values in the test above gave two requests.
    ASSERT_EQ(presences.size(), 1u);
    for (const auto& p : presences) {
        EXPECT_EQ(p.fields["show"], 0);
        EXPECT_EQ(p.reqType, 1u);
        EXPECT_EQ(p.reqSubType, 2u);
        EXPECT_EQ(p.recvType, "none");
    }
    EXPECT_EQ(client->presence(), RTCPresenceStatus::online);
    EXPECT_EQ(client->callType(), RTCCallType::none);
    EXPECT_TRUE(client->debugOSTag());
    EXPECT_EQ(client->acvP2P(), AcvP2P());
    EXPECT_EQ(client->acvConference(), AcvConference());
    EXPECT_EQ(client->captureDevice(), nullptr);

    // Nothing in progress: a sid held by a manager does not show, and
    // statistics go nowhere.
    p2p->sidValue = "p2p-sid";
    // With call type none, neither manager is asked, so the sid stays empty even though both have
    // one.
    room->sidValue = "room-sid";
    EXPECT_EQ(client->currentSid(), QString());
    EXPECT_FALSE(client->isRoomCall());
    log->clear();
    client->startMediaStats(true);
    EXPECT_TRUE(log->entries().isEmpty());

    EXPECT_TRUE(client->hasNoRoomNumber());
    // Not stored in the facade: a change in the meeting manager shows at once. The same goes for
    // the muted video below.
    room->roomNumberValue = "9001";
    EXPECT_FALSE(client->hasNoRoomNumber());
    EXPECT_TRUE(client->hasNoPendingOffer());
    room->muteVideoValue = true;
    EXPECT_TRUE(client->isRoomVideoMuted());
    client->setIsVideoDataDeleted(true);
    // The flag lives in the meeting manager, and the facade both writes and reads it there.
    EXPECT_TRUE(room->videoDataDeleted);
    EXPECT_TRUE(client->isVideoDataDeleted());

    // A later presence change of a manager is published again.
    room->presence.accept(RTCPresenceStatus::call);
    EXPECT_EQ(client->presence(), RTCPresenceStatus::call);
    // The first online and now call.
    EXPECT_EQ(xmpp->sentOfKind("PresenceRequest").size(), 2u);
}

TEST_F(RTCClientCreation, OwnerKeysDifferPerClientAndStayTheSame)
{
    makeClient();
    const QString first = client->description();
    EXPECT_EQ(client->description(), first);
    // Shares both managers and the signalling client with the first one, so only the owner key
    // keeps their subscriptions apart.
    auto other = RTCClient::create({p2p, room, xmpp, [] { return std::optional<QString>("1"); }});
    EXPECT_NE(other->description(), first);
    // A client that goes away leaves no subscription behind.
    const QString otherKey = other->description();
    other.reset();
    // The first client's entries are still in this list; none may carry the key of the destroyed
    // one.
    for (const auto& [owner, type] : xmpp->subscriptions())
        EXPECT_NE(owner, otherKey);
}

class RTCClientListeners : public RtcFixture {
protected:
    void SetUp() override { makeClient(); }
    // Returns how many handlers the message reached. The facade's handler counts as one, however
    // many listeners it goes on to tell.
    int deliverAddressBook(bool status = true)
    {
        return xmpp->deliver("notice_addrbook_chg", status, QStringLiteral("{\"v\":1}"));
    }
};

// Adding a listener puts it into three sets, the facade's own and one in each manager, and each
// set refuses duplicates.
TEST_F(RTCClientListeners, AListenerAddedTwiceGetsEachEventOncePerSender)
{
    auto listener = std::make_shared<CountingListener>();
    client->addDelegate(listener);
    client->addDelegate(listener);
    EXPECT_EQ(p2p->delegateCount(), 1u);
    EXPECT_EQ(room->delegateCount(), 1u);

    deliverAddressBook();
    EXPECT_EQ(listener->addressBook, 1);
    EXPECT_EQ(listener->lastContent, QStringLiteral("{\"v\":1}"));
    p2p->raise([](RTCClientProtocol& d) { d.didLogOff(); });
    room->raise([](RTCClientProtocol& d) { d.didLogOff(); });
    // One log-off from each manager. Had the second addDelegate counted, this would be 4.
    EXPECT_EQ(listener->logOffs, 2);

    // Managers' sets change first, then the facade's.
    log->clear();
    // Removal has to reach all three sets; the delivery below shows that the facade's own set has
    // let go as well.
    client->removeDelegate(listener);
    EXPECT_EQ(log->entries(), QStringList({"p2p removeDelegate", "room removeDelegate"}));
    deliverAddressBook();
    EXPECT_EQ(listener->addressBook, 1);
}

TEST_F(RTCClientListeners, ContactMessagesRaiseTheirEventsAndFailedOnesNothing)
{
    auto listener = std::make_shared<CountingListener>();
    client->addDelegate(listener);
    const struct {
        const char* type;
        const char* event;
    } cases[] = {{"sync-update-contact", "sync"}, {"get-contact", "get"}, {"contact-delete", "delete"},
                 {"contact-update", "update"},    {"contact-add", "add"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The failed message comes first, so the count of 1 below can only stem from the
        // successful one, which raises its event even without content.
        xmpp->deliver(c.type, false, QStringLiteral("x"));
        EXPECT_EQ(listener->byEvent[c.event], 0);
        xmpp->deliver(c.type, true, std::nullopt);
        EXPECT_EQ(listener->byEvent[c.event], 1);
    }
    deliverAddressBook(false);
    EXPECT_EQ(listener->addressBook, 0);
    xmpp->deliver("notice_addrbook_chg", true, std::nullopt);
    EXPECT_EQ(listener->addressBook, 1);
    EXPECT_EQ(listener->lastContent, std::nullopt);
}

TEST_F(RTCClientListeners, ADestroyedListenerIsNeitherKeptNorCalled)
{
    auto listener = std::make_shared<CountingListener>();
    std::weak_ptr<CountingListener> watch = listener;
    client->addDelegate(listener);
    // This was the only strong reference, so the listener is destroyed here unless one of the sets
    // holds it.
    listener.reset();
    // No set kept it alive.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(deliverAddressBook(), 1); // the facade's handler ran, with no one to tell
    // Expired entries are not counted, although nobody removed them.
    EXPECT_EQ(p2p->delegateCount(), 0u);
    EXPECT_EQ(room->delegateCount(), 0u);
    // Nothing to check afterwards: raising an event with no live listener just has to return.
    p2p->raise([](RTCClientProtocol& d) { d.didLogOff(); });
}

TEST_F(RTCClientListeners, AListenerThatRemovesItselfInsideAnEventReturns)
{
    auto listener = std::make_shared<SelfRemovingListener>(client);
    listener->newcomer = std::make_shared<CountingListener>();
    client->addDelegate(listener);

    // On the signalling side's own thread, as messages arrive.
    // A detached thread: a deadlocked delivery fails the test instead of hanging it.
    auto task = std::make_shared<std::packaged_task<int()>>([this] { return deliverAddressBook(); });
    auto delivered = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    // An assertion with a time limit: it leaves the test before get(), which would block for good
    // on a stuck delivery.
    ASSERT_EQ(delivered.wait_for(std::chrono::milliseconds(testsupport::waitBound(5000))), std::future_status::ready)
        << "the sender's lock was taken twice";
    EXPECT_EQ(delivered.get(), 1);
    EXPECT_EQ(listener->calls, 1);
    // The newcomer came after the snapshot: it sees only the next event.
    EXPECT_EQ(listener->newcomer->addressBook, 0);
    // The second event goes to the changed set: the removed listener stays at 1 and the newcomer
    // rises to 1.
    deliverAddressBook();
    EXPECT_EQ(listener->calls, 1);
    EXPECT_EQ(listener->newcomer->addressBook, 1);
    // Gives up the listener's hold on the client, so that the fixture decides when the client
    // ends.
    listener->client.reset();
}

TEST(MultiDelegateSet, HoldsWeaklyWithoutDuplicatesAndSkipsNonAdopters)
{
    // Used on its own, without a facade. The four adds below leave two entries, since the repeated
    // listener and the null pointer are ignored.
    MultiDelegateSet set;
    auto adopter = std::make_shared<CountingListener>();
    auto other = std::make_shared<OtherListener>();
    set.add(adopter);
    set.add(other);
    set.add(adopter);
    set.add(nullptr);
    EXPECT_EQ(set.count(), 2u);
    EXPECT_TRUE(set.contains(adopter));

    std::mutex lock;
    int calls = 0;
    // The set holds two live listeners but only one implements RTCClientProtocol, so the function
    // runs once.
    notifyDelegates<RTCClientProtocol>(lock, set, [&](RTCClientProtocol& d) {
        ++calls;
        d.didAddressBookChange(std::nullopt);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(adopter->addressBook, 1);

    set.remove(other);
    set.remove(other); // absent: nothing
    EXPECT_EQ(set.count(), 1u);
    std::weak_ptr<CountingListener> watch = adopter;
    // The other listener has already been removed, so the count of 0 below comes from expiry alone
    // and not from a call to remove().
    adopter.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(set.count(), 0u);
    EXPECT_TRUE(set.allDelegates().empty());
}

class RTCClientSetup : public RtcFixture {
protected:
    void SetUp() override { makeClient(); }
};

TEST_F(RTCClientSetup, ALogFunctionReachesTheSignallingClientAndNoneLeavesItsOwn)
{
    // An empty log function must not be passed on, or it would replace the signalling client's
    // own.
    client->setup("h", 5222, {});
    EXPECT_EQ(xmpp->logReportCallbacksSet(), 0);
    client->report(json{{"message", "x"}}); // no function: nothing, no crash
    setUpWithLog();
    EXPECT_EQ(xmpp->logReportCallbacksSet(), 1);
    client->report(json{{"message", "x"}});
    // Only the report made after the function was set; the earlier one was dropped, not kept for
    // later.
    EXPECT_EQ(reported().size(), 1u);
}

TEST_F(RTCClientSetup, DebugTagGoesToTheMeetingManagerFirst)
{
    log->clear();
    client->setDebugOSTag(false);
    EXPECT_FALSE(client->debugOSTag());
    // The meeting manager comes first here, unlike at creation, where the direct-call manager
    // leads.
    EXPECT_EQ(log->entries(), QStringList({"room setDebugOSTag false", "p2p setDebugOSTag false"}));
}

TEST_F(RTCClientSetup, ShareDelegateGoesToBothManagers)
{
    class Share : public ShareInputProtocol {};
    auto share = std::make_shared<Share>();
    // The managers keep only weak references, so the local pointer has to live until the checks
    // are done.
    client->setShareDelegate(share);
    EXPECT_EQ(p2p->shareDelegate.lock(), share);
    EXPECT_EQ(room->shareDelegate.lock(), share);
    // The object itself is still alive, so the reference can only be empty because the null was
    // passed on.
    client->setShareDelegate(nullptr);
    EXPECT_TRUE(room->shareDelegate.expired());
}

TEST_F(RTCClientSetup, ReleaseResourceTearsDownInOrderAndKeepsListenersAndContacts)
{
    setUpWithLog();
    auto listener = std::make_shared<CountingListener>();
    client->addDelegate(listener);
    // Leaves out the entries from creation and set-up, so the comparison covers the release alone.
    log->clear();
    client->releaseResource();
    // Callbacks are removed from both managers before either one's resources are cleared, so no
    // message can reach a manager through them during the clearing.
    EXPECT_EQ(log->entries(), QStringList({"p2p removeXmppCallbacks", "room removeXmppCallbacks",
                                           "p2p clearResource", "room cleanRoomResource"}));
    EXPECT_EQ(client->callType(), RTCCallType::none);

    // The presence subscription has ended.
    room->presence.accept(RTCPresenceStatus::call);
    EXPECT_EQ(client->presence(), RTCPresenceStatus::online);
    // Contacts and listeners stay.
    for (const QString& type : kContactTypes)
        EXPECT_TRUE(xmpp->hasSubscription(client->description(), type)) << type.toStdString();
    xmpp->deliver("notice_addrbook_chg", true, std::nullopt);
    EXPECT_EQ(listener->addressBook, 1);

    // Host and port are gone: a login fails until setup runs again.
    bool status = true;
    client->login("8001", "pw", RTCResourceType::macOS,
                  [&](bool s, const std::optional<QString>&, const json&, SignalErrorRef) { status = s; });
    EXPECT_FALSE(status);
}
