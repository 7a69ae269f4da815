/*
 * Joins the signalling client, the two call managers and the registered listeners. Creation wires
 * the managers to the signalling client and subscribes to their presence and to contact notices. A
 * login goes out through a queue and is answered at most once; user, config and member queries
 * wait in books until a reply, a time-out or a failed send takes them out. State queries go to a
 * fixed manager or to the one callType_ selects. Separate locks guard the fields, the login, the
 * sent presence and the listeners, and completions are called with none of them held.
 */
#include "rtc/RTCClient.h"

#include "call/RtcManager.h"
#include "meeting/RtcRoomManager.h"

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcManagerPort.h"
#include "rtc/RtcRoomManagerPort.h"
#include "rtc/RtcXmppSettings.h"
#include "rtc/ScreenCapturePath.h"
#include "rtc/XMPPClientAdapter.h"
#include "rtc/XMPPClientPort.h"

#include "core/AccountName.h"
#include "core/Settings.h"
#include "kit/base/VersionInfo.h"
#include "media/GstCaptureDeviceProvider.h"
#include "signalling/BaseRequest.h"
#include "signalling/LoginRequest.h"
#include "signalling/PresenceRequest.h"
#include "signalling/QueryConfigRequest.h"
#include "signalling/QueryMemberRequest.h"
#include "signalling/QueryUserRequest.h"
#include "signalling/ResponseHandler.h"
#include "signalling/RoomInfoRequest.h"
#include "signalling/models/XmppUserItem.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;

namespace {

// Each of these names serves both to register a reply callback and, through QueryBook::type, to
// remove it. The two uses must stay equal, or the callback would remain registered.
const QString kQueryUserType = QStringLiteral("query_user");
const QString kConfigInfoType = QStringLiteral("notice_config_info");
const QString kMemberInfoType = QStringLiteral("notice_member_info");

// The code is always 0, so the info text is what tells one cause from another.
SignalError rtcClientError(const char* info) { return SignalError::withInfo(0, json(info)); }

// The "vwt" string of a token reply, when the content is a JSON object holding one.
std::optional<QString> rtcWebTokenIn(const std::optional<QString>& content)
{
    if (!content)
        return std::nullopt;
    // The last argument turns exceptions off: malformed text gives a discarded value, which is no
    // object and so ends in nullopt.
    const json body = json::parse(content->toStdString(), nullptr, false);
    if (!body.is_object())
        return std::nullopt;
    const auto vwt = body.find("vwt");
    // The type is tested first because get<std::string>() throws on a number or null.
    if (vwt == body.end() || !vwt->is_string())
        return std::nullopt;
    return QString::fromStdString(vwt->get<std::string>());
}

// The local part of an address ("8001" of "8001@host/res").
QString rtcJidLocalPart(const QString& jid)
{
    // Without an "@" the result is empty, not the whole text: a bare "8001" gives "".
    const auto at = jid.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : jid.left(at);
}

} // namespace

// A completion called at most once, whoever comes first: the reply, a
// time-out, or a newer request that replaces it.
struct RTCClient::ReplyOnce {
    explicit ReplyOnce(XmppResponseCallback cb) : callback(std::move(cb)) {}

    // Empties the callback under the lock. If a reply and a time-out arrive together, one of them
    // gets the function and the other an empty one.
    XmppResponseCallback take()
    {
        std::lock_guard guard(mutex);
        return std::exchange(callback, nullptr);
    }
    void finish(bool status, const std::optional<QString>& content, const json& extra, SignalErrorRef error)
    {
        // Called after take() has released the mutex, so the completion may start a new request
        // from inside.
        if (const XmppResponseCallback cb = take())
            cb(status, content, extra, error);
    }

    std::mutex mutex;
    XmppResponseCallback callback;
    // Armed by requestWebToken(); login() leaves it unset.
    rt::TimerHandle timer;
};

// One query waiting for its reply. Each query method fills the one completion that fits its book
// and leaves the other two empty.
struct RTCClient::PendingQuery {
    // Unique within its book, counted from 1. Time-outs and failed sends look a query up by it,
    // since its position shifts as older ones leave.
    std::uint64_t id = 0;
    // User queries: the number asked for; empty for the own record.
    QString number;
    XmppUserItemsCallback users;
    XmppConfigItemCallback config;
    XmppResponseCallback plain;
    rt::TimerHandle timer;

    // Reports the failure with an empty result in the form of whichever completion is set. It runs
    // on a query already taken out of its book, so no lock is needed and no second answer can
    // follow.
    void fail(const SignalError& error) const
    {
        const std::optional<SignalError> e = error;
        if (users)
            users(false, {}, json::object(), e);
        else if (config)
            config(false, nullptr, json::object(), e);
        else if (plain)
            plain(false, std::nullopt, json::object(), e);
    }
};

// The queries of one reply type waiting for their replies, oldest first.
struct RTCClient::QueryBook {
    explicit QueryBook(QString t) : type(std::move(t)) {}

    const QString type;
    // Guards the three members below.
    std::mutex mutex;
    std::deque<PendingQuery> pending;
    std::uint64_t nextId = 0;
    // True while the reply callback is registered: addPendingQuery() registers it for the first
    // query, takeQuery() removes it when the last one leaves.
    bool subscribed = false;
};

// --- Creation ---

std::shared_ptr<RTCClient> RTCClient::shared()
{
    // Never destroyed: listeners and managers may still call it while the process ends.
    static auto* instance = [] {
        // This wiring runs once, on the first call, even when several threads make that call
        // together.
        Collaborators c;
        c.p2pManager = RtcManager::shared();
        c.roomManager = RtcRoomManager::shared();
        c.xmppClient = std::make_shared<XMPPClientAdapter>();
        c.appVersion = [] { return appVersionNum(); };
        c.queryTimeout = defaultQueryTimeout;
        c.recorder = sharedRtcRecorder();
        return new std::shared_ptr<RTCClient>(create(std::move(c)));
    }();
    return *instance;
}

// Two steps, because start() uses weak_from_this(), which stays empty until a shared_ptr owns the
// object. Run from the constructor, it would give the managers an expired environment.
std::shared_ptr<RTCClient> RTCClient::create(Collaborators collaborators)
{
    std::shared_ptr<RTCClient> client(new RTCClient(std::move(collaborators)));
    client->start();
    return client;
}

// The managers and the signalling client must not be null, as start() uses them at once. An absent
// camera provider or service host gets a default, and the recorder and version function may stay
// empty.
RTCClient::RTCClient(Collaborators c)
    : p2pManager(std::move(c.p2pManager)),
      roomManager(std::move(c.roomManager)),
      xmppClient(std::move(c.xmppClient)),
      appVersion_(std::move(c.appVersion)),
      queryTimeout_(c.queryTimeout),
      description_(QStringLiteral("RTCClient(0x%1)").arg(quintptr(this), 0, 16)),
      cameras_(c.cameras ? std::move(c.cameras) : std::make_shared<GstCaptureDeviceProvider>()),
      serviceHost_(c.serviceHost ? std::move(c.serviceHost) : [] { return Settings::serverUrl(); }),
      mediaConfigTimeout_(c.mediaConfigTimeout),
      recorder_(std::move(c.recorder)),
      stagedP2P_(std::make_unique<AcvP2P>()),
      stagedConference_(std::make_unique<AcvConference>()),
      userQueries(std::make_unique<QueryBook>(kQueryUserType)),
      configQueries(std::make_unique<QueryBook>(kConfigInfoType)),
      memberQueries(std::make_unique<QueryBook>(kMemberInfoType))
{
}

void RTCClient::start()
{
    // The managers get the client and the environment before they register callbacks, so a message
    // that arrives straight away finds both in place.
    p2pManager->setXmppClient(xmppClient);
    roomManager->setXmppClient(xmppClient);
    p2pManager->setEnvironment(weak_from_this());
    roomManager->setEnvironment(weak_from_this());

    p2pManager->registerXmppCallbacks();
    roomManager->registerXmppCallbacks();

    // Each manager delivers its current presence at once: creation publishes
    // online twice, the meeting manager's first.
    std::weak_ptr<RTCClient> weak = weak_from_this();
    // Passes clear as false: with true, an online status published by the room manager could lead
    // straight back into resetting that manager.
    auto republish = [weak](const RTCPresenceStatus& value) {
        if (auto self = weak.lock())
            self->setPresence(value, false);
    };
    std::vector<rx::Disposable> subscriptions;
    subscriptions.push_back(roomManager->presenceSubject().subscribe(republish));
    subscriptions.push_back(p2pManager->presenceSubject().subscribe(republish));
    cancelable = std::move(subscriptions);

    subscribeContacts();
}

// The managers may live on after this object, so their presence subscriptions and the signalling
// callbacks go first. Then the timers are cancelled; completions still waiting are let go without
// a call.
RTCClient::~RTCClient()
{
    if (cancelable)
        for (const auto& d : *cancelable)
            d.dispose();
    // No type is given, unlike in takeQuery(), because everything registered under this object's
    // description has to go.
    xmppClient->removeCallbackFor(description_);
    for (QueryBook* book : {userQueries.get(), configQueries.get(), memberQueries.get()})
        for (const auto& q : book->pending)
            q.timer.cancel();
    if (pendingLogin)
        pendingLogin->timer.cancel();
    loginQueue.shutdown();
}

void RTCClient::subscribeContacts()
{
    // Pairs a message type with the listener method it raises. A further notice of this kind needs
    // only a row here and its method in the protocol.
    const struct {
        const char* type;
        void (RTCClientProtocol::*event)(const std::optional<QString>&);
    } contactEvents[] = {
        {"notice_addrbook_chg", &RTCClientProtocol::didAddressBookChange},
        {"sync-update-contact", &RTCClientProtocol::didSyncUpdateContact},
        {"get-contact", &RTCClientProtocol::didGetContact},
        {"contact-delete", &RTCClientProtocol::didDeleteContact},
        {"contact-update", &RTCClientProtocol::didUpdateContact},
        {"contact-add", &RTCClientProtocol::didAddContact},
    };
    std::weak_ptr<RTCClient> weak = weak_from_this();
    for (const auto& entry : contactEvents) {
        // Copied out of the row, because the callback outlives this local table.
        const auto event = entry.event;
        xmppClient->addCallback(description_, QString::fromLatin1(entry.type),
                                [weak, event](bool status, const std::optional<QString>& content, const json&,
                                              SignalErrorRef) {
                                    auto self = weak.lock();
                                    // Failed messages raise nothing.
                                    if (!self || !status)
                                        return;
                                    self->notifyContactEvent(event, content);
                                });
    }
}

// Calls the given member function on each listener that adopts RTCClientProtocol.
// notifyDelegates() releases `lock` before the calls, so a listener may add or remove delegates
// meanwhile.
void RTCClient::notifyContactEvent(void (RTCClientProtocol::*event)(const std::optional<QString>&),
                                   const std::optional<QString>& content)
{
    notifyDelegates<RTCClientProtocol>(lock, signalDelegates,
                                       [&](RTCClientProtocol& delegate) { (delegate.*event)(content); });
}

void RTCClient::setup(const QString& server_, std::int32_t port_, ReportCallback callback)
{
    {
        std::lock_guard guard(fieldsLock);
        server = server_;
        port = port_;
        // Copied rather than moved, since the function is passed on once more below, after the
        // lock is released.
        reportCallback = callback;
    }
    if (callback)
        xmppClient->setupLogReportCallback(std::move(callback));
}

// Undoes setup(): with server and port gone, login() answers "not configured" until setup() runs
// again.
void RTCClient::releaseResource()
{
    // Callbacks go first, so that a late message does not refill what is cleared below.
    p2pManager->removeXmppCallbacks();
    roomManager->removeXmppCallbacks();
    {
        std::lock_guard guard(fieldsLock);
        server.reset();
        port.reset();
    }
    callType_ = RTCCallType::none;
    p2pManager->clearResource();
    roomManager->cleanRoomResource();
    if (cancelable)
        for (const auto& d : *cancelable)
            d.dispose();
}

void RTCClient::shutdownMedia()
{
    // The recorder first: its frames go into the managers' captures.
    if (recorder_)
        recorder_->shutdown();
    roomManager->shutdownMedia();
    p2pManager->shutdownMedia();
}

void RTCClient::report(const nlohmann::json& record) const
{
    // Copied under the lock and called outside it, so the callback may itself call setup() or
    // report().
    ReportCallback callback;
    {
        std::lock_guard guard(fieldsLock);
        callback = reportCallback;
    }
    if (callback)
        callback(record);
}

// --- Listeners ---

void RTCClient::addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    if (!delegate)
        return;
    // A listener is registered in three places: each manager raises its own events, and
    // signalDelegates serves the contact notices raised here. The managers are called before
    // `lock` is taken, so it is not held while they take locks of their own.
    p2pManager->addDelegate(delegate);
    roomManager->addDelegate(delegate);
    std::lock_guard guard(lock);
    signalDelegates.add(delegate);
}

void RTCClient::removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    if (!delegate)
        return;
    p2pManager->removeDelegate(delegate);
    roomManager->removeDelegate(delegate);
    std::lock_guard guard(lock);
    signalDelegates.remove(delegate);
}

void RTCClient::setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate)
{
    // Passed to both managers and not kept here, as either kind of call can carry a share.
    p2pManager->setShareDelegate(delegate);
    roomManager->setShareDelegate(delegate);
}

bool RTCClient::debugOSTag() const { return debugOSTag_; }

void RTCClient::setDebugOSTag(bool tag)
{
    debugOSTag_ = tag;
    roomManager->setDebugOSTag(tag);
    p2pManager->setDebugOSTag(tag);
}

// --- Login, logout, presence ---

void RTCClient::login(const QString& account, const QString& password, RTCResourceType resource,
                      XmppResponseCallback completion)
{
    // Shared between the reply to this login and a newer login that replaces it; whichever comes
    // first uses up the completion.
    auto wait = std::make_shared<ReplyOnce>(std::move(completion));
    std::shared_ptr<ReplyOnce> earlier;
    {
        std::lock_guard guard(loginLock);
        // Swapped in one step under the lock, so two logins at once cannot both take the same
        // predecessor. A predecessor already answered has an empty callback, and finishing it
        // again does nothing.
        earlier = std::exchange(pendingLogin, wait);
        loginAccount = account;
    }
    // Only the newest login is answered by the signalling client.
    if (earlier)
        earlier->finish(false, std::nullopt, json::object(), rtcClientError(ResponseHandler::supersededErrorInfo));

    std::optional<QString> host;
    std::optional<std::int32_t> hostPort;
    {
        std::lock_guard guard(fieldsLock);
        host = server;
        hostPort = port;
    }
    const std::optional<QString> version = appVersion_ ? appVersion_() : std::nullopt;
    // Answered on the caller's thread before login() returns. By then an earlier login has already
    // been superseded and the new account name stored.
    if (!host || !hostPort || !version) {
        wait->finish(false, std::nullopt, json::object(), rtcClientError(notConfiguredErrorInfo));
        return;
    }

    report(json{{"message", "RTCClient 登录请求"}, {"account", account.toStdString()}});
    // A new session announces its presence afresh.
    forgetSentPresence();

    auto request = std::make_shared<LoginRequest>();
    request->userName = account;
    request->password = password;
    request->server = *host;
    request->port = *hostPort;
    request->version = *version;
    request->resource = resource == RTCResourceType::iOS ? 4 : 0;

    // The settings are read here, on the caller's thread; the connection
    // takes them just before the login leaves.
    const auto xmpp = xmppClient;
    auto configure = [xmpp] { xmpp->setConfiguration(xmppConfigurationFromSettings(xmpp->configuration())); };
    loginQueue.async([xmpp, request, wait, configure] {
        configure();
        // The reply goes through `wait`, so one that comes after a newer login has taken over is
        // dropped.
        xmpp->sendRequest(*request, [wait](bool status, const std::optional<QString>& content, const json& extra,
                                           SignalErrorRef error) { wait->finish(status, content, extra, error); });
    });
}

void RTCClient::logout()
{
    report(json{{"message", "RTCClient 退出登录请求"}});
    // Forgotten here as well, so the first status set after the logout is sent even if it equals
    // the last one.
    forgetSentPresence();
    BaseRequest request(QStringLiteral("Base_Logout"));
    request.reqType = 0;
    request.reqSubType = 1;
    xmppClient->sendRequest(request);
}

// Tells the service about a change, records the status and, on request, resets the room manager.
// After "away", two calls with online send one request; the second still records the status and
// can still reset.
void RTCClient::setPresence(RTCPresenceStatus presence, bool clear)
{
    report(json{{"message", "设置出席状态"}, {"presence", rawValue(presence)}, {"clear", clear}});
    {
        // Leaving a meeting sets online from several places at once; the
        // service hears the change once.
        std::lock_guard guard(presenceLock);
        // Compared with what was last sent, not with presence_. After a failed send sentPresence_
        // is empty, so the same status is tried again on the next call.
        if (sentPresence_ != presence) {
            PresenceRequest request;
            request.show = std::int32_t(rawValue(presence));
            // Unsent while no session is open: the next one sends it.
            sentPresence_.reset();
            // Sent while the lock is held, so requests from two threads leave in the order in
            // which sentPresence_ records them.
            if (xmppClient->sendRequest(request))
                sentPresence_ = presence;
        }
    }
    // Recorded even if the send failed: presence() gives the status asked for, not the one
    // announced.
    presence_ = presence;
    // Must come after presenceLock is released: the reset may publish online, which returns here
    // through the subscription made in start() and takes that lock again. That second call has
    // clear false, so the round ends there.
    if (presence == RTCPresenceStatus::online && clear && !hasNoRoomNumber())
        roomManager->resetStatus();
}

RTCPresenceStatus RTCClient::presence() const { return presence_; }

// An empty value differs from every status, so the next setPresence() sends whatever it is given.
void RTCClient::forgetSentPresence()
{
    std::lock_guard guard(presenceLock);
    sentPresence_.reset();
}

// --- Queries ---

std::uint64_t RTCClient::addPendingQuery(QueryBook& book, PendingQuery query, const std::function<void()>& subscribe)
{
    // Puts the query in its book, makes sure replies are listened for and then arms the time-out.
    // Callers send their request after this returns, so even a very quick reply finds its query.
    std::uint64_t id = 0;
    {
        std::lock_guard guard(book.mutex);
        id = query.id = ++book.nextId;
        book.pending.push_back(std::move(query));
        if (!book.subscribed) {
            // Runs under the book's lock, so that takeQuery() on another thread cannot remove the
            // callback between the test and the flag. `subscribe` must therefore not enter the
            // book itself.
            subscribe();
            book.subscribed = true;
        }
    }
    // Armed outside the book's lock: a time-out takes that lock.
    std::weak_ptr<RTCClient> weak = weak_from_this();
    // A plain pointer is enough: the book belongs to the client, and the time-out uses it only
    // after locking the client.
    QueryBook* bookRef = &book;
    const rt::TimerHandle timer = rt::after(queryTimeout_, nullptr, [weak, bookRef, id] {
        if (auto self = weak.lock())
            self->settleQuery(*bookRef, id, ResponseHandler::timeoutErrorInfo);
    });
    // The query is looked up again because a reply may have taken it between the two locks, or a
    // short time-out may already have fired. Its timer then has nothing left to end and is
    // cancelled.
    std::lock_guard guard(book.mutex);
    const auto it = std::find_if(book.pending.begin(), book.pending.end(),
                                 [id](const PendingQuery& q) { return q.id == id; });
    if (it != book.pending.end())
        it->timer = timer;
    else
        timer.cancel();
    return id;
}

std::optional<RTCClient::PendingQuery>
RTCClient::takeQuery(QueryBook& book, const std::function<std::ptrdiff_t(const std::deque<PendingQuery>&)>& pick)
{
    // `pick` sees the waiting queries under the book's lock and returns the index to take, or a
    // negative number for none. The query is returned by value, so its completion is called after
    // the lock is released and may start another query.
    std::optional<PendingQuery> taken;
    {
        std::lock_guard guard(book.mutex);
        const std::ptrdiff_t index = pick(book.pending);
        // An index past the end counts as none, which lets a pick that simply returns 0 work on an
        // empty book.
        if (index < 0 || std::size_t(index) >= book.pending.size())
            return std::nullopt;
        taken = std::move(book.pending[std::size_t(index)]);
        book.pending.erase(book.pending.begin() + index);
        // Removed under the same lock that addPendingQuery() registers under, so the flag and the
        // registration stay in step.
        if (book.pending.empty() && book.subscribed) {
            xmppClient->removeCallbackFor(description_, book.type);
            book.subscribed = false;
        }
    }
    // Cancelled after the book's lock is released, since a time-out takes that lock.
    taken->timer.cancel();
    return taken;
}

// Ends a query with the error `why`. If a reply has taken it already, the id is not found and
// nothing happens, so the completion is not called twice.
void RTCClient::settleQuery(QueryBook& book, std::uint64_t id, const char* why)
{
    const auto query = takeQuery(book, [id](const std::deque<PendingQuery>& pending) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (pending[i].id == id)
                return std::ptrdiff_t(i);
        return -1;
    });
    if (query)
        query->fail(rtcClientError(why));
}

void RTCClient::queryUserInfo(const QString& number, XmppUserItemsCallback completion)
{
    report(json{{"message", "查询用户信息"}, {"number", number.toStdString()}});
    QueryUserRequest request;
    request.qpNumber = number;
    request.reqTurn = true;
    request.shareScreen = true;

    PendingQuery query;
    query.number = number;
    query.users = std::move(completion);
    std::weak_ptr<RTCClient> weak = weak_from_this();
    // `this` is used only while addPendingQuery() runs; the callback that stays registered holds
    // the client weakly.
    const std::uint64_t id = addPendingQuery(*userQueries, std::move(query), [this, weak] {
        xmppClient->addUsersCallback(description_, kQueryUserType,
                                     [weak](bool status, const std::vector<std::shared_ptr<XmppUserItem>>& users,
                                            const json& extra, SignalErrorRef error) {
                                         if (auto self = weak.lock())
                                             self->handleUserReply(status, users, extra, error);
                                     });
    });
    // A request that did not leave gets no reply, so its query fails now instead of waiting for
    // the time-out.
    if (!xmppClient->sendRequest(request))
        settleQuery(*userQueries, id, ResponseHandler::notSentErrorInfo);
}

bool RTCClient::isOwnRecord(const XmppUserItem& user) const
{
    std::optional<QString> account;
    {
        std::lock_guard guard(loginLock);
        account = loginAccount;
    }
    // Without this test an empty account would match any address that has no "@", whose local part
    // is empty too.
    if (!account || account->isEmpty())
        return false;
    if (user.qpNum && *user.qpNum == *account)
        return true;
    // The host and resource are ignored: "8001@host/res" belongs to account "8001".
    if (user.jid && rtcJidLocalPart(*user.jid).compare(*account, Qt::CaseInsensitive) == 0)
        return true;
    // An account also signs in by its bound phone number (with a code: "#"
    // and the number) or its bound e-mail address ("@" written "\40").
    const QString name = account->startsWith(QLatin1Char('#')) ? account->mid(1) : *account;
    // An absent or empty bound value matches nothing; otherwise an account of just "#", whose name
    // is empty here, would match a record with no phone number.
    const auto names = [&](const std::optional<QString>& bound) {
        return bound && !bound->isEmpty() &&
               account_name::node(*bound).compare(name, Qt::CaseInsensitive) == 0;
    };
    return names(user.mobile) || names(user.email);
}

void RTCClient::handleUserReply(bool status, const std::vector<std::shared_ptr<XmppUserItem>>& users,
                                const json& extra, SignalErrorRef error)
{
    // A reply names its user: it answers the query for that number, or the
    // own-user query when it is the logged-in user's record. A reply without
    // a user answers the oldest query. Anything else (another sender's
    // query) answers nothing here.
    const std::shared_ptr<XmppUserItem> first = users.empty() ? nullptr : users.front();
    // Empty when the record has no number. The search below then skips the comparison by number,
    // as it would otherwise match the own-user queries, whose number is empty.
    const QString replyNumber = first && first->qpNum ? *first->qpNum : QString();
    const bool own = first && isOwnRecord(*first);
    // The order of the tests matters. With account 8001 and the queries "" and "8002" waiting, a
    // record for 8002 takes the second and a record for 8001 takes the first, as the own one.
    const auto query = takeQuery(*userQueries, [&](const std::deque<PendingQuery>& pending) -> std::ptrdiff_t {
        if (pending.empty())
            return -1;
        if (!first)
            return 0;
        // Searched from the oldest, so two queries for one number are answered in turn, one by
        // each reply.
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (!replyNumber.isEmpty() && pending[i].number == replyNumber)
                return std::ptrdiff_t(i);
        // Comes after the search by number: a query that names the own number outright is answered
        // before one that left it empty.
        if (own)
            for (std::size_t i = 0; i < pending.size(); ++i)
                if (pending[i].number.isEmpty())
                    return std::ptrdiff_t(i);
        // A share code resolves to a record of another number (state "-2"):
        // it answers the oldest query for a number.
        if (first->state && *first->state == QLatin1String("-2"))
            for (std::size_t i = 0; i < pending.size(); ++i)
                if (!pending[i].number.isEmpty())
                    return std::ptrdiff_t(i);
        return -1;
    });
    if (!query)
        return;
    // Only the answer to an own-user query changes who the managers take as the current user. It
    // is done before the completion, which can then rely on it.
    if (first && query->number.isEmpty()) {
        roomManager->setCurJid(first->jid);
        p2pManager->setCurUser(first);
    }
    if (query->users)
        query->users(status, users, extra, error);
}

void RTCClient::requestWebToken(XmppResponseCallback completion)
{
    BaseRequest request(QStringLiteral("get-webtoken"));
    request.reqType = 0;
    request.reqSubType = 2;

    auto wait = std::make_shared<ReplyOnce>(std::move(completion));
    // Armed before the request goes out, so the time-out also covers a request that never gets an
    // answer.
    wait->timer = rt::after(queryTimeout_, nullptr, [wait] {
        wait->finish(false, std::nullopt, json::object(), rtcClientError(ResponseHandler::timeoutErrorInfo));
    });
    std::weak_ptr<RTCClient> weak = weak_from_this();
    xmppClient->sendRequest(request, [weak, wait](bool status, const std::optional<QString>& content,
                                                  const json& extra, SignalErrorRef error) {
        wait->timer.cancel();
        auto self = weak.lock();
        if (!self)
            return;
        if (status) {
            // Stored even if the time-out has already answered the caller, as finish() below then
            // does nothing. A reply without a readable token leaves the earlier token in place.
            if (const auto token = rtcWebTokenIn(content))
                self->roomManager->setToken(token);
        }
        wait->finish(status, content, extra, error);
    });
}

void RTCClient::queryRoomInfo(const QString& room, const QString& number)
{
    report(json{{"message", "查询房间信息"}, {"roomId", room.toStdString()}, {"qpNumber", number.toStdString()}});
    RoomInfoRequest request;
    request.serverType = 1;
    request.roomId = QStringLiteral("-1");
    request.qpNumber = number;
    xmppClient->sendRequest(request);
}

// Works like queryUserInfo(), but replies are matched by age alone: of two waiting queries the
// first reply answers the older, whatever number it was for.
void RTCClient::queryConfigInfo(const QString& ownNumber, XmppConfigItemCallback completion)
{
    report(json{{"message", "查询配置信息"}, {"ownNumber", ownNumber.toStdString()}});
    QueryConfigRequest request;
    request.ver = 1;
    request.qpNumber = ownNumber;

    PendingQuery query;
    query.config = std::move(completion);
    std::weak_ptr<RTCClient> weak = weak_from_this();
    const std::uint64_t id = addPendingQuery(*configQueries, std::move(query), [this, weak] {
        xmppClient->addConfigInfoCallback(
            description_, kConfigInfoType,
            [weak](bool status, const std::shared_ptr<XmppConfigItem>& item, const json& extra, SignalErrorRef error) {
                auto self = weak.lock();
                if (!self)
                    return;
                // The reply names no request: it answers the oldest.
                auto oldestQuery = [](const auto&) -> std::ptrdiff_t { return 0; };
                // A notice that comes when nothing is waiting finds an empty book, for which index
                // 0 counts as none, and is ignored.
                if (const auto q = self->takeQuery(*self->configQueries, oldestQuery); q && q->config)
                    q->config(status, item, extra, error);
            });
    });
    if (!xmppClient->sendRequest(request))
        settleQuery(*configQueries, id, ResponseHandler::notSentErrorInfo);
}

// Matched by age like the config query, but the content reaches the completion as raw text, not as
// a parsed item.
void RTCClient::queryMemberInfo(const QString& number, XmppResponseCallback completion)
{
    QueryMemberRequest request;
    request.ver = 1;
    request.qpNumber = number;

    PendingQuery query;
    query.plain = std::move(completion);
    std::weak_ptr<RTCClient> weak = weak_from_this();
    const std::uint64_t id = addPendingQuery(*memberQueries, std::move(query), [this, weak] {
        xmppClient->addCallback(
            description_, kMemberInfoType,
            [weak](bool status, const std::optional<QString>& content, const json& extra, SignalErrorRef error) {
                auto self = weak.lock();
                if (!self)
                    return;
                auto oldestQuery = [](const auto&) -> std::ptrdiff_t { return 0; };
                if (const auto q = self->takeQuery(*self->memberQueries, oldestQuery); q && q->plain)
                    q->plain(status, content, extra, error);
            });
    });
    if (!xmppClient->sendRequest(request))
        settleQuery(*memberQueries, id, ResponseHandler::notSentErrorInfo);
}

// --- State ---

RTCCallType RTCClient::callType() const { return callType_; }
bool RTCClient::isRoomCall() const { return callType_ == RTCCallType::room; }

QString RTCClient::currentSid() const
{
    // Read once, so the choice rests on one value even if the call type changes meanwhile. No
    // call, or a manager without a sid, gives an empty string.
    switch (callType_.load()) {
    case RTCCallType::p2p:
        return p2pManager->sid().value_or(QString());
    case RTCCallType::room:
        return roomManager->sid().value_or(QString());
    case RTCCallType::none:
        break;
    }
    return QString();
}

std::optional<QString> RTCClient::shareNumber() const { return roomManager->shareNumber(); }
std::shared_ptr<XmppJoinRoomItem> RTCClient::roomModule() const { return roomManager->roomModule(); }
// Tests whether a number is present, not what it holds: an empty string still counts as a room
// number.
bool RTCClient::hasNoRoomNumber() const { return !roomManager->roomNumber().has_value(); }
bool RTCClient::isRoomVideoMuted() const { return roomManager->muteVideo(); }
bool RTCClient::isVideoDataDeleted() const { return roomManager->isVideoDataDeleted(); }
void RTCClient::setIsVideoDataDeleted(bool deleted) { roomManager->setIsVideoDataDeleted(deleted); }
bool RTCClient::hasNoPendingOffer() const { return p2pManager->recvSDP() == nullptr; }

AcvP2P RTCClient::acvP2P() const
{
    std::lock_guard guard(fieldsLock);
    return acvP2P_;
}

AcvConference RTCClient::acvConference() const
{
    std::lock_guard guard(fieldsLock);
    return acvConference_;
}

std::shared_ptr<CaptureDevice> RTCClient::captureDevice() const
{
    // The returned copy shares ownership, so the caller's device stays valid if captureDevice_ is
    // replaced later.
    std::lock_guard guard(fieldsLock);
    return captureDevice_;
}

void RTCClient::startMediaStats(bool start)
{
    // Goes to the manager of the current call. With no call the request is dropped, not remembered
    // for the next one.
    switch (callType_.load()) {
    case RTCCallType::p2p:
        p2pManager->startMediaStats(start);
        break;
    case RTCCallType::room:
        roomManager->startMediaStats(start);
        break;
    case RTCCallType::none:
        break;
    }
}
