/*
 * Keeps two worker threads behind one object: one serves HTTP, the other runs a GLib loop on which
 * the media sessions live. Both share one state block whose mutex guards the live sessions, the
 * closed ones, the request records and the faults. While the server runs, a session ends in three
 * steps: it moves from the live map to the closed list under the lock, is closed outside the lock,
 * and is freed by a once-a-second check some two seconds later. Waiting calls poll snapshots of
 * that state and are woken early by its condition variable. The destructor takes the threads down
 * in order, the HTTP side first, so that no request meets a loop that is gone.
 */
#include "srs-standin/SrsStandin.h"

#include "srs-standin/BareWebrtcClient.h"
#include "srs-standin/SrsHttpFront.h"
#include "srs-standin/SrsSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <future>

#include <malloc.h>

using namespace srs;

namespace {

// Closed sessions are released on the same beat, so one closed just after a check goes at the
// first check that finds it 2000 ms old, up to about a second later than that.
constexpr int kPeerCheckMs = 1000;
// A closed session is freed this long after its close.
constexpr qint64 kReleaseClosedMs = 2000;

// Looks for streams whose peers left, once a second for the loop's life.
void watchPeers(GlibLoopThread* loop, std::weak_ptr<SrsStandin::Shared> weak)
{
    // Each run arms the next one. The weak pointer keeps this chain from holding the shared state,
    // which itself owns the loop, alive for ever: once the state is gone, lock() yields null and
    // nothing is armed again.
    loop->invokeLater(kPeerCheckMs, [loop, weak] {
        if (auto shared = weak.lock()) {
            shared->endSilentSessions();
            shared->releaseClosedSessions();
            watchPeers(loop, weak);
        }
    });
}

} // namespace

SrsStandin::SrsStandin() : SrsStandin(Options{}) {}

// The loop has to exist before the peer check is armed on it, and the front before the constructor
// returns, since later calls use d->front without a null check.
SrsStandin::SrsStandin(Options options) : d(std::make_shared<Shared>())
{
    d->options = std::move(options);
    d->loop = std::make_unique<GlibLoopThread>();
    watchPeers(d->loop.get(), d);
    d->thread = std::make_unique<QThread>();
    d->thread->setObjectName(QStringLiteral("srs-standin.http"));
    // The front is made on its own thread, so that nothing of it was ever
    // touched by this one.
    std::promise<SrsHttpFront*> made;
    // The signal comes from the new thread, while the context object belongs to the creating one.
    // A queued delivery would wait for the creating thread, which is itself blocked on the future
    // below, so the connection has to be direct.
    const auto started = QObject::connect(
        d->thread.get(), &QThread::started, d->thread.get(), [&] { made.set_value(new SrsHttpFront(d)); },
        Qt::DirectConnection);
    d->thread->start();
    // Besides handing over the pointer, this wait keeps the local promise alive while the new
    // thread uses it by reference.
    d->front = made.get_future().get();
    QObject::disconnect(started);
}

// Must not run on the HTTP thread: the blocking call that deletes the front, and the wait for the
// thread's end, would then wait for themselves.
SrsStandin::~SrsStandin()
{
    stop();
    // A QObject is deleted on the thread it lives on. Blocking makes sure that is done before
    // quit() ends the event loop that has to run it.
    QMetaObject::invokeMethod(d->front, [f = d->front] { delete f; }, Qt::BlockingQueuedConnection);
    d->thread->quit();
    d->thread->wait();
    // Sessions go down on the loop thread; then the loop ends.
    std::vector<std::shared_ptr<SrsSession>> all;
    {
        std::lock_guard lock(d->mutex);
        for (auto& [id, s] : d->sessions)
            all.push_back(s);
        d->sessions.clear();
        all.insert(all.end(), d->closedSessions.begin(), d->closedSessions.end());
        d->closedSessions.clear();
    }
    // Sessions that stop() closed a moment ago are in this list too, so close() can reach a
    // session a second time. The list itself outlives the loop and lets go of its references last.
    d->loop->invoke([all] {
        for (const auto& s : all)
            s->close();
    });
    d->loop.reset();
    all.clear();
}

namespace {

template <typename Fn>
void runOnFront(SrsStandin::Shared& d, Fn fn)
{
    // A blocking queued call to the current thread would deadlock, so code already on the front's
    // thread runs `fn` directly. Either way `fn` is done on return, which lets callers capture
    // locals by reference.
    if (QThread::currentThread() == d.thread.get())
        fn();
    else
        QMetaObject::invokeMethod(d.front, fn, Qt::BlockingQueuedConnection);
}

// Runs `fn` on the loop thread and waits for it.
void runOnLoop(GlibLoopThread& loop, const std::function<void()>& fn)
{
    std::promise<void> ran;
    loop.invoke([&] {
        fn();
        ran.set_value();
    });
    ran.get_future().wait();
}

// A session of `setup` answering `client`'s offer, to be closed by the
// caller; `answered` says whether the client took its answer by `deadline`.
std::shared_ptr<SrsSession> answerOwnClient(SrsStandin::Shared& d, SrsSession::Setup setup, BareWebrtcClient& client,
                                            const QDeadlineTimer& deadline, bool* answered)
{
    *answered = false;
    // A client without an offer gives a null session, which callers have to check for before they
    // use or close it.
    setup.offer = client.offer();
    if (setup.offer.empty())
        return nullptr;
    setup.takeServerOptions(d.options);
    auto session = std::make_shared<SrsSession>(*d.loop, std::move(setup), nullptr);
    // Shared with the callback because this function may give up at the deadline and return: an
    // answer that comes later still finds a promise to fill.
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    d.loop->invoke([session, answer] {
        session->begin([answer](const std::string& sdp, const std::string&) { answer->set_value(sdp); });
    });
    // Past the deadline the remaining time is 0, so this only looks whether the answer is already
    // there. The session is returned even then, since it has begun and needs closing.
    if (future.wait_for(std::chrono::milliseconds(deadline.remainingTime())) == std::future_status::ready) {
        const std::string sdp = future.get();
        *answered = !sdp.empty() && client.applyAnswer(sdp).empty();
    }
    return session;
}

// Linux lists one directory per thread of the process there. If it cannot be read the count is 0,
// and the wait in warmUp() ends at once.
int processThreads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Video counts by frames, since packets may arrive before any picture is decoded; other tracks
// count by packets. A session without tracks has not been heard.
bool heardAll(const SrsSession& session)
{
    const auto info = session.info();
    for (const auto& track : info.tracks) {
        if (track.kind == QLatin1String("video") ? track.frames == 0 : track.packets == 0)
            return false;
    }
    return !info.tracks.empty();
}

} // namespace

// Every step shares one deadline, and `ok` carries the first failure past the steps that follow,
// so that closing and freeing happen whichever step failed.
bool SrsStandin::warmUp(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const int threadsBefore = processThreads();
    const std::string address = d->options.bindAddress.toStdString();
    // The room's own ids: below every id a client's request gets.
    SrsSession::Setup publish;
    publish.id = -1;
    publish.publish = true;
    publish.streamKey = QStringLiteral("warm-up/1");
    publish.requester = QStringLiteral("1");
    std::vector<std::shared_ptr<SrsSession>> sessions;
    bool ok = true;
    {
        // This scope sets the order of the teardown: the sessions are closed at its end while the
        // clients still exist, then the clients go, and only after it are the sessions freed.
        BareWebrtcClient publisher(address);
        TestSourceSpec audio;
        audio.video = false;
        audio.encodingName = "OPUS";
        audio.payloadType = 111;
        TestSourceSpec video;
        video.width = 320;
        video.height = 180;
        ok = publisher.addSource(audio) && publisher.addSource(video);
        publisher.addDataChannel();
        bool answered = false;
        // Held in this local list and never entered in d->sessions, so streams() does not show it
        // and the peer check does not end it.
        if (ok)
            sessions.push_back(answerOwnClient(*d, publish, publisher, deadline, &answered));
        // The order of these tests matters: `answered` is true only after a session was added, so
        // back() is never called on an empty list.
        ok = ok && answered && sessions.back() && publisher.waitConnected(int(deadline.remainingTime()));

        // A play of that publish (its packets forwarded) and of a member
        // nobody publishes (a test source encoded here).
        BareWebrtcClient forwardedPlayer(address);
        BareWebrtcClient encodedPlayer(address);
        int id = -2;
        // The two plays get the ids -2 and -3. The first asks for "warm-up/1", which the publisher
        // sends, the second for "warm-up/2", which has no publisher.
        for (auto* player : {&forwardedPlayer, &encodedPlayer}) {
            if (!ok)
                break;
            ok = player->addReceiver(false, "OPUS", 111) && player->addReceiver(true, "H264", 96);
            SrsSession::Setup play;
            play.id = id;
            play.publish = false;
            play.streamKey = player == &forwardedPlayer ? publish.streamKey : QStringLiteral("warm-up/2");
            play.playType = QStringLiteral("Video");
            play.requester = QStringLiteral("3");
            play.height = 180;
            --id;
            bool answered = false;
            if (ok)
                sessions.push_back(answerOwnClient(*d, play, *player, deadline, &answered));
            ok = ok && answered && sessions.back() && player->waitConnected(int(deadline.remainingTime()));
        }
        // Until every track carried media both ways.
        while (ok && !deadline.hasExpired()) {
            // front() is the publish, as it was added first. The players' indices follow the order
            // of their addReceiver() calls: 0 is audio, 1 is video.
            bool all = heardAll(*sessions.front());
            for (const auto* player : {&forwardedPlayer, &encodedPlayer})
                all = all && player->received(0).packets > 0 && player->received(1).frames > 0;
            if (all)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        // Media that arrives only as the deadline passes still counts as a failure.
        ok = ok && !deadline.hasExpired();
        // Runs after a failure as well, when the list may be short or hold a null session.
        runOnLoop(*d->loop, [&] {
            for (const auto& s : sessions) {
                if (s)
                    s->close();
            }
        });
    }
    // The clients are down: the sessions go on the loop thread, and the
    // process gives back what the room freed.
    runOnLoop(*d->loop, [&] { sessions.clear(); });
    // Their streaming threads end a little later, and only then is what
    // they held free (about 1.4 MiB): GLib keeps up to two idle ones.
    const QDeadlineTimer threadsEnd(1000);
    // With 12 threads before the room, this waits until 14 or fewer are left, or for one second at
    // most.
    while (processThreads() > threadsBefore + 2 && !threadsEnd.hasExpired())
        QThread::msleep(10);
    // Nobody plays the loopback room's member again.
    srsForgetUnusedPictures();
    // Every member shows one pattern at sizes known now: as a media server
    // has its members' streams before anyone plays them, their pictures are
    // drawn once here, not again by each play after a pause.
    const Options& o = d->options;
    // Drawn by the first call only. The layers go before the fixed size, and with neither given
    // there is no size known in advance and nothing is drawn.
    if (!o.videoPattern.isEmpty() && d->keptPictures.empty()) {
        std::vector<Options::VideoLayer> sizes = o.videoLayers;
        if (sizes.empty() && o.videoWidth > 0 && o.videoHeight > 0)
            sizes.push_back({o.videoWidth, o.videoHeight, Options::playedFps(o.videoFps), o.videoBitrate});
        for (const auto& size : sizes) {
            if (auto kept = srsDrawPictures(o.videoPattern.toStdString(), size.width, size.height, size.fps))
                d->keptPictures.push_back(std::move(kept));
        }
    }
    malloc_trim(0);
    return ok;
}

bool SrsStandin::start()
{
    bool ok = false;
    runOnFront(*d, [&] { ok = d->front->listen(); });
    return ok;
}

// The listener closes first, so that no new request can add a stream after the drop.
void SrsStandin::stop()
{
    runOnFront(*d, [&] { d->front->close(); });
    restart();
}

void SrsStandin::restart()
{
    d->dropSessions();
}

bool SrsStandin::isListening() const
{
    std::lock_guard lock(d->mutex);
    return d->listening;
}

quint16 SrsStandin::port() const
{
    std::lock_guard lock(d->mutex);
    return d->port;
}

// Takes no lock, so the bind address has to stay as the constructor set it.
QString SrsStandin::address() const
{
    return d->options.bindAddress;
}

QString SrsStandin::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(address()).arg(port());
}

// One lock covers both values, so that a reader holding it never sees the new jid with the old
// vwt.
void SrsStandin::setCredentials(const QString& jid, const QString& vwt)
{
    std::lock_guard lock(d->mutex);
    d->jid = jid;
    d->vwt = vwt;
}

void SrsStandin::setStrictPlay(bool strict)
{
    std::lock_guard lock(d->mutex);
    d->strictPlay = strict;
}

void SrsStandin::addFault(const FaultRule& rule)
{
    std::lock_guard lock(d->mutex);
    d->faults.push_back(rule);
}

void SrsStandin::clearFaults()
{
    std::lock_guard lock(d->mutex);
    d->faults.clear();
}

// Copies of their own: with a list that shares the front's storage, the
// front may append in place once the caller lets go, unordered by Qt's
// plain reads of the reference count.
QList<SrsStandin::RecordedRequest> SrsStandin::requests() const
{
    std::lock_guard lock(d->mutex);
    return QList<RecordedRequest>(d->requests.cbegin(), d->requests.cend());
}

QList<SrsStandin::Violation> SrsStandin::violations() const
{
    std::lock_guard lock(d->mutex);
    return QList<Violation>(d->violations.cbegin(), d->violations.cend());
}

void SrsStandin::clearRecords()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
    d->violations.clear();
}

std::vector<SrsStandin::StreamInfo> SrsStandin::streams() const
{
    return d->streamInfos();
}

// Looks before it checks the time, so a timeout of 0 still tests the present streams once. `match`
// gets copies and runs without the lock, so it may call this object's other methods.
std::optional<SrsStandin::StreamInfo> SrsStandin::waitForStream(const std::function<bool(const StreamInfo&)>& match,
                                                                int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const bool pump = QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    for (;;) {
        for (const auto& s : d->streamInfos()) {
            if (match(s))
                return s;
        }
        if (deadline.hasExpired())
            return std::nullopt;
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::unique_lock lock(d->mutex);
        // A change between the look above and this wait goes unnoticed, so the wait is short: it
        // costs 20 ms at most, or 5 ms when pumping.
        d->changed.wait_for(lock, std::chrono::milliseconds(pump ? 5 : 20));
    }
}

std::optional<SrsStandin::StreamInfo> SrsStandin::waitForStream(const QString& streamKey, const QString& kind,
                                                                const QString& iceState, int timeoutMs)
{
    return waitForStream(
        [&](const StreamInfo& s) { return s.streamKey == streamKey && s.kind == kind && s.iceState == iceState; },
        timeoutMs);
}

// Counts the records held now, not all requests ever made: after clearRecords() the count begins
// again at 0.
bool SrsStandin::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const bool pump = QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    for (;;) {
        {
            std::unique_lock lock(d->mutex);
            // A request counts once it has its outcome.
            int done = 0;
            // Of three requests with the outcomes "answered", "" and "answered", two count; the
            // one still being handled does not.
            for (const auto& r : d->requests)
                done += r.outcome.isEmpty() ? 0 : 1;
            if (done >= count)
                return true;
            if (deadline.hasExpired())
                return false;
            if (!pump)
                d->changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        // Outside the lock, because a handler run here may call a method that takes the same
        // mutex.
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

namespace {

const SrsStandin::TrackInfo* findSrsTrack(const SrsStandin::StreamInfo& s, const QString& track)
{
    bool isIndex = false;
    const int index = track.toInt(&isIndex);
    for (const auto& t : s.tracks) {
        if (t.trackId == track || t.mid == track || (isIndex && t.mline == index))
            return &t;
    }
    return nullptr;
}

} // namespace

// A later match replaces an earlier one, so the newest publish is reported as long as the sessions
// are listed from old to new. Gives 0 when no publish or track fits.
long long SrsStandin::framesReceived(const QString& streamKey, const QString& track) const
{
    long long frames = 0;
    for (const auto& s : d->streamInfos()) {
        if (s.kind == QLatin1String("publish") && s.streamKey == streamKey) {
            if (const TrackInfo* t = findSrsTrack(s, track))
                frames = t->frames;
        }
    }
    return frames;
}

// Chooses like framesReceived(); without a match the size is an invalid QSize.
QSize SrsStandin::lastVideoSize(const QString& streamKey, const QString& track) const
{
    QSize size;
    for (const auto& s : d->streamInfos()) {
        if (s.kind == QLatin1String("publish") && s.streamKey == streamKey) {
            if (const TrackInfo* t = findSrsTrack(s, track))
                size = t->lastVideoSize;
        }
    }
    return size;
}

// --- shared state ----------------------------------------------------------

std::vector<SrsStandin::StreamInfo> SrsStandin::Shared::streamInfos() const
{
    std::vector<std::shared_ptr<SrsSession>> list;
    {
        std::lock_guard lock(mutex);
        for (const auto& [id, s] : sessions)
            list.push_back(s);
    }
    std::vector<StreamInfo> out;
    for (const auto& s : list)
        out.push_back(s->info());
    return out;
}

void SrsStandin::Shared::dropSessions()
{
    std::vector<std::shared_ptr<SrsSession>> gone;
    {
        std::lock_guard lock(mutex);
        // Counts up even when there is no stream to drop, in the same locked step that empties the
        // map.
        ++generation;
        for (auto& [id, s] : sessions) {
            gone.push_back(s);
            closedSessions.push_back(s);
        }
        sessions.clear();
    }
    if (gone.empty() || !loop)
        return;
    // Waits, so that a caller sees every stream down when this returns.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    loop->invoke([&] {
        for (const auto& s : gone)
            s->close();
        // Held through notify_all(): the waiter cannot return, and so destroy `cv` and `m` on its
        // stack, before the notification is done.
        std::lock_guard l(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock l(m);
    cv.wait(l, [&] { return done; });
    changed.notify_all();
}

// Called by the timer on the loop thread, so it closes the sessions directly instead of posting to
// the loop as the other methods do.
void SrsStandin::Shared::endSilentSessions()
{
    const qint64 now = g_get_monotonic_time() / 1000;
    std::vector<std::shared_ptr<SrsSession>> gone;
    {
        std::lock_guard lock(mutex);
        for (auto it = sessions.begin(); it != sessions.end();) {
            // GLib's clock counts microseconds, hence the division above: 5,000,000 becomes 5000
            // ms. The mutex is held here, so peerLeft() must not take it.
            if (it->second->peerLeft(now, options.peerTimeoutMs)) {
                gone.push_back(it->second);
                closedSessions.push_back(it->second);
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (gone.empty())
        return;
    for (const auto& s : gone)
        s->close();
    changed.notify_all();
}

// Does not wait for the loop: on return the streams are off the live map, but their close() may
// still be to come.
int SrsStandin::Shared::endMemberSessions(const QString& roomId, const QString& number)
{
    const QString own = roomId + QLatin1Char('/') + number;
    std::vector<std::shared_ptr<SrsSession>> gone;
    {
        std::lock_guard lock(mutex);
        for (auto it = sessions.begin(); it != sessions.end();) {
            const auto& s = it->second->setup();
            // When number "3" leaves room "7", the publish "7/3" ends, and so does the play of
            // "7/5" that "3" asked for. A play of "7/3" by "5" is not matched here. The slash in
            // the prefix keeps room "70" out.
            const bool theirs = s.publish ? s.streamKey == own
                                          : s.requester == number && s.streamKey.startsWith(roomId + QLatin1Char('/'));
            if (theirs) {
                gone.push_back(it->second);
                closedSessions.push_back(it->second);
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!gone.empty() && loop) {
        // Captured by value, since this method may have returned before the loop gets to it.
        loop->invoke([gone] {
            for (const auto& s : gone)
                s->close();
        });
    }
    changed.notify_all();
    return int(gone.size());
}

void SrsStandin::Shared::releaseClosedSessions()
{
    const qint64 now = g_get_monotonic_time() / 1000;
    std::vector<std::shared_ptr<SrsSession>> toClose;
    std::vector<std::shared_ptr<SrsSession>> released;
    {
        std::lock_guard lock(mutex);
        for (auto it = closedSessions.begin(); it != closedSessions.end();) {
            const auto& s = *it;
            // A session that is neither closed nor answered yet stays on the list for a later
            // round.
            if (!s->isClosed()) {
                // A failed answer leaves its pipeline running.
                if (s->hasAnswered())
                    toClose.push_back(s);
                ++it;
            } else if (now - s->closedAtMs() >= kReleaseClosedMs) {
                released.push_back(s);
                it = closedSessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& s : toClose)
        s->close();
    // The last reference goes here, outside the lock.
    const bool freed = !released.empty();
    released.clear();
    const bool dropped = srsDropUnusedPictures();
    // A session's threads allocate from arenas of their own, which keep what
    // they freed: the process gives it back, so that it ends a room where it
    // began.
    if (freed || dropped)
        malloc_trim(0);
}

// Notifies without the mutex. A waiter may miss it, which its short timed wait makes up for.
void SrsStandin::Shared::notifyChanged()
{
    changed.notify_all();
}
