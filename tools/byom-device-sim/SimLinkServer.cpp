/*
 * Accepts TCP links and runs one Connection per socket, which cuts the byte stream into frames,
 * prints them and reacts to them. A device list query is answered with a canned list, preceded or
 * followed by the configured faults. Call frames go to a SimMediaPeer that the connection creates
 * on demand, and whose own frames return through the same socket. Connections share the server's
 * options by reference and are children of its QTcpServer, so they end with it at the latest.
 */
#include "byom-device-sim/SimLinkServer.h"

#include "byom-device-sim/SimEvents.h"
#include "roomwire/BYOMFrame.h"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

using nlohmann::json;

namespace {

const QStringList kLayouts = {QStringLiteral("aliases"), QStringLiteral("nested"), QStringLiteral("strings"),
                              QStringLiteral("empty"), QStringLiteral("none")};
const QStringList kFaults = {QStringLiteral("garbage"),      QStringLiteral("split"),
                             QStringLiteral("oversize"),     QStringLiteral("unknown-type"),
                             QStringLiteral("error-json"),   QStringLiteral("close")};

json deviceList(const QString& layout)
{
    if (layout == QLatin1String("nested"))
        return {{"Event", "DeviceList"},
                {"Data",
                 {{"Devices",
                   {{"cameraList", {{{"title", "Cam A"}, {"Path", "/dev/video0"}}}},
                    {"inputAudio", {{{"Label", "Mic A"}, {"number", 3}}}},
                    {"outputAudio", {{{"name", "Speaker A"}, {"value", "s1"}}}}}}}}};
    if (layout == QLatin1String("strings"))
        return {{"Event", "DeviceList"},
                {"cameras", {"Cam A"}},
                {"microphones", {"Mic A"}},
                {"speakers", {"Speaker A"}}};
    if (layout == QLatin1String("empty"))
        return {{"Event", "DeviceList"},
                {"cameras", json::array()},
                {"microphones", json::array()},
                {"speakers", json::array()}};
    if (layout == QLatin1String("none"))
        return {{"Event", "DeviceList"}, {"Result", "ok"}};
    // "aliases" lands here, and so would a name that is not in kLayouts, so callers should check
    // with isKnownLayout() first.
    return {{"Event", "DeviceList"},
            {"Video_Devices", {{{"Name", "Cam A"}, {"ID", "c1"}}}},
            {"Mics", {{{"name", "Mic A"}, {"id", "m1"}}}},
            {"AudioOutput", {{{"DeviceName", "Speaker A"}, {"UniqueID", "s1"}}}}};
}

QByteArray jsonFrame(const json& message)
{
    return BYOMFrame::encode(BYOMFrame::jsonDataType, QByteArray::fromStdString(message.dump()));
}

} // namespace

// One accepted connection. It deletes itself when the socket closes.
class SimLinkServer::Connection : public QObject {
public:
    Connection(QTcpSocket* socket, const Options& options, QObject* parent)
        : QObject(parent), socket_(socket), options_(options)
    {
        // Takes the socket over from the QTcpServer, so that deleting the connection deletes the
        // socket too.
        socket_->setParent(this);
        peer_ = socket_->peerAddress().toString() + QLatin1Char(':') + QString::number(socket_->peerPort());
        simEvent({{"event", "tcp_connected"}, {"peer", peer_.toStdString()}});
        connect(socket_, &QTcpSocket::readyRead, this, [this] { readFrames(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] {
            simEvent({{"event", "tcp_closed"}, {"peer", peer_.toStdString()}});
            deleteLater();
        });
    }

private:
    bool has(const char* fault) const { return options_.faults.contains(QLatin1String(fault)); }

    void readFrames()
    {
        reader_.append(socket_->readAll());
        // One read may hold several frames or part of one. The loop drains what is complete, and
        // the rest stays in reader_ until more bytes arrive.
        while (auto item = reader_.next()) {
            if (const auto* oversized = std::get_if<BYOMFrameReader::Oversized>(&*item)) {
                simEvent({{"event", "oversized"}, {"length", oversized->length}});
                continue;
            }
            const BYOMFrame& frame = std::get<BYOMFrame>(*item);
            json event = {{"event", "frame"},
                          {"type", frame.type},
                          {"length", frame.byteLength},
                          {"payload", frame.payload.toStdString()}};
            json message;
            if (frame.type == BYOMFrame::jsonDataType) {
                // With exceptions off, bad JSON gives a discarded value that is_object() rejects.
                // The frame is still printed, just without a name.
                message = json::parse(frame.payload.toStdString(), nullptr, false);
                if (message.is_object() && message.contains("Event") && message["Event"].is_string())
                    event["name"] = message["Event"];
            }
            simEvent(event);
            if (event.value("name", std::string()) == "QueryDeviceList")
                answerDeviceList();
            // Runs for every frame, since offers, answers and candidates are told apart by type
            // and carry no event name.
            handleCall(frame.type, event.value("name", std::string()), frame.payload);
        }
    }

    void answerDeviceList()
    {
        QByteArray bytes;
        if (has("garbage"))
            bytes += QByteArray("garbage\x56 before\x5A frames", 23);
        QByteArray bad;
        if (has("oversize")) {
            // A header announcing one byte over the limit, and no payload.
            bad += BYOMFrame::encode(BYOMFrame::jsonDataType, QByteArray()).left(3);
            const std::uint32_t length = std::uint32_t(BYOMFrame::maximumPayloadLength) + 1;
            for (int shift = 0; shift < 32; shift += 8)
                bad += char((length >> shift) & 0xFF);
        }
        if (has("unknown-type"))
            bad += BYOMFrame::encode(2, QByteArrayView("hello"));
        if (has("error-json")) {
            bad += jsonFrame({{"Event", "Error"}, {"Info", "bad request"}});
            bad += BYOMFrame::encode(BYOMFrame::jsonDataType, QByteArrayView("{oops"));
        }
        // Values below 1 still send the bad frames once. With "unknown-type", "error-json" and a
        // repeat of 3, nine bad frames precede the list. The garbage bytes are outside the
        // repetition and come once, at the very front.
        bytes += bad.repeated(std::max(options_.faultRepeat, 1));
        bytes += jsonFrame(deviceList(options_.listLayout));
        simEvent({{"event", "sent_device_list"}, {"layout", options_.listLayout.toStdString()}});
        if (has("split"))
            writeSplit(bytes, 0);
        else
            finishWrite(bytes);
    }

    // A few bytes at a time with pauses, so the reader gets them in pieces.
    void writeSplit(const QByteArray& bytes, qsizetype from)
    {
        constexpr qsizetype piece = 5;
        // Twelve bytes go out as 5, 5 and 2. The last piece goes through finishWrite(), so "close"
        // takes effect only after the whole answer.
        if (from + piece >= bytes.size()) {
            finishWrite(bytes.mid(from));
            return;
        }
        socket_->write(bytes.mid(from, piece));
        socket_->flush();
        // With this as the timer's context, a pending piece is dropped if the connection is
        // deleted meanwhile. The lambda holds its own copy of the bytes.
        QTimer::singleShot(5, this, [this, bytes, from] { writeSplit(bytes, from + piece); });
    }

    void finishWrite(const QByteArray& bytes)
    {
        socket_->write(bytes);
        socket_->flush();
        if (has("close")) {
            simEvent({{"event", "closing"}, {"peer", peer_.toStdString()}});
            // Closes only after pending bytes are written, so the list still gets out. The
            // disconnected signal then deletes this connection.
            socket_->disconnectFromHost();
        }
    }

    void handleCall(std::uint8_t type, const std::string& name, const QString& payload)
    {
        // An offer without a running call starts one by itself; during a call it goes to the
        // existing peer.
        const bool start = name == "StartRTCCall" || (type == BYOMFrame::offerSDPDataType && !media_);
        // A second StartRTCCall replaces the call. The old peer is destroyed first, which stops
        // its media thread before a new one starts.
        if (name == "StopRTCCall" || name == "StartRTCCall")
            media_.reset();
        if (start) {
            // The peer's frames can come from queued work, so the socket is held by a QPointer,
            // which turns null once the socket is deleted.
            QPointer<QTcpSocket> socket = socket_;
            media_ = std::make_unique<SimMediaPeer>(options_.media, [socket](std::uint8_t t, const QByteArray& p) {
                if (socket)
                    socket->write(BYOMFrame::encode(t, p));
            });
            media_->start();
        }
        // Answers and candidates that arrive outside a call are dropped here. An offer that has
        // just started the call above carries on to handleOffer().
        if (!media_)
            return;
        if (type == BYOMFrame::offerSDPDataType)
            media_->handleOffer(payload);
        else if (type == BYOMFrame::answerSDPDataType)
            media_->handleAnswer(payload);
        else if (type == BYOMFrame::candidateDataType)
            media_->handleCandidate(payload);
    }

    QTcpSocket* socket_;
    std::unique_ptr<SimMediaPeer> media_;
    // Refers to the server's own options_, which is declared before server_ and so is destroyed
    // after it and its connections.
    const Options& options_;
    QString peer_;
    BYOMFrameReader reader_;
};

bool SimLinkServer::isKnownLayout(const QString& layout) { return kLayouts.contains(layout); }
bool SimLinkServer::isKnownFault(const QString& fault) { return kFaults.contains(fault); }

SimLinkServer::SimLinkServer(Options options) : options_(std::move(options)) {}

SimLinkServer::~SimLinkServer() = default;

bool SimLinkServer::start(QString* error)
{
    server_ = std::make_unique<QTcpServer>();
    if (!server_->listen(options_.bindAddress, options_.port)) {
        *error = server_->errorString();
        return false;
    }
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { accept(); });
    return true;
}

// Gives the port actually bound, which matters when the options ask for port 0; returns 0 before
// start().
std::uint16_t SimLinkServer::port() const { return server_ ? server_->serverPort() : 0; }

void SimLinkServer::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time. The
    // QTcpServer is the parent and owns each Connection.
    while (QTcpSocket* socket = server_->nextPendingConnection())
        new Connection(socket, options_, server_.get());
}
