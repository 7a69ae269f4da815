/*
 * Receives screen projections over framed TCP links: JSON messages start and stop a share, an SDP
 * offer creates a receiving peer, and decoded frames are counted and reported as events. Each
 * accepted socket gets a Link, which reads the frames, runs its peer connection and writes the
 * replies. Control lines change one process-wide State that the links consult, so a script can set
 * the answers before a sender connects. Replies prompted by the peer's callbacks are queued to the
 * main thread, where the socket is used. A link must hold the share, through StartScreenShare,
 * before its offers are answered.
 */
#include "byom-device-sim/SimProjectionServer.h"

#include "byom-device-sim/SimEvents.h"
#include "roomwire/BYOMFrame.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/PeerConnectionObserver.h"
#include "webrtc/RtpReceiver.h"
#include "webrtc/RtpTransceiver.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoRenderer.h"
#include "webrtc/VideoTrack.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>

using nlohmann::json;

namespace simprojection {

// Counts the decoded frames and keeps the last size.
class FrameCounter final : public rtc::VideoRenderer {
public:
    // Runs on whichever thread delivers the frame, so the function set here has to do the hop to
    // the main thread itself.
    std::function<void()> firstFrame;
    // Atomic, because these are written where frames are delivered and read by the link's timer.
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};

    // Sizes are taken from each frame below.
    void setSize(int, int) override {}
    void renderFrame(const rtc::VideoFrame* frame) override
    {
        if (!frame)
            return;
        width = frame->width();
        height = frame->height();
        // fetch_add() returns the count before the addition, so just one frame sees 0 and the
        // callback runs once per counter. The size is stored first, so that it is known by then.
        if (frames.fetch_add(1) == 0 && firstFrame)
            firstFrame();
    }
};

// Hands the peer's events to the main thread.
class Observer final : public rtc::PeerConnectionObserver {
public:
    QPointer<QObject> context;
    std::function<void(const rtc::IceCandidate&)> candidate;
    std::shared_ptr<rtc::VideoRenderer> renderer;

    void onIceCandidate(const rtc::IceCandidate& c) override
    {
        // The function and the candidate are copied into the queued call, which then does not
        // depend on c outliving this callback. With the link as context, Qt drops the call if the
        // link is destroyed first.
        if (context)
            QMetaObject::invokeMethod(context, [fn = candidate, c] { fn(c); }, Qt::QueuedConnection);
    }
    void onTrack(std::shared_ptr<rtc::RtpTransceiver> transceiver) override
    {
        // The cast gives null for a track that is not video; such a track gets no renderer.
        if (auto video = std::dynamic_pointer_cast<rtc::VideoTrack>(transceiver->receiver()->track()))
            video->addRenderer(renderer);
    }
};

// The script's switches and the current links. It outlives the links, so a switch holds until
// another control line changes it. The socket pointers turn null when their socket is destroyed,
// which also frees a share that was never stopped.
struct State {
    // True sends "ShareSuccess" with the first decoded frame, false as soon as the share is
    // granted.
    bool successOnFrame = true;
    bool busy = false;
    bool answer = true;
    bool badAnswer = false;
    QPointer<QTcpSocket> latest;  // where control messages go
    QPointer<QTcpSocket> sharing; // the link that projects
};

State& state()
{
    static State s;
    return s;
}

QByteArray messageFrame(const json& message)
{
    return BYOMFrame::encode(BYOMFrame::jsonDataType, QByteArray::fromStdString(message.dump()));
}

} // namespace simprojection

using namespace simprojection;

// One accepted projection link; it deletes itself when the socket closes.
class SimProjectionServer::Link : public QObject {
public:
    Link(QTcpSocket* socket, const Options& options, QObject* parent)
        : QObject(parent), socket_(socket), options_(options)
    {
        // Ties the socket's life to the link, and lets control() find the link as the socket's
        // parent.
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] {
            // The count has to be read before closePeer(), which puts a new counter in place.
            simEvent({{"event", "projection_closed"}, {"frames", counter_->frames.load()}});
            closePeer();
            // Deferred, because this runs inside a signal of the socket, which the link owns.
            deleteLater();
        });
        statsTimer_.setInterval(200);
        connect(&statsTimer_, &QTimer::timeout, this, [this] { printStats(); });
        // The newest link takes over the control messages, even while an older one projects.
        state().latest = socket_;
        simEvent({{"event", "projection_connected"}});
    }

    ~Link() override { closePeer(); }

    // The media stops arriving; the link stays.
    void dropMedia()
    {
        // The share itself is kept, so this sender may offer again without a new StartScreenShare.
        closePeer();
        simEvent({{"event", "projection_media_dropped"}});
    }

private:
    void read()
    {
        reader_.append(socket_->readAll());
        // One read can bring several frames, so the reader is asked until it has nothing more to
        // give.
        while (auto item = reader_.next()) {
            if (std::holds_alternative<BYOMFrameReader::Oversized>(*item)) {
                simEvent({{"event", "projection_oversized"}});
                continue;
            }
            const auto& frame = std::get<BYOMFrame>(*item);
            switch (frame.type) {
            case BYOMFrame::jsonDataType:
                message(frame.payload);
                break;
            case BYOMFrame::offerSDPDataType:
                offer(frame.payload.toStdString());
                break;
            case BYOMFrame::candidateDataType:
                candidate(frame.payload);
                break;
            default:
                simEvent({{"event", "projection_unknown_type"}, {"type", frame.type}});
            }
        }
    }

    void message(const QString& text)
    {
        // With exceptions switched off, bad JSON comes back as a discarded value; it is logged as
        // plain text and goes no further.
        const auto parsed = json::parse(text.toStdString(), nullptr, false);
        simEvent({{"event", "projection_message"}, {"message", parsed.is_discarded() ? json(text.toStdString()) : parsed}});
        if (!parsed.is_object())
            return;
        // A missing "Event" gives null, which matches neither name, so the message is only logged.
        const auto event = parsed.value("Event", json());
        if (event == "StartScreenShare") {
            // Refused when the script says busy or another live link holds the share. The holder
            // itself may ask again.
            if (state().busy || (state().sharing && state().sharing != socket_)) {
                socket_->write(messageFrame({{"Event", "ShareError"}, {"Info", "Other Client is Sharing!!!"}}));
                return;
            }
            state().sharing = socket_;
            successSent_ = false;
            if (!state().successOnFrame)
                success();
        } else if (event == "StopScreenShare") {
            // This link's peer is closed in any case, but the share is given up only if this link
            // holds it: a refused sender must not end someone else's projection.
            closePeer();
            if (state().sharing == socket_)
                state().sharing = nullptr;
        }
    }

    void offer(const std::string& sdp)
    {
        simEvent({{"event", "projection_offer"}});
        if (state().sharing != socket_ || !state().answer)
            return; // a refused sender gets no answer
        if (state().badAnswer) {
            socket_->write(BYOMFrame::encode(BYOMFrame::answerSDPDataType, "v=0\r\nnot a session\r\n"));
            simEvent({{"event", "projection_answer"}, {"bad", true}});
            return;
        }
        // A repeated offer replaces the peer. This must come before the observer takes counter_,
        // since closePeer() exchanges that object and the frames would be counted in the old one.
        closePeer();
        rtc::FactoryOptions factoryOptions;
        factoryOptions.videoCodec = rtc::VideoCodec::VP8;
        factory_ = std::make_shared<rtc::PeerConnectionFactory>(factoryOptions);
        observer_ = std::make_shared<Observer>();
        observer_->context = this;
        observer_->renderer = counter_;
        observer_->candidate = [this](const rtc::IceCandidate& c) {
            socket_->write(BYOMFrame::encode(
                BYOMFrame::candidateDataType,
                QByteArray::fromStdString(
                    json{{"candidate", c.sdp}, {"sdpMid", c.sdpMid}, {"sdpMLineIndex", c.sdpMLineIndex}}.dump())));
        };
        rtc::RtcConfiguration configuration;
        configuration.jitterLatencyMs = 50;
        for (const QString& address : options_.mediaAddresses)
            configuration.localAddresses.push_back(address.toStdString());
        pc_ = factory_->peerConnection(configuration, {}, observer_);
        if (!pc_) {
            simEvent({{"event", "projection_error"}, {"error", "no media engine"}});
            return;
        }
        // The callbacks below may outlast the link, so their main-thread steps test this pointer
        // before they touch it.
        QPointer<Link> self(this);
        counter_->firstFrame = [self] {
            QMetaObject::invokeMethod(
                qApp,
                [self] {
                    // Tested when the queued call runs, as a stop or a control line may have come
                    // in between. successSent_ keeps a second offer within the same share from
                    // reporting success twice.
                    if (self && !self->successSent_ && state().successOnFrame && state().sharing == self->socket_)
                        self->success();
                },
                Qt::QueuedConnection);
        };
        // The callbacks hold their own reference, which keeps the peer alive for them and lets the
        // last step compare it with pc_.
        auto pc = pc_;
        // A chain in which each step starts from the callback of the one before: apply the offer,
        // create the answer, set it locally, then send it from the main thread. An error ends the
        // chain with an event and no answer.
        pc_->setRemoteDescription(rtc::SessionDescription(rtc::SdpType::Offer, sdp), [self, pc](std::string error) {
            if (!error.empty()) {
                simEvent({{"event", "projection_error"}, {"error", error}});
                return;
            }
            pc->answer({}, [self, pc](std::optional<rtc::SessionDescription> answer, std::string error) {
                if (!answer) {
                    simEvent({{"event", "projection_error"}, {"error", error}});
                    return;
                }
                pc->setLocalDescription(*answer, {});
                QMetaObject::invokeMethod(
                    qApp,
                    [self, pc, sdp = answer->sdp()] {
                        // A new offer, a stop or "drop-media" has exchanged or cleared pc_
                        // meanwhile; this answer belongs to a closed peer and is not sent.
                        if (!self || self->pc_ != pc)
                            return;
                        self->socket_->write(BYOMFrame::encode(BYOMFrame::answerSDPDataType,
                                                               QByteArray::fromStdString(sdp)));
                        simEvent({{"event", "projection_answer"}});
                    },
                    Qt::QueuedConnection);
            });
        });
        statsTimer_.start();
    }

    void candidate(const QString& text)
    {
        const auto c = json::parse(text.toStdString(), nullptr, false);
        // Candidates that come before the offer has made a peer are dropped, not kept for later.
        if (!pc_ || !c.is_object() || !c.contains("candidate") || !c["candidate"].is_string())
            return;
        rtc::IceCandidate candidate;
        candidate.sdp = c["candidate"];
        candidate.sdpMid = c.value("sdpMid", std::string());
        candidate.sdpMLineIndex = c.value("sdpMLineIndex", 0);
        pc_->addIceCandidate(candidate);
    }

    void success()
    {
        successSent_ = true;
        socket_->write(messageFrame({{"Event", "ShareSuccess"}}));
        simEvent({{"event", "projection_sent"}, {"message", {{"Event", "ShareSuccess"}}}});
    }

    void printStats()
    {
        const int frames = counter_->frames.load();
        // Silent while nothing new arrives: with counts of 0, 12, 12 and 30 on four ticks, only 12
        // and 30 are printed.
        if (frames == printedFrames_)
            return;
        printedFrames_ = frames;
        simEvent({{"event", "projection_media"},
                  {"frames", frames},
                  {"width", counter_->width.load()},
                  {"height", counter_->height.load()}});
    }

    // May run without a peer and more than once; it leaves the link ready for a new offer.
    void closePeer()
    {
        statsTimer_.stop();
        if (pc_)
            pc_->close();
        pc_.reset();
        counter_->firstFrame = nullptr;
        // A new object instead of a reset one: a late frame of the old peer is counted in the old
        // object and cannot pass for the first frame of the next share.
        counter_ = std::make_shared<FrameCounter>();
        printedFrames_ = 0;
    }

    QTcpSocket* socket_;
    const Options options_;
    BYOMFrameReader reader_;
    std::shared_ptr<rtc::PeerConnectionFactory> factory_;
    std::shared_ptr<Observer> observer_;
    std::shared_ptr<rtc::PeerConnection> pc_;
    std::shared_ptr<FrameCounter> counter_ = std::make_shared<FrameCounter>();
    QTimer statsTimer_;
    int printedFrames_ = 0;
    // Whether the current share has been confirmed; StartScreenShare clears it.
    bool successSent_ = false;
};

SimProjectionServer::SimProjectionServer(Options options) : options_(std::move(options)) {}

SimProjectionServer::~SimProjectionServer() = default;

bool SimProjectionServer::start(QString* error)
{
    server_ = std::make_unique<QTcpServer>();
    if (!server_->listen(options_.bindAddress, options_.port)) {
        *error = server_->errorString();
        return false;
    }
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { accept(); });
    return true;
}

// Gives the port really in use, which matters when 0 was asked for; 0 before start().
std::uint16_t SimProjectionServer::port() const { return server_ ? server_->serverPort() : 0; }

void SimProjectionServer::accept()
{
    // Takes every waiting connection. The links are children of server_, so those still open are
    // destroyed with it.
    while (QTcpSocket* socket = server_->nextPendingConnection())
        new Link(socket, options_, server_.get());
}

void SimProjectionServer::control(const QByteArray& line)
{
    const auto command = json::parse(line.toStdString(), nullptr, false);
    if (!command.is_object()) {
        simEvent({{"event", "control_error"}, {"line", line.toStdString()}});
        return;
    }
    simEvent({{"event", "control"}, {"command", command}});
    const auto sim = command.value("Sim", json());
    // Null once that socket is destroyed; commands that need a link then do nothing.
    QTcpSocket* socket = state().latest;
    if (sim == "success") {
        // Anything but "now", a missing "When" included, waits for the first frame.
        state().successOnFrame = command.value("When", std::string("frame")) != "now";
    } else if (sim == "busy") {
        state().busy = command.value("On", true);
    } else if (sim == "answer") {
        state().answer = command.value("On", true);
    } else if (sim == "bad-answer") {
        state().badAnswer = command.value("On", true);
    } else if (sim == "close") {
        // abort() closes at once and discards unsent data, unlike an orderly disconnect.
        if (socket)
            socket->abort();
    } else if (sim == "drop-media") {
        if (auto* link = socket ? dynamic_cast<Link*>(socket->parent()) : nullptr)
            link->dropMedia();
    } else if (sim == "bad-json") {
        if (socket)
            socket->write(BYOMFrame::encode(BYOMFrame::jsonDataType, "{\"Event\":"));
    } else if (command.contains("Event") && socket) {
        // Reached only when "Sim" matches none of the names above; the whole object is sent, extra
        // keys included.
        socket->write(messageFrame(command));
    }
}
