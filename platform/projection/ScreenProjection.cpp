/*
 * Finds receiving devices by UDP query, then projects a window or screen to one of them over a TCP
 * link that carries JSON messages and WebRTC signalling. Calls enter as JSON text through sendInfo
 * and are queued to the Worker's thread, where handle picks the action by "Event". Media engine
 * and timer callbacks come from elsewhere and return to that thread through Poster, carrying a
 * session id so that late ones are dropped. Events for the caller leave through deliver_ and the
 * delivery queue, tagged with a generation that init and uninit advance. A device must have
 * answered a discovery before a session to it can start.
 */
#include "projection/ScreenProjection.h"

#include "projection/ProjectionVideoSource.h"
#include "roomwire/BYOMDiscoveryDatagram.h"
#include "roomwire/BYOMFrame.h"
#include "roomwire/BYOMLocalNetwork.h"
#include "runtime/Clock.h"
#include "runtime/SerialQueue.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/PeerConnectionObserver.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoSource.h"
#include "webrtc/VideoTrack.h"

#include <nlohmann/json.hpp>

#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <map>
#include <set>

namespace {

Q_LOGGING_CATEGORY(lcProjection, "zt.projection")

using json = nlohmann::json;

// Builds the compact JSON of an event; an empty info leaves the "Info" key out. For example,
// "SocketError" with "refused" gives {"Event":"SocketError","Info":"refused"}.
QString eventText(const char* name, const QString& info = {})
{
    json message{{"Event", name}};
    if (!info.isEmpty())
        message["Info"] = info.toStdString();
    return QString::fromStdString(message.dump());
}

std::optional<json> parseObject(const QString& text)
{
    // The false argument turns parse exceptions off: malformed text yields a discarded value,
    // which fails the object test just as an array or a number does.
    auto value = json::parse(text.toStdString(), nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    return value;
}

} // namespace

namespace projectiondetail {

// The peer connection's events, handed to the projection's thread.
class SessionObserver final : public rtc::PeerConnectionObserver {
public:
    // The three functions are set before the observer is handed to the peer connection and are not
    // changed afterwards, so the engine's threads can read them without a lock.
    std::function<void(std::function<void()>)> post;
    std::function<void(const rtc::IceCandidate&)> candidate;
    std::function<void(rtc::IceConnectionState)> ice;

    void onIceCandidate(const rtc::IceCandidate& c) override
    {
        if (post && candidate)
            post([fn = candidate, c] { fn(c); });
    }
    void onIceConnectionChange(rtc::IceConnectionState s) override
    {
        // The handler is copied into the posted work: it may end the session and with it the last
        // reference to this observer while it is still running.
        if (post && ice)
            post([fn = ice, s] { fn(s); });
    }
};

} // namespace projectiondetail

using projectiondetail::SessionObserver;

namespace projectiondetail {

// Posts work to the projection's thread until that thread ends.
struct Poster {
    // Guards `context`, which stop() clears from another thread while engine or timer threads may
    // be posting.
    std::mutex mutex;
    QObject* context = nullptr;

    void post(std::function<void()> work)
    {
        std::lock_guard guard(mutex);
        // The lock is held across invokeMethod so that the context cannot be cleared, and then
        // deleted with its thread, between the test and the queuing. Work posted after the
        // clearing is dropped.
        if (context)
            QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    }
};

} // namespace projectiondetail

using projectiondetail::Poster;

// Everything below runs on the projection's thread, which owns the sockets,
// timers and the session.
class ScreenProjection::Worker {
public:
    Worker(const ScreenProjectionSettings& settings, std::shared_ptr<ProjectionVideoSource> video,
           std::function<void(const QString&)> deliver)
        : settings_(settings), video_(std::move(video)), deliver_(std::move(deliver))
    {
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("ScreenProjection"));
        context_ = new QObject;
        // The context has no parent, as moveToThread demands. Sockets made later as its children
        // live on the same thread, so their signals and timers run there.
        context_->moveToThread(thread_);
        QObject::connect(thread_, &QThread::finished, context_, &QObject::deleteLater);
        poster_->context = context_;
        // The thread starts last, when the members that queued work uses have been initialised.
        thread_->start();
    }

    // Harmless after an explicit stop(), which leaves thread_ null.
    ~Worker() { stop(); }

    void post(std::function<void()> work) { poster_->post(std::move(work)); }

    // Ends the session and the thread, waiting for both.
    void stop()
    {
        if (!thread_)
            return;
        // The blocking call is queued behind the messages already posted, so these are handled
        // first while the Worker still exists. It must come from another thread: on the
        // projection's own thread it would wait for itself.
        QMetaObject::invokeMethod(
            context_,
            [this] {
                endSession();
                for (QObject* child : context_->children())
                    delete child;
            },
            Qt::BlockingQueuedConnection);
        {
            // The context is cleared before the thread quits, because the end of the thread
            // deletes it. From here on, late callbacks of the media engine or the timer find no
            // context and do nothing.
            std::lock_guard guard(poster_->mutex);
            poster_->context = nullptr;
        }
        thread_->quit();
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }

    void handle(const QString& text)
    {
        // The type of "Event" is tested before the conversion to std::string below, which would
        // throw on a number or null.
        const auto message = parseObject(text);
        if (!message || !message->contains("Event") || !(*message)["Event"].is_string()) {
            qCWarning(lcProjection) << "message without an event dropped";
            return;
        }
        const std::string event = (*message)["Event"];
        // Three events are acted on here; the others are meant for the device and go through
        // forward(), which needs a connected session.
        if (event == "UpdateSink")
            discover();
        else if (event == "StartScreenShare")
            startSession(text, *message);
        else if (event == "StopScreenShare")
            stopSession(text);
        else
            forward(text, event, *message);
    }

private:
    struct Sink {
        QString ip;
        std::uint16_t port = 0;
        QString num;
        QString nick;
    };

    // State of one projection, from the connection attempt to endSession(). The socket is a child
    // of the context, not owned by this struct, so it can outlive the session to finish its
    // writes.
    struct Session {
        std::uint64_t id = 0;
        QTcpSocket* socket = nullptr;
        BYOMFrameReader reader;
        std::shared_ptr<rtc::PeerConnectionFactory> factory;
        std::shared_ptr<SessionObserver> observer;
        std::shared_ptr<rtc::PeerConnection> pc;
        // Shared with the frame sink, which reads it on the capture's threads while the
        // projection's thread writes it; it starts open for each session.
        std::shared_ptr<std::atomic<bool>> videoOpen = std::make_shared<std::atomic<bool>>(true);
        bool capturing = false;
        // Set once ICE has connected. It decides whether the media time-out fires the fallback and
        // whether a later ICE failure counts as a lost projection.
        bool mediaUp = false;
        rt::TimerHandle mediaTimer;
        std::int64_t windowId = 0;
        QString screenName;
    };

    // --- Discovery ---

    void discover()
    {
        auto* socket = new QUdpSocket(context_);
        // Port 0 lets the system pick a free port, so searches that overlap have separate sockets
        // and separate results.
        if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
            qCWarning(lcProjection) << "discovery socket:" << socket->errorString();
            delete socket;
            // A failed bind still answers with an empty list, so that the caller's search ends.
            deliver_(QString::fromStdString(json{{"Event", "UpdateSink"}, {"Sinks", json::array()}}.dump()));
            return;
        }
        const std::uint16_t sequence = nextSequence_++;
        // The 16-bit counter wraps from 65535 to 0; 0 is skipped by going back to the first
        // sequence number.
        if (nextSequence_ == 0)
            nextSequence_ = BYOMDiscoveryDatagram::firstSequence;
        const QByteArray query = BYOMDiscoveryDatagram::makeQuery(sequence, settings_.serviceName);
        // Configured targets replace the broadcast addresses of the local networks entirely; the
        // two lists are not merged.
        const QStringList targets = settings_.discoveryTargets.isEmpty()
                                        ? BYOMLocalNetwork::broadcastTargets(BYOMLocalNetwork::systemAddresses())
                                        : settings_.discoveryTargets;
        for (const QString& target : targets)
            socket->writeDatagram(query, QHostAddress(target), settings_.discoveryPort);

        // Shared by the two lambdas below: replies collect here until the window closes.
        // Connecting after the query was sent loses nothing, since readyRead needs the event loop,
        // which runs again after discover() returns.
        auto found = std::make_shared<std::map<QString, Sink>>();
        const auto local = BYOMLocalNetwork::systemAddresses();
        QObject::connect(socket, &QUdpSocket::readyRead, socket, [this, socket, found, local] {
            while (socket->hasPendingDatagrams()) {
                // The buffer has the maximum datagram length and is cut to the bytes really read
                // before it is checked.
                QByteArray datagram(BYOMDiscoveryDatagram::maximumDatagramLength, Qt::Uninitialized);
                QHostAddress sender;
                const qint64 length = socket->readDatagram(datagram.data(), datagram.size(), &sender);
                if (length < 0)
                    break;
                datagram.truncate(length);
                QString from;
                const auto reply =
                    BYOMLocalNetwork::acceptReply(datagram, settings_.serviceName, sender, local, &from);
                if (!reply)
                    continue;
                Sink sink{from, reply->tcpPort, reply->yoqNum, reply->deviceName};
                (*found)[sink.ip + QLatin1Char(':') + QString::number(sink.port)] = sink;
            }
        });
        // With the socket as context, the timer dies with it and cannot run on a deleted socket.
        QTimer::singleShot(settings_.discoveryWindowMs, socket, [this, socket, found] {
            json sinks = json::array();
            for (const auto& [key, sink] : *found) {
                // Devices become valid targets for StartScreenShare here, at the end of the
                // window, not when their reply arrives. Entries of earlier searches stay, so a
                // device missing from the newest list can still be projected to.
                known_[key] = sink;
                sinks.push_back({{"ip", sink.ip.toStdString()},
                                 {"port", std::to_string(sink.port)},
                                 {"num", sink.num.toStdString()},
                                 {"nick", sink.nick.toStdString()}});
            }
            socket->deleteLater();
            deliver_(QString::fromStdString(json{{"Event", "UpdateSink"}, {"Sinks", sinks}}.dump()));
        });
    }

    // --- Session ---

    void startSession(const QString& text, const json& message)
    {
        // A running session ends first, even when the new sink is then refused.
        endSession();
        const auto sinkText = message.contains("Sink") && message["Sink"].is_string()
                                  ? QString::fromStdString(message["Sink"].get<std::string>())
                                  : QString();
        const auto address = ScreenProjection::parseSink(sinkText);
        // The key is rebuilt from the parsed address in the same form discover() uses. A
        // well-formed address that has not answered a search is refused, so a message cannot
        // direct the picture to an arbitrary host.
        if (!address || !known_.contains(address->ip + QLatin1Char(':') + QString::number(address->port))) {
            qCWarning(lcProjection) << "refused to project to" << sinkText;
            deliver_(eventText("SocketError", QStringLiteral("refused")));
            return;
        }
        auto session = std::make_unique<Session>();
        // Ids grow with each session, so a callback holding the id of an ended session does not
        // match its successor in current().
        session->id = ++lastSessionId_;
        if (message.contains("WindowId") && message["WindowId"].is_number_integer())
            session->windowId = message["WindowId"].get<std::int64_t>();
        session->socket = new QTcpSocket(context_);
        const std::uint64_t id = session->id;
        // The device gets the caller's start message, unchanged, before the offer or any
        // candidate, because media starts after this write.
        QObject::connect(session->socket, &QTcpSocket::connected, session->socket, [this, id, text] {
            if (Session* s = current(id)) {
                send(BYOMFrame::jsonDataType, text.toUtf8());
                startMedia(*s);
            }
        });
        QObject::connect(session->socket, &QTcpSocket::readyRead, session->socket, [this, id] { read(id); });
        QObject::connect(session->socket, &QAbstractSocket::errorOccurred, session->socket,
                         [this, id](QAbstractSocket::SocketError) { socketFailed(id); });
        std::weak_ptr<Poster> poster = poster_;
        // The timer starts before the connection attempt, so it also covers a TCP connect that
        // hangs, a failed offer and an answer that does not come. Its callback may run on another
        // thread and after the Worker has gone: it touches `this` just inside posted work, and the
        // weak Poster does not keep the Worker's queue alive.
        session->mediaTimer = rt::after(rt::Millis(settings_.mediaTimeoutMs), nullptr, [this, id, poster] {
            if (auto p = poster.lock())
                p->post([this, id] {
                    Session* s = current(id);
                    if (s && !s->mediaUp) {
                        qCWarning(lcProjection) << "the device took no media";
                        endSession();
                        deliver_(eventText(ScreenProjection::fallbackEvent));
                    }
                });
        });
        // The session is stored before connecting, so that the socket's handlers find it through
        // current().
        session_ = std::move(session);
        session_->socket->connectToHost(QHostAddress(address->ip), address->port);
    }

    void stopSession(const QString& text)
    {
        if (!session_)
            return;
        // The device is told before the link closes; endSession() lets this write go out. If the
        // socket is still connecting, send() writes nothing and the attempt is aborted.
        send(BYOMFrame::jsonDataType, text.toUtf8());
        endSession();
    }

    void forward(const QString& text, const std::string& event, const json& message)
    {
        if (!session_ || session_->socket->state() != QAbstractSocket::ConnectedState) {
            qCInfo(lcProjection) << "no projection for" << QString::fromStdString(event);
            return;
        }
        send(BYOMFrame::jsonDataType, text.toUtf8());
        // Switching video off leaves the capture and the peer connection running and drops frames
        // in the sink, so switching it on again needs no new negotiation. The message has already
        // gone to the device as well.
        if (event == "AudioVideoEnable" && message.value("Type", json()) == "Video" && message.contains("Enable") &&
            message["Enable"].is_boolean())
            session_->videoOpen->store(message["Enable"].get<bool>());
        if (event == "NewShare") {
            if (message.contains("WindowId") && message["WindowId"].is_number_integer())
                session_->windowId = message["WindowId"].get<std::int64_t>();
            // Without a "ScreenName" the name falls back to empty, the primary screen, whereas a
            // missing "WindowId" keeps the previous window.
            session_->screenName = message.contains("ScreenName") && message["ScreenName"].is_string()
                                       ? QString::fromStdString(message["ScreenName"].get<std::string>())
                                       : QString();
            // Capture is replaced just when one is running. After the device has ended the share,
            // stopMedia() has cleared the flag, and a NewShare does not start the capture again.
            if (session_->capturing)
                startCapture(*session_);
        }
    }

    // Gate for deferred work: gives null when the session has ended or another has taken its
    // place. The pointer is good until endSession() runs.
    Session* current(std::uint64_t id) { return session_ && session_->id == id ? session_.get() : nullptr; }

    void send(std::uint8_t type, const QByteArray& payload)
    {
        if (session_ && session_->socket->state() == QAbstractSocket::ConnectedState)
            session_->socket->write(BYOMFrame::encode(type, payload));
    }

    void startCapture(Session& s)
    {
        // Frames may arrive on other threads, so the sink holds no pointer to the Session. The
        // weak reference lets the video source go with its factory, and a frame that comes later
        // is dropped.
        std::weak_ptr<rtc::VideoSource> target = s.factory->videoSource();
        auto open = s.videoOpen;
        s.capturing = video_->start(s.windowId, s.screenName, [target, open](const rtc::VideoFrame& frame) {
            if (!open->load())
                return;
            if (auto source = target.lock())
                source->pushFrame(frame);
        });
        if (!s.capturing)
            qCWarning(lcProjection) << "capture of" << s.windowId << "did not start";
    }

    void startMedia(Session& s)
    {
        rtc::FactoryOptions options;
        options.videoCodec = rtc::VideoCodec::VP8;
        s.factory = std::make_shared<rtc::PeerConnectionFactory>(options);
        s.observer = std::make_shared<SessionObserver>();
        const std::uint64_t id = s.id;
        std::weak_ptr<Poster> poster = poster_;
        s.observer->post = [poster](std::function<void()> fn) {
            if (auto p = poster.lock())
                p->post(std::move(fn));
        };
        // `this` is used here because the observer hands these functions to the projection's
        // thread, where the id is checked before the session is touched.
        s.observer->candidate = [this, id](const rtc::IceCandidate& c) {
            if (current(id))
                send(BYOMFrame::candidateDataType,
                     QByteArray::fromStdString(
                         json{{"candidate", c.sdp}, {"sdpMid", c.sdpMid}, {"sdpMLineIndex", c.sdpMLineIndex}}.dump()));
        };
        s.observer->ice = [this, id](rtc::IceConnectionState state) {
            Session* session = current(id);
            if (!session)
                return;
            // Either state proves that media gets through, so the fallback timer is cancelled. A
            // failure before that is left to the timer, which reports the fallback event instead
            // of a socket error.
            if (state == rtc::IceConnectionState::Connected || state == rtc::IceConnectionState::Completed) {
                session->mediaUp = true;
                session->mediaTimer.cancel();
            } else if (state == rtc::IceConnectionState::Failed && session->mediaUp) {
                // The device no longer takes the media: the projection is lost.
                qCWarning(lcProjection) << "the media to the device failed";
                endSession();
                deliver_(eventText("SocketError", QStringLiteral("media")));
            }
        };
        rtc::RtcConfiguration configuration;
        for (const QString& address : settings_.mediaAddresses)
            configuration.localAddresses.push_back(address.toStdString());
        s.pc = s.factory->peerConnection(configuration, {}, s.observer);
        if (!s.pc) {
            qCWarning(lcProjection) << "no media engine";
            return; // the media time-out ends the session
        }
        auto track = s.factory->videoTrack(s.factory->videoSource(), "projection-video");
        s.pc->addTrack(track, {"projection"});
        // Capture starts before negotiation is complete; a later refusal or time-out stops it
        // through endSession().
        startCapture(s);
        // The offer callback holds the connection weakly, so a pending offer does not keep a
        // closed one alive.
        std::weak_ptr<rtc::PeerConnection> weakPc = s.pc;
        s.pc->offer({}, [this, id, post = s.observer->post, weakPc](std::optional<rtc::SessionDescription> offer,
                                                                  std::string error) {
            post([this, id, weakPc, offer, error] {
                auto pc = weakPc.lock();
                if (!current(id) || !pc)
                    return;
                if (!offer) {
                    qCWarning(lcProjection) << "offer failed:" << QString::fromStdString(error);
                    return;
                }
                // Setting the local description lets ICE gathering begin. Candidates are posted to
                // this same thread and so run after this function, which puts the offer on the
                // wire ahead of them.
                pc->setLocalDescription(*offer, {});
                send(BYOMFrame::offerSDPDataType, QByteArray::fromStdString(offer->sdp()));
            });
        });
    }

    void read(std::uint64_t id)
    {
        Session* s = current(id);
        if (!s)
            return;
        // TCP keeps no message borders: one read may bring part of a frame or several. The reader
        // holds the bytes, and the loop takes out what it can give.
        s->reader.append(s->socket->readAll());
        while (auto item = s->reader.next()) {
            if (!current(id))
                return;
            if (std::holds_alternative<BYOMFrameReader::Oversized>(*item)) {
                // An oversized frame is reported and skipped; the link stays up and the loop goes
                // on with what follows.
                deliver_(eventText("ErrorJsonString"));
                continue;
            }
            const auto& frame = std::get<BYOMFrame>(*item);
            switch (frame.type) {
            case BYOMFrame::jsonDataType:
                received(frame.payload);
                break;
            case BYOMFrame::answerSDPDataType:
                // The connection is null before media has started and after the device has ended
                // the share; an answer arriving then is ignored.
                if (s->pc)
                    s->pc->setRemoteDescription(
                        rtc::SessionDescription(rtc::SdpType::Answer, frame.payload.toStdString()),
                        [this, id, post = s->observer->post](std::string error) {
                            if (error.empty())
                                return;
                            // An answer the media cannot take: no projection.
                            post([this, id, error] {
                                if (!current(id))
                                    return;
                                qCWarning(lcProjection) << "the device's answer was refused:"
                                                        << QString::fromStdString(error);
                                endSession();
                                deliver_(eventText("ErrorJsonString", QStringLiteral("answer")));
                            });
                        });
                break;
            case BYOMFrame::candidateDataType:
                // A candidate that is malformed or comes without a connection is dropped silently.
                // The two "sdpM" fields are optional and keep their defaults when missing or of
                // the wrong type.
                if (const auto c = parseObject(frame.payload); c && s->pc && c->contains("candidate") &&
                                                               (*c)["candidate"].is_string()) {
                    rtc::IceCandidate candidate;
                    candidate.sdp = (*c)["candidate"];
                    if (c->contains("sdpMid") && (*c)["sdpMid"].is_string())
                        candidate.sdpMid = (*c)["sdpMid"];
                    if (c->contains("sdpMLineIndex") && (*c)["sdpMLineIndex"].is_number_integer())
                        candidate.sdpMLineIndex = (*c)["sdpMLineIndex"];
                    s->pc->addIceCandidate(candidate);
                }
                break;
            default:
                qCInfo(lcProjection) << "frame of type" << frame.type << "ignored";
            }
        }
    }

    // A message of the device: relayed as it came.
    void received(const QString& text)
    {
        const auto message = parseObject(text);
        if (!message) {
            deliver_(eventText("ErrorJsonString"));
            return;
        }
        // Using value() with a null default lets a message without "Event" compare unequal to the
        // names below and still be relayed.
        const auto event = message->value("Event", json());
        // The device has ended or refused the projection: nothing more is sent to it.
        if (event == "ShareError" || event == "SinkStopScreenShare" || event == "StopScreenShare")
            stopMedia(*session_);
        deliver_(text);
    }

    void socketFailed(std::uint64_t id)
    {
        Session* s = current(id);
        if (!s)
            return;
        // The reason is read before endSession(), which gives the socket up. Errors other than a
        // refused connection, including the device closing the link, are reported as "closed".
        const QString reason = s->socket->error() == QAbstractSocket::ConnectionRefusedError
                                   ? QStringLiteral("refused")
                                   : QStringLiteral("closed");
        endSession();
        deliver_(eventText("SocketError", reason));
    }

    // Ends the media but leaves the socket open, so messages still pass in both directions after
    // the device has ended the share. It also cancels the timer, so no fallback event follows.
    // Calling it again, as endSession() later does, is harmless.
    void stopMedia(Session& s)
    {
        if (s.capturing)
            video_->stop();
        s.capturing = false;
        if (s.pc)
            s.pc->close();
        s.pc.reset();
        s.mediaTimer.cancel();
    }

    // Stops the capture and the sender and closes the link; pending writes
    // still go out.
    void endSession()
    {
        if (!session_)
            return;
        // The session leaves session_ first, so current() already refuses its id while the media
        // is being closed.
        auto s = std::move(session_);
        stopMedia(*s);
        QTcpSocket* socket = s->socket;
        // Cuts the handlers that would report this closing to the caller as a socket error.
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // Gone once what was written has gone out.
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            // If the link breaks before the last bytes are out, the socket still goes. Deletion is
            // deferred because this can run inside one of the socket's own signals.
            QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
            socket->flush();
            socket->disconnectFromHost();
        } else {
            // An attempt that has not connected has nothing to deliver, so it is dropped at once.
            socket->abort();
            socket->deleteLater();
        }
    }

    const ScreenProjectionSettings settings_;
    const std::shared_ptr<ProjectionVideoSource> video_;
    const std::function<void(const QString&)> deliver_;
    QThread* thread_ = nullptr;
    QObject* context_ = nullptr;
    const std::shared_ptr<Poster> poster_ = std::make_shared<Poster>();
    std::uint16_t nextSequence_ = BYOMDiscoveryDatagram::firstSequence;
    std::map<QString, Sink> known_; // "ip:port" of every device that answered
    std::unique_ptr<Session> session_;
    std::uint64_t lastSessionId_ = 0;
};

ScreenProjection::ScreenProjection(ScreenProjectionSettings settings, std::shared_ptr<ProjectionVideoSource> video)
    : settings_(std::move(settings)), video_(std::move(video)),
      delivery_(std::make_unique<rt::SerialQueue>(QStringLiteral("ScreenProjection.delivery")))
{
}

ScreenProjection::~ScreenProjection()
{
    // The worker ends before the delivery queue does, since it is the worker that puts messages on
    // that queue.
    uninit();
    delivery_->shutdown();
}

void ScreenProjection::init(Handler handler)
{
    {
        // The handler is replaced even when a worker is running, so a second init() changes the
        // receiver and leaves discovery and session untouched.
        std::lock_guard guard(handlerMutex_);
        handler_ = std::move(handler);
    }
    std::lock_guard life(lifeMutex_);
    if (worker_)
        return;
    const std::uint64_t generation = ++generation_;
    worker_ = std::make_unique<Worker>(settings_, video_, [this, generation](const QString& message) {
        // Messages reach the handler through the delivery queue, so a slow handler does not hold
        // up the projection's thread. The handler runs with handlerMutex_ held, which is what lets
        // uninit() wait for it.
        delivery_->async([this, generation, message] {
            std::lock_guard guard(handlerMutex_);
            // Drops messages queued by a worker that uninit() has since retired, even if a new
            // init() has set a handler.
            if (generation == generation_.load() && handler_)
                handler_(message);
        });
    });
}

void ScreenProjection::sendInfo(const QString& message)
{
    // Posting under lifeMutex_ puts the message in the queue before uninit() can take the worker
    // and stop it, which keeps the raw pointer valid for the queued call.
    std::lock_guard life(lifeMutex_);
    if (!worker_)
        return;
    Worker* worker = worker_.get();
    worker->post([worker, message] { worker->handle(message); });
}

void ScreenProjection::uninit()
{
    std::unique_ptr<Worker> worker;
    {
        std::lock_guard life(lifeMutex_);
        worker = std::move(worker_);
        ++generation_;
    }
    {
        // Waits for a message being handled; later ones see the new generation.
        std::lock_guard guard(handlerMutex_);
        handler_ = {};
    }
    // Stopping happens outside both locks, because it waits for the projection's thread. A second
    // uninit() finds no worker and skips it.
    if (worker)
        worker->stop();
}

std::optional<ScreenProjection::SinkAddress> ScreenProjection::parseSink(const QString& sink)
{
    // Accepts dotted IPv4 with a port and no leading zeros, so an address has a single spelling
    // and can be compared as a "known" key. Host names and IPv6 do not match.
    static const QRegularExpression pattern(
        QStringLiteral("^(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2}):"
                       "([1-9][0-9]{0,4})$"));
    const auto match = pattern.match(sink);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList parts;
    for (int i = 1; i <= 4; ++i) {
        const int octet = match.captured(i).toInt();
        if (octet > 255)
            return std::nullopt;
        parts << QString::number(octet);
    }
    const int port = match.captured(5).toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return SinkAddress{parts.join(QLatin1Char('.')), std::uint16_t(port)};
}
